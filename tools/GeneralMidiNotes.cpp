/*
 * Turns a note's settings into a WAV file by writing a one-note MIDI file and running FluidSynth
 * on it as a child process. The work folder is the cache: the file name is built from the
 * settings, and a file already there is returned without rendering. Reading a WAV file back as
 * mono samples is separate and needs neither FluidSynth nor the sound font.
 */
#include "GeneralMidiNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The first match in PATH's order wins. A relative entry becomes an empty File, which never
// exists, and so is skipped.
juce::String GeneralMidiNotes::findOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (program) : juce::File();

        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    }

    return {};
}

// render() looks finished notes up by this name, so a new setting that changes the sound must be
// added here, or an older file is returned for it. Program 0 with the other defaults gives
// "0-60-44100-2.000-0.000-v100".
juce::String GeneralMidiNotes::Note::fileStem() const
{
    return juce::String (program) + "-" + juce::String (midiNote) + "-" + juce::String ((int) sampleRate) + "-"
         + juce::String (seconds, 3) + "-" + juce::String (silenceBefore, 3) + (reverb ? "-reverb" : "") + "-v"
         + juce::String (velocity) + (modulation > 0 ? "-m" + juce::String (modulation) : juce::String());
}

// The path stays empty if the search finds nothing; isAvailable() then reports false.
GeneralMidiNotes::GeneralMidiNotes (const juce::File& workFolder, const juce::String& fluidSynth, const juce::File& soundFont)
    : folder (workFolder),
      fluidSynthPath (fluidSynth.isNotEmpty() ? fluidSynth : findOnPath ("fluidsynth")),
      soundFontFile (soundFont != juce::File() ? soundFont : defaultSoundFont())
{
}

juce::File GeneralMidiNotes::defaultSoundFont()
{
    return juce::File ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
}

bool GeneralMidiNotes::isAvailable() const
{
    return fluidSynthPath.isNotEmpty() && juce::File (fluidSynthPath).existsAsFile() && soundFontFile.existsAsFile();
}

// Makes the same checks as isAvailable(), so the text is empty exactly when that is true; keep the
// two in step.
juce::String GeneralMidiNotes::describeMissing() const
{
    if (fluidSynthPath.isEmpty() || ! juce::File (fluidSynthPath).existsAsFile())
        return "fluidsynth is not installed (scripts/install-deps.sh installs it)";

    if (! soundFontFile.existsAsFile())
        return soundFontFile.getFullPathName() + " is missing (fluid-soundfont-gm)";

    return {};
}

bool GeneralMidiNotes::writeMidiFile (const Note& note, const juce::File& file) const
{
    // At 120 beats per minute and 480 ticks per quarter, 960 ticks a second.
    constexpr int ticksPerQuarter = 480;
    // A silence of 0.5 s and a note of 2 s put the note-on at tick 480, the note-off at 2400 and
    // the end of the track at 3360.
    const auto ticks = [] (double seconds) { return 960.0 * seconds; };

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    // Added ahead of the note-on, because events at the same tick keep the order they were added
    // in, and without a silence before it the note starts at tick 0 too.
    track.addEvent (juce::MidiMessage::programChange (1, note.program), 0.0);

    if (note.modulation > 0)
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, note.modulation), 0.0);

    track.addEvent (juce::MidiMessage::noteOn (1, note.midiNote, (juce::uint8) note.velocity), ticks (note.silenceBefore));
    track.addEvent (juce::MidiMessage::noteOff (1, note.midiNote), ticks (note.silenceBefore + note.seconds));
    track.addEvent (juce::MidiMessage::endOfTrack(), ticks (note.silenceBefore + note.seconds + 1.0));

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);

    // A FileOutputStream appends to an existing file, so an older one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && midi.writeTo (out, 1);
}

juce::File GeneralMidiNotes::render (const Note& note) const
{
    const auto wav = folder.getChildFile (note.fileStem() + ".wav");

    // Checked before isAvailable(), so notes rendered earlier can be used on a machine without
    // FluidSynth.
    if (wav.existsAsFile())
        return wav;

    const auto midi = folder.getChildFile (note.fileStem() + ".mid");

    if (! isAvailable() || ! folder.createDirectory() || ! writeMidiFile (note, midi))
        return {};

    const auto partial = folder.getChildFile (note.fileStem() + ".part.wav");
    // -n and -i keep FluidSynth from opening a MIDI input and its command shell, which would wait
    // for input; -F renders to the file instead of playing aloud. Chorus is turned off, and the
    // gain is fixed, so that levels compare between notes.
    const juce::StringArray command { fluidSynthPath, "-n", "-i", "-q", "-C", "0", "-R", note.reverb ? "1" : "0",
                                      "-g", "0.6", "-r", juce::String ((int) note.sampleRate), "-T", "wav", "-O", "s16",
                                      "-F", partial.getFullPathName(), soundFontFile.getFullPathName(),
                                      midi.getFullPathName() };
    juce::ChildProcess process;

    // The 0 asks for none of the child's output, so it cannot stall on a pipe that nobody reads.
    // The wait is limited to two minutes.
    if (! process.start (command, 0) || ! process.waitForProcessToFinish (120000) || process.getExitCode() != 0
        || ! partial.existsAsFile())
        return {};

    // Complete files only, so that a note is never read half written.
    return partial.moveFileTo (wav) ? wav : juce::File();
}

std::vector<double> GeneralMidiNotes::readMono (const juce::File& file, double& sampleRate)
{
    juce::WavAudioFormat format;
    // The reader takes over the released stream, and true has it deleted if the file cannot be
    // opened as WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr || reader->numChannels == 0 || reader->lengthInSamples <= 0)
        return {};

    // Set only once the file has proved readable; on failure the caller's value is left as it was.
    sampleRate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (channels, frames);
    reader->read (&audio, 0, frames, 0, true, true);

    std::vector<double> mono ((size_t) frames, 0.0);

    // Each channel is scaled as it is added, so the sum is already the mean: 0.5 and 0.3 give 0.4.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            mono[(size_t) i] += audio.getSample (c, i) / (double) channels;

    return mono;
}
