/*
 * Measures a single-precision cosine that works on arrays against std::cos in double precision. A
 * dense sweep bounds the error over wide ranges, a second set of phases probes both sides of the
 * octant boundaries, and the last test checks that accumulate adds to its output instead of
 * overwriting it.
 */
#include "additive/synthesis/FourLaneCosine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Additive;

namespace
{
    // Sweeps count evenly spaced phases from -range to range, both ends included, so count must be
    // at least 2. The reference takes the phase already rounded to float, which keeps the rounding
    // of the input out of the measured error.
    double maxErrorOver (double range, int count)
    {
        std::vector<float> phases (static_cast<std::size_t> (count));
        std::vector<float> results (phases.size());

        for (int i = 0; i < count; ++i)
            phases[static_cast<std::size_t> (i)] = static_cast<float> (-range + 2.0 * range * i / (count - 1));

        FourLaneCosine::evaluate (phases.data(), results.data(), count);

        double maxError = 0.0;

        for (std::size_t i = 0; i < phases.size(); ++i)
            maxError = std::max (maxError, std::fabs (results[i] - std::cos (static_cast<double> (phases[i]))));

        return maxError;
    }
}

TEST (FourLaneCosine, StaysWithinSinglePrecisionOfTheExactCosineOverAWidePhaseRange)
{
    // The synthesizer's phases stay within a few hundred radians for normal
    // blocks and within 8192 pi for the longest; beyond that the three-part
    // reduction slowly loses bits.
    struct Case { double range; double tolerance; };

    // 8192 pi is about 25736, so the last case, with its looser tolerance, is the one that covers
    // the longest blocks.
    for (const Case c : { Case { 4.0, 1.0e-7 }, Case { 300.0, 1.0e-7 }, Case { 8192.0, 1.0e-7 }, Case { 30000.0, 1.0e-6 } })
        EXPECT_LT (maxErrorOver (c.range, 2000000), c.tolerance) << "phases within +-" << c.range;
}

TEST (FourLaneCosine, OctantBoundariesAndSignsAreRight)
{
    const double quarterPi = std::atan (1.0);
    std::vector<float> phases;

    for (int k = -16; k <= 16; ++k)
        for (const double offset : { -1.0e-3, 0.0, 1.0e-3 })
            phases.push_back (static_cast<float> (k * quarterPi + offset));

    // The loops above make 33 * 3 = 99 phases; one zero brings the count to 100, a multiple of
    // four.
    while (phases.size() % 4 != 0)
        phases.push_back (0.0f);

    std::vector<float> results (phases.size());
    FourLaneCosine::evaluate (phases.data(), results.data(), static_cast<int> (phases.size()));

    for (std::size_t i = 0; i < phases.size(); ++i)
        EXPECT_NEAR (results[i], std::cos (static_cast<double> (phases[i])), 1.0e-7) << "phase " << phases[i];
}

TEST (FourLaneCosine, AccumulateAddsAmplitudeTimesCosine)
{
    const float phases[8] = { 0.0f, 1.0f, -2.0f, 3.0f, 40.0f, -50.0f, 600.0f, 3.14159265f };
    const float amplitudes[8] = { 0.5f, 0.25f, 1.0f, 0.0f, 2.0f, -1.0f, 0.125f, 1.0f };
    // Starting from 1 instead of 0 makes an overwrite show up as an error of 1.
    float out[9] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 7.0f };

    FourLaneCosine::accumulate (phases, amplitudes, out, 8);

    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (out[i], 1.0 + amplitudes[i] * std::cos (static_cast<double> (phases[i])), 3.0e-7) << i;

    EXPECT_EQ (out[8], 7.0f); // nothing written past count
}
