#pragma once

#include "additive/model/BreakpointRun.h"
#include "additive/model/Partial.h"

#include <cstddef>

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

    /** Appends the partial's breakpoints, moved onto the grid as quantize
        does, to destination, and returns how many it appended (none for a
        partial without breakpoints); the partial is left as it is. work is
        scratch memory that keeps its size from call to call, so resampling
        many partials into a destination with room for them allocates
        nothing after the first few. */
    std::size_t appendQuantized (const Partial& partial, BreakpointRun& destination, BreakpointRun& work) const;

    /** The same for a run of breakpoints in ascending time (may be empty). */
    std::size_t appendQuantized (const BreakpointRun& source, BreakpointRun& destination, BreakpointRun& work) const;

private:
    long long gridIndex (double time) const noexcept;

    /** The frequency repair of breakpoint i of run (i > 0) from the one before. */
    static void repairFrequency (BreakpointRun& run, std::size_t i);

    static constexpr double maxFrequencyFixPercent = 5.0;

    double interval;
    bool phaseCorrect = true;
};

} // namespace Additive
