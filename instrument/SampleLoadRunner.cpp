/*
 * Runs an analysis job to its end in one of two ways. SampleLoadRunner::run asks canShowWindows
 * and picks runWithWindow or runQuietly; both hand the job a feedback object, start its thread and
 * return only when that thread has ended. With a window, the calling thread alternates between
 * showing the job's status and servicing messages, which lets the boxes posted by DialogFeedback
 * open while the job itself waits for an answer.
 */
#include "instrument/SampleLoadRunner.h"

#include "tovrin/juce/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
    /** Feedback shown on the display; the job calls it from its thread and
        the boxes open on the message thread, which the runner keeps serviced. */
    class DialogFeedback : public LoadingFeedback
    {
    public:
        void statusChanged (const juce::String&) override {}

        bool confirmLongSample (const juce::String&, double) override
        {
            struct Answer
            {
                juce::WaitableEvent given;
                bool ok = false;
            };

            // Shared by the job's thread and both lambdas, so the answer stays alive until the
            // last of them has let go of it.
            auto answer = std::make_shared<Answer>();

            juce::MessageManager::callAsync ([answer]
            {
                juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, longSampleTitle,
                                                    longSampleQuestion, "OK", "Cancel", nullptr,
                                                    juce::ModalCallbackFunction::create ([answer] (int result)
                                                    {
                                                        // Written before the signal, so the waiting thread
                                                        // reads the user's choice and not the initial false.
                                                        answer->ok = result != 0;
                                                        answer->given.signal();
                                                    }));
            });

            // Blocks the job's thread without a time limit; called on the message thread, it would
            // stop the very loop that has to show the box.
            answer->given.wait (-1);
            return answer->ok;
        }

        void loadFailed (const juce::String& path, const juce::String& reason) override
        {
            logging.loadFailed (path, reason);

            juce::MessageManager::callAsync ([]
            {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, failureTitle,
                                                        failureText);
            });
        }

    private:
        LoggingFeedback logging;
    };

    /** The small window that shows the job's title and status while it runs. */
    class LoadingWindow : public juce::DocumentWindow
    {
    public:
        explicit LoadingWindow (const juce::String& title)
            : juce::DocumentWindow (title, juce::Colour (0xff2b2b2b), 0, true)
        {
            status.setJustificationType (juce::Justification::centred);
            status.setColour (juce::Label::textColourId, juce::Colours::white);
            status.setSize (360, 60);
            setContentNonOwned (&status, true);
            setUsingNativeTitleBar (true);
            setAlwaysOnTop (true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void showStatus (const juce::String& text)
        {
            // Asked after every 5 ms slice; an unchanged text is left alone.
            if (status.getText() != text)
                status.setText (text, juce::dontSendNotification);
        }

    private:
        juce::Label status;
    };

    void runQuietly (SampleAnalyzer& job)
    {
        LoggingFeedback feedback;
        job.setFeedback (&feedback);
        job.startThread();
        job.waitForThreadToExit (-1);
    }

    void runWithWindow (SampleAnalyzer& job)
    {
       #if MURVANE_CAN_PUMP_MESSAGES
        DialogFeedback feedback;
        job.setFeedback (&feedback);

        LoadingWindow window (job.getTitle());
        job.startThread();

        // Keep the message loop going in slices of 5 ms until the job ends.
        while (job.isThreadRunning())
        {
            window.showStatus (job.getStatusMessage());
            // The condition ends a slice early once the thread has stopped.
            MessagePump::runUntil ([&job] { return ! job.isThreadRunning(); }, 5);
        }

        // The job points at the local feedback, so this frame must outlast the thread.
        job.waitForThreadToExit (-1);
       #else
        runQuietly (job);
       #endif
    }
}

bool SampleLoadRunner::canShowWindows()
{
   #if MURVANE_CAN_PUMP_MESSAGES
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Checked before Desktop is touched: without a message manager, or on another thread, the
    // answer is already no.
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return false;

    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
   #else
    return false;
   #endif
}

void SampleLoadRunner::run (SampleAnalyzer& job, bool windowsAllowed)
{
    if (windowsAllowed && canShowWindows())
        runWithWindow (job);
    else
        runQuietly (job);
}
