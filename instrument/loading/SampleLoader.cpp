/*
 * Runs sample loads one after another on a background thread and hands each outcome to a client. A
 * caller puts its request into a single slot, next, and the thread moves it to current, runs the
 * analyzer and calls the client back. The same mutex guards the slot, the running flag and the
 * last outcome; wakeUp tells the thread of work, idle tells waiters of its end. The client is
 * called without the mutex held, since it is not recursive and a callback may ask for the status.
 */
#include "instrument/loading/SampleLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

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

            // Shared with the box's callback because the job may give up and return first; a late
            // click then still writes to a live Answer.
            auto answer = std::make_shared<Answer>();

            juce::MessageManager::callAsync ([answer]
            {
                juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, longSampleTitle,
                                                    longSampleQuestion, "OK", "Cancel", nullptr,
                                                    juce::ModalCallbackFunction::create ([answer] (int result)
                                                    {
                                                        // The answer is stored before the signal, so the
                                                        // woken job reads the user's choice.
                                                        answer->ok = result != 0;
                                                        answer->given.signal();
                                                    }));
            });

            // Each wait lasts at most 50 ms, so cancellation is noticed soon even if the box stays
            // open; it counts as declining.
            while (! answer->given.wait (50))
                if (shouldCancel())
                    return false;

            return answer->ok;
        }

        void loadFailed (const juce::String& path, const juce::String& reason) override
        {
            logging.loadFailed (path, reason);
            // The text is built here and captured by value: this object lives on runJob's stack
            // and may be gone when the box opens.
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

SampleLoader::SampleLoader (Client& owner)
    : juce::Thread ("Murvane sample loading"),
      client (owner)
{
}

SampleLoader::~SampleLoader()
{
    {
        // Changed under the lock, so the thread cannot miss the exit between testing its condition
        // and going to sleep. Dropping next keeps a waiting request from starting.
        const std::lock_guard<std::mutex> guard (lock);
        next.reset();
        signalThreadShouldExit();
    }

    wakeUp.notify_all();
    // Waits without a time limit: the thread uses the members, which are destroyed before the
    // juce::Thread base.
    stopThread (-1);
}

bool SampleLoader::canAskUser()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Tested before the Desktop is touched, so that is only asked on the message thread.
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return false;

    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void SampleLoader::request (const Request& newRequest)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Overwrites a request still waiting, which therefore never runs. It is stored before the
        // thread starts, so a new thread finds it at once.
        next = newRequest;
    }

    wakeUp.notify_all();

    if (isThreadRunning() || startThread())
        return;

    // No thread, no load: say so rather than wait for ever.
    {
        const std::lock_guard<std::mutex> guard (lock);

        // An empty slot means the request has already been taken or dropped, so no failure is
        // reported for it.
        if (! next)
            return;

        next.reset();
    }

    LoggingFeedback().loadFailed (newRequest.path, "the loading thread could not be started");
    Additive::PartialList none;
    Result failed;
    failed.failed = true;
    client.loadFinished (newRequest, failed, none);

    {
        const std::lock_guard<std::mutex> guard (lock);
        lastPath = newRequest.path;
        lastFailure = "the loading thread could not be started";
        lastMissing = lastFromCopy = false;
    }

    idle.notify_all();
}

bool SampleLoader::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // Both parts are needed: a request leaves next when its job begins, and jobRunning covers it
    // from there.
    const auto done = [this] { return ! next && ! jobRunning; };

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
    return next.has_value() || jobRunning;
}

SampleLoader::Status SampleLoader::getStatus() const
{
    Status status;
    {
        const std::lock_guard<std::mutex> guard (lock);
        status.busy = next.has_value() || jobRunning;
        // The newest request wins: with B waiting while A runs, the path is B's; once both are
        // over it is lastPath.
        status.path = next ? next->path : current ? current->path : lastPath;
        status.failure = lastFailure;
        status.missing = lastMissing;
        status.fromCopy = lastFromCopy;
    }

    if (status.busy)
    {
        status.phase = analyzer.getStatusMessage();
        status.readProgress = analyzer.getReadProgress();
    }

    return status;
}

bool SampleLoader::hasNewerRequest() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return next.has_value();
}

void SampleLoader::run()
{
    while (! threadShouldExit())
    {
        Request job;

        {
            std::unique_lock<std::mutex> guard (lock);

            if (! next)
            {
                wakeUp.wait_for (guard, std::chrono::milliseconds (100),
                                 [this] { return next.has_value() || threadShouldExit(); });
            }

            if (! next || threadShouldExit())
            {
                // Unlocked first, so request() and getStatus() need not wait while sounds are
                // freed.
                guard.unlock();
                client.freeRetiredSounds();
                continue;
            }

            // Emptying next and raising jobRunning under one lock leaves no moment in which a
            // waiter could take the loader for idle.
            job = *next;
            next.reset();
            current = job;
            jobRunning = true;
        }

        runJob (job);
    }

    const std::lock_guard<std::mutex> guard (lock);
    jobRunning = false;
    current.reset();
    idle.notify_all();
}

void SampleLoader::runJob (const Request& job)
{
    client.freeRetiredSounds();

    // Takes the lock through hasNewerRequest(), so it must not be called with the lock held.
    const auto cancelCheck = [this] { return threadShouldExit() || hasNewerRequest(); };
    DialogFeedback dialogs (cancelCheck);
    LoggingFeedback logging;

    analyzer.filePath = job.path;
    analyzer.frequencyResolution = job.resolution;
    analyzer.reverse = job.reverse;
    analyzer.fallbackCopy = job.fallbackCopy;
    // Both feedback objects end with this call, so the pointer is set anew for each job before the
    // analyzer runs.
    analyzer.setFeedback (job.asksUser ? static_cast<LoadingFeedback*> (&dialogs) : &logging);
    analyzer.setCancelCheck (cancelCheck);

    const auto outcome = analyzer.run();

    // Only the newest request is installed; a cancelled one changes nothing.
    if (outcome != SampleAnalyzer::Outcome::cancelled && ! cancelCheck())
        finish (job, outcome == SampleAnalyzer::Outcome::failed);

    // Cleared only after finish(), which passes these partials to the client by reference.
    analyzer.partials.clear();
    analyzer.fallbackCopy.reset();

    {
        // The job counts as running until the client has its result, so waitUntilIdle() does not
        // return before the install.
        const std::lock_guard<std::mutex> guard (lock);
        jobRunning = false;
        lastPath = job.path;
        current.reset();
    }

    idle.notify_all();

    // What the load replaced is freed once the load is over, not while
    // anyone waits for it.
    client.freeRetiredSounds();
}

void SampleLoader::finish (const Request& job, bool failed)
{
    Result result;
    result.failed = failed;
    result.copy = analyzer.getCopy();
    result.fromCopy = analyzer.readFromCopy();

    {
        // Recorded before the client is called, so a status read from loadFinished() already shows
        // this load's outcome. A success empties lastFailure.
        const std::lock_guard<std::mutex> guard (lock);
        lastFailure = failed ? analyzer.getFailure() : juce::String();
        lastMissing = failed && analyzer.wasSampleMissing();
        lastFromCopy = ! failed && result.fromCopy;
    }

    client.loadFinished (job, result, analyzer.partials);
}
