#pragma once

#include "additive/Partial.h"
#include "additive/PartialPlayback.h"
#include "additive/PartialStruct.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Additive
{

/** Immutable playback records, shared by every synthesizer that plays them. */
using PartialRecords = std::shared_ptr<const std::vector<PartialStruct>>;

/** Everything one RealTimeSynthesizer needs to play a sound: the shared
    records, the sample's pitch and the synthesizer's own playback state,
    already sized for the records. It is prepared off the audio thread, so
    that installing it there only swaps (RealTimeSynthesizer::install). */
struct SynthesizerSound
{
    PartialRecords records;
    double pitch = 0.0;
    std::vector<PartialPlayback> playback;
    std::vector<int> activePartials;   // empty, with room for every record

    /** Sizes the playback state for records (null means none). Allocates. */
    static SynthesizerSound prepare (PartialRecords records, double pitch);
};

/** One sound for a pool of synthesizers: one SynthesizerSound per voice, all
    sharing one set of records. */
struct PoolSound
{
    std::vector<SynthesizerSound> voices;

    /** Builds the records of partials once and a playback state for each of
        numVoices voices. partials must lie on the playback rate's sample grid
        already. Allocates; not for the audio thread. */
    static std::unique_ptr<PoolSound> build (const PartialList& partials, double pitch, std::size_t numVoices);
};

} // namespace Additive
