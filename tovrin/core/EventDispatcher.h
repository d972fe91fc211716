#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "tovrin/core/EventQueue.h"

namespace tovrin
{

class Event;

// One stage of event delivery, with its own queue.
//
// The real-time dispatcher has no thread: whoever drains it applies each
// event, tells the real-time observers and hands the event on to its target,
// the asynchronous dispatcher. That one is served by a background thread,
// which tells the other observers and disposes the events.
//
// The queue is single-producer single-consumer: the owner serialises pushes
// and drains. Posting to the asynchronous dispatcher wakes its thread under
// the mutex when the caller may block; a caller that must not block (the
// audio thread) only tries the mutex and otherwise leaves the wake-up to be
// retried (retryMissedWake), with the thread's timed sleep as the last
// resort, so queued events never wait for long.
class EventDispatcher
{
public:
    enum class Caller
    {
        mayBlock,
        mustNotBlock
    };

    static constexpr std::chrono::milliseconds wakeBackstop{ 50 };

    EventDispatcher (bool isRealtime, EventDispatcher* target);
    // Disposes the events still queued without applying or telling them.
    virtual ~EventDispatcher();

    EventDispatcher (const EventDispatcher&) = delete;
    EventDispatcher& operator= (const EventDispatcher&) = delete;

    // Producer side: push an event (real-time queue) or push and wake the
    // thread (asynchronous queue).
    void enqueue (Event* event);
    void post (Event* event, Caller caller);
    // Whether a post would not allocate, and room made ahead of time.
    bool canAcceptWithoutGrowing() const { return queue.canPushWithoutGrowing(); }
    void reserve (size_t events) { queue.reserve (events); }

    // Consumer side: handles queued events until the queue is empty or
    // `limit` events were taken. The asynchronous dispatcher also stops once
    // killed; the real-time one, for a caller that must not block, also stops
    // before an event that would make its target's queue allocate. Returns
    // the number taken.
    size_t process (Caller caller, size_t limit = SIZE_MAX);
    // The path of one event: apply if real-time, tell the observers of this
    // dispatcher's priority, then hand on or dispose.
    void dispatch (Event* event, Caller caller);

    // Background thread of the asynchronous dispatcher: sets `running`,
    // then sleeps until events are queued or it is killed.
    void serve();
    void kill();
    bool isServingThread() const;
    bool isRunning() const { return running.load (std::memory_order_acquire); }
    bool isKilled() const { return killed.load (std::memory_order_acquire); }
    void retryMissedWake (Caller caller);
    // Events posted and not yet disposed by the background thread.
    size_t getOutstanding() const { return outstanding.load (std::memory_order_acquire); }

    const bool isRealtime;

private:
    bool mayContinue (Caller caller) const;
    void tellObservers (const Event& event) const;
    void wake (Caller caller);
    bool shouldWake() const;

    std::condition_variable condition;
    std::mutex mutex;
    EventQueue queue;
    EventDispatcher* const target;
    std::atomic<bool> running{ false };
    std::atomic<bool> killed{ false };
    std::atomic<bool> wakeMissed{ false };
    std::atomic<size_t> outstanding{ 0 };
    std::atomic<std::thread::id> servingThread{};
};

} // namespace tovrin
