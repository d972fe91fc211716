// timbre_distance: how close the instrument's timbre comes to a real
// instrument's across the keyboard, when it plays notes far from its sample's
// pitch.
//
// The real notes: General MIDI notes rendered with FluidSynth and the FluidR3
// sound font (piano, nylon guitar, violin, cello, choir, trumpet, flute,
// clarinet) at every semitone from C2 to C6, 2 s held and a second of release,
// velocity 100, at 44.1 kHz. Each is compared with the same note played
//   - "one sample": by the instrument with the C4 note as its sample, as it
//     plays every note today;
//   - "nearest zone": by the instrument with the nearest of that instrument's
//     notes at C2, F#2, C3, ..., C6 (every 6 semitones) as its sample, a note
//     halfway between two of them taking the lower: what a zone map of
//     samples every 6 semitones plays where each note sounds its zone alone;
//   - "resampled": by a plain sampler, the C4 note read faster or slower by
//     the notes' frequency ratio (band-limited, so that nothing folds back),
//     as a reference;
//   - "resampled zone": by the same plain sampler from the nearest zone's
//     note, a reference for the nearest zone;
//   - "zone map": by the instrument holding all those notes as its zones,
//     laid out as it lays them out (a note halfway between two roots
//     taking the higher), each note playing its zone alone (Morph off);
//   - "morph": the same zone map with Morph on, a note between two roots
//     playing their partials interpolated.
// Each sample loads as a host restores a project that names it, with a new
// instance's settings, its pitch the note's and its resolution 0.8 times
// that (as the editor proposes); each note plays from a note-on for as long
// as the real note lasts.
//
// The measure is TimbreDistance (tools/TimbreDistance.h): the median over
// sixth-octave bands, from 0.7 f0 to 16 kHz, of the absolute difference of
// the long-term spectra's levels in dB, after matching the rendering's power
// over the bands to the real note's, with bands floored 60 dB below the real
// note's loudest. Printed: the median over the notes within 4 semitones of
// the sample that plays them and over those 12 semitones or more from it,
// per instrument and over all; for the zones (never more than 3 semitones
// away), the median over all notes and over the notes between the zones'
// roots, and how far the nearest zone's is from 4 dB.
//
// The real notes are themselves a sampler's: the sound font plays each
// instrument from a few samples, each over a span of keys, so a note from the
// same font sample as the zone's root is the root's note resampled (and the
// resampled zone gives it back within a fraction of a dB), while one across
// the font's split is another recording. The nearest zone's "other sf"
// column takes only those: notes where a zone's sample must stand for a
// different recording, which is what a morph between zones has to improve.
//
//   timbre_distance [--work DIR] [--jobs N] [--quick] [--notes]
//
// --quick measures piano and violin at every third semitone only (a check
// that it runs); --notes prints every note's distances too. The notes and
// renders are made on N threads (default 3); the FluidSynth renders are kept
// in the work folder for the next run.

#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterNames.h"

#include "GeneralMidiNotes.h"
#include "TimbreDistance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int lowestNote = 36, highestNote = 84; // C2 to C6
constexpr int oneSampleNote = 60;                // C4
constexpr int zoneSpacing = 6;
constexpr int blockSize = 512;

struct Instrument
{
    const char* name;
    int program;
};

const Instrument allInstruments[] = { { "piano", 0 },    { "nylon guitar", 24 }, { "violin", 40 }, { "cello", 42 },
                                      { "choir", 52 },   { "trumpet", 56 },      { "flute", 73 },  { "clarinet", 71 } };

enum Way
{
    oneSample,
    nearestZone,
    resampled,
    resampledZone,
    zoneMap,
    morphing,
    numWays
};

const char* const wayNames[numWays] = { "one sample", "nearest zone", "resampled", "resampled zone", "zone map", "morph" };

double noteFrequency (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

/** The root of the zone that plays a note: the nearest, the lower of two as
    near. */
int nearestRoot (int note)
{
    const int below = lowestNote + (note - lowestNote) / zoneSpacing * zoneSpacing;
    return note - below <= zoneSpacing / 2 || below + zoneSpacing > highestNote ? below : below + zoneSpacing;
}

/** Runs work (0 .. count - 1) on threads threads, each taking the next. */
void runInParallel (int threads, size_t count, const std::function<void (size_t)>& work)
{
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < std::max (1, threads); ++t)
        workers.emplace_back ([&]
                              {
                                  for (size_t i = next++; i < count; i = next++)
                                      work (i);
                              });
    for (auto& worker : workers)
        worker.join();
}

/** The instrument with one sample loaded as a restored project loads it. */
class SamplePlayer
{
public:
    SamplePlayer (const juce::File& sample, int rootNote, bool morph = false)
    {
        processor.setShowsLoadingWindows (false);
        auto& parameters = processor.getParameterSet();
        parameters.set (ParameterNames::morph, morph ? 1.0 : 0.0, nullptr);
        const auto path = sample.getFullPathName().toStdString();
        parameters.setData (ParameterNames::samplePath, path.data(), path.size(), nullptr);
        parameters.set (ParameterNames::samplePitch, noteFrequency (rootNote), nullptr);
        parameters.set (ParameterNames::resolution, 0.8 * noteFrequency (rootNote), nullptr);

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.prepareToPlay (rate, blockSize);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
    }

    /** The instrument with the first sample loaded so, and the others added
        as zones at their roots. */
    SamplePlayer (const std::vector<juce::File>& samples, const std::vector<int>& rootNotes, bool morph)
        : SamplePlayer (samples.front(), rootNotes.front(), morph)
    {
        std::vector<ZoneSettings> zones;
        for (size_t i = 1; i < samples.size(); ++i)
            zones.push_back ({ samples[i].getFullPathName(), 0.8 * noteFrequency (rootNotes[i]), false,
                               noteFrequency (rootNotes[i]) });
        for (const auto& refusal : processor.addZones (zones))
            refused += refusal;
        processor.waitForLoad();
    }

    juce::String failure() const
    {
        if (refused.isNotEmpty())
            return refused;
        for (const auto& zone : processor.getInstalledInstrument()->sounds)
            if (zone->hasFailed() || ! zone->hasPartials())
                return zone->path + ": " + (zone->hasFailed() ? zone->reason : juce::String ("no partials"));
        return {};
    }

    /** The note from its note-on, the mean of the two channels, for frames
        samples; then the key goes up and the release is left to end. */
    std::vector<double> play (int note, size_t frames)
    {
        std::vector<double> out;
        out.reserve (frames);
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (size_t done = 0; done < frames; done += blockSize)
        {
            juce::MidiBuffer midi;
            if (done == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            render (buffer, midi);
            for (int i = 0; i < blockSize && done + (size_t) i < frames; ++i)
                out.push_back (0.5 * (buffer.getSample (0, i) + buffer.getSample (1, i)));
        }

        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        render (buffer, off);
        for (int block = 0; block < (int) (0.1 * rate) / blockSize; ++block)
        {
            juce::MidiBuffer none;
            render (buffer, none);
        }
        return out;
    }

private:
    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    MurvaneAudioProcessor processor;
    juce::String refused;
};

/** A plain sampler's note: x read at ratio times its speed, through a
    windowed sinc whose cut-off follows the ratio, so that reading faster
    folds nothing back. */
std::vector<double> varispeed (const std::vector<double>& x, double ratio, size_t frames)
{
    const double cutoff = std::min (1.0, 1.0 / ratio); // of the Nyquist frequency
    const double halfWidth = 16.0 / cutoff;            // input samples each side
    std::vector<double> out (frames, 0.0);
    for (size_t i = 0; i < frames; ++i)
    {
        const double at = (double) i * ratio;
        const auto first = (long) std::ceil (at - halfWidth), last = (long) std::floor (at + halfWidth);
        double sum = 0.0;
        for (long j = std::max (0L, first); j <= std::min ((long) x.size() - 1, last); ++j)
        {
            const double t = at - (double) j;
            const double u = M_PI * cutoff * t;
            const double sinc = std::abs (u) < 1e-12 ? 1.0 : std::sin (u) / u;
            const double window = 0.42 + 0.5 * std::cos (M_PI * t / halfWidth) + 0.08 * std::cos (2.0 * M_PI * t / halfWidth);
            sum += x[(size_t) j] * cutoff * sinc * window;
        }
        out[i] = sum;
    }
    return out;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? std::nan ("") : (v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

struct Options
{
    juce::File work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("murvane-timbre-distance");
    int threads = 3;
    bool quick = false;
    bool everyNote = false;
    bool valid = true;
};

Options parse (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--work" && i + 1 < argc)
            options.work = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--jobs" && i + 1 < argc)
            options.threads = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--quick")
            options.quick = true;
        else if (arg == "--notes")
            options.everyNote = true;
        else
            options.valid = false;
    }
    return options;
}

/** One instrument's real notes and what each way of playing them measured. */
struct Measured
{
    Instrument instrument;
    std::vector<int> notes;
    std::vector<double> distance[numWays]; // by note

    size_t indexOf (int note) const { return (size_t) (std::find (notes.begin(), notes.end(), note) - notes.begin()); }
};

/** Where a way's sample lies from the note it plays, in semitones. */
int semitonesFromSample (Way way, int note)
{
    return std::abs (note - (way == oneSample || way == resampled ? oneSampleNote : nearestRoot (note)));
}

/** A column of the summary: the median of a way's distances over the notes
    it includes. */
struct Column
{
    Way way;
    const char* title;
    std::function<bool (const Measured&, size_t note)> includes;
};

/** The sound font plays the real note from another of its samples than the
    zone's root: the root's real note read at the note's pitch does not
    give it back (from the same sample it comes within a fraction of a dB). */
bool fromAnotherFontSample (const Measured& m, size_t n) { return m.distance[resampledZone][n] > 1.0; }

std::vector<Column> columns()
{
    auto within4 = [] (Way way) { return [way] (const Measured& m, size_t n) { return semitonesFromSample (way, m.notes[n]) <= 4; }; };
    auto from12 = [] (Way way) { return [way] (const Measured& m, size_t n) { return semitonesFromSample (way, m.notes[n]) >= 12; }; };
    auto every = [] (const Measured&, size_t) { return true; };
    auto between = [] (const Measured& m, size_t n) { return semitonesFromSample (nearestZone, m.notes[n]) > 0; };
    auto otherFontSample = [between] (const Measured& m, size_t n) { return between (m, n) && fromAnotherFontSample (m, n); };
    return { { oneSample, "C4 <=4", within4 (oneSample) },         { oneSample, "C4 >=12", from12 (oneSample) },
             { nearestZone, "zone all", every },                   { nearestZone, "between", between },
             { nearestZone, "other sf", otherFontSample },         { resampled, "C4 <=4", within4 (resampled) },
             { resampled, "C4 >=12", from12 (resampled) },         { resampledZone, "zone all", every },
             { resampledZone, "between", between },                { zoneMap, "map all", every },
             { zoneMap, "between", between },               { morphing, "morph all", every },
             { morphing, "between", between },              { morphing, "other sf", otherFontSample } };
}

void printSummary (const std::vector<Measured>& measured)
{
    const auto table = columns();
    std::printf ("\nmedian distance in dB: %-26s %-33s %-18s %-18s %s\n", "one sample at C4,", "nearest zone (every 6 st),",
                 "resampled C4,", "resampled nearest zone,", "the instrument's zone map, alone and morphing");
    std::printf ("%-14s", "instrument");
    for (const auto& column : table)
        std::printf (" %8s", column.title);
    std::printf ("\n");

    std::vector<std::vector<double>> pooled (table.size());
    auto row = [] (const char* name, const std::vector<std::vector<double>>& figures)
    {
        std::printf ("%-14s", name);
        for (const auto& f : figures)
            std::printf (" %8.2f", median (f));
        std::printf ("\n");
    };

    for (const auto& m : measured)
    {
        std::vector<std::vector<double>> figures (table.size());
        for (size_t c = 0; c < table.size(); ++c)
            for (size_t n = 0; n < m.notes.size(); ++n)
                if (table[c].includes (m, n))
                {
                    figures[c].push_back (m.distance[table[c].way][n]);
                    pooled[c].push_back (m.distance[table[c].way][n]);
                }
        row (m.instrument.name, figures);
    }
    row ("all", pooled);
    std::printf ("<=4, >=12: the notes within 4 semitones of C4, and 12 or more from it; all: every note; between: the\n"
                 "notes off the zones' roots; other sf: those of them the sound font plays from another of its samples\n"
                 "than the root's\n");

    std::printf ("\nnearest zone against the goal (median over all notes below 4 dB):\n");
    auto goal = [] (const char* name, double all)
    {
        std::printf ("  %-14s %6.2f dB  %s by %.2f dB\n", name, all, all < 4.0 ? "meets it" : "misses it", std::abs (all - 4.0));
    };
    for (const auto& m : measured)
        goal (m.instrument.name, median (m.distance[nearestZone]));
    goal ("all", median (pooled[2]));

    std::printf ("\nmorphing against the goal (median over all notes below 4 dB):\n");
    for (const auto& m : measured)
        goal (m.instrument.name, median (m.distance[morphing]));
    goal ("all", median (pooled[11]));
}

void printNotes (const Measured& m)
{
    std::printf ("\n%s: note, distance in dB (semitones from the sample)\n", m.instrument.name);
    for (size_t n = 0; n < m.notes.size(); ++n)
    {
        std::printf ("  %3d", m.notes[n]);
        for (int way = 0; way < numWays; ++way)
            std::printf ("   %-12s %6.2f (%2d)", wayNames[way], m.distance[way][n], semitonesFromSample ((Way) way, m.notes[n]));
        std::printf ("\n");
    }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto options = parse (argc, argv);
    if (! options.valid)
    {
        std::cerr << "usage: timbre_distance [--work DIR] [--jobs N] [--quick] [--notes]\n";
        return 2;
    }
    options.work.createDirectory();

    GeneralMidiNotes generalMidi (options.work);
    if (! generalMidi.isAvailable())
    {
        std::cerr << "timbre_distance: " << generalMidi.describeMissing() << '\n';
        return 1;
    }

    std::vector<Measured> measured;
    for (const auto& instrument : allInstruments)
    {
        if (options.quick && instrument.program != 0 && instrument.program != 40)
            continue;
        Measured m { instrument, {}, {} };
        for (int note = lowestNote; note <= highestNote; note += options.quick ? 3 : 1)
            m.notes.push_back (note);
        for (auto& d : m.distance)
            d.assign (m.notes.size(), std::nan (""));
        measured.push_back (std::move (m));
    }

    auto noteFile = [&] (int program, int note)
    {
        GeneralMidiNotes::Note n;
        n.program = program;
        n.midiNote = note;
        n.sampleRate = rate;
        n.seconds = 2.0;
        n.velocity = 100;
        return generalMidi.render (n);
    };

    // Every note that is heard or played from, rendered and read.
    std::vector<std::pair<size_t, int>> wanted; // instrument, note
    for (size_t i = 0; i < measured.size(); ++i)
        for (int note = lowestNote; note <= highestNote; ++note)
            if (std::find (measured[i].notes.begin(), measured[i].notes.end(), note) != measured[i].notes.end()
                || note == oneSampleNote || nearestRoot (note) == note)
                wanted.emplace_back (i, note);

    std::vector<std::vector<std::vector<double>>> source (measured.size(), std::vector<std::vector<double>> (highestNote + 1));
    std::atomic<bool> failed { false };
    std::cerr << "rendering " << wanted.size() << " notes with FluidSynth\n";
    runInParallel (options.threads, wanted.size(), [&] (size_t w)
    {
        const auto [i, note] = wanted[w];
        double fileRate = 0.0;
        source[i][(size_t) note] = GeneralMidiNotes::readMono (noteFile (measured[i].instrument.program, note), fileRate);
        if (source[i][(size_t) note].empty() || fileRate != rate)
            failed = true;
    });
    if (failed)
    {
        std::cerr << "timbre_distance: a note could not be rendered\n";
        return 1;
    }

    // The loads: for each instrument, its C4 note, and the zones' roots.
    struct Load
    {
        size_t instrument;
        int root;
        Way way;
    };
    std::vector<Load> loads;
    for (size_t i = 0; i < measured.size(); ++i)
    {
        loads.push_back ({ i, oneSampleNote, oneSample });
        loads.push_back ({ i, lowestNote, zoneMap });
        loads.push_back ({ i, lowestNote, morphing });
        for (int root = lowestNote; root <= highestNote; root += zoneSpacing)
            loads.push_back ({ i, root, nearestZone });
    }

    std::cerr << "loading " << loads.size() << " samples and playing them\n";
    runInParallel (options.threads, loads.size(), [&] (size_t l)
    {
        const auto load = loads[l];
        auto& m = measured[load.instrument];
        std::vector<juce::File> samples;
        std::vector<int> roots;
        const bool map = load.way == zoneMap || load.way == morphing;
        for (int root = load.root; root <= (map ? highestNote : load.root); root += zoneSpacing)
        {
            samples.push_back (noteFile (m.instrument.program, root));
            roots.push_back (root);
        }
        SamplePlayer player (samples, roots, load.way == morphing);
        if (player.failure().isNotEmpty())
        {
            std::cerr << m.instrument.name << " at " << load.root << ": " << player.failure() << '\n';
            failed = true;
            return;
        }
        for (size_t n = 0; n < m.notes.size(); ++n)
        {
            const int note = m.notes[n];
            if (load.way == nearestZone && nearestRoot (note) != load.root)
                continue;
            const auto& real = source[load.instrument][(size_t) note];
            m.distance[load.way][n] = TimbreDistance (real, rate, noteFrequency (note)).of (player.play (note, real.size()));
        }
    });

    std::cerr << "resampling\n";
    std::vector<std::pair<size_t, size_t>> resamplings;
    for (size_t i = 0; i < measured.size(); ++i)
        for (size_t n = 0; n < measured[i].notes.size(); ++n)
            resamplings.emplace_back (i, n);
    runInParallel (options.threads, resamplings.size(), [&] (size_t r)
    {
        // Plain names, not a structured binding: the lambda below captures them.
        const size_t i = resamplings[r].first, n = resamplings[r].second;
        auto& m = measured[i];
        const int note = m.notes[n];
        const auto& real = source[i][(size_t) note];
        const TimbreDistance distance (real, rate, noteFrequency (note));
        auto resampledFrom = [&] (int root)
        { return distance.of (varispeed (source[i][(size_t) root], noteFrequency (note) / noteFrequency (root), real.size())); };
        m.distance[resampled][n] = resampledFrom (oneSampleNote);
        m.distance[resampledZone][n] = resampledFrom (nearestRoot (note));
    });

    if (failed)
        return 1;

    if (options.everyNote)
        for (const auto& m : measured)
            printNotes (m);
    printSummary (measured);
    return 0;
}
