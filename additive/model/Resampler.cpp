#include "additive/model/Resampler.h"

#include "additive/model/Exception.h"
#include "additive/model/PhaseCorrection.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace Additive
{

Resampler::Resampler (double sampleInterval)
    : interval (sampleInterval)
{
    if (! (sampleInterval > 0.0))
        throw InvalidArgument ("Resampler sample interval must be positive.", ADDITIVE_WHERE);
}

long long Resampler::gridIndex (double time) const noexcept
{
    return static_cast<long long> (time / interval + 0.5);
}

void Resampler::quantize (Partial& partial) const
{
    // Nothing to put on the grid; the phase repair would have no last
    // breakpoint to stop at.
    if (partial.numBreakpoints() == 0)
        return;

    BreakpointRun result, work;
    quantize (partial, result, work);

    Partial quantized;
    quantized.setLabel (partial.label());

    for (const auto& [time, bp] : result)
        quantized.insert (time, bp);

    partial = std::move (quantized);
}

void Resampler::quantize (const Partial& partial, BreakpointRun& result, BreakpointRun& work) const
{
    result.clear();
    work.clear();

    if (partial.numBreakpoints() == 0)
        return;

    const BreakpointRun& source = partial.breakpointRun();
    work.assign (source.begin(), source.end());

    if (phaseCorrect)
        fixPhaseForward (work);

    for (const auto& [t, bp] : work)
    {
        const long long k = gridIndex (t);

        // The first sounding breakpoint on a grid point wins.
        if (! result.empty() && k == gridIndex (result.back().first) && bp.amplitude != 0.0)
            continue;

        // Grid points never go back in time, so a breakpoint lands at the end
        // of the result, or replaces the last one on the same grid point.
        const double tq = static_cast<double> (k) * interval;
        const Breakpoint value = parametersAt (work, tq, 1.0);

        if (! result.empty() && std::abs (tq - result.back().first) < 1e-9)
            result.back() = { tq, value };
        else
            result.emplace_back (tq, value);

        Breakpoint& inserted = result.back().second;

        if (bp.amplitude == 0.0)
        {
            inserted.amplitude = 0.0;

            if (tq < t)
                inserted.phase = bp.phase - phaseTravel (inserted, bp, t - tq);
        }
    }

    if (phaseCorrect)
        fixFrequency (result, 5.0);
}

} // namespace Additive
