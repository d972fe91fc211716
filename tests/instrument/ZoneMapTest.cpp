// Which zone a note plays, and what adding and removing zones does to the
// others' ranges.

#include "instrument/zones/NoteName.h"
#include "instrument/zones/ZoneMap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
// keysByHand marks the range as set by hand, so adding the zone keeps both edges as given instead
// of splitting the keys between roots.
Zone withKeys (double root, int lowKey, int highKey)
{
    Zone zone = Zone::rootedAt (root);
    zone.lowKey = lowKey;
    zone.highKey = highKey;
    zone.keysByHand = true;
    return zone;
}

// A zone's index is its place in the list. The check is an EXPECT because an ASSERT cannot stand
// in a function that returns a value.
ZoneMap mapOf (const std::vector<Zone>& zones)
{
    ZoneMap map;
    for (const auto& zone : zones)
        EXPECT_TRUE (map.add (zone).index.has_value());
    return map;
}

struct Note
{
    int key, velocity;
    std::optional<int> zone;
};
} // namespace

TEST (ZoneMap, EachNotePlaysTheZoneCoveringItsKeyAndVelocity)
{
    // Roots 48, 60 and 66 meet at 54 and 63, and those keys go up, so zone 0 ends at 53 and zone 1
    // at 62. Three velocity layers split 1 to 127 into 1-42, 43-84 and 85-127, handed out by
    // level: 0.1, 0.3, 0.5, which are zones 1, 2, 0. In the overlap of roots 50 and 64, key 57 is
    // 7 from both and goes to the later zone.
    const struct
    {
        const char* what;
        ZoneMap map;
        std::vector<Note> notes;
    } cases[] = {
        { "one zone, as a project from before zones",
          ZoneMap::wholeKeyboard (NoteName::noteOf (261.0)),
          { { 0, 1, 0 }, { 127, 127, 0 }, { 60, 64, 0 }, { 60, 0, std::nullopt }, { -1, 64, std::nullopt },
            { 128, 64, std::nullopt }, { 60, 128, std::nullopt } } },
        { "roots split halfway, the key between two going up",
          mapOf ({ Zone::rootedAt (48), Zone::rootedAt (60), Zone::rootedAt (66) }),
          { { 0, 64, 0 }, { 53, 64, 0 }, { 54, 64, 1 }, { 62, 64, 1 }, { 63, 64, 2 }, { 127, 1, 2 } } },
        { "velocity layers, softest lowest whatever the order they came in",
          mapOf ({ Zone::rootedAt (60, 0.5), Zone::rootedAt (60, 0.1), Zone::rootedAt (60, 0.3) }),
          { { 30, 1, 1 }, { 30, 42, 1 }, { 30, 43, 2 }, { 90, 84, 2 }, { 90, 85, 0 }, { 90, 127, 0 } } },
        { "gaps between ranges set by hand play nothing",
          mapOf ({ withKeys (45, 40, 50), withKeys (75, 70, 80) }),
          { { 39, 64, std::nullopt }, { 40, 64, 0 }, { 50, 64, 0 }, { 60, 64, std::nullopt }, { 80, 64, 1 },
            { 81, 64, std::nullopt } } },
        { "overlaps play the nearest root, and of two as near the later",
          mapOf ({ withKeys (50, 40, 70), withKeys (64, 50, 80) }),
          { { 45, 64, 0 }, { 56, 64, 0 }, { 57, 64, 1 }, { 70, 64, 1 }, { 80, 64, 1 } } },
        { "an empty map plays nothing", ZoneMap {}, { { 60, 64, std::nullopt } } },
    };

    for (const auto& c : cases)
        for (const auto& note : c.notes)
        {
            SCOPED_TRACE (std::string (c.what) + ": key " + std::to_string (note.key) + ", velocity "
                          + std::to_string (note.velocity));
            EXPECT_EQ (c.map.zoneFor (note.key, note.velocity), note.zone);
        }
}

TEST (ZoneMap, HoldsAtMost32ZonesAndSaysWhyItRefusesMore)
{
    ZoneMap map;
    for (int i = 0; i < ZoneMap::maxZones; ++i)
        ASSERT_EQ (map.add (Zone::rootedAt (40 + i)).index, i);

    const auto refused = map.add (Zone::rootedAt (100));
    EXPECT_FALSE (refused.index);
    EXPECT_NE (refused.refusal.find ("at most 32 zones"), std::string::npos) << refused.refusal;
    EXPECT_EQ (map.size(), 32);
    // Zone 31 has the highest root, 71, so it reaches up to key 127. A refused zone at 100 that
    // had still been laid out would have cut it short.
    EXPECT_EQ (map.zoneFor (100, 64), 31); // the refused zone took no keys either

    // Removal moves the later zones down one index, so the next zone added takes the freed last
    // place, 31.
    ASSERT_TRUE (map.remove (0));
    EXPECT_EQ (map.add (Zone::rootedAt (100)).index, 31);

    // A fresh map has room, so this refusal can come only from the root not being a number.
    EXPECT_FALSE (ZoneMap {}.add (Zone::rootedAt (std::nan (""))).index);
}

TEST (ZoneMap, AddingAndRemovingLaysOutTheNeighboursButNotRangesSetByHand)
{
    auto map = mapOf ({ Zone::rootedAt (48), Zone::rootedAt (72) });
    ASSERT_TRUE (map.setKeyRange (1, 90, 70)); // dragged past its other edge
    EXPECT_EQ (map[1].lowKey, 70);
    EXPECT_EQ (map[1].highKey, 90);
    EXPECT_EQ (map[0].highKey, 127); // the automatic zone alone splits the keys

    // A file dropped on key 60.
    ASSERT_EQ (map.add (Zone::rootedAt (60)).index, 2);
    // Halfway between 48 and 60 is 54, which goes up. The hand-set zone at 72 takes no part, so
    // zone 2 runs on to 127.
    EXPECT_EQ (map[0].highKey, 53);
    EXPECT_EQ (map[2].lowKey, 54);
    EXPECT_EQ (map[2].highKey, 127);
    EXPECT_EQ (map[1].lowKey, 70);
    EXPECT_EQ (map[1].highKey, 90);

    // A second take of the same note becomes its louder layer; the hand-set
    // zone's velocities were never touched by hand, so it keeps all of them.
    ASSERT_EQ (map.add (Zone::rootedAt (60.2, 1.0)).index, 3);
    EXPECT_EQ (map[2].highVelocity, 63);
    EXPECT_EQ (map[3].lowVelocity, 64);
    EXPECT_EQ (map[3].lowKey, 54);
    EXPECT_EQ (map[1].lowVelocity, 1);
    EXPECT_EQ (map[1].highVelocity, 127);

    // The zones that were 1, 2 and 3 are 0, 1 and 2 from here on.
    ASSERT_TRUE (map.remove (0));
    EXPECT_EQ (map[1].lowKey, 0); // the zone at 60 reaches down to key 0 again
    EXPECT_EQ (map[0].lowKey, 70);

    ASSERT_TRUE (map.makeAutomatic (0));
    // Automatic again, the zone at 72 meets the one at 60 halfway, at 66.
    EXPECT_EQ (map[0].lowKey, 66);
    EXPECT_EQ (map[1].highKey, 65);

    // Three zones are left, so index 3 is one past the end.
    EXPECT_FALSE (map.remove (3));
    EXPECT_FALSE (map.setKeyRange (-1, 0, 1));
}
