#include "additive/synthesis/RealTimeSynthesizer.h"

#include "additive/model/BreakpointUtils.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/model/Resampler.h"

#include <algorithm>

namespace Additive
{

namespace
{
    /** The playback record of a partial whose breakpoints are run. */
    PartialStruct makeRecord (const BreakpointRun& run, int label, double fadeTime)
    {
        const std::size_t n = run.size();
        const double start = run.front().first;
        const double end = run.back().first;

        PartialStruct record;
        record.numBreakpoints = static_cast<int> (n + 2);
        record.label = label;
        record.startTime = start > fadeTime ? start - fadeTime : 0.0;
        record.endTime = end + fadeTime;

        record.breakpoints.reserve (n + 2);
        record.breakpoints.emplace_back (record.startTime,
                                         BreakpointUtils::makeNullBefore (run.front().second, start - record.startTime));

        double frequencySum = 0.0;

        for (const TimedBreakpoint& entry : run)
        {
            record.breakpoints.push_back (entry);
            frequencySum += entry.second.frequency;
        }

        record.averageFrequency = static_cast<float> (frequencySum / static_cast<float> (n));
        record.breakpoints.emplace_back (record.endTime, BreakpointUtils::makeNullAfter (run.back().second, fadeTime));
        return record;
    }
}

RealTimeSynthesizer::RealTimeSynthesizer()
    : kernel (&LaneKernel::active()),
      oneOverSampleRate (1.0 / sampleRate)
{
    prepare (sampleRate, defaultMaxBlockSize);
}

RealTimeSynthesizer::Records RealTimeSynthesizer::buildPartialStructs (const PartialList& partials)
{
    const double fadeTime = getDefaultSynthesisParameters().fadeTime;

    auto built = std::make_shared<std::vector<PartialStruct>>();
    built->reserve (partials.size());

    BreakpointRun run;

    for (const Partial& partial : partials)
    {
        if (partial.numBreakpoints() > 0)
        {
            run.clear();
            for (auto it = partial.begin(); it != partial.end(); ++it)
                run.emplace_back (it.time(), *it);

            built->push_back (makeRecord (run, partial.label(), fadeTime));
        }
    }

    sortByStartTime (*built);
    return built;
}

RealTimeSynthesizer::Records RealTimeSynthesizer::buildPartialStructs (const PartialList& partials, double sampleInterval)
{
    const double fadeTime = getDefaultSynthesisParameters().fadeTime;
    Resampler resampler (sampleInterval);
    resampler.setPhaseCorrect (true);

    auto built = std::make_shared<std::vector<PartialStruct>>();
    built->reserve (partials.size());

    // One partial at a time, through two vectors whose memory is reused.
    BreakpointRun resampled, work;

    for (const Partial& partial : partials)
    {
        if (partial.numBreakpoints() > 0)
        {
            resampler.quantize (partial, resampled, work);
            built->push_back (makeRecord (resampled, partial.label(), fadeTime));
        }
    }

    sortByStartTime (*built);
    return built;
}

void RealTimeSynthesizer::sortByStartTime (std::vector<PartialStruct>& built)
{
    // Playback starts records strictly in this order, so it must be the
    // order of start times.
    std::stable_sort (built.begin(), built.end(),
                      [] (const PartialStruct& a, const PartialStruct& b) { return a.startTime < b.startTime; });
}

void RealTimeSynthesizer::prepare (double rate, int newMaxBlockSize)
{
    setSampleRate (rate);
    maxBlockSize = std::max (1, newMaxBlockSize);
    pieceSize = std::min (maxBlockSize, maxPieceSize);
    laneSums.assign (static_cast<std::size_t> (pieceSize) * lanes, 0.0f);
    kernel = &LaneKernel::active();
}

const char* RealTimeSynthesizer::getKernelName() const noexcept
{
    return kernel->name;
}

void RealTimeSynthesizer::setup (Records newRecords, double pitch)
{
    auto sound = SynthesizerSound::prepare (std::move (newRecords), pitch);
    install (sound);
}

void RealTimeSynthesizer::install (SynthesizerSound& sound) noexcept
{
    records.swap (sound.records);
    std::swap (samplePitch, sound.pitch);
    activePartials.swap (sound.activePartials);
    reset();
}

void RealTimeSynthesizer::reset() noexcept
{
    nextPartial = 0;
    samplesRendered = 0;
    activePartials.clear();
}

void RealTimeSynthesizer::setSampleRate (double rate)
{
    Synthesizer::setSampleRate (rate);
    oneOverSampleRate = 1.0 / sampleRate;
}

void RealTimeSynthesizer::setPitch (double noteFrequency) noexcept
{
    for (RealtimeOscillator& oscillator : oscillators)
        oscillator.setFrequencyScaling (noteFrequency / samplePitch);
}

void RealTimeSynthesizer::process (float* out, int numSamples) noexcept
{
    // Blocks longer than the room made by prepare() go in pieces.
    while (numSamples > 0)
    {
        const int piece = std::min (numSamples, pieceSize);
        renderBlock (out, piece);
        out += piece;
        numSamples -= piece;
    }
}

void RealTimeSynthesizer::renderBlock (float* out, int numSamples) noexcept
{
    samplesRendered += numSamples;
    sounded = false;

    // The partials sounding already, then (once the finished ones are out,
    // so that the room made for the most partials sounding at once holds)
    // those that start in this block.
    renderPartials (0, numSamples);
    const std::size_t firstStarted = removeFinished (0);
    startPendingPartials();
    renderPartials (firstStarted, numSamples);
    removeFinished (firstStarted);

    if (sounded)
        kernel->reduce (laneSums.data(), out, numSamples);
}

void RealTimeSynthesizer::renderPartials (std::size_t first, int numSamples) noexcept
{
    const std::int64_t blockStart = samplesRendered - numSamples;
    int count = 0;

    for (std::size_t i = first; i < activePartials.size(); ++i)
    {
        ActivePartial& sounding = activePartials[i];
        const PartialStruct& record = (*records)[static_cast<std::size_t> (sounding.record)];

        // A partial that starts in this block begins at its start sample;
        // one that started earlier (only if the sample rate changed while
        // playing) at the start of the block.
        const int offset = static_cast<int> (std::clamp<std::int64_t> (sounding.playback.samplePosition - blockStart, 0, numSamples));
        Walk& walk = walks[static_cast<std::size_t> (count)];
        beginWalk (walk, record, sounding.playback, oscillators[static_cast<std::size_t> (count)], offset, numSamples - offset);
        skipSilentRuns (walk);

        if (walk.finished)
            continue;

        if (++count == lanes)
        {
            renderLanes (count, numSamples);
            count = 0;
        }
    }

    if (count > 0)
        renderLanes (count, numSamples);
}

std::size_t RealTimeSynthesizer::removeFinished (std::size_t first) noexcept
{
    std::size_t kept = first;

    for (std::size_t i = first; i < activePartials.size(); ++i)
    {
        const ActivePartial& sounding = activePartials[i];

        if (sounding.playback.currentIndex < (*records)[static_cast<std::size_t> (sounding.record)].numBreakpoints - 1)
            activePartials[kept++] = sounding;
    }

    activePartials.erase (activePartials.begin() + static_cast<std::ptrdiff_t> (kept), activePartials.end());
    return kept;
}

void RealTimeSynthesizer::startPendingPartials() noexcept
{
    const int count = records ? static_cast<int> (records->size()) : 0;

    for (; nextPartial < count; ++nextPartial)
    {
        const PartialStruct& record = (*records)[static_cast<std::size_t> (nextPartial)];
        const std::int64_t startSample = sampleIndex (record.startTime);

        if (startSample > samplesRendered)
            break;

        // Room is made for every partial that ever sounds at once; a record
        // beyond it would need memory the audio thread must not allocate.
        if (activePartials.size() == activePartials.capacity())
            continue;

        ActivePartial& active = activePartials.emplace_back();
        active.record = nextPartial;
        active.playback.samplePosition = startSample;
        start (record, active.playback);
    }
}

void RealTimeSynthesizer::start (const PartialStruct& record, PartialPlayback& state) const noexcept
{
    state.currentIndex = 0;
    state.state = record.breakpoints[0].second;
    state.atBreakpoint = true;
    state.segmentStartFrequency = oscillators[0].getFrequencyScaling() * record.breakpoints[1].second.frequency;
    state.justStarted = true;
}

void RealTimeSynthesizer::beginWalk (Walk& walk, const PartialStruct& record, PartialPlayback& state,
                                     RealtimeOscillator& oscillator, int offset, int numSamples) const noexcept
{
    // The first render of a record starts from entry 0 (frequency in Hz);
    // later ones from the state saved at the end of the previous block.
    if (state.justStarted)
        oscillator.resetEnvelopes (state.state, sampleRate);
    else
        oscillator.restoreEnvelopes (state.state);

    state.justStarted = false;

    walk.record = &record;
    walk.state = &state;
    walk.oscillator = &oscillator;
    walk.offset = offset;
    walk.numSamples = numSamples;
    walk.done = 0;
    walk.runSamples = 0;
    walk.target = state.currentIndex + 1;
    walk.finished = false;
    nextRun (walk);
}

void RealTimeSynthesizer::nextRun (Walk& walk) const noexcept
{
    const PartialStruct& record = *walk.record;
    PartialPlayback& state = *walk.state;

    while (walk.target < record.numBreakpoints)
    {
        const auto& [time, target] = record.breakpoints[static_cast<std::size_t> (walk.target)];
        walk.targetSample = sampleIndex (time);

        // Negative only if the sample rate changed while playing.
        const std::int64_t length = std::max<std::int64_t> (walk.targetSample - state.samplePosition, 0);
        const int count = static_cast<int> (std::min<std::int64_t> (length, walk.numSamples - walk.done));

        // Once per note, where the fade in begins: a block that ended on
        // entry 1 revisits its segment with length 0, and must not move the
        // phase again.
        if (walk.target == 1 && state.atBreakpoint && state.samplePosition == sampleIndex (record.startTime))
            walk.oscillator->setPhase (startPhase (record, state, length));

        walk.runSamples = count;

        if (count > 0)
        {
            walk.ramp = walk.oscillator->beginRamp (target, sampleRate, length, count);
            return;
        }

        // Nothing to render: only the bookkeeping moves on.
        walk.oscillator->skipSegment (target);

        if (closeSegment (walk))
            return;
    }

    finishWalk (walk);
}

void RealTimeSynthesizer::endRun (Walk& walk) const noexcept
{
    // A run that reaches its breakpoint ends exactly on the target values.
    if (walk.targetSample == walk.state->samplePosition + walk.runSamples)
    {
        walk.ramp.frequency = walk.ramp.targetFrequency;
        walk.ramp.amplitude = walk.ramp.targetAmplitude;
    }

    walk.oscillator->endRamp (walk.ramp);

    if (! closeSegment (walk))
        nextRun (walk);
}

void RealTimeSynthesizer::skipSilentRuns (Walk& walk) const noexcept
{
    // Silent runs (amplitude 0 at both ends: above the Nyquist frequency)
    // take no lane: only their state moves on.
    while (! walk.finished && walk.ramp.silent)
    {
        walk.ramp.advance (walk.runSamples, false);
        endRun (walk);
    }
}

bool RealTimeSynthesizer::closeSegment (Walk& walk) const noexcept
{
    PartialPlayback& state = *walk.state;

    state.samplePosition += walk.runSamples;
    state.atBreakpoint = walk.targetSample == state.samplePosition;

    if (state.atBreakpoint)
        state.segmentStartFrequency = walk.oscillator->getFrequency();

    ++walk.target;
    walk.done += walk.runSamples;
    walk.runSamples = 0;

    if (walk.done < walk.numSamples)
        return false;

    // The block is full: resume at the start of this segment (one that ended
    // exactly here is revisited with length 0).
    walk.target -= 2;
    finishWalk (walk);
    return true;
}

void RealTimeSynthesizer::finishWalk (Walk& walk) const noexcept
{
    walk.state->state = walk.oscillator->envelopes();
    walk.state->currentIndex = walk.target;
    walk.finished = true;
}

void RealTimeSynthesizer::loadLane (int lane) noexcept
{
    const Walk& walk = walks[static_cast<std::size_t> (lane)];
    laneState.phase[lane] = walk.ramp.phase;
    laneState.frequency[lane] = walk.ramp.frequency;
    laneState.amplitude[lane] = walk.ramp.amplitude;
    laneState.frequencyStep[lane] = walk.ramp.frequencyStep;
    laneState.amplitudeStep[lane] = walk.ramp.amplitudeStep;
    laneEvents[static_cast<std::size_t> (lane)] = walk.runEnd();
    laneWaiting[static_cast<std::size_t> (lane)] = false;
}

void RealTimeSynthesizer::clearLane (int lane) noexcept
{
    laneState.phase[lane] = 0.0;
    laneState.frequency[lane] = 0.0;
    laneState.amplitude[lane] = 0.0;
    laneState.frequencyStep[lane] = 0.0;
    laneState.amplitudeStep[lane] = 0.0;
}

void RealTimeSynthesizer::placeLane (int lane, int position) noexcept
{
    // A walk that begins later in the block waits in a silent lane.
    const Walk& walk = walks[static_cast<std::size_t> (lane)];

    if (walk.finished)
    {
        clearLane (lane);
        laneEvents[static_cast<std::size_t> (lane)] = noEvent;
        laneWaiting[static_cast<std::size_t> (lane)] = false;
    }
    else if (walk.position() > position)
    {
        clearLane (lane);
        laneEvents[static_cast<std::size_t> (lane)] = walk.position();
        laneWaiting[static_cast<std::size_t> (lane)] = true;
    }
    else
    {
        loadLane (lane);
    }
}

void RealTimeSynthesizer::renderLanes (int count, int numSamples) noexcept
{
    if (! sounded)
    {
        std::fill_n (laneSums.begin(), static_cast<std::ptrdiff_t> (numSamples) * lanes, 0.0f);
        sounded = true;
    }

    for (int lane = 0; lane < lanes; ++lane)
    {
        if (lane < count)
        {
            placeLane (lane, 0);
        }
        else
        {
            clearLane (lane);
            laneEvents[static_cast<std::size_t> (lane)] = noEvent;
        }
    }

    // From event to event: between them every lane follows one linear ramp.
    for (int position = 0;;)
    {
        int next = noEvent;

        for (int lane = 0; lane < count; ++lane)
            next = std::min (next, laneEvents[static_cast<std::size_t> (lane)]);

        if (next == noEvent)
            return;

        if (next > position)
        {
            kernel->render (laneState, laneSums.data(), position, next);
            position = next;
        }

        for (int lane = 0; lane < count; ++lane)
        {
            if (laneEvents[static_cast<std::size_t> (lane)] != position)
                continue;

            Walk& walk = walks[static_cast<std::size_t> (lane)];

            if (! laneWaiting[static_cast<std::size_t> (lane)])
            {
                // The run has ended here: take the state the lane reached.
                walk.ramp.phase = laneState.phase[lane];
                walk.ramp.frequency = laneState.frequency[lane];
                walk.ramp.amplitude = laneState.amplitude[lane];
                endRun (walk);
                skipSilentRuns (walk);
            }

            placeLane (lane, position);
        }
    }
}
double RealTimeSynthesizer::startPhase (const PartialStruct& record, const PartialPlayback& state,
                                        std::int64_t length) const noexcept
{
    // Entry 1's phase, run back over the fade in at the mean of the
    // segment's end and start frequencies, and shifted by what the frequency
    // scaling adds, at the average frequency, from sample 0 to here.
    const double scaling = oscillators[0].getFrequencyScaling();
    const Breakpoint& first = record.breakpoints[1].second;
    const double position = static_cast<double> (state.samplePosition);

    return first.phase
           + (scaling - 1.0) * twoPi * record.averageFrequency * position * oneOverSampleRate
           - pi * (scaling * first.frequency + state.segmentStartFrequency) * static_cast<double> (length) * oneOverSampleRate;
}

std::int64_t RealTimeSynthesizer::sampleIndex (double time) const noexcept
{
    return static_cast<std::int64_t> (time * sampleRate + 0.5);
}

} // namespace Additive
