#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

/** One thread that runs the window's jobs (the picture of the partials)
    one after another, so they never hold up the
    message thread. The thread starts with the first job; if it cannot be
    started, add() says so and the caller takes its failure path instead of
    waiting for an answer that never comes. Destroying it drops the jobs not
    yet begun and waits for the one running.
*/
class BackgroundJobs : private juce::Thread
{
public:
    BackgroundJobs();
    ~BackgroundJobs() override;

    /** Drops the jobs not yet begun, waits for the one running and takes no
        more: after this, no job runs. */
    void stop();

    /** Queues job; false (and the job dropped) when the thread could not
        be started. */
    bool add (std::function<void()> job);

    /** Waits until every job queued so far has run; false if timeoutMs ran
        out first. */
    bool waitUntilIdle (int timeoutMs);

private:
    void run() override;

    std::mutex lock;
    std::condition_variable wakeUp, idle;
    std::deque<std::function<void()>> jobs;
    bool running = false;
    bool stopped = false;
};
