/*
 * Recomputes in place the ranges of the zones not set by hand, keys first and velocities second.
 * The two passes share nothing but the root key they group by, and no state outlives a call, so
 * the same list is laid out the same way again.
 */
#include "instrument/zones/ZoneLayout.h"

#include <algorithm>
#include <map>

void ZoneLayout::layOut (std::vector<Zone>& zones)
{
    layOutKeys (zones);
    layOutVelocities (zones);
}

void ZoneLayout::layOutKeys (std::vector<Zone>& zones)
{
    std::vector<int> roots;
    for (const auto& zone : zones)
        if (! zone.keysByHand)
            roots.push_back (zone.rootKey());
    std::sort (roots.begin(), roots.end());
    roots.erase (std::unique (roots.begin(), roots.end()), roots.end());

    // The first key above the halfway point of two roots (keys are never
    // negative, so the division rounds up).
    const auto firstKeyOfUpper = [] (int lower, int upper) { return (lower + upper + 1) / 2; };

    for (auto& zone : zones)
    {
        if (zone.keysByHand)
            continue;
        // The search finds an exact match, because this zone's own root key went into the list
        // above.
        const auto at = std::lower_bound (roots.begin(), roots.end(), zone.rootKey());
        // Roots 60 and 63 split at (60 + 63 + 1) / 2 = 62: the lower ends at 61, the upper starts
        // at 62.
        zone.lowKey = at == roots.begin() ? Zone::lowestKey : firstKeyOfUpper (*(at - 1), *at);
        zone.highKey = at + 1 == roots.end() ? Zone::highestKey : firstKeyOfUpper (*at, *(at + 1)) - 1;
    }
}

void ZoneLayout::layOutVelocities (std::vector<Zone>& zones)
{
    std::map<int, std::vector<Zone*>> layersByRoot;
    for (auto& zone : zones)
        if (! zone.velocitiesByHand)
            layersByRoot[zone.rootKey()].push_back (&zone);

    constexpr int velocities = Zone::loudestVelocity - Zone::softestVelocity + 1;
    for (auto& [root, layers] : layersByRoot)
    {
        std::stable_sort (layers.begin(), layers.end(),
                          [] (const Zone* a, const Zone* b) { return a->loudness < b->loudness; });
        const int count = (int) layers.size();
        for (int i = 0; i < count; ++i)
        {
            // Multiplying before dividing makes each layer start right after the one before: three
            // layers get 1-42, 43-84 and 85-127.
            layers[(size_t) i]->lowVelocity = Zone::softestVelocity + i * velocities / count;
            layers[(size_t) i]->highVelocity = Zone::softestVelocity + (i + 1) * velocities / count - 1;
        }
    }
}
