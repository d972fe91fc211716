#pragma once

// Shared by the kernel implementations; every function has internal linkage,
// so the copy compiled with AVX2 can never be picked for another caller.

#include "additive/synthesis/LaneKernel.h"

#include <cstdint>

namespace Additive
{
namespace LaneKernel
{
namespace
{
    constexpr double twoPiDouble = 6.283185307179586476925286766559;
    constexpr double oneOverTwoPi = 0.159154943091895335768883763372514;

    /** x less the nearest whole number of turns, without a library call:
        adding and removing 1.5 * 2^52 rounds to the nearest integer. */
    inline double lessWholeTurns (double x) noexcept
    {
        constexpr double shifter = 6755399441055744.0;
        const double turns = (x * oneOverTwoPi + shifter) - shifter;
        return x - turns * twoPiDouble;
    }

    /** The chunk's starting values in single precision; the phase of the
        double state is reduced by whole turns first. */
    struct alignas (32) ChunkBase
    {
        float phase[lanes];
        float frequency[lanes];
        float amplitude[lanes];
        float bandwidth[lanes];
    };

    inline void beginChunk (LaneState& state, ChunkBase& base) noexcept
    {
        for (int l = 0; l < lanes; ++l)
        {
            state.phase[l] = lessWholeTurns (state.phase[l]);
            base.phase[l] = static_cast<float> (state.phase[l]);
            base.frequency[l] = static_cast<float> (state.frequency[l]);
            base.amplitude[l] = static_cast<float> (state.amplitude[l]);
            base.bandwidth[l] = static_cast<float> (state.bandwidth[l]);
        }
    }

    /** The exact state count samples on: the closed form of the recurrence
        phase += frequency + step / 2, frequency += step. */
    inline void advance (LaneState& state, int count) noexcept
    {
        const double n = count;
        const double halfSquare = 0.5 * n * n;

        for (int l = 0; l < lanes; ++l)
        {
            state.phase[l] += n * state.frequency[l] + halfSquare * state.frequencyStep[l];
            state.frequency[l] += n * state.frequencyStep[l];
            state.amplitude[l] += n * state.amplitudeStep[l];
            state.bandwidth[l] += n * state.bandwidthStep[l];
        }

        state.noiseAmount += n * state.noiseAmountStep;
    }

    /** One step of xorshift32 (shifts 13, 17, 5): the lane's next noise value. */
    inline std::uint32_t nextNoise (std::uint32_t x) noexcept
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    /** b (0..1) as the lane's gain for the steady part and for the noise. */
    inline float clampUnit (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

    inline int smaller (int a, int b) noexcept { return a < b ? a : b; }

    /** j and j^2 / 2 for every sample j of a chunk (both exact in single
        precision), read from memory rather than worked out every sample. */
    struct alignas (64) ChunkOffsets
    {
        float offset[chunkSamples];
        float halfSquare[chunkSamples];

        constexpr ChunkOffsets() noexcept : offset {}, halfSquare {}
        {
            for (int j = 0; j < chunkSamples; ++j)
            {
                offset[j] = static_cast<float> (j);
                halfSquare[j] = 0.5f * static_cast<float> (j) * static_cast<float> (j);
            }
        }
    };

    constexpr ChunkOffsets chunkOffsets;
}
} // namespace LaneKernel
} // namespace Additive
