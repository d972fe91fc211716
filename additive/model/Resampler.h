#pragma once

#include "additive/model/BreakpointRun.h"
#include "additive/model/Partial.h"

namespace Additive
{

/** Moves a partial's breakpoints onto the absolute grid of multiples of a
    sample interval, so that a breakpoint's time divided by the interval is its
    sample index at the playback rate. With phase correction on (the default)
    the phases are repaired before and the frequencies after resampling.
*/
class Resampler
{
public:
    /** Throws InvalidArgument unless sampleInterval (seconds) is positive. */
    explicit Resampler (double sampleInterval);

    void setPhaseCorrect (bool correctPhase) noexcept { phaseCorrect = correctPhase; }

    /** Replaces the partial's breakpoints by breakpoints on the grid. A
        partial without breakpoints is left as it is. */
    void quantize (Partial& partial) const;

    /** Puts the partial's breakpoints, moved onto the grid as quantize does,
        into result, leaving the partial as it is. work is scratch memory;
        both vectors keep their memory from call to call, so resampling many
        partials allocates little. A partial without breakpoints gives an
        empty result. */
    void quantize (const Partial& partial, BreakpointRun& result, BreakpointRun& work) const;

private:
    long long gridIndex (double time) const noexcept;

    double interval;
    bool phaseCorrect = true;
};

} // namespace Additive
