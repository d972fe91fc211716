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

RealTimeSynthesizer::RealTimeSynthesizer (std::vector<float>& outputBuffer)
    : oneOverSampleRate (1.0 / sampleRate),
      output (outputBuffer)
{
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

void RealTimeSynthesizer::setup (PartialList& partials, double pitch)
{
    setup (buildPartialStructs (partials), pitch);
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

void RealTimeSynthesizer::synthesizeNext (int numSamples)
{
    if (numSamples <= 0)
        return;

    samplesRendered += numSamples;

    if (output.size() < static_cast<std::size_t> (numSamples))
        output.resize (static_cast<std::size_t> (numSamples));

    std::fill_n (output.begin(), numSamples, 0.0f);

    renderActivePartials (numSamples);
    startPendingPartials (numSamples);
}

void RealTimeSynthesizer::renderActivePartials (int numSamples) noexcept
{
    // A few records at a time, so that their serial phase recurrences
    // overlap; each sample still receives the records in queue order, so
    // the sum is exactly that of rendering them one after the other.
    const std::size_t active = activePartials.size();
    std::size_t kept = 0;

    for (std::size_t first = 0; first < active; first += maxWalks)
    {
        const int count = static_cast<int> (std::min<std::size_t> (maxWalks, active - first));

        for (int w = 0; w < count; ++w)
        {
            auto& sounding = activePartials[first + static_cast<std::size_t> (w)];
            beginWalk (walks[static_cast<std::size_t> (w)], (*records)[static_cast<std::size_t> (sounding.record)],
                       sounding.playback, oscillators[static_cast<std::size_t> (w)], numSamples);
        }

        renderWalks (count, output.data(), numSamples);

        // Unfinished records go back into the queue in the same order.
        for (std::size_t i = first; i < first + static_cast<std::size_t> (count); ++i)
        {
            const auto& sounding = activePartials[i];

            if (sounding.playback.currentIndex < (*records)[static_cast<std::size_t> (sounding.record)].numBreakpoints - 1)
                activePartials[kept++] = sounding;
        }
    }

    activePartials.erase (activePartials.begin() + static_cast<std::ptrdiff_t> (kept), activePartials.end());
}

void RealTimeSynthesizer::startPendingPartials (int numSamples) noexcept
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
        PartialPlayback& state = active.playback;
        state.samplePosition = startSample;

        start (record, state);

        // Rendered from its start sample to the end of this block. The start
        // lies in an earlier block only if the sample rate changed while
        // playing; such a record begins at the start of this block.
        const int length = static_cast<int> (std::min<std::int64_t> (samplesRendered - startSample, numSamples));
        synthesize (record, state, output.data() + (numSamples - length), length);

        if (state.currentIndex >= record.numBreakpoints - 1)
            activePartials.pop_back();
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

void RealTimeSynthesizer::synthesize (const PartialStruct& record, PartialPlayback& state, float* out,
                                      int numSamples) noexcept
{
    beginWalk (walks[0], record, state, oscillators[0], numSamples);
    renderWalks (1, out, numSamples);
}

void RealTimeSynthesizer::beginWalk (Walk& walk, const PartialStruct& record, PartialPlayback& state,
                                     RealtimeOscillator& oscillator, int numSamples) const noexcept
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
    walk.numSamples = numSamples;
    walk.done = 0;
    walk.runDone = 0;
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
        walk.runDone = 0;

        if (count > 0)
        {
            walk.ramp = walk.oscillator->beginRamp (target, sampleRate, length, count);
            walk.runVectorSamples = (count - 1) / 4 * 4; // four lanes at a time while more than four remain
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
    walk.oscillator->endRamp (walk.ramp);

    if (! closeSegment (walk))
        nextRun (walk);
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
    walk.runDone = 0;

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

void RealTimeSynthesizer::renderWalks (int count, float* block, int blockEnd) noexcept
{
    // Stretch by stretch: gather every walk's phases and amplitudes, then
    // add the walks to the block one after the other.
    for (int stretchStart = 0; stretchStart < blockEnd; stretchStart += PartialSamples::capacity)
    {
        const int stretchEnd = std::min (blockEnd, stretchStart + PartialSamples::capacity);
        int begins[maxWalks] {};

        for (int w = 0; w < count; ++w)
        {
            Walk& walk = walks[static_cast<std::size_t> (w)];
            walk.samples.clear();
            begins[w] = std::max (walk.position(), stretchStart);
        }

        gatherStretch (count, stretchStart, stretchEnd);

        for (int w = 0; w < count; ++w)
        {
            const Walk& walk = walks[static_cast<std::size_t> (w)];
            const int end = std::min (walk.position(), stretchEnd);
            walk.samples.addTo (block + stretchStart, begins[w] - stretchStart, end - stretchStart);
        }
    }
}

void RealTimeSynthesizer::gatherStretch (int count, int stretchStart, int stretchEnd) noexcept
{
    // While every walk with samples left in the stretch is inside the
    // four-lane part of a segment, they step together; the last samples of
    // segments are taken one walk at a time.
    for (;;)
    {
        RealtimeOscillator::Ramp* ramps[maxWalks] {};
        PartialSamples* samples[maxWalks] {};
        Walk* stepping[maxWalks] {};
        int indices[maxWalks] {};
        int numStepping = 0;
        int together = stretchEnd - stretchStart;

        for (int w = 0; w < count; ++w)
        {
            Walk& walk = walks[static_cast<std::size_t> (w)];

            if (walk.finished || walk.position() >= stretchEnd)
                continue;

            stepping[numStepping] = &walk;
            ramps[numStepping] = &walk.ramp;
            samples[numStepping] = &walk.samples;
            indices[numStepping] = walk.position() - stretchStart;
            together = std::min ({ together, walk.runVectorSamples - walk.runDone, stretchEnd - walk.position() });
            ++numStepping;
        }

        if (numStepping == 0)
            return;

        if (together <= 0)
        {
            for (int s = 0; s < numStepping; ++s)
                if (stepping[s]->runDone >= stepping[s]->runVectorSamples)
                    gatherTail (*stepping[s], stretchStart, stretchEnd);

            continue;
        }

        switch (numStepping)
        {
            case 1: PartialSamples::gatherTogether<1> (ramps, samples, indices, together); break;
            case 2: PartialSamples::gatherTogether<2> (ramps, samples, indices, together); break;
            case 3: PartialSamples::gatherTogether<3> (ramps, samples, indices, together); break;
            default: PartialSamples::gatherTogether<4> (ramps, samples, indices, together); break;
        }

        for (int s = 0; s < numStepping; ++s)
            stepping[s]->runDone += together;
    }
}

void RealTimeSynthesizer::gatherTail (Walk& walk, int stretchStart, int stretchEnd) const noexcept
{
    const int count = std::min (walk.runSamples - walk.runDone, stretchEnd - walk.position());
    walk.samples.gatherTail (walk.ramp, walk.position() - stretchStart, count);
    walk.runDone += count;

    if (walk.runDone == walk.runSamples)
        endRun (walk);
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
