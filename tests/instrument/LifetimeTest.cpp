// Closing an instance while its loads and its window's jobs run: its threads
// stop before anything they call goes. Run under the sanitizers, this is
// where freed memory or an unguarded value would show.

#include "InstrumentTestSupport.h"
#include "SampleFiles.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/editor/MurvaneAudioProcessorEditor.h"
#include "tovrin/juce/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using InstrumentTest::stateNaming;

TEST (Lifetime, InstancesClosedWhileTheirLoadsRunLeaveNothingBehind)
{
    SampleFiles::TempFolder folder;
    const auto file = folder.file ("tone.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, file, SampleFiles::testTone (44100.0, 0.1, 1), 44100.0, 16));
    const auto state = stateNaming (file);
    MurvaneAudioProcessorEditor::setSettingsFileForTesting (folder.file ("Murvane.settings"));

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 1000; ++i)
    {
        auto processor = std::make_unique<MurvaneAudioProcessor>();
        processor->setShowsLoadingWindows (false);
        processor->prepareToPlay (44100.0, 64);

        // Once the host plays, a restore loads in the background.
        processor->processBlock (buffer, midi);

        // Some have their window open, as the message thread makes it: it
        // asks for the picture and polls the status. (Fewer: a window takes
        // a while to make.)
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        auto* window = i % 40 == 1 ? dynamic_cast<MurvaneAudioProcessorEditor*> (processor->createEditorIfNeeded())
                                   : nullptr;
        editor.reset (window);

        processor->setStateInformation (state.getData(), (int) state.getSize());

        // Closed at once, a little later, or with the load ended and the
        // picture on its way.
        switch (i % 6 / 2)
        {
            case 0:
                break;
            case 1:
                std::this_thread::sleep_for (std::chrono::microseconds (50 * (i % 7)));
                break;
            default:
                processor->waitForLoad();
                if (window != nullptr)
                    window->refreshFromProcessor();
                break;
        }

        editor = nullptr;
        processor = nullptr;
    }

    // The message thread's posted calls run after their instances are gone.
    MessagePump::runFor (50);
}
