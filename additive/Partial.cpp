/*
 * Keeps a partial's breakpoints in a map ordered by time and answers questions about its two ends
 * and about moments between or beyond them. insert() replaces a neighbour that lies too close
 * instead of keeping both. parametersAt() interpolates inside the partial, extrapolates outside
 * it, and wraps the phase in either case. Reading an end or interpolating throws InvalidPartial
 * when there are no breakpoints.
 */
#include "additive/Partial.h"

#include "additive/Exception.h"
#include "additive/PhaseCorrection.h"

namespace Additive
{

Partial::iterator Partial::insert (double time, const Breakpoint& bp)
{
    auto position = breakpoints.lower_bound (time);

    // The later neighbour, which may sit at exactly this time, is tested first; the earlier one is
    // looked at only when the later one is absent or far enough away. Erasing returns the
    // following element, which still serves as the hint below.
    if (position != breakpoints.end() && position->first - time < minimumTimeSeparation)
    {
        position = breakpoints.erase (position);
    }
    else if (position != breakpoints.begin())
    {
        auto before = std::prev (position);

        if (time - before->first < minimumTimeSeparation)
            position = breakpoints.erase (before);
    }

    // emplace_hint would leave an element with an equal time untouched and drop bp, so the close
    // neighbour has to be erased first.
    auto pos = breakpoints.emplace_hint (position, time, bp);
    ADDITIVE_ASSERT (pos->first == time);
    return iterator (pos);
}

const Breakpoint& Partial::first() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried find first Breakpoint in a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.begin()->second;
}

Breakpoint& Partial::first()
{
    return const_cast<Breakpoint&> (static_cast<const Partial&> (*this).first());
}

const Breakpoint& Partial::last() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried find last Breakpoint in a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.rbegin()->second;
}

Breakpoint& Partial::last()
{
    return const_cast<Breakpoint&> (static_cast<const Partial&> (*this).last());
}

double Partial::startTime() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried to find start time of a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.begin()->first;
}

double Partial::endTime() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried to find end time of a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.rbegin()->first;
}

namespace
{
    // Amplitude of an end breakpoint seen from `distance` seconds outside the
    // partial: a linear fade to zero over fadeTime.
    double fadedAmplitude (double amplitude, double distance, double fadeTime)
    {
        // Amplitude 0.8 at distance 0.25 with fadeTime 1.0 gives 0.75 * 0.8 = 0.6. A fadeTime of 0
        // gives 0 at every distance.
        return (fadeTime > 0.0 && fadeTime > distance) ? (1.0 - distance / fadeTime) * amplitude : 0.0;
    }
}

Breakpoint Partial::parametersAt (double time, double fadeTime) const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried to interpolate a Partial with no Breakpoints.", ADDITIVE_WHERE);

    Breakpoint result;

    if (startTime() >= time)
    {
        const auto& bp = breakpoints.begin()->second;
        const double d = startTime() - time;
        result = { bp.frequency, fadedAmplitude (bp.amplitude, d, fadeTime), bp.bandwidth,
                   bp.phase - d * twoPi * bp.frequency };
    }
    else if (time >= endTime())
    {
        const auto& bp = breakpoints.rbegin()->second;
        const double d = time - endTime();
        result = { bp.frequency, fadedAmplitude (bp.amplitude, d, fadeTime), bp.bandwidth,
                   bp.phase + d * twoPi * bp.frequency };
    }
    else
    {
        // The time lies strictly between the ends here, so lo exists. With 100 Hz at 1.0 s and 200
        // Hz at 1.5 s, time 1.25 gives alpha 0.5, 150 Hz and a phase advance of 0.25 * 125 = 31.25
        // cycles.
        const auto hi = breakpoints.lower_bound (time);
        const auto lo = std::prev (hi);
        const double alpha = (time - lo->first) / (hi->first - lo->first);
        const auto& a = lo->second;
        const auto& b = hi->second;

        result.frequency = (1.0 - alpha) * a.frequency + alpha * b.frequency;
        result.amplitude = (1.0 - alpha) * a.amplitude + alpha * b.amplitude;
        result.bandwidth = (1.0 - alpha) * a.bandwidth + alpha * b.bandwidth;
        // Integrate the linearly moving frequency from the earlier breakpoint.
        result.phase = a.phase + (time - lo->first) * twoPi * ((a.frequency + result.frequency) * 0.5);
    }

    result.phase = wrapPhase (result.phase);
    return result;
}

} // namespace Additive
