#include "additive/model/Partial.h"

#include "additive/model/BreakpointRun.h"
#include "additive/model/Exception.h"
#include "additive/model/PhaseCorrection.h"

namespace Additive
{

Partial::iterator Partial::insert (double time, const Breakpoint& bp)
{
    auto position = breakpoints.lower_bound (time);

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

Breakpoint Partial::parametersAt (double time, double fadeTime) const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried to interpolate a Partial with no Breakpoints.", ADDITIVE_WHERE);

    if (startTime() >= time)
        return BreakpointUtils::extrapolate (breakpoints.begin()->second, startTime() - time, fadeTime, -1.0);

    if (time >= endTime())
        return BreakpointUtils::extrapolate (breakpoints.rbegin()->second, time - endTime(), fadeTime, 1.0);

    const auto hi = breakpoints.lower_bound (time);
    const auto lo = std::prev (hi);
    return BreakpointUtils::interpolate (lo->first, lo->second, hi->first, hi->second, time);
}

} // namespace Additive
