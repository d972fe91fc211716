#pragma once

#include "additive/model/BreakpointRun.h"
#include "additive/model/BreakpointUtils.h"
#include "additive/model/PhaseCorrection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Additive
{

/** A breakpoint as a sound keeps it for playback, in 16 bytes rather than
    a TimedBreakpoint's 40: its time is a whole number of the grid's steps
    (PlaybackPoints), and its frequency is kept as its distance from the
    partial's mean frequency, in float precision of that distance: a few
    parts in a hundred million of a vibrato's depth, so that the phase a
    note sums over every segment stays far below anything heard. The
    amplitude and the bandwidth keep float precision too. The phase is not
    here: phase correction made nearly every phase its predecessor's plus
    the segment's travel, so a record keeps only a few (BreakpointSpan::phaseOf). */
struct PlaybackPoint
{
    PlaybackPoint() = default;
    PlaybackPoint (const Breakpoint& point, std::int32_t gridTick, float meanFrequency) noexcept
        : tick (gridTick),
          frequencyOffset (static_cast<float> (point.frequency - static_cast<double> (meanFrequency))),
          amplitude (static_cast<float> (point.amplitude)),
          bandwidth (static_cast<float> (point.bandwidth))
    {
    }

    /** A breakpoint's phase as kept: a whole number of turns changes
        nothing, and a float holds a phase near 0 far more exactly than one
        thousands of turns on. */
    static float keptPhase (double phase) noexcept { return static_cast<float> (wrapPhase (phase)); }

    Breakpoint value (float meanFrequency, float phase) const noexcept
    {
        return { static_cast<double> (meanFrequency) + static_cast<double> (frequencyOffset), amplitude, bandwidth, phase };
    }

    std::int32_t tick = 0;          ///< the time in steps of the grid; off a grid, where it is kept in times
    float frequencyOffset = 0.0f;   ///< Hz from the partial's mean frequency
    float amplitude = 0.0f;
    float bandwidth = 0.0f;
};

static_assert (sizeof (PlaybackPoint) == 16);

/** The one block holding the breakpoints of all records of a sound, so that
    building and freeing a sound costs no allocation per partial. On a grid
    (records made for a playback rate) a time is its point's tick times the
    grid's step, which gives back the time to the bit; off one, the times
    are kept beside the points. The silent ends of the records' fades are
    not kept: they follow from the first and the last breakpoint and the
    fade time. */
struct PlaybackPoints
{
    std::vector<PlaybackPoint> points;

    /** Seconds between grid points; 0: off a grid, the times are in times. */
    double interval = 0.0;
    std::vector<double> times;

    /** Seconds from the fade in's start to the first breakpoint, and from
        the last to the fade out's end. */
    double fadeTime = 0.0;

    /** The phases kept beside the points (radians, within -pi to pi), in
        the order of the points: of each breakpoint but a record's first
        that keepsPhase. */
    struct KeptPhase
    {
        std::uint32_t point;   ///< the index in points
        float phase;
    };

    std::vector<KeptPhase> phases;

    /** The phase kept for point i (0 when none is). */
    float phaseAt (std::size_t i) const noexcept
    {
        const auto at = std::lower_bound (phases.begin(), phases.end(), i,
                                          [] (const KeptPhase& kept, std::size_t index) { return kept.point < index; });
        return at != phases.end() && at->point == i ? at->phase : 0.0f;
    }

    /** Breakpoints of a record between two whose phases are kept: each of
        their phases is worked out from the kept one before it. */
    static constexpr std::size_t phaseStride = 32;

    /** Whether the phase of breakpoint k (after the first) of a record is
        kept, its amplitude amplitude and its predecessor's
        previousAmplitude: where phase correction starts again from the
        breakpoint's own phase (the amplitude is 0 or was 0 just before),
        and every phaseStride breakpoints, so that working a phase out sums
        the travel of few segments. */
    static bool keepsPhase (std::size_t k, float amplitude, float previousAmplitude) noexcept
    {
        return k % phaseStride == 0 || amplitude == 0.0f || previousAmplitude == 0.0f;
    }

    double timeAt (std::size_t i) const noexcept
    {
        return interval > 0.0 ? static_cast<double> (points[i].tick) * interval : times[static_cast<std::size_t> (points[i].tick)];
    }

    /** Where a fade in that ends at a breakpoint at time starts: the fade
        time before it, or 0. */
    double fadeInStart (double time) const noexcept { return time > fadeTime ? time - fadeTime : 0.0; }
};

/** A record's breakpoints between the silent ends of its fades: a view of a
    run of a sound's PlaybackPoints. Entries read as TimedBreakpoints; entry
    0 is the fade in's start and the last the fade out's end, worked out
    as they are read. */
struct BreakpointSpan
{
    /** Walks the entries, each read as a TimedBreakpoint. */
    class Iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TimedBreakpoint;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = TimedBreakpoint;

        Iterator (const BreakpointSpan* of, std::size_t at) noexcept : span (of), index (at) {}

        TimedBreakpoint operator*() const noexcept { return (*span)[index]; }
        Iterator& operator++() noexcept { ++index; return *this; }
        friend bool operator== (Iterator a, Iterator b) noexcept { return a.index == b.index; }
        friend bool operator!= (Iterator a, Iterator b) noexcept { return a.index != b.index; }

    private:
        const BreakpointSpan* span;
        std::size_t index;
    };

    const PlaybackPoints* block = nullptr;
    std::uint32_t first = 0;                 ///< where the first breakpoint is in block's points
    std::uint32_t count = 0;                 ///< entries: the breakpoints and the two ends

    /** Hz: the mean frequency of the breakpoints, from which theirs are kept. */
    float meanFrequency = 0.0f;

    /** Radians, within -pi to pi: the first breakpoint's phase, the one a
        note reads. */
    float firstPhase = 0.0f;

    /** The breakpoints, in block. */
    const PlaybackPoint* points() const noexcept { return block->points.data() + first; }

    TimedBreakpoint operator[] (std::size_t i) const noexcept
    {
        if (i == 0)
        {
            const double start = timeOf (0);
            const double from = block->fadeInStart (start);
            return { from, BreakpointUtils::makeNullBefore (points()[0].value (meanFrequency, firstPhase), start - from) };
        }

        if (i + 1 == count)
        {
            const double end = timeOf (i - 2);
            return { end + block->fadeTime, BreakpointUtils::makeNullAfter (pointValue (i - 2), block->fadeTime) };
        }

        return { timeOf (i - 1), pointValue (i - 1) };
    }

    /** Breakpoint k with its phase. */
    Breakpoint pointValue (std::size_t k) const noexcept
    {
        return points()[k].value (meanFrequency, phaseOf (k));
    }

    /** Whether the phase of breakpoint k is kept (PlaybackPoints::keepsPhase). */
    bool keepsPhase (std::size_t k) const noexcept
    {
        const PlaybackPoint* own = points();
        return k == 0 || PlaybackPoints::keepsPhase (k, own[k].amplitude, own[k - 1].amplitude);
    }

    /** The phase of breakpoint k (radians, within -pi to pi): as kept, or
        where none is, the kept one before it plus the travel of every
        segment between, as phase correction made it (within float
        precision of the frequencies: a fraction of a microradian). Never
        more than phaseStride segments: safe on the audio thread. */
    float phaseOf (std::size_t k) const noexcept
    {
        if (k == 0)
            return firstPhase;

        if (keepsPhase (k))
            return block->phaseAt (first + k);

        const std::size_t from = k / PlaybackPoints::phaseStride * PlaybackPoints::phaseStride;
        double phase = from == 0 ? firstPhase : block->phaseAt (first + from);

        for (std::size_t j = from + 1; j <= k; ++j)
            phase = keepsPhase (j) ? static_cast<double> (block->phaseAt (first + j))
                                   : phase + phaseTravel (points()[j - 1].value (meanFrequency, 0.0f),
                                                          points()[j].value (meanFrequency, 0.0f), timeOf (j) - timeOf (j - 1));

        return PlaybackPoint::keptPhase (phase);
    }

    /** Entry i as a note plays it: the same, but only entry 1, where a note
        sets its phase, with its phase (the others 0: playback reads no
        other), so that a partial's start and end cost no more than a
        segment. */
    TimedBreakpoint played (std::size_t i) const noexcept
    {
        const bool fadeIn = i == 0, fadeOut = i + 1 == count;
        const std::size_t k = fadeIn ? 0 : i - 1 - (fadeOut ? 1 : 0);
        const PlaybackPoint& point = points()[k];
        const double time = timeOf (k);

        if (fadeIn || fadeOut)
            return { fadeIn ? block->fadeInStart (time) : time + block->fadeTime,
                     Breakpoint (static_cast<double> (meanFrequency) + static_cast<double> (point.frequencyOffset), 0.0, 0.0, 0.0) };

        return { time, point.value (meanFrequency, i == 1 ? firstPhase : 0.0f) };
    }

    double timeAt (std::size_t i) const noexcept
    {
        if (i == 0)
            return block->fadeInStart (timeOf (0));

        return i + 1 == count ? timeOf (i - 2) + block->fadeTime : timeOf (i - 1);
    }

    /** The time of breakpoint k (0: the first, after the fade in's start). */
    double timeOf (std::size_t k) const noexcept
    {
        const PlaybackPoint& point = points()[k];
        return block->interval > 0.0 ? static_cast<double> (point.tick) * block->interval
                                     : block->times[static_cast<std::size_t> (point.tick)];
    }

    /** Where the time of breakpoint k is kept apart from its point; null on
        a grid. */
    const double* keptTime (std::size_t k) const noexcept
    {
        return block->interval > 0.0 ? nullptr : block->times.data() + first + k;
    }

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    Iterator begin() const noexcept { return Iterator (this, 0); }
    Iterator end() const noexcept { return Iterator (this, count); }
    TimedBreakpoint front() const noexcept { return (*this)[0]; }
    TimedBreakpoint back() const noexcept { return (*this)[count - 1]; }
};

/** Which band a sound's records play their noise in. */
enum class NoiseBands
{
    spacing,   ///< each the spacing of the partials sounding beside it (PartialStruct::noiseBand)
    fixed      ///< about 320 Hz at every pitch (LaneKernel::fixedNoiseCorner), as sounds analysed before played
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

    /** Held by the sound's shared block (see RealTimeSynthesizer::buildPartialStructs). */
    BreakpointSpan breakpoints;

    int label = 0;

    /** Hz, at the sample's pitch: how wide the band of the partial's noise
        is, the spacing of the partials that sound beside it (see
        RealTimeSynthesizer::buildPartialStructs), so that each partial's
        noise fills the part of the spectrum the analysis measured it in;
        0 for the fixed band at every pitch (NoiseBands::fixed). */
    float noiseBand = 0.0f;

    /** Hz: mean frequency of the partial's own breakpoints. */
    float averageFrequency() const noexcept { return breakpoints.meanFrequency; }

    /** Seconds: the partial's start time minus the fade time, or 0 if it
        starts within the fade time. */
    double startTime() const noexcept { return breakpoints.timeAt (0); }

    /** Seconds: the partial's end time plus the fade time. */
    double endTime() const noexcept { return breakpoints.timeAt (breakpoints.count - 1); }

    /** Entries in breakpoints: the partial's breakpoint count plus 2. */
    int numBreakpoints() const noexcept { return static_cast<int> (breakpoints.count); }
};

static_assert (sizeof (PartialStruct) <= 32);

/** A sound's playback records, immutable and shared by every synthesizer
    that plays them. */
using PartialStructs = std::shared_ptr<const std::vector<PartialStruct>>;

} // namespace Additive
