#pragma once

#include "additive/model/Partial.h"
#include "additive/model/SpectralEnvelope.h"
#include "additive/synthesis/LaneGroup.h"
#include "additive/synthesis/PartialPlayback.h"
#include "additive/synthesis/PartialStruct.h"
#include "additive/synthesis/SoundingSpans.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Additive
{

/** Everything one RealTimeSynthesizer needs to play a sound: the shared
    records, the sample's pitch and the synthesizer's own playback state,
    with room for as many partials as ever sound at once. It is prepared off
    the audio thread, so that installing it there only swaps
    (RealTimeSynthesizer::install). */
struct SynthesizerSound
{
    PartialStructs partialStructs;
    double pitch = 0.0;
    double length = 0.0;                          // seconds: where the last record ends
    std::shared_ptr<const SoundingSpans> soundingSpans; // where a hold point may stand
    std::shared_ptr<const SpectralEnvelope> envelope;  // what the Formant follows (null: none)
    std::vector<ActivePartial> activePartials;   // empty, with room for every partial sounding at once
    std::vector<LaneGroup> laneGroups;           // a lane for each of them, eight to a group

    /** The groups that give a lane to each of count partials. */
    static std::size_t laneGroupsFor (std::size_t count) noexcept { return (count + LaneKernel::lanes - 1) / LaneKernel::lanes; }

    /** Makes room for partialStructs (null means none) for a synthesizer that
        admits partials admissionWindow seconds ahead of their start (see
        RealTimeSynthesizer::admissionWindow). Allocates. */
    static SynthesizerSound prepare (PartialStructs partialStructs, double pitch, double admissionWindow);

    /** The same with the count of partials sounding at once already known. */
    static SynthesizerSound prepareWithRoom (PartialStructs partialStructs, double pitch,
                                             std::size_t maxSoundingAtOnce);

    /** The same with the records' sounding spans already known (null: none). */
    static SynthesizerSound prepareWithRoom (PartialStructs partialStructs, double pitch,
                                             std::size_t maxSoundingAtOnce,
                                             std::shared_ptr<const SoundingSpans> soundingSpans);

    /** The most records that a synthesizer holds at one moment: those whose
        span, brought forward at its start by admissionWindow seconds (a
        synthesizer admits every partial that starts within the piece it is
        rendering before it retires the ones that end in it) and widened by
        a millisecond each way (so that rounding the times to samples at any
        rate cannot make more of them overlap), covers that moment. */
    static std::size_t countMaxSoundingAtOnce (const std::vector<PartialStruct>& records, double admissionWindow = 0.0);
};

/** One sound for a pool of synthesizers: one SynthesizerSound per voice, all
    sharing one set of records. */
struct PoolSound
{
    std::vector<SynthesizerSound> voices;

    /** For each voice, the same room without the records: for the
        synthesizer that fades out a note stopped at once, which shares the
        records of the note only while it fades. */
    std::vector<SynthesizerSound> faders;

    /** A playback state for each of numVoices voices, all sharing partialStructs,
        and one fader each, with room for what a synthesizer admitting
        partials admissionWindow seconds ahead holds at once. Allocates; not
        for the audio thread. */
    static std::unique_ptr<PoolSound> build (PartialStructs partialStructs, double pitch, std::size_t numVoices,
                                             double admissionWindow);

    /** The same with room for the most partials of partialStructs or of
        alsoRoomFor sounding at once: for synthesizers that play either in
        that room (RealTimeSynthesizer::installRecords), each voice playing
        its formants by envelope (null: none). */
    static std::unique_ptr<PoolSound> build (PartialStructs partialStructs, double pitch, std::size_t numVoices,
                                             double admissionWindow, const PartialStructs& alsoRoomFor,
                                             std::shared_ptr<const SpectralEnvelope> envelope = nullptr);

    /** The records for each voice without any room, nor faders' room: for
        synthesizers that play them in the room of another sound, built for
        both (RealTimeSynthesizer::installRecords), with their formants by
        envelope as above. */
    static std::unique_ptr<PoolSound> buildWithoutRoom (PartialStructs partialStructs, double pitch, std::size_t numVoices,
                                                        std::shared_ptr<const SpectralEnvelope> envelope = nullptr);
};

} // namespace Additive
