/*
 * Evaluates a breakpoint run at an arbitrary time. parametersAt compares the time with both ends
 * of the run, then passes the nearer end to extrapolate or the two neighbours found by binary
 * search to interpolate. No state is kept between calls, and the search relies on the run being in
 * ascending time.
 */
#include "additive/model/BreakpointRun.h"

#include "additive/model/PhaseCorrection.h"

#include <algorithm>

namespace Additive
{

Breakpoint BreakpointUtils::extrapolate (const Breakpoint& bp, double distance, double fadeTime, double direction)
{
    // With amplitude 0.8, fadeTime 1 and distance 0.25 this gives 0.6. The first test also keeps a
    // zero fadeTime out of the division.
    const double amplitude = (fadeTime > 0.0 && fadeTime > distance) ? (1.0 - distance / fadeTime) * bp.amplitude : 0.0;
    return { bp.frequency, amplitude, bp.bandwidth, wrapPhase (bp.phase + direction * distance * twoPi * bp.frequency) };
}

Breakpoint BreakpointUtils::interpolate (double timeA, const Breakpoint& a, double timeB, const Breakpoint& b, double time)
{
    const double alpha = (time - timeA) / (timeB - timeA);

    Breakpoint result;
    result.frequency = (1.0 - alpha) * a.frequency + alpha * b.frequency;
    result.amplitude = (1.0 - alpha) * a.amplitude + alpha * b.amplitude;
    result.bandwidth = (1.0 - alpha) * a.bandwidth + alpha * b.bandwidth;
    // Integrate the linearly moving frequency from the earlier breakpoint.
    result.phase = wrapPhase (a.phase + (time - timeA) * twoPi * ((a.frequency + result.frequency) * 0.5));
    return result;
}

Breakpoint parametersAt (const BreakpointRun& run, double time, double fadeTime)
{
    const double start = run.front().first;
    const double end = run.back().first;

    // A time exactly on either end is handled as a distance of 0, so for any time that is a number
    // the search below finds an entry with a predecessor.
    if (start >= time)
        return BreakpointUtils::extrapolate (run.front().second, start - time, fadeTime, -1.0);

    if (time >= end)
        return BreakpointUtils::extrapolate (run.back().second, time - end, fadeTime, 1.0);

    const auto hi = std::lower_bound (run.begin(), run.end(), time,
                                      [] (const TimedBreakpoint& entry, double t) { return entry.first < t; });
    const auto lo = std::prev (hi);
    return BreakpointUtils::interpolate (lo->first, lo->second, hi->first, hi->second, time);
}

} // namespace Additive
