// murvane-screenshot: draws the instrument's real window into PNG files,
// without a display, in each state a user meets: the sample loaded (with a
// note sounding and a hold point set), a load under way, a failed load, a
// missing sample, the computer's keys an octave down, a knob showing its
// value under the mouse, a factory preset chosen in the preset bar and
// then edited, the playing panel's other pages, and the zone map of one
// zone, of several, of velocity layers and with a zone that failed, each
// at 100 % and 200 %:
//
//   murvane-screenshot FOLDER SAMPLE
//
// writes FOLDER/editor.png, editor-loading.png, editor-failed.png,
// editor-missing.png, editor-octave.png, editor-knob.png, editor-preset.png,
// editor-shape.png, editor-loop.png, editor-lfo.png, editor-mod.png,
// editor-zones-one.png, editor-zones-several.png, editor-zones-layers.png,
// editor-zones-failed.png and the same names with "-200" for 200 %.

#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/editor/MurvaneAudioProcessorEditor.h"
#include "instrument/loading/SamplePitch.h"
#include "instrument/zones/NoteName.h"
#include "tovrin/juce/MessagePump.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace
{

bool writeSnapshot (MurvaneAudioProcessorEditor& editor, const juce::File& folder, const juce::String& name)
{
    for (const double scale : { 1.0, 2.0 })
    {
        editor.setScale (scale, false);
        editor.refreshFromProcessor();
        MessagePump::runFor (50);

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        const auto file = folder.getChildFile (name + (scale > 1.0 ? "-200" : "") + ".png");
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
        {
            std::cerr << "murvane-screenshot: could not write " << file.getFullPathName() << "\n";
            return false;
        }
    }

    editor.setScale (1.0, false);
    return true;
}

/** The sample repeated to eight times its length, under its own name in
    folder: a load of it lasts long enough to be caught under way. */
juce::File longerCopy (const juce::File& sample, const juce::File& folder)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (sample));
    const auto copy = folder.getChildFile (sample.getFileName());

    if (reader == nullptr || ! folder.createDirectory())
        return sample;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    copy.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (copy), reader->sampleRate,
                                                                         reader->numChannels, 24, {}, 0));
    if (writer == nullptr)
        return sample;

    for (int i = 0; i < 8; ++i)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());

    return copy;
}

void setPath (MurvaneAudioProcessor& processor, const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    processor.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
}

/** A zone of the sample file rooted at key, as a drop on the key adds it. */
ZoneSettings zoneAt (MurvaneAudioProcessor& processor, const juce::File& file, int key)
{
    auto& parameters = processor.getParameterSet();
    const auto settings = SamplePitchSettings::forDetectedPitch (NoteName::frequencyOf (key), *parameters.get ("Sample Pitch"),
                                                                 *parameters.get ("Frequency Resolution"));
    return { file.getFullPathName(), settings ? settings->resolution : 0.0, false, settings ? settings->pitch : 0.0 };
}

/** The zone map's states, in a fresh instance: the sample alone, three
    more zones of it at other roots, two velocity layers over one of them,
    and a zone whose file is no audio. */
bool writeZoneStates (const juce::File& folder, const juce::File& sample)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<MurvaneAudioProcessorEditor*> (window.get());

    if (editor == nullptr)
        return false;

    const auto settle = [&]
    {
        processor.waitForLoad();
        MessagePump::runUntil ([&] { editor->refreshFromProcessor(); return editor->getPartialsView().getOverview() != nullptr; }, 10000);
    };

    editor->sampleChosen (sample);
    MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }, 60000);
    settle();
    bool written = writeSnapshot (*editor, folder, "editor-zones-one");

    processor.addZones ({ zoneAt (processor, sample, 43), zoneAt (processor, sample, 67), zoneAt (processor, sample, 79) });
    processor.selectZone (2);
    settle();
    written = written && writeSnapshot (*editor, folder, "editor-zones-several");

    processor.addZones ({ zoneAt (processor, sample, 67), zoneAt (processor, sample, 67) });
    processor.selectZone (4);
    settle();
    written = written && writeSnapshot (*editor, folder, "editor-zones-layers");

    const juce::TemporaryFile notAudioPlace;
    const auto notAudio = notAudioPlace.getFile().getSiblingFile ("broken-bell.wav");
    notAudio.replaceWithText ("not audio");
    processor.addZones ({ zoneAt (processor, notAudio, 91) });
    processor.waitForLoad();
    processor.selectZone (processor.getZoneCount() - 1);
    editor->refreshFromProcessor();
    written = written && writeSnapshot (*editor, folder, "editor-zones-failed");
    notAudio.deleteFile();
    return written;
}

} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: murvane-screenshot FOLDER SAMPLE\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto sample = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (! sample.existsAsFile() || ! folder.createDirectory())
    {
        std::cerr << "murvane-screenshot: no such file: " << sample.getFullPathName() << "\n";
        return 1;
    }

    // The user's own window size is neither read nor changed, nor are the
    // user's presets listed.
    const juce::TemporaryFile settings (".settings");
    MurvaneAudioProcessorEditor::setSettingsFileForTesting (settings.getFile());
    const juce::TemporaryFile noUserData;
    setenv ("XDG_DATA_HOME", noUserData.getFile().getFullPathName().toRawUTF8(), 1);

    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
    auto* editor = dynamic_cast<MurvaneAudioProcessorEditor*> (window.get());

    if (editor == nullptr)
    {
        std::cerr << "murvane-screenshot: the processor made no editor\n";
        return 1;
    }

    // Loaded: chosen as a user does (its pitch is detected), analysed, a note
    // sounding a little way in, and a hold point.
    editor->sampleChosen (sample);
    MessagePump::runUntil ([&] { return ! editor->isDetectingPitch(); }, 60000);
    MessagePump::runFor (100);
    processor.analyzeSample();
    processor.waitForLoad();
    processor.getParameterSet().set ("Hold", 60.0, nullptr);
    MessagePump::runUntil ([&] { editor->refreshFromProcessor(); return editor->getPartialsView().getOverview() != nullptr; }, 10000);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 57, 0.8f), 0);
    for (int block = 0; block < 20; ++block, midi.clear())
        processor.processBlock (buffer, midi);

    bool written = writeSnapshot (*editor, folder, "editor");

    // The playing panel's other pages, the note still sounding.
    auto& pages = editor->getPlayingPages();
    for (int page = 1; page < EditorLayout::pageCount; ++page)
    {
        pages.setPage ((ParameterTable::Page) page);
        written = written && writeSnapshot (*editor, folder, "editor-" + juce::String (PlayingPages::tabLabels[page]).toLowerCase());
    }
    pages.setPage (ParameterTable::Page::play);

    // Loading: caught while the job reads the file, a copy long enough
    // for its load to be seen.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("murvane-screenshot", {});
    setPath (processor, longerCopy (sample, scratch));
    processor.analyzeSample();
    MessagePump::runUntil ([&] { return processor.getLoadStatus().phase.isNotEmpty() || ! processor.getLoadStatus().busy; }, 10000);
    editor->refreshFromProcessor();
    written = written && writeSnapshot (*editor, folder, "editor-loading");
    processor.waitForLoad();
    setPath (processor, sample);
    processor.analyzeSample();
    processor.waitForLoad();
    scratch.deleteRecursively();
    MessagePump::runUntil ([&] { editor->refreshFromProcessor(); return editor->getPartialsView().getOverview() != nullptr; }, 10000);

    // The computer's keys shifted an octave down (Z): the keys they play
    // are tinted further left.
    editor->getKeyboard().shiftComputerKeys (-1);
    written = written && writeSnapshot (*editor, folder, "editor-octave");
    editor->getKeyboard().shiftComputerKeys (1);

    // A knob under the mouse shows its value over its caption.
    if (auto* release = editor->getPlayingKnob ("Release"))
    {
        const auto centre = release->getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        release->mouseEnter ({ juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                               release, release, now, centre, now, 0, false });
        written = written && writeSnapshot (*editor, folder, "editor-knob");
        release->mouseExit ({ juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              release, release, now, centre, now, 0, false });
    }

    // Failed: a file that is not audio, with a name too long for the
    // display, which keeps the state whole.
    const juce::TemporaryFile notAudioPlace;
    const auto notAudio = notAudioPlace.getFile().getSiblingFile ("random_bytes_of_a_broken_download.wav");
    notAudio.replaceWithText ("not audio");
    setPath (processor, notAudio);
    processor.analyzeSample();
    processor.waitForLoad();
    written = written && writeSnapshot (*editor, folder, "editor-failed");
    notAudio.deleteFile();

    // Missing: the project's sample is gone and the project has no copy.
    setPath (processor, sample.getSiblingFile ("moved-away.wav"));
    processor.analyzeSample();
    processor.waitForLoad();
    written = written && writeSnapshot (*editor, folder, "editor-missing");

    // A factory preset chosen in the bar, then edited: its name and the mark.
    auto& bar = editor->getPresetBar();
    for (const auto& entry : bar.getEntries())
        if (entry.name == "Bowed Cello")
            bar.load (entry);
    processor.waitForLoad();
    MessagePump::runUntil ([&] { editor->refreshFromProcessor(); return editor->getPartialsView().getOverview() != nullptr; }, 10000);
    processor.getParameterSet().set ("Attack", 0.3, nullptr);
    processor.processBlock (buffer, midi);
    written = written && writeSnapshot (*editor, folder, "editor-preset");
    written = written && writeZoneStates (folder, sample);

    return written ? 0 : 1;
}
