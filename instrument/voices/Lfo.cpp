/*
 * Computes an LFO's value, -1 to 1, from its position in cycles alone, keeping no state, so equal
 * arguments always give equal values.
 */
#include "instrument/voices/Lfo.h"

#include <cmath>

namespace Lfo
{
namespace
{
    /** -1 to 1 for a cycle's number and a seed: the finaliser of MurmurHash3. */
    double randomFor (std::int64_t cycle, std::uint32_t seed) noexcept
    {
        auto h = (std::uint32_t) cycle * 0x9e3779b9u ^ (std::uint32_t) (cycle >> 32) * 0x85ebca6bu ^ seed;
        h ^= h >> 16;
        h *= 0x85ebca6bu;
        h ^= h >> 13;
        h *= 0xc2b2ae35u;
        h ^= h >> 16;
        // The largest h, 4294967295, divides to exactly 2, so both -1 and 1 can occur.
        return h / 2147483647.5 - 1.0;
    }
}

double valueAt (ModulationSettings::Shape shape, double cycles, std::uint32_t seed) noexcept
{
    using Shape = ModulationSettings::Shape;
    // Rounds down, not toward zero, so -0.25 gives f 0.75.
    const double whole = std::floor (cycles);
    const double f = cycles - whole;

    switch (shape)
    {
        case Shape::sine:
            return std::sin (6.283185307179586 * f);
        case Shape::triangle:
            // In phase with the sine: 0.25 gives 1, 0.75 gives -1.
            return f < 0.25 ? 4.0 * f : (f < 0.75 ? 2.0 - 4.0 * f : 4.0 * f - 4.0);
        case Shape::square:
            return f < 0.5 ? 1.0 : -1.0;
        case Shape::random:
            return randomFor ((std::int64_t) whole, seed);
    }

    return 0.0;
}
} // namespace Lfo
