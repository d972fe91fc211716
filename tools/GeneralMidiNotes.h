#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Real instrument notes for measuring the instrument: single General MIDI
    notes rendered with FluidSynth and the FluidR3 sound font (Debian's
    fluidsynth and fluid-soundfont-gm, which scripts/install-deps.sh
    installs) into WAV files in a work folder, each rendered once. */
class GeneralMidiNotes
{
public:
    struct Note
    {
        int program = 0;          // General MIDI program, 0 to 127
        int midiNote = 60;
        double sampleRate = 44100.0;
        double seconds = 2.0;     // from note-on to note-off
        double silenceBefore = 0.0;
        bool reverb = false;
        int velocity = 100;
        int modulation = 0;       // the modulation wheel (CC 1), FluidSynth's vibrato depth

        /** A name for the note's files, unique to its settings. */
        juce::String fileStem() const;
    };

    /** Renders into workFolder (made if missing) with the FluidSynth and the
        sound font found on this machine, or those given. */
    explicit GeneralMidiNotes (const juce::File& workFolder, const juce::String& fluidSynth = {},
                               const juce::File& soundFont = {});

    /** FluidSynth and the sound font are there. */
    bool isAvailable() const;

    /** What is missing, for a test's message. */
    juce::String describeMissing() const;

    /** The note as a stereo 16-bit WAV file at its rate, with a second after
        the note-off for the release; rendered on the first call. An empty
        File if it could not be rendered. */
    juce::File render (const Note& note) const;

    /** The mean of a WAV file's channels, and its rate; empty on failure. */
    static std::vector<double> readMono (const juce::File& wav, double& sampleRate);

    static juce::File defaultSoundFont();

    /** The full path of a program on PATH; empty if there is none. */
    static juce::String findOnPath (const juce::String& program);

private:
    bool writeMidiFile (const Note& note, const juce::File& file) const;

    juce::File folder;
    juce::String fluidSynthPath;
    juce::File soundFontFile;
};
