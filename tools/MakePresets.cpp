// murvane-make-presets: makes the factory presets (instrument/presets/factory/)
// from samples the project makes itself: General MIDI notes rendered by
// FluidSynth with the FluidR3 sound font (MIT licence), the demo sample, a
// synthetic sung vowel and synthetic noise. Each preset is the instrument's state after
// its sample was analysed, with the sample's copy in it. The output is the
// same on every run with the same FluidSynth and sound font.
//
//   murvane-make-presets OUTPUT_FOLDER WORK_FOLDER

#include "GeneralMidiNotes.h"
#include "NoiseSamples.h"
#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterNames.h"
#include "instrument/presets/UserPresets.h"
#include "instrument/loading/ZoneSettings.h"
#include "instrument/zones/NoteName.h"
#include "instrument/zones/ZoneMap.h"
#include "tovrin/core/Parameter.h"
#include "tovrin/core/StateChunk.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Where a preset's sample comes from. */
struct Source
{
    enum class Kind { generalMidi, vowel, demo, noise } kind = Kind::generalMidi;
    int program = 0;          // General MIDI
    int note = 60;            // General MIDI; the pitch of the others' analysis
    double seconds = 1.5;     // General MIDI: note-on to note-off
    bool stereo = false;      // General MIDI, with FluidSynth's reverb
    NoiseSamples::Kind noise = NoiseSamples::Kind::white;
    double pitch = 0.0;       // when the note's frequency is not the pitch
};

struct Preset
{
    juce::String name;
    Source source;
    double keptSeconds;       // of the sample, the last 50 ms faded out
    std::vector<std::pair<std::string, double>> settings;
    std::vector<int> moreZones = {};   // General MIDI: the notes of further zones, each a sample of its own
};

/** A zone's sample and the pitch it is analysed at. */
struct ZoneSample
{
    juce::File file;
    double pitch;
};


Source generalMidi (int program, int note, double seconds, bool stereo = false)
{
    Source source;
    source.program = program;
    source.note = note;
    source.seconds = seconds;
    source.stereo = stereo;
    return source;
}

Source vowel (int note)
{
    Source source;
    source.kind = Source::Kind::vowel;
    source.note = note;
    return source;
}

Source demo (int note)
{
    Source source;
    source.kind = Source::Kind::demo;
    source.note = note;
    return source;
}

Source noise (NoiseSamples::Kind kind, double pitch)
{
    Source source;
    source.kind = Source::Kind::noise;
    source.noise = kind;
    source.pitch = pitch;
    return source;
}

std::vector<Preset> presets()
{
    namespace P = ParameterNames;

    return {
        { "Plucked String", demo (57), 2.5, {} },
        { "Nylon Guitar", generalMidi (24, 52, 1.5), 2.0, { { P::release, 0.3 } } },
        { "Nylon Guitar Zones", generalMidi (24, 52, 1.5), 2.0, { { P::release, 0.3 } }, { 40, 64, 76 } },
        { "Marimba", generalMidi (12, 60, 0.8), 1.2, { { P::release, 0.2 }, { P::velocity, 60.0 } } },
        { "Bowed Cello", generalMidi (42, 48, 2.0), 2.0, { { P::attack, 0.08 }, { P::release, 0.5 }, { P::hold, 60.0 } } },
        { "Choir Aahs", generalMidi (52, 60, 2.0), 2.0,
          { { P::attack, 0.15 }, { P::release, 0.8 }, { P::hold, 50.0 }, { P::formant, 60.0 } } },
        { "Held Strings", generalMidi (48, 57, 2.0), 2.0, { { P::attack, 0.4 }, { P::release, 1.5 }, { P::hold, 45.0 } } },
        { "Slow Pad", generalMidi (89, 60, 2.0), 2.0,
          { { P::attack, 1.5 }, { P::decay, 2.0 }, { P::sustain, 60.0 }, { P::release, 3.0 },
            { P::exponentialRelease, 1.0 }, { P::hold, 40.0 } } },
        { "Stretched Bells", generalMidi (14, 72, 1.0), 2.0, { { P::speed, 0.25 }, { P::release, 2.0 }, { P::level, -3.0 } } },
        { "Breathy Pan Flute", generalMidi (75, 67, 1.5), 1.8,
          { { P::noise, 100.0 }, { P::attack, 0.05 }, { P::release, 0.4 }, { P::hold, 50.0 } } },
        { "Wind", noise (NoiseSamples::Kind::bandPassed, 440.0), 2.0,
          { { P::noise, 100.0 }, { P::attack, 0.6 }, { P::release, 1.5 }, { P::hold, 50.0 } } },
        { "Looping Violin", generalMidi (40, 67, 2.0), 2.0,
          { { P::loop, 2.0 }, { P::loopStart, 30.0 }, { P::loopEnd, 80.0 }, { P::loopCrossfade, 0.08 },
            { P::attack, 0.2 }, { P::release, 0.8 } } },
        { "Wide Strings", generalMidi (49, 55, 2.0, true), 2.5,
          { { P::width, 200.0 }, { P::attack, 0.3 }, { P::release, 1.2 }, { P::hold, 50.0 } } },
        { "Sung Vowel", vowel (48), 2.0,
          { { P::formant, 100.0 }, { P::attack, 0.1 }, { P::release, 0.4 }, { P::hold, 50.0 } } },
        { "Glide Lead", generalMidi (81, 60, 1.5), 1.8,
          { { P::voiceMode, 2.0 }, { P::glide, 0.12 }, { P::hold, 50.0 }, { P::release, 0.15 }, { P::level, -6.0 } } },
        { "Reversed Piano", generalMidi (0, 60, 1.5), 2.0, { { P::reverse, 1.0 }, { P::release, 0.3 } } },
    };
}

juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        throw Failure ("cannot read " + file.getFullPathName().toStdString());

    rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** The source's audio: mono unless it is stereo, cut to seconds and faded
    out over its last 50 ms, its peak at -3 dB. */
juce::AudioBuffer<float> shape (juce::AudioBuffer<float> audio, double rate, bool stereo, double seconds)
{
    const int frames = std::min (audio.getNumSamples(), (int) std::lround (seconds * rate));
    const int channels = stereo ? std::min (2, audio.getNumChannels()) : 1;
    juce::AudioBuffer<float> shaped (channels, frames);

    for (int channel = 0; channel < channels; ++channel)
        shaped.copyFrom (channel, 0, audio, channel, 0, frames);

    if (! stereo)
        for (int channel = 1; channel < audio.getNumChannels(); ++channel)
            shaped.addFrom (0, 0, audio, channel, 0, frames);

    const int fade = std::min (frames, (int) (0.05 * rate));
    for (int channel = 0; channel < channels; ++channel)
        shaped.applyGainRamp (channel, frames - fade, fade, 1.0f, 0.0f);

    if (const float peak = shaped.getMagnitude (0, frames); peak > 0.0f)
        shaped.applyGain (juce::Decibels::decibelsToGain (-3.0f) / peak);

    return shaped;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate);

/** A sung "ah" at note: a glottal pulse train with a slow vibrato through
    the vowel's first three formants (700, 1220 and 2600 Hz), swelling in
    and out over two seconds. */
juce::File writeVowel (const juce::File& file, int note, double rate)
{
    const int frames = (int) (2.0 * rate);
    juce::AudioBuffer<float> audio (1, frames);
    const double pitch = NoteName::frequencyOf (note);

    struct Resonator
    {
        double a1, a2, gain, y1 = 0.0, y2 = 0.0;
        double process (double x)
        {
            const double y = gain * x - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };

    struct Formant
    {
        double centre, bandwidth, gain;
    };

    std::vector<Resonator> formants;
    for (const Formant formant : { Formant { 700.0, 110.0, 1.0 }, Formant { 1220.0, 120.0, 0.5 }, Formant { 2600.0, 160.0, 0.25 } })
    {
        const double radius = std::exp (-M_PI * formant.bandwidth / rate);
        formants.push_back ({ -2.0 * radius * std::cos (2.0 * M_PI * formant.centre / rate), radius * radius,
                              formant.gain * (1.0 - radius) });
    }

    double phase = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        phase += pitch * (1.0 + 0.006 * std::sin (2.0 * M_PI * 5.0 * t)) / rate;
        const bool pulse = phase >= 1.0;
        phase -= pulse ? 1.0 : 0.0;

        double voice = 0.0;
        for (auto& formant : formants)
            voice += formant.process (pulse ? 1.0 : 0.0);

        audio.setSample (0, i, (float) (voice * std::sin (M_PI * t / 2.0)));
    }

    writeWav (file, audio, rate);
    return file;
}

juce::File renderSource (const Source& source, const juce::File& work, double& rate)
{
    switch (source.kind)
    {
        case Source::Kind::generalMidi:
        {
            const GeneralMidiNotes notes (work);
            if (! notes.isAvailable())
                throw Failure (notes.describeMissing().toStdString());

            GeneralMidiNotes::Note note;
            note.program = source.program;
            note.midiNote = source.note;
            note.seconds = source.seconds;
            note.reverb = source.stereo;
            rate = note.sampleRate;
            return notes.render (note);
        }
        case Source::Kind::vowel:
            rate = 44100.0;
            return writeVowel (work.getChildFile ("vowel-" + juce::String (source.note) + ".wav"), source.note, rate);
        case Source::Kind::demo:
            return juce::File (MURVANE_DEMO_SAMPLE);
        case Source::Kind::noise:
            return NoiseSamples::write (work, source.noise, 44100.0);
    }

    return {};
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) audio.getNumChannels(), 16, {}, 0));

    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        throw Failure ("cannot write " + file.getFullPathName().toStdString());
}

/** state with its samples named by their files' names alone. A name that
    is not an absolute path is never opened, so a preset always plays the
    copies it carries, whatever a machine has where the samples were made (a
    place anyone may write to). */
juce::MemoryBlock namedByTheirFileNames (const juce::MemoryBlock& state)
{
    auto chunk = tovrin::StateChunk::read (state.getData(), state.getSize());
    const auto selected = tovrin::Parameter::makeSafeName (ParameterNames::samplePath);

    if (! chunk || chunk->getAttribute (selected) == nullptr)
        throw Failure ("the instrument's state does not name its sample");

    std::vector<std::string> attributes { selected };

    // The other zones' paths, when there are several.
    for (int zone = 0; zone < ZoneMap::maxZones; ++zone)
        attributes.push_back ("Zone" + std::to_string (zone) + "Path");

    for (const auto& attribute : attributes)
        if (const auto* path = chunk->getAttribute (attribute))
            chunk->replaceAttribute (attribute, juce::File (juce::String::fromUTF8 (path->c_str())).getFileName().toStdString());

    const auto bytes = chunk->write();
    return { bytes.data(), bytes.size() };
}

/** The instrument's state once it has analysed the samples with the
    preset's settings: each sample's pitch, a resolution of 0.8 of it (the
    window's arrow), and the playing settings. One sample loads as the
    window's SELECT does; several as files dropped together, a zone each. */
juce::MemoryBlock stateOf (const Preset& preset, const std::vector<ZoneSample>& samples)
{
    MurvaneAudioProcessor processor;
    processor.setShowsLoadingWindows (false);
    auto& parameters = processor.getParameterSet();

    for (const auto& [name, value] : preset.settings)
    {
        if (parameters.get (name) == nullptr)
            throw Failure ("the instrument has no parameter \"" + name + "\"");
        parameters.set (name, value, nullptr);
    }

    if (samples.size() == 1)
    {
        const auto path = samples[0].file.getFullPathName().toStdString();
        parameters.setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
        parameters.set (ParameterNames::samplePitch, samples[0].pitch, nullptr);
        parameters.set (ParameterNames::resolution, 0.8 * samples[0].pitch, nullptr);
        processor.analyzeSample();
    }
    else
    {
        std::vector<ZoneSettings> zones;

        for (const auto& sample : samples)
            zones.push_back ({ sample.file.getFullPathName(), 0.8 * sample.pitch, false, sample.pitch });

        if (const auto refusals = processor.addZones (zones); ! refusals.empty())
            throw Failure (refusals.front().toStdString());
    }

    processor.waitForLoad();

    for (int zone = 0; zone < processor.getZoneCount(); ++zone)
    {
        processor.selectZone (zone);

        if (! processor.isSampleLoaded())
            throw Failure ("the instrument could not load the samples of " + preset.name.toStdString());
    }

    processor.selectZone (0);
    juce::MemoryBlock made;
    processor.getStateInformation (made);
    return namedByTheirFileNames (made);
}

/** The preset's sample for one note, shaped and written where the samples
    are made. */
ZoneSample makeSample (const Preset& preset, Source source, const juce::String& name, const juce::File& samples,
                       const juce::File& work)
{
    double rate = 0.0;
    const auto rendered = renderSource (source, work, rate);
    if (rendered == juce::File())
        throw Failure ("cannot make the sample of " + preset.name.toStdString());

    auto audio = readWav (rendered, rate);
    audio = shape (std::move (audio), rate, source.stereo, preset.keptSeconds);

    const auto sample = samples.getChildFile (name.toLowerCase().replaceCharacter (' ', '-') + ".wav");
    writeWav (sample, audio, rate);
    return { sample, source.pitch > 0.0 ? source.pitch : NoteName::frequencyOf (source.note) };
}

void make (const Preset& preset, const juce::File& samples, const juce::File& work, const juce::File& output)
{
    std::vector<ZoneSample> made { makeSample (preset, preset.source, preset.name, samples, work) };

    for (const int note : preset.moreZones)
    {
        auto source = preset.source;
        source.note = note;
        made.push_back (makeSample (preset, source, preset.name + " " + juce::String (NoteName::format (note)), samples, work));
    }

    const auto state = stateOf (preset, made);
    const auto file = output.getChildFile (preset.name + UserPresets::extension);

    if (! file.replaceWithData (state.getData(), state.getSize()))
        throw Failure ("cannot write " + file.getFullPathName().toStdString());

    std::cout << file.getFileName() << ": " << state.getSize() / 1024 << " kB\n";
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: murvane-make-presets OUTPUT_FOLDER WORK_FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto work = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    // The samples are made here, in a place of the same name on every
    // machine (not TMPDIR), so the files come out the same wherever they are
    // made; the presets name them by their file names alone.
    const juce::File samples ("/tmp/murvane-factory-samples");

    try
    {
        if (! output.createDirectory() || ! work.createDirectory() || ! samples.createDirectory())
            throw Failure ("cannot make the folders");

        for (const auto& preset : presets())
            make (preset, samples, work, output);
    }
    catch (const std::exception& failure)
    {
        std::cerr << "murvane-make-presets: " << failure.what() << "\n";
        samples.deleteRecursively();
        return 1;
    }

    samples.deleteRecursively();
    return 0;
}
