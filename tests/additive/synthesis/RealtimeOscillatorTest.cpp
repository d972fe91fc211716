#include "additive/model/PhaseCorrection.h"
#include "additive/synthesis/RealtimeOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Additive;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr float untouched = 123.0f;

    /** The oscillator's recurrence written out sample by sample in double
        precision with the exact cosine: what the four-lane path must match. */
    struct Reference
    {
        double frequency, amplitude, phase;
        std::vector<double> samples;

        Reference (const Breakpoint& state, const Breakpoint& target, double scaling, int count, int length)
        {
            const double targetFrequency = scaling * target.frequency * twoPi / sampleRate;
            const double targetAmplitude = targetFrequency > pi ? 0.0 : target.amplitude;
            const double frequencyStep = (targetFrequency - state.frequency) / length;
            const double amplitudeStep = (targetAmplitude - state.amplitude) / length;

            double phi = state.phase;
            frequency = state.frequency;
            amplitude = state.amplitude;

            for (int k = 0; k < count; ++k)
            {
                samples.push_back (amplitude * std::cos (static_cast<double> (static_cast<float> (phi))));
                phi += frequency + frequencyStep / 2.0;
                frequency += frequencyStep;
                amplitude += amplitudeStep;
            }

            phase = wrapPhase (phi);
        }
    };
}

TEST (RealtimeOscillator, MatchesTheSampleBySampleRecurrenceForEveryLengthAroundTheFourLaneGroups)
{
    // Counts on both sides of the four-lane groups and of the internal chunk:
    // four lanes at a time while more than four samples remain, the rest with
    // the library cosine.
    const Breakpoint start (0.05, 0.2, 0.0, 2.5);                // radians per sample
    const Breakpoint target (3000.0, 0.7, 0.3, 0.0);             // Hz
    const double scaling = 1.5;

    for (const int count : { 1, 2, 3, 4, 5, 7, 8, 9, 63, 64, 65, 68, 69, 200, 1000 })
    {
        RealtimeOscillator osc;
        osc.setFrequencyScaling (scaling);
        osc.restoreEnvelopes (start);

        std::vector<float> out (1001, 0.25f);
        out[static_cast<std::size_t> (count)] = untouched;
        osc.oscillate (out.data(), out.data() + count, target, sampleRate, 1000);

        const Reference ref (start, target, scaling, count, 1000);

        for (int k = 0; k < count; ++k)
            ASSERT_NEAR (out[static_cast<std::size_t> (k)], 0.25 + ref.samples[static_cast<std::size_t> (k)], 2.0e-7)
                << "count " << count << ", sample " << k;

        EXPECT_EQ (out[static_cast<std::size_t> (count)], untouched) << count;
        EXPECT_EQ (osc.getFrequency(), ref.frequency) << count;
        EXPECT_EQ (osc.getAmplitude(), ref.amplitude) << count;
        EXPECT_EQ (osc.getPhase(), ref.phase) << count;
        EXPECT_EQ (osc.getBandwidth(), 0.3);
    }
}

TEST (RealtimeOscillator, ASegmentSplitAcrossBlocksReachesItsTarget)
{
    const Breakpoint start (0.02, 0.0, 0.0, 0.0);
    const Breakpoint target (1000.0, 0.5, 0.0, 0.0);

    RealtimeOscillator whole;
    whole.restoreEnvelopes (start);
    std::vector<float> once (300, 0.0f);
    whole.oscillate (once.data(), once.data() + 300, target, sampleRate, 300);

    RealtimeOscillator split;
    split.restoreEnvelopes (start);
    std::vector<float> twice (300, 0.0f);
    split.oscillate (twice.data(), twice.data() + 100, target, sampleRate, 300);
    split.oscillate (twice.data() + 100, twice.data() + 300, target, sampleRate, 200);

    const double targetFrequency = 1000.0 * twoPi / sampleRate;
    EXPECT_NEAR (whole.getFrequency(), targetFrequency, 1.0e-15);
    EXPECT_NEAR (split.getFrequency(), targetFrequency, 1.0e-15);
    EXPECT_NEAR (split.getAmplitude(), 0.5, 1.0e-14);

    for (std::size_t k = 0; k < once.size(); ++k)
        ASSERT_NEAR (twice[k], once[k], 1.0e-5) << k;
}

TEST (RealtimeOscillator, ZeroSamplesChangeOnlyTheBandwidthAndTheWrapOfThePhase)
{
    RealtimeOscillator osc;
    osc.restoreEnvelopes (Breakpoint (0.1, 0.3, 0.2, 5.0));

    float out = untouched;
    osc.oscillate (&out, &out, Breakpoint (2000.0, 0.9, 1.5, 1.0), sampleRate, 0);

    EXPECT_EQ (out, untouched);
    EXPECT_EQ (osc.getFrequency(), 0.1);
    EXPECT_EQ (osc.getAmplitude(), 0.3);
    EXPECT_EQ (osc.getBandwidth(), 1.0);
    EXPECT_DOUBLE_EQ (osc.getPhase(), 5.0 - twoPi);
}

TEST (RealtimeOscillator, LoadingClampsTheBandwidthAndSilencesFrequenciesAboveNyquist)
{
    struct Case { double hz; double bandwidth; double expectedAmplitude; double expectedBandwidth; };

    for (const Case c : { Case { 1000.0, -0.5, 0.4, 0.0 }, Case { 1000.0, 1.5, 0.4, 1.0 },
                          Case { 22000.0, 0.5, 0.4, 0.5 }, Case { 22100.0, 0.5, 0.0, 0.5 } })
    {
        RealtimeOscillator fromHz;
        fromHz.resetEnvelopes (Breakpoint (c.hz, 0.4, c.bandwidth, 0.0), sampleRate);
        EXPECT_EQ (fromHz.getAmplitude(), c.expectedAmplitude) << c.hz;
        EXPECT_EQ (fromHz.getBandwidth(), c.expectedBandwidth) << c.hz;

        RealtimeOscillator restored;
        restored.restoreEnvelopes (Breakpoint (c.hz * twoPi / sampleRate, 0.4, c.bandwidth, 0.0));
        EXPECT_EQ (restored.getAmplitude(), c.expectedAmplitude) << c.hz;
        EXPECT_EQ (restored.getBandwidth(), c.expectedBandwidth) << c.hz;
    }

    // The scaling counts: 15 kHz at twice the pitch is above 22.05 kHz.
    RealtimeOscillator scaled;
    scaled.setFrequencyScaling (2.0);
    scaled.resetEnvelopes (Breakpoint (15000.0, 0.4, 0.0, 0.0), sampleRate);
    EXPECT_EQ (scaled.getAmplitude(), 0.0);
}
