#pragma once

#include "additive/model/Partial.h"

/** What makes a stereo sample's two sounds one while a note holds: the
    side's partials that are the mid's partials heard in the other mix of
    the channels. */
namespace StereoPartials
{
/** The side with every partial that follows a mid partial (overlapping it
    in time, at its frequency within half a percent) given the mid's
    breakpoint times and frequencies where they overlap, and the mid's
    phases turned by one angle, the side's mean phase offset from it; the
    side's amplitude and bandwidth stay its own.

    A sinusoid in both channels is one frequency in the mid and the side,
    but two analyses estimate it apart by a fraction of a hertz, and in a
    room the channels' phases drift against each other. Played as
    analysed, left = mid + side follows the recording; but a held note
    keeps every partial's frequency of the moment, and the mid's and the
    side's would beat at their difference, swelling and fading for as long
    as the key is down. Locked to the mid, the side's partial is the same
    sinusoid with its own level and one phase offset, as a panned source
    is, and holds steady. */
Additive::PartialList sideLockedToMid (const Additive::PartialList& mid, const Additive::PartialList& side);
} // namespace StereoPartials
