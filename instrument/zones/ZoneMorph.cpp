/*
 * Turns a key and velocity into up to four zone indices and three weights. zoneFor decides first
 * whether anything plays; then, with morphing on, blendFor finds the root keys around the note and
 * layersAt picks the layers at each by the centres of their velocity ranges, whether or not those
 * ranges cover the note.
 */
#include "instrument/zones/ZoneMorph.h"

ZoneMorph::Blend ZoneMorph::blendFor (const ZoneMap& map, int key, int velocity, bool morph) noexcept
{
    const auto own = map.zoneFor (key, velocity);
    if (! own)
        return {};
    if (! morph)
    {
        const Layers alone { *own, *own, 0.0 };
        return { alone, alone, 0.0 };
    }

    int lower = -1, upper = -1;
    for (const auto& zone : map.all())
    {
        const int root = zone.rootKey();
        if (root <= key && root > lower)
            lower = root;
        if (root > key && (upper < 0 || root < upper))
            upper = root;
    }
    if (lower < 0 || upper < 0)
    {
        const auto alone = layersAt (map, lower < 0 ? upper : lower, velocity);
        return { alone, alone, 0.0 };
    }
    // Key 61 between roots 60 and 64 gives (61 - 60) / 4 = 0.25.
    return { layersAt (map, lower, velocity), layersAt (map, upper, velocity),
             double (key - lower) / double (upper - lower) };
}

ZoneMorph::Layers ZoneMorph::layersAt (const ZoneMap& map, int rootKey, int velocity) noexcept
{
    const auto centre = [&map] (int index) { return 0.5 * (map[index].lowVelocity + map[index].highVelocity); };

    int softer = -1, louder = -1;
    for (int i = 0; i < map.size(); ++i)
    {
        if (map[i].rootKey() != rootKey)
            continue;
        if (centre (i) <= velocity && (softer < 0 || centre (i) > centre (softer)))
            softer = i;
        if (centre (i) > velocity && (louder < 0 || centre (i) < centre (louder)))
            louder = i;
    }
    if (softer < 0 || louder < 0)
    {
        const int alone = softer < 0 ? louder : softer;
        return { alone, alone, 0.0 };
    }
    // The softer centre is at most the velocity and the louder above it, so the divisor is
    // positive. Ranges 1-63 and 64-127 have centres 32 and 95.5: velocity 64 gives 32 / 63.5,
    // about 0.5.
    return { softer, louder, (velocity - centre (softer)) / (centre (louder) - centre (softer)) };
}
