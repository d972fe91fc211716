/*
 * Prepares playback state ahead of time, so that several voices can play one set of records, each
 * with its own progress through them.
 */
#include "additive/SynthesizerSound.h"

#include "additive/RealTimeSynthesizer.h"

namespace Additive
{

SynthesizerSound SynthesizerSound::prepare (PartialRecords records, double pitch)
{
    SynthesizerSound sound;
    // Read before the move below, which leaves the parameter null.
    const std::size_t count = records ? records->size() : 0;

    sound.records = std::move (records);
    sound.pitch = pitch;
    sound.playback.assign (count, PartialPlayback());
    sound.activePartials.reserve (count);
    return sound;
}

std::unique_ptr<PoolSound> PoolSound::build (const PartialList& partials, double pitch, std::size_t numVoices)
{
    auto sound = std::make_unique<PoolSound>();
    const PartialRecords records = RealTimeSynthesizer::buildPartialStructs (partials);

    sound->voices.reserve (numVoices);

    // Passing records copies the shared pointer, not the records, while every voice gets its own
    // playback entries.
    for (std::size_t i = 0; i < numVoices; ++i)
        sound->voices.push_back (SynthesizerSound::prepare (records, pitch));

    return sound;
}

} // namespace Additive
