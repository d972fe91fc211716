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

    /** The scalar kernel's cosine, eight lanes at a time, without branches. */
    inline Vector cosine (Vector x) noexcept
    {
        // cos is even: work on |x|.
        x = simde_mm256_andnot_ps (broadcast (-0.0f), x);

        // j = the even integer nearest to x / (pi/4), rounding odd octants up.
        Integers j = simde_mm256_cvttps_epi32 (simde_mm256_mul_ps (x, broadcast (fourOverPi)));
        j = simde_mm256_and_si256 (simde_mm256_add_epi32 (j, simde_mm256_set1_epi32 (1)), simde_mm256_set1_epi32 (~1));
        const Vector y = simde_mm256_cvtepi32_ps (j);

        Vector r = negativeMultiplyAdd (y, broadcast (quarterPi1), x);
        r = negativeMultiplyAdd (y, broadcast (quarterPi2), r);
        r = negativeMultiplyAdd (y, broadcast (quarterPi3), r);

        // Octants 2 and 6 (mod 8) need sin of the remainder; 2 and 4 are negative.
        const Vector useSine = simde_mm256_castsi256_ps (
            simde_mm256_cmpeq_epi32 (simde_mm256_and_si256 (j, simde_mm256_set1_epi32 (2)), simde_mm256_set1_epi32 (2)));
        const Vector signBit = simde_mm256_castsi256_ps (simde_mm256_slli_epi32 (
            simde_mm256_and_si256 (simde_mm256_add_epi32 (j, simde_mm256_set1_epi32 (2)), simde_mm256_set1_epi32 (4)), 29));

        const Vector z = simde_mm256_mul_ps (r, r);

        Vector c = multiplyAdd (broadcast (cosC0), z, broadcast (cosC1));
        c = multiplyAdd (c, z, broadcast (cosC2));
        c = simde_mm256_mul_ps (simde_mm256_mul_ps (c, z), z);
        c = negativeMultiplyAdd (broadcast (0.5f), z, c);
        c = simde_mm256_add_ps (c, broadcast (1.0f));

        Vector s = multiplyAdd (broadcast (sinC0), z, broadcast (sinC1));
        s = multiplyAdd (s, z, broadcast (sinC2));
        s = multiplyAdd (simde_mm256_mul_ps (s, z), r, r);

        const Vector chosen = simde_mm256_or_ps (simde_mm256_and_ps (useSine, s), simde_mm256_andnot_ps (useSine, c));
        return simde_mm256_xor_ps (chosen, signBit);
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
    static constexpr Functions functions { ADDITIVE_KERNEL_ISA, ADDITIVE_KERNEL_NAME, render, reduce, accumulate, evaluate };
    return functions;
}

} // namespace LaneKernel
} // namespace Additive
