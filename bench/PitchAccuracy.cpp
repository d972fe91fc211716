// pitch_accuracy: how well the pitch detector reads real instrument notes,
// against the block autocorrelation it replaced.
//
// It writes one MIDI file per note (General MIDI programs from bass to
// flute, C1 to C7, among them low guitar, organ, bass and piano notes and
// notes with tremolo or vibrato), renders each with FluidSynth into a WAV
// file at 44.1, 48 or 96 kHz, stereo or mixed down to mono, some after a
// second of silence, some with FluidSynth's reverb, and reads the first channel of every file at
// its own rate, as the editor does. For each method it reports the share of
// notes read within 50 cents, the median error in cents of those it read, the
// octave errors (off by whole octaves, within 50 cents) and the notes it found
// no pitch for; notes above the detector's 1600 Hz are reported apart.
//
// The reference is the former method: every block filtered afresh, the
// autocorrelation summed directly, the whole lag of its highest peak after
// the first zero crossing, silent blocks counted at the shortest lag; its
// block pitches are combined the same way.
//
//   pitch_accuracy --fluidsynth PATH --soundfont FILE.sf2 --work DIR
//
// scripts/pitch-accuracy.sh installs FluidSynth and the FluidR3 General MIDI
// sound font, builds this program and runs it on a temporary folder.

#include "instrument/vask/PitchDetector.h"

#include "GeneralMidiNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double topFrequency = 1600.0;

struct Note
{
    int program;
    const char* instrument;
    int midiNote;
    double rate;
    bool mono;
    bool reverb;
    double silenceBefore;
    int modulation;

    double frequency() const { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    std::string name() const
    {
        static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        return std::string (names[midiNote % 12]) + std::to_string (midiNote / 12 - 1);
    }

    std::string fileStem() const
    {
        return std::to_string (program) + "-" + name() + "-" + std::to_string ((int) rate) + (mono ? "-mono" : "-stereo")
             + (reverb ? "-reverb" : "") + (silenceBefore > 0.0 ? "-late" : "")
             + (modulation > 0 ? "-vibrato" : "");
    }
};

/** The notes: each program over its own range, then the hard ones (low
    notes with a weak fundamental, bass and organ down to C1, notes with
    tremolo or vibrato), the rates, channel counts, reverb and leading
    silence varied from note to note. */
std::vector<Note> notes()
{
    struct Instrument
    {
        int program;
        const char* name;
        std::vector<int> octaves;
    };

    const Instrument instruments[] = {
        { 0, "piano", { 2, 3, 4, 5, 6, 7 } },  { 24, "nylon guitar", { 3, 4, 5 } }, { 32, "acoustic bass", { 2, 3 } },
        { 40, "violin", { 4, 5, 6, 7 } },      { 42, "cello", { 2, 3, 4 } },        { 56, "trumpet", { 4, 5 } },
        { 65, "alto sax", { 4, 5 } },          { 71, "clarinet", { 4, 5 } },        { 73, "flute", { 5, 6, 7 } },
        { 19, "church organ", { 3, 4 } },      { 52, "choir", { 4 } },              { 11, "vibraphone", { 5 } },
        { 48, "string ensemble", { 3, 5 } },   { 4, "electric piano", { 3, 5 } },  { 68, "oboe", { 5 } },
    };

    // The modulation wheel gives FluidSynth's vibrato, up to 50 cents each way.
    struct Single
    {
        int program;
        const char* name;
        int midiNote;
        int modulation;
    };

    const Single singles[] = {
        { 24, "nylon guitar", 40, 0 },    { 24, "nylon guitar", 45, 0 },    { 25, "steel guitar", 40, 0 },
        { 25, "steel guitar", 43, 0 },    { 19, "church organ", 24, 0 },    { 19, "church organ", 36, 0 },
        { 19, "church organ", 43, 0 },    { 20, "reed organ", 36, 0 },      { 32, "acoustic bass", 28, 0 },
        { 32, "acoustic bass", 33, 0 },   { 32, "acoustic bass", 43, 0 },   { 33, "electric bass", 28, 0 },
        { 33, "electric bass", 33, 0 },   { 33, "electric bass", 38, 0 },   { 34, "picked bass", 31, 0 },
        { 0, "piano", 24, 0 },            { 0, "piano", 29, 0 },            { 0, "piano", 33, 0 },
        { 0, "piano", 40, 0 },            { 11, "vibraphone", 53, 0 },      { 11, "vibraphone", 60, 0 },
        { 11, "vibraphone", 69, 0 },      { 44, "tremolo strings", 60, 0 }, { 40, "violin", 55, 80 },
        { 40, "violin", 74, 80 },         { 48, "string ensemble", 43, 80 }, { 48, "string ensemble", 60, 80 },
        { 42, "cello", 48, 80 },          { 73, "flute", 67, 80 },          { 73, "flute", 72, 80 },
    };

    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    std::vector<Note> list;
    int index = 0;

    const auto add = [&] (int program, const char* name, int midiNote, int modulation)
    {
        list.push_back ({ program, name, midiNote, rates[index % 3], index % 2 == 1, index % 4 >= 2,
                          index % 3 == 1 ? 1.0 : 0.0, modulation });
        ++index;
    };

    for (const auto& instrument : instruments)
        for (const int octave : instrument.octaves)
            add (instrument.program, instrument.name, 12 * (octave + 1), 0);

    for (const auto& single : singles)
        add (single.program, single.name, single.midiNote, single.modulation);

    return list;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

/** Writes the mean of a stereo file's two channels as a mono file. */
bool mixDownToMono (const juce::File& stereo, const juce::File& mono)
{
    double rate = 0.0;
    const auto mix = GeneralMidiNotes::readMono (stereo, rate);

    if (mix.empty())
        return false;

    juce::AudioBuffer<float> audio (1, (int) mix.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, (float) mix[(size_t) i]);

    mono.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (mono.createOutputStream().release(), rate, 1, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** The first channel of a WAV file and its rate, as the editor reads a sample. */
bool readFirstChannel (const juce::File& file, std::vector<float>& samples, double& rate, int& channels)
{
    const auto reader = openWav (file);

    if (reader == nullptr)
        return false;

    rate = reader->sampleRate;
    channels = (int) reader->numChannels;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    samples.assign (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
    return true;
}

/** The former method, block by block. */
double formerPitch (std::vector<float> x, double rate)
{
    const float minFrequency = 50.0f;
    const float maxFrequency = 1600.0f;
    const int minLag = (int) (rate / maxFrequency);
    const int maxLag = (int) (rate / minFrequency);
    const int n = 2 * maxLag;

    juce::IIRFilter lowPass, highPass;
    lowPass.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, maxFrequency));
    highPass.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, minFrequency));

    std::vector<float> w ((std::size_t) n);
    std::vector<double> pitches;

    for (std::size_t start = 0; start + (std::size_t) n <= x.size(); start += (std::size_t) n)
    {
        float* const b = x.data() + start;
        lowPass.reset();
        highPass.reset();
        lowPass.processSamples (b, n);
        highPass.processSamples (b, n);

        float largest = 0.0f;

        for (int k = 0; k < n; ++k)
        {
            float sum = 0.0f;

            for (int j = 0; j < n - k; ++j)
                sum += b[j] * b[j + k];

            w[(std::size_t) k] = sum / (float) n;
            largest = std::max (largest, std::abs (w[(std::size_t) k]));
        }

        if (largest > 0.0f)
            for (auto& v : w)
                v /= largest;

        int crossing = 0;

        for (int k = 0; k < n - 1; ++k)
        {
            if (w[(std::size_t) k] >= 0.0f && w[(std::size_t) k + 1] < 0.0f)
            {
                crossing = k;
                break;
            }
        }

        int bestLag = -1;
        float best = -1.0f;

        for (int k = std::max (crossing, minLag); k < maxLag; ++k)
        {
            if (w[(std::size_t) k] > best)
            {
                best = w[(std::size_t) k];
                bestLag = k;
            }
        }

        if (bestLag > 0)
            pitches.push_back (rate / bestLag);
    }

    return vask::PitchDetector::combineBlockPitches (pitches);
}

double ourPitch (std::vector<float> x, double rate)
{
    vask::PitchDetector detector;
    detector.setSampleRate (rate);
    return detector.detectPitch (x.data(), (int) x.size());
}

/** Off by this many cents, or NaN for no pitch. */
double centsOff (double found, double expected)
{
    return found > 0.0 ? 1200.0 * std::log2 (found / expected) : std::nan ("");
}

bool isOctaveError (double cents)
{
    const double octaves = std::round (cents / 1200.0);
    return octaves != 0.0 && std::abs (cents - 1200.0 * octaves) <= 50.0;
}

struct Summary
{
    std::vector<double> errors; // NaN for no pitch

    void print (const char* method, const char* which) const
    {
        std::vector<double> found;
        int within = 0;
        int octaves = 0;

        for (const double e : errors)
        {
            if (std::isnan (e))
                continue;

            found.push_back (std::abs (e));
            within += std::abs (e) <= 50.0 ? 1 : 0;
            octaves += isOctaveError (e) ? 1 : 0;
        }

        std::sort (found.begin(), found.end());
        const std::size_t n = found.size();
        const double median = n == 0 ? std::nan ("")
                            : n % 2 == 1 ? found[n / 2]
                                         : 0.5 * (found[n / 2 - 1] + found[n / 2]);

        std::printf ("%-8s %-22s %5zu   %5.1f %%   %10.2f   %7d   %8zu\n", method, which, errors.size(),
                     errors.empty() ? 0.0 : 100.0 * within / (double) errors.size(), median, octaves,
                     errors.size() - n);
    }
};

int fail (const std::string& message)
{
    std::cerr << "pitch_accuracy: " << message << "\n";
    return 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::String fluidsynth, soundFont, work;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]);
        const juce::String value (argv[i + 1]);

        if (option == "--fluidsynth")
            fluidsynth = value;
        else if (option == "--soundfont")
            soundFont = value;
        else if (option == "--work")
            work = value;
        else
            return fail ("unknown option " + option.toStdString());
    }

    if (fluidsynth.isEmpty() || soundFont.isEmpty() || work.isEmpty())
        return fail ("usage: pitch_accuracy --fluidsynth PATH --soundfont FILE.sf2 --work DIR");

    const juce::File folder (work);

    if (! folder.createDirectory())
        return fail ("cannot create " + work.toStdString());

    Summary former[3], ours[3]; // [0]: up to 1600 Hz, [1]: above, [2]: all

    std::printf ("%-16s %-5s %6s %-7s %-6s %-5s %-7s %9s %9s %9s %9s\n", "instrument", "note", "rate", "layout",
                 "reverb", "late", "vibrato", "expected", "former", "ours", "cents");

    const GeneralMidiNotes renderer (folder, fluidsynth, juce::File (soundFont));

    for (const auto& note : notes())
    {
        // A note rendered before into the same folder is read again as it is.
        const auto stereo = renderer.render ({ note.program, note.midiNote, note.rate, 2.0, note.silenceBefore,
                                               note.reverb, 100, note.modulation });

        if (stereo == juce::File())
            return fail ("FluidSynth did not render " + note.fileStem());

        const auto wav = note.mono ? folder.getChildFile (note.fileStem() + ".wav") : stereo;

        if (note.mono && ! wav.existsAsFile() && ! mixDownToMono (stereo, wav))
            return fail ("cannot mix down " + wav.getFullPathName().toStdString());

        std::vector<float> samples;
        double rate = 0.0;
        int channels = 0;

        if (! readFirstChannel (wav, samples, rate, channels))
            return fail ("cannot read " + wav.getFullPathName().toStdString());

        const double expected = note.frequency();
        const double byFormer = formerPitch (samples, rate);
        const double byOurs = ourPitch (samples, rate);
        const int range = expected <= topFrequency ? 0 : 1;
        for (const int summary : { range, 2 })
        {
            former[summary].errors.push_back (centsOff (byFormer, expected));
            ours[summary].errors.push_back (centsOff (byOurs, expected));
        }

        std::printf ("%-16s %-5s %6d %-7s %-6s %-5s %-7s %9.2f %9.2f %9.2f %9.1f\n", note.instrument,
                     note.name().c_str(), (int) rate, channels == 1 ? "mono" : "stereo", note.reverb ? "yes" : "no",
                     note.silenceBefore > 0.0 ? "yes" : "no", note.modulation > 0 ? "yes" : "no", expected, byFormer,
                     byOurs, centsOff (byOurs, expected));
        std::fflush (stdout);
    }

    std::printf ("\n%-8s %-22s %5s   %7s   %10s   %7s   %8s\n", "method", "notes", "count", "<=50c", "median |c|",
                 "octave", "no pitch");
    former[0].print ("former", "up to 1600 Hz");
    ours[0].print ("ours", "up to 1600 Hz");
    former[1].print ("former", "above 1600 Hz (C7)");
    ours[1].print ("ours", "above 1600 Hz (C7)");
    former[2].print ("former", "all");
    ours[2].print ("ours", "all");
    return 0;
}
