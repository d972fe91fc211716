/*
 * Rebuilds a partial with its breakpoints on multiples of a fixed interval. quantize() repairs the
 * phases first, samples the original at the grid time nearest to each breakpoint, then adjusts the
 * frequencies, since moving breakpoints in time upsets their agreement with the phases. The result
 * replaces the partial at the end because the original is read throughout.
 */
#include "additive/Resampler.h"

#include "additive/DebuggerStream.h"
#include "additive/Exception.h"
#include "additive/PhaseCorrection.h"

#include <iterator>
#include <utility>

namespace Additive
{

Resampler::Resampler (double sampleInterval)
    : interval (sampleInterval)
{
    // Written as a negation so that NaN is rejected too.
    if (! (sampleInterval > 0.0))
        throw InvalidArgument ("Resampler sample interval must be positive.", ADDITIVE_WHERE);
}

long long Resampler::gridIndex (double time) const noexcept
{
    return static_cast<long long> (time / interval + 0.5);
}

void Resampler::quantize (Partial& partial) const
{
    getDebuggerStream() << "quantizing Partial labeled " << partial.label() << " having "
                        << partial.numBreakpoints() << " Breakpoints" << std::endl;

    // Nothing to put on the grid; the phase repair would have no last
    // breakpoint to stop at.
    if (partial.numBreakpoints() == 0)
        return;

    if (phaseCorrect)
        fixPhaseForward (partial.begin(), std::prev (partial.end()));

    Partial result;
    result.setLabel (partial.label());

    for (auto it = partial.begin(); it != partial.end(); ++it)
    {
        const double t = it.time();
        const Breakpoint& bp = *it;
        const long long k = gridIndex (t);

        // The first sounding breakpoint on a grid point wins.
        if (result.numBreakpoints() > 0 && k == gridIndex (result.endTime()) && bp.amplitude != 0.0)
            continue;

        const double tq = static_cast<double> (k) * interval;
        // Rounding can put tq just outside the partial; the 1 s fade then barely lowers the
        // amplitude, by a factor of 0.996 at a distance of 0.004 s.
        auto inserted = result.insert (tq, partial.parametersAt (tq, 1.0));

        // A silent breakpoint is not skipped above, so it replaces a sounding one on the same grid
        // point. Its interpolated amplitude may be above 0 and is forced back to silence.
        if (bp.amplitude == 0.0)
        {
            inserted->amplitude = 0.0;

            if (tq < t)
                inserted->phase = bp.phase - phaseTravel (*inserted, bp, t - tq);
        }
    }

    if (phaseCorrect)
        fixFrequency (result, 5.0);

    getDebuggerStream() << "quantized Partial has " << result.numBreakpoints() << " Breakpoints" << std::endl;

    partial = std::move (result);
}

} // namespace Additive
