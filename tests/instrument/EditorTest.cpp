#include "SampleFiles.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/editor/MurvaneAudioProcessorEditor.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/juce/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{

/** A processor with its editor open, as a host has them before it plays. */
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setShowsLoadingWindows (false);
        // As hosts open it: the processor knows its editor.
        editor.reset (dynamic_cast<MurvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override { editor = nullptr; }

    tovrin::Parameter& parameter (const std::string& name) { return *processor.getParameterSet().get (name); }
    double value (const std::string& name) { return parameter (name).getValue(); }

    /** Services the message loop until the label reads the text. */
    bool labelReads (juce::Label& label, const juce::String& text)
    {
        return MessagePump::runUntil ([&] { return label.getText() == text; });
    }

    /** Types into a number label as a user does: opens its text editor,
        replaces the text and leaves the field. */
    static void type (juce::Label& label, const juce::String& text)
    {
        label.showEditor();
        auto* field = label.getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->setText (text, false);
        label.hideEditor (false);
    }

    static juce::Colour centrePixel (juce::Component& component)
    {
        const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        return snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2);
    }

    MurvaneAudioProcessor processor;
    std::unique_ptr<MurvaneAudioProcessorEditor> editor;
};

TEST_F (EditorTest, OpensAtItsSizeWithTheParametersShownAndTheLedOff)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
    EXPECT_EQ (editor->getPitchLabel().getText(), "440.00");
    EXPECT_EQ (editor->getResolutionLabel().getText(), "40.00");
    EXPECT_EQ (editor->getSampleLabel().getText(), "");
    EXPECT_FALSE (editor->getReverseButton().getToggleState());
    EXPECT_FALSE (editor->getLedButton().getToggleState());

    // What the user types stands out from the number's dark display.
    auto& pitchLabel = editor->getPitchLabel();
    pitchLabel.showEditor();
    ASSERT_NE (pitchLabel.getCurrentTextEditor(), nullptr);
    const auto typed = pitchLabel.getCurrentTextEditor()->findColour (juce::TextEditor::textColourId);
    const auto display = editor->createComponentSnapshot ({ 57, 192, 70, 24 }).getPixelAt (3, 12);
    EXPECT_GT (std::abs (typed.getPerceivedBrightness() - display.getPerceivedBrightness()), 0.5f);
    pitchLabel.hideEditor (true);

    struct Placement { juce::Component* control; const char* name; juce::Rectangle<int> bounds; };
    const Placement placements[] = {
        { &editor->getPitchKnob(), "knob", { 60, 129, 64, 64 } },
        { &editor->getResolutionKnob(), "knob", { 176, 129, 64, 64 } },
        { &editor->getSampleLabel(), "sampleLbl", { 24, 45, 176, 20 } },
        { &editor->getSelectButton(), "selectBtn", { 194, 41, 88, 30 } },
        { &editor->getAnalyzeButton(), "analyzeBtn", { 105, 230, 92, 48 } },
        { &editor->getPitchLabel(), "pitchLbl", { 57, 192, 70, 24 } },
        { &editor->getResolutionLabel(), "resolutionLbl", { 173, 192, 70, 24 } },
        { &editor->getPitchToResolutionButton(), "analyzeBtn", { 128, 155, 44, 32 } },
        { &editor->getLedButton(), "ledBtn", { 240, 240, 24, 24 } },
        { &editor->getReverseButton(), "reverseBtn", { 23, 238, 88, 30 } },
    };
    for (const auto& p : placements)
    {
        EXPECT_EQ (p.control->getName(), p.name);
        EXPECT_EQ (p.control->getBounds(), p.bounds) << p.name;
        EXPECT_TRUE (p.control->isVisible()) << p.name;
    }
}

TEST_F (EditorTest, TypedNumbersAreClampedToTheRangeAndShownWithTwoDecimals)
{
    struct Case { bool pitch; const char* typed; double stored; const char* shown; };
    const Case cases[] = {
        { true, "250", 250.0, "250.00" },
        { true, "5", 50.0, "50.00" },
        { true, "20000", 10000.0, "10000.00" },
        { true, "12345 Hz", 10000.0, "10000.00" },
        { true, "440 Hz", 440.0, "440.00" },
        { false, "abc", 30.0, "30.00" },
        { false, "123.456", 123.456, "123.46" },
    };
    for (const auto& c : cases)
    {
        auto& label = c.pitch ? editor->getPitchLabel() : editor->getResolutionLabel();
        const std::string name = c.pitch ? "Sample Pitch" : "Frequency Resolution";
        type (label, c.typed);
        EXPECT_NEAR (value (name), c.stored, 1e-4) << c.typed;
        EXPECT_TRUE (labelReads (label, c.shown)) << c.typed << " shows " << label.getText();
    }
}

TEST_F (EditorTest, ButtonsSetResolutionFromPitchToggleReverseAndTheLedIgnoresClicks)
{
    editor->showSampleLoaded (true);
    editor->getPitchToResolutionButton().triggerClick();
    MessagePump::runUntil ([&] { return value ("Frequency Resolution") == 352.0; });
    EXPECT_DOUBLE_EQ (value ("Frequency Resolution"), 352.0);
    EXPECT_TRUE (labelReads (editor->getResolutionLabel(), "352.00"));
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! editor->getLedButton().getToggleState(); }));

    auto& reverse = editor->getReverseButton();
    reverse.triggerClick();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return value ("Reverse") == 1.0; }));
    EXPECT_TRUE (reverse.getToggleState());
    reverse.triggerClick();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return value ("Reverse") == 0.0; }));
    EXPECT_FALSE (reverse.getToggleState());

    processor.getParameterSet().waitForDispatcher();
    MessagePump::runFor (50);
    editor->showSampleLoaded (true);
    const auto before = processor.getParameterSet().get ("Sample Pitch")->getValue();
    editor->getLedButton().triggerClick();
    MessagePump::runFor (50);
    EXPECT_TRUE (editor->getLedButton().getToggleState());
    EXPECT_EQ (value ("Sample Pitch"), before);
}

TEST_F (EditorTest, AnalyzeLightsTheLedAndAPitchChangePutsItOut)
{
    SampleFiles::TempFolder folder;
    const auto file = folder.file ("tone.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, file, SampleFiles::testTone (44100.0, 0.5, 1), 44100.0, 16));
    editor->sampleChosen (file);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));

    editor->getAnalyzeButton().triggerClick();
    EXPECT_TRUE (MessagePump::runUntil ([&] { return editor->getLedButton().getToggleState(); }));
    EXPECT_TRUE (processor.isSampleLoaded());
    EXPECT_EQ (centrePixel (editor->getLedButton()),
               juce::ImageCache::getFromMemory (MurvaneAudioProcessorEditor::led_on_png,
                                                MurvaneAudioProcessorEditor::led_on_pngSize)
                   .getPixelAt (12, 12));

    processor.getParameterSet().set ("Sample Pitch", 220.0, nullptr);
    EXPECT_TRUE (MessagePump::runUntil ([&] { return ! editor->getLedButton().getToggleState(); }));
}

TEST_F (EditorTest, TheSampleDisplaySaysWhenTheProjectsCopyPlaysOrTheSampleIsMissing)
{
    SampleFiles::TempFolder folder;
    const auto file = folder.file ("tone.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, file, SampleFiles::testTone (44100.0, 0.5, 1), 44100.0, 16));
    const std::string path = file.getFullPathName().toStdString();
    processor.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
    processor.analyzeSample();
    processor.waitForLoad();
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    file.deleteFile();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "tone.wav (project's copy)"));
    EXPECT_TRUE (editor->getLedButton().getToggleState());

    // Without the copy (a state from before copies) the file is missing.
    const auto* header = static_cast<const juce::uint8*> (state.getData());
    state.setSize (9 + (size_t) juce::ByteOrder::littleEndianInt (header + 4));
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "tone.wav (missing)"));
    EXPECT_TRUE (editor->getSampleLabel().getTooltip().contains ("SELECT"));
    EXPECT_FALSE (editor->getLedButton().getToggleState());
}

TEST_F (EditorTest, ChoosingAFileStoresItsPathAndSetsPitchAndResolutionFromItsFirstChannel)
{
    SampleFiles::TempFolder folder;
    juce::WavAudioFormat wav;

    // Left 330 Hz, right 550 Hz: only the left one counts.
    juce::AudioBuffer<float> stereo (2, 44100);
    for (int i = 0; i < stereo.getNumSamples(); ++i)
    {
        stereo.setSample (0, i, 0.5f * (float) std::sin (2.0 * M_PI * 330.0 * i / 44100.0));
        stereo.setSample (1, i, 0.5f * (float) std::sin (2.0 * M_PI * 550.0 * i / 44100.0));
    }
    const auto stereoFile = folder.file (juce::CharPointer_UTF8 ("two tones \xc3\xa9.wav"));
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, stereoFile, stereo, 44100.0, 24));

    // The name shows at once; pitch and resolution when the detection,
    // off the message thread, is done.
    editor->sampleChosen (stereoFile);
    EXPECT_EQ (editor->getSampleLabel().getText(), juce::String (juce::CharPointer_UTF8 ("two tones \xc3\xa9.wav")));
    EXPECT_TRUE (editor->isDetectingPitch());
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
    EXPECT_EQ (parameter ("Last Sample Path").getDisplayText(), stereoFile.getFullPathName().toStdString());
    EXPECT_NEAR (value ("Sample Pitch"), 330.0, 330.0 * 0.002);
    EXPECT_DOUBLE_EQ (value ("Frequency Resolution"), value ("Sample Pitch") * 0.8);
    EXPECT_TRUE (labelReads (editor->getPitchLabel(), juce::String (value ("Sample Pitch"), 2)));

    // No pitch (silence) or not audio at all: the path is taken, pitch and
    // resolution stay.
    processor.getParameterSet().set ("Sample Pitch", 440.0, nullptr);
    processor.getParameterSet().set ("Frequency Resolution", 352.0, nullptr);
    const auto silentFile = folder.file ("silence.wav");
    juce::AudioBuffer<float> silence (1, 44100);
    silence.clear();
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, silentFile, silence, 44100.0, 16));
    const auto textFile = folder.file ("notes.wav");
    ASSERT_TRUE (textFile.replaceWithText ("not audio"));

    for (const auto& file : { silentFile, textFile })
    {
        editor->sampleChosen (file);
        ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
        EXPECT_EQ (editor->getSampleLabel().getText(), file.getFileName());
        EXPECT_EQ (parameter ("Last Sample Path").getDisplayText(), file.getFullPathName().toStdString());
        EXPECT_EQ (value ("Sample Pitch"), 440.0);
        EXPECT_EQ (value ("Frequency Resolution"), 352.0);
    }

    // A file that is gone changes nothing.
    editor->sampleChosen (folder.file ("gone.wav"));
    EXPECT_EQ (editor->getSampleLabel().getText(), "notes.wav");
}

TEST_F (EditorTest, TheKnobShowsTheFrameOfTheParameterAndFollowsHostChanges)
{
    auto& knob = editor->getPitchKnob();
    EXPECT_EQ (knob.getFrameIndex(), 55); // 440 Hz: 0.410461 of the way

    // The knob's picture is frame 55 of the strip.
    const auto strip = editor->getPitchKnob().getImageStates()->normal;
    const auto shown = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += shown.getPixelAt (x, y) != strip.getPixelAt (x, 55 * 64 + y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    processor.getParameterSet().setScaled ("Sample Pitch", 1.0, nullptr);
    EXPECT_TRUE (MessagePump::runUntil ([&] { return knob.getFrameIndex() == 134; }));
    processor.getParameterSet().setScaled ("Sample Pitch", 0.0, nullptr);
    EXPECT_TRUE (MessagePump::runUntil ([&] { return knob.getFrameIndex() == 0; }));
}

TEST_F (EditorTest, TurningTheKnobChangesTheParameterAndTheLabelButNotTheKnobAgain)
{
    auto& knob = editor->getPitchKnob();
    knob.setValue (0.5); // as a drag does: the slider tells valueChanged
    EXPECT_NEAR (value ("Sample Pitch"), 707.107, 1e-3);
    EXPECT_TRUE (labelReads (editor->getPitchLabel(), "707.11"));
    EXPECT_EQ (knob.getValue(), 0.5);
}

/** What the host hears of one parameter. */
struct HostLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { events.add ("value"); }
    void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
    juce::StringArray events;
};

TEST_F (EditorTest, HostsHearAKnobDragAndATypedValueAsOneTouchEach)
{
    auto* pitchForHost = processor.getParameters()[0];
    HostLog log;
    pitchForHost->addListener (&log);

    auto& knob = editor->getPitchKnob();
    knob.startedDragging();
    knob.setValue (0.3);
    knob.setValue (0.5);
    knob.stoppedDragging();
    EXPECT_EQ (log.events.indexOf ("begin"), 0) << log.events.joinIntoString (" ");
    EXPECT_EQ (log.events[log.events.size() - 1], "end") << log.events.joinIntoString (" ");
    EXPECT_TRUE (log.events.contains ("value"));
    EXPECT_NEAR (pitchForHost->getValue(), 0.5f, 1e-6f);

    log.events.clear();
    type (editor->getPitchLabel(), "1000");
    EXPECT_EQ (log.events.joinIntoString (" "), "begin value end");
    pitchForHost->removeListener (&log);
}

TEST (EditorLifetime, EditorsOpenAndCloseWhileParametersChangeFromOtherThreads)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    auto& parameters = processor.getParameterSet();
    std::atomic<bool> stop { false };

    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&, w]
        {
            juce::Random random (w);
            while (! stop)
            {
                parameters.setScaled ("Sample Pitch", random.nextDouble(), nullptr);
                parameters.set ("Reverse", random.nextBool() ? 1.0 : 0.0, nullptr);
                parameters.set ("Frequency Resolution", 30.0 + 100.0 * random.nextDouble(), nullptr);
            }
        });

    for (int round = 0; round < 60; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        MessagePump::runFor (round % 3);
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();

    // Posted refreshes of closed editors are dropped, not delivered.
    MessagePump::runFor (50);
    SUCCEED();
}

} // namespace
