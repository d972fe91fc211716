#include "tovrin/core/ConcurrentParameterSet.h"

#include <chrono>
#include <stdexcept>
#include <system_error>

#include "tovrin/core/DataEvent.h"
#include "tovrin/core/DataParameter.h"
#include "tovrin/core/Event.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/core/ScaledEvent.h"

namespace tovrin
{

namespace
{

} // namespace

// The preallocated event of one host slot. The dispatcher thread hands it
// back (instead of deleting it) after its last use.
class ConcurrentParameterSet::HostEvent : public ScaledEvent
{
public:
    explicit HostEvent (Parameter* target) : ScaledEvent (target, 0.0, nullptr) {}

    bool isInFlight() const { return inFlight.load (std::memory_order_acquire); }

    void prepare (double scaled, ParameterObserver* from)
    {
        value = scaled;
        sender = from;
        isRealtime = true;
        inFlight.store (true, std::memory_order_relaxed);
    }

    void dispose() override { inFlight.store (false, std::memory_order_release); }

private:
    std::atomic<bool> inFlight{ false };
};

// The latest host write of one parameter, waiting for the next drain.
struct ConcurrentParameterSet::HostSlot
{
    explicit HostSlot (Parameter* target) : parameter (target), event (target) {}

    Parameter* const parameter;
    std::atomic<double> scaled{ 0.0 };
    std::atomic<ParameterObserver*> sender{ nullptr };
    std::atomic<bool> dirty{ false };
    HostEvent event;
};

// Holds the drain flag for one drain and marks the thread as draining that
// set, so that a change made from inside a real-time callback does not wait
// for its own thread's drain.
class ConcurrentParameterSet::DrainScope
{
public:
    explicit DrainScope (ConcurrentParameterSet& drainedSet) : set (drainedSet)
    {
        set.drainingThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    }

    ~DrainScope()
    {
        set.drainingThread.store (std::thread::id(), std::memory_order_relaxed);
        set.draining.store (false, std::memory_order_release);
    }

    DrainScope (const DrainScope&) = delete;
    DrainScope& operator= (const DrainScope&) = delete;

    /** Only the thread that holds the drain ever finds its own id here. */
    static bool isDraining (const ConcurrentParameterSet& drained)
    {
        return drained.drainingThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    ConcurrentParameterSet& set;
};

ConcurrentParameterSet::ConcurrentParameterSet()
    : asyncDispatcher (false, nullptr),
      realtimeDispatcher (true, &asyncDispatcher)
{
    // The audio thread's drain never grows the dispatcher's queue; it leaves
    // events for a later block when the dispatcher lags this far behind.
    asyncDispatcher.reserve (dispatcherReserve);
    try
    {
        asyncDispatcherThread = std::thread (&asyncDispatcherCallback, &asyncDispatcher);
    }
    catch (const std::system_error& error)
    {
        throw std::system_error (error.code(), "thread constructor failed");
    }
    paused.store (false, std::memory_order_seq_cst);
    while (! asyncDispatcher.isRunning())
        std::this_thread::sleep_for (std::chrono::microseconds (100));
}

ConcurrentParameterSet::~ConcurrentParameterSet()
{
    asyncDispatcher.kill();
    if (asyncDispatcherThread.joinable())
        asyncDispatcherThread.join();
    // Take over the queues from the last drain; the dispatchers' destructors
    // then dispose what is left without applying or telling it.
    while (draining.exchange (true, std::memory_order_acquire))
        std::this_thread::yield();
}

void ConcurrentParameterSet::asyncDispatcherCallback (EventDispatcher* dispatcher)
{
    dispatcher->serve();
}

Parameter* ConcurrentParameterSet::add (Parameter* parameter)
{
    Parameter* added = ParameterSet::add (parameter);
    if (added != nullptr)
        hostSlots.push_back (std::make_unique<HostSlot> (added));
    return added;
}

void ConcurrentParameterSet::clear()
{
    // Queued events and the host slots' events point at the parameters.
    flushRealtimeEvents();
    waitForDispatcher();
    hostSlots.clear();
    ParameterSet::clear();
}

bool ConcurrentParameterSet::processRealtimeEvents()
{
    return drain (Drain::skipIfBusy);
}

void ConcurrentParameterSet::flushRealtimeEvents()
{
    drain (Drain::wait);
}

bool ConcurrentParameterSet::isDrainingOnThisThread() const
{
    return DrainScope::isDraining (*this);
}

bool ConcurrentParameterSet::drain (Drain mode)
{
    // A drain on this very thread is in a callback; it picks up whatever is
    // queued meanwhile before it ends.
    if (isDrainingOnThisThread())
        return false;
    if (mode == Drain::wait)
    {
        while (draining.exchange (true, std::memory_order_acquire))
            std::this_thread::yield();
    }
    else if (draining.exchange (true, std::memory_order_acquire))
    {
        return false;
    }
    DrainScope scope (*this);
    const auto caller = mode == Drain::wait ? EventDispatcher::Caller::mayBlock : EventDispatcher::Caller::mustNotBlock;
    asyncDispatcher.retryMissedWake (caller);
    applyHostWrites (mode);
    applyQueuedEvents (caller);
    return true;
}

void ConcurrentParameterSet::applyQueuedEvents (EventDispatcher::Caller caller)
{
    // Only what was queued when the drain began, plus what this drain's own
    // callbacks queue: producers on other threads cannot prolong it.
    do
    {
        drainExtended = false;
        const uint64_t queued = scheduledCount.load (std::memory_order_acquire);
        const auto waiting = static_cast<size_t> (queued - drainedCount);
        drainedCount += realtimeDispatcher.process (caller, waiting);
    } while (drainExtended);
}

void ConcurrentParameterSet::applyHostWrites (Drain mode)
{
    if (! hostWritesPending.exchange (false, std::memory_order_seq_cst))
        return;
    const auto caller = mode == Drain::wait ? EventDispatcher::Caller::mayBlock : EventDispatcher::Caller::mustNotBlock;
    bool leftPending = false;
    for (const auto& slotPointer : hostSlots)
    {
        HostSlot& slot = *slotPointer;
        if (! slot.dirty.load (std::memory_order_acquire))
            continue;
        const bool reusable = ! slot.event.isInFlight();
        // Only a thread that may allocate replaces an event still in flight
        // or makes room for it with the dispatcher.
        if (mode == Drain::skipIfBusy && (! reusable || ! asyncDispatcher.canAcceptWithoutGrowing()))
        {
            leftPending = true;
            continue;
        }
        if (! slot.dirty.exchange (false, std::memory_order_acquire))
            continue;
        const double scaled = slot.scaled.load (std::memory_order_relaxed);
        ParameterObserver* sender = slot.sender.load (std::memory_order_relaxed);
        Event* event = nullptr;
        if (reusable)
        {
            slot.event.prepare (scaled, sender);
            event = &slot.event;
        }
        else
        {
            event = new ScaledEvent (slot.parameter, scaled, sender);
        }
        realtimeDispatcher.dispatch (event, caller);
    }
    if (leftPending)
        hostWritesPending.store (true, std::memory_order_seq_cst);
}

Parameter* ConcurrentParameterSet::parameterAt (size_t index) const
{
    if (index >= size())
        throw std::out_of_range ("parameter index " + std::to_string (index) + " out of range");
    return get (static_cast<int> (index));
}

void ConcurrentParameterSet::set (const std::string& name, double value, ParameterObserver* sender)
{
    if (Parameter* parameter = get (name))
        set (parameter, value, sender);
}

void ConcurrentParameterSet::set (size_t index, double value, ParameterObserver* sender)
{
    set (parameterAt (index), value, sender);
}

void ConcurrentParameterSet::set (Parameter* parameter, double value, ParameterObserver* sender)
{
    if (parameter != nullptr)
        scheduleEvent (new Event (parameter, value, sender));
}

void ConcurrentParameterSet::setScaled (const std::string& name, double value, ParameterObserver* sender)
{
    if (Parameter* parameter = get (name))
        setScaled (parameter, value, sender);
}

void ConcurrentParameterSet::setScaled (size_t index, double value, ParameterObserver* sender)
{
    setScaled (parameterAt (index), value, sender);
}

void ConcurrentParameterSet::setScaled (Parameter* parameter, double value, ParameterObserver* sender)
{
    if (parameter != nullptr)
        scheduleEvent (new ScaledEvent (parameter, value, sender));
}

void ConcurrentParameterSet::setData (const std::string& name, const void* data, size_t size, ParameterObserver* sender)
{
    if (Parameter* parameter = get (name))
        setData (parameter, data, size, sender);
}

void ConcurrentParameterSet::setData (size_t index, const void* data, size_t size, ParameterObserver* sender)
{
    setData (parameterAt (index), data, size, sender);
}

void ConcurrentParameterSet::setData (Parameter* parameter, const void* data, size_t size, ParameterObserver* sender)
{
    if (auto* dataParameter = dynamic_cast<DataParameter*> (parameter))
        scheduleEvent (new DataEvent (dataParameter, data, size, sender));
}

void ConcurrentParameterSet::setScaledFromHost (size_t index, double scaled, ParameterObserver* sender)
{
    if (index >= hostSlots.size())
        return;
    HostSlot& slot = *hostSlots[index];
    if (isPaused())
    {
        // A value still waiting in the slot is older than this one: a later
        // drain must not apply it over this one.
        slot.dirty.store (false, std::memory_order_relaxed);
        setScaled (slot.parameter, scaled, sender);
        return;
    }
    slot.scaled.store (scaled, std::memory_order_relaxed);
    slot.sender.store (sender, std::memory_order_relaxed);
    slot.dirty.store (true, std::memory_order_release);
    hostWritesPending.store (true, std::memory_order_seq_cst);
    // Paused meanwhile: pause() may have drained before this write landed.
    // Either it saw the write, or this thread sees the pause (both orders
    // are sequentially consistent).
    if (isPaused())
        flushRealtimeEvents();
}

void ConcurrentParameterSet::pause()
{
    paused.store (true, std::memory_order_seq_cst);
    {
        // A producer that enqueued before this point is visible to the
        // flush below; one after it sees the pause and drains itself.
        std::lock_guard<std::mutex> lock (producerMutex);
    }
    flushRealtimeEvents();
}

void ConcurrentParameterSet::resume()
{
    paused.store (false, std::memory_order_seq_cst);
}

bool ConcurrentParameterSet::isPaused() const
{
    return paused.load (std::memory_order_seq_cst);
}

void ConcurrentParameterSet::scheduleEvent (Event* event)
{
    if (event == nullptr)
        return;
    if (! asyncDispatcher.isRunning() || asyncDispatcher.isKilled())
    {
        event->dispose();
        return;
    }
    {
        std::lock_guard<std::mutex> lock (producerMutex);
        realtimeDispatcher.enqueue (event);
        scheduledCount.fetch_add (1, std::memory_order_release);
    }
    if (isDrainingOnThisThread())
        drainExtended = true; // scheduled from a callback of this thread's drain
    else if (isPaused())
        flushRealtimeEvents();
}

void ConcurrentParameterSet::waitForDispatcher()
{
    waitForDispatcherUntil (std::nullopt);
}

bool ConcurrentParameterSet::waitForDispatcher (std::chrono::milliseconds timeout)
{
    return waitForDispatcherUntil (std::chrono::steady_clock::now() + timeout);
}

bool ConcurrentParameterSet::waitForDispatcherUntil (std::optional<std::chrono::steady_clock::time_point> end)
{
    if (asyncDispatcher.isServingThread())
        return false;
    while (asyncDispatcher.getOutstanding() != 0 && ! asyncDispatcher.isKilled())
    {
        if (end && std::chrono::steady_clock::now() >= *end)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return true;
}

} // namespace tovrin
