#pragma once

#include "additive/model/Partial.h"
#include "additive/synthesis/PartialPlayback.h"
#include "additive/synthesis/PartialSamples.h"
#include "additive/synthesis/PartialStruct.h"
#include "additive/synthesis/RealtimeOscillator.h"
#include "additive/synthesis/SynthesizerSound.h"
#include "additive/synthesis/Synthesizer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Additive
{

/** Plays a list of partials block by block, at any pitch, into a float
    buffer: every partial is a sinusoid whose frequency and amplitude move
    linearly between its breakpoints, faded in over the fade time before its
    first breakpoint and out over the fade time after its last. Pitch scales
    every frequency by noteFrequency / the sample's pitch; timing is never
    scaled.

    The playback records are immutable and shared (several voices can play
    one copy); each synthesizer keeps only its own playback state for the
    records that are sounding.
    Takes no locks: the owner serialises all calls. synthesizeNext allocates
    nothing unless a block is longer than the output vector's capacity.
*/
class RealTimeSynthesizer final : public Synthesizer
{
public:
    using Records = PartialRecords;

    /** Renders into output, which must outlive the synthesizer. */
    explicit RealTimeSynthesizer (std::vector<float>& output);

    RealTimeSynthesizer (const RealTimeSynthesizer&) = delete;
    RealTimeSynthesizer& operator= (const RealTimeSynthesizer&) = delete;

    /** One record per partial that has breakpoints, with the default fade
        time, ordered by start time (stable, so a list already sorted by
        start time keeps its order). Safe on any thread; not for the audio
        thread, as it allocates. */
    static Records buildPartialStructs (const PartialList& partials);

    /** The same for partials resampled onto the grid of sampleInterval, with
        phase correction, as Resampler::quantize does, one partial at a time:
        partials is not changed, and no resampled copy of the whole list is
        ever held. */
    static Records buildPartialStructs (const PartialList& partials, double sampleInterval);

    /** Shares records (null means none), stores the sample's pitch and
        restarts playback at sample 0. Allocates this synthesizer's playback
        state, so not for the audio thread. */
    void setup (Records records, double pitch);

    /** Builds the records from partials (which are not changed or kept) and
        installs them as above. */
    void setup (PartialList& partials, double pitch);

    /** Plays sound from now on, restarting playback at sample 0 with no
        partial started: swaps its records, pitch and playback state with the
        synthesizer's, so sound holds the previous ones afterwards, to be
        freed elsewhere. For the audio thread: allocates and frees nothing. */
    void install (SynthesizerSound& sound) noexcept;

    /** Restarts playback at sample 0 with no partial started. */
    void reset() noexcept;

    /** Throws InvalidArgument, changing nothing, unless rate is finite and
        positive. */
    void setSampleRate (double rate) override;

    /** Plays every later segment at noteFrequency / the pitch given to setup
        times the partials' own frequencies. */
    void setPitch (double noteFrequency) noexcept;

    /** Leaves the sum of all partials for the next numSamples samples in the
        first numSamples elements of the output vector, growing it if it is
        shorter. numSamples <= 0 renders nothing and changes nothing. */
    void synthesizeNext (int numSamples);

    /** Renders one record from where its playback state stands into the
        first numSamples floats at out, adding to what is there. */
    void synthesize (const PartialStruct& record, PartialPlayback& playback, float* out, int numSamples) noexcept;

    const Records& getRecords() const noexcept { return records; }
    std::int64_t getSamplesRendered() const noexcept { return samplesRendered; }
    int getNumActivePartials() const noexcept { return static_cast<int> (activePartials.size()); }

private:
    /** One record's way through the current block: synthesize() taken
        apart at the ends of its segments, so that several records can be
        stepped together. */
    struct Walk
    {
        const PartialStruct* record;
        PartialPlayback* state;
        RealtimeOscillator* oscillator;
        int numSamples;               // samples of this block to render
        int done;                     // samples of the finished segments
        int target;                   // index of the breakpoint the segment heads for
        std::int64_t targetSample;
        int runSamples;               // this block's part of the segment
        int runVectorSamples;         // ... before its last one to four samples
        int runDone;
        RealtimeOscillator::Ramp ramp;
        bool finished;
        PartialSamples samples;

        int position() const noexcept { return done + runDone; }
    };

    static constexpr int maxWalks = 4;

    static void sortByStartTime (std::vector<PartialStruct>& records);

    void renderActivePartials (int numSamples) noexcept;
    void startPendingPartials (int numSamples) noexcept;
    void start (const PartialStruct& record, PartialPlayback& playback) const noexcept;

    void beginWalk (Walk& walk, const PartialStruct& record, PartialPlayback& playback, RealtimeOscillator& oscillator,
                    int numSamples) const noexcept;
    void nextRun (Walk& walk) const noexcept;
    void endRun (Walk& walk) const noexcept;
    bool closeSegment (Walk& walk) const noexcept;
    void finishWalk (Walk& walk) const noexcept;
    void renderWalks (int count, float* block, int blockEnd) noexcept;
    void gatherStretch (int count, int stretchStart, int stretchEnd) noexcept;
    void gatherTail (Walk& walk, int stretchStart, int stretchEnd) const noexcept;

    double startPhase (const PartialStruct& record, const PartialPlayback& playback, std::int64_t length) const noexcept;
    std::int64_t sampleIndex (double time) const noexcept;

    // One oscillator per walk; all share one frequency scaling.
    std::array<RealtimeOscillator, maxWalks> oscillators;
    std::array<Walk, maxWalks> walks;

    double oneOverSampleRate;
    double samplePitch = 0.0;
    Records records;
    int nextPartial = 0;
    std::int64_t samplesRendered = 0;

    // The records that have started and not finished, with their playback
    // state, in the order they are rendered. Room for as many as ever sound
    // at once is made off the audio thread (SynthesizerSound).
    std::vector<ActivePartial> activePartials;

    std::vector<float>& output;
};

} // namespace Additive
