#pragma once

#include "additive/model/Partial.h"

/** What makes a stereo sample's two sounds one: the side's partials that
    are the mid's partials heard in the other mix of the channels. */
namespace StereoPartials
{
/** Gives every side partial that follows a mid partial (overlapping it in
    time, within half the resolution of its frequency) the mid's breakpoint
    times and frequencies where they overlap, and the mid's phases turned by
    one angle, the side's mean phase offset from it; the side's amplitude
    and bandwidth stay its own.

    A sinusoid in both channels is one frequency in the mid and the side,
    but two analyses estimate it apart by a fraction of a hertz: played
    apart, left = mid + side would beat at that difference, and a held note
    (whose partials keep their frequencies) would swell and fade for as
    long as it holds. Locked to the mid, the side's partial is the same
    sinusoid with its own level and phase, as a panned or phase-shifted
    source is. */
void alignSideWithMid (const Additive::PartialList& mid, Additive::PartialList& side, double resolution);
} // namespace StereoPartials
