#include "additive/model/Resampler.h"

#include "additive/model/BreakpointRun.h"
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

void Resampler::repairFrequency (BreakpointRun& run, std::size_t i)
{
    fixFrequencyStep (run[i - 1].second, run[i].second, run[i].first - run[i - 1].first, maxFrequencyFixPercent);
}

void Resampler::quantize (Partial& partial) const
{
    // Nothing to put on the grid; the phase repair would have no last
    // breakpoint to stop at.
    if (partial.numBreakpoints() == 0)
        return;

    BreakpointRun result, work;
    appendQuantized (partial, result, work);

    Partial quantized;
    quantized.setLabel (partial.label());

    for (const auto& [time, bp] : result)
        quantized.insert (time, bp);

    partial = std::move (quantized);
}

std::size_t Resampler::appendQuantized (const Partial& partial, BreakpointRun& destination, BreakpointRun& work) const
{
    return appendQuantized (partial.breakpointRun(), destination, work);
}

std::size_t Resampler::appendQuantized (const BreakpointRun& source, BreakpointRun& destination, BreakpointRun& work) const
{
    if (source.empty())
        return 0;

    // The grid values are read from the source with its phases repaired.
    const BreakpointRun* repaired = &source;

    if (phaseCorrect)
    {
        work.assign (source.begin(), source.end());
        fixPhaseForward (work);
        repaired = &work;
    }

    const BreakpointRun& run = *repaired;
    const double start = run.front().first;
    const double end = run.back().first;
    const std::size_t first = destination.size();

    // Grid times never go back, so the first breakpoint at or after one
    // (what parametersAt looks up) only moves forward.
    std::size_t after = 1;

    for (const auto& [t, bp] : run)
    {
        const long long k = gridIndex (t);
        const bool appended = destination.size() > first;

        // The first sounding breakpoint on a grid point wins.
        if (appended && k == gridIndex (destination.back().first) && bp.amplitude != 0.0)
            continue;

        const double tq = static_cast<double> (k) * interval;
        Breakpoint value;

        if (start >= tq)
        {
            value = BreakpointUtils::extrapolate (run.front().second, start - tq, 1.0, -1.0);
        }
        else if (tq >= end)
        {
            value = BreakpointUtils::extrapolate (run.back().second, tq - end, 1.0, 1.0);
        }
        else
        {
            while (run[after].first < tq)
                ++after;

            const TimedBreakpoint& a = run[after - 1];
            const TimedBreakpoint& b = run[after];
            value = BreakpointUtils::interpolate (a.first, a.second, b.first, b.second, tq);
        }

        // A breakpoint lands at the end, or replaces the last one on the same
        // grid point. Once one lands after it, the last one is final and its
        // frequency is repaired.
        if (appended && std::abs (tq - destination.back().first) < 1e-9)
        {
            destination.back() = { tq, value };
        }
        else
        {
            if (phaseCorrect && destination.size() - first >= 2)
                repairFrequency (destination, destination.size() - 1);

            destination.emplace_back (tq, value);
        }

        Breakpoint& inserted = destination.back().second;

        if (bp.amplitude == 0.0)
        {
            inserted.amplitude = 0.0;

            if (tq < t)
                inserted.phase = bp.phase - phaseTravel (inserted, bp, t - tq);
        }
    }

    if (phaseCorrect && destination.size() - first >= 2)
        repairFrequency (destination, destination.size() - 1);

    return destination.size() - first;
}

} // namespace Additive
