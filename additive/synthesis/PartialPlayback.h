#pragma once

#include "additive/model/Breakpoint.h"

#include <cstdint>

namespace Additive
{

/** How far one voice has played one PartialStruct. Re-initialised every
    time the voice starts the partial. */
struct PartialPlayback
{
    /** The sample, counted from the start of the note at the current rate,
        that the partial has been rendered up to. */
    std::int64_t samplePosition = 0;

    /** Index of the breakpoint at which the segment being rendered began;
        equal to the record's numBreakpoints once the partial has finished. */
    int currentIndex = 0;

    /** Oscillator state saved at the end of the last block: frequency in
        radians per sample, amplitude, bandwidth, phase. Right after the
        partial starts it is entry 0 of the record, frequency in Hz. */
    Breakpoint state;

    /** Frequency at the start of the current segment, for the start phase. */
    double segmentStartFrequency = 0.0;

    /** The last rendered segment ended exactly on its target breakpoint. */
    bool atBreakpoint = true;

    /** Started but not rendered yet, so state still holds entry 0. */
    bool justStarted = false;
};

/** A partial that a synthesizer is playing: the index of its record and how
    far it has got. */
struct ActivePartial
{
    int record = 0;
    PartialPlayback playback;
};

} // namespace Additive
