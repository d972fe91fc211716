/*
 * Gives tests two parameter observers, one that logs its callbacks and one that holds the
 * notifying thread inside a callback. With the second, a test waits on `entered`, acts while the
 * callback is stuck, then opens `gate` to let it finish.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tovrin/core/Parameter.h"
#include "tovrin/core/ParameterObserver.h"

namespace tovrin::test
{

// Records every call: the parameter's value at that moment and the thread.
class RecordingObserver : public ParameterObserver
{
public:
    struct Call
    {
        double value;
        std::thread::id thread;
    };

    explicit RecordingObserver (bool isRealtime) : realtime (isRealtime) {}

    bool isRealtimePriority() const override { return realtime; }

    void onParameterUpdated (const Parameter* parameter) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        calls.push_back ({ parameter->getValue(), std::this_thread::get_id() });
    }

    // Returns a copy, so the caller can go through it while further callbacks append.
    std::vector<Call> getCalls() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return calls;
    }

    size_t count() const { return getCalls().size(); }

    std::vector<double> values() const
    {
        std::vector<double> seen;
        for (const Call& call : getCalls())
            seen.push_back (call.value);
        return seen;
    }

private:
    const bool realtime;
    mutable std::mutex mutex;
    std::vector<Call> calls;
};

// A door that threads wait at until the test opens it.
class Gate
{
public:
    // There is no way to close it again: later waits return at once.
    void open()
    {
        std::lock_guard<std::mutex> lock (mutex);
        isOpen = true;
        condition.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate covers spurious wake-ups and a gate opened before the wait began.
        condition.wait (lock, [this] { return isOpen; });
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool isOpen = false;
};

// Blocks inside its first callback until the gate opens; signals `entered`.
class BlockingObserver : public ParameterObserver
{
public:
    explicit BlockingObserver (bool isRealtime) : realtime (isRealtime) {}

    bool isRealtimePriority() const override { return realtime; }

    void onParameterUpdated (const Parameter*) override
    {
        // fetch_add returns the old count, so exactly one call sees 0, even with several threads.
        // Later calls pass straight through while the first is still blocked.
        if (calls.fetch_add (1) == 0)
        {
            entered.open();
            gate.wait();
        }
    }

    Gate entered;
    Gate gate;
    std::atomic<int> calls{ 0 };

private:
    const bool realtime;
};

} // namespace tovrin::test
