#pragma once

namespace Additive
{

/** Single-precision cosine evaluated four lanes at a time.

    Each argument is reduced by the nearest even multiple j of pi/4, with pi/4
    split into three parts so that j * part is exact for the first two and
    the remainder keeps its low bits; the remainder, in [-pi/4, pi/4], goes
    through the Cephes single-precision minimax polynomial for cos or sin,
    chosen and signed by the octant j mod 8. Absolute error against the
    exact cosine stays near 1e-7 for |x| up to a few thousand radians.

    Uses SSE2 on x86-64 and a portable four-lane loop elsewhere (or when
    ADDITIVE_NO_SSE2 is defined); compilers do not vectorise the loop's lane
    selections well, and it renders at about half the speed.
*/
namespace FourLaneCosine
{
    /** results[i] = cos (phases[i]) for i < count; count is a multiple of 4. */
    void evaluate (const float* phases, float* results, int count) noexcept;

    /** out[i] += amplitudes[i] * cos (phases[i]) for i < count, in single
        precision; count is a multiple of 4. */
    void accumulate (const float* phases, const float* amplitudes, float* out, int count) noexcept;
}

} // namespace Additive
