/*
 * Checks the oscillator's state arithmetic without rendering audio: a segment either ramps through
 * beginRamp, advance and endRamp, or is skipped, and the getters then show what was stored.
 * Breakpoints passed to beginRamp and resetEnvelopes are in Hz and get scaled, while
 * restoreEnvelopes takes radians per sample as they stand.
 */
#include "additive/model/PhaseCorrection.h"
#include "additive/synthesis/RealtimeOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Additive;

namespace
{
    constexpr double sampleRate = 44100.0;
}

TEST (RealtimeOscillator, ARampReachesItsTargetAndZeroSamplesChangeOnlyTheBandwidthAndTheWrapOfThePhase)
{
    RealtimeOscillator osc;
    osc.setFrequencyScaling (1.5);
    osc.restoreEnvelopes (Breakpoint (0.05, 0.2, 0.0, 2.5));

    auto ramp = osc.beginRamp (Breakpoint (3000.0, 0.7, 0.3, 0.0), sampleRate, 1000, 1000);
    // 4500 Hz after scaling is about 0.6411 radians per sample, so the step from 0.05 is about
    // 0.000591.
    const double targetFrequency = 1.5 * 3000.0 * twoPi / sampleRate;
    EXPECT_EQ (ramp.targetFrequency, targetFrequency);
    EXPECT_EQ (ramp.targetAmplitude, 0.7);
    EXPECT_NEAR (ramp.frequencyStep, (targetFrequency - 0.05) / 1000.0, 1.0e-18);
    EXPECT_FALSE (ramp.silent);
    // Bandwidth takes the target's value as soon as the ramp begins; it is not interpolated.
    EXPECT_EQ (osc.getBandwidth(), 0.3);

    // The closed form of the trapezoidal recurrence.
    auto stepped = ramp;
    double phase = ramp.phase, frequency = ramp.frequency;

    for (int k = 0; k < 1000; ++k)
    {
        // Phase must use the frequency from before its update; swapping the two lines would add
        // about 0.59 radians over the ramp.
        phase += frequency + 0.5 * ramp.frequencyStep;
        frequency += ramp.frequencyStep;
    }

    stepped.advance (1000, true);
    EXPECT_NEAR (stepped.phase, phase, 1.0e-9);
    EXPECT_EQ (stepped.frequency, targetFrequency);
    EXPECT_EQ (stepped.amplitude, 0.7);

    osc.endRamp (stepped);
    EXPECT_EQ (osc.getFrequency(), targetFrequency);
    // The ramp's phase grows unwrapped, here to about 348 radians, and is wrapped only once
    // endRamp stores it.
    EXPECT_NEAR (osc.getPhase(), wrapPhase (phase), 1.0e-9);

    RealtimeOscillator still;
    still.restoreEnvelopes (Breakpoint (0.1, 0.3, 0.2, 5.0));
    still.skipSegment (Breakpoint (2000.0, 0.9, 1.5, 1.0));
    EXPECT_EQ (still.getFrequency(), 0.1);
    EXPECT_EQ (still.getAmplitude(), 0.3);
    EXPECT_EQ (still.getBandwidth(), 1.0);
    // 5.0 lies above pi, so one turn comes off, giving about -1.283; the skipped breakpoint's
    // phase of 1.0 is not used.
    EXPECT_DOUBLE_EQ (still.getPhase(), 5.0 - twoPi);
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
        // No sample rate is passed here, so the limit is pi: 22100 Hz becomes about 3.1487 and is
        // silenced.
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
