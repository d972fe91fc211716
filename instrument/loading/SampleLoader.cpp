/*
 * Sample loads and sound rebuilds go through one loader thread, started by the first request or
 * rebuild. Callers leave their wishes in fields guarded by lock and notify wakeUp; run() takes
 * them one at a time, a rebuild before a load, and notifies idle when each has ended. A load gets
 * a LoadJob on a second thread, which the loader polls so that it can give the job up. Settings
 * changes come in through two atomics instead, and the loop turns them into a request once they
 * have settled. The client is called with lock released, so its callbacks may make new requests.
 */
#include "instrument/loading/SampleLoader.h"

#include "instrument/loading/LoadJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>

SampleLoader::SampleLoader (Client& owner) : client (owner)
{
}

SampleLoader::~SampleLoader()
{
    stop();
}

void SampleLoader::stop()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under lock, so that the loop cannot test its wait condition just before the change
        // and then sleep through the notification.
        stopped = true;
        next.reset();
        rebuildWanted = false;
        settleNowWanted = false;

        if (running != nullptr)
            running->cancel();
    }

    wakeUp.notify_all();

    // Joined with lock released, because run() needs it to see stopped. A client callback on the
    // loader's thread must not call stop: a thread cannot join itself.
    if (thread.joinable())
        thread.join();

    // Whoever waits for a load that never runs waits no longer.
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobRunning = false;
        current.reset();
    }

    idle.notify_all();
}

bool SampleLoader::canAskUser()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return false;

    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

bool SampleLoader::startThreadLocked()
{
    // A thread stays joinable until stop joins it. After that the callers' own check of stopped
    // keeps a second one from starting.
    if (thread.joinable())
        return true;

    try
    {
        thread = std::thread ([this] { run(); });
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

void SampleLoader::cancel()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        next.reset();
        // Forgotten too, so that a later settled change with the same settings is loaded rather
        // than skipped as a repeat.
        newest.reset();
        settlePending.store (false);

        if (running != nullptr)
            running->cancel();
    }

    idle.notify_all();
}

void SampleLoader::request (const Request& newRequest)
{
    bool started = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopped)
            return;

        next = newRequest;
        newest = newRequest;

        if (running != nullptr)
            running->cancel();

        started = startThreadLocked();
    }

    wakeUp.notify_all();

    if (! started)
        failToStart (newRequest);
}

void SampleLoader::failToStart (const Request& failedRequest)
{
    // No thread, no load: say so rather than wait for ever.
    {
        const std::lock_guard<std::mutex> guard (lock);

        // The lock was released since the request was stored: a cancel or stop in between has
        // dropped it, and then no failure is reported.
        if (! next)
            return;

        next.reset();
    }

    reportThreadFailure (failedRequest);
    idle.notify_all();
}

void SampleLoader::reportThreadFailure (const Request& failedRequest)
{
    const juce::String reason ("the loading thread could not be started");
    LoggingFeedback().loadFailed (failedRequest.path, reason);
    SampleAnalyzer::Result failed;
    failed.outcome = SampleAnalyzer::Outcome::failed;
    failed.failure = reason;
    client.loadFinished (failedRequest, failed);
}

void SampleLoader::requestRebuild()
{
    bool started = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopped)
            return;

        rebuildWanted = true;
        started = startThreadLocked();
    }

    wakeUp.notify_all();

    if (started)
        return;

    // No thread: the caller makes the sound itself rather than go silent.
    {
        // With no loop to take it, a flag left set would keep waitUntilIdle waiting.
        const std::lock_guard<std::mutex> guard (lock);
        rebuildWanted = false;
    }

    client.rebuildSound();
    idle.notify_all();
}

bool SampleLoader::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // settleNowWanted counts as work, so a wait right after settleNow cannot end before the loop
    // has looked at the change. A client callback run by the loop must not wait here without a
    // limit: jobRunning stays true until that callback returns.
    const auto done = [this] { return ! next && ! rebuildWanted && ! jobRunning && ! settleNowWanted; };

    if (timeoutMs < 0)
    {
        idle.wait (guard, done);
        return true;
    }

    return idle.wait_for (guard, std::chrono::milliseconds (timeoutMs), done);
}

bool SampleLoader::isBusy() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return next.has_value() || rebuildWanted || jobRunning;
}

SampleLoader::Status SampleLoader::getStatus() const
{
    Status status;
    std::shared_ptr<LoadJob> job;
    {
        const std::lock_guard<std::mutex> guard (lock);
        status.busy = next.has_value() || rebuildWanted || jobRunning;
        // The waiting request goes before the running one. During a rebuild current is empty, so
        // the status can be busy without a path.
        status.path = next ? next->path : current ? current->path : juce::String();
        // The shared pointer keeps the job alive after the lock is released, even if the loader
        // drops it meanwhile.
        job = running;
    }

    status.settling = settlePending.load();

    if (job != nullptr)
    {
        status.phase = job->getAnalyzer().getStatusMessage();
        status.readProgress = job->getAnalyzer().getReadProgress();
    }

    return status;
}

void SampleLoader::run()
{
    juce::Thread::setCurrentThreadName ("Murvane sample loading");

    for (;;)
    {
        std::optional<Request> job;

        {
            std::unique_lock<std::mutex> guard (lock);

            if (! next && ! rebuildWanted && ! stopped)
            {
                // settingsChanged notifies nobody, so the timeout is what finds a change: after at
                // most about 100 ms asleep, then again when it is due. With a change made 200 ms
                // ago the sleep is about 50 ms.
                wakeUp.wait_for (guard, std::min (std::chrono::milliseconds (100), timeToSettle()),
                                 [this] { return next.has_value() || rebuildWanted || stopped || settleNowWanted; });
            }

            if (stopped)
                break;

            if (! next && ! rebuildWanted)
            {
                // takeSettledChange locks the same mutex, which is not recursive, and calls the
                // client.
                guard.unlock();

                if (! takeSettledChange())
                    client.freeRetiredSounds();

                continue;
            }

            // A rebuild is quick and puts the notes back in tune: it goes
            // before a load that waits.
            if (rebuildWanted)
                rebuildWanted = false;
            else
                job.swap (next);

            current = job;
            // Set in the same locked section that empties next, so waitUntilIdle sees no idle
            // moment between the two.
            jobRunning = true;
        }

        if (job)
            runJob (*job);
        else
            client.rebuildSound();

        {
            const std::lock_guard<std::mutex> guard (lock);
            jobRunning = false;
            current.reset();
        }

        idle.notify_all();

        // What the load replaced is freed once the load is over, not while
        // anyone waits for it.
        client.freeRetiredSounds();
    }
}

namespace
{
    std::int64_t nowNs() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Requests that differ only in asksUser, fallbackCopy or numbering count as the same.
    bool sameSettings (const SampleLoader::Request& a, const SampleLoader::Request& b)
    {
        return a.path == b.path && a.resolution == b.resolution && a.reverse == b.reverse
            && a.restoresAttacks == b.restoresAttacks && a.measuresNoiseInGaps == b.measuresNoiseInGaps;
    }
}

void SampleLoader::settingsChanged() noexcept
{
    // The time is stored before the flag: a loop that saw the flag first could pair it with an old
    // time and take the change as settled at once.
    lastChange.store (nowNs());
    settlePending.store (true);
}

bool SampleLoader::settleNow()
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        // Without a thread nothing would clear settleNowWanted, and a wait would not end.
        if (stopped || ! settlePending.load() || ! thread.joinable())
            return false;

        settleNowWanted = true;
    }

    wakeUp.notify_all();
    return true;
}

std::chrono::milliseconds SampleLoader::timeToSettle() const noexcept
{
    if (! settlePending.load())
        return std::chrono::milliseconds (settleMs);

    const auto settledAt = lastChange.load() + std::int64_t (settleMs) * 1000000;
    // The division drops the fraction, so 1 ms is added: with 0.6 ms left it gives 0 + 1 = 1 ms,
    // where 0 would have the loop spin until the change is due. An overdue change, say by 50 ms,
    // gives -49, raised to 0.
    return std::chrono::milliseconds (std::max<std::int64_t> (0, (settledAt - nowNs()) / 1000000 + 1));
}

bool SampleLoader::isSettleDue() const noexcept
{
    return settlePending.load() && nowNs() - lastChange.load() >= std::int64_t (settleMs) * 1000000;
}

bool SampleLoader::takeSettledChange()
{
    bool forced = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Read but not cleared yet: waiters must see work pending until the request is in next.
        forced = settleNowWanted;
    }

    std::optional<Request> settled;

    // Cleared before the settings are read: a change that comes meanwhile
    // settles again.
    if ((forced && settlePending.load()) || isSettleDue())
    {
        settlePending.store (false);
        settled = client.settledRequest();
    }

    bool queued = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        settleNowWanted = false;

        // The same settings as the newest request: that load already has them.
        if (settled && ! stopped && ! (newest && sameSettings (*newest, *settled)))
        {
            next = settled;
            newest = settled;
            queued = true;
        }
    }

    // Nothing follows that would wake a waiter, so it is told here; a queued request notifies when
    // it ends.
    if (! queued)
        idle.notify_all();

    return queued;
}

void SampleLoader::runJob (const Request& request)
{
    client.freeRetiredSounds();

    SampleAnalyzer::Request analysis;
    analysis.filePath = request.path;
    analysis.frequencyResolution = request.resolution;
    analysis.reverse = request.reverse;
    analysis.restoresAttacks = request.restoresAttacks;
    analysis.measuresNoiseInGaps = request.measuresNoiseInGaps;
    analysis.fallbackCopy = request.fallbackCopy;

    // The job's thread holds its own share and does not capture the loader, so a detached job can
    // outlive both this call and the loader.
    const auto job = std::make_shared<LoadJob> (std::move (analysis), request.asksUser);
    std::thread jobThread;

    try
    {
        jobThread = std::thread ([job] { job->run(); });
    }
    catch (const std::system_error&)
    {
        reportThreadFailure (request);
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        running = job;

        // A request (or the stop) that came before the job was shared.
        if (stopped || next)
            job->cancel();
    }

    const bool ended = waitForJob (*job);

    {
        const std::lock_guard<std::mutex> guard (lock);
        running.reset();
    }

    if (! ended)
    {
        // Blocked in a read that may never return: the job owns all it
        // uses, and ends on its own whenever the read does.
        jobThread.detach();
        return;
    }

    // Joined before the result is read, so the job's thread can no longer be writing it.
    jobThread.join();
    auto& result = job->getResult();

    // Only the newest request is installed; a cancelled one changes nothing.
    if (result.outcome != SampleAnalyzer::Outcome::cancelled && ! job->isCancelled())
        client.loadFinished (request, result);
}

bool SampleLoader::waitForJob (LoadJob& job)
{
    constexpr int pollMs = 20;

    // A job not cancelled is waited for without limit. The time compared is that of the file call,
    // not of the cancel: a job already 400 ms in one call is given up at the first poll after its
    // cancel, one 100 ms in gets about 150 ms more.
    while (! job.waitUntilDone (pollMs))
    {
        if (! job.isCancelled())
            continue;

        // Cancelled, but still waiting on its file: a read that takes
        // this long may never return, and nothing waits for it any longer.
        if (job.getMillisecondsInFileCall() >= stuckReadMs)
            return false;
    }

    return true;
}
