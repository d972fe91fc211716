/*
 * Runs one sample analysis and hands its result to whoever waits for it. run() gives the analyzer
 * either message boxes or log lines to talk through, together with a check of the cancel flag,
 * then stores the result under the lock and wakes waitUntilDone(). The boxes are posted to the
 * message thread, so the job's thread opens none itself.
 */
#include "instrument/loading/LoadJob.h"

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

            // Shared with the callbacks, because the box may be answered after a cancelled job has
            // left this function; the last holder frees it.
            auto answer = std::make_shared<Answer>();

            juce::MessageManager::callAsync ([answer]
            {
                juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, longSampleTitle,
                                                    longSampleQuestion, "OK", "Cancel", nullptr,
                                                    juce::ModalCallbackFunction::create ([answer] (int result)
                                                    {
                                                        // Stored before the signal, so the waiting job reads
                                                        // the user's choice and not the initial false. Any
                                                        // result but 0 counts as OK.
                                                        answer->ok = result != 0;
                                                        answer->given.signal();
                                                    }));
            });

            // Waits in slices of 50 ms, so a cancel is noticed within about that time even if
            // nobody answers; it then counts as a no.
            while (! answer->given.wait (50))
                if (shouldCancel())
                    return false;

            return answer->ok;
        }

        void loadFailed (const juce::String& path, const juce::String& reason) override
        {
            // Logged as well as shown, so the failure leaves a line even if the box never opens.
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

LoadJob::LoadJob (SampleAnalyzer::Request analysis, bool asksTheUser)
    : request (std::move (analysis)), asksUser (asksTheUser)
{
}

void LoadJob::run()
{
    juce::Thread::setCurrentThreadName ("Murvane sample file");

    const auto cancelCheck = [this] { return isCancelled(); };
    DialogFeedback dialogs (cancelCheck);
    LoggingFeedback logging;

    auto made = analyzer.run (request, asksUser ? static_cast<LoadingFeedback*> (&dialogs) : &logging, cancelCheck);

    {
        const std::lock_guard<std::mutex> guard (lock);
        result = std::move (made);
        // Set after the result and under the same lock, so a waiter that sees done finds the
        // result complete.
        done = true;
    }

    ended.notify_all();
}

bool LoadJob::waitUntilDone (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // Returns at once if the run has already ended, since the condition is tested before waiting.
    return ended.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return done; });
}
