/*
 * Moves events through two stages that run the same code and differ by isRealtime. The draining
 * thread calls process on the real-time stage, where dispatch applies real-time events and posts
 * each event to target. The thread inside serve calls process on the second stage, which disposes
 * them. The outstanding count, raised in post and lowered after disposal, shows how far that
 * thread lags. After kill, events still queued are left to the destructor.
 */
#include "tovrin/core/EventDispatcher.h"

#include "tovrin/core/Event.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/core/ParameterObserver.h"

namespace tovrin
{

EventDispatcher::EventDispatcher (bool realtime, EventDispatcher* handOnTo) : isRealtime (realtime), target (handOnTo)
{
}

EventDispatcher::~EventDispatcher()
{
    Event* event = nullptr;
    while (queue.pop (event))
        if (event != nullptr)
            event->dispose();
}

void EventDispatcher::enqueue (Event* event)
{
    queue.push (event);
}

void EventDispatcher::post (Event* event, Caller caller)
{
    // Counted before the push: the serving thread may dispose the event at once, and subtracting
    // first would wrap the unsigned count below zero.
    outstanding.fetch_add (1, std::memory_order_relaxed);
    queue.push (event);
    wake (caller);
}

size_t EventDispatcher::process (Caller caller, size_t limit)
{
    size_t taken = 0;
    Event* event = nullptr;
    // The pop comes last, so an event leaves the queue only when it will be handled: with limit 3
    // and 5 queued, 2 stay.
    while (taken < limit && mayContinue (caller) && queue.pop (event))
    {
        ++taken;
        if (event != nullptr)
            dispatch (event, caller);
        else if (! isRealtime)
            outstanding.fetch_sub (1, std::memory_order_release);
    }
    return taken;
}

bool EventDispatcher::mayContinue (Caller caller) const
{
    if (! isRealtime)
        return ! isKilled();
    return caller == Caller::mayBlock || target->canAcceptWithoutGrowing();
}

void EventDispatcher::dispatch (Event* event, Caller caller)
{
    const bool applies = isRealtime && event->isRealtime;
    if (applies)
        event->apply();
    if (applies || ! isRealtime)
        tellObservers (*event);

    if (isRealtime)
    {
        // Written before the post, because the serving thread may dispose the event as soon as it
        // is queued.
        event->isRealtime = false;
        target->post (event, caller);
    }
    else
    {
        event->dispose();
        // Lowered only after dispose, so a thread that reads 0 knows the posted events are gone.
        outstanding.fetch_sub (1, std::memory_order_release);
    }
}

void EventDispatcher::tellObservers (const Event& event) const
{
    const Parameter* parameter = event.parameter;
    // Held for the whole loop: an observer removed meanwhile is not destroyed
    // while it may still be called. The count is read again at every step.
    Parameter::ObserverWalk walk (*parameter);
    for (size_t i = 0; i < parameter->getNumObservers(); ++i)
    {
        ParameterObserver* observer = parameter->getObserver (i);
        if (observer != nullptr && observer->isRealtimePriority() == isRealtime && observer != event.sender)
            observer->onParameterUpdated (parameter);
    }
}

void EventDispatcher::serve()
{
    servingThread.store (std::this_thread::get_id(), std::memory_order_relaxed);
    running.store (true, std::memory_order_release);
    while (! isKilled())
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            condition.wait_for (lock, wakeBackstop, [this] { return shouldWake(); });
        }
        if (! isKilled())
            process (Caller::mayBlock);
    }
}

bool EventDispatcher::shouldWake() const
{
    return isKilled() || ! queue.isEmpty();
}

void EventDispatcher::kill()
{
    // Without the mutex the flag could change between the sleeper's predicate check and its sleep,
    // and the notification would be lost.
    std::lock_guard<std::mutex> lock (mutex);
    killed.store (true, std::memory_order_release);
    condition.notify_all();
}

bool EventDispatcher::isServingThread() const
{
    return servingThread.load (std::memory_order_relaxed) == std::this_thread::get_id();
}

void EventDispatcher::wake (Caller caller)
{
    if (caller == Caller::mayBlock)
    {
        std::lock_guard<std::mutex> lock (mutex);
        condition.notify_all();
        return;
    }
    // The mutex is only ever held for a predicate check or a notify, but the
    // audio thread must not wait even for that.
    std::unique_lock<std::mutex> lock (mutex, std::try_to_lock);
    if (lock.owns_lock())
        condition.notify_all();
    else
        wakeMissed.store (true, std::memory_order_release);
}

void EventDispatcher::retryMissedWake (Caller caller)
{
    // The exchange clears the flag before waking, so a try-lock that fails again can set it anew.
    if (wakeMissed.exchange (false, std::memory_order_acq_rel))
        wake (caller);
}

} // namespace tovrin
