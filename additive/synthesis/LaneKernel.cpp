#include "additive/synthesis/LaneKernel.h"
#include "additive/synthesis/LaneKernelCommon.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Additive
{
namespace LaneKernel
{
namespace
{
#if ADDITIVE_SIMD_AVX2
    bool cpuRunsAvx2() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }
#endif

    const Functions& best() noexcept
    {
        static const Functions& chosen = [] () -> const Functions& {
            if (const Functions* avx2 = find (Isa::avx2))
                return *avx2;

            if (const Functions* baseline = find (Isa::baseline))
                return *baseline;

            return scalarFunctions();
        }();

        return chosen;
    }

    std::atomic<const Functions*> selected { nullptr };

    NoiseFilter noiseFilterWithCorner (double corner, double sampleRate) noexcept
    {
        // Two sections y += a (x - y), pole p = 1 - a: the impulse response
        // is a^2 (n + 1) p^n, whose energy is a^4 (1 + p^2) / (1 - p^2)^3.
        // The input, a signed 32-bit integer times the scale, is uniform
        // with a mean square of scale^2 2^62 / 3; the scale makes the
        // output's 1.
        const double a = 1.0 - std::exp (-6.283185307179586 * corner / sampleRate);
        const double p = 1.0 - a;
        const double energy = a * a * a * a * (1.0 + p * p) / ((1.0 - p * p) * (1.0 - p * p) * (1.0 - p * p));
        const double scale = std::sqrt (3.0 / energy) / 2147483648.0;
        return { static_cast<float> (a), static_cast<float> (scale) };
    }
}

NoiseFilter noiseFilterFor (double bandHz, double sampleRate) noexcept
{
    return noiseFilterWithCorner (noiseCornerPerBand * std::clamp (bandHz, 1.0, 0.2 * sampleRate), sampleRate);
}

NoiseFilter fixedNoiseFilterFor (double sampleRate) noexcept
{
    return noiseFilterWithCorner (fixedNoiseCorner, sampleRate);
}

NoiseStart settledNoiseStart (const NoiseFilter& filter, std::uint32_t& generator) noexcept
{
    // In the steady state, with p = 1 - a, the first section's output has
    // the variance v = (1 - p^2)^2 / (a^2 (1 + p^2)) and the covariance
    // a v / (1 - p^2) with the second's, whose variance is 1 (see
    // noiseFilterWithCorner): the second is drawn given the first.
    const double a = filter.coefficient, p = 1.0 - a;
    const double v = (1.0 - p * p) * (1.0 - p * p) / (a * a * (1.0 + p * p));
    const double unit = 1.7320508075688772 / 2147483648.0;   // a signed 32-bit integer to a variance of 1
    generator = nextNoise (generator);
    const double low = std::sqrt (v) * static_cast<std::int32_t> (generator) * unit;
    generator = nextNoise (generator);
    const double given = a / (1.0 - p * p) * low;
    const double noise = given + std::sqrt (1.0 - 1.0 / (1.0 + p * p)) * static_cast<std::int32_t> (generator) * unit;
    return { static_cast<float> (low), static_cast<float> (noise) };
}

const Functions* find (Isa isa) noexcept
{
    switch (isa)
    {
        case Isa::scalar:
            return &scalarFunctions();

        case Isa::baseline:
#if ADDITIVE_SIMD
            return &baselineFunctions();
#else
            return nullptr;
#endif

        case Isa::avx2:
#if ADDITIVE_SIMD_AVX2
            return cpuRunsAvx2() ? &avx2Functions() : nullptr;
#else
            return nullptr;
#endif
    }

    return nullptr;
}

const Functions& active() noexcept
{
    const Functions* chosen = selected.load (std::memory_order_acquire);
    return chosen != nullptr ? *chosen : best();
}

bool select (Isa isa) noexcept
{
    const Functions* functions = find (isa);

    if (functions == nullptr)
        return false;

    selected.store (functions, std::memory_order_release);
    return true;
}

void selectBest() noexcept
{
    selected.store (nullptr, std::memory_order_release);
}

} // namespace LaneKernel
} // namespace Additive
