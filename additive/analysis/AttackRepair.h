#pragma once

#include "additive/analysis/OnsetFinder.h"
#include "additive/model/Partial.h"

#include <vector>

namespace Additive
{

/** Gives partials that begin at an onset the attack the signal had there.

    An analysis window reaches settleTime seconds either side of its centre,
    so the frames within settleTime of an onset out of quiet measure part
    silence: their peaks come too weak, and their reassigned times run late,
    so that the partials start late and swell in over tens of milliseconds,
    where a struck or plucked note is at its loudest. A partial whose first
    breakpoint lies within settleTime of an onset's start keeps its
    breakpoints from the first one measured clear of the quiet (settleTime
    after the start) on; before that it runs back at that breakpoint's
    frequency and phase, to the level its measured decay (or growth, within
    12 dB) gives at the end of the rise, and rises to it from silence at the
    onset's start. All the partials of one onset rise together, quarter by
    quarter, so that the sound they make together carries in each quarter
    the energy the signal has there. Partials that begin elsewhere are left
    as they are.
*/
class AttackRepair
{
public:
    /** Repairs the partials of a signal at sampleRate for its onsets (in
        time order). */
    static void apply (PartialList& partials, const std::vector<OnsetFinder::Onset>& onsets, double settleTime,
                       double sampleRate);
};

} // namespace Additive
