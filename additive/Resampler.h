#pragma once

#include "additive/Partial.h"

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

private:
    long long gridIndex (double time) const noexcept;

    double interval;
    bool phaseCorrect = true;
};

} // namespace Additive
