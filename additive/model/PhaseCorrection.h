#pragma once

#include "additive/model/BreakpointRun.h"
#include "additive/model/Partial.h"

#include <cmath>

namespace Additive
{

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

/** Wraps a phase into (-pi, pi]. */
inline double wrapPhase (double x) noexcept
{
    return x + twoPi * std::floor (0.5 - x / twoPi);
}

/** The phase (radians) a sinusoid accumulates in dt seconds while its
    frequency moves linearly from bp0's to bp1's. */
double phaseTravel (const Breakpoint& bp0, const Breakpoint& bp1, double dt);

/** Recomputes phases from frequencies, from b up to and including e: each
    sounding breakpoint after a sounding one takes the phase its predecessor
    travels into; a silent breakpoint before a sounding one takes the phase
    that runs into its successor. */
void fixPhaseForward (Partial_Iterator b, Partial_Iterator e);

/** Nudges frequencies, by at most maxFixPct percent, toward the values that
    make the stored phases consistent, and recomputes the phases to match. */
void fixFrequency (Partial& partial, double maxFixPct);

/** The same two repairs on a run of breakpoints; fixPhaseForward covers the
    whole run. */
void fixPhaseForward (BreakpointRun& run);
void fixFrequency (BreakpointRun& run, double maxFixPct);

/** One step of fixFrequency, for cur dt seconds after prev: fixFrequency is
    this step for every pair of neighbours in ascending time, so a run can be
    repaired while it is built, each pair once its later breakpoint is final. */
void fixFrequencyStep (Breakpoint& prev, Breakpoint& cur, double dt, double maxFixPct);

} // namespace Additive
