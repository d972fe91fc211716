// The scalar kernel: plain C++, one lane after the other. The fallback of a
// build without vector code (MURVANE_SIMD=OFF) and the reference the vector
// kernels are tested against.

#include "additive/synthesis/LaneKernelCommon.h"

#include <cstdint>

namespace Additive
{
namespace LaneKernel
{
namespace
{
    /** Cephes-style single-precision cosine: reduction by the nearest even
        multiple of pi/4, then the sine or cosine polynomial by octant. */
    inline float cosineOf (float x) noexcept
    {
        x = x < 0.0f ? -x : x;

        // Out-of-range and NaN arguments give garbage, as the vector kernels
        // do, but never an undefined float-to-int conversion.
        const float scaled = x * fourOverPi;
        const std::int32_t j = ((scaled < 2.0e9f ? static_cast<std::int32_t> (scaled) : 0) + 1) & ~1;
        const float y = static_cast<float> (j);
        const float r = ((x - y * quarterPi1) - y * quarterPi2) - y * quarterPi3;
        const float z = r * r;

        // Both polynomials, then a selection: no branch, so that a compiler
        // may run the lanes of render() side by side.
        const float sine = ((sinC0 * z + sinC1) * z + sinC2) * z * r + r;
        const float cosine = ((cosC0 * z + cosC1) * z + cosC2) * z * z - 0.5f * z + 1.0f;
        const float result = (j & 2) != 0 ? sine : cosine;
        return ((j + 2) & 4) != 0 ? -result : result;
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
    static constexpr Functions functions { Isa::scalar, "scalar", render, reduce, accumulate, evaluate };
    return functions;
}

} // namespace LaneKernel
} // namespace Additive
