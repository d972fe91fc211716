/*
 * Renders a set of partials block by block into an output buffer owned by the caller. Partials
 * first become records with a silent breakpoint added at both ends, sorted by start time, and
 * setup() installs them with fresh playback state. Each synthesizeNext() call then continues the
 * partials already sounding and starts those that have come due. One oscillator serves them in
 * turn, its state loaded from and saved to the partial's playback entry around every stretch.
 * setPitch() divides by the pitch that setup() stores, so it belongs after it.
 */
#include "additive/RealTimeSynthesizer.h"

#include "additive/BreakpointUtils.h"
#include "additive/PhaseCorrection.h"

#include <algorithm>

namespace Additive
{

namespace
{
    PartialStruct makeRecord (const Partial& partial, double fadeTime)
    {
        const std::size_t n = partial.numBreakpoints();
        const double start = partial.startTime();

        PartialStruct record;
        record.numBreakpoints = static_cast<int> (n + 2);
        record.label = partial.label();
        // A partial that starts sooner than fadeTime gets a shorter fade in, beginning at 0: with
        // fadeTime 0.001, a start at 0.0004 leaves a fade of 0.0004 s.
        record.startTime = start > fadeTime ? start - fadeTime : 0.0;
        record.endTime = partial.endTime() + fadeTime;

        record.breakpoints.reserve (n + 2);
        record.breakpoints.emplace_back (record.startTime,
                                         BreakpointUtils::makeNullBefore (partial.first(), start - record.startTime));

        double frequencySum = 0.0;

        for (auto it = partial.begin(); it != partial.end(); ++it)
        {
            record.breakpoints.emplace_back (it.time(), *it);
            frequencySum += it->frequency;
        }

        // n counts the partial's own breakpoints without the two silent ones and must not be 0;
        // buildPartialStructs() skips empty partials for this reason.
        record.averageFrequency = static_cast<float> (frequencySum / static_cast<float> (n));
        record.breakpoints.emplace_back (record.endTime, BreakpointUtils::makeNullAfter (partial.last(), fadeTime));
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

    for (const Partial& partial : partials)
        if (partial.numBreakpoints() > 0)
            built->push_back (makeRecord (partial, fadeTime));

    // Playback starts records strictly in this order, so it must be the
    // order of start times.
    std::stable_sort (built->begin(), built->end(),
                      [] (const PartialStruct& a, const PartialStruct& b) { return a.startTime < b.startTime; });
    return built;
}

void RealTimeSynthesizer::setup (Records newRecords, double pitch)
{
    records = std::move (newRecords);
    samplePitch = pitch;

    const std::size_t count = records ? records->size() : 0;
    playback.assign (count, PartialPlayback());
    activePartials.clear();
    // No more than all records can be active at once, so this room lets startPendingPartials()
    // append while rendering without allocating.
    activePartials.reserve (count);
    reset();
}

void RealTimeSynthesizer::setup (PartialList& partials, double pitch)
{
    setup (buildPartialStructs (partials), pitch);
}

// Playback entries keep their old contents; startPendingPartials() and start() rewrite the fields
// synthesize() reads before a record plays again.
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
    // A sample pitched at 220 Hz and played as a 440 Hz note gives a scaling of 2.
    oscillator.setFrequencyScaling (noteFrequency / samplePitch);
}

void RealTimeSynthesizer::synthesizeNext (int numSamples)
{
    if (numSamples <= 0)
        return;

    // Advanced before rendering, so the calls below see the index one past this block's last
    // sample.
    samplesRendered += numSamples;

    if (output.size() < static_cast<std::size_t> (numSamples))
        output.resize (static_cast<std::size_t> (numSamples));

    std::fill_n (output.begin(), numSamples, 0.0f);

    // Sounding partials go first: a record started by the second call joins activePartials and
    // would otherwise be rendered twice in this block.
    renderActivePartials (numSamples);
    startPendingPartials (numSamples);
}

void RealTimeSynthesizer::renderActivePartials (int numSamples) noexcept
{
    std::size_t kept = 0;

    for (const int index : activePartials)
    {
        const PartialStruct& record = (*records)[static_cast<std::size_t> (index)];
        PartialPlayback& state = playback[static_cast<std::size_t> (index)];

        synthesize (record, state, output.data(), numSamples);

        // synthesize() leaves currentIndex at numBreakpoints once the last segment is done, and at
        // numBreakpoints - 2 or less when the block filled up first. Survivors move forward in
        // place, and kept never overtakes the element being read.
        if (state.currentIndex < record.numBreakpoints - 1)
            activePartials[kept++] = index;
    }

    activePartials.resize (kept);
}

void RealTimeSynthesizer::startPendingPartials (int numSamples) noexcept
{
    const int count = records ? static_cast<int> (records->size()) : 0;

    for (; nextPartial < count; ++nextPartial)
    {
        const PartialStruct& record = (*records)[static_cast<std::size_t> (nextPartial)];
        PartialPlayback& state = playback[static_cast<std::size_t> (nextPartial)];

        const std::int64_t startSample = sampleIndex (record.startTime);
        state.samplePosition = startSample;

        // Records are sorted by start time, so none after this one can be due either.
        if (startSample > samplesRendered)
            break;

        start (record, state);

        // Rendered from its start sample to the end of this block. The start
        // lies in an earlier block only if the sample rate changed while
        // playing; such a record begins at the start of this block.
        const int length = static_cast<int> (std::min<std::int64_t> (samplesRendered - startSample, numSamples));
        // With a 64-sample block ending at 128 and a start at 100, length is 28 and writing begins
        // at offset 36.
        synthesize (record, state, output.data() + (numSamples - length), length);

        if (state.currentIndex < record.numBreakpoints - 1)
            activePartials.push_back (nextPartial);
    }
}

void RealTimeSynthesizer::start (const PartialStruct& record, PartialPlayback& state) const noexcept
{
    state.currentIndex = 0;
    state.state = record.breakpoints[0].second;
    state.atBreakpoint = true;
    state.segmentStartFrequency = oscillator.getFrequencyScaling() * record.breakpoints[1].second.frequency;
    // Tells synthesize() that the state's frequency is still in Hz; after the first stretch it is
    // saved in radians per sample.
    state.justStarted = true;
}

void RealTimeSynthesizer::synthesize (const PartialStruct& record, PartialPlayback& state, float* out,
                                      int numSamples) noexcept
{
    if (state.justStarted)
        oscillator.resetEnvelopes (state.state, sampleRate);
    else
        oscillator.restoreEnvelopes (state.state);

    state.justStarted = false;

    int done = 0;
    int i = state.currentIndex + 1;

    while (i < record.numBreakpoints)
    {
        const auto& [time, target] = record.breakpoints[static_cast<std::size_t> (i)];
        const std::int64_t targetSample = sampleIndex (time);

        // Negative only if the sample rate changed while playing.
        const std::int64_t length = std::max<std::int64_t> (targetSample - state.samplePosition, 0);
        // A 100-sample segment met at the start of a 64-sample block renders 64 samples now; the
        // next block finds a length of 36, so the ramp still ends on the target.
        const int count = static_cast<int> (std::min<std::int64_t> (length, numSamples - done));

        // Has to follow resetEnvelopes(), which loads a phase of its own. A block that resumes
        // inside the fade in skips this; if the fade ended exactly with the previous block, it
        // runs again with length 0 and the run back over the fade drops out.
        if (i == 1 && state.atBreakpoint)
            oscillator.setPhase (startPhase (record, state, length));

        oscillator.oscillate (out + done, out + done + count, target, sampleRate, length);

        state.samplePosition += count;
        state.atBreakpoint = targetSample == state.samplePosition;

        if (state.atBreakpoint)
            state.segmentStartFrequency = oscillator.getFrequency();

        ++i;

        if (done + count == numSamples)
        {
            // The block is full: resume at the start of this segment (one
            // that ended exactly here is revisited with length 0).
            i -= 2;
            break;
        }

        done += count;
    }

    state.state = oscillator.envelopes();
    state.currentIndex = i;
}

double RealTimeSynthesizer::startPhase (const PartialStruct& record, const PartialPlayback& state,
                                        std::int64_t length) const noexcept
{
    // Entry 1's phase, run back over the fade in at the mean of the
    // segment's end and start frequencies, and shifted by what the frequency
    // scaling adds, at the average frequency, from sample 0 to here.
    const double scaling = oscillator.getFrequencyScaling();
    const Breakpoint& first = record.breakpoints[1].second;
    const double position = static_cast<double> (state.samplePosition);

    // At scaling 2, an average of 100 Hz and a position 0.01 s into the sound, the second term is
    // 2 * pi; at scaling 1 it vanishes.
    return first.phase
           + (scaling - 1.0) * twoPi * record.averageFrequency * position * oneOverSampleRate
           - pi * (scaling * first.frequency + state.segmentStartFrequency) * static_cast<double> (length) * oneOverSampleRate;
}

std::int64_t RealTimeSynthesizer::sampleIndex (double time) const noexcept
{
    // The cast truncates, so adding 0.5 rounds non-negative times to the nearest sample: 440.6
    // becomes 441.
    return static_cast<std::int64_t> (time * sampleRate + 0.5);
}

} // namespace Additive
