#pragma once

#include "instrument/voices/ZoneRecords.h"
#include "instrument/zones/ZoneMap.h"

#include <cstddef>
#include <vector>

/** The sounds a note between two zones' roots plays while morphing, made
    when an instrument installs: for each key strictly between two
    neighbouring roots, and each pair of a layer at the lower root and one
    at the upper, the records of both zones' mid, side and held side
    interpolated by the key's place between the roots (Additive::RecordMorph,
    its partners matched once for each pair of zones). A note at a root, or
    beyond the outermost, plays its zone alone, so nothing is made for it.

    Each sound's frequencies are those of the heavier of the two zones (the
    lower up to half way), played at that zone's pitch, and its Formant
    follows that zone's envelope. A key's morph takes about what one zone's
    records do, so an instrument of zones every 6 semitones holds some five
    times its zones' breakpoints in morphs: pairs are made from the lowest
    up until maxBreakpoints are held, and the keys of the pairs beyond play
    the nearest zone alone. Not for the audio thread. */
class MorphRecords
{
public:
    struct Key
    {
        int key = -1;
        int lower = -1, upper = -1;   // the zones morphed from and to
        int zone = -1;                // the heavier, whose pitch it plays at
        ZoneRecords records;
    };

    /** The most breakpoints the morphs hold together: 256 MB of them. */
    static constexpr std::size_t maxBreakpoints = 16'000'000;

    /** The morphs of zones (indexed as map's) on the grid of rate. */
    static std::vector<Key> build (const std::vector<ZoneRecords>& zones, const ZoneMap& map, double rate);

    /** The heavier zone of a morph of weight between lower and upper. */
    static int heavier (int lower, int upper, double weight) noexcept { return weight <= 0.5 ? lower : upper; }
};
