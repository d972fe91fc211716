// The scalar kernel: plain C++, one lane after the other. The fallback of a
// build without vector code (MURVANE_SIMD=OFF) and the reference the vector
// kernels are tested against.

#include "additive/synthesis/LaneKernelCommon.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Additive
{
namespace LaneKernel
{
namespace
{
    constexpr float fourOverPi = 1.27323954473516f;

    // pi/4 = quarterPi1 + quarterPi2 + quarterPi3; the first two have few
    // significant bits, so j * quarterPi1 and j * quarterPi2 are exact.
    constexpr float quarterPi1 = 0.78515625f;
    constexpr float quarterPi2 = 2.4187564849853515625e-4f;
    constexpr float quarterPi3 = 3.77489497744594108e-8f;

    // Cephes minimax coefficients on [-pi/4, pi/4]:
    // cos r ~ 1 - r^2/2 + r^4 (c2 + c1 r^2 + c0 r^4), sin r ~ r + r^3 (s2 + s1 r^2 + s0 r^4).
    constexpr float cosC0 = 2.443315711809948e-5f;
    constexpr float cosC1 = -1.388731625493765e-3f;
    constexpr float cosC2 = 4.166664568298827e-2f;
    constexpr float sinC0 = -1.9515295891e-4f;
    constexpr float sinC1 = 8.3321608736e-3f;
    constexpr float sinC2 = -1.6666654611e-1f;

    /** Cephes-style single-precision cosine: reduction by the nearest even
        multiple of pi/4, then the sine or cosine polynomial by octant.
        Written without branches or float-to-int conversions, so that the
        compiler may run the eight lanes of render() side by side. */
    inline float cosineOf (float x) noexcept
    {
        x = std::fabs (x);

        // q = the integer nearest to x / (pi/2), by adding and removing
        // 1.5 * 2^23; its low bits are those of the sum's mantissa. (Phases
        // beyond 2^21 radians give garbage, never undefined behaviour.)
        constexpr float shifter = 12582912.0f;
        const float shifted = x * (0.5f * fourOverPi) + shifter;
        std::int32_t bits;
        std::memcpy (&bits, &shifted, sizeof bits);
        const float y = 2.0f * (shifted - shifter);

        const float r = ((x - y * quarterPi1) - y * quarterPi2) - y * quarterPi3;
        const float z = r * r;

        const float sine = ((sinC0 * z + sinC1) * z + sinC2) * z * r + r;
        const float cosine = ((cosC0 * z + cosC1) * z + cosC2) * z * z - 0.5f * z + 1.0f;

        // Odd quadrants need the sine; quadrants 1 and 2 (mod 4) are negative.
        // Chosen with bit masks rather than branches.
        std::uint32_t sineBits, cosineBits;
        std::memcpy (&sineBits, &sine, sizeof sineBits);
        std::memcpy (&cosineBits, &cosine, sizeof cosineBits);
        const auto quadrant = static_cast<std::uint32_t> (bits);
        const std::uint32_t useSine = 0u - (quadrant & 1u);
        const std::uint32_t signBit = ((quadrant + 1u) & 2u) << 30;
        const std::uint32_t resultBits = ((sineBits & useSine) | (cosineBits & ~useSine)) ^ signBit;
        float result;
        std::memcpy (&result, &resultBits, sizeof result);
        return result;
    }

    void render (LaneState& state, float* laneSums, int from, int to) noexcept
    {
        float frequencyStep[lanes], amplitudeStep[lanes];

        for (int l = 0; l < lanes; ++l)
        {
            frequencyStep[l] = static_cast<float> (state.frequencyStep[l]);
            amplitudeStep[l] = static_cast<float> (state.amplitudeStep[l]);
        }

        for (int position = from; position < to;)
        {
            const int count = smaller (chunkSamples, to - position);
            ChunkBase base;
            beginChunk (state, base);

            for (int j = 0; j < count; ++j)
            {
                const float jf = static_cast<float> (j);
                const float halfSquare = 0.5f * jf * jf;
                float* sums = laneSums + (position + j) * lanes;

                for (int l = 0; l < lanes; ++l)
                {
                    const float phase = base.phase[l] + jf * base.frequency[l] + halfSquare * frequencyStep[l];
                    const float amplitude = base.amplitude[l] + jf * amplitudeStep[l];
                    sums[l] += amplitude * cosineOf (phase);
                }
            }

            advance (state, count);
            position += count;
        }
    }

    void renderNoisy (LaneState& state, float* laneSums, int from, int to) noexcept
    {
        float frequencyStep[lanes], amplitudeStep[lanes], bandwidthStep[lanes], low[lanes], noise[lanes];
        std::uint32_t generator[lanes];

        for (int l = 0; l < lanes; ++l)
        {
            frequencyStep[l] = static_cast<float> (state.frequencyStep[l]);
            amplitudeStep[l] = static_cast<float> (state.amplitudeStep[l]);
            bandwidthStep[l] = static_cast<float> (state.bandwidthStep[l]);
            generator[l] = state.noiseState[l];
            low[l] = state.noiseLow[l];
            noise[l] = state.noise[l];
        }

        const float* coefficient = state.noiseCoefficient;
        const float* inputScale = state.noiseInputScale;
        const auto amountStep = static_cast<float> (state.noiseAmountStep);

        for (int position = from; position < to;)
        {
            const int count = smaller (chunkSamples, to - position);
            ChunkBase base;
            beginChunk (state, base);
            const auto amountBase = static_cast<float> (state.noiseAmount);

            for (int j = 0; j < count; ++j)
            {
                const float jf = static_cast<float> (j);
                const float halfSquare = 0.5f * jf * jf;
                const float amount = amountBase + jf * amountStep;
                float* sums = laneSums + (position + j) * lanes;

                for (int l = 0; l < lanes; ++l)
                {
                    const float phase = base.phase[l] + jf * base.frequency[l] + halfSquare * frequencyStep[l];
                    const float amplitude = base.amplitude[l] + jf * amplitudeStep[l];
                    const float bandwidth = clampUnit ((base.bandwidth[l] + jf * bandwidthStep[l]) * amount);

                    generator[l] = nextNoise (generator[l]);
                    const float white = static_cast<float> (static_cast<std::int32_t> (generator[l])) * inputScale[l];
                    low[l] += coefficient[l] * (white - low[l]);
                    noise[l] += coefficient[l] * (low[l] - noise[l]);

                    const float gain = std::sqrt (bandwidth) * noise[l] + std::sqrt (1.0f - bandwidth);
                    sums[l] += amplitude * gain * cosineOf (phase);
                }
            }

            advance (state, count);
            position += count;
        }

        for (int l = 0; l < lanes; ++l)
        {
            state.noiseState[l] = generator[l];
            state.noiseLow[l] = low[l];
            state.noise[l] = noise[l];
        }
    }

    void reduce (const float* laneSums, float* out, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            float sum = 0.0f;

            for (int l = 0; l < lanes; ++l)
                sum += laneSums[k * lanes + l];

            out[k] += sum;
        }
    }

    void accumulate (const float* phases, const float* amplitudes, float* out, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            out[i] += amplitudes[i] * cosineOf (phases[i]);
    }

    void evaluate (const float* phases, float* results, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
            results[i] = cosineOf (phases[i]);
    }
}

const Functions& scalarFunctions() noexcept
{
    static constexpr Functions functions { Isa::scalar, "scalar", render, renderNoisy, reduce, accumulate, evaluate };
    return functions;
}

} // namespace LaneKernel
} // namespace Additive
