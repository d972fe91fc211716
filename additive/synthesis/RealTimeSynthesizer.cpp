#include "additive/synthesis/RealTimeSynthesizer.h"

#include "additive/model/BreakpointUtils.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/model/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>

namespace Additive
{

namespace
{
    /** Gives every record the band its noise plays in: half the distance to
        its nearest neighbour in frequency below plus half that above, among
        the partials that sound while it does (the part of the spectrum the
        analysis took its noise from), the one distance twice if there is a
        neighbour on one side only, and the partial's own frequency if none;
        at most half its frequency, so that its noise does not fold over
        0 Hz. Two records sound together when one starts while the other
        sounds, so a sweep over the starts (the records' order: they come
        sorted by start time), with the sounding records by frequency, meets
        every such pair as neighbours or finds one between them that is
        nearer to both. Takes 12 bytes a record besides the sounding ones:
        a sound of millions of partials is swept beside another's records
        when it is rebuilt for a new rate. */
    void assignNoiseBands (std::vector<PartialStruct>& records)
    {
        std::vector<std::uint32_t> byEnd (records.size());

        for (std::size_t i = 0; i < records.size(); ++i)
            byEnd[i] = static_cast<std::uint32_t> (i);

        std::sort (byEnd.begin(), byEnd.end(), [&records] (std::uint32_t a, std::uint32_t b)
                   { return records[a].endTime() < records[b].endTime(); });

        constexpr float none = std::numeric_limits<float>::infinity();
        std::vector<float> below (records.size(), none), above (records.size(), none);
        std::multimap<float, std::size_t> sounding;
        std::size_t ended = 0;

        // Found among those of its frequency: no record's place is kept.
        const auto stopSounding = [&sounding, &records] (std::size_t i)
        {
            auto at = sounding.lower_bound (records[i].averageFrequency());

            while (at->second != i)
                ++at;

            sounding.erase (at);
        };

        for (std::size_t i = 0; i < records.size(); ++i)
        {
            while (ended < byEnd.size() && records[byEnd[ended]].endTime() <= records[i].startTime())
                stopSounding (byEnd[ended++]);

            const float f = records[i].averageFrequency();
            const auto at = sounding.emplace (f, i);

            if (at != sounding.begin())
            {
                const auto lower = std::prev (at);
                below[i] = f - lower->first;
                above[lower->second] = std::min (above[lower->second], f - lower->first);
            }

            if (const auto upper = std::next (at); upper != sounding.end())
            {
                above[i] = upper->first - f;
                below[upper->second] = std::min (below[upper->second], upper->first - f);
            }
        }

        for (std::size_t i = 0; i < records.size(); ++i)
        {
            const float f = records[i].averageFrequency();
            const float band = below[i] < none && above[i] < none ? 0.5f * (below[i] + above[i])
                             : std::min (below[i], above[i]) < none ? std::min (below[i], above[i])
                             : f;
            records[i].noiseBand = std::max (std::min (band, 0.5f * f), 1.0f);
        }
    }

    /** The records and the one block of breakpoints they all view. Shared
        through an aliasing pointer to the records, so the block lives as
        long as any synthesizer plays them. */
    struct PartialStructStore
    {
        PlaybackPoints block;
        std::vector<PartialStruct> partialStructs;

        /** The records of another sound whose breakpoints some of these view. */
        PartialStructs viewed;

        /** Where each record's breakpoints start in the block, while it grows
            (-1: in another block, viewed already). */
        std::vector<std::ptrdiff_t> offsets;

        /** Records of breakpoints on the grid of interval (0: none). */
        PartialStructStore (double interval, double fadeTime)
        {
            block.interval = interval;
            block.fadeTime = fadeTime;
        }

        void reserve (std::size_t records, std::size_t breakpoints)
        {
            partialStructs.reserve (records);
            offsets.reserve (records);
            block.points.reserve (breakpoints);

            if (block.interval == 0.0)
                block.times.reserve (breakpoints);
        }

        /** Appends the playback record of a partial whose breakpoints append
            puts into run (scratch memory, emptied first), framed by the fade
            in and the fade out. */
        template <typename Append>
        void add (int label, BreakpointRun& run, Append&& append)
        {
            run.clear();
            const std::size_t n = append (run);

            if (n == 0)
                return;

            PartialStruct record;
            record.label = label;

            double frequencySum = 0.0;

            for (std::size_t i = 0; i < n; ++i)
                frequencySum += run[i].second.frequency;

            record.breakpoints.meanFrequency = static_cast<float> (frequencySum / static_cast<float> (n));
            offsets.push_back (static_cast<std::ptrdiff_t> (block.points.size()));
            record.breakpoints.count = static_cast<std::uint32_t> (n + 2);

            record.breakpoints.firstPhase = PlaybackPoint::keptPhase (run[0].second.phase);

            for (std::size_t i = 0; i < n; ++i)
            {
                const PlaybackPoint point (run[i].second, 0, record.breakpoints.meanFrequency);
                keep (run[i].first, point);

                if (i > 0 && PlaybackPoints::keepsPhase (i, point.amplitude, block.points[block.points.size() - 2].amplitude))
                    keepPhase (PlaybackPoint::keptPhase (run[i].second.phase));
            }

            partialStructs.push_back (record);
        }

        /** Gives each record its noise band, once they are sorted by start
            time. */
        void assignBands (NoiseBands bands)
        {
            if (bands == NoiseBands::spacing)
                assignNoiseBands (partialStructs);
        }

        /** Points every record at its breakpoints in the block. */
        void placeRecords()
        {
            for (std::size_t i = 0; i < partialStructs.size(); ++i)
            {
                if (offsets[i] >= 0)
                {
                    partialStructs[i].breakpoints.block = &block;
                    partialStructs[i].breakpoints.first = static_cast<std::uint32_t> (offsets[i]);
                }
            }

            offsets.clear();
            offsets.shrink_to_fit();
            block.phases.shrink_to_fit();
        }

        /** Keeps phase beside the breakpoint appended last. */
        void keepPhase (float phase)
        {
            block.phases.push_back ({ static_cast<std::uint32_t> (block.points.size() - 1), phase });
        }

        /** Appends a breakpoint at time, on the grid if it lies on it. */
        void keep (double time, PlaybackPoint point)
        {
            if (block.interval > 0.0)
            {
                const double tick = std::round (time / block.interval);

                if (std::abs (tick) < 0x1p31 && static_cast<double> (static_cast<std::int32_t> (tick)) * block.interval == time)
                {
                    point.tick = static_cast<std::int32_t> (tick);
                    block.points.push_back (point);
                    return;
                }

                // Off the grid after all: every time is kept as it is, those
                // before as their ticks gave them.
                leaveGrid();
            }

            // Where its time is: a block holds far fewer than 2^31 points
            // (that would take 40 GB).
            point.tick = static_cast<std::int32_t> (block.times.size());
            block.points.push_back (point);
            block.times.push_back (time);
        }

    private:
        void leaveGrid()
        {
            block.times.reserve (block.points.capacity());

            for (std::size_t i = 0; i < block.points.size(); ++i)
            {
                block.times.push_back (block.timeAt (i));
                block.points[i].tick = static_cast<std::int32_t> (i);
            }

            block.interval = 0.0;
        }
    };

    /** A store with room for the records of partials: a block that grew as
        it filled would hold up to three times its size while it moves. The
        partials with breakpoints go into sources, in order. */
    std::shared_ptr<PartialStructStore> makeStore (const PartialList& partials, std::vector<const Partial*>& sources,
                                                   double interval)
    {
        std::size_t breakpoints = 0;
        sources.reserve (partials.size());

        for (const Partial& partial : partials)
        {
            if (partial.numBreakpoints() > 0)
            {
                sources.push_back (&partial);
                breakpoints += partial.numBreakpoints();
            }
        }

        auto store = std::make_shared<PartialStructStore> (interval, getDefaultSynthesisParameters().fadeTime);
        store->reserve (sources.size(), breakpoints);
        return store;
    }

    /** After each source is made into a record, frees it from the list it
        came from, with any partial without breakpoints before it. */
    class Consumer
    {
    public:
        Consumer (PartialList& list, const std::function<void()>& whenReleased)
            : partials (list), released (whenReleased)
        {
        }

        void operator() (const Partial& done)
        {
            for (bool last = false; ! last && ! partials.empty();)
            {
                last = &partials.front() == &done;
                partials.pop_front();

                if (++freed % RealTimeSynthesizer::releaseBatch == 0 && released)
                    released();
            }
        }

        void finish()
        {
            partials.clear();

            if (released)
                released();
        }

    private:
        PartialList& partials;
        const std::function<void()>& released;
        std::size_t freed = 0;
    };

    /** Leaves the sources where they are. */
    struct Keep
    {
        void operator() (const Partial&) const noexcept {}
        void finish() const noexcept {}
    };

    /** Calls add and then then for every source in order, and then's finish
        at the end. The partials and their breakpoints lie scattered over the
        heap, and each takes little work: those a few places ahead are
        fetched meanwhile, so that the memory is not waited for one partial
        at a time. */
    template <typename Add, typename Then>
    void forEachSource (const std::vector<const Partial*>& sources, Add&& add, Then&& then)
    {
        constexpr std::size_t partialsAhead = 8, breakpointsAhead = 4, linesAhead = 4;
        const std::size_t n = sources.size();

        for (std::size_t i = 0; i < n; ++i)
        {
            if (i + partialsAhead < n)
                __builtin_prefetch (sources[i + partialsAhead]);

            if (i + breakpointsAhead < n)
            {
                const BreakpointRun& run = sources[i + breakpointsAhead]->breakpointRun();
                const char* data = reinterpret_cast<const char*> (run.data());
                const std::size_t bytes = std::min (run.size() * sizeof (TimedBreakpoint), linesAhead * 64);

                for (std::size_t b = 0; b < bytes; b += 64)
                    __builtin_prefetch (data + b);
            }

            add (*sources[i]);
            then (*sources[i]);
        }

        then.finish();
    }

    PartialStructs share (std::shared_ptr<PartialStructStore> store)
    {
        auto* built = &store->partialStructs;
        return PartialStructs (std::move (store), built);
    }
}

RealTimeSynthesizer::RealTimeSynthesizer()
    : kernel (&LaneKernel::active()),
      oneOverSampleRate (1.0 / sampleRate)
{
    prepare (sampleRate, defaultMaxBlockSize);
}

template <typename Then>
PartialStructs RealTimeSynthesizer::buildAtAnalysedTimes (const PartialList& partials, NoiseBands bands, Then&& then)
{
    std::vector<const Partial*> sources;
    auto store = makeStore (partials, sources, 0.0);
    BreakpointRun run;

    forEachSource (sources, [&] (const Partial& partial)
    {
        store->add (partial.label(), run, [&partial] (BreakpointRun& into)
        {
            const BreakpointRun& own = partial.breakpointRun();
            into.assign (own.begin(), own.end());
            return own.size();
        });
    }, then);

    store->placeRecords();
    sortByStartTime (store->partialStructs);
    store->assignBands (bands);
    return share (std::move (store));
}

PartialStructs RealTimeSynthesizer::buildPartialStructs (const PartialList& partials, NoiseBands bands)
{
    return buildAtAnalysedTimes (partials, bands, Keep {});
}

PartialStructs RealTimeSynthesizer::buildPartialStructs (PartialList&& partials, NoiseBands bands,
                                                         const std::function<void()>& released)
{
    return buildAtAnalysedTimes (partials, bands, Consumer (partials, released));
}

template <typename Then>
PartialStructs RealTimeSynthesizer::buildResampled (const PartialList& partials, double sampleInterval,
                                                    NoiseBands bands, Then&& then)
{
    Resampler resampler (sampleInterval);
    resampler.setPhaseCorrect (true);
    std::vector<const Partial*> sources;
    auto store = makeStore (partials, sources, sampleInterval);

    // Through scratch memory that is reused, one partial at a time.
    BreakpointRun run, work;

    forEachSource (sources, [&] (const Partial& partial)
    {
        store->add (partial.label(), run, [&] (BreakpointRun& into)
                    { return resampler.appendQuantized (partial, into, work); });
    }, then);

    store->placeRecords();
    sortByStartTime (store->partialStructs);
    store->assignBands (bands);
    return share (std::move (store));
}

PartialStructs RealTimeSynthesizer::buildPartialStructs (const PartialList& partials, double sampleInterval,
                                                         NoiseBands bands)
{
    return buildResampled (partials, sampleInterval, bands, Keep {});
}

PartialStructs RealTimeSynthesizer::buildPartialStructs (PartialList&& partials, double sampleInterval,
                                                         NoiseBands bands, const std::function<void()>& released)
{
    return buildResampled (partials, sampleInterval, bands, Consumer (partials, released));
}

PartialStructs RealTimeSynthesizer::buildPartialStructs (const std::vector<PartialStruct>& sound, double sampleInterval,
                                                         NoiseBands bands)
{
    Resampler resampler (sampleInterval);
    resampler.setPhaseCorrect (true);

    std::size_t breakpoints = 0;

    for (const PartialStruct& record : sound)
        breakpoints += record.breakpoints.size() - 2;

    auto store = std::make_shared<PartialStructStore> (sampleInterval, getDefaultSynthesisParameters().fadeTime);
    store->reserve (sound.size(), breakpoints);

    BreakpointRun own, run, work;

    for (const PartialStruct& record : sound)
    {
        // The partial's own breakpoints, without the fades framing them.
        own.clear();

        for (std::size_t i = 1; i + 1 < record.breakpoints.size(); ++i)
            own.push_back (record.breakpoints[i]);

        store->add (record.label, run, [&] (BreakpointRun& into)
                    { return resampler.appendQuantized (own, into, work); });
    }

    store->placeRecords();
    sortByStartTime (store->partialStructs);
    store->assignBands (bands);
    return share (std::move (store));
}

namespace
{
    /** Whether two records play the same breakpoints, to the bit. */
    bool sameBreakpoints (const BreakpointSpan& a, const BreakpointSpan& b) noexcept
    {
        if (a.count != b.count || a.meanFrequency != b.meanFrequency || a.block->fadeTime != b.block->fadeTime
            || std::memcmp (&a.firstPhase, &b.firstPhase, sizeof a.firstPhase) != 0)
            return false;

        for (std::size_t i = 0; i + 2 < a.count; ++i)
        {
            const PlaybackPoint& p = a.points()[i];
            const PlaybackPoint& q = b.points()[i];

            if (a.timeOf (i) != b.timeOf (i)
                || std::memcmp (&p.frequencyOffset, &q.frequencyOffset, sizeof p - offsetof (PlaybackPoint, frequencyOffset)) != 0)
                return false;

            // The same amplitudes so far: the same phases are kept.
            if (i > 0 && a.keepsPhase (i))
            {
                const float pPhase = a.block->phaseAt (a.first + i), qPhase = b.block->phaseAt (b.first + i);

                if (std::memcmp (&pPhase, &qPhase, sizeof pPhase) != 0)
                    return false;
            }
        }

        return true;
    }
}

PartialStructs RealTimeSynthesizer::sharingBreakpoints (const PartialStructs& records, const PartialStructs& others)
{
    // Others' records by label and start, to find each record's match among
    // the few of the same label and start.
    const auto key = [] (const PartialStruct& r) { return std::make_pair (r.label, r.startTime()); };
    std::vector<std::size_t> byKey (others->size());

    for (std::size_t i = 0; i < byKey.size(); ++i)
        byKey[i] = i;

    std::sort (byKey.begin(), byKey.end(), [&] (std::size_t a, std::size_t b) { return key ((*others)[a]) < key ((*others)[b]); });

    const auto match = [&] (const PartialStruct& record) -> const PartialStruct*
    {
        auto at = std::lower_bound (byKey.begin(), byKey.end(), key (record),
                                    [&] (std::size_t i, const auto& k) { return key ((*others)[i]) < k; });

        for (; at != byKey.end() && key ((*others)[*at]) == key (record); ++at)
            if (sameBreakpoints ((*others)[*at].breakpoints, record.breakpoints))
                return &(*others)[*at];

        return nullptr;
    };

    std::vector<const PartialStruct*> matches (records->size());
    std::size_t ownPoints = 0;

    for (std::size_t i = 0; i < records->size(); ++i)
        if ((matches[i] = match ((*records)[i])) == nullptr)
            ownPoints += (*records)[i].breakpoints.count - 2;

    const PlaybackPoints* const from = records->empty() ? nullptr : (*records)[0].breakpoints.block;
    auto store = std::make_shared<PartialStructStore> (from != nullptr ? from->interval : 0.0,
                                                       getDefaultSynthesisParameters().fadeTime);
    store->reserve (records->size(), ownPoints);
    store->viewed = others;

    for (std::size_t i = 0; i < records->size(); ++i)
    {
        PartialStruct record = (*records)[i];

        if (matches[i] != nullptr)
        {
            record.breakpoints = matches[i]->breakpoints;
            store->offsets.push_back (-1);
        }
        else
        {
            const BreakpointSpan own = record.breakpoints;
            store->offsets.push_back (static_cast<std::ptrdiff_t> (store->block.points.size()));

            for (std::size_t k = 0; k + 2 < own.count; ++k)
            {
                store->keep (own.timeOf (k), own.points()[k]);

                if (k > 0 && own.keepsPhase (k))
                    store->keepPhase (own.block->phaseAt (own.first + k));
            }
        }

        store->partialStructs.push_back (record);
    }

    store->placeRecords();
    return share (std::move (store));
}

void RealTimeSynthesizer::sortByStartTime (std::vector<PartialStruct>& built)
{
    // Playback starts records strictly in this order, so it must be the
    // order of start times. Partials from the analysis job come sorted.
    const auto earlier = [] (const PartialStruct& a, const PartialStruct& b) { return a.startTime() < b.startTime(); };

    if (! std::is_sorted (built.begin(), built.end(), earlier))
        std::stable_sort (built.begin(), built.end(), earlier);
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

void RealTimeSynthesizer::setup (PartialStructs newPartialStructs, double pitch)
{
    auto sound = SynthesizerSound::prepare (std::move (newPartialStructs), pitch, admissionWindow (sampleRate));
    install (sound);
}

void RealTimeSynthesizer::install (SynthesizerSound& sound) noexcept
{
    activePartials.swap (sound.activePartials);
    laneGroups.swap (sound.laneGroups);
    installRecords (sound);
}

void RealTimeSynthesizer::installRecords (SynthesizerSound& sound) noexcept
{
    partialStructs.swap (sound.partialStructs);
    std::swap (samplePitch, sound.pitch);
    std::swap (soundLength, sound.length);
    soundingSpans.swap (sound.soundingSpans);
    envelope.swap (sound.envelope);
    skippedPartials = 0;
    reset();
}

void RealTimeSynthesizer::shareSound (const RealTimeSynthesizer& other) noexcept
{
    partialStructs = other.partialStructs;
    samplePitch = other.samplePitch;
    soundLength = other.soundLength;
    soundingSpans = other.soundingSpans;
    envelope = other.envelope;
    skippedPartials = 0;
    reset();
}

void RealTimeSynthesizer::shareRecords (const SynthesizerSound& sound) noexcept
{
    partialStructs = sound.partialStructs;
    samplePitch = sound.pitch;
    soundLength = sound.length;
    soundingSpans = sound.soundingSpans;
    envelope = sound.envelope;
    reset();
}

void RealTimeSynthesizer::dropSharedSound() noexcept
{
    reset();
    partialStructs.reset();
    soundingSpans.reset();
    envelope.reset();
    soundLength = 0.0;
}

void RealTimeSynthesizer::reset() noexcept
{
    nextPartial = 0;
    samplesRendered = 0;
    lastSkipped = -1;

    for (std::size_t i = 0; i < activePartials.size(); ++i)
        clearLane (laneGroups[i / lanes], static_cast<int> (i % lanes));

    activePartials.clear();
    finishedPartials = 0;
    rescaling = 1.0;
    noiseAmountNow = noiseAmountTarget;
    originTime = 0.0;
    originSample = 0;
    holdSet = holding = false;
    loopSet = false;
    direction = 1;
    updatePlainTiming();
}

namespace
{
    /** Where segments headed past a hold point end: never. */
    constexpr std::int64_t farSample = INT64_MAX / 4;
}

void RealTimeSynthesizer::setHoldPoint (double seconds) noexcept
{
    holdSet = seconds >= 0.0;
    holding = false;
    holdTime = seconds;
    updatePlainTiming();

    // The nearest moment a note may hold, and never sample 0, where no
    // partial has begun yet.
    if (holdSet && soundingSpans != nullptr && ! soundingSpans->empty())
        holdTime = std::max (soundingSpans->nearestSounding (seconds), timeAtSample (1));
}

std::int64_t RealTimeSynthesizer::samplesToHold() const noexcept
{
    if (! holdSet || holding)
        return -1;

    return std::max<std::int64_t> (0, sampleIndex (holdTime) - samplesRendered);
}

void RealTimeSynthesizer::freeze() noexcept
{
    // A hold reached late (set while playback was past it) holds where it is.
    holdTime = std::min (holdTime, timeAtSample (samplesRendered));
    holding = true;
    updatePlainTiming();
    storeLanes();

    for (ActivePartial& active : activePartials)
    {
        PartialPlayback& playback = active.playback;

        if (! playback.begun || playback.finished)
            continue;

        RealtimeOscillator::Ramp& ramp = playback.ramp;
        catchUp (playback);
        ramp.frequencyStep = ramp.amplitudeStep = ramp.bandwidthStep = 0.0;
        ramp.targetFrequency = ramp.frequency;
        playback.rampRescaling = rescaling;
        ramp.targetAmplitude = ramp.amplitude;
        ramp.targetBandwidth = ramp.bandwidth;
        ramp.silent = ramp.amplitude == 0.0;
        playback.fadesInAfterCrossing = false;
        playback.runEnd = playback.segmentEnd = playback.targetSample = farSample;
    }

    placeLanes();
}

void RealTimeSynthesizer::releaseHold() noexcept
{
    if (! holdSet)
        return;

    holdSet = false;

    if (! holding)
        return;

    holding = false;
    originTime = holdTime;
    originSample = samplesRendered;
    updatePlainTiming();
    storeLanes();

    for (ActivePartial& active : activePartials)
    {
        PartialPlayback& playback = active.playback;

        if (! playback.begun || playback.finished || playback.runEnd != farSample)
            continue;

        // From where it stood, on toward the breakpoint it was heading for.
        leaveRampHere (playback);
        headForCurrentBreakpoint ((*partialStructs)[static_cast<std::size_t> (active.record)], playback);
    }

    placeLanes();
}

namespace
{
    /** A record sounds at time: between the start of its fade in and the
        end of its fade out. */
    bool soundsAt (const PartialStruct& record, double time) noexcept
    {
        return record.startTime() <= time && time < record.endTime();
    }

    /** Where a record stands at a time it sounds at: its values there, the
        phase of the breakpoint after it, and that entry's index. */
    struct RecordValue
    {
        std::size_t next;
        Breakpoint value;
    };

    RecordValue valueAt (const PartialStruct& record, double time) noexcept
    {
        const BreakpointSpan& entries = record.breakpoints;

        // The first entry after time: entry 0 is at or before it, the last after it.
        std::size_t low = 1, high = entries.size() - 1;

        while (low < high)
        {
            const std::size_t middle = (low + high) / 2;

            if (entries.timeAt (middle) > time)
                high = middle;
            else
                low = middle + 1;
        }

        const auto [fromTime, from] = entries.played (low - 1);
        const auto [toTime, to] = entries.played (low);
        const double share = toTime > fromTime ? (time - fromTime) / (toTime - fromTime) : 1.0;
        const auto mix = [share] (double a, double b) { return a + share * (b - a); };
        const double phase = entries[std::min (low, entries.size() - 2)].second.phase;
        return { low, Breakpoint (mix (from.frequency, to.frequency), mix (from.amplitude, to.amplitude),
                                  mix (from.bandwidth, to.bandwidth), phase) };
    }
}

void RealTimeSynthesizer::setLoop (double start, double end, double crossfade, LoopKind kind) noexcept
{
    loopSet = false;

    if (soundingSpans != nullptr && ! soundingSpans->empty())
    {
        start = soundingSpans->nearestSounding (start);
        end = soundingSpans->nearestSounding (end);
    }

    setLoopExactly (std::max (start, 0.0), std::min (end, soundLength), crossfade, kind);
}

void RealTimeSynthesizer::setLoopExactly (double start, double end, double crossfade, LoopKind kind) noexcept
{
    if (! (end - start >= shortestLoop))
    {
        releaseLoop();
        return;
    }

    // Going back when it goes forward only now, time turns forwards again.
    if (kind == LoopKind::forward && direction < 0)
        turnLoop (1);

    loopKind = kind;

    loopStart = start;
    loopEnd = end;
    loopCrossfade = std::clamp (crossfade, 0.0, 0.5 * (end - start));
    loopSet = true;
}

std::int64_t RealTimeSynthesizer::samplesToSeam() const noexcept
{
    if (! loopSet || holdSet || partialStructs == nullptr)
        return -1;

    return std::max<std::int64_t> (0, sampleIndex (direction > 0 ? loopEnd : loopStart) - samplesRendered);
}

void RealTimeSynthesizer::releaseLoop() noexcept
{
    loopSet = false;

    if (direction < 0)
        turnLoop (1);
}

void RealTimeSynthesizer::turnLoop (int towards) noexcept
{
    storeLanes();
    originTime = timeAtSample (samplesRendered);
    originSample = samplesRendered;
    direction = towards;
    updatePlainTiming();

    if (partialStructs == nullptr)
        return;

    const std::vector<PartialStruct>& records = *partialStructs;

    // Forwards, the records that start later start as they come.
    if (direction > 0)
    {
        const auto first = std::partition_point (records.begin(), records.end(),
                                                 [this] (const PartialStruct& r) { return r.startTime() <= originTime; });
        nextPartial = static_cast<int> (first - records.begin());
        lastSkipped = -1;
    }

    for (ActivePartial& active : activePartials)
    {
        PartialPlayback& playback = active.playback;

        if (playback.finished)
            continue;

        // Waiting to begin here, or (at the turn forwards) at the very
        // start of its fade in: it starts again as it comes.
        if (! playback.begun || (direction > 0 && active.record >= nextPartial))
        {
            playback.finished = true;
            ++finishedPartials;
            continue;
        }

        // From where it stands toward the breakpoint on the other side.
        leaveRampHere (playback);
        playback.keepsPhase = true;
        playback.currentIndex += direction;
        headForCurrentBreakpoint (records[static_cast<std::size_t> (active.record)], playback);
    }

    placeLanes();
}

void RealTimeSynthesizer::startReversedPartials (std::int64_t blockStart) noexcept
{
    const double from = timeAtSample (blockStart), to = timeAtSample (samplesRendered);
    const std::vector<PartialStruct>& records = *partialStructs;
    const auto last = std::partition_point (records.begin(), records.end(),
                                            [from] (const PartialStruct& r) { return r.startTime() < from; });

    for (auto record = records.begin(); record != last; ++record)
    {
        // Its fade out ends in the block: at its start, the one before
        // took it.
        if (const double end = record->endTime(); ! (to <= end && end < from))
            continue;

        const int index = static_cast<int> (record - records.begin());
        const auto sounding = [index] (const ActivePartial& a) { return a.record == index && ! a.playback.finished; };

        if (std::any_of (activePartials.begin(), activePartials.end(), sounding))
            continue;

        if (activePartials.size() == activePartials.capacity())
        {
            ++skippedPartials;
            continue;
        }

        ActivePartial& active = activePartials.emplace_back();
        active.record = index;
        PartialPlayback& playback = active.playback;
        playback.samplePosition = std::max (sampleIndex (record->endTime()), blockStart);
        playback.state = record->breakpoints.played (record->breakpoints.size() - 1).second;
        playback.keepsPhase = true;
        playback.noiseState = noiseSeedFor (noiseSeed, index, record->label);
        placeLane (activePartials.size() - 1, blockStart);
    }
}

void RealTimeSynthesizer::wrapLoop() noexcept
{
    // Every partial crosses toward where the sound stands a crossfade after
    // the loop's start, which the next sample plays as the start.
    const double target = loopStart + loopCrossfade;
    storeLanes();
    originTime = loopStart;
    originSample = samplesRendered;
    updatePlainTiming();

    const std::int64_t length = std::max<std::int64_t> (1, sampleIndex (target) - samplesRendered);
    const std::vector<PartialStruct>& records = *partialStructs;
    const std::size_t sounding = activePartials.size();

    // The partials sounding on past the seam in their own record carry
    // themselves over; those waiting to begin start again with the loop.
    for (std::size_t i = 0; i < sounding; ++i)
    {
        PartialPlayback& playback = activePartials[i].playback;

        if (playback.finished)
            continue;

        if (! playback.begun)
        {
            playback.finished = true;
            ++finishedPartials;
            continue;
        }

        catchUp (playback);

        if (const PartialStruct& record = records[static_cast<std::size_t> (activePartials[i].record)]; soundsAt (record, target))
            crossSeam (record, playback, target, length);
    }

    // The records sounding after the seam that no partial plays yet: each
    // carries on the nearest partial that has none, or fades in.
    const auto first = std::partition_point (records.begin(), records.end(),
                                             [target] (const PartialStruct& r) { return r.startTime() <= target; });
    const int after = static_cast<int> (first - records.begin());

    for (int index = 0; index < after; ++index)
    {
        const PartialStruct& record = records[static_cast<std::size_t> (index)];

        if (! soundsAt (record, target))
            continue;

        const auto playing = std::find_if (activePartials.begin(), activePartials.begin() + static_cast<std::ptrdiff_t> (sounding),
                                           [index] (const ActivePartial& a) { return a.record == index && ! a.playback.finished; });

        if (playing != activePartials.begin() + static_cast<std::ptrdiff_t> (sounding))
            continue;

        const double frequency = oscillator.getFrequencyScaling() * valueAt (record, target).value.frequency * twoPi * oneOverSampleRate;

        if (ActivePartial* carried = nearestUncarried (frequency, sounding, target))
        {
            carried->record = index;
            crossSeam (record, carried->playback, target, length);
        }
        else
        {
            startAtSeam (index, target, length);
        }
    }

    for (std::size_t i = 0; i < sounding; ++i)
    {
        ActivePartial& active = activePartials[i];
        const PartialStruct& record = records[static_cast<std::size_t> (active.record)];

        if (! active.playback.finished && ! soundsAt (record, target))
            fadeOutAtSeam (record, active.playback, length);
    }

    nextPartial = after;
    lastSkipped = -1;
    placeLanes();
}

ActivePartial* RealTimeSynthesizer::nearestUncarried (double frequency, std::size_t count, double time) noexcept
{
    ActivePartial* nearest = nullptr;
    double nearestRatio = loopMatchRatio;

    for (std::size_t i = 0; i < count; ++i)
    {
        ActivePartial& active = activePartials[i];
        const double own = active.playback.ramp.frequency;

        if (active.playback.finished || soundsAt ((*partialStructs)[static_cast<std::size_t> (active.record)], time)
            || ! (own > 0.0 && frequency > 0.0))
            continue;

        if (const double ratio = own > frequency ? own / frequency : frequency / own; ratio < nearestRatio)
        {
            nearest = &active;
            nearestRatio = ratio;
        }
    }

    return nearest;
}

void RealTimeSynthesizer::crossSeam (const PartialStruct& record, PartialPlayback& playback, double time,
                                     std::int64_t length) noexcept
{
    auto [next, goal] = valueAt (record, time);

    if (formantAmount > 0.0 && envelope != nullptr)
        goal.amplitude *= formantGain (time, goal.frequency, playback);

    // From the state the seam found, toward the record's values; the
    // segment's end moves on to entry next.
    oscillator.endRamp (playback.ramp);
    playback.samplePosition = samplesRendered;
    playback.atBreakpoint = false;
    playback.keepsPhase = true;
    playback.currentIndex = static_cast<int> (next) - 1;
    beginSegment (goal, playback, length);
    playback.targetSample = playback.segmentEnd;
}

void RealTimeSynthesizer::startAtSeam (int index, double time, std::int64_t length) noexcept
{
    if (activePartials.size() == activePartials.capacity())
    {
        ++skippedPartials;
        return;
    }

    const PartialStruct& record = (*partialStructs)[static_cast<std::size_t> (index)];
    const Breakpoint from = valueAt (record, time).value;
    ActivePartial& active = activePartials.emplace_back();
    active.record = index;
    PartialPlayback& playback = active.playback;
    playback.begun = true;
    playback.noiseState = noiseSeedFor (noiseSeed, index, record.label);

    // Silent at the seam, at the frequency and bandwidth it fades in to.
    RealtimeOscillator::Ramp& ramp = playback.ramp;
    ramp = {};
    ramp.phase = from.phase;
    ramp.frequency = oscillator.getFrequencyScaling() * from.frequency * twoPi * oneOverSampleRate;
    ramp.bandwidth = from.bandwidth;
    playback.statePosition = samplesRendered;
    crossSeam (record, playback, time, length);
}

void RealTimeSynthesizer::fadeOutAtSeam (const PartialStruct& record, PartialPlayback& playback, std::int64_t length) noexcept
{
    const double scaling = oscillator.getFrequencyScaling();
    const RealtimeOscillator::Ramp& ramp = playback.ramp;
    const double hertz = scaling > 0.0 ? ramp.frequency * sampleRate / (twoPi * scaling) : 0.0;

    oscillator.endRamp (ramp);
    playback.samplePosition = samplesRendered;
    playback.atBreakpoint = false;
    playback.keepsPhase = true;

    // Its last segment: it ends with this one.
    playback.currentIndex = record.numBreakpoints() - 1;
    beginSegment (Breakpoint (hertz, 0.0, ramp.bandwidth, 0.0), playback, length);
    playback.targetSample = playback.segmentEnd;
}

void RealTimeSynthesizer::setSpeed (double newSpeed) noexcept
{
    newSpeed = std::clamp (newSpeed, minSpeed, maxSpeed);

    if (newSpeed == speed || ! (newSpeed == newSpeed))
        return;

    // The time reached so far stays where it is; from here on it moves at
    // the new speed.
    originTime = timeAtSample (samplesRendered);
    originSample = samplesRendered;
    speed = newSpeed;
    updatePlainTiming();
}

void RealTimeSynthesizer::setNoiseAmount (double amount) noexcept
{
    noiseAmountTarget = amount > 0.0 ? (amount < 1.0 ? amount : 1.0) : 0.0;
}

std::uint32_t RealTimeSynthesizer::noiseSeedFor (std::uint32_t seed, int index, int label) noexcept
{
    // The finaliser of MurmurHash3 over the seed and the record's index and
    // label, each spread by an odd constant first: neighbouring indices and
    // seeds give unrelated generator states. xorshift never leaves 0, so 0
    // becomes 1.
    std::uint32_t h = seed ^ (static_cast<std::uint32_t> (index) * 0x9e3779b9u)
                      ^ (static_cast<std::uint32_t> (label) * 0x85ebca6bu + 0x632be5abu);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h != 0 ? h : 1u;
}

bool RealTimeSynthesizer::isFinished() const noexcept
{
    const int count = partialStructs ? static_cast<int> (partialStructs->size()) : 0;
    return nextPartial >= count && activePartials.empty();
}

void RealTimeSynthesizer::setSampleRate (double rate)
{
    Synthesizer::setSampleRate (rate);
    oneOverSampleRate = 1.0 / sampleRate;
}

void RealTimeSynthesizer::setPitch (double noteFrequency) noexcept
{
    oscillator.setFrequencyScaling (noteFrequency / samplePitch);
    const double scaling = oscillator.getFrequencyScaling();

    if (const double log2 = scaling > 0.0 && std::isfinite (scaling) ? std::log2 (scaling) : 0.0; log2 != log2Scaling)
    {
        log2Scaling = log2;
        ++formantSettings;
    }
}

void RealTimeSynthesizer::setPitchNow (double noteFrequency) noexcept
{
    const double before = oscillator.getFrequencyScaling();
    setPitch (noteFrequency);
    const double after = oscillator.getFrequencyScaling();

    if (after != before && before > 0.0 && after > 0.0 && std::isfinite (after))
        rescaleFrequencies (after / before);
}

void RealTimeSynthesizer::rescaleFrequencies (double ratio) noexcept
{
    rescaling *= ratio;

    // Where a frequency meets the Nyquist frequency at either scaling (a
    // little before, so that the end of a run split there is met too).
    const double nyquistBound = 0.999 * pi * std::min (ratio, 1.0);
    const std::size_t sounding = activePartials.size();

    // The loaded lanes in place, eight at once (those without a partial
    // hold zeros); their playbacks learn of it where their runs end
    // (rampRescaling). The rest, waiting to start or in a silent run, keep
    // their state in their playbacks.
    for (std::size_t group = 0; group * lanes < sounding; ++group)
    {
        LaneGroup& lanesOfGroup = laneGroups[group];
        LaneKernel::LaneState& state = lanesOfGroup.state;

        for (int lane = 0; lane < lanes; ++lane)
        {
            state.frequency[lane] *= ratio;
            state.frequencyStep[lane] *= ratio;
        }

        const int count = static_cast<int> (std::min<std::size_t> (lanes, sounding - group * lanes));

        for (int lane = 0; lane < count; ++lane)
        {
            const auto l = static_cast<std::size_t> (lane);
            const std::size_t index = group * lanes + l;

            if (lanesOfGroup.loaded[l])
            {
                // A held partial keeps its run: it never reaches a breakpoint.
                if (holding)
                    continue;

                const double runEndFrequency = state.frequency[lane]
                    + state.frequencyStep[lane] * static_cast<double> (lanesOfGroup.events[l] - samplesRendered);

                if (std::max (state.frequency[lane], runEndFrequency) >= nyquistBound)
                    reheadPartial (index);
            }
            else if (lanesOfGroup.events[l] != LaneGroup::noEvent)
            {
                rescaleWaiting (index, ratio, nyquistBound);
            }
        }
    }
}

void RealTimeSynthesizer::rescaleWaiting (std::size_t index, double ratio, double nyquistBound) noexcept
{
    PartialPlayback& playback = activePartials[index].playback;

    if (! playback.begun)
    {
        playback.segmentStartFrequency *= ratio;
        return;
    }

    RealtimeOscillator::Ramp& ramp = playback.ramp;
    catchUp (playback);
    ramp.frequency *= ratio;
    ramp.frequencyStep *= ratio;
    ramp.targetFrequency *= ratio;
    playback.rampRescaling = rescaling;

    if (! holding && std::max (ramp.frequency, ramp.targetFrequency) >= nyquistBound)
        reheadPartial (index);
}

void RealTimeSynthesizer::reheadPartial (std::size_t index) noexcept
{
    LaneGroup& group = laneGroups[index / lanes];
    const int lane = static_cast<int> (index % lanes);
    ActivePartial& active = activePartials[index];
    PartialPlayback& playback = active.playback;

    if (group.loaded[static_cast<std::size_t> (lane)])
    {
        storeLane (group, lane, playback);
        playback.statePosition = samplesRendered;
    }

    oscillator.endRamp (playback.ramp);
    playback.samplePosition = samplesRendered;
    playback.atBreakpoint = false;
    headForCurrentBreakpoint ((*partialStructs)[static_cast<std::size_t> (active.record)], playback);
    placeLane (index, samplesRendered);
}

void RealTimeSynthesizer::setFormantAmount (double amount) noexcept
{
    if (const double clamped = std::clamp (amount, 0.0, 1.0); clamped != formantAmount)
    {
        formantAmount = clamped;
        ++formantSettings;
    }
}

double RealTimeSynthesizer::formantGain (double time, double frequency, PartialPlayback& playback) const noexcept
{
    // The envelope's lookup is the costly part of a segment change. Within
    // half of one of its frames (a whole one lags where speech changes its
    // sound), at the same settings and within a quarter of a semitone, the
    // gain taken last stands (a fraction of a decibel off).
    constexpr double drift = 1.0145;
    const auto frame = static_cast<int> (time * (2.0 / SpectralEnvelope::frameSeconds));
    const double moved = frequency / playback.formantHz;

    if (frame != playback.formantFrame || playback.formantSettings != formantSettings || moved > drift
        || moved * drift < 1.0)
    {
        playback.formantGain = envelope->gain (time, frequency, log2Scaling, formantAmount);
        playback.formantFrame = frame;
        playback.formantHz = frequency;
        playback.formantSettings = formantSettings;
    }

    return playback.formantGain;
}

void RealTimeSynthesizer::process (float* out, int numSamples) noexcept
{
    // Blocks longer than the room made by prepare() go in pieces.
    while (numSamples > 0)
    {
        int piece = std::min (numSamples, pieceSize);

        // Time stops exactly at the hold point, wherever blocks end.
        if (const std::int64_t toHold = samplesToHold(); toHold == 0)
            freeze();
        else if (toHold > 0 && toHold < piece)
            piece = static_cast<int> (toHold);

        // The loop wraps exactly at its end too.
        std::int64_t toSeam = samplesToSeam();

        if (toSeam == 0)
        {
            if (loopKind == LoopKind::backAndForth)
                turnLoop (-direction);
            else
                wrapLoop();

            toSeam = samplesToSeam();
        }

        if (toSeam > 0 && toSeam < piece)
            piece = static_cast<int> (toSeam);

        renderBlock (out, piece);
        out += piece;
        numSamples -= piece;
    }
}

void RealTimeSynthesizer::renderBlock (float* out, int numSamples) noexcept
{
    const std::int64_t blockStart = samplesRendered;
    samplesRendered += numSamples;
    sounded = false;

    // The amount in use ramps linearly across the block toward the one set,
    // no faster than noiseAmountRampSeconds from 0 to 1.
    const double maxChange = numSamples / (noiseAmountRampSeconds * sampleRate);
    const double change = std::clamp (noiseAmountTarget - noiseAmountNow, -maxChange, maxChange);
    blockNoiseAmount = noiseAmountNow;
    blockNoiseAmountStep = change / numSamples;
    noiseAmountNow = change == noiseAmountTarget - noiseAmountNow ? noiseAmountTarget : noiseAmountNow + change;
    noiseOn = blockNoiseAmount > 0.0 || noiseAmountNow > 0.0;

    // The partials sounding already, then (once the finished ones are out,
    // so that the room made for the most partials sounding at once holds)
    // those that start in this block.
    renderPartials (0, blockStart, numSamples);
    const std::size_t firstStarted = removeFinished (0);

    if (direction > 0)
        startPendingPartials (blockStart);
    else
        startReversedPartials (blockStart);

    renderPartials (firstStarted, blockStart, numSamples);
    removeFinished (firstStarted);

    if (sounded)
        kernel->reduce (laneSums.data(), out, numSamples);
}

void RealTimeSynthesizer::renderPartials (std::size_t first, std::int64_t blockStart, int numSamples) noexcept
{
    const std::size_t end = activePartials.size();

    for (std::size_t group = first / lanes; group * lanes < end; ++group)
    {
        const int from = group == first / lanes ? static_cast<int> (first % lanes) : 0;
        const int count = static_cast<int> (std::min<std::size_t> (lanes, end - group * lanes));
        renderGroup (group, from, count, blockStart, numSamples);
    }
}

void RealTimeSynthesizer::renderGroup (std::size_t group, int from, int count, std::int64_t blockStart,
                                       int numSamples) noexcept
{
    LaneGroup& lanesOfGroup = laneGroups[group];

    if (from == 0)
    {
        renderLanes (lanesOfGroup, group * lanes, count, blockStart, numSamples);
        return;
    }

    // The lanes before from have been rendered in this block already (the
    // partials started in it share their group): they sit out, and come
    // back as they were.
    const LaneGroup rendered = lanesOfGroup;

    for (int lane = 0; lane < from; ++lane)
        clearLane (lanesOfGroup, lane);

    renderLanes (lanesOfGroup, group * lanes, count, blockStart, numSamples);

    for (int lane = 0; lane < from; ++lane)
        copyLane (rendered, lane, lanesOfGroup, lane);
}

std::size_t RealTimeSynthesizer::removeFinished (std::size_t first) noexcept
{
    // Most blocks finish no partial: nothing to look through.
    if (finishedPartials == 0)
        return activePartials.size();

    finishedPartials = 0;
    std::size_t kept = first;

    for (std::size_t i = first; i < activePartials.size(); ++i)
    {
        if (! activePartials[i].playback.finished)
        {
            // Most blocks finish none: nothing moves onto itself.
            if (kept != i)
            {
                activePartials[kept] = activePartials[i];
                copyLane (laneGroups[i / lanes], static_cast<int> (i % lanes),
                          laneGroups[kept / lanes], static_cast<int> (kept % lanes));
            }

            ++kept;
        }
    }

    for (std::size_t i = kept; i < activePartials.size(); ++i)
        clearLane (laneGroups[i / lanes], static_cast<int> (i % lanes));

    activePartials.erase (activePartials.begin() + static_cast<std::ptrdiff_t> (kept), activePartials.end());
    return kept;
}

void RealTimeSynthesizer::startPendingPartials (std::int64_t blockStart) noexcept
{
    const int count = partialStructs ? static_cast<int> (partialStructs->size()) : 0;

    for (; nextPartial < count; ++nextPartial)
    {
        const PartialStruct& record = (*partialStructs)[static_cast<std::size_t> (nextPartial)];
        const std::int64_t startSample = sampleIndex (record.startTime());

        if (startSample > samplesRendered)
            break;

        // Room is made for every partial this synthesizer ever holds at once
        // (SynthesizerSound). Should a sound prepared for another rate fall
        // short, the record waits for room rather than have the audio
        // thread allocate: it starts late, and is counted.
        if (activePartials.size() == activePartials.capacity())
        {
            if (lastSkipped != nextPartial)
            {
                ++skippedPartials;
                lastSkipped = nextPartial;
            }

            break;
        }

        ActivePartial& active = activePartials.emplace_back();
        active.record = nextPartial;
        PartialPlayback& playback = active.playback;

        // A start in an earlier block (only if the sample rate changed while
        // playing) is taken as the start of this one.
        playback.samplePosition = std::max (startSample, blockStart);
        playback.currentIndex = 0;
        playback.state = record.breakpoints.played (0).second;
        playback.atBreakpoint = true;
        playback.segmentStartFrequency = oscillator.getFrequencyScaling() * record.breakpoints.played (1).second.frequency;
        playback.begun = false;
        playback.finished = false;
        playback.noiseState = noiseSeedFor (noiseSeed, nextPartial, record.label);
        playback.noiseLow = 0.0f;
        playback.noise = 0.0f;
        placeLane (activePartials.size() - 1, blockStart);
    }
}

namespace
{
    /** Some of the first count of a group's flags is set: the eight bytes
        tested at once, as this is asked at every event of every group. */
    bool anyOf (const std::array<bool, LaneKernel::lanes>& flags, int count) noexcept
    {
        static_assert (sizeof (flags) == sizeof (std::uint64_t));
        std::uint64_t bytes;
        std::memcpy (&bytes, flags.data(), sizeof (bytes));
        const std::uint64_t firstCount = count >= LaneKernel::lanes ? ~std::uint64_t { 0 }
                                                                    : (std::uint64_t { 1 } << (8 * count)) - 1;
        return (bytes & firstCount) != 0;
    }

    /** The first of length samples of a run at or above the Nyquist frequency
        (pi radians per sample) when its frequency rises through it, or the
        first below it when it falls through it; 0 if the run stays on one
        side. The frequency of sample k is frequency + k * frequencyStep. */
    std::int64_t nyquistCrossing (const RealtimeOscillator::Ramp& ramp, std::int64_t length) noexcept
    {
        // Nearly every segment lies below it at both ends, so never crosses.
        if (ramp.frequency < pi && ramp.targetFrequency < pi)
            return 0;

        const double step = ramp.frequencyStep;
        const bool startsBelow = ramp.frequency < pi;
        double first = 0.0;

        if (startsBelow && step > 0.0)
            first = std::ceil ((pi - ramp.frequency) / step);
        else if (! startsBelow && step < 0.0)
            first = std::floor ((ramp.frequency - pi) / -step) + 1.0;

        return first >= 1.0 && first < static_cast<double> (length) ? static_cast<std::int64_t> (first) : 0;
    }
}

void RealTimeSynthesizer::beginSegment (const Breakpoint& target, PartialPlayback& playback, std::int64_t length) noexcept
{
    RealtimeOscillator::Ramp& ramp = playback.ramp;
    ramp = oscillator.beginRamp (target, sampleRate, length, length);
    playback.rampRescaling = rescaling;
    playback.segmentEnd = playback.samplePosition + length;
    playback.runEnd = playback.segmentEnd;
    playback.statePosition = playback.samplePosition;
    playback.fadesInAfterCrossing = false;

    // A partial is silent wherever its frequency is at or above the Nyquist
    // frequency, inside a segment as at its ends: rising through it, it
    // fades out to the crossing; falling through it, it fades in from there.
    if (const std::int64_t crossing = nyquistCrossing (ramp, length); crossing > 0)
    {
        playback.runEnd = playback.samplePosition + crossing;

        if (ramp.frequency < pi)
        {
            ramp.amplitudeStep = -ramp.amplitude / static_cast<double> (crossing);
        }
        else
        {
            ramp.amplitude = 0.0;
            ramp.amplitudeStep = 0.0;
            ramp.silent = true;
            playback.fadesInAfterCrossing = true;
        }
    }
    else if (ramp.frequency >= pi)
    {
        // At or above it for every sample rendered (falling, it crosses at
        // the target breakpoint at the earliest).
        ramp.amplitude = 0.0;
        ramp.amplitudeStep = 0.0;
        ramp.silent = true;
    }
}

void RealTimeSynthesizer::advance (const PartialStruct& record, PartialPlayback& playback) noexcept
{
    if (! playback.begun || playback.runEnd >= playback.segmentEnd)
    {
        nextSegment (record, playback);
        return;
    }

    // The Nyquist crossing of a split segment: the second part of the run.
    RealtimeOscillator::Ramp& ramp = playback.ramp;
    const auto remaining = static_cast<double> (playback.segmentEnd - playback.runEnd);
    ramp.amplitude = 0.0;
    ramp.amplitudeStep = playback.fadesInAfterCrossing ? ramp.targetAmplitude / remaining : 0.0;
    ramp.silent = ramp.amplitudeStep == 0.0;
    playback.runEnd = playback.segmentEnd;
}

void RealTimeSynthesizer::nextSegment (const PartialStruct& record, PartialPlayback& playback) noexcept
{
    if (! playback.begun)
    {
        // Entry 0, frequency in Hz.
        oscillator.resetEnvelopes (playback.state, sampleRate);
        playback.begun = true;
        playback.currentIndex = direction > 0 ? 1 : record.numBreakpoints() - 2;
    }
    else
    {
        // The segment has been rendered to its end: its target values,
        // exactly, where it reached its breakpoint.
        RealtimeOscillator::Ramp& ramp = playback.ramp;

        if (playback.runEnd == playback.targetSample)
        {
            // Scaled at once since the run began (setPitchNow), its target too.
            if (playback.rampRescaling != rescaling)
                ramp.targetFrequency *= rescaling / playback.rampRescaling;

            ramp.frequency = ramp.targetFrequency;
            ramp.amplitude = ramp.targetAmplitude;
            ramp.bandwidth = ramp.targetBandwidth;
        }

        oscillator.endRamp (ramp);
        playback.samplePosition = playback.runEnd;
        playback.atBreakpoint = playback.targetSample == playback.samplePosition;

        if (playback.atBreakpoint)
            playback.segmentStartFrequency = oscillator.getFrequency();

        playback.currentIndex += direction;
    }

    headForCurrentBreakpoint (record, playback);
}

void RealTimeSynthesizer::catchUp (PartialPlayback& playback) const noexcept
{
    playback.ramp.advance (samplesRendered - playback.statePosition, false);
    playback.statePosition = samplesRendered;
}

void RealTimeSynthesizer::leaveRampHere (PartialPlayback& playback) noexcept
{
    catchUp (playback);
    oscillator.endRamp (playback.ramp);
    playback.samplePosition = samplesRendered;
    playback.atBreakpoint = false;
}

void RealTimeSynthesizer::headForCurrentBreakpoint (const PartialStruct& record, PartialPlayback& playback) noexcept
{
    while (playback.currentIndex < record.numBreakpoints() && playback.currentIndex >= 0)
    {
        auto [time, target] = record.breakpoints.played (static_cast<std::size_t> (playback.currentIndex));

        // The Formant scales the amplitude a segment heads for: the change
        // ramps in over the segment, with no step.
        if (formantAmount > 0.0 && envelope != nullptr)
            target.amplitude *= formantGain (time, target.frequency, playback);
        playback.targetSample = sampleIndex (time);

        // Negative only if the sample rate changed while playing.
        const std::int64_t length = std::max<std::int64_t> (playback.targetSample - playback.samplePosition, 0);

        // Once per note, where the fade in begins.
        if (playback.currentIndex == 1 && playback.atBreakpoint && ! playback.keepsPhase)
            oscillator.setPhase (startPhase (record, playback, length));

        if (length > 0)
        {
            beginSegment (target, playback, length);

            // The next breakpoint is fetched into the cache while this
            // segment plays. The records of a whole sound are far larger
            // than the cache and every partial of every voice reads its
            // own, so without this each segment change waits for memory.
            // (The fade out's end is worked out from the last breakpoint,
            // read already.)
            if (const auto next = static_cast<std::size_t> (playback.currentIndex) + 1; next + 1 < record.breakpoints.size())
            {
                const auto* point = reinterpret_cast<const char*> (record.breakpoints.points() + next - 1);
                __builtin_prefetch (point);
                __builtin_prefetch (point + sizeof (PlaybackPoint) - 1);

                if (const double* kept = record.breakpoints.keptTime (next - 1))
                    __builtin_prefetch (kept);
            }

            return;
        }

        // Nothing to render: only the bookkeeping moves on.
        oscillator.skipSegment (target);
        playback.atBreakpoint = playback.targetSample == playback.samplePosition;

        if (playback.atBreakpoint)
            playback.segmentStartFrequency = oscillator.getFrequency();

        playback.currentIndex += direction;
    }

    playback.state = oscillator.envelopes();
    playback.finished = true;
    ++finishedPartials;
}

void RealTimeSynthesizer::clearLane (LaneGroup& group, int lane) noexcept
{
    LaneKernel::LaneState& state = group.state;
    state.phase[lane] = 0.0;
    state.frequency[lane] = 0.0;
    state.amplitude[lane] = 0.0;
    state.frequencyStep[lane] = 0.0;
    state.amplitudeStep[lane] = 0.0;
    state.bandwidth[lane] = 0.0;
    state.bandwidthStep[lane] = 0.0;
    state.noiseCoefficient[lane] = 0.0f;
    state.noiseInputScale[lane] = 0.0f;

    const auto l = static_cast<std::size_t> (lane);
    group.events[l] = LaneGroup::noEvent;
    group.loaded[l] = false;
    group.noisy[l] = false;
}

void RealTimeSynthesizer::copyLane (const LaneGroup& from, int fromLane, LaneGroup& to, int toLane) noexcept
{
    const LaneKernel::LaneState& source = from.state;
    LaneKernel::LaneState& state = to.state;
    state.phase[toLane] = source.phase[fromLane];
    state.frequency[toLane] = source.frequency[fromLane];
    state.amplitude[toLane] = source.amplitude[fromLane];
    state.frequencyStep[toLane] = source.frequencyStep[fromLane];
    state.amplitudeStep[toLane] = source.amplitudeStep[fromLane];
    state.bandwidth[toLane] = source.bandwidth[fromLane];
    state.bandwidthStep[toLane] = source.bandwidthStep[fromLane];
    state.noiseState[toLane] = source.noiseState[fromLane];
    state.noiseLow[toLane] = source.noiseLow[fromLane];
    state.noise[toLane] = source.noise[fromLane];
    state.noiseCoefficient[toLane] = source.noiseCoefficient[fromLane];
    state.noiseInputScale[toLane] = source.noiseInputScale[fromLane];

    const auto f = static_cast<std::size_t> (fromLane), t = static_cast<std::size_t> (toLane);
    to.events[t] = from.events[f];
    to.loaded[t] = from.loaded[f];
    to.noisy[t] = from.noisy[f];
}

void RealTimeSynthesizer::placeLane (std::size_t index, std::int64_t position) noexcept
{
    LaneGroup& group = laneGroups[index / lanes];
    const int lane = static_cast<int> (index % lanes);
    const auto l = static_cast<std::size_t> (lane);
    PartialPlayback& playback = activePartials[index].playback;

    // Waiting for its start sample, or in a silent run (whose phase only
    // moves, worked out when it ends), the lane holds nothing; an audible
    // run sets every value of the lane below, so only the others clear it.
    if (playback.finished || ! playback.begun || playback.ramp.silent)
    {
        clearLane (group, lane);

        if (! playback.finished)
            group.events[l] = playback.begun ? playback.runEnd : playback.samplePosition;

        return;
    }

    group.events[l] = playback.runEnd;

    RealtimeOscillator::Ramp& ramp = playback.ramp;

    if (playback.statePosition != position)
    {
        ramp.advance (position - playback.statePosition, false);
        playback.statePosition = position;
    }

    LaneKernel::LaneState& state = group.state;
    state.phase[lane] = ramp.phase;
    state.frequency[lane] = ramp.frequency;
    state.amplitude[lane] = ramp.amplitude;
    state.frequencyStep[lane] = ramp.frequencyStep;
    state.amplitudeStep[lane] = ramp.amplitudeStep;
    state.bandwidth[lane] = ramp.bandwidth;
    state.bandwidthStep[lane] = ramp.bandwidthStep;
    state.noiseState[lane] = playback.noiseState;
    state.noiseLow[lane] = playback.noiseLow;
    state.noise[lane] = playback.noise;
    group.loaded[l] = true;
    group.noisy[l] = ramp.bandwidth != 0.0 || ramp.bandwidthStep != 0.0;

    // A lane stays loaded from block to block, so its filter is set as it is
    // loaded, whether the noise plays yet or not.
    if (group.noisy[l])
    {
        placeNoiseFilter (group, lane, (*partialStructs)[static_cast<std::size_t> (activePartials[index].record)], playback);
    }
    else
    {
        state.noiseCoefficient[lane] = 0.0f;
        state.noiseInputScale[lane] = 0.0f;
    }
}

void RealTimeSynthesizer::placeNoiseFilter (LaneGroup& group, int lane, const PartialStruct& record, PartialPlayback& playback) noexcept
{
    // The band moves with the pitch, as the partials' spacing does; the
    // filter is worked out again only when it moves. The fixed band, which
    // only the rate sets, goes by minus its corner per sample.
    const bool fixed = record.noiseBand == 0.0f;
    const double band = fixed ? -LaneKernel::fixedNoiseCorner * oneOverSampleRate
                              : record.noiseBand * oscillator.getFrequencyScaling() * oneOverSampleRate;

    // Once the pitch has moved at once (a vibrato), within half a semitone
    // of the band the filter was made for it stands: a swing no one hears
    // in the noise would otherwise cost a new filter at every segment.
    const bool moved = rescaling == 1.0 ? playback.noiseFilterBand != band
                                        : std::abs (band - playback.noiseFilterBand) > 0.03 * std::abs (playback.noiseFilterBand);

    if (moved)
    {
        const bool first = playback.noiseFilterBand == 0.0;
        playback.noiseFilter = fixed ? LaneKernel::fixedNoiseFilterFor (sampleRate)
                                     : LaneKernel::noiseFilterFor (band * sampleRate, sampleRate);
        playback.noiseFilterBand = band;

        // Noise in the partials' spacing starts settled, so that short
        // partials carry all of theirs; the fixed band starts at rest, as
        // it always did.
        if (first && ! fixed)
        {
            std::uint32_t draws = playback.noiseState;
            const auto start = LaneKernel::settledNoiseStart (playback.noiseFilter, draws);
            playback.noiseLow = start.low;
            playback.noise = start.noise;
            group.state.noiseLow[lane] = playback.noiseLow;
            group.state.noise[lane] = playback.noise;
        }
    }

    group.state.noiseCoefficient[lane] = playback.noiseFilter.coefficient;
    group.state.noiseInputScale[lane] = playback.noiseFilter.inputScale;
}

void RealTimeSynthesizer::storeLane (const LaneGroup& group, int lane, PartialPlayback& playback) noexcept
{
    const LaneKernel::LaneState& state = group.state;
    RealtimeOscillator::Ramp& ramp = playback.ramp;
    ramp.phase = state.phase[lane];
    ramp.frequency = state.frequency[lane];
    ramp.frequencyStep = state.frequencyStep[lane];
    ramp.amplitude = state.amplitude[lane];
    ramp.bandwidth = state.bandwidth[lane];

    // The noise moves on only where it was rendered: in a lane with
    // bandwidth (render() leaves it as it is while the amount is 0). Other
    // lanes of a noisy group ran the generator too; theirs is dropped, so a
    // partial's noise never depends on the partials it was grouped with.
    if (group.noisy[static_cast<std::size_t> (lane)])
    {
        playback.noiseState = state.noiseState[lane];
        playback.noiseLow = state.noiseLow[lane];
        playback.noise = state.noise[lane];
    }
}

void RealTimeSynthesizer::storeLanes() noexcept
{
    for (std::size_t i = 0; i < activePartials.size(); ++i)
    {
        const LaneGroup& group = laneGroups[i / lanes];
        const int lane = static_cast<int> (i % lanes);

        if (group.loaded[static_cast<std::size_t> (lane)])
        {
            PartialPlayback& playback = activePartials[i].playback;
            storeLane (group, lane, playback);
            playback.statePosition = samplesRendered;
        }
    }
}

void RealTimeSynthesizer::placeLanes() noexcept
{
    for (std::size_t i = 0; i < activePartials.size(); ++i)
        placeLane (i, samplesRendered);
}

void RealTimeSynthesizer::renderLanes (LaneGroup& group, std::size_t firstPartial, int count,
                                       std::int64_t blockStart, int numSamples) noexcept
{
    // A group with nothing to hear and nothing happening costs nothing.
    const std::int64_t blockEnd = blockStart + numSamples;
    std::int64_t next = LaneGroup::noEvent;

    for (int lane = 0; lane < count; ++lane)
        next = std::min (next, group.events[static_cast<std::size_t> (lane)]);

    if (! anyOf (group.loaded, count) && next >= blockEnd)
        return;

    if (! sounded)
    {
        std::fill_n (laneSums.begin(), static_cast<std::ptrdiff_t> (numSamples) * lanes, 0.0f);
        sounded = true;
    }

    LaneKernel::LaneState& state = group.state;
    state.noiseAmount = blockNoiseAmount;
    state.noiseAmountStep = blockNoiseAmountStep;

    // From event to event: between them every lane follows one linear ramp.
    for (int position = 0;;)
    {
        const int until = next >= blockEnd ? numSamples : static_cast<int> (next - blockStart);

        if (until > position)
        {
            // Only groups with a partial that has bandwidth pay for noise,
            // and only those with an audible one pay at all.
            if (anyOf (group.loaded, count))
                (noiseOn && anyOf (group.noisy, count) ? kernel->renderNoisy : kernel->render) (state, laneSums.data(),
                                                                                                position, until);

            position = until;
        }

        if (position >= numSamples)
            break;

        const std::int64_t now = blockStart + position;
        next = LaneGroup::noEvent;

        for (int lane = 0; lane < count; ++lane)
        {
            const auto l = static_cast<std::size_t> (lane);

            if (group.events[l] == now)
            {
                ActivePartial& sounding = activePartials[firstPartial + l];
                PartialPlayback& playback = sounding.playback;

                if (playback.begun)
                {
                    // The segment ends here: the state the lane reached, or,
                    // for a silent one, the state worked out.
                    if (group.loaded[l])
                        storeLane (group, lane, playback);
                    else
                        playback.ramp.advance (now - playback.statePosition, false);

                    playback.statePosition = now;
                }

                advance ((*partialStructs)[static_cast<std::size_t> (sounding.record)], playback);
                placeLane (firstPartial + l, now);
            }

            next = std::min (next, group.events[l]);
        }
    }
}

double RealTimeSynthesizer::startPhase (const PartialStruct& record, const PartialPlayback& state,
                                        std::int64_t length) const noexcept
{
    // Entry 1's phase, run back over the fade in at the mean of the
    // segment's end and start frequencies, and shifted by what the frequency
    // scaling adds, at the average frequency, from sample 0 to here.
    const double scaling = oscillator.getFrequencyScaling();
    const Breakpoint& first = record.breakpoints.played (1).second;
    const double position = static_cast<double> (state.samplePosition);

    return first.phase
           + (scaling - 1.0) * twoPi * record.averageFrequency() * position * oneOverSampleRate
           - pi * (scaling * first.frequency + state.segmentStartFrequency) * static_cast<double> (length) * oneOverSampleRate;
}

std::int64_t RealTimeSynthesizer::sampleIndexAtAnySpeed (double time) const noexcept
{
    // Held, time does not get past the hold point.
    if (holding && time > holdTime)
        return farSample;

    // At the speed a note started with, exactly as before speeds existed.
    if (originSample == 0 && originTime == 0.0)
        return static_cast<std::int64_t> (time * sampleRate / speed + 0.5);

    return originSample
           + static_cast<std::int64_t> (std::floor (direction * (time - originTime) * sampleRate / speed + 0.5));
}

double RealTimeSynthesizer::timeAtSample (std::int64_t sample) const noexcept
{
    return originTime + direction * static_cast<double> (sample - originSample) * speed * oneOverSampleRate;
}

} // namespace Additive
