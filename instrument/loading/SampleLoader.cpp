#include "instrument/loading/SampleLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
    /** Feedback for a user at the display: asynchronous boxes, opened on the
        message thread, which the loads never block. The job waits for the
        answer to the long-sample question, but gives up when it is
        cancelled. */
    class DialogFeedback : public LoadingFeedback
    {
    public:
        explicit DialogFeedback (std::function<bool()> cancelCheck) : shouldCancel (std::move (cancelCheck)) {}

        void statusChanged (const juce::String&) override {}

        bool confirmLongSample (const juce::String&, double) override
        {
            struct Answer
            {
                juce::WaitableEvent given;
                std::atomic<bool> ok { false };
            };

            auto answer = std::make_shared<Answer>();

            juce::MessageManager::callAsync ([answer]
            {
                juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, longSampleTitle,
                                                    longSampleQuestion, "OK", "Cancel", nullptr,
                                                    juce::ModalCallbackFunction::create ([answer] (int result)
                                                    {
                                                        answer->ok = result != 0;
                                                        answer->given.signal();
                                                    }));
            });

            while (! answer->given.wait (50))
                if (shouldCancel())
                    return false;

            return answer->ok;
        }

        void loadFailed (const juce::String& path, const juce::String& reason) override
        {
            logging.loadFailed (path, reason);
            const auto text = describeFailure (path, reason);

            juce::MessageManager::callAsync ([text]
            {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, failureTitle, text);
            });
        }

    private:
        std::function<bool()> shouldCancel;
        LoggingFeedback logging;
    };
}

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
        stopped = true;
        next.reset();
        rebuildWanted = false;
        settleNowWanted = false;
    }

    wakeUp.notify_all();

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

void SampleLoader::request (const Request& newRequest)
{
    bool started = false;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopped)
            return;

        next = newRequest;
        newest = newRequest;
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

        if (! next)
            return;

        next.reset();
    }

    const juce::String reason ("the loading thread could not be started");
    LoggingFeedback().loadFailed (failedRequest.path, reason);
    SampleAnalyzer::Result failed;
    failed.outcome = SampleAnalyzer::Outcome::failed;
    failed.failure = reason;
    client.loadFinished (failedRequest, failed);
    idle.notify_all();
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
        const std::lock_guard<std::mutex> guard (lock);
        rebuildWanted = false;
    }

    client.rebuildSound();
    idle.notify_all();
}

bool SampleLoader::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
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
    {
        const std::lock_guard<std::mutex> guard (lock);
        status.busy = next.has_value() || rebuildWanted || jobRunning;
        status.path = next ? next->path : current ? current->path : juce::String();
    }

    status.settling = settlePending.load();

    if (status.busy)
    {
        status.phase = analyzer.getStatusMessage();
        status.readProgress = analyzer.getReadProgress();
    }

    return status;
}

bool SampleLoader::shouldCancel() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return stopped || next.has_value();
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
                wakeUp.wait_for (guard, std::min (std::chrono::milliseconds (100), timeToSettle()),
                                 [this] { return next.has_value() || rebuildWanted || stopped || settleNowWanted; });
            }

            if (stopped)
                break;

            if (! next && ! rebuildWanted)
            {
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

    bool sameSettings (const SampleLoader::Request& a, const SampleLoader::Request& b)
    {
        return a.path == b.path && a.resolution == b.resolution && a.reverse == b.reverse;
    }
}

void SampleLoader::settingsChanged() noexcept
{
    lastChange.store (nowNs());
    settlePending.store (true);
}

bool SampleLoader::settleNow()
{
    {
        const std::lock_guard<std::mutex> guard (lock);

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

    if (! queued)
        idle.notify_all();

    return queued;
}

void SampleLoader::runJob (const Request& job)
{
    client.freeRetiredSounds();

    const auto cancelCheck = [this] { return shouldCancel(); };
    DialogFeedback dialogs (cancelCheck);
    LoggingFeedback logging;

    SampleAnalyzer::Request analysis;
    analysis.filePath = job.path;
    analysis.frequencyResolution = job.resolution;
    analysis.reverse = job.reverse;
    analysis.fallbackCopy = job.fallbackCopy;

    auto result = analyzer.run (analysis, job.asksUser ? static_cast<LoadingFeedback*> (&dialogs) : &logging,
                                cancelCheck);

    // Only the newest request is installed; a cancelled one changes nothing.
    if (result.outcome != SampleAnalyzer::Outcome::cancelled && ! cancelCheck())
        client.loadFinished (job, result);
}
