// What modulation costs the voices: 16 notes of 500 partials (noise at
// 100 %, a breakpoint every 115 samples) at 48 kHz through the processor,
// in blocks of 64 and 512 samples, against the same notes with nothing
// routed (every slot's source none, as an old project plays) measured in
// the same run, repetitions of the cases taking turns:
//   at rest  - a new instance: LFO 1 to the pitch by the mod wheel, which
//              is down, so that every note moves on its grid but nothing
//              moves;
//   routed   - both LFOs and all four slots: LFO 1 on the pitch (a
//              vibrato, within every segment), LFO 2 on the level, the mod
//              wheel (up) on the noise, the envelope on the pitch;
//   MPE      - nothing routed, the notes on an MPE controller's 15 member
//              channels, each channel's wheel swinging a semitone either way
//              at 3 Hz (a bend every block), so that every note's pitch
//              moves within its segments at every step of its grid.

#include "instrument/MurvaneAudioProcessor.h"
#include "instrument/ParameterTable.h"

#include "BenchmarkClock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int voices = 16;
    constexpr int partialsPerNote = 500;
    constexpr int spacing = 115;        // samples between breakpoints
    constexpr double noteSeconds = 1.2;
    constexpr int timedSamples = 24000;
    constexpr int warmUpSamples = 4800; // every partial has started (after 50 ms)
    constexpr int repetitions = 15;

    Additive::PartialList benchmarkPartials()
    {
        std::mt19937 random (2024);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        Additive::PartialList partials;
        const int breakpoints = static_cast<int> (noteSeconds * sampleRate / spacing);

        for (int p = 0; p < partialsPerNote; ++p)
        {
            Additive::Partial partial;
            partial.setLabel (p);
            const double centre = 50.0 * std::pow (100.0, unit (random));
            double amplitude = 0.0005 + 0.002 * unit (random);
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

    using Settings = std::vector<std::pair<const char*, double>>;

    const Settings nothingRouted { { "Mod 1 Source", 0.0 } };
    const Settings atRest {};
    const Settings routed {
        { "Mod 1 Via", 0.0 }, { "Mod 1 Amount", 50.0 / 12.0 },
        { "Mod 2 Source", 2.0 }, { "Mod 2 Target", 1.0 }, { "Mod 2 Amount", 30.0 },
        { "Mod 3 Source", 3.0 }, { "Mod 3 Target", 2.0 }, { "Mod 3 Amount", -50.0 },
        { "Mod 4 Source", 8.0 }, { "Mod 4 Amount", 1.0 }, { "LFO 2 Rate", 3.0 }, { "LFO 2 Shape", 1.0 },
    };

    constexpr int memberChannels = 15;

    /** The lower MPE zone with members member channels (0: none, an
        ordinary controller again). */
    void configureMpe (juce::MidiBuffer& midi, int members)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 101, 0), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 100, 6), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 6, members), 0);
    }

    /** CPU seconds the timed samples of one repetition take. */
    double play (MurvaneAudioProcessor& processor, const Settings& settings, int modWheel, int blockSize, bool mpe = false)
    {
        // From a new instance's modulation, whatever the last turn left.
        auto& parameters = processor.getParameterSet();
        for (const auto& [name, value] : routed)
            parameters.set (name, ParameterTable::find (name)->newInstance, nullptr);
        parameters.set ("Mod 1 Source", ParameterTable::find ("Mod 1 Source")->newInstance, nullptr);

        for (const auto& [name, value] : settings)
            parameters.set (name, value, nullptr);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        processor.reset();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, modWheel), 0);

        if (mpe)
            configureMpe (midi, memberChannels);

        auto channelOf = [mpe] (int v) { return mpe ? 2 + v % memberChannels : 1; };

        for (int v = 0; v < voices; ++v)
            midi.addEvent (juce::MidiMessage::noteOn (channelOf (v), 48 + v, (juce::uint8) 100), 0);

        double seconds = 0.0;

        for (int done = 0; done < warmUpSamples + timedSamples; done += blockSize)
        {
            buffer.clear();

            // A semitone of the 48 a member channel's wheel bends by.
            for (int channel = 2; mpe && channel < 2 + memberChannels; ++channel)
                midi.addEvent (juce::MidiMessage::pitchWheel (
                                   channel, 8192 + (int) std::lround (170.0 * std::sin (2.0 * M_PI * 3.0 * done / sampleRate
                                                                                        + channel))),
                               0);

            const auto start = ThreadClock::now();
            processor.processBlock (buffer, midi);
            const double spent = ThreadClock::now().since (start).cpu;
            midi.clear();

            if (done >= warmUpSamples)
                seconds += spent;
        }

        // The notes end at once, before the next repetition's.
        for (int channel = 1; channel <= 16; ++channel)
            midi.addEvent (juce::MidiMessage::allSoundOff (channel), 0);

        if (mpe)
            configureMpe (midi, 0);

        processor.processBlock (buffer, midi);
        return seconds;
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("%d voices x %d partials, noise 100 %%, a breakpoint every %d samples, %.0f kHz; medians of %d "
                 "repetitions of %d samples, against nothing routed:\n",
                 voices, partialsPerNote, spacing, sampleRate / 1000.0, repetitions, timedSamples);

    for (const int blockSize : { 64, 512 })
    {
        MurvaneAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        auto partials = benchmarkPartials();
        processor.installPartials (partials, 440.0);

        std::vector<double> plain, rest, modulated, expressed;

        for (int r = 0; r < repetitions; ++r)
        {
            plain.push_back (play (processor, nothingRouted, 100, blockSize));
            rest.push_back (play (processor, atRest, 0, blockSize));
            modulated.push_back (play (processor, routed, 100, blockSize));
            expressed.push_back (play (processor, nothingRouted, 100, blockSize, true));
        }

        const double reference = median (plain);
        std::printf ("blocks of %3d: nothing routed %.2f of one core; at rest %.3fx it, two LFOs and four slots "
                     "routed %.3fx it, MPE bends on every note %.3fx it\n",
                     blockSize, reference * sampleRate / timedSamples, median (rest) / reference,
                     median (modulated) / reference, median (expressed) / reference);
    }

    return 0;
}
