#pragma once

// Shared by the kernel implementations; every function has internal linkage,
// so the copy compiled with AVX2 can never be picked for another caller.

#include "additive/synthesis/LaneKernel.h"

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
    };

    inline void beginChunk (LaneState& state, ChunkBase& base) noexcept
    {
        for (int l = 0; l < lanes; ++l)
        {
            state.phase[l] = lessWholeTurns (state.phase[l]);
            base.phase[l] = static_cast<float> (state.phase[l]);
            base.frequency[l] = static_cast<float> (state.frequency[l]);
            base.amplitude[l] = static_cast<float> (state.amplitude[l]);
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
        }
    }

    inline int smaller (int a, int b) noexcept { return a < b ? a : b; }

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
}
} // namespace LaneKernel
} // namespace Additive
