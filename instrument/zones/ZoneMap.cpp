/*
 * Holds the zones in the order they were added and answers which one a note plays. A change checks
 * its index or value, edits the list and then runs ZoneLayout over all of it, so the automatic
 * ranges are up to date before the call returns. zoneFor only reads those ranges and does no
 * layout of its own. An index stays good until that zone or an earlier one is removed.
 */
#include "instrument/zones/ZoneMap.h"

#include "instrument/zones/ZoneLayout.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace
{
/** A range from the window's drags or a project: within bounds, low first. */
std::pair<int, int> orderedWithin (int low, int high, int lowest, int highest)
{
    // Clamping comes before ordering, so a drag from key 130 down to 50 gives 50 to 127.
    low = std::clamp (low, lowest, highest);
    high = std::clamp (high, lowest, highest);
    return { std::min (low, high), std::max (low, high) };
}

std::pair<int, int> orderedKeys (int low, int high)
{
    return orderedWithin (low, high, Zone::lowestKey, Zone::highestKey);
}

std::pair<int, int> orderedVelocities (int low, int high)
{
    return orderedWithin (low, high, Zone::softestVelocity, Zone::loudestVelocity);
}
} // namespace

ZoneMap ZoneMap::wholeKeyboard (double root)
{
    ZoneMap map;
    Zone zone;
    zone.root = root;
    map.add (zone);
    return map;
}

ZoneMap::Added ZoneMap::add (const Zone& zone)
{
    if (size() >= maxZones)
        return { std::nullopt, "An instrument holds at most " + std::to_string (maxZones)
                                   + " zones: remove one before adding another." };
    // rootKey() rounds the root with lround, which has no dependable result for NaN or infinity,
    // so such a root must not enter the list.
    if (! std::isfinite (zone.root))
        return { std::nullopt, "The zone has no root note." };

    zones.push_back (zone);
    auto& added = zones.back();
    // The ranges given matter only where the zone is marked by hand; the layout below overwrites
    // the others.
    std::tie (added.lowKey, added.highKey) = orderedKeys (added.lowKey, added.highKey);
    std::tie (added.lowVelocity, added.highVelocity) = orderedVelocities (added.lowVelocity, added.highVelocity);
    ZoneLayout::layOut (zones);
    return { size() - 1, {} };
}

bool ZoneMap::remove (int index)
{
    if (! isIndex (index))
        return false;
    zones.erase (zones.begin() + index);
    ZoneLayout::layOut (zones);
    return true;
}

bool ZoneMap::setRoot (int index, double root)
{
    if (! isIndex (index) || ! std::isfinite (root))
        return false;
    zones[(size_t) index].root = root;
    ZoneLayout::layOut (zones);
    return true;
}

bool ZoneMap::setKeyRange (int index, int lowKey, int highKey)
{
    if (! isIndex (index))
        return false;
    auto& zone = zones[(size_t) index];
    std::tie (zone.lowKey, zone.highKey) = orderedKeys (lowKey, highKey);
    // Set before the layout, which would otherwise overwrite the range just stored.
    zone.keysByHand = true;
    ZoneLayout::layOut (zones);
    return true;
}

bool ZoneMap::setVelocityRange (int index, int lowVelocity, int highVelocity)
{
    if (! isIndex (index))
        return false;
    auto& zone = zones[(size_t) index];
    std::tie (zone.lowVelocity, zone.highVelocity) = orderedVelocities (lowVelocity, highVelocity);
    zone.velocitiesByHand = true;
    ZoneLayout::layOut (zones);
    return true;
}

bool ZoneMap::makeAutomatic (int index)
{
    if (! isIndex (index))
        return false;
    zones[(size_t) index].keysByHand = false;
    zones[(size_t) index].velocitiesByHand = false;
    ZoneLayout::layOut (zones);
    return true;
}

bool ZoneMap::setLoudness (int index, double loudness)
{
    if (! isIndex (index) || ! std::isfinite (loudness))
        return false;
    zones[(size_t) index].loudness = loudness;
    ZoneLayout::layOut (zones);
    return true;
}

std::optional<int> ZoneMap::zoneFor (int key, int velocity) const noexcept
{
    std::optional<int> found;
    double nearest = 0.0;
    for (int i = 0; i < size(); ++i)
    {
        const auto& zone = zones[(size_t) i];
        if (! zone.covers (key, velocity))
            continue;
        const double distance = std::abs (zone.root - key);
        // Distance is taken from the unrounded root. At key 60, roots 58 and 62 are both 2 away,
        // and <= lets the later index win.
        if (! found || distance <= nearest)
        {
            found = i;
            nearest = distance;
        }
    }
    return found;
}
