#pragma once

#include "additive/model/BreakpointRun.h"
#include "additive/model/PhaseCorrection.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Additive
{

/** A breakpoint as a sound keeps it for playback, in 28 bytes rather than
    a TimedBreakpoint's 40: times and frequencies stay exact (a note's phase
    is their sum over every segment), while the amplitude, the bandwidth and
    the phase (read once, where a note starts the partial) keep float
    precision, far below anything heard. */
#pragma pack(push, 4)
struct PlaybackPoint
{
    PlaybackPoint() = default;
    explicit PlaybackPoint (const TimedBreakpoint& point) noexcept
        : time (point.first),
          frequency (point.second.frequency),
          amplitude (static_cast<float> (point.second.amplitude)),
          bandwidth (static_cast<float> (point.second.bandwidth)),
          // A whole number of turns changes nothing, and a float holds a
          // phase near 0 far more exactly than one thousands of turns on.
          phase (static_cast<float> (wrapPhase (point.second.phase)))
    {
    }

    TimedBreakpoint expand() const noexcept
    {
        // Copied out first: a reference may not bind to a member that the
        // packing leaves unaligned.
        const double t = time, f = frequency;
        return { t, Breakpoint (f, amplitude, bandwidth, phase) };
    }

    double time = 0.0;
    double frequency = 0.0;
    float amplitude = 0.0f;
    float bandwidth = 0.0f;
    float phase = 0.0f;   ///< radians, within -pi to pi
};
#pragma pack(pop)

static_assert (sizeof (PlaybackPoint) == 28);

/** A record's breakpoints: a view of a run held in one block shared by all
    records of a sound, so that building and freeing a sound costs no
    allocation per partial. Entries read as TimedBreakpoints. */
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

        explicit Iterator (const PlaybackPoint* at) noexcept : point (at) {}

        TimedBreakpoint operator*() const noexcept { return point->expand(); }
        Iterator& operator++() noexcept { ++point; return *this; }
        friend bool operator== (Iterator a, Iterator b) noexcept { return a.point == b.point; }
        friend bool operator!= (Iterator a, Iterator b) noexcept { return a.point != b.point; }

    private:
        const PlaybackPoint* point;
    };

    const PlaybackPoint* data = nullptr;
    std::size_t count = 0;

    TimedBreakpoint operator[] (std::size_t i) const noexcept { return data[i].expand(); }
    double timeAt (std::size_t i) const noexcept { return data[i].time; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    Iterator begin() const noexcept { return Iterator (data); }
    Iterator end() const noexcept { return Iterator (data + count); }
    TimedBreakpoint front() const noexcept { return data[0].expand(); }
    TimedBreakpoint back() const noexcept { return data[count - 1].expand(); }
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
        noise fills the part of the spectrum the analysis measured it in;
        0 for the fixed band at every pitch (NoiseBands::fixed). */
    float noiseBand = 0.0f;

    /** Held by the sound's shared block (see RealTimeSynthesizer::buildPartialStructs). */
    BreakpointSpan breakpoints;
};

/** A sound's playback records, immutable and shared by every synthesizer
    that plays them. */
using PartialStructs = std::shared_ptr<const std::vector<PartialStruct>>;

} // namespace Additive
