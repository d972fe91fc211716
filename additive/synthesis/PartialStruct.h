#pragma once

#include "additive/model/BreakpointRun.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace Additive
{

/** A record's breakpoints: a view of a run held in one block shared by all
    records of a sound, so that building and freeing a sound costs no
    allocation per partial. */
struct BreakpointSpan
{
    const TimedBreakpoint* data = nullptr;
    std::size_t count = 0;

    const TimedBreakpoint& operator[] (std::size_t i) const noexcept { return data[i]; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const TimedBreakpoint* begin() const noexcept { return data; }
    const TimedBreakpoint* end() const noexcept { return data + count; }
    const TimedBreakpoint& front() const noexcept { return data[0]; }
    const TimedBreakpoint& back() const noexcept { return data[count - 1]; }
};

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

    /** Hz, at the sample's pitch: how wide the band of the partial's noise
        is, the spacing of the partials that sound beside it (see
        RealTimeSynthesizer::buildPartialStructs), so that each partial's
        noise fills the part of the spectrum the analysis measured it in. */
    float noiseBand = 0.0f;

    /** Held by the sound's shared block (see RealTimeSynthesizer::buildPartialStructs). */
    BreakpointSpan breakpoints;
};

/** A sound's playback records, immutable and shared by every synthesizer
    that plays them. */
using PartialStructs = std::shared_ptr<const std::vector<PartialStruct>>;

} // namespace Additive
