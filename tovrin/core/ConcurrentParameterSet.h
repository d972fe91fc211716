#pragma once

// A parameter set that takes changes from any thread and applies them at
// audio-block boundaries.
//
// Guarantees:
// - Changes (set, setScaled, setData, scheduleEvent) may come from any number
//   of threads at once; they are queued in call order under a producer mutex
//   and never applied by the caller directly, except while paused. They
//   allocate and may wait for that mutex: the audio thread uses
//   setScaledFromHost instead.
// - Paused: a change is applied, and real-time observers told, before the
//   changing call returns, also when another thread drains at that moment.
//   From inside a real-time observer callback, the drain already running on
//   that thread applies it right after the callback.
// - Running: processRealtimeEvents (the audio thread, once per block) applies
//   the changes queued before it began, in order, and tells real-time
//   observers; later ones wait for the next block, so a flood of changes
//   cannot keep the audio thread draining. It never blocks, never allocates
//   and never frees: if another thread drains at that moment it returns
//   false at once and the changes wait for the next block; so do changes that
//   would overfill the dispatcher thread's preallocated queue.
//   flushRealtimeEvents is the draining form for other threads (state
//   restore, tests): it waits for a drain in progress, then drains.
// - Host writes (setScaledFromHost) are wait-free and allocation-free, for
//   host wrappers that automate on the audio thread. While running the last
//   write per parameter wins and is applied by the next drain, as a scaled
//   change from the given sender (the host's adapter, which must not hear
//   its own write back), at the start of the drain, through a preallocated
//   event that the dispatcher hands back after use (while that event is still
//   with the dispatcher, the write waits for a later drain; a flush applies
//   it with an event of its own). While paused a host write is applied before
//   returning.
// - Non-real-time observers are told later, on the dispatcher thread, in the
//   order of application. Every event is told, changed value or not. The
//   dispatcher sleeps on a condition variable with the predicate "queue not
//   empty or killed"; other threads wake it under its mutex, the audio thread
//   only with a try-lock, retried at the next drain if it failed, and the
//   sleep also ends by itself after EventDispatcher::wakeBackstop.
// - removeObserver returns only when the observer can no longer be called;
//   it never makes the audio thread wait. Observer callbacks must therefore
//   not block on the thread that removes observers (for instance a
//   dispatcher-thread callback waiting for the message thread while that
//   thread removes an observer): such a pair would deadlock.
// - Data parameters swap whole byte buffers: readers on other threads never
//   see a torn or freed text, and the applying thread does not allocate.
// - Destruction neither applies queued events nor tells observers, and
//   does not hang; the set must no longer be used by other threads then.
// - add and clear change membership: call them only while no other thread
//   uses the set (before audio starts). clear applies what is queued and waits
//   for the dispatcher before it deletes the parameters.

#include <atomic>
#include <chrono>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tovrin/core/EventDispatcher.h"
#include "tovrin/core/EventScheduler.h"
#include "tovrin/core/ParameterSet.h"

namespace tovrin
{

class ParameterObserver;

class ConcurrentParameterSet : public ParameterSet, public EventScheduler
{
public:
    // Events the dispatcher thread may lag behind before the audio thread's
    // drain leaves further changes for a later block (it never allocates).
    static constexpr size_t dispatcherReserve = 2000;

    // Starts the dispatcher thread and returns once it runs. Throws
    // std::system_error "thread constructor failed" if it cannot start.
    ConcurrentParameterSet();
    ~ConcurrentParameterSet() override;

    Parameter* add (Parameter* parameter) override;
    void clear() override;

    // The audio thread's drain; false when skipped because another thread
    // was draining.
    virtual bool processRealtimeEvents();
    // Drains for sure, waiting for a drain on another thread to end first.
    // Not for the audio thread.
    virtual void flushRealtimeEvents();

    // Raw value. Unknown names are ignored; bad indices throw out_of_range.
    virtual void set (const std::string& name, double value, ParameterObserver* sender);
    virtual void set (size_t index, double value, ParameterObserver* sender);
    virtual void set (Parameter* parameter, double value, ParameterObserver* sender);
    // Scaled value, 0 to 1.
    virtual void setScaled (const std::string& name, double value, ParameterObserver* sender);
    virtual void setScaled (size_t index, double value, ParameterObserver* sender);
    virtual void setScaled (Parameter* parameter, double value, ParameterObserver* sender);
    // Bytes for a data parameter (copied before returning); other kinds are
    // ignored.
    virtual void setData (const std::string& name, const void* data, size_t size, ParameterObserver* sender);
    virtual void setData (size_t index, const void* data, size_t size, ParameterObserver* sender);
    virtual void setData (Parameter* parameter, const void* data, size_t size, ParameterObserver* sender);
    // The host's write, safe on the audio thread; an unknown index is ignored.
    // The sender is not told of it, as with the other changes.
    virtual void setScaledFromHost (size_t index, double scaled, ParameterObserver* sender = nullptr);

    // Pausing also applies what is still queued, so values read while
    // paused are current.
    virtual void pause();
    virtual void resume();
    bool isPaused() const;

    // Takes ownership. A real-time event is applied and then told; one that
    // is not only visits the non-real-time observers. Dropped (disposed) when
    // the dispatcher thread does not run.
    void scheduleEvent (Event* event) override;

    // Returns once every event handed to the dispatcher thread so far has
    // been told and disposed. Returns at once on the dispatcher thread.
    void waitForDispatcher();
    // The same, giving up after the timeout; tells whether it caught up.
    bool waitForDispatcher (std::chrono::milliseconds timeout);

private:
    struct HostSlot;
    class HostEvent;
    class DrainScope;
    enum class Drain
    {
        skipIfBusy,
        wait
    };

    bool drain (Drain mode);
    bool waitForDispatcherUntil (std::optional<std::chrono::steady_clock::time_point> end);
    void applyHostWrites (Drain mode);
    void applyQueuedEvents (EventDispatcher::Caller caller);
    Parameter* parameterAt (size_t index) const;
    bool isDrainingOnThisThread() const;
    static void asyncDispatcherCallback (EventDispatcher* dispatcher);

    std::vector<std::unique_ptr<HostSlot>> hostSlots;
    std::atomic<bool> hostWritesPending{ false };
    std::mutex producerMutex;
    std::atomic<uint64_t> scheduledCount{ 0 };
    // Owned by the thread that holds `draining`.
    std::atomic<bool> draining{ false };
    // The thread holding `draining`: a drain asked for from inside a drain's
    // callbacks is recognised without thread-local storage, which a plug-in's
    // audio thread must not touch (its first use may allocate).
    std::atomic<std::thread::id> drainingThread{};
    uint64_t drainedCount = 0;
    bool drainExtended = false;

    // Destroyed in reverse order: real-time queue first, then the
    // asynchronous one, then the host slots whose events they may hold.
    EventDispatcher asyncDispatcher;
    EventDispatcher realtimeDispatcher;
    std::thread asyncDispatcherThread;
    std::atomic<bool> paused{ false };
};

} // namespace tovrin
