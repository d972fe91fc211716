/*
 * Checks that gathering several partials' samples in one call gives bit for bit what gathering
 * them one at a time gives, and that gathered samples land only in their own range. Identical
 * ramps go through both routes, and the outputs and the ramps' end states are then compared. A
 * second check compares one partial with a cosine stepped sample by sample.
 */
#include "additive/synthesis/PartialSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Additive;

namespace
{
    using Ramp = RealtimeOscillator::Ramp;

    Ramp makeRamp (int p)
    {
        // Every p gives a different ramp, so swapped lanes would show. The fourth value even
        // changes sign: -1.5e-4 for p = 0, 1.5e-4 for p = 3.
        return { 0.5f - p, 0.01 + 0.7 * p, 0.1 * (p + 1), 1.0e-4 * (p - 1.5), -3.0e-4 * p, false };
    }

    /** What count samples of the ramps add to a block of zeros. */
    template <int numPartials>
    std::vector<float> render (Ramp (&ramps)[numPartials], bool together, int count)
    {
        PartialSamples samples[numPartials];
        // One stretch of capacity samples per partial, so errors in two partials cannot cancel in
        // a sum.
        std::vector<float> out (static_cast<std::size_t> (numPartials * PartialSamples::capacity), 0.0f);
        int indices[numPartials];
        Ramp* rampPointers[numPartials];
        PartialSamples* samplePointers[numPartials];

        for (int p = 0; p < numPartials; ++p)
        {
            samples[p].clear();
            indices[p] = p; // different offsets, as walks at different positions have
            rampPointers[p] = &ramps[p];
            samplePointers[p] = &samples[p];
        }

        if (together)
            PartialSamples::gatherTogether<numPartials> (rampPointers, samplePointers, indices, count);
        else
            for (int p = 0; p < numPartials; ++p)
                samples[p].gather (ramps[p], indices[p], count);

        for (int p = 0; p < numPartials; ++p)
            samples[p].addTo (out.data() + p * PartialSamples::capacity, indices[p], indices[p] + count);

        return out;
    }

    template <int numPartials>
    void expectTogetherEqualsEach (int count)
    {
        // Two copies, because gathering moves a ramp on and both routes must start from the same
        // state.
        Ramp together[numPartials], each[numPartials];

        for (int p = 0; p < numPartials; ++p)
            together[p] = each[p] = makeRamp (p);

        EXPECT_EQ (render (together, true, count), render (each, false, count)) << numPartials << " partials, " << count << " samples";

        for (int p = 0; p < numPartials; ++p)
        {
            // Equal end states matter as much as equal samples, since the next gather continues
            // from them.
            EXPECT_EQ (together[p].phase, each[p].phase);
            EXPECT_EQ (together[p].frequency, each[p].frequency);
            EXPECT_EQ (together[p].amplitude, each[p].amplitude);
        }
    }
}

TEST (PartialSamples, GatheringTogetherGivesExactlyWhatGatheringEachGives)
{
    for (const int count : { 1, 4, 7, 60 })
    {
        expectTogetherEqualsEach<2> (count);
        expectTogetherEqualsEach<3> (count);
        expectTogetherEqualsEach<4> (count);
    }
}

TEST (PartialSamples, TailSamplesAndIncompleteGroupsAddWhereTheyBelong)
{
    // Four-lane samples at 3..8, tail samples at 9..11; nothing else changes.
    Ramp ramp = makeRamp (1);
    // Copied before gathering advances ramp, so it still holds the state for sample 3.
    Ramp reference = ramp;
    PartialSamples samples;
    samples.clear();
    samples.gather (ramp, 3, 6);
    samples.gatherTail (ramp, 9, 3);

    // Starting from ones shows that addTo adds instead of overwriting.
    std::vector<float> out (16, 1.0f);
    samples.addTo (out.data(), 3, 12);

    for (int k = 0; k < 16; ++k)
    {
        if (k < 3 || k >= 12)
        {
            EXPECT_EQ (out[static_cast<std::size_t> (k)], 1.0f) << k;
            continue;
        }

        EXPECT_NEAR (out[static_cast<std::size_t> (k)], 1.0 + reference.amplitude * std::cos (static_cast<double> (reference.phase)), 3.0e-7) << k;
        // Stepped only inside the range: k = 3 sees the start state, k = 11 the state eight steps
        // later.
        reference.step();
    }
}
