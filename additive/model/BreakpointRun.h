#pragma once

#include "additive/model/Breakpoint.h"

#include <utility>
#include <vector>

namespace Additive
{

/** A breakpoint with its time in seconds. */
using TimedBreakpoint = std::pair<double, Breakpoint>;

/** A partial's breakpoints in ascending time, held contiguously: how a
    Partial stores them, and the form in which partials are resampled and
    played. */
using BreakpointRun = std::vector<TimedBreakpoint>;

/** The run's frequency, amplitude, bandwidth and phase at any time, inside or
    outside it, exactly as Partial::parametersAt gives them. The run must not
    be empty. */
Breakpoint parametersAt (const BreakpointRun& run, double time, double fadeTime);

namespace BreakpointUtils
{
    /** Partial::parametersAt at distance seconds before (direction -1) or
        after (+1) the end breakpoint bp. */
    Breakpoint extrapolate (const Breakpoint& bp, double distance, double fadeTime, double direction);

    /** Partial::parametersAt at time between breakpoints a (at timeA) and b
        (at timeB), with timeA < time <= timeB. */
    Breakpoint interpolate (double timeA, const Breakpoint& a, double timeB, const Breakpoint& b, double time);
}

} // namespace Additive
