#pragma once

#include "additive/model/Partial.h"
#include "additive/synthesis/LaneGroup.h"
#include "additive/synthesis/PartialPlayback.h"
#include "additive/synthesis/LaneKernel.h"
#include "additive/synthesis/PartialStruct.h"
#include "additive/synthesis/RealtimeOscillator.h"
#include "additive/synthesis/SynthesizerSound.h"
#include "additive/synthesis/Synthesizer.h"

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace Additive
{

/** Plays a list of partials block by block, at any pitch, adding into the
    caller's buffer: every partial is a sinusoid whose frequency and
    amplitude move linearly between its breakpoints, faded in over the fade
    time before its first breakpoint and out over the fade time after its
    last. Pitch scales every frequency by noteFrequency / the sample's pitch;
    timing is never scaled.

    Prepare/process: prepare() sets the sample rate and makes room for the
    largest block; process() adds the next block into the caller's memory
    and never allocates (a longer block is rendered in pieces).

    A partial is silent wherever its frequency at the note's pitch is at or
    above the Nyquist frequency: a segment that crosses it is split there,
    fading out to the crossing or in from it.

    No partial is ever lost: a block is rendered in pieces of up to
    maxPieceSize samples, and every partial starting within a piece is
    admitted before those ending in it are retired, so the room made for a
    sound off the audio thread (SynthesizerSound) counts partials over that
    window (admissionWindow).

    Partials are rendered eight at a time, one per lane of the vector kernel
    (LaneKernel). Each keeps the recurrence of its current segment, and its
    lane, from block to block (LaneGroup), so a block costs a partial
    nothing outside the kernel, and its segment changes cost a few
    operations when they come; a group of eight with no audible partial
    (above the Nyquist frequency, or not started) and no event in a block
    costs nothing at all.

    Each partial's bandwidth b, interpolated between breakpoints like its
    amplitude and scaled by the noise amount, splits its amplitude A into a
    steady part sqrt(1 - b) A and a noise part sqrt(2b) A times a low-pass
    noise of mean square 1/2, both on the partial's carrier, so the noise
    follows the partial's frequency and the note's pitch and the partial's
    energy stays A^2 / 2 (see LaneKernel). The noise spans the record's
    noiseBand around the partial, scaled with the pitch like the partials'
    spacing, or the fixed band at every pitch (NoiseBands::fixed). With the
    amount at 0 (the default), or for groups of lanes where no partial has
    bandwidth, the sines are rendered alone, sample for sample as without
    noise. The noise of a note depends only on its seed and the records,
    never on where blocks end.

    The playback records are immutable and shared (several voices can play
    one copy); each synthesizer keeps only its own playback state for the
    records that are sounding. Takes no locks: the owner serialises all calls.
*/
class RealTimeSynthesizer final : public Synthesizer
{
public:
    /** Prepared for the default sample rate and blocks of defaultMaxBlockSize. */
    RealTimeSynthesizer();

    static constexpr int defaultMaxBlockSize = 512;

    /** The most samples rendered at once; longer blocks go in pieces. Keeps
        the lane sums in the first-level cache. */
    static constexpr int maxPieceSize = 1024;

    /** Seconds of the partials' time ahead of its start that a partial may
        be admitted at sampleRate, at any speed: every partial starting within
        the piece being rendered is admitted before those ending in it are
        retired, so the room made for a sound (SynthesizerSound) counts them
        as sounding together. */
    static double admissionWindow (double sampleRate) noexcept { return maxPieceSize * maxSpeed / sampleRate; }

    RealTimeSynthesizer (const RealTimeSynthesizer&) = delete;
    RealTimeSynthesizer& operator= (const RealTimeSynthesizer&) = delete;

    /** One record per partial that has breakpoints, with the default fade
        time, ordered by start time (stable, so a list already sorted by
        start time keeps its order), their noise in bands (the band of a
        sound rebuilt for a new rate is the one it was built with). Safe on
        any thread; not for the audio
        thread, as it allocates. */
    static PartialStructs buildPartialStructs (const PartialList& partials, NoiseBands bands = NoiseBands::spacing);

    /** The same for partials resampled onto the grid of sampleInterval, with
        phase correction, as Resampler::quantize does, one partial at a time:
        partials is not changed, and no resampled copy of the whole list is
        ever held. */
    static PartialStructs buildPartialStructs (const PartialList& partials, double sampleInterval,
                                              NoiseBands bands = NoiseBands::spacing);

    /** The same two, taking the partials: each is freed as soon as its
        record is made, so that the list and the records never both exist
        whole. released, when given, is called after every releaseBatch
        partials freed and once at the end, for the caller to hand their
        memory back to the system. */
    static PartialStructs buildPartialStructs (PartialList&& partials, NoiseBands bands,
                                              const std::function<void()>& released = {});
    static PartialStructs buildPartialStructs (PartialList&& partials, double sampleInterval, NoiseBands bands,
                                              const std::function<void()>& released = {});

    /** Partials freed between two calls of a consuming build's released:
        a few tens of megabytes of them at most, so that the records made
        before their pages go back add little to the load's peak. */
    static constexpr std::size_t releaseBatch = std::size_t { 1 } << 17;

    /** The records of a sound (as built above, on any grid or none) resampled
        onto the grid of sampleInterval: how a sound that keeps no partials
        is rebuilt for a new playback rate. */
    static PartialStructs buildPartialStructs (const std::vector<PartialStruct>& sound, double sampleInterval,
                                              NoiseBands bands = NoiseBands::spacing);

    /** The records with every record that is one of others' (the same
        label and breakpoints, to the bit) viewing others' breakpoints
        instead of its own: two sounds that mostly agree, as a stereo
        sample's side and the side that held notes play, keep what they
        share once. The result keeps others alive. Safe on any thread; not
        for the audio thread, as it allocates. */
    static PartialStructs sharingBreakpoints (const PartialStructs& records, const PartialStructs& others);

    /** Sets the sample rate (as setSampleRate) and makes room for blocks of
        up to maxBlockSize samples (at least 1), and takes the vector kernel
        chosen now (LaneKernel::active). Allocates: not on the audio thread. */
    void prepare (double sampleRate, int maxBlockSize);

    int getMaxBlockSize() const noexcept { return maxBlockSize; }

    /** The vector kernel this synthesizer renders with. */
    const char* getKernelName() const noexcept;

    /** Shares newPartialStructs (null means none), stores the sample's pitch and
        restarts playback at sample 0. Allocates this synthesizer's playback
        state, so not for the audio thread. */
    void setup (PartialStructs newPartialStructs, double pitch);

    /** Plays sound from now on, restarting playback at sample 0 with no
        partial started: swaps its records, pitch and playback state with the
        synthesizer's, so sound holds the previous ones afterwards, to be
        freed elsewhere. The sound must have room for what this synthesizer
        admits at its rate (admissionWindow). For the audio thread: allocates
        and frees nothing. */
    void install (SynthesizerSound& sound) noexcept;

    /** Plays sound's records from now on as install() does, but in this
        synthesizer's own room, which must be made for them: swaps only the
        records, pitch, sounding spans and spectral envelope, so that two
        sounds one synthesizer plays by turns (the side and the held side)
        need one room between them. For the audio thread: allocates and frees
        nothing. */
    void installRecords (SynthesizerSound& sound) noexcept;

    /** Plays other's sound from now on, restarting playback at sample 0:
        shares its records (no copy) and takes its pitch; keeps this
        synthesizer's own room, which must be made for that sound (as an
        install of it would have brought). For the audio thread: allocates
        and frees nothing. */
    void shareSound (const RealTimeSynthesizer& other) noexcept;

    /** Plays sound's records from now on, restarting playback at sample 0,
        as installRecords does, but shares them (and its pitch, sounding
        spans and spectral envelope) instead of swapping: sound keeps them,
        so that a voice choosing among several sounds for each note lets go
        of none. This synthesizer's room must be made for them. For the
        audio thread: allocates and frees nothing while sound holds them. */
    void shareRecords (const SynthesizerSound& sound) noexcept;

    /** Lets go of the records (and plays nothing) while another synthesizer
        still holds them, so that nothing is freed here. For the audio
        thread. */
    void dropSharedSound() noexcept;

    /** Restarts playback at sample 0 with no partial started. */
    void reset() noexcept;

    /** Throws InvalidArgument, changing nothing, unless rate is finite and
        positive. */
    void setSampleRate (double rate) override;

    /** Plays every later segment at noteFrequency / the pitch given to setup
        times the partials' own frequencies. */
    void setPitch (double noteFrequency) noexcept;

    /** The same, but at once: every partial sounding plays at the new pitch
        from the next sample, within the segment it is in (a vibrato moves
        every few milliseconds, far inside a segment), its phase running on.
        Each loaded lane's frequency and its slope are scaled in place; only
        a partial whose segment lies at or across the Nyquist frequency at
        either pitch heads for its breakpoint again from where it stands, so
        that it is silent there as setPitch would have it. A pitch that does
        not change costs nothing. For the audio thread. */
    void setPitchNow (double noteFrequency) noexcept;

    /** The sample's pitch given to setup (or come with the installed sound). */
    double getSamplePitch() const noexcept { return samplePitch; }

    /** Adds the sum of all partials for the next numSamples samples into
        out[0 .. numSamples). numSamples <= 0 renders nothing and changes
        nothing. For the audio thread: allocates nothing; a block longer than
        the one prepared for (or than 1024 samples) is rendered in pieces. */
    void process (float* out, int numSamples) noexcept;

    /** Scales every partial's bandwidth by amount (clamped to 0..1; b times
        it is clamped to 0..1): 0 plays the sines alone, 1 the bandwidth of
        the analysis. While playing, the amount in use moves toward the new
        one at most from 0 to 1 in noiseAmountRampSeconds, so a change
        makes no step; reset() and install() take it at once. For the audio
        thread. */
    void setNoiseAmount (double amount) noexcept;

    double getNoiseAmount() const noexcept { return noiseAmountTarget; }

    static constexpr double noiseAmountRampSeconds = 0.02;

    /** Seeds the noise of the partials started from now on: each one's
        generator is seed mixed with its record's index and label, so a note
        given the same seed sounds the same every time, and notes given
        different seeds have different noise. Set it before the note's first
        block, after reset() or install(). For the audio thread. */
    void setNoiseSeed (std::uint32_t seed) noexcept { noiseSeed = seed; }

    /** Plays the partials' time axis speed times as fast (clamped to
        minSpeed..maxSpeed) from the sample rendered next: breakpoints come
        sooner or later, frequencies stay as they are. A segment under way
        ends where it was headed; reset() keeps the speed. For the audio
        thread. */
    void setSpeed (double speed) noexcept;

    double getSpeed() const noexcept { return speed; }

    /** Moves each partial's amplitude toward the sound's spectral envelope
        (SpectralEnvelope) at the frequency it plays at, by amount (clamped
        to 0..1) of the way in level: at 1 the partials keep the source's
        resonances at any pitch. It takes effect where each partial's
        segment changes, ramped over the segment; 0 (the default), or a
        sound without an envelope, plays the partials as analysed. For the
        audio thread. */
    void setFormantAmount (double amount) noexcept;

    double getFormantAmount() const noexcept { return formantAmount; }

    static constexpr double minSpeed = 0.25;
    static constexpr double maxSpeed = 4.0;

    /** Holds the sound at seconds of the partials' time (a negative time:
        no hold): when playback gets there (at once, if it is past it), time
        stops, and every partial sounding there keeps its frequency,
        amplitude and bandwidth, its phase running on; no partial starts.
        A point where the sound is not heard or is about to swell holds at
        the nearest moment where it is heard and steady (SoundingSpans), and
        never before the first sample has played: holding silence or the
        foot of an attack, then letting the rest through at key-up, would
        sound as a burst.
        Set it after reset() or install(), before the note's first block.
        For the audio thread. */
    void setHoldPoint (double seconds) noexcept;

    /** Lets time run on from the hold point (or, if it was not reached yet,
        drops the hold): every held partial heads on for its next breakpoint
        from where it stood. For the audio thread. */
    void releaseHold() noexcept;

    bool isHoldSet() const noexcept { return holdSet; }

    /** How a loop goes round: from its end back to its start, or back and
        forth between them, time running backwards from the end to the start
        and forwards again. */
    enum class LoopKind
    {
        forward,
        backAndForth
    };

    /** Plays the partials' time from start to end seconds round and round
        while it is set. Back and forth, time turns at either end: every
        partial plays on along its own record, its frequency, amplitude and
        bandwidth following the breakpoints backwards, a record starting
        where its fade out ends and ending where its fade in begins, so no
        crossfade is needed. Forward, where playback reaches end it goes on
        from start, every partial moving over crossfade seconds (at most half
        the loop) from the values it had at the end to its values a crossfade
        after the start, its phase running on, so that a vibrato or tremolo
        goes on with no click at the seam. A record sounding on both sides of
        the seam carries itself across; one that ends before it carries on as the
        record nearest in frequency (within loopMatchRatio) that sounds after
        it and is not carried on already; the others fade out over the
        crossfade, and those sounding after the seam that nothing carries on
        fade in. The ends move into where the sound is heard and steady, as
        a hold point does (SoundingSpans); a region shorter than
        shortestLoop, or one whose start is not before its end, plays no
        loop. A hold point set takes precedence: no loop plays while it is.
        Set it after reset() or install(), before the note's first block, or
        while the loop plays, to move it (a loop end moved behind the
        playhead wraps at once). For the audio thread: allocates nothing. */
    void setLoop (double start, double end, double crossfade, LoopKind kind = LoopKind::forward) noexcept;

    /** The same with the ends where they are given, not moved into the
        sound: for a sound that loops in step with another (a stereo
        sample's side with its mid). */
    void setLoopExactly (double start, double end, double crossfade, LoopKind kind = LoopKind::forward) noexcept;

    /** Lets time run on past the loop's end, from where it is, forwards. */
    void releaseLoop() noexcept;

    bool isLoopSet() const noexcept { return loopSet; }

    /** The loop's ends as they play (after setLoop's moves), in seconds. */
    double getLoopStart() const noexcept { return loopStart; }
    double getLoopEnd() const noexcept { return loopEnd; }

    static constexpr double shortestLoop = 0.01;    // seconds
    static constexpr double loopMatchRatio = 1.03;  // half a semitone

    /** Seconds of the partials' time that the next sample plays: where a
        display draws the note's playhead. */
    double getPlayTime() const noexcept { return holding ? holdTime : timeAtSample (samplesRendered); }

    /** Seconds of the partials' time where the last one ends. */
    double getSoundLength() const noexcept { return soundLength; }

    const PartialStructs& getPartialStructs() const noexcept { return partialStructs; }
    std::int64_t getSamplesRendered() const noexcept { return samplesRendered; }
    int getNumActivePartials() const noexcept { return static_cast<int> (activePartials.size()); }

    /** Every partial has been played to its end: nothing more will sound
        until the next reset. */
    bool isFinished() const noexcept;

    /** Partials that could not start at their own sample since setup, for
        want of room made off the audio thread (each counted once; it starts
        as soon as there is room). Zero whenever the sound was prepared for
        this synthesizer's rate. */
    std::int64_t getSkippedPartials() const noexcept { return skippedPartials; }

private:
    static constexpr int lanes = LaneKernel::lanes;

    static void sortByStartTime (std::vector<PartialStruct>& records);

    // The builds from partials, telling then of each partial once its
    // record is made (so that a build that takes them frees them).
    template <typename Then>
    static PartialStructs buildAtAnalysedTimes (const PartialList& partials, NoiseBands bands, Then&& then);
    template <typename Then>
    static PartialStructs buildResampled (const PartialList& partials, double sampleInterval, NoiseBands bands,
                                          Then&& then);

    void renderBlock (float* out, int numSamples) noexcept;

    /** Samples until the hold point from the next sample; 0 when it is
        reached, -1 without a hold to reach. */
    std::int64_t samplesToHold() const noexcept;
    void freeze() noexcept;

    /** Samples until the loop's seam from the next sample; 0 when it is
        reached, -1 without a loop to wrap. */
    std::int64_t samplesToSeam() const noexcept;

    /** Sends playback from the loop's end back to its start, each partial
        crossing the seam as setLoop says. */
    void wrapLoop() noexcept;

    /** Carries a sounding partial over the seam into record, toward its
        values at time (a crossfade past the loop's start), over length
        samples, and on along it from there. */
    void crossSeam (const PartialStruct& record, PartialPlayback& playback, double time, std::int64_t length) noexcept;

    /** Turns time round where playback is, to run forwards (towards) or
        backwards: every partial heads for the breakpoint on the other side. */
    void turnLoop (int towards) noexcept;

    /** Starts the records whose fade out ends within the block, going
        backwards. */
    void startReversedPartials (std::int64_t blockStart) noexcept;

    /** Starts record index at the seam, fading in to its values at time. */
    void startAtSeam (int index, double time, std::int64_t length) noexcept;

    /** Fades a partial that ends before the seam out over length samples. */
    void fadeOutAtSeam (const PartialStruct& record, PartialPlayback& playback, std::int64_t length) noexcept;

    /** Of the first count sounding partials, the one nearest in frequency
        (radians per sample, within loopMatchRatio) whose record does not
        sound at time, so that nothing carries it over the seam yet; null if
        none. */
    ActivePartial* nearestUncarried (double frequency, std::size_t count, double time) noexcept;

    /** From samplePosition toward the breakpoint currentIndex and on, to the
        first with samples to render, or to the end of the partial. */
    /** Moves a partial's ramp on to the sample the block has reached. */
    void catchUp (PartialPlayback& playback) const noexcept;
    /** Ends a partial's ramp where it stands now, to head on from there. */
    void leaveRampHere (PartialPlayback& playback) noexcept;
    void headForCurrentBreakpoint (const PartialStruct& record, PartialPlayback& playback) noexcept;
    void renderPartials (std::size_t first, std::int64_t blockStart, int numSamples) noexcept;
    std::size_t removeFinished (std::size_t first) noexcept;
    void startPendingPartials (std::int64_t blockStart) noexcept;

    /** Moves a partial on where its current run ends: into the second part
        of a segment split at the Nyquist frequency, or to its next segment. */
    void advance (const PartialStruct& record, PartialPlayback& playback) noexcept;

    /** From the end of the current segment (or the partial's start) to the
        next segment with samples to render, or to the end of the partial. */
    void nextSegment (const PartialStruct& record, PartialPlayback& playback) noexcept;

    /** Starts the run of a segment of length samples toward target. */
    void beginSegment (const Breakpoint& target, PartialPlayback& playback, std::int64_t length) noexcept;

    /** Renders the lanes from .. count of group (the others hold no partial
        in this pass). */
    void renderGroup (std::size_t group, int from, int count, std::int64_t blockStart, int numSamples) noexcept;
    void renderLanes (LaneGroup& group, std::size_t firstPartial, int count, std::int64_t blockStart, int numSamples) noexcept;

    /** Loads partial index's state at position into its lane. */
    void placeLane (std::size_t index, std::int64_t position) noexcept;
    static void storeLane (const LaneGroup& group, int lane, PartialPlayback& playback) noexcept;
    static void clearLane (LaneGroup& group, int lane) noexcept;
    static void copyLane (const LaneGroup& from, int fromLane, LaneGroup& to, int toLane) noexcept;
    void placeNoiseFilter (LaneGroup& group, int lane, const PartialStruct& record, PartialPlayback& playback) noexcept;

    /** Every loaded lane's state back to its partial's playback at the
        sample rendered next, and back again: around what changes the
        playback of every partial at once (a hold). */
    void storeLanes() noexcept;
    void placeLanes() noexcept;

    /** Scales the frequencies of every partial sounding by ratio, from the
        sample rendered next (setPitchNow). */
    void rescaleFrequencies (double ratio) noexcept;

    /** The same for a partial whose lane holds nothing: its playback keeps
        its state. */
    void rescaleWaiting (std::size_t index, double ratio, double nyquistBound) noexcept;

    /** From the sample rendered next on toward the breakpoint the partial
        is heading for, at the current frequency scaling. */
    void reheadPartial (std::size_t index) noexcept;

    /** The Formant's gain for a partial's breakpoint at time and frequency. */
    double formantGain (double time, double frequency, PartialPlayback& playback) const noexcept;

    static std::uint32_t noiseSeedFor (std::uint32_t seed, int index, int label) noexcept;

    double startPhase (const PartialStruct& record, const PartialPlayback& playback, std::int64_t length) const noexcept;

    /** The sample that plays time: at every segment change, so a note
        played as it started, at speed 1 and not held (as a rule), takes the
        short way. */
    std::int64_t sampleIndex (double time) const noexcept
    {
        return plainTiming ? static_cast<std::int64_t> (time * sampleRate + 0.5) : sampleIndexAtAnySpeed (time);
    }

    std::int64_t sampleIndexAtAnySpeed (double time) const noexcept;
    void updatePlainTiming() noexcept { plainTiming = speed == 1.0 && ! holding && originSample == 0 && originTime == 0.0; }

    double timeAtSample (std::int64_t sample) const noexcept;

    // Segment changes go through this oscillator; it holds the scaling.
    RealtimeOscillator oscillator;

    bool noiseOn = false;                            // the amount is not 0 in this block
    const LaneKernel::Functions* kernel;

    double oneOverSampleRate;
    double noiseAmountTarget = 0.0;
    double noiseAmountNow = 0.0;        // where the amount in use stands
    double blockNoiseAmount = 0.0;      // at the start of the block being rendered
    double blockNoiseAmountStep = 0.0;  // its change per sample in that block
    std::uint32_t noiseSeed = 0;
    double speed = 1.0;
    bool plainTiming = true;            // speed 1 from sample 0, not holding (updatePlainTiming)
    double holdTime = -1.0;
    bool holdSet = false;               // a hold point is set and not released
    bool holding = false;               // ... and playback has reached it
    bool loopSet = false;               // a loop plays (setLoop) and is not released
    LoopKind loopKind = LoopKind::forward;
    int direction = 1;                  // of time: 1 forwards, -1 backwards (a loop going back)
    double loopStart = 0.0, loopEnd = 0.0, loopCrossfade = 0.0;
    double soundLength = 0.0;
    std::shared_ptr<const SoundingSpans> soundingSpans;
    std::shared_ptr<const SpectralEnvelope> envelope;
    double formantAmount = 0.0;
    double log2Scaling = 0.0;           // of the frequency scaling the pitch sets
    double rescaling = 1.0;             // every ratio setPitchNow has scaled the lanes by, multiplied
    std::uint32_t formantSettings = 0;  // counts changes of the two, which void the partials' gains
    double originTime = 0.0;            // the time played at sample originSample,
    std::int64_t originSample = 0;      // where the speed last changed
    double samplePitch = 0.0;
    PartialStructs partialStructs;
    int nextPartial = 0;
    std::int64_t samplesRendered = 0;
    int maxBlockSize = 0;
    int pieceSize = 0;      // samples rendered at once: the block, up to maxPieceSize
    bool sounded = false;   // the lane sums of this block hold something
    std::int64_t skippedPartials = 0;
    int lastSkipped = -1;   // the record counted last, so a waiting one counts once

    // The records that have started and not finished, with their playback
    // state. Room for as many as ever sound at once is made off the audio
    // thread (SynthesizerSound).
    std::vector<ActivePartial> activePartials;
    int finishedPartials = 0;   // marked finished since they were last removed

    // Partial i of activePartials in lane i % lanes of group i / lanes (see
    // LaneGroup); lanes past the last partial hold nothing.
    std::vector<LaneGroup> laneGroups;

    // Eight lane sums per sample of the largest block.
    std::vector<float> laneSums;
};

} // namespace Additive
