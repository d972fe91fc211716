/*
 * Builds the silent end points of a fade by running a breakpoint's phase back or forward at its
 * own constant frequency.
 */
#include "additive/model/BreakpointUtils.h"

#include "additive/model/PhaseCorrection.h"

#include <cmath>

namespace Additive
{
namespace BreakpointUtils
{
    Breakpoint makeNullBefore (const Breakpoint& bp, double fadeTime)
    {
        // fmod keeps the sign of the dividend: phase 0 at 1 Hz over 0.25 s gives -pi/2, not 3pi/2.
        const double phase = std::fmod (bp.phase - twoPi * bp.frequency * fadeTime, twoPi);
        return { bp.frequency, 0.0, 0.0, phase };
    }

    Breakpoint makeNullAfter (const Breakpoint& bp, double fadeTime)
    {
        const double phase = std::fmod (bp.phase + twoPi * bp.frequency * fadeTime, twoPi);
        return { bp.frequency, 0.0, 0.0, phase };
    }
}
} // namespace Additive
