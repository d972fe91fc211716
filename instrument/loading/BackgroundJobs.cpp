/*
 * Runs queued jobs one at a time on a single thread. One mutex guards the queue and both flags:
 * add() and stop() wake run() through wakeUp, and run() reports an empty queue through idle.
 */
#include "instrument/loading/BackgroundJobs.h"

#include <chrono>

BackgroundJobs::BackgroundJobs() : juce::Thread ("Murvane window jobs")
{
}

BackgroundJobs::~BackgroundJobs()
{
    stop();
}

void BackgroundJobs::stop()
{
    // Declared outside the locked block, so the dropped jobs are destroyed after the lock is
    // released.
    std::deque<std::function<void()>> dropped;

    {
        const std::lock_guard<std::mutex> guard (lock);
        stopped = true;
        dropped.swap (jobs);
        // Set under the lock, so run() cannot miss it between testing its wait condition and going
        // to sleep.
        signalThreadShouldExit();
    }

    wakeUp.notify_all();
    stopThread (-1);
}

bool BackgroundJobs::add (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopped)
            return false;
    }

    if (! isThreadRunning() && ! startThread())
        return false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // Checked again, as stop() may have run while the lock was free.
        if (stopped)
            return false;

        jobs.push_back (std::move (job));
    }

    wakeUp.notify_one();
    return true;
}

bool BackgroundJobs::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return jobs.empty() && ! running; });
}

void BackgroundJobs::run()
{
    std::unique_lock<std::mutex> guard (lock);

    while (! threadShouldExit())
    {
        if (jobs.empty())
        {
            idle.notify_all();
            wakeUp.wait (guard, [this] { return threadShouldExit() || ! jobs.empty(); });
            continue;
        }

        auto job = std::move (jobs.front());
        jobs.pop_front();
        // Keeps waitUntilIdle() waiting while the queue is empty but its last job still runs.
        running = true;
        guard.unlock();

        job();

        guard.lock();
        running = false;
    }

    idle.notify_all();
}
