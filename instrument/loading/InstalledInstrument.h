#pragma once

#include "instrument/loading/InstalledSound.h"
#include "instrument/zones/ZoneMap.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The instrument that plays: its zones on the keyboard and each zone's
    sound, as the loads made them. Never changed once published: a zone's
    install, a new layout or a restore publishes a new one with the next
    version, in which every sound that changed carries that version too,
    so that a zone's install never tears another's and a reader holding one
    sees a consistent whole. */
struct InstalledInstrument
{
    std::uint64_t version = 0;

    /** The zones' ranges; their roots are the zones' pitches as notes. */
    ZoneMap map;

    /** Each zone's sound, in the map's order; as many as the map has zones,
        never null. */
    std::vector<std::shared_ptr<const InstalledSound>> sounds;

    /** The seconds of audio the zones' samples hold together. */
    double totalSeconds() const noexcept
    {
        double seconds = 0.0;

        for (const auto& sound : sounds)
            if (sound->sampleRate > 0.0)
                seconds += (double) sound->framesRead / sound->sampleRate;

        return seconds;
    }
};
