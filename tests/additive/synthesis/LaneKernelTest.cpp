#include "additive/synthesis/LaneKernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

using namespace Additive;

namespace
{
    /** Every kernel compiled in that this processor runs. */
    std::vector<const LaneKernel::Functions*> kernels()
    {
        std::vector<const LaneKernel::Functions*> result;

        // find gives null for a kernel that is not available, and the tests then cover the
        // remaining ones only.
        for (const auto isa : { LaneKernel::Isa::scalar, LaneKernel::Isa::baseline, LaneKernel::Isa::avx2 })
            if (const auto* functions = LaneKernel::find (isa))
                result.push_back (functions);

        return result;
    }

    // count must be at least 2, as the spacing divides by count - 1. The exact cosine is taken of
    // the float phase the kernel receives, so the rounding of the input does not count as an
    // error.
    double maxErrorOver (const LaneKernel::Functions& kernel, double range, int count)
    {
        std::vector<float> phases (static_cast<std::size_t> (count));
        std::vector<float> results (phases.size());

        for (int i = 0; i < count; ++i)
            phases[static_cast<std::size_t> (i)] = static_cast<float> (-range + 2.0 * range * i / (count - 1));

        kernel.evaluate (phases.data(), results.data(), count);

        double maxError = 0.0;

        for (std::size_t i = 0; i < phases.size(); ++i)
            maxError = std::max (maxError, std::fabs (results[i] - std::cos (static_cast<double> (phases[i]))));

        return maxError;
    }
}

TEST (LaneKernel, TheScalarKernelIsAlwaysThereAndTheActiveOneIsAvailable)
{
    ASSERT_NE (LaneKernel::find (LaneKernel::Isa::scalar), nullptr);
    // Compares addresses: active and find must hand out the same table, not equal copies.
    EXPECT_EQ (LaneKernel::find (LaneKernel::active().isa), &LaneKernel::active());

#if ADDITIVE_TEST_SIMD
    EXPECT_NE (LaneKernel::active().isa, LaneKernel::Isa::scalar) << "a vector build picks a vector kernel";
#else
    EXPECT_EQ (LaneKernel::active().isa, LaneKernel::Isa::scalar);
#endif

    ASSERT_TRUE (LaneKernel::select (LaneKernel::Isa::scalar));
    EXPECT_EQ (LaneKernel::active().isa, LaneKernel::Isa::scalar);
    // The selection outlasts the test, so the best kernel is put back for whatever runs next.
    LaneKernel::selectBest();
}

TEST (LaneKernel, TheCosineStaysWithinSinglePrecisionOfTheExactCosineOverAWidePhaseRange)
{
    // The synthesizer hands the cosine phases within about 17 pi (a chunk of
    // 16 samples from a phase reduced into (-pi, pi]); the reduction by
    // parts of pi holds far beyond that and only slowly loses bits. Two
    // units in the last place of values near 1 (seen: 1.2e-7).
    struct Case { double range; double tolerance; };

    // The 17 pi mentioned above are about 53 radians, well inside the second range; the wider
    // ranges show how the error grows.
    for (const auto* kernel : kernels())
        for (const Case c : { Case { 4.0, 2.0e-7 }, Case { 300.0, 2.0e-7 }, Case { 8192.0, 2.0e-7 }, Case { 30000.0, 1.0e-6 } })
            EXPECT_LT (maxErrorOver (*kernel, c.range, 2000000), c.tolerance) << kernel->name << ", phases within +-" << c.range;
}

TEST (LaneKernel, OctantBoundariesAndSignsAreRight)
{
    const double quarterPi = std::atan (1.0);
    std::vector<float> phases;

    for (int k = -16; k <= 16; ++k)
        for (const double offset : { -1.0e-3, 0.0, 1.0e-3 })
            phases.push_back (static_cast<float> (k * quarterPi + offset));

    // The 99 phases are left unpadded. That is a multiple of neither four nor eight, so the
    // kernels also have to get the leftover phases right.
    for (const auto* kernel : kernels())
    {
        std::vector<float> results (phases.size());
        kernel->evaluate (phases.data(), results.data(), static_cast<int> (phases.size()));

        for (std::size_t i = 0; i < phases.size(); ++i)
            EXPECT_NEAR (results[i], std::cos (static_cast<double> (phases[i])), 1.0e-7) << kernel->name << ", phase " << phases[i];
    }
}

TEST (LaneKernel, AccumulateAddsAmplitudeTimesCosineForAnyCount)
{
    const float phases[11] = { 0.0f, 1.0f, -2.0f, 3.0f, 40.0f, -50.0f, 600.0f, 3.14159265f, 0.5f, -0.25f, 7.0f };
    const float amplitudes[11] = { 0.5f, 0.25f, 1.0f, 0.0f, 2.0f, -1.0f, 0.125f, 1.0f, 0.5f, 2.0f, -3.0f };

    for (const auto* kernel : kernels())
    {
        // The counts cover nothing at all, fewer than a group of eight, exactly one group, and a
        // group with two left over.
        for (const int count : { 0, 3, 8, 10 })
        {
            float out[11];
            std::fill (out, out + 11, 1.0f);
            // A marker just past the part to be written; with the largest count, 10, it still fits
            // in the 11 elements.
            out[count] = 7.0f;

            kernel->accumulate (phases, amplitudes, out, count);

            for (int i = 0; i < count; ++i)
                EXPECT_NEAR (out[i], 1.0 + amplitudes[i] * std::cos (static_cast<double> (phases[i])), 1.0e-6)
                    << kernel->name << ", " << i;

            EXPECT_EQ (out[count], 7.0f) << kernel->name; // nothing written past count
        }
    }
}

TEST (LaneKernel, RenderFollowsTheRecurrenceInEveryLaneAndReduceAddsTheLanes)
{
    // Eight ramps, rendered over 100 samples in uneven pieces, against the
    // sample-by-sample recurrence in double precision with the exact cosine.
    // The bound is single-precision rounding of the phase handed to the
    // cosine: within a chunk of 16 samples it reaches about 17 pi, whose
    // rounding, with that of j times the frequency, is up to about 6e-6
    // radians; times the amplitudes (3.6 in all) that allows 2e-5. We ask
    // for 1e-5 (seen: 2.2e-6).
    constexpr int total = 100;
    LaneKernel::LaneState start {};

    for (int l = 0; l < LaneKernel::lanes; ++l)
    {
        start.phase[l] = -3.0 + 0.8 * l;
        start.frequency[l] = 0.05 + 0.38 * l;       // up to almost pi
        start.amplitude[l] = 0.1 * (l + 1);
        start.frequencyStep[l] = (l % 2 == 0 ? 1.0 : -1.0) * 1.0e-4;
        // Over 100 samples this takes 0.1 off each amplitude, so lane 0 fades from 0.1 to 0 by the
        // end.
        start.amplitudeStep[l] = -1.0e-3;
    }

    // Starts at the same 0.25 as the output below, which shows that reduce adds to what is there.
    std::vector<double> expected (total, 0.25);

    for (int l = 0; l < LaneKernel::lanes; ++l)
    {
        double phase = start.phase[l], frequency = start.frequency[l], amplitude = start.amplitude[l];

        for (int k = 0; k < total; ++k)
        {
            expected[static_cast<std::size_t> (k)] += amplitude * std::cos (phase);
            // Half the step is added because the frequency moves during the sample. Summed over n
            // samples this gives n * frequency + n * n / 2 * step, the closed form used for the
            // final phase below.
            phase += frequency + 0.5 * start.frequencyStep[l];
            frequency += start.frequencyStep[l];
            amplitude += start.amplitudeStep[l];
        }
    }

    for (const auto* kernel : kernels())
    {
        LaneKernel::LaneState state = start;
        // One value per lane and sample; from and to below are sample positions within this one
        // buffer, not lengths.
        std::vector<float> sums (total * LaneKernel::lanes, 0.0f);

        // The pieces are 7, 33, 1 and 59 samples long: shorter than a chunk of 16, two chunks and
        // one over, a single sample, and three chunks and 11 over. A state not fully written back
        // at the end of a piece would spoil the next one.
        for (const auto& [from, to] : { std::pair { 0, 7 }, std::pair { 7, 40 }, std::pair { 40, 41 }, std::pair { 41, total } })
            kernel->render (state, sums.data(), from, to);

        std::vector<float> out (total + 1, 0.25f);
        kernel->reduce (sums.data(), out.data(), total);

        for (int k = 0; k < total; ++k)
            EXPECT_NEAR (out[static_cast<std::size_t> (k)], expected[static_cast<std::size_t> (k)], 1.0e-5) << kernel->name << ", sample " << k;

        EXPECT_EQ (out[total], 0.25f) << kernel->name;

        for (int l = 0; l < LaneKernel::lanes; ++l)
        {
            EXPECT_NEAR (state.frequency[l], start.frequency[l] + total * start.frequencyStep[l], 1.0e-13) << kernel->name;
            EXPECT_NEAR (state.amplitude[l], start.amplitude[l] + total * start.amplitudeStep[l], 1.0e-13) << kernel->name;
            const double phase = start.phase[l] + total * start.frequency[l] + 0.5 * total * total * start.frequencyStep[l];
            // The kernel may keep its phase reduced, so only the difference modulo a full turn is
            // compared.
            EXPECT_NEAR (std::remainder (state.phase[l] - phase, 6.283185307179586), 0.0, 1.0e-11) << kernel->name;
        }
    }
}

TEST (LaneKernel, RenderNoisyPlaysTheSameNoiseInEveryKernel)
{
    // Eight lanes with bandwidth ramps (one at 0 throughout, one clamped at
    // 1) under a rising noise amount, rendered in uneven pieces, against the
    // same generator and low-pass in double precision with the exact sine
    // and cosine. The generators' states match exactly; the output within
    // single-precision rounding of the phase (as above) and of the filters,
    // with noise gains up to about 4. Each lane's noise has a band of its
    // own.
    constexpr int total = 300;
    LaneKernel::LaneState start {};

    for (int l = 0; l < LaneKernel::lanes; ++l)
    {
        const LaneKernel::NoiseFilter filter = LaneKernel::noiseFilterFor (40.0 + 150.0 * l, 48000.0);
        start.noiseCoefficient[l] = filter.coefficient;
        start.noiseInputScale[l] = filter.inputScale;
        start.phase[l] = -3.0 + 0.8 * l;
        start.frequency[l] = 0.05 + 0.38 * l;
        start.amplitude[l] = 0.1 * (l + 1);
        start.frequencyStep[l] = (l % 2 == 0 ? 1.0 : -1.0) * 1.0e-4;
        start.amplitudeStep[l] = -1.0e-4;
        start.bandwidth[l] = l == 0 ? 0.0 : 0.125 * l;
        start.bandwidthStep[l] = l == 0 ? 0.0 : (l % 2 == 0 ? 1.0e-3 : -1.0e-3);
        start.noiseState[l] = 0x9e3779b9u * static_cast<std::uint32_t> (l + 1);
        start.noiseLow[l] = 0.1f * static_cast<float> (l);
        start.noise[l] = -0.05f * static_cast<float> (l);
    }

    start.noiseAmount = 0.5;
    start.noiseAmountStep = 1.0e-3;

    std::vector<double> expected (total, 0.0);
    std::uint32_t endStates[LaneKernel::lanes];

    for (int l = 0; l < LaneKernel::lanes; ++l)
    {
        double phase = start.phase[l], frequency = start.frequency[l], amplitude = start.amplitude[l];
        double low = start.noiseLow[l], noise = start.noise[l];
        std::uint32_t x = start.noiseState[l];

        for (int k = 0; k < total; ++k)
        {
            const double b = std::clamp ((start.bandwidth[l] + k * start.bandwidthStep[l]) * (start.noiseAmount + k * start.noiseAmountStep),
                                         0.0, 1.0);
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const double coefficient = start.noiseCoefficient[l];
            low += coefficient * (static_cast<std::int32_t> (x) * static_cast<double> (start.noiseInputScale[l]) - low);
            noise += coefficient * (low - noise);
            expected[static_cast<std::size_t> (k)] += amplitude * (std::sqrt (b) * noise + std::sqrt (1.0 - b)) * std::cos (phase);
            phase += frequency + 0.5 * start.frequencyStep[l];
            frequency += start.frequencyStep[l];
            amplitude += start.amplitudeStep[l];
        }

        endStates[l] = x;
    }

    for (const auto* kernel : kernels())
    {
        LaneKernel::LaneState state = start;
        std::vector<float> sums (total * LaneKernel::lanes, 0.0f);

        for (const auto& [from, to] : { std::pair { 0, 7 }, std::pair { 7, 40 }, std::pair { 40, 41 }, std::pair { 41, total } })
            kernel->renderNoisy (state, sums.data(), from, to);

        std::vector<float> out (total, 0.0f);
        kernel->reduce (sums.data(), out.data(), total);
        double worst = 0.0;

        for (int k = 0; k < total; ++k)
            worst = std::max (worst, std::fabs (out[static_cast<std::size_t> (k)] - expected[static_cast<std::size_t> (k)]));

        EXPECT_LT (worst, 5.0e-5) << kernel->name;
        EXPECT_NEAR (state.noiseAmount, start.noiseAmount + total * start.noiseAmountStep, 1.0e-12) << kernel->name;

        for (int l = 0; l < LaneKernel::lanes; ++l)
        {
            EXPECT_EQ (state.noiseState[l], endStates[l]) << kernel->name << ", lane " << l;
            EXPECT_NEAR (state.bandwidth[l], start.bandwidth[l] + total * start.bandwidthStep[l], 1.0e-12) << kernel->name;
        }

        // Lane 0 has no bandwidth: as render() plays it.
        LaneKernel::LaneState alone {};
        alone.phase[0] = start.phase[0];
        alone.frequency[0] = start.frequency[0];
        alone.amplitude[0] = start.amplitude[0];
        alone.frequencyStep[0] = start.frequencyStep[0];
        alone.amplitudeStep[0] = start.amplitudeStep[0];
        LaneKernel::LaneState noisy = alone;
        noisy.noiseState[0] = 1;
        noisy.noiseAmount = 1.0;
        const LaneKernel::NoiseFilter filter = LaneKernel::noiseFilterFor (320.0, 48000.0);
        noisy.noiseCoefficient[0] = filter.coefficient;
        noisy.noiseInputScale[0] = filter.inputScale;
        std::vector<float> plain (total * LaneKernel::lanes, 0.0f), withNoise (plain.size(), 0.0f);
        kernel->render (alone, plain.data(), 0, total);
        kernel->renderNoisy (noisy, withNoise.data(), 0, total);
        EXPECT_EQ (plain, withNoise) << kernel->name;
    }
}
