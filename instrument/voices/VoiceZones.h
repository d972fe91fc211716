#pragma once

#include "additive/synthesis/SynthesizerSound.h"
#include "instrument/zones/ZoneMap.h"

#include <array>
#include <vector>

/** What one voice plays of an instrument: each zone's mid, side and held
    side as records alone (played in the room the voice's synthesizers were
    given for the largest of them), and the map that picks a note's zone.

    Every install brings a whole set, its unused zones empty, and the voice
    swaps it for the one it had: what it played before goes back with the
    install, to be freed elsewhere, and nothing of it stays in the voice. */
struct VoiceZones
{
    struct Sounds
    {
        Additive::SynthesizerSound mid, side, heldSide;
    };

    std::array<Sounds, ZoneMap::maxZones> zones;
    ZoneMap map;

    /** What a note between two roots plays while morphing (MorphRecords):
        for its key and the zones morphed from and to, in the heavier
        zone's room. */
    struct Morph
    {
        int key = -1, lower = -1, upper = -1, zone = -1;
        Sounds sounds;
    };

    std::vector<Morph> morphs;
};
