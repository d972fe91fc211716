// Struck and plucked notes, low ones included, rendered with FluidSynth,
// loaded as a new instance loads them and played at their own pitch: the
// attack must come when the original's does, with its energy, nothing may
// sound before the original does, and the sustain must match as well as it
// did before attacks were restored.

#include "../TempFolder.h"
#include "GeneralMidiNotes.h"
#include "InstrumentTestSupport.h"

#include "instrument/loading/SampleAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>

using namespace InstrumentTest;

namespace
{
    struct PercussiveNote
    {
        const char* name;
        int program;
        int midiNote;
        double sampleRate;
        double silenceBefore; // seconds of silence the file starts with
    };

    const PercussiveNote percussiveNotes[] = {
        { "piano C2", 0, 36, 44100.0, 0.05 },
        { "piano C4", 0, 60, 96000.0, 0.0 },
        { "nylon guitar E2", 24, 40, 44100.0, 0.0 },
        { "nylon guitar E3", 24, 52, 96000.0, 0.05 },
        { "steel guitar G2", 25, 43, 96000.0, 0.05 },
        { "steel guitar D4", 25, 62, 44100.0, 0.0 },
        { "marimba A2", 12, 45, 96000.0, 0.0 },
        { "marimba C5", 12, 72, 44100.0, 0.05 },
        { "vibraphone F3", 11, 53, 44100.0, 0.05 },
        { "vibraphone C5", 11, 72, 96000.0, 0.0 },
        { "pizzicato strings C3", 45, 48, 44100.0, 0.0 },
        { "pizzicato strings G3", 45, 55, 96000.0, 0.05 },
    };

    double noteFrequency (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    // Silence counts as -120 dB.
    double decibels (double ratio) { return 10.0 * std::log10 (std::max (ratio, 1e-12)); }

    /** A signal's energy on a grid of 1 ms steps, and what is measured on it:
        the onset is the first step whose energy comes within 20 dB of the
        loudest step's, where the sound starts the first within 30 dB. */
    class EnergyGrid
    {
    public:
        EnergyGrid (const std::vector<double>& signal, double rate)
            : x (signal), step (std::max (1, (int) std::lround (rate / 1000.0)))
        {
            for (std::size_t i = 0; i < x.size(); i += (std::size_t) step)
                steps.push_back (energy (i, i + (std::size_t) step));
        }

        int onsetStep (double withinPeak = 0.01) const
        {
            const double loudest = *std::max_element (steps.begin(), steps.end());
            const auto it = std::find_if (steps.begin(), steps.end(), [=] (double e) { return e >= withinPeak * loudest; });
            return (int) (it - steps.begin());
        }

        /** Energy of the samples in [first, last) steps. */
        double energyOfSteps (int first, int last) const
        {
            return energy ((std::size_t) first * (std::size_t) step, (std::size_t) last * (std::size_t) step);
        }

        double total() const { return energy (0, x.size()); }

    private:
        double energy (std::size_t begin, std::size_t end) const
        {
            double sum = 0.0;

            for (std::size_t i = begin; i < std::min (end, x.size()); ++i)
                sum += x[i] * x[i];

            return sum;
        }

        const std::vector<double>& x;
        int step;
        std::vector<double> steps;
    };

    struct AttackFigures
    {
        int onsetShift;         // ms: the render's onset minus the original's
        double first3, first10; // dB: energy of the first 3 and 10 ms from the original's onset, render over original
        double before;          // dB: the render's energy before the original's sound starts, over the original's
        double steady;          // dB: the difference's energy from 100 to 600 ms after the onset, over the original's
    };

    AttackFigures measure (const std::vector<double>& original, const std::vector<double>& render, double rate)
    {
        const EnergyGrid source (original, rate), played (render, rate);
        const int onset = source.onsetStep();
        const int soundStart = source.onsetStep (0.001);

        std::vector<double> difference (original.size());
        for (std::size_t i = 0; i < original.size(); ++i)
            difference[i] = render[i] - original[i];

        const EnergyGrid residual (difference, rate);
        const auto ratio = [&] (const EnergyGrid& grid, int from, int to)
        { return decibels (grid.energyOfSteps (from, to) / source.energyOfSteps (from, to)); };

        return { played.onsetStep() - onset, ratio (played, onset, onset + 3), ratio (played, onset, onset + 10),
                 decibels (played.energyOfSteps (0, soundStart) / source.total()),
                 ratio (residual, onset + 100, onset + 600) };
    }

    /** The file analysed as the processor analyses it, at 0.8 times the
        note's pitch, restoring attacks as new instances do or not, as
        projects saved before did; the mean of the rendered channels, played
        at the note's own pitch with the key held to the end. */
    std::vector<double> loadAndPlay (const juce::File& wav, const PercussiveNote& note, bool restoresAttacks,
                                     std::vector<double>& original)
    {
        SampleAnalyzer::Request request;
        request.filePath = wav.getFullPathName();
        request.frequencyResolution = 0.8 * noteFrequency (note.midiNote);
        request.keepsSamples = true;
        request.restoresAttacks = restoresAttacks;

        SampleAnalyzer analyzer;
        auto result = analyzer.run (request);
        original = result.samples;

        MurvaneAudioProcessor processor;
        processor.prepareToPlay (note.sampleRate, 512);
        processor.installPartials (result.partials, noteFrequency (note.midiNote));

        // A first, empty block takes the sound up.
        juce::AudioBuffer<float> none (2, 0);
        juce::MidiBuffer noEvents;
        processor.processBlock (none, noEvents);

        const int length = (int) original.size();
        const auto out = render (processor, { { 0, juce::MidiMessage::noteOn (1, note.midiNote, (juce::uint8) 127) } },
                                 length, 512);

        std::vector<double> mean ((std::size_t) length);
        for (std::size_t i = 0; i < mean.size(); ++i)
            mean[i] = 0.5 * ((double) out.left[i] + (double) out.right[i]);

        return mean;
    }

    void print (const char* name, double rate, const char* analysis, const AttackFigures& f)
    {
        std::cout << std::fixed << std::setprecision (1) << std::setw (22) << name << std::setw (7) << (int) rate
                  << std::setw (10) << analysis << ": onset " << std::setw (3) << f.onsetShift << " ms, first 3 ms "
                  << std::setw (6) << f.first3 << " dB, first 10 ms " << std::setw (6) << f.first10 << " dB, before "
                  << std::setw (6) << f.before << " dB, steady " << std::setw (6) << f.steady << " dB\n";
    }

    double median (std::vector<double> values)
    {
        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }
}

TEST (PercussiveNotes, StartWhenTheOriginalDoesWithItsEnergyNothingBeforeAndTheSustainAsBefore)
{
    const auto folder = makeUniqueTempFolder ("murvane-percussive-notes");
    const GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();

    std::vector<double> first3, smeared3;

    for (const auto& note : percussiveNotes)
    {
        SCOPED_TRACE (note.name);
        const auto wav = notes.render ({ note.program, note.midiNote, note.sampleRate, 1.5, note.silenceBefore });
        ASSERT_TRUE (wav.existsAsFile());

        std::vector<double> original;
        const auto smearedRender = loadAndPlay (wav, note, false, original);
        const auto restoredRender = loadAndPlay (wav, note, true, original);
        const auto smeared = measure (original, smearedRender, note.sampleRate);
        const auto restored = measure (original, restoredRender, note.sampleRate);
        print (note.name, note.sampleRate, "smeared", smeared);
        print (note.name, note.sampleRate, "restored", restored);

        EXPECT_LE (std::abs (restored.onsetShift), 1);
        EXPECT_GE (restored.first10, -6.0);
        EXPECT_LT (restored.before, -40.0);
        EXPECT_LE (restored.steady, smeared.steady + 0.5);

        first3.push_back (restored.first3);
        smeared3.push_back (smeared.first3);
    }

    std::cout << "median of the first 3 ms: " << median (smeared3) << " dB smeared, " << median (first3) << " dB restored\n";
    EXPECT_LE (std::abs (median (first3)), 3.0);
    folder.deleteRecursively();
}
