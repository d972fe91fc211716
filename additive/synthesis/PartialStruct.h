#pragma once

#include "additive/model/BreakpointRun.h"

#include <utility>
#include <vector>

namespace Additive
{

/** The playback record of one partial, built once when partials are
    installed and never changed while playing, so that any number of voices
    can share one copy. What changes while a voice plays the partial is kept
    apart, in PartialPlayback.

    The breakpoints are the partial's own between two silent ones: entry 0 at
    startTime, where the fade in begins, and the last at endTime, where the
    fade out ends.
*/
struct PartialStruct
{
    using TimedBreakpoint = Additive::TimedBreakpoint;

    /** Seconds: the partial's start time minus the fade time, or 0 if it
        starts within the fade time. */
    double startTime = 0.0;

    /** Seconds: the partial's end time plus the fade time. */
    double endTime = 0.0;

    /** Entries in breakpoints: the partial's breakpoint count plus 2. */
    int numBreakpoints = 0;

    int label = 0;

    /** Hz: mean frequency of the partial's own breakpoints. */
    float averageFrequency = 0.0f;

    BreakpointRun breakpoints;
};

} // namespace Additive
