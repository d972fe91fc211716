#pragma once

#include "instrument/zones/Zone.h"

#include <optional>
#include <string>
#include <vector>

/** An instrument's zones, at most maxZones of them, and which one a note
    plays.

    Adding, removing or re-rooting a zone lays the automatic ranges out again
    (ZoneLayout); setting a zone's key or velocity range marks it by hand,
    and the layout leaves it until the zone is made automatic again. Zones
    keep the order they were added in; removing one moves the later ones
    down by one. Adding a project's zones back in their order restores it:
    ranges set by hand as they were saved, the others laid out again. */
class ZoneMap
{
public:
    static constexpr int maxZones = 32;

    /** What adding a zone did: its index, or why it was refused. */
    struct Added
    {
        std::optional<int> index;
        std::string refusal;
    };

    ZoneMap() = default;

    /** One zone over every key and velocity: the instrument of a project
        saved before it could hold more than one sample. */
    static ZoneMap wholeKeyboard (double root);

    Added add (const Zone& zone);
    bool remove (int index);

    bool setRoot (int index, double root);
    bool setKeyRange (int index, int lowKey, int highKey);
    bool setVelocityRange (int index, int lowVelocity, int highVelocity);
    bool makeAutomatic (int index);

    /** A zone's loudness, measured once its sample is read: its velocity
        layer moves to its place among the others of its root. */
    bool setLoudness (int index, double loudness);

    /** The zone that plays a key at a velocity, or none where no zone covers
        both. Where ranges overlap (set by hand, or of roots beyond the
        keyboard) the zone whose root is nearest the key plays, as it
        transposes its sample the least; of equally near ones the later,
        the one the user added last. */
    std::optional<int> zoneFor (int key, int velocity) const noexcept;

    int size() const noexcept { return (int) zones.size(); }
    bool isEmpty() const noexcept { return zones.empty(); }
    const Zone& operator[] (int index) const { return zones[(size_t) index]; }
    const std::vector<Zone>& all() const noexcept { return zones; }

private:
    bool isIndex (int index) const noexcept { return index >= 0 && index < size(); }

    std::vector<Zone> zones;
};
