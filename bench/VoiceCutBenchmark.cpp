// What a block costs when every voice is stopped at once (all sound off, a
// new sound, or sixteen new notes taking every voice), against the blocks
// before it in the same run:
// 16 voices of 500 partials with the noise at 100 % (the new-instance
// value) and a breakpoint every 115 samples, in blocks of 64 samples at
// 48 kHz. Each repetition starts the notes afresh, plays some blocks, cuts
// them all at the start of a block and plays on; the CPU time of every
// block around the cut is kept, and the medians over the repetitions are
// compared with the median block before the cut.

#include "instrument/MurvaneAudioProcessor.h"

#include "BenchmarkClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int voices = 16;
    constexpr int partialsPerNote = 500;
    constexpr int spacing = 115;                // samples between breakpoints
    constexpr double noteSeconds = 1.0;
    constexpr int blocksBefore = 8;             // timed blocks before the cut
    constexpr int blocksAfter = 8;              // the cut's and those after it
    constexpr int warmUpBlocks = 40;            // every partial has started (after 50 ms)
    constexpr int repetitions = 101;

    Additive::PartialList benchmarkPartials (unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        Additive::PartialList partials;
        const int breakpoints = static_cast<int> (noteSeconds * sampleRate / spacing);

        for (int p = 0; p < partialsPerNote; ++p)
        {
            Additive::Partial partial;
            partial.setLabel (p);
            const double centre = 50.0 * std::pow (100.0, unit (random));
            double amplitude = 0.0005 + 0.002 * unit (random);

            // Partials start in the first 50 ms, so that segment changes
            // spread evenly over the blocks.
            const double start = unit (random) * 0.05;

            for (int b = 0; b < breakpoints; ++b)
            {
                const double frequency = centre * (1.0 + 0.005 * (2.0 * unit (random) - 1.0));
                amplitude = std::clamp (amplitude * (0.7 + 0.6 * unit (random)), 1.0e-5, 0.005);
                partial.insert (start + b * spacing / sampleRate,
                                Additive::Breakpoint (frequency, amplitude, 0.1 * unit (random), unit (random)));
            }

            partials.push_back (partial);
        }

        return partials;
    }

    double median (std::vector<double> values)
    {
        std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2), values.end());
        return values[values.size() / 2];
    }
}

enum class Cut { allSoundOff, newSound, steal };

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    // Two sounds, taken in turn; the processor keeps what it is given.
    const Additive::PartialList sounds[] = { benchmarkPartials (2024), benchmarkPartials (2025) };
    int sound = 0;

    auto install = [&] {
        auto partials = sounds[sound ^= 1];
        processor.installPartials (partials, 440.0);
    };

    install();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    auto renderBlock = [&] {
        buffer.clear();
        const auto start = ThreadClock::now();
        processor.processBlock (buffer, midi);
        midi.clear();
        return ThreadClock::now().since (start).cpu;
    };

    renderBlock();   // the audio thread picks the sound up

    const std::pair<Cut, const char*> cuts[] = {
        { Cut::allSoundOff, "all sound off" },
        { Cut::newSound, "a new sound" },
        { Cut::steal, "sixteen new notes" },
    };

    std::printf ("%d voices x %d partials, noise 100 %%, blocks of %d at %.0f kHz, medians of %d repetitions; from "
                 "the block where every voice stops on, each block against the median block before it:\n",
                 voices, partialsPerNote, blockSize, sampleRate / 1000.0, repetitions);

    for (const auto& [cut, name] : cuts)
    {
        std::vector<std::vector<double>> times (blocksBefore + blocksAfter);

        for (int r = 0; r < repetitions; ++r)
        {
            processor.reset();

            for (int v = 0; v < voices; ++v)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + v, (juce::uint8) 100), 0);

            for (int b = 0; b < warmUpBlocks; ++b)
                renderBlock();

            for (int b = 0; b < blocksBefore + blocksAfter; ++b)
            {
                if (b == blocksBefore)
                {
                    if (cut == Cut::allSoundOff)
                        midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
                    else if (cut == Cut::newSound)
                        install();
                    else
                        for (int v = 0; v < voices; ++v)
                            midi.addEvent (juce::MidiMessage::noteOn (1, 70 + v, (juce::uint8) 100), 0);
                }

                times[(size_t) b].push_back (renderBlock());
            }
        }

        std::vector<double> before;

        for (int b = 0; b < blocksBefore; ++b)
            before.push_back (median (times[(size_t) b]));

        const double reference = median (before);
        double worst = 0.0;
        std::printf ("%s (a block before costs %.0f us):", name, reference * 1.0e6);

        for (int b = blocksBefore; b < blocksBefore + blocksAfter; ++b)
        {
            const double ratio = median (times[(size_t) b]) / reference;
            worst = std::max (worst, ratio);
            std::printf (" %.2fx", ratio);
        }

        // With new notes, the blocks after the stop play them beside the
        // fades; the stop's block against the next one tells the spike apart.
        const double next = median (times[(size_t) blocksBefore + 1]);
        std::printf ("; the dearest %.2fx (target at most 1.5x); the block of the stop %.2fx the next one\n", worst,
                     median (times[(size_t) blocksBefore]) / next);
    }

    return 0;
}
