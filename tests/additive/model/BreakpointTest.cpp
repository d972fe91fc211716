/*
 * Checks the values of a new Breakpoint, the energy bookkeeping of addNoiseEnergy, and the silent
 * breakpoints that BreakpointUtils makes a given time before or after another one. Bandwidth is
 * the noise share of the total energy, which is the square of the amplitude.
 */
#include "additive/model/Breakpoint.h"
#include "additive/model/BreakpointUtils.h"
#include "additive/model/PhaseCorrection.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Additive;

TEST (Breakpoint, DefaultIsAllZero)
{
    const Breakpoint bp;
    EXPECT_EQ (bp.frequency, 0.0);
    EXPECT_EQ (bp.amplitude, 0.0);
    EXPECT_EQ (bp.bandwidth, 0.0);
    EXPECT_EQ (bp.phase, 0.0);
}

TEST (Breakpoint, AddNoiseEnergyMovesEnergyBetweenSineAndNoise)
{
    struct Case { double amplitude, bandwidth, enoise, expectedAmplitude, expectedBandwidth; };
    // Adding 0.25 to an energy of 1 gives the amplitude sqrt(1.25) and the bandwidth 0.25 / 1.25 =
    // 0.2. The last case has no energy at all and must give zeros, not the NaN of 0 / 0.
    const Case cases[] = {
        { 1.0, 0.0, 0.0, 1.0, 0.0 },
        { 1.0, 0.0, 1.0, std::sqrt (2.0), 0.5 },
        { 1.0, 0.0, 0.25, std::sqrt (1.25), 0.2 },
        // More noise removed than there is: only the sinusoidal energy stays.
        { 1.0, 0.5, -2.0, std::sqrt (0.5), 0.0 },
        { 0.0, 0.0, 0.0, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        Breakpoint bp (440.0, c.amplitude, c.bandwidth, 0.3);
        bp.addNoiseEnergy (c.enoise);

        EXPECT_NEAR (bp.amplitude, c.expectedAmplitude, 1e-12) << c.enoise;
        EXPECT_NEAR (bp.bandwidth, c.expectedBandwidth, 1e-12) << c.enoise;
        EXPECT_EQ (bp.frequency, 440.0);
        EXPECT_EQ (bp.phase, 0.3);
    }
}

TEST (BreakpointUtils, NullBreakpointsRunIntoTheBreakpointsPhase)
{
    const Breakpoint bp (100.0, 0.5, 0.2, 0.0);

    const auto before = BreakpointUtils::makeNullBefore (bp, 0.001);
    EXPECT_EQ (before.frequency, 100.0);
    EXPECT_EQ (before.amplitude, 0.0);
    EXPECT_EQ (before.bandwidth, 0.0);
    // In 1 ms a 100 Hz partial runs through 0.1 cycles, or 0.2 pi: subtracted before the
    // breakpoint, added after it.
    EXPECT_DOUBLE_EQ (before.phase, -0.2 * pi);

    const auto after = BreakpointUtils::makeNullAfter (bp, 0.001);
    EXPECT_EQ (after.amplitude, 0.0);
    EXPECT_DOUBLE_EQ (after.phase, 0.2 * pi);

    // The remainder keeps the sign of its first operand and is not wrapped.
    const auto far = BreakpointUtils::makeNullBefore (Breakpoint (100.0, 1.0, 0.0, 0.0), 0.0085);
    // 8.5 ms is 0.85 cycles, hence -1.7 pi; wrapped it would have been 0.3 pi.
    EXPECT_NEAR (far.phase, std::fmod (-1.7 * pi, twoPi), 1e-12);
    EXPECT_LT (far.phase, -pi);
}
