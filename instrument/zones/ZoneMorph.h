#pragma once

#include "instrument/zones/ZoneMap.h"

/** Which zones a note blends when morphing, and how much of each.

    Along the keys a note lies between two neighbouring root keys (the
    zones' Zone::rootKey): weight 0 at the lower root, 1 at the next.
    Beyond the outermost roots the outermost plays alone. Each of the two
    roots may hold velocity layers, so each side is itself a pair: the two
    layers whose velocity ranges' centres are either side of the note's
    velocity, weight 0 at the softer's centre and 1 at the louder's (below
    the softest centre the softest alone, above the loudest the loudest).
    With one layer per root that is just two zones and one weight; with
    layers, blending along both at once is what keeps the timbre from
    stepping when a note crosses a root or a layer's edge.

    Ranges still decide whether a note plays: a key and velocity no zone
    covers play nothing, with Morph on or off. With Morph off the note's own
    zone (ZoneMap::zoneFor) plays alone. Nothing here allocates: a voice may
    ask when its note starts, on the audio thread. */
class ZoneMorph
{
public:
    /** Two layers of one root and the share of the louder. */
    struct Layers
    {
        int softer = -1;
        int louder = -1;
        double weight = 0.0;
    };

    /** The two roots a note lies between and the share of the upper. */
    struct Blend
    {
        Layers lower;
        Layers upper;
        double weight = 0.0;

        bool plays() const noexcept { return lower.softer >= 0; }
    };

    static Blend blendFor (const ZoneMap& map, int key, int velocity, bool morph) noexcept;

private:
    static Layers layersAt (const ZoneMap& map, int rootKey, int velocity) noexcept;
};
