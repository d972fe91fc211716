#include "AllocationCounter.h"
#include "FakeInput.h"
#include "SampleFiles.h"
#include "ScopedEnvironment.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterNames.h"
#include "instrument/ParameterTable.h"
#include "instrument/editor/EditorLayout.h"
#include "instrument/editor/MurvaneAudioProcessorEditor.h"
#include "instrument/editor/PageLookAndFeel.h"
#include "instrument/editor/ParameterChooser.h"
#include "instrument/editor/ParameterSwitch.h"
#include "instrument/editor/UserSettingsFile.h"
#include "instrument/presets/FactoryPresets.h"
#include "instrument/zones/NoteName.h"
#include "ResourcesBinaryData.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/juce/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

/** A processor with its editor open, as a host has them before it plays. */
class EditorTest : public ::testing::Test
{
protected:
    // The settings file is replaced before the editor is created, because a new window opens at
    // the scale remembered there.
    void SetUp() override
    {
        // The user's own choice of scale is neither read nor changed.
        MurvaneAudioProcessorEditor::setSettingsFileForTesting (settings.file ("Murvane.settings"));
        processor.setShowsLoadingWindows (false);
        // As hosts open it: the processor knows its editor.
        editor.reset (dynamic_cast<MurvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
        // The cast gives null for an editor of another type. A fatal failure in SetUp keeps the
        // test body from running, so the tests can use the pointer freely.
        ASSERT_NE (editor, nullptr);
    }

    // The editor works on the processor, so it has to go first, while the processor is still
    // whole.
    void TearDown() override { editor = nullptr; }

    // The name must be one the parameter set holds, as the result of the lookup is dereferenced
    // directly.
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
        // ASSERT returns from this helper only, not from the test that calls it, and it compiles
        // here because the helper returns void.
        ASSERT_NE (field, nullptr);
        // No change message is sent for the text itself: the number is taken once, when the field
        // closes.
        field->setText (text, false);
        // False keeps what was typed and hands it to the label; true would throw it away.
        label.hideEditor (false);
    }

    // At scale 1.0 the snapshot has one pixel per unit of the component, so for the 24 by 24 LED
    // this reads pixel (12, 12).
    static juce::Colour centrePixel (juce::Component& component)
    {
        const auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
        return snapshot.getPixelAt (snapshot.getWidth() / 2, snapshot.getHeight() / 2);
    }

    /** Writes the 0.5 s test tone and loads it, as SELECT and ANALYZE do. */
    juce::File loadTone (SampleFiles::TempFolder& folder, const juce::String& name = "tone.wav")
    {
        const auto file = folder.file (name);
        juce::WavAudioFormat wav;
        EXPECT_TRUE (SampleFiles::writeWithJuce (wav, file, SampleFiles::testTone (44100.0, 0.5, 1), 44100.0, 16));
        // A chosen file loads once its pitch is detected: no ANALYZE, whose
        // click would come asynchronously and start a second load.
        editor->sampleChosen (file);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
        EXPECT_TRUE (MessagePump::runUntil ([&] { return processor.waitForLoad (0) && editor->getLedButton().getToggleState(); }));
        return file;
    }

    /** A mouse event at position on component, as the mouse makes it. */
    static juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        // The position is also passed as the mouse-down position, so the event itself reports no
        // distance dragged. A drag shows only by comparing it with the mouseDown sent before.
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, clicks, false };
    }

    // Members are destroyed in reverse order, so the editor goes before the processor, and the
    // temporary folder outlives both of them.
    SampleFiles::TempFolder settings;
    MurvaneAudioProcessor processor;
    std::unique_ptr<MurvaneAudioProcessorEditor> editor;
};

TEST_F (EditorTest, OpensAtItsSizeWithTheParametersShownAndTheLedOff)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 660, 426));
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

    // The playing face: a knob for each playing parameter, the partials
    // and the keyboard strip under both faces.
    for (const auto* name : { "Noise", "Speed", "Hold", "Attack", "Release", "Bend Range", "Velocity", "Level", "Width",
                              "Formant" })
    {
        auto* knob = editor->getPlayingKnob (name);
        ASSERT_NE (knob, nullptr) << name;
        EXPECT_TRUE (knob->isVisible()) << name;
        EXPECT_GE (knob->getX(), 300) << name;
        EXPECT_EQ (knob->getWidth(), 44) << name;
        EXPECT_EQ (knob->getImageStates()->normal.getWidth(), 44) << name;
    }
    EXPECT_GE (editor->getPartialsView().getX(), 300);
    EXPECT_GE (editor->getKeyboard().getY(), 300);
    EXPECT_EQ (editor->getPartialsView().getMessage(), "Choose a sample with SELECT, or drop one here.");
}

TEST_F (EditorTest, TypedNumbersAndNoteNamesAreClampedToTheRangeAndOtherTextChangesNothing)
{
    struct Case { bool pitch; const char* typed; double stored; const char* shown; };
    const Case cases[] = {
        { true, "250", 250.0, "250.00" },
        { true, "5", 50.0, "50.00" },
        { true, "20000", 10000.0, "10000.00" },
        { true, "12345 Hz", 10000.0, "10000.00" },
        { true, "440 Hz", 440.0, "440.00" },
        // A pitch may be a note's name, with cents; a number stays hertz.
        { true, "G3", 195.9977, "196.00" },
        { true, "A4+12c", 443.0604, "443.06" },
        { true, " C#2 -5c ", 69.0958, "69.10" },
        { true, "e4", 329.6276, "329.63" },
        { true, "60", 60.0, "60.00" },
        { true, "C0", 50.0, "50.00" },        // below the range: its lowest
        { true, "H3", 50.0, "50.00" },        // no note: nothing changes
        { true, "G3 +5", 50.0, "50.00" },
        { false, "123.456", 123.456, "123.46" },
        { false, "abc", 123.456, "123.46" },   // not a number: nothing changes
        { false, "", 123.456, "123.46" },
        { false, "Hz 50", 123.456, "123.46" },
        { false, "-5", 30.0, "30.00" },        // a number below the range: its lowest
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
    editor->getPitchToResolutionButton().triggerClick();
    // The button sets the resolution to 0.8 of the pitch: 440 * 0.8 = 352. The result of the wait
    // is not used, because the next line reports the actual value if it never gets there.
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

    // Changes still under way are delivered before the pitch is noted; otherwise a late one could
    // look like an effect of the LED click.
    processor.getParameterSet().waitForDispatcher();
    MessagePump::runFor (50);
    const auto before = processor.getParameterSet().get ("Sample Pitch")->getValue();
    editor->getLedButton().triggerClick();
    // There is no change to wait for, so the loop runs for a fixed time in which a wrong reaction
    // could show.
    MessagePump::runFor (50);
    EXPECT_FALSE (editor->getLedButton().getToggleState());
    EXPECT_EQ (value ("Sample Pitch"), before);
}

TEST_F (EditorTest, TheLedIsLitOnlyWhileTheSoundBelongsToTheSettingsShown)
{
    SampleFiles::TempFolder folder;
    const auto file = loadTone (folder);
    EXPECT_TRUE (processor.isSampleLoaded());
    EXPECT_EQ (centrePixel (editor->getLedButton()),
               juce::ImageCache::getFromMemory (MurvaneAudioProcessorEditor::led_on_png,
                                                MurvaneAudioProcessorEditor::led_on_pngSize)
                   .getPixelAt (12, 12));

    // Any setting the sound is made from puts it out, until the analysis it
    // starts is done (the path waits for ANALYZE); setting it back, or
    // analysing again, lights it again.
    const std::string otherPath = folder.file ("other.wav").getFullPathName().toStdString();
    const std::string path = file.getFullPathName().toStdString();
    auto& set = processor.getParameterSet();
    const std::function<void (bool)> changes[] = {
        [&] (bool back) { set.set ("Frequency Resolution", back ? 352.0 : 100.0, nullptr); },
        [&] (bool back) { set.set ("Reverse", back ? 0.0 : 1.0, nullptr); },
        [&] (bool back) { set.setData ("Last Sample Path", back ? path.data() : otherPath.data(), back ? path.size() : otherPath.size(), nullptr); },
    };
    set.set ("Frequency Resolution", 352.0, nullptr);
    editor->getAnalyzeButton().triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return processor.waitForLoad (0) && editor->getLedButton().getToggleState(); }));

    for (const auto& change : changes)
    {
        change (false);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return ! editor->getLedButton().getToggleState(); }));
        change (true);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return editor->getLedButton().getToggleState(); }));
    }

    // The pitch plays as it stands, with no analysis: the lamp stays lit.
    const auto version = processor.getInstalledSound()->version;
    set.set ("Sample Pitch", value ("Sample Pitch") * 1.5, nullptr);
    MessagePump::runFor (50);
    editor->refreshFromProcessor();
    EXPECT_TRUE (editor->getLedButton().getToggleState());
    EXPECT_EQ (processor.getInstalledSound()->version, version);

    // A load of other settings that fails leaves it out.
    set.setData ("Last Sample Path", otherPath.data(), otherPath.size(), nullptr);
    editor->getAnalyzeButton().triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return processor.getInstalledSound()->path == juce::String (otherPath); }));
    ASSERT_TRUE (processor.waitForLoad (10000));
    editor->refreshFromProcessor();
    EXPECT_FALSE (editor->getLedButton().getToggleState());
}

TEST_F (EditorTest, TheWindowSaysWhatLoadsWhatFailedAndWhenNoPitchWasFound)
{
    SampleFiles::TempFolder folder;
    juce::WavAudioFormat wav;

    // A long sample: its load is caught under way.
    const auto longFile = folder.file ("long.wav");
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, longFile, SampleFiles::testTone (44100.0, 20.0, 2), 44100.0, 16));
    const std::string longPath = longFile.getFullPathName().toStdString();
    processor.getParameterSet().setData ("Last Sample Path", longPath.data(), longPath.size(), nullptr);
    processor.getParameterSet().set ("Frequency Resolution", 30.0, nullptr);
    editor->getAnalyzeButton().triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return processor.getLoadStatus().busy; }));
    editor->refreshFromProcessor();
    EXPECT_TRUE (editor->getSampleLabel().getText().endsWith ("%") || editor->getSampleLabel().getText().endsWith ("..."))
        << editor->getSampleLabel().getText();
    EXPECT_TRUE (editor->getPartialsView().getMessage().startsWith ("Loading long.wav"));
    ASSERT_TRUE (processor.waitForLoad (60000));
    editor->refreshFromProcessor();
    EXPECT_EQ (editor->getSampleLabel().getText(), "long.wav");
    EXPECT_EQ (editor->getPartialsView().getMessage(), "");

    // A file that is no audio, chosen: its name and the job's reason, with
    // no pitch search said to have failed.
    const auto textFile = folder.file ("notes.wav");
    ASSERT_TRUE (textFile.replaceWithText ("not audio"));
    editor->sampleChosen (textFile);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
    ASSERT_TRUE (processor.waitForLoad (10000));
    editor->refreshFromProcessor();
    EXPECT_FALSE (editor->getPartialsView().getMessage().contains ("No pitch"));
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "notes.wav (failed)"));
    EXPECT_TRUE (editor->getPartialsView().getMessage().startsWith ("notes.wav could not be loaded:\n"));
    EXPECT_TRUE (editor->getPartialsView().getMessage().contains (processor.getLoadStatus().failure));
    EXPECT_TRUE (editor->getSampleLabel().getTooltip().contains (processor.getLoadStatus().failure));

    // Silence has no pitch: the window says so.
    const auto silentFile = folder.file ("silence.wav");
    juce::AudioBuffer<float> silence (1, 44100);
    silence.clear();
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, silentFile, silence, 44100.0, 16));
    editor->sampleChosen (silentFile);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
    ASSERT_TRUE (processor.waitForLoad (10000));
    editor->refreshFromProcessor();
    EXPECT_TRUE (editor->getPartialsView().getMessage().startsWith ("No pitch found in silence.wav"));
    EXPECT_TRUE (editor->getPartialsView().getMessage().contains ("No partials found"));
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "silence.wav (no partials)"));
    EXPECT_FALSE (editor->getLedButton().getToggleState());
}

TEST_F (EditorTest, FilesDroppedTogetherAddAZoneForEachAtItsPitchAndOneWithoutIsNamed)
{
    SampleFiles::TempFolder folder;
    juce::WavAudioFormat wav;
    const auto low = folder.file ("low.wav"), high = folder.file ("high.wav"), silent = folder.file ("silent.wav");
    juce::AudioBuffer<float> silence (1, 22050);
    silence.clear();
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, high, SampleFiles::testTone (44100.0, 0.5, 1), 44100.0, 16));
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, low, SampleFiles::testTone (88200.0, 0.25, 1), 44100.0, 16));
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, silent, silence, 44100.0, 16));

    // Made at twice the rate it is written at, the low file's tone is 220 Hz.
    editor->filesDropped ({ low.getFullPathName(), high.getFullPathName(), silent.getFullPathName() }, 10, 10);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return processor.getZoneCount() == 2; }));
    ASSERT_TRUE (processor.waitForLoad (10000));

    const auto installed = processor.getInstalledInstrument();
    EXPECT_EQ (installed->sounds[0]->path, low.getFullPathName());
    EXPECT_EQ (installed->sounds[1]->path, high.getFullPathName());
    EXPECT_NEAR (installed->map[0].root, 57.0, 0.1);
    EXPECT_NEAR (installed->map[1].root, 69.0, 0.1);
    EXPECT_EQ (installed->map[0].highKey + 1, installed->map[1].lowKey);

    editor->refreshFromProcessor();
    EXPECT_TRUE (editor->getPartialsView().getMessage().contains ("silent.wav")) << editor->getPartialsView().getMessage();
}

TEST_F (EditorTest, ARestoredProjectShowsItsSampleAndAMissingOneIsRelinkedBySelect)
{
    SampleFiles::TempFolder folder;
    const auto file = loadTone (folder);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const auto other = loadTone (folder, "other.wav");
    EXPECT_EQ (editor->getSampleLabel().getText(), "other.wav");
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "tone.wav"));
    EXPECT_TRUE (MessagePump::runUntil ([&] { return editor->getLedButton().getToggleState(); }));

    // Gone, with no copy in the project: missing, until SELECT (or a drop)
    // names the file again.
    const auto* header = static_cast<const juce::uint8*> (state.getData());
    state.setSize (9 + (size_t) juce::ByteOrder::littleEndianInt (header + 4));
    const auto moved = folder.file ("moved.wav");
    ASSERT_TRUE (file.moveFileTo (moved));
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "tone.wav (missing)"));
    editor->refreshFromProcessor();
    EXPECT_TRUE (editor->getPartialsView().getMessage().contains ("SELECT"));

    ASSERT_TRUE (editor->isInterestedInFileDrag ({ moved.getFullPathName() }));
    // Several files are zones, each of them a file there is.
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ moved.getFullPathName(), other.getFullPathName() }));
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ moved.getFullPathName(), file.getFullPathName() }));
    editor->filesDropped ({ moved.getFullPathName() }, 10, 10);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
    EXPECT_EQ (parameter ("Last Sample Path").getDisplayText(), moved.getFullPathName().toStdString());
    EXPECT_NEAR (value ("Sample Pitch"), 440.0, 2.0);

    // A dropped file loads at once, with no ANALYZE.
    ASSERT_TRUE (processor.waitForLoad (10000));
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "moved.wav"));
    EXPECT_TRUE (MessagePump::runUntil ([&] { return editor->getLedButton().getToggleState(); }));
    EXPECT_EQ (processor.getInstalledSound()->path, moved.getFullPathName());
    EXPECT_EQ (editor->getPartialsView().getMessage(), "");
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
    // The state is saved only once the load is done, so that it carries the copy of the sample
    // that has to play further down.
    processor.waitForLoad();
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // With the file deleted, the copy inside the state is the only source left for the sound.
    file.deleteFile();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (labelReads (editor->getSampleLabel(), "tone.wav (project's copy)"));
    // The project's copy counts as the sound of these settings just as the file does, so the LED
    // is lit.
    EXPECT_TRUE (editor->getLedButton().getToggleState());

    // Without the copy (a state from before copies) the file is missing.
    const auto* header = static_cast<const juce::uint8*> (state.getData());
    // Keeps only the part whose length is given at byte 4, as in the test above, so the copy is
    // gone and the deleted file is all the state refers to.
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

    // It loads at once, at the detected resolution.
    ASSERT_TRUE (processor.waitForLoad (10000));
    EXPECT_TRUE (processor.soundMatchesSettings());
    EXPECT_EQ (processor.getInstalledSound()->resolution, value ("Frequency Resolution"));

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

    for (const auto& [file, status] : { std::pair (silentFile, " (no partials)"), std::pair (textFile, " (failed)") })
    {
        editor->sampleChosen (file);
        ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
        ASSERT_TRUE (processor.waitForLoad (10000));
        EXPECT_TRUE (labelReads (editor->getSampleLabel(), file.getFileName() + status));
        EXPECT_EQ (parameter ("Last Sample Path").getDisplayText(), file.getFullPathName().toStdString());
        EXPECT_EQ (value ("Sample Pitch"), 440.0);
        EXPECT_EQ (value ("Frequency Resolution"), 352.0);
    }

    // A file that is gone changes nothing.
    editor->sampleChosen (folder.file ("gone.wav"));
    EXPECT_EQ (editor->getSampleLabel().getText(), "notes.wav (failed)");
}

TEST_F (EditorTest, TheFileChooserOpensTheNameTypedIntoItNotTheOneHighlighted)
{
    // A desktop's own dialog (zenity, kdialog) is used when one is installed:
    // it is not this window's to drive.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "the desktop's own file dialog is installed";

    SampleFiles::TempFolder folder;
    juce::WavAudioFormat wav;
    for (const auto* name : { "highlighted.wav", "typed.wav" })
        ASSERT_TRUE (SampleFiles::writeWithJuce (wav, folder.file (name), SampleFiles::testTone (44100.0, 0.5, 1), 44100.0, 16));

    const auto stored = folder.file ("highlighted.wav").getFullPathName().toStdString();
    processor.getParameterSet().setData ("Last Sample Path", stored.data(), stored.size(), nullptr);
    editor->getSelectButton().triggerClick();

    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (MessagePump::runUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dialog == nullptr; ++i)
            dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));
        return dialog != nullptr;
    }));

    // The chooser opens on the stored sample, highlighted in the list; the
    // user types another name over it and presses Open.
    juce::FileBrowserComponent* browser = nullptr;
    juce::TextEditor* nameField = nullptr;
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (&c))
            browser = b;
        if (auto* t = dynamic_cast<juce::TextEditor*> (&c); t != nullptr && browser != nullptr && c.getParentComponent() == browser
                                                            && t->getText() == "highlighted.wav")
            nameField = t;
        for (auto* child : c.getChildren())
            find (*child);
    };
    ASSERT_TRUE (MessagePump::runUntil ([&] { find (*dialog); return nameField != nullptr; }));
    ASSERT_EQ (browser->getHighlightedFile(), folder.file ("highlighted.wav"));

    nameField->grabKeyboardFocus();
    nameField->setText ("typed.wav", true);
    juce::TextButton* open = nullptr;
    for (auto* child : dialog->getChildren())
        for (auto* grandchild : child->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (grandchild); button != nullptr && button->getButtonText() == "Open")
                open = button;
    ASSERT_NE (open, nullptr);
    // Pressing the button takes the focus from the field, as a mouse does.
    open->grabKeyboardFocus();
    open->triggerClick();

    EXPECT_TRUE (MessagePump::runUntil ([&]
    { return parameter ("Last Sample Path").getDisplayText() == folder.file ("typed.wav").getFullPathName().toStdString(); }))
        << parameter ("Last Sample Path").getDisplayText();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }));
    ASSERT_TRUE (processor.waitForLoad (10000));

    // The window closing while the dialog is open takes the dialog with it.
    const auto dialogs = []
    {
        int count = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            count += dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)) != nullptr;
        return count;
    };
    EXPECT_EQ (dialogs(), 0);
    editor->getSelectButton().triggerClick();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return dialogs() == 1; }));
    editor = nullptr;
    MessagePump::runFor (50);
    EXPECT_EQ (dialogs(), 0);
}

TEST_F (EditorTest, TheKnobShowsTheFrameOfTheParameterAndFollowsHostChanges)
{
    auto& knob = editor->getPitchKnob();
    // The pitch knob is logarithmic from 50 to 10000: ln (440 / 50) / ln (10000 / 50) = 0.410461.
    // Times the last frame, 134, that is 55.002, hence frame 55.
    EXPECT_EQ (knob.getFrameIndex(), 55); // 440 Hz: 0.410461 of the way

    // The knob's picture is frame 55 of the strip.
    const auto strip = editor->getPitchKnob().getImageStates()->normal;
    // Only the knob is painted, without the face behind it, so its pixels can be held against the
    // strip directly. Frames are stacked downwards, 64 rows each: frame 55 starts at row 55 * 64 =
    // 3520.
    const auto shown = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += shown.getPixelAt (x, y) != strip.getPixelAt (x, 55 * 64 + y) ? 1 : 0;
    EXPECT_EQ (differing, 0);

    processor.getParameterSet().setScaled ("Sample Pitch", 1.0, nullptr);
    // Frames count from 0, so the top of the range is frame 134 of a strip of 135.
    EXPECT_TRUE (MessagePump::runUntil ([&] { return knob.getFrameIndex() == 134; }));
    processor.getParameterSet().setScaled ("Sample Pitch", 0.0, nullptr);
    EXPECT_TRUE (MessagePump::runUntil ([&] { return knob.getFrameIndex() == 0; }));
}

TEST_F (EditorTest, TurningTheKnobChangesTheParameterAndTheLabelButNotTheKnobAgain)
{
    auto& knob = editor->getPitchKnob();
    knob.setValue (0.5); // as a drag does: the slider tells valueChanged
    // Halfway on the logarithmic scale is the geometric mean of the ends: the square root of 50 *
    // 10000 is 707.107.
    EXPECT_NEAR (value ("Sample Pitch"), 707.107, 1e-3);
    EXPECT_TRUE (labelReads (editor->getPitchLabel(), "707.11"));
    // Compared exactly: if the parameter's change were sent back to the knob, rounding on the way
    // through the frequency could move it under the user's hand.
    EXPECT_EQ (knob.getValue(), 0.5);
}

TEST_F (EditorTest, KnobsTuneFinelyResetOnDoubleClickAndShowTheirValue)
{
    auto& knob = editor->getPitchKnob();
    const double semitone = std::pow (2.0, 1.0 / 12.0);
    struct Case { float pixels; bool shift; double ratio; };
    // Up is negative y. Ten pixels make a semitone, 440 to 466.16 Hz upwards or 415.30 Hz
    // downwards; with shift the same drag gives a tenth of that, 442.55 Hz.
    const Case cases[] = { { -10.0f, false, semitone }, { -10.0f, true, std::pow (semitone, 0.1) }, { 10.0f, false, 1.0 / semitone } };

    for (const auto& c : cases)
    {
        processor.getParameterSet().set ("Sample Pitch", 440.0, nullptr);
        // The knob has to catch up with the reset to 440 first, or the drag would start from where
        // the previous case ended.
        ASSERT_TRUE (MessagePump::runUntil ([&] { return std::abs (knob.getValue() - parameter ("Sample Pitch").getScaledValue()) < 1e-9; }));
        const auto mods = c.shift ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier)
                                  : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        knob.mouseDown (mouseAt (knob, { 32.0f, 32.0f }, mods));
        knob.mouseDrag (mouseAt (knob, { 32.0f, 32.0f + c.pixels }, mods));
        knob.mouseUp (mouseAt (knob, { 32.0f, 32.0f + c.pixels }, mods));
        // Even the finest case changes the ratio by 0.0058, nearly three times the tolerance, so a
        // drag that does nothing fails.
        EXPECT_NEAR (value ("Sample Pitch") / 440.0, c.ratio, 0.002) << c.pixels << (c.shift ? " shift" : "");
    }

    // A wheel notch is a small step, whatever the platform's delta.
    processor.getParameterSet().set ("Sample Pitch", 440.0, nullptr);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return std::abs (knob.getValue() - parameter ("Sample Pitch").getScaledValue()) < 1e-9; }));
    // The fields are the horizontal and vertical delta, then reversed, smooth and inertial. The
    // delta here is about 0.195, yet the pitch has to move by one semitone.
    juce::MouseWheelDetails notch { 0.0f, 50.0f / 256.0f, false, false, false };
    knob.mouseWheelMove (mouseAt (knob, { 32.0f, 32.0f }, {}), notch);
    EXPECT_NEAR (value ("Sample Pitch") / 440.0, semitone, 0.002);

    // Moves the knob well away from its default first, so that the double click has something to
    // undo.
    knob.setValue (0.9, juce::sendNotificationSync);
    knob.mouseDoubleClick (mouseAt (knob, { 32.0f, 32.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_NEAR (value ("Sample Pitch"), 440.0, 1e-6);

    auto* noise = editor->getPlayingKnob ("Noise");
    ASSERT_NE (noise, nullptr);
    noise->setValue (0.0, juce::sendNotificationSync);
    // The playing knobs are 44 wide, so (22, 22) is the centre, as (32, 32) is on the larger ones.
    noise->mouseDoubleClick (mouseAt (*noise, { 22.0f, 22.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_DOUBLE_EQ (value ("Noise"), 100.0);
    EXPECT_TRUE (noise->getTooltip().startsWith ("Noise: 100%")) << noise->getTooltip();
    EXPECT_TRUE (editor->getPlayingKnob ("Hold")->getTooltip().startsWith ("Hold: off")) << editor->getPlayingKnob ("Hold")->getTooltip();
    EXPECT_TRUE (knob.getTooltip().contains ("440")) << knob.getTooltip();
    EXPECT_EQ (editor->getSampleLabel().getTooltip().toStdString(), parameter ("Last Sample Path").getDisplayText());
}

TEST_F (EditorTest, AKnobShowsItsValueBesideItWhileHoveredOrDraggedAndTheTooltipInShortLines)
{
    auto& readout = editor->getKnobReadout();
    auto* noise = editor->getPlayingKnob ("Noise");
    auto* speed = editor->getPlayingKnob ("Speed");
    ASSERT_NE (noise, nullptr);
    ASSERT_NE (speed, nullptr);
    EXPECT_FALSE (readout.isVisible());

    noise->setValue (0.5, juce::sendNotificationSync);
    noise->mouseEnter (mouseAt (*noise, { 22.0f, 22.0f }, {}));
    ASSERT_TRUE (readout.isVisible());
    EXPECT_EQ (readout.getText(), noise->getValueText());
    EXPECT_EQ (readout.getText(), "50%");
    EXPECT_FALSE (readout.getBounds().intersects (noise->getBounds()));
    EXPECT_GE (readout.getFont().getHeight(), 9.0f);

    // A drag keeps it up, even out of the knob, and it follows the value.
    noise->mouseDown (mouseAt (*noise, { 22.0f, 22.0f }));
    noise->mouseExit (mouseAt (*noise, { 22.0f, 60.0f }));
    noise->mouseDrag (mouseAt (*noise, { 22.0f, 2.0f }));
    EXPECT_TRUE (readout.isVisible());
    EXPECT_EQ (readout.getText(), "60%");
    noise->mouseUp (mouseAt (*noise, { 22.0f, 60.0f }));
    EXPECT_FALSE (readout.isVisible());

    // Leaving one knob for another shows the other's, whatever the order.
    speed->mouseEnter (mouseAt (*speed, { 22.0f, 22.0f }, {}));
    noise->mouseExit (mouseAt (*noise, { 60.0f, 22.0f }, {}));
    EXPECT_TRUE (readout.isVisible());
    EXPECT_EQ (readout.getText(), speed->getValueText());
    EXPECT_FALSE (readout.getBounds().intersects (speed->getBounds()));
    speed->mouseExit (mouseAt (*speed, { 60.0f, 22.0f }, {}));
    EXPECT_FALSE (readout.isVisible());

    // The large knobs too, with their units.
    auto& pitch = editor->getPitchKnob();
    processor.getParameterSet().set ("Sample Pitch", 440.0, nullptr);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return std::abs (pitch.getValue() - parameter ("Sample Pitch").getScaledValue()) < 1e-9; }));
    pitch.mouseEnter (mouseAt (pitch, { 32.0f, 32.0f }, {}));
    EXPECT_TRUE (readout.getText().contains ("440")) << readout.getText();
    EXPECT_FALSE (readout.getBounds().intersects (pitch.getBounds()));
    pitch.mouseExit (mouseAt (pitch, { 90.0f, 32.0f }, {}));

    for (const auto& line : juce::StringArray::fromLines (noise->getTooltip()))
        EXPECT_LE (line.length(), 32) << line;
    EXPECT_TRUE (noise->getTooltip().endsWith ("Double-click: 100%")) << noise->getTooltip();
}

TEST_F (EditorTest, TheKeyboardStripPlaysAndThePartialsShowTheNotesAndTheHoldPoint)
{
    SampleFiles::TempFolder folder;
    loadTone (folder);
    processor.prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // The overview of the loaded sound arrives in the background.
    ASSERT_TRUE (MessagePump::runUntil ([&]
    {
        editor->refreshFromProcessor();
        const auto* overview = editor->getPartialsView().getOverview();
        return overview != nullptr && overview->numPartials > 0;
    }));
    EXPECT_NEAR (editor->getPartialsView().getOverview()->length, 0.5, 0.05);

    // Axes: every other C where it sounds, and seconds far enough apart to read.
    const auto& shown = editor->getPartialsView();
    const auto notes = shown.noteLabels();
    ASSERT_EQ (notes.size(), 4u);
    EXPECT_EQ (notes[1].text, "C4");
    EXPECT_NEAR (notes[1].position, PartialsOverview::rowFraction (261.63) * shown.getHeight(), 0.1);
    const auto times = shown.timeLabels();
    ASSERT_EQ (times.size(), 4u);
    EXPECT_EQ (times.front().text, "0.1 s");
    EXPECT_EQ (times.back().text, "0.4 s");
    EXPECT_GE (times[1].position - times[0].position, 40.0f);
    EXPECT_NEAR (times[0].position, shown.xOfTime (0.1), 1e-3);

    // On the screen, as a host shows it: the strip finds its keys under the
    // mouse.
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& keys = editor->getKeyboard();
    const auto key = keys.getRectangleForKey (69).getCentre();
    keys.mouseDown (mouseAt (keys, key));
    MessagePump::runFor (10);
    ASSERT_TRUE (processor.getKeyboardState().isNoteOn (1, 69));
    processor.processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.01f);

    editor->refreshFromProcessor();
    const auto heads = processor.getPlayheads();
    EXPECT_EQ (std::count_if (heads.begin(), heads.end(), [] (float t) { return t >= 0.0f; }), 1);

    // Closing the window lets go of the key: the note is released.
    keys.mouseUp (mouseAt (keys, key));
    editor = nullptr;
    for (int block = 0; block < 200; ++block)
        processor.processBlock (buffer, midi);
    EXPECT_LT (buffer.getMagnitude (0, 0, 256), 1e-6f);

    // The hold point follows a drag on the partials.
    editor.reset (dynamic_cast<MurvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    processor.getParameterSet().set ("Hold", 50.0, nullptr);
    processor.processBlock (buffer, midi);   // the host applies it
    auto& view = editor->getPartialsView();
    ASSERT_TRUE (MessagePump::runUntil ([&]
    {
        editor->refreshFromProcessor();
        return view.getOverview() != nullptr && view.getHoldPercent() == 50.0;
    }));
    view.mouseDown (mouseAt (view, { view.getWidth() * 0.25f, 10.0f }));
    view.mouseUp (mouseAt (view, { view.getWidth() * 0.25f, 10.0f }));
    processor.processBlock (buffer, midi);
    EXPECT_NEAR (value ("Hold"), 25.0, 0.5);

    // Once its picture is drawn, a frame allocates nothing of its own: no
    // more than JUCE's software renderer takes to draw one image.
    juce::Image frame (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    juce::Graphics g (frame);
    view.paint (g);
    std::size_t oneImage = 0, aFrame = 0;
    const auto image = frame.createCopy();
    {
        ScopedAllocationCounter counter;
        g.drawImageAt (image, 0, 0);
        oneImage = counter.getCount();
    }
    {
        ScopedAllocationCounter counter;
        view.paint (g);
        aFrame = counter.getCount();
    }
    EXPECT_LE (aFrame, oneImage);
}

TEST_F (EditorTest, TheComputersKeysPlayWhereverTheFocusIsButNotIntoATextField)
{
    FakeInput input;
    if (! input.isAvailable())
        GTEST_SKIP() << "needs an X display with the XTest extension";

    editor->addToDesktop (0);
    editor->setVisible (true);
    editor->toFront (true);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return editor->getPeer() != nullptr && editor->getPeer()->isFocused(); }));

    auto& notes = processor.getKeyboardState();
    auto& strip = editor->getKeyboard();
    const auto clickOn = [&] (juce::Component& control)
    {
        const auto centre = control.getScreenBounds().getCentre();
        input.click (centre.x, centre.y);
        MessagePump::runFor (100);
    };
    const auto press = [&] (const char* key, bool down)
    {
        input.key (key, down);
        MessagePump::runFor (50);
    };
    const auto sounds = [&] (int note, bool on)
    {
        return MessagePump::runUntil ([&] { return notes.isNoteOn (1, note) == on; }, 5000);
    };
    const auto tap = [&] (const char* key, int times)
    {
        for (int i = 0; i < times; ++i)
        {
            press (key, true);
            press (key, false);
        }
    };

    // Right after ANALYZE, a knob's touch or a click on the partials, A plays
    // middle C until it is let go.
    for (juce::Component* control : { static_cast<juce::Component*> (&editor->getAnalyzeButton()),
                                      static_cast<juce::Component*> (editor->getPlayingKnob ("Speed")),
                                      static_cast<juce::Component*> (&editor->getPartialsView()) })
    {
        clickOn (*control);
        press ("a", true);
        EXPECT_TRUE (sounds (60, true)) << control->getName();
        press ("a", false);
        EXPECT_TRUE (sounds (60, false)) << control->getName();
    }

    // A tab and a page's switch clicked as a user does: the page shows, the
    // curve switches, and the keys go on playing.
    auto& pages = editor->getPlayingPages();
    clickOn (pages.getTab (ParameterTable::Page::shape));
    EXPECT_EQ (pages.getPage(), ParameterTable::Page::shape);
    clickOn (*editor->getPlayingControl (ParameterNames::exponentialAttack));
    EXPECT_TRUE (MessagePump::runUntil ([&] { return value (ParameterNames::exponentialAttack) == 1.0; }));
    press ("a", true);
    EXPECT_TRUE (sounds (60, true));
    press ("a", false);
    EXPECT_TRUE (sounds (60, false));
    clickOn (pages.getTab (ParameterTable::Page::play));
    EXPECT_EQ (pages.getPage(), ParameterTable::Page::play);

    // Z and X move the keys by octaves, from C-1 to C8 for A, and the strip
    // scrolls to show them; a note held meanwhile is let go.
    press ("a", true);
    ASSERT_TRUE (sounds (60, true));
    tap ("z", 1);
    EXPECT_TRUE (sounds (60, false));
    press ("a", false);
    press ("a", true);
    EXPECT_TRUE (sounds (48, true));
    press ("a", false);
    EXPECT_TRUE (sounds (48, false));

    struct Shift { const char* key; int times; int note; };
    for (const auto& shift : { Shift { "z", 10, 0 }, Shift { "x", 20, 108 }, Shift { "z", 4, 60 } })
    {
        tap (shift.key, shift.times);
        EXPECT_EQ (strip.getComputerKeysOctave(), shift.note / 12) << shift.note;
        press ("a", true);
        EXPECT_TRUE (sounds (shift.note, true)) << shift.note;
        press ("a", false);
        EXPECT_TRUE (sounds (shift.note, false)) << shift.note;
        const auto key = strip.getRectangleForKey (shift.note);
        EXPECT_TRUE (strip.getLocalBounds().toFloat().contains (key)) << shift.note << " " << key.toString();
    }

    // Typing into a number field plays nothing: the keys are text there.
    auto& pitchLabel = editor->getPitchLabel();
    clickOn (pitchLabel);
    ASSERT_TRUE (MessagePump::runUntil ([&] { return pitchLabel.isBeingEdited(); }));
    press ("a", true);
    press ("a", false);
    tap ("x", 1);
    EXPECT_FALSE (notes.isNoteOn (1, 60));
    EXPECT_EQ (strip.getComputerKeysOctave(), 5);
    ASSERT_NE (pitchLabel.getCurrentTextEditor(), nullptr);
    EXPECT_TRUE (pitchLabel.getCurrentTextEditor()->getText().containsChar ('a'));
    pitchLabel.hideEditor (true);
    MessagePump::runFor (50);

    // Out of the field, they play again.
    clickOn (editor->getPartialsView());
    press ("a", true);
    EXPECT_TRUE (sounds (60, true));
    press ("a", false);
    EXPECT_TRUE (sounds (60, false));
}

TEST_F (EditorTest, TheStripCoversEveryKeyAndShowsCTwoToCSevenUntilScrolled)
{
    auto& strip = editor->getKeyboard();
    EXPECT_EQ (strip.getRangeStart(), 0);
    EXPECT_EQ (strip.getRangeEnd(), 127);
    EXPECT_EQ (strip.getLowestVisibleKey(), 36);
    EXPECT_NEAR (strip.getKeyWidth(), 648.0f / 36.0f, 1e-3f);

    strip.setLowestVisibleKey (0);
    EXPECT_EQ (strip.getLowestVisibleKey(), 0);
    strip.setLowestVisibleKey (127);
    EXPECT_TRUE (strip.getLocalBounds().toFloat().contains (strip.getRectangleForKey (127)));
}

TEST_F (EditorTest, TheSampleDisplayShowsTheStateWholeAndCutsTheName)
{
    auto& display = editor->getSampleLabel();
    const auto ellipsis = juce::String::charToString (0x2026);

    // What JUCE draws of a text in the display's place: all of it, or cut.
    const auto drawn = [&] (const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        const auto area = display.getBorderSize().subtractedFrom (display.getLocalBounds()).toFloat();
        glyphs.addFittedText (display.getFont(), text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              display.getJustificationType(), 1, display.getSqueezeFor (text));
        juce::String shown;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            shown += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        return shown;
    };

    struct Case { const char* name; const char* state; };
    const Case cases[] = {
        { "random_bytes.wav", "(failed)" },
        { "a rather long recording of a cello.flac", "(missing)" },
        { "a rather long recording of a cello.flac", "(no partials)" },
        { "a rather long recording of a cello.flac", "(project's copy)" },
        { "", "Processing partials... 45 %" },
        { "tone.wav", "(failed)" },
    };
    for (const auto& c : cases)
    {
        const juce::String name (c.name), state (c.state);
        const auto whole = name.isEmpty() ? state : name + " " + state;
        display.show (name, state, "the path");

        const auto shown = display.getShownText();
        EXPECT_EQ (display.getText(), whole);
        EXPECT_EQ (drawn (shown).removeCharacters (" "), shown.removeCharacters (" ")) << shown;
        EXPECT_TRUE (shown.endsWith (state)) << shown;

        if (shown == whole)
        {
            EXPECT_EQ (display.getTooltip(), "the path");
            continue;
        }

        // Cut in the middle: the start and the extension stay, the tooltip
        // holds it all.
        const auto end = shown.fromFirstOccurrenceOf (ellipsis, false, false).dropLastCharacters (state.length() + 1);
        EXPECT_TRUE (shown.startsWith (name.substring (0, 3))) << shown;
        EXPECT_TRUE (end.isNotEmpty() && name.endsWith (end)) << shown;
        EXPECT_TRUE (display.getTooltip().startsWith (whole + "\n")) << display.getTooltip();
    }
}

TEST_F (EditorTest, TheWindowScalesSharplyAndRemembersTheUsersChoice)
{
    editor->setScale (1.5, true);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 990, 639));
    EXPECT_EQ (editor->getScaleChooser().getText(), "150 %");

    // A new window opens at the user's choice.
    editor = nullptr;
    editor.reset (dynamic_cast<MurvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    EXPECT_EQ (editor->getWidth(), 990);

    // A host's resize keeps the proportions, within 100 and 200 %.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 660.0 / 426.0, 1e-9);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1320);
    editor->setSize (1320, 852);
    EXPECT_DOUBLE_EQ (editor->getScale(), 2.0);
    EXPECT_EQ (editor->getScaleChooser().getText(), "200 %");

    // At 200 % the knob shows the strip drawn at twice the size, not the
    // one for 100 % enlarged.
    auto& knob = editor->getPitchKnob();
    const auto shown = editor->createComponentSnapshot (editor->getLocalArea (&knob, knob.getLocalBounds()), true, 1.0f);
    ASSERT_EQ (shown.getWidth(), 128);
    const auto strip1x = juce::ImageCache::getFromMemory (Resources::large_knob_png, Resources::large_knob_pngSize);
    const auto strip2x = juce::ImageCache::getFromMemory (Resources::large_knob_2x_png, Resources::large_knob_2x_pngSize);
    const int frame = knob.getFrameIndex();
    auto difference = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };
    double from2x = 0.0, from1x = 0.0;
    for (int y = 16; y < 112; ++y)
        for (int x = 16; x < 112; ++x)
        {
            // Where both strips are opaque: the knob, not the face behind it.
            const auto large = strip2x.getPixelAt (x, frame * 128 + y);
            const auto small = strip1x.getPixelAt (x / 2, frame * 64 + y / 2);
            if (large.getAlpha() < 255 || small.getAlpha() < 255)
                continue;
            from2x += difference (shown.getPixelAt (x, y), large);
            from1x += difference (shown.getPixelAt (x, y), small);
        }
    EXPECT_LT (from2x * 4.0, from1x) << from2x << " " << from1x;
    editor->setScale (1.0, true);
}

TEST (EditorSettings, LiveInTheUsersConfigFolderAndComeOnceFromTheOldPlace)
{
    SampleFiles::TempFolder home, config;
    const ScopedEnvironment homeVariable ("HOME", home.get().getFullPathName());
    ScopedEnvironment configVariable ("XDG_CONFIG_HOME", config.get().getFullPathName());

    struct Case { std::optional<juce::String> configHome; juce::File folder; };
    const Case cases[] = {
        { config.get().getFullPathName(), config.file ("Nembrisk") },
        { std::nullopt, home.file (".config").getChildFile ("Nembrisk") },
        { juce::String(), home.file (".config").getChildFile ("Nembrisk") },
        { juce::String ("relative/config"), home.file (".config").getChildFile ("Nembrisk") },
    };
    for (const auto& c : cases)
    {
        configVariable.set (c.configHome);
        EXPECT_EQ (UserSettingsFile::folder(), c.folder) << c.configHome.value_or ("unset");
    }
    configVariable.set (config.get().getFullPathName());

    // The old file is read where no new one is, and only then.
    const auto oldFile = home.file ("Nembrisk").getChildFile ("Murvane.settings");
    const auto setScaleIn = [] (const juce::File& file, double scale)
    {
        juce::PropertiesFile settings (file, {});
        settings.setValue ("windowScale", scale);
        ASSERT_TRUE (settings.saveIfNeeded());
    };
    setScaleIn (oldFile, 1.25);

    // The user's own place, as this test has made it; afterwards tests that
    // follow in this process find none of its settings.
    MurvaneAudioProcessorEditor::setSettingsFileForTesting ({});
    struct OwnSettingsAfterwards
    {
        ~OwnSettingsAfterwards() { MurvaneAudioProcessorEditor::setSettingsFileForTesting (place.file ("Murvane.settings")); }
        const SampleFiles::TempFolder& place;
    } afterwards { config };
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    const auto openEditor = [&]
    {
        return std::unique_ptr<MurvaneAudioProcessorEditor> (
            dynamic_cast<MurvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    };

    auto editor = openEditor();
    const auto newFile = config.file ("Nembrisk").getChildFile ("Murvane.settings");
    EXPECT_EQ (MurvaneAudioProcessorEditor::getSettingsFile(), newFile);
    EXPECT_EQ (editor->getWidth(), 825);
    EXPECT_TRUE (newFile.existsAsFile());
    editor = nullptr;

    setScaleIn (oldFile, 1.5);
    editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 825);

    // A size the window was dragged to is the one it opens at next.
    editor->setSize (990, 639);
    editor = nullptr;
    editor = openEditor();
    EXPECT_EQ (editor->getWidth(), 990);

    // Never larger than the screen: the choice stays for a larger one.
    editor->setScale (2.0, true);
    editor = nullptr;
    editor = openEditor();
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const int widest = display == nullptr ? 1320 : std::min (1320, display->userArea.getWidth());
    const int tallest = display == nullptr ? 852 : std::min (852, display->userArea.getHeight());
    EXPECT_LE (editor->getWidth(), widest);
    EXPECT_LE (editor->getHeight(), tallest);
    EXPECT_GE (editor->getWidth(), std::min (widest, juce::roundToInt (tallest * 660.0 / 426.0)) - 2);
    editor = nullptr;
    EXPECT_DOUBLE_EQ (juce::PropertiesFile (newFile, {}).getDoubleValue ("windowScale"), 2.0);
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
    // Called by hand, as the slider does at the start and end of a mouse drag, so that both values
    // below fall into one gesture.
    knob.startedDragging();
    knob.setValue (0.3);
    knob.setValue (0.5);
    knob.stoppedDragging();
    // The gesture must open before the first value and close after the last; how many value events
    // lie between is left open.
    EXPECT_EQ (log.events.indexOf ("begin"), 0) << log.events.joinIntoString (" ");
    EXPECT_EQ (log.events[log.events.size() - 1], "end") << log.events.joinIntoString (" ");
    EXPECT_TRUE (log.events.contains ("value"));
    EXPECT_NEAR (pitchForHost->getValue(), 0.5f, 1e-6f);

    log.events.clear();
    type (editor->getPitchLabel(), "1000");
    // A typed number is a single change, so here the whole sequence is fixed, with exactly one
    // value inside its own gesture.
    EXPECT_EQ (log.events.joinIntoString (" "), "begin value end");
    // The processor outlives this local log, so the log has to be taken off the listener list
    // before it goes out of scope.
    pitchForHost->removeListener (&log);
}

TEST (EditorLifetime, EditorsOpenAndCloseWhileParametersChangeFromOtherThreads)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    auto& parameters = processor.getParameterSet();
    std::atomic<bool> stop { false };

    std::vector<std::thread> writers;
    // w is captured by value, because the loop changes it while the threads run; the rest is
    // shared by reference, so the threads must end before this scope does.
    for (int w = 0; w < 2; ++w)
        writers.emplace_back ([&, w]
        {
            // Each thread has a generator of its own, seeded with its index, so the two write
            // different sequences and share no generator state.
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
        // The editor dies at the end of each round, while both writers go on changing the
        // parameters it shows.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Runs for 0, 1 or 2 in turn; with 0 the editor closes with hardly any chance to handle
        // the refreshes posted to it.
        MessagePump::runFor (round % 3);
    }
    // The writers are stopped and joined before the processor goes: they use its parameters, and
    // destroying a thread that is still joinable would end the program.
    stop = true;
    for (auto& writer : writers)
        writer.join();

    // Posted refreshes of closed editors are dropped, not delivered.
    MessagePump::runFor (50);
    // There is no value to compare: the test passes by getting here without a crash or a hang.
    SUCCEED();
}

TEST (EditorLifetime, EditorsOpenAndCloseWhileTheInstrumentPlaysAndLoads)
{
    SampleFiles::TempFolder folder;
    MurvaneAudioProcessorEditor::setSettingsFileForTesting (folder.file ("Murvane.settings"));
    const auto file = folder.file ("tone.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (SampleFiles::writeWithJuce (wav, file, SampleFiles::testTone (44100.0, 0.5, 1), 44100.0, 16));

    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    // Has to happen before the audio thread starts, since processBlock may only be called on a
    // prepared processor.
    processor.prepareToPlay (44100.0, 128);
    const std::string path = file.getFullPathName().toStdString();
    processor.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
    std::atomic<bool> stop { false };

    // The host plays notes all along, on its audio thread.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        for (int block = 0; ! stop; ++block)
        {
            juce::MidiBuffer midi;
            // A note starts in every 20th block, and block % 24 varies its pitch: blocks 0, 20 and
            // 40 give keys 48, 68 and 64. No note-offs are sent.
            if (block % 20 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 24, 0.8f), 0);
            processor.processBlock (buffer, midi);
            // A block of 128 samples lasts about 2.9 ms at 44100 Hz, so the short sleep lets the
            // other threads run without slowing the playing to real time.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Starts a load in rounds 0, 5, 10 and so on. A load can outlast its round, so editors
        // also open and close in the middle of one.
        if (round % 5 == 0)
            processor.analyzeSample();
        // Notes also come from the message thread, as the keyboard strip sends them, while the
        // audio thread is processing.
        if (round % 7 == 0)
            processor.getKeyboardState().noteOn (1, 60, 0.8f);
        MessagePump::runFor (round % 4 * 10);
    }
    stop = true;
    // The audio thread uses the processor by reference, so it has to end before the processor is
    // destroyed at the end of the test.
    audio.join();
    // The last load may still be running after the last editor has closed, and it must finish
    // without one.
    EXPECT_TRUE (processor.waitForLoad (10000));
    MessagePump::runFor (50);
}

} // namespace

namespace
{
/** The path of the sound that plays, once the loads asked for are done. */
juce::String soundPlaying (MurvaneAudioProcessor& processor)
{
    EXPECT_TRUE (MessagePump::runUntil ([&] { return processor.waitForLoad (0); }, 30000));
    const auto sound = processor.getInstalledSound();
    return sound != nullptr ? juce::File (sound->path).getFileName() : juce::String();
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

/** A key pressed in a text field, whose callbacks come through the message loop. */
void press (juce::TextEditor& field, int key)
{
    field.keyPressed (juce::KeyPress (key));
    MessagePump::runFor (20);
}

/** Clicks a button as the mouse does: the click arrives through the message loop. */
void click (juce::Button& button)
{
    button.triggerClick();
    MessagePump::runFor (20);
}
} // namespace

/** The preset bar steps through the factory's presets and the user's,
    marks an edit, saves the user's into the XDG data folder and names the
    reason of a file that is no preset. */
TEST_F (EditorTest, ThePresetBarStepsThroughPresetsAndSavesTheUsersInTheirDataFolder)
{
    SampleFiles::TempFolder data;
    const ScopedEnvironment dataHome ("XDG_DATA_HOME", data.file ("share").getFullPathName());
    const auto presets = data.file ("share/Nembrisk/Murvane/Presets");
    auto& bar = editor->getPresetBar();
    const auto listed = [&bar]
    {
        bool done = false;
        bar.onListed = [&done] { done = true; };
        bar.listUserPresets();
        EXPECT_TRUE (MessagePump::runUntil ([&done] { return done; }));
        bar.onListed = nullptr;
    };
    listed();

    editor->refreshFromProcessor();
    EXPECT_EQ (bar.getShownName(), "No preset");

    // Next from none is the first; around the ends, the last.
    const auto& factory = FactoryPresets::all();
    struct Step { juce::Button& button; const juce::String& name; };
    const Step steps[] = {
        { bar.getNextButton(), factory.front().name },
        { bar.getNextButton(), factory[1].name },
        { bar.getPreviousButton(), factory.front().name },
        { bar.getPreviousButton(), factory.back().name },
    };

    juce::String previousSound;
    for (const auto& step : steps)
    {
        click (step.button);
        const auto sound = soundPlaying (processor);
        editor->refreshFromProcessor();
        EXPECT_EQ (bar.getShownName(), step.name);
        EXPECT_FALSE (bar.showsEdited()) << step.name;
        EXPECT_NE (sound, previousSound) << step.name << " plays the sound of the one before";
        EXPECT_TRUE (sound.startsWithIgnoreCase (step.name.replaceCharacter (' ', '-'))) << sound;
        previousSound = sound;
    }

    // An edit marks the preset; Save As writes the sound under the name typed.
    parameter (ParameterNames::release).setValue (2.5);
    editor->refreshFromProcessor();
    EXPECT_TRUE (bar.showsEdited());

    bool saved = false;
    bar.onSaved = [&saved] { saved = true; };
    click (bar.getSaveAsButton());
    ASSERT_TRUE (bar.getNameField().isVisible());
    EXPECT_FALSE (bar.showsEdited()) << "the mark gives the field room";
    bar.getNameField().setText ("My Wind");
    bar.getNameField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (MessagePump::runUntil ([&saved] { return saved; }));
    EXPECT_FALSE (bar.getNameField().isVisible());

    const auto mine = presets.getChildFile ("My Wind.murvane");
    ASSERT_TRUE (mine.existsAsFile());
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    EXPECT_TRUE (contentsOf (mine) == state);
    editor->refreshFromProcessor();
    EXPECT_EQ (bar.getShownName(), "My Wind");
    EXPECT_FALSE (bar.showsEdited());
    listed();
    EXPECT_EQ (bar.getEntries().back().name, "My Wind");

    // Save writes over the user's preset that plays.
    parameter (ParameterNames::release).setValue (4.0);
    saved = false;
    click (bar.getSaveButton());
    ASSERT_TRUE (MessagePump::runUntil ([&saved] { return saved; }));
    const auto written = contentsOf (mine);
    EXPECT_NE (std::string (static_cast<const char*> (written.getData()), written.getSize()).find ("Release=\"4\""), std::string::npos);

    // Loaded again, it plays as saved.
    click (bar.getNextButton());
    EXPECT_EQ (soundPlaying (processor), juce::File (factory.front().name.toLowerCase().replaceCharacter (' ', '-') + ".wav").getFileName());
    EXPECT_NE (value (ParameterNames::release), 4.0);

    // Another sound saved under the user's preset's name asks first.
    const auto typeAndReturn = [&bar] (const juce::String& name)
    {
        if (! bar.getNameField().isVisible())
            click (bar.getSaveAsButton());
        bar.getNameField().setText (name);
        press (bar.getNameField(), juce::KeyPress::returnKey);
    };
    typeAndReturn ("My Wind");
    EXPECT_TRUE (bar.asksToReplace());
    EXPECT_TRUE (bar.getNameField().isVisible());
    press (bar.getNameField(), juce::KeyPress::escapeKey);
    EXPECT_FALSE (bar.getNameField().isVisible());
    MessagePump::runFor (100);
    EXPECT_TRUE (contentsOf (mine) == written) << "escaped, yet written";

    bar.load (bar.getEntries().back());
    EXPECT_TRUE (MessagePump::runUntil ([&] { editor->refreshFromProcessor(); return bar.getShownName() == "My Wind"; }));
    EXPECT_DOUBLE_EQ (value (ParameterNames::release), 4.0);

    // A file that is no preset says so and changes nothing.
    ASSERT_TRUE (presets.getChildFile ("Broken.murvane").replaceWithText ("not a state"));
    listed();
    const auto broken = std::find_if (bar.getEntries().begin(), bar.getEntries().end(), [] (const auto& e) { return e.name == "Broken"; });
    ASSERT_NE (broken, bar.getEntries().end());
    bar.load (*broken);
    EXPECT_TRUE (MessagePump::runUntil ([&] { editor->refreshFromProcessor(); return bar.getShownName().contains ("is not a preset"); }))
        << bar.getShownName();
    EXPECT_DOUBLE_EQ (value (ParameterNames::release), 4.0);
    EXPECT_EQ (processor.getCurrentPreset().getName(), "My Wind");

    // Return a second time replaces it.
    click (bar.getNextButton());
    soundPlaying (processor);
    saved = false;
    typeAndReturn ("My Wind");
    EXPECT_FALSE (saved);
    press (bar.getNameField(), juce::KeyPress::returnKey);
    ASSERT_TRUE (MessagePump::runUntil ([&saved] { return saved; }));
    juce::MemoryBlock replaced;
    processor.getStateInformation (replaced);
    EXPECT_TRUE (contentsOf (mine) == replaced);
}

namespace
{
/** Zones of the test tone rooted at keys, loaded; a key of a failing
    name's file (one with no audio) adds a zone that fails. */
class ZoneMapTest : public EditorTest
{
protected:
    struct Rooted
    {
        int key;
        bool fails = false;
    };

    void addZones (std::initializer_list<Rooted> roots)
    {
        std::vector<ZoneSettings> zones;
        for (const auto& rooted : roots)
        {
            const double pitch = NoteName::frequencyOf (rooted.key);
            zones.push_back ({ (rooted.fails ? noAudio() : tone()).getFullPathName(), pitch * 0.8, false, pitch });
        }
        EXPECT_TRUE (processor.addZones (zones).empty());
        ASSERT_TRUE (processor.waitForLoad (30000));
        editor->refreshFromProcessor();
    }

    juce::File tone()
    {
        const auto file = folder.file ("tone.wav");
        juce::WavAudioFormat wav;
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (SampleFiles::writeWithJuce (wav, file, SampleFiles::testTone (44100.0, 0.25, 1), 44100.0, 16));
        }
        return file;
    }

    juce::File noAudio()
    {
        const auto file = folder.file ("broken.wav");
        file.replaceWithText ("not audio");
        return file;
    }

    /** The span's middle of a key in the zone map, across. */
    float keyCentre (int key)
    {
        auto& strip = editor->getKeyboard();
        return strip.getRectangleForKey (key).getCentreX() + (float) (strip.getX() - editor->getZoneMap().getX());
    }

    void click (juce::Point<float> at)
    {
        auto& map = editor->getZoneMap();
        map.mouseDown (mouseAt (map, at));
        map.mouseUp (mouseAt (map, at));
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        auto& map = editor->getZoneMap();
        map.mouseDown (mouseAt (map, from));
        map.mouseDrag (mouseAt (map, to));
        map.mouseUp (mouseAt (map, to));
    }

    const ZoneMap& map() { return (installed = processor.getInstalledInstrument())->map; }

    SampleFiles::TempFolder folder;
    std::shared_ptr<const InstalledInstrument> installed;
};

/** Each zone spans its keys as the strip draws them and follows the strip
    when it scrolls; layers of a root stack by velocity, the soft one low; a
    failed zone is red and its tooltip names the file and the reason. */
TEST_F (ZoneMapTest, ShowsEveryZoneAtItsKeysWithItsLayersStackedAndAFailedOneNamed)
{
    addZones ({ { 48 }, { 72 }, { 72 }, { 96, true } });
    auto& zoneMap = editor->getZoneMap();
    auto& strip = editor->getKeyboard();
    ASSERT_EQ (map().size(), 4);

    const auto check = [&] (const char* when)
    {
        const float offset = (float) (strip.getX() - zoneMap.getX());
        for (int zone = 0; zone < map().size(); ++zone)
        {
            const auto& placed = map()[zone];
            const auto span = zoneMap.getSpan (zone);
            const auto low = strip.getRectangleForKey (placed.lowKey).getX() + offset;
            const auto high = strip.getRectangleForKey (placed.highKey).getRight() + offset;
            // Cut off only by the strip's arrows, where its keys are hidden.
            if (high <= (float) KeyboardStrip::scrollButtonWidth)
            {
                EXPECT_TRUE (span.isEmpty()) << when << zone;
                continue;
            }
            EXPECT_NEAR (span.getX(), std::max (low, (float) KeyboardStrip::scrollButtonWidth), 0.5f) << when << zone;
            EXPECT_NEAR (span.getRight(), std::min (high, zoneMap.getWidth() - (float) KeyboardStrip::scrollButtonWidth), 0.5f)
                << when << zone;
        }
    };
    check ("as opened, zone ");
    strip.setLowestVisibleKey (60);
    check ("scrolled, zone ");
    strip.showDefaultSpan();

    // The layers of 72: the soft one under the loud one, each half the height.
    const auto soft = zoneMap.getSpan (1), loud = zoneMap.getSpan (2);
    EXPECT_EQ (map()[1].highVelocity + 1, map()[2].lowVelocity);
    EXPECT_NEAR (soft.getY(), loud.getBottom(), 0.5f);
    EXPECT_NEAR (soft.getHeight(), zoneMap.getHeight() / 2.0f, 1.0f);
    EXPECT_NEAR (zoneMap.getSpan (0).getHeight(), (float) zoneMap.getHeight(), 0.5f);

    const auto pixel = [&] (int zone)
    {
        const auto image = zoneMap.createComponentSnapshot (zoneMap.getLocalBounds());
        return image.getPixelAt (juce::roundToInt (zoneMap.getSpan (zone).getCentreX()) + 8,
                                 juce::roundToInt (zoneMap.getSpan (zone).getCentreY()));
    };
    EXPECT_GT (pixel (3).getRed(), pixel (3).getBlue() + 60);
    EXPECT_LT (pixel (0).getRed(), pixel (0).getBlue());

    const auto failed = zoneMap.tooltipAt (zoneMap.getSpan (3).getCentre());
    EXPECT_TRUE (failed.contains ("broken.wav") && failed.contains ("no audio format reads it")) << failed;
    EXPECT_TRUE (zoneMap.tooltipAt (zoneMap.getSpan (0).getCentre()).contains ("tone.wav, root C3")) << zoneMap.tooltipAt (zoneMap.getSpan (0).getCentre());
}

/** A click selects the zone the sample parameters then show; dragging a
    span's edge sets its range by hand, and the keys and velocities each
    zone plays follow. */
TEST_F (ZoneMapTest, AClickSelectsAZoneAndDraggingItsEdgesSetsItsRanges)
{
    addZones ({ { 48 }, { 72 }, { 72 } });
    auto& zoneMap = editor->getZoneMap();
    const float middle = zoneMap.getHeight() / 2.0f;

    for (const int zone : { 0, 2, 1 })
    {
        click (zoneMap.getSpan (zone).getCentre());
        EXPECT_EQ (processor.getSelectedZone(), zone);
        EXPECT_NEAR (value (ParameterNames::samplePitch), NoteName::frequencyOf (map()[zone].root), 0.01) << zone;
    }

    // Keys: the split of 48 and 72 is at 60; the high edge of 48 dragged
    // to G3 (55) gives 56 to 59 to the layers of 72, laid out over all the
    // keys left to them.
    ASSERT_EQ (map()[0].highKey, 59);
    EXPECT_EQ (map().zoneFor (57, 20), 0);
    drag ({ zoneMap.getSpan (0).getRight() - 1.0f, middle }, { keyCentre (55), middle });
    EXPECT_EQ (map()[0].highKey, 55);
    EXPECT_TRUE (map()[0].keysByHand);
    EXPECT_EQ (map().zoneFor (57, 20), 1);
    EXPECT_EQ (map().zoneFor (50, 20), 0);

    // Velocities: the loud layer's bottom edge dragged up to 100 leaves
    // the velocities below to the soft one.
    ASSERT_EQ (map()[1].highVelocity + 1, map()[2].lowVelocity);
    EXPECT_EQ (map().zoneFor (72, 80), 2);
    const float atHundred = zoneMap.getHeight() * (1.0f - 99.0f / 127.0f);
    drag ({ keyCentre (76), zoneMap.getSpan (2).getBottom() - 1.0f }, { keyCentre (76), atHundred });
    EXPECT_EQ (map()[2].lowVelocity, 100);
    EXPECT_TRUE (map()[2].velocitiesByHand);
    EXPECT_EQ (map().zoneFor (72, 80), 1);
    EXPECT_EQ (map().zoneFor (72, 110), 2);
}

/** The selected zone's × removes it: the one that takes its place is
    selected and shown, the rest laid out again; the last zone stays. */
TEST_F (ZoneMapTest, TheSelectedZonesCrossRemovesItAndTheLastZoneStays)
{
    addZones ({ { 48 }, { 60 }, { 84 } });
    auto& zoneMap = editor->getZoneMap();
    ASSERT_TRUE (processor.selectZone (1));
    editor->refreshFromProcessor();
    EXPECT_TRUE (zoneMap.getRemoveButton (0).isEmpty());

    click (zoneMap.getRemoveButton (1).getCentre());
    ASSERT_EQ (map().size(), 2);
    EXPECT_EQ (processor.getSelectedZone(), 1);
    EXPECT_NEAR (value (ParameterNames::samplePitch), NoteName::frequencyOf (84), 0.01);
    EXPECT_EQ (map()[0].highKey + 1, map()[1].lowKey);
    EXPECT_EQ (map()[1].lowKey, 66);
    EXPECT_EQ (installed->sounds.size(), 2u);

    click (zoneMap.getRemoveButton (1).getCentre());
    ASSERT_EQ (map().size(), 1);
    EXPECT_EQ (processor.getSelectedZone(), 0);
    EXPECT_EQ (map()[0].lowKey, 0);
    EXPECT_EQ (map()[0].highKey, 127);
    EXPECT_TRUE (zoneMap.getRemoveButton (0).isEmpty());
    EXPECT_FALSE (processor.removeZone (0));
}

/** Files dropped on a key, of the strip or of the zone map and at any of
    the window's sizes, add a zone rooted at that key, each a layer there;
    dropped on a face they are detected as before. */
TEST_F (ZoneMapTest, FilesDroppedOnAKeyAddAZoneRootedThere)
{
    loadTone (folder, "first.wav");
    const auto second = folder.file ("second.wav");
    ASSERT_TRUE (tone().copyFileTo (second));

    struct Case { bool onMap; int key; double scale; };
    const Case cases[] = { { false, 48, 1.0 }, { true, 84, 1.0 }, { false, 43, 2.0 }, { true, 91, 1.5 } };

    for (const auto& drop : cases)
    {
        editor->setScale (drop.scale, false);
        const int before = processor.getZoneCount();
        auto& strip = editor->getKeyboard();
        auto& target = drop.onMap ? static_cast<juce::Component&> (editor->getZoneMap()) : strip;
        const auto onKey = strip.getRectangleForKey (drop.key).getCentre();
        const auto at = editor->getLocalPoint (&target, juce::Point<float> (target.getLocalPoint (&strip, onKey).x,
                                                                            target.getHeight() / 2.0f))
                            .roundToInt();
        editor->filesDropped ({ tone().getFullPathName(), second.getFullPathName() }, at.x, at.y);
        ASSERT_TRUE (processor.waitForLoad (30000));
        ASSERT_EQ (processor.getZoneCount(), before + 2) << drop.key;

        for (const int zone : { before, before + 1 })
        {
            EXPECT_EQ (map()[zone].rootKey(), drop.key) << drop.key;
            EXPECT_EQ (installed->sounds[(size_t) zone]->outcome, InstalledSound::Outcome::loaded) << drop.key;
        }
        EXPECT_EQ (map()[before].highVelocity + 1, map()[before + 1].lowVelocity) << drop.key;
    }
    EXPECT_NEAR (map()[0].root, 69.0, 0.1);
}
} // namespace

namespace
{
/** The host's index of a parameter: its row's place in the table. */
int hostIndex (const std::string& name)
{
    const auto& rows = ParameterTable::rows();
    return (int) (ParameterTable::find (name) - rows.data());
}
} // namespace

/** Each tab shows its page's controls alone (the knobs beside the partials
    stay), one for every row the table sets on it, of its row's kind, inside
    the panel; the next window of the instance opens on the page last shown. */
TEST_F (EditorTest, EachPageShowsAControlForEveryRowItPlacesThereAndTheTabsSwitchThem)
{
    auto& pages = editor->getPlayingPages();

    for (int page = EditorLayout::pageCount - 1; page >= 0; --page)
    {
        click (pages.getTab ((ParameterTable::Page) page));
        ASSERT_EQ ((int) pages.getPage(), page);

        for (const auto& row : ParameterTable::rows())
        {
            if (! row.playing || ! row.playing->control.shown())
                continue;

            SCOPED_TRACE (row.name + " on page " + std::to_string (page));
            const auto& control = row.playing->control;
            auto* shown = editor->getPlayingControl (row.name);
            ASSERT_NE (shown, nullptr);
            const bool besideThePartials = control.page == ParameterTable::Page::play
                                        && control.cell >= EditorLayout::playingPanelKnobs;
            EXPECT_EQ (shown->isVisible(), (int) control.page == page || besideThePartials);

            if (control.page == ParameterTable::Page::play)
                continue;

            EXPECT_TRUE (EditorLayout::pageArea.contains (shown->getBounds()));
            if (row.kind == ParameterTable::Kind::toggle)
                EXPECT_NE (dynamic_cast<ParameterSwitch*> (shown), nullptr);
            else if (row.kind == ParameterTable::Kind::choice)
                EXPECT_NE (dynamic_cast<ParameterChooser*> (shown), nullptr);
            else
                EXPECT_NE (dynamic_cast<tovrin::ImageKnob*> (shown), nullptr);
        }
    }

    click (pages.getTab (ParameterTable::Page::loop));
    editor = nullptr;
    editor.reset (dynamic_cast<MurvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getPlayingPages().getPage(), ParameterTable::Page::loop);
    EXPECT_TRUE (editor->getPlayingControl (ParameterNames::loopStart)->isVisible());
    EXPECT_FALSE (editor->getPlayingControl (ParameterNames::noise)->isVisible());
}

/** A page's knob drag, switch click and choice each reach the host as one
    touch with the value inside it, and a host's change moves the control. */
TEST_F (EditorTest, APagesKnobSwitchAndChooserEachChangeTheirParameterInOneTouchAndFollowTheHost)
{
    struct Case
    {
        const std::string& name;
        std::function<void (juce::Component&)> edit;
        double edited;   // the parameter's value after the edit
        double fromHost; // what the host sets next
    };
    const auto chooseItem = [] (int index)
    {
        return [index] (juce::Component& c) { dynamic_cast<juce::ComboBox&> (c).setSelectedItemIndex (index, juce::sendNotificationSync); };
    };
    const Case cases[] {
        { ParameterNames::glide,
          [] (juce::Component& c)
          {
              auto& knob = dynamic_cast<tovrin::ImageKnob&> (c);
              knob.startedDragging();
              knob.setValue (0.2);
              knob.setValue (1.0);
              knob.stoppedDragging();
          },
          5.0, 2.5 },
        { ParameterNames::exponentialAttack, [] (juce::Component& c) { click (dynamic_cast<juce::Button&> (c)); }, 1.0, 0.0 },
        { ParameterNames::voiceMode, chooseItem (2), 2.0, 1.0 },
        { ParameterNames::lfo2Shape, chooseItem (3), 3.0, 0.0 },
    };
    // What a control shows, on its parameter's scale from 0 to 1.
    const auto shownScaled = [] (juce::Component& c)
    {
        if (auto* knob = dynamic_cast<tovrin::ImageKnob*> (&c))
            return knob->getValue();
        if (auto* chooser = dynamic_cast<juce::ComboBox*> (&c))
            return chooser->getSelectedItemIndex() / (double) (chooser->getNumItems() - 1);
        return dynamic_cast<juce::Button&> (c).getToggleState() ? 1.0 : 0.0;
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        auto* control = editor->getPlayingControl (test.name);
        ASSERT_NE (control, nullptr);
        auto* forHost = processor.getParameters()[hostIndex (test.name)];
        HostLog log;
        forHost->addListener (&log);

        test.edit (*control);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return value (test.name) == test.edited; }));
        EXPECT_EQ (log.events.indexOf ("begin"), 0) << log.events.joinIntoString (" ");
        EXPECT_EQ (log.events[log.events.size() - 1], "end") << log.events.joinIntoString (" ");
        EXPECT_EQ (log.events.indexOf ("begin", false, 1), -1) << "one touch: " << log.events.joinIntoString (" ");
        EXPECT_TRUE (log.events.contains ("value"));
        forHost->removeListener (&log);

        processor.getParameterSet().set (test.name, test.fromHost, nullptr);
        const double expected = parameter (test.name).toScaledValue (test.fromHost);
        EXPECT_TRUE (MessagePump::runUntil ([&] { return std::abs (shownScaled (*control) - expected) < 1e-9; }))
            << shownScaled (*control) << " for " << expected;
    }
}

/** The chooser lists its parameter's values by the names hosts show, and
    the pages' text is no smaller than 9 px at 100 %. */
TEST_F (EditorTest, APagesChooserListsItsValuesByNameInReadableText)
{
    auto* loop = dynamic_cast<ParameterChooser*> (editor->getPlayingControl (ParameterNames::loop));
    ASSERT_NE (loop, nullptr);
    ASSERT_EQ (loop->getNumItems(), 3);
    EXPECT_EQ (loop->getItemText (2), "back and forth");
    EXPECT_EQ (loop->getText(), "off");

    PageLookAndFeel look;
    EXPECT_GE (look.getComboBoxFont (*loop).getHeight(), 9.0f);
    EXPECT_GE (look.getTextButtonFont (dynamic_cast<juce::TextButton&> (editor->getPlayingPages().getTab (ParameterTable::Page::mod)),
                                       EditorLayout::pageTab (0).getHeight()).getHeight(),
               9.0f);
}
