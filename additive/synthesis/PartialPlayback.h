#pragma once

#include "additive/model/Breakpoint.h"
#include "additive/synthesis/LaneKernel.h"
#include "additive/synthesis/RealtimeOscillator.h"

#include <cstdint>

namespace Additive
{

/** How far one voice has played one PartialStruct: the segment it is in and
    the recurrence of that segment. Re-initialised every time the voice
    starts the partial. Samples are counted from the start of the note at
    the current rate. */
struct PartialPlayback
{
    /** Before the partial begins: its start sample. Afterwards: the sample
        where the current segment began. */
    std::int64_t samplePosition = 0;

    /** The sample where the current segment ends (its target breakpoint's
        sample, never before samplePosition). */
    std::int64_t segmentEnd = 0;

    /** The sample where the current run of the recurrence ends: the
        segment's end, or, for a segment whose frequency crosses the Nyquist
        frequency, the crossing. */
    std::int64_t runEnd = 0;

    /** The target breakpoint's own sample (differs from runEnd only if the
        sample rate changed while playing). */
    std::int64_t targetSample = 0;

    /** The sample at which ramp's phase, frequency and amplitude hold. While
        the partial's lane holds an audible recurrence (LaneGroup), the lane
        has them, and the noise, and they come back here only where the run
        ends or the sound is held. */
    std::int64_t statePosition = 0;

    /** Index of the breakpoint the current segment heads for; equal to the
        record's numBreakpoints once the partial has finished. */
    int currentIndex = 0;

    /** Entry 0 of the record (frequency in Hz) until the partial begins. */
    Breakpoint state;

    /** The current segment's recurrence (frequency in radians per sample). */
    RealtimeOscillator::Ramp ramp {};

    /** The partial's noise (LaneKernel::LaneState): generator state, seeded
        when the partial starts, and the two low-pass sections. */
    std::uint32_t noiseState = 1;
    float noiseLow = 0.0f;
    float noise = 0.0f;

    /** The low-pass of the partial's noise, and the band (in Hz per sample,
        at the pitch it plays at; below 0 for the fixed band) it was worked
        out for. */
    LaneKernel::NoiseFilter noiseFilter {};
    double noiseFilterBand = 0.0;

    /** The Formant's gain taken last (RealTimeSynthesizer::formantGain):
        the half of the envelope's frame, the frequency and the settings it
        was worked out for (a frame below 0: none yet). */
    float formantGain = 1.0f;
    int formantFrame = -1;
    double formantHz = 0.0;
    std::uint32_t formantSettings = 0;

    /** The synthesizer's product of the ratios it scaled sounding partials
        by at once (RealTimeSynthesizer::setPitchNow) when the run's
        target was last brought to its scaling: the target is behind by
        what came since. */
    double rampRescaling = 1.0;

    /** Frequency at the start of the current segment, for the start phase. */
    double segmentStartFrequency = 0.0;

    /** The segment is split at the Nyquist frequency, falling: silent up to
        the crossing, then fading in to the target. (Rising, it fades out to
        the crossing and is silent after it.) */
    bool fadesInAfterCrossing = false;

    /** The last segment ended exactly on its target breakpoint. */
    bool atBreakpoint = true;

    /** The start sample has been reached. */
    bool begun = false;

    /** Every segment has been rendered. */
    bool finished = false;

    /** The partial crossed a loop's seam or started at one: its phase runs
        on from there, and is not set again where its fade in ends. */
    bool keepsPhase = false;
};

/** A partial that a synthesizer is playing: the index of its record and how
    far it has got. */
struct ActivePartial
{
    int record = 0;
    PartialPlayback playback;
};

} // namespace Additive
