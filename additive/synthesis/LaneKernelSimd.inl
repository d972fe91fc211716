// The vector kernel, written once against SIMDe's 256-bit interface: eight
// float lanes, one per partial. Included by LaneKernelBaseline.cpp (the
// build's baseline: SSE2 on x86-64, where SIMDe runs each 256-bit operation
// as two 128-bit ones, NEON on arm64) and LaneKernelAvx2.cpp (compiled with
// -mavx2 -mfma, chosen at run time). Before including, define
// ADDITIVE_KERNEL_ISA (an Isa), ADDITIVE_KERNEL_NAME (its text) and
// ADDITIVE_KERNEL_FUNCTIONS (the accessor's name).
//
// Nothing here has external linkage except the accessor, so code compiled
// for AVX2 is reached only through it.

#include "additive/synthesis/LaneKernelCommon.h"

#include <simde/x86/avx2.h>
#include <simde/x86/fma.h>

namespace Additive
{
namespace LaneKernel
{
namespace
{
    using Vector = simde__m256;
    using Integers = simde__m256i;

    inline Vector broadcast (float x) noexcept { return simde_mm256_set1_ps (x); }

    /** a * b + c: fused where the target has FMA. */
    inline Vector multiplyAdd (Vector a, Vector b, Vector c) noexcept
    {
#if defined(SIMDE_X86_FMA_NATIVE) || defined(__ARM_FEATURE_FMA)
        return simde_mm256_fmadd_ps (a, b, c);
#else
        return simde_mm256_add_ps (simde_mm256_mul_ps (a, b), c);
#endif
    }

    /** c - a * b. */
    inline Vector negativeMultiplyAdd (Vector a, Vector b, Vector c) noexcept
    {
#if defined(SIMDE_X86_FMA_NATIVE) || defined(__ARM_FEATURE_FMA)
        return simde_mm256_fnmadd_ps (a, b, c);
#else
        return simde_mm256_sub_ps (c, simde_mm256_mul_ps (a, b));
#endif
    }

#if defined(SIMDE_X86_FMA_NATIVE) || defined(__ARM_FEATURE_FMA)
    // pi/2 in three parts; with fused multiply-adds each q * part is exact.
    constexpr float halfPi1 = 3.1414794921875f * 0.5f;
    constexpr float halfPi2 = 0.00011315941810607910156f * 0.5f;
    constexpr float halfPi3 = 1.9841872589410058936e-09f * 0.5f;
    constexpr float halfPi4 = 0.0f;
#else
    // pi/2 in four parts of few significant bits, so that q * part is exact.
    constexpr float halfPi1 = 3.140625f * 0.5f;
    constexpr float halfPi2 = 0.0009670257568359375f * 0.5f;
    constexpr float halfPi3 = 6.2771141529083251953e-07f * 0.5f;
    constexpr float halfPi4 = 1.2154201256553420762e-10f * 0.5f;
#endif

    /** cos x as sin of x less an odd multiple q of pi/2: q = 2n + 1 with n
        the integer nearest to |x| / pi - 1/2, so the remainder lies in
        [-pi/2, pi/2]; its sine comes from a degree 9 odd minimax polynomial,
        negated for even n. About 17 operations, no branches, no lane
        selections; within 2.5e-7 of the exact cosine for |x| up to a few
        thousand radians. */
    inline Vector cosine (Vector x) noexcept
    {
        x = simde_mm256_andnot_ps (broadcast (-0.0f), x);

        // Adding 1.5 * 2^23 rounds to an integer, whose low bits are then
        // those of the sum's mantissa.
        constexpr float shifter = 12582912.0f;
        const Vector shifted = simde_mm256_add_ps (multiplyAdd (x, broadcast (0.318309886183790671538f), broadcast (-0.5f)),
                                                   broadcast (shifter));
        const Vector n = simde_mm256_sub_ps (shifted, broadcast (shifter));
        const Vector q = multiplyAdd (n, broadcast (2.0f), broadcast (1.0f));

        Vector d = negativeMultiplyAdd (q, broadcast (halfPi1), x);
        d = negativeMultiplyAdd (q, broadcast (halfPi2), d);
        d = negativeMultiplyAdd (q, broadcast (halfPi3), d);

        if constexpr (halfPi4 != 0.0f)
            d = negativeMultiplyAdd (q, broadcast (halfPi4), d);

        // cos x = (-1)^(n+1) sin d.
        const Integers signBit = simde_mm256_slli_epi32 (
            simde_mm256_andnot_si256 (simde_mm256_castps_si256 (shifted), simde_mm256_set1_epi32 (1)), 31);
        d = simde_mm256_xor_ps (d, simde_mm256_castsi256_ps (signBit));

        const Vector s = simde_mm256_mul_ps (d, d);
        Vector u = multiplyAdd (broadcast (2.6083159809786593541503e-06f), s, broadcast (-0.0001981069071916863322258f));
        u = multiplyAdd (u, s, broadcast (0.00833307858556509017944336f));
        u = multiplyAdd (u, s, broadcast (-0.166666597127914428710938f));
        return multiplyAdd (s, simde_mm256_mul_ps (u, d), d);
    }

    void render (LaneState& state, float* laneSums, int from, int to) noexcept
    {
        alignas (32) float frequencySteps[lanes], amplitudeSteps[lanes];

        for (int l = 0; l < lanes; ++l)
        {
            frequencySteps[l] = static_cast<float> (state.frequencyStep[l]);
            amplitudeSteps[l] = static_cast<float> (state.amplitudeStep[l]);
        }

        const Vector frequencyStep = simde_mm256_load_ps (frequencySteps);
        const Vector amplitudeStep = simde_mm256_load_ps (amplitudeSteps);

        for (int position = from; position < to;)
        {
            const int count = smaller (chunkSamples, to - position);
            ChunkBase base;
            beginChunk (state, base);

            const Vector phase = simde_mm256_load_ps (base.phase);
            const Vector frequency = simde_mm256_load_ps (base.frequency);
            const Vector amplitude = simde_mm256_load_ps (base.amplitude);
            float* sums = laneSums + position * lanes;

            for (int j = 0; j < count; ++j)
            {
                const float jf = static_cast<float> (j);
                const Vector offset = broadcast (jf);
                const Vector phaseJ = multiplyAdd (broadcast (0.5f * jf * jf), frequencyStep,
                                                   multiplyAdd (offset, frequency, phase));
                const Vector amplitudeJ = multiplyAdd (offset, amplitudeStep, amplitude);
                float* row = sums + j * lanes;
                simde_mm256_storeu_ps (row, multiplyAdd (amplitudeJ, cosine (phaseJ), simde_mm256_loadu_ps (row)));
            }

            advance (state, count);
            position += count;
        }
    }

    void renderNoisy (LaneState& state, float* laneSums, int from, int to) noexcept
    {
        alignas (32) float frequencySteps[lanes], amplitudeSteps[lanes], bandwidthSteps[lanes];

        for (int l = 0; l < lanes; ++l)
        {
            frequencySteps[l] = static_cast<float> (state.frequencyStep[l]);
            amplitudeSteps[l] = static_cast<float> (state.amplitudeStep[l]);
            bandwidthSteps[l] = static_cast<float> (state.bandwidthStep[l]);
        }

        const Vector frequencyStep = simde_mm256_load_ps (frequencySteps);
        const Vector amplitudeStep = simde_mm256_load_ps (amplitudeSteps);
        const Vector bandwidthStep = simde_mm256_load_ps (bandwidthSteps);
        const Vector coefficient = simde_mm256_loadu_ps (state.noiseCoefficient);
        const Vector inputScale = simde_mm256_loadu_ps (state.noiseInputScale);
        const Vector zero = broadcast (0.0f);
        const Vector one = broadcast (1.0f);
        const auto amountStep = static_cast<float> (state.noiseAmountStep);

        Integers generator = simde_mm256_loadu_si256 (reinterpret_cast<const Integers*> (state.noiseState));
        Vector low = simde_mm256_loadu_ps (state.noiseLow);
        Vector noise = simde_mm256_loadu_ps (state.noise);

        for (int position = from; position < to;)
        {
            const int count = smaller (chunkSamples, to - position);
            ChunkBase base;
            beginChunk (state, base);
            const auto amountBase = static_cast<float> (state.noiseAmount);

            const Vector phase = simde_mm256_load_ps (base.phase);
            const Vector frequency = simde_mm256_load_ps (base.frequency);
            const Vector amplitude = simde_mm256_load_ps (base.amplitude);
            const Vector bandwidthBase = simde_mm256_load_ps (base.bandwidth);
            float* sums = laneSums + position * lanes;

            for (int j = 0; j < count; ++j)
            {
                const float jf = static_cast<float> (j);
                const Vector offset = broadcast (jf);
                const Vector phaseJ = multiplyAdd (broadcast (0.5f * jf * jf), frequencyStep,
                                                   multiplyAdd (offset, frequency, phase));
                const Vector amplitudeJ = multiplyAdd (offset, amplitudeStep, amplitude);
                const Vector bandwidth = simde_mm256_min_ps (one, simde_mm256_max_ps (zero,
                    simde_mm256_mul_ps (multiplyAdd (offset, bandwidthStep, bandwidthBase), broadcast (amountBase + jf * amountStep))));

                generator = simde_mm256_xor_si256 (generator, simde_mm256_slli_epi32 (generator, 13));
                generator = simde_mm256_xor_si256 (generator, simde_mm256_srli_epi32 (generator, 17));
                generator = simde_mm256_xor_si256 (generator, simde_mm256_slli_epi32 (generator, 5));
                const Vector white = simde_mm256_mul_ps (simde_mm256_cvtepi32_ps (generator), inputScale);
                low = multiplyAdd (coefficient, simde_mm256_sub_ps (white, low), low);
                noise = multiplyAdd (coefficient, simde_mm256_sub_ps (low, noise), noise);

                const Vector gain = multiplyAdd (simde_mm256_sqrt_ps (bandwidth), noise,
                                                 simde_mm256_sqrt_ps (simde_mm256_sub_ps (one, bandwidth)));
                float* row = sums + j * lanes;
                simde_mm256_storeu_ps (row, multiplyAdd (simde_mm256_mul_ps (amplitudeJ, gain), cosine (phaseJ),
                                                         simde_mm256_loadu_ps (row)));
            }

            advance (state, count);
            position += count;
        }

        simde_mm256_storeu_si256 (reinterpret_cast<Integers*> (state.noiseState), generator);
        simde_mm256_storeu_ps (state.noiseLow, low);
        simde_mm256_storeu_ps (state.noise, noise);
    }

    inline float sumOfLanes (Vector v) noexcept
    {
        simde__m128 half = simde_mm_add_ps (simde_mm256_castps256_ps128 (v), simde_mm256_extractf128_ps (v, 1));
        half = simde_mm_add_ps (half, simde_mm_movehl_ps (half, half));
        half = simde_mm_add_ss (half, simde_mm_shuffle_ps (half, half, 1));
        return simde_mm_cvtss_f32 (half);
    }

    void reduce (const float* laneSums, float* out, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
            out[k] += sumOfLanes (simde_mm256_loadu_ps (laneSums + k * lanes));
    }

    void accumulate (const float* phases, const float* amplitudes, float* out, int count) noexcept
    {
        int i = 0;

        for (; i + lanes <= count; i += lanes)
        {
            const Vector sum = multiplyAdd (simde_mm256_loadu_ps (amplitudes + i), cosine (simde_mm256_loadu_ps (phases + i)),
                                            simde_mm256_loadu_ps (out + i));
            simde_mm256_storeu_ps (out + i, sum);
        }

        if (i < count)
        {
            alignas (32) float phase[lanes] = {}, amplitude[lanes] = {}, sum[lanes] = {};

            for (int k = i; k < count; ++k)
            {
                phase[k - i] = phases[k];
                amplitude[k - i] = amplitudes[k];
                sum[k - i] = out[k];
            }

            const Vector result = multiplyAdd (simde_mm256_load_ps (amplitude), cosine (simde_mm256_load_ps (phase)),
                                               simde_mm256_load_ps (sum));
            simde_mm256_store_ps (sum, result);

            for (int k = i; k < count; ++k)
                out[k] = sum[k - i];
        }
    }

    void evaluate (const float* phases, float* results, int count) noexcept
    {
        int i = 0;

        for (; i + lanes <= count; i += lanes)
            simde_mm256_storeu_ps (results + i, cosine (simde_mm256_loadu_ps (phases + i)));

        if (i < count)
        {
            alignas (32) float phase[lanes] = {}, result[lanes];

            for (int k = i; k < count; ++k)
                phase[k - i] = phases[k];

            simde_mm256_store_ps (result, cosine (simde_mm256_load_ps (phase)));

            for (int k = i; k < count; ++k)
                results[k] = result[k - i];
        }
    }
}

const Functions& ADDITIVE_KERNEL_FUNCTIONS() noexcept
{
    static constexpr Functions functions { ADDITIVE_KERNEL_ISA, ADDITIVE_KERNEL_NAME, render, renderNoisy, reduce, accumulate, evaluate };
    return functions;
}

} // namespace LaneKernel
} // namespace Additive
