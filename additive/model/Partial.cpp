/*
 * Keeps a partial's breakpoints in one time-ordered vector and answers questions about its ends
 * and the values between them. insert finds its place through findInsertPosition and either
 * overwrites a close neighbour or adds an entry, which preserves the order that the searches need.
 * The accessors throw on an empty partial before touching the vector.
 */
#include "additive/model/Partial.h"

#include "additive/model/BreakpointRun.h"
#include "additive/model/Exception.h"

#include <algorithm>
#include <iterator>

namespace Additive
{

BreakpointRun::iterator Partial::findInsertPosition (double time)
{
    // Checking the last entry first makes an append skip the binary search.
    if (breakpoints.empty() || breakpoints.back().first < time)
        return breakpoints.end();

    return std::lower_bound (breakpoints.begin(), breakpoints.end(), time,
                             [] (const TimedBreakpoint& entry, double t) { return entry.first < t; });
}

Partial::iterator Partial::insert (double time, const Breakpoint& bp)
{
    const auto position = findInsertPosition (time);

    // A replaced breakpoint's neighbours stay on either side of time, so it
    // is overwritten where it is.
    if (position != breakpoints.end() && position->first - time < minimumTimeSeparation)
    {
        *position = { time, bp };
        return iterator (position);
    }

    // The search looks only at or after time, so a close entry just before it needs its own check:
    // with an entry at 1.0, inserting at 1.0 + 5e-10 overwrites that entry and moves it to the new
    // time.
    if (position != breakpoints.begin())
    {
        const auto before = std::prev (position);

        if (time - before->first < minimumTimeSeparation)
        {
            *before = { time, bp };
            return iterator (before);
        }
    }

    // Emplacing before position keeps the times ascending.
    return iterator (breakpoints.emplace (position, time, bp));
}

const Breakpoint& Partial::first() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried find first Breakpoint in a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.front().second;
}

Breakpoint& Partial::first()
{
    // Shares the empty check and its message with the const overload. Casting const away is
    // allowed because the object was reached through a non-const reference.
    return const_cast<Breakpoint&> (static_cast<const Partial&> (*this).first());
}

const Breakpoint& Partial::last() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried find last Breakpoint in a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.back().second;
}

Breakpoint& Partial::last()
{
    return const_cast<Breakpoint&> (static_cast<const Partial&> (*this).last());
}

double Partial::startTime() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried to find start time of a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.front().first;
}

double Partial::endTime() const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried to find end time of a Partial with no Breakpoints.", ADDITIVE_WHERE);

    return breakpoints.back().first;
}

Breakpoint Partial::parametersAt (double time, double fadeTime) const
{
    if (breakpoints.empty())
        throw InvalidPartial ("Tried to interpolate a Partial with no Breakpoints.", ADDITIVE_WHERE);

    // The qualified name selects the free function; unqualified, the name would find this member,
    // which takes two arguments.
    return Additive::parametersAt (breakpoints, time, fadeTime);
}

} // namespace Additive
