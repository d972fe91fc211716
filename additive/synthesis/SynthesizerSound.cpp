/*
 * Prepares sounds with their working room reserved up front. countMaxSoundingAtOnce() finds how
 * many records can overlap, and prepareWithRoom() sizes the active partials and lane groups from
 * that number. PoolSound does the counting and the span analysis once, then passes the results to
 * every voice, so adding voices repeats neither.
 */
#include "additive/synthesis/SynthesizerSound.h"

#include <algorithm>
#include <utility>

namespace Additive
{

SynthesizerSound SynthesizerSound::prepare (PartialStructs partialStructs, double pitch, double admissionWindow)
{
    // Counted in a statement of its own because the next one moves the records away. Null records
    // need no room.
    const std::size_t count = partialStructs ? countMaxSoundingAtOnce (*partialStructs, admissionWindow) : 0;
    return prepareWithRoom (std::move (partialStructs), pitch, count);
}

namespace
{
    std::shared_ptr<const SoundingSpans> soundingSpansOf (const PartialStructs& partialStructs)
    {
        return partialStructs ? std::make_shared<const SoundingSpans> (*partialStructs) : nullptr;
    }
}

SynthesizerSound SynthesizerSound::prepareWithRoom (PartialStructs partialStructs, double pitch,
                                                   std::size_t maxSoundingAtOnce)
{
    // The spans must be made before partialStructs is moved from; within one call the order of the
    // two arguments would not be guaranteed.
    auto spans = soundingSpansOf (partialStructs);
    return prepareWithRoom (std::move (partialStructs), pitch, maxSoundingAtOnce, std::move (spans));
}

SynthesizerSound SynthesizerSound::prepareWithRoom (PartialStructs partialStructs, double pitch,
                                                   std::size_t maxSoundingAtOnce,
                                                   std::shared_ptr<const SoundingSpans> soundingSpans)
{
    SynthesizerSound sound;
    sound.soundingSpans = std::move (soundingSpans);
    sound.partialStructs = std::move (partialStructs);
    sound.pitch = pitch;
    sound.activePartials.reserve (maxSoundingAtOnce);
    // reserve() may give more than was asked for, so the lane groups follow the actual capacity
    // and suffice for as many partials as activePartials can take without growing.
    sound.laneGroups.resize (laneGroupsFor (sound.activePartials.capacity()));

    // Records are ordered by start, not by end, so the last one need not end last and all have to
    // be looked at.
    if (sound.partialStructs)
        for (const PartialStruct& record : *sound.partialStructs)
            sound.length = std::max (sound.length, record.endTime());

    return sound;
}

// Sweeps through the starts in order, dropping the records that ended before each one. With no
// admission window, records over 0 to 1, 1 to 2 and 3 to 4 seconds start at -0.001, 0.999 and
// 2.999 and end at 1.001, 2.001 and 4.001 once widened by the margin. The second start finds the
// first record still sounding, giving 2; the third drops both and counts 1, so the result is 2.
std::size_t SynthesizerSound::countMaxSoundingAtOnce (const std::vector<PartialStruct>& records, double admissionWindow)
{
    constexpr double margin = 0.001;

    // Where records start and where they end, each in ascending order (the
    // records come sorted by start time, so that sort is mostly a check).
    std::vector<double> starts, ends;
    starts.reserve (records.size());
    ends.reserve (records.size());

    for (const PartialStruct& record : records)
    {
        starts.push_back (record.startTime() - admissionWindow - margin);
        ends.push_back (record.endTime() + margin);
    }

    if (! std::is_sorted (starts.begin(), starts.end()))
        std::sort (starts.begin(), starts.end());

    std::sort (ends.begin(), ends.end());

    // A start counts before an end at the same time: records that touch
    // sound together.
    std::size_t sounding = 0, most = 0, ended = 0;

    for (const double start : starts)
    {
        // The unsigned count cannot fall below zero while records end no earlier than they start
        // and the window is not negative: a record whose end is passed here had an earlier start,
        // already counted.
        while (ended < ends.size() && ends[ended] < start)
        {
            --sounding;
            ++ended;
        }

        most = std::max (most, ++sounding);
    }

    return most;
}

std::unique_ptr<PoolSound> PoolSound::build (PartialStructs partialStructs, double pitch, std::size_t numVoices,
                                             double admissionWindow)
{
    return build (std::move (partialStructs), pitch, numVoices, admissionWindow, nullptr);
}

namespace
{
    // Voices share one spans object and one envelope, but each has its own active partials and
    // lane groups. Faders get no records or spans, only buffers for the same number of partials as
    // a voice.
    std::unique_ptr<PoolSound> withRoom (PartialStructs partialStructs, double pitch, std::size_t numVoices,
                                         std::size_t maxSounding, const std::shared_ptr<const SpectralEnvelope>& envelope)
    {
        auto sound = std::make_unique<PoolSound>();
        const auto spans = soundingSpansOf (partialStructs);

        sound->voices.reserve (numVoices);
        sound->faders.reserve (numVoices);

        for (std::size_t i = 0; i < numVoices; ++i)
        {
            // partialStructs is passed without a move because each further voice needs it too.
            sound->voices.push_back (SynthesizerSound::prepareWithRoom (partialStructs, pitch, maxSounding, spans));
            sound->voices.back().envelope = envelope;
            sound->faders.push_back (SynthesizerSound::prepareWithRoom (nullptr, pitch, maxSounding, nullptr));
        }

        return sound;
    }
}

std::unique_ptr<PoolSound> PoolSound::build (PartialStructs partialStructs, double pitch, std::size_t numVoices,
                                             double admissionWindow, const PartialStructs& alsoRoomFor,
                                             std::shared_ptr<const SpectralEnvelope> envelope)
{
    std::size_t maxSounding = 0;

    // Room is for the larger of the two counts, not their sum: 40 and 64 give 64. as_const gives
    // both pointers the same type, which the braced list needs.
    for (const PartialStructs* records : { &std::as_const (partialStructs), &alsoRoomFor })
        if (*records != nullptr)
            maxSounding = std::max (maxSounding, SynthesizerSound::countMaxSoundingAtOnce (**records, admissionWindow));

    return withRoom (std::move (partialStructs), pitch, numVoices, maxSounding, envelope);
}

std::unique_ptr<PoolSound> PoolSound::buildWithoutRoom (PartialStructs partialStructs, double pitch, std::size_t numVoices,
                                                        std::shared_ptr<const SpectralEnvelope> envelope)
{
    // Skips the counting sweep and asks for no room, while the spans and the length are still
    // worked out from the records.
    return withRoom (std::move (partialStructs), pitch, numVoices, 0, envelope);
}

} // namespace Additive
