#include "additive/synthesis/SynthesizerSound.h"

#include <algorithm>
#include <utility>

namespace Additive
{

SynthesizerSound SynthesizerSound::prepare (PartialRecords records, double pitch, double admissionWindow)
{
    const std::size_t count = records ? countMaxSoundingAtOnce (*records, admissionWindow) : 0;
    return prepareWithRoom (std::move (records), pitch, count);
}

SynthesizerSound SynthesizerSound::prepareWithRoom (PartialRecords records, double pitch, std::size_t maxSoundingAtOnce)
{
    SynthesizerSound sound;
    sound.records = std::move (records);
    sound.pitch = pitch;
    sound.activePartials.reserve (maxSoundingAtOnce);
    return sound;
}

std::size_t SynthesizerSound::countMaxSoundingAtOnce (const std::vector<PartialStruct>& records, double admissionWindow)
{
    constexpr double margin = 0.001;

    // +1 where a record starts, -1 where it ends; starts sort before ends at
    // the same time, so records that touch count as overlapping.
    std::vector<std::pair<double, int>> changes;
    changes.reserve (2 * records.size());

    for (const PartialStruct& record : records)
    {
        changes.emplace_back (record.startTime - admissionWindow - margin, -1);
        changes.emplace_back (record.endTime + margin, 1);
    }

    std::sort (changes.begin(), changes.end());

    std::size_t sounding = 0, most = 0;

    for (const auto& change : changes)
    {
        if (change.second < 0)
            most = std::max (most, ++sounding);
        else
            --sounding;
    }

    return most;
}

std::unique_ptr<PoolSound> PoolSound::build (PartialRecords records, double pitch, std::size_t numVoices,
                                             double admissionWindow)
{
    auto sound = std::make_unique<PoolSound>();
    const std::size_t maxSounding = records ? SynthesizerSound::countMaxSoundingAtOnce (*records, admissionWindow) : 0;

    sound->voices.reserve (numVoices);

    for (std::size_t i = 0; i < numVoices; ++i)
        sound->voices.push_back (SynthesizerSound::prepareWithRoom (records, pitch, maxSounding));

    return sound;
}

} // namespace Additive
