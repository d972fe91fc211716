// The automatic layout: keys split between neighbouring roots, velocities
// between the layers of one root.

#include "instrument/zones/ZoneLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Only the root and loudness vary between cases; every other field of a zone keeps its default.
// Roots may be fractional.
struct Source
{
    double root, loudness;
};

// The expected result for one source. Both ends are inclusive, and velocities start at 1 because
// MIDI treats a note-on with velocity 0 as a note-off.
struct Ranges
{
    int lowKey, highKey, lowVelocity, highVelocity;
};
} // namespace

// Expected boundaries follow from rounded roots. Roots 60 and 67 meet at 63.5, so the upper zone
// starts at 64; a root of 130 counts as 127, so beside 60 the split is at 93.5 and the upper zone
// starts at 94. Three layers start at velocities 1, 43 and 85, since 127 / 3 is rounded down to 42
// and 2 * 127 / 3 to 84.
TEST (ZoneLayout, NeighbouringRootsSplitTheKeysAndOneRootsLayersTheVelocities)
{
    const struct
    {
        const char* what;
        std::vector<Source> sources;
        // Matched to sources by index, so both lists need the same length and order.
        std::vector<Ranges> ranges;
    } cases[] = {
        { "one zone", { { 60.3, 0.0 } }, { { 0, 127, 1, 127 } } },
        { "halfway between two roots", { { 60, 0.0 }, { 67, 0.0 } }, { { 0, 63, 1, 127 }, { 64, 127, 1, 127 } } },
        { "the key exactly halfway goes up", { { 60, 0.0 }, { 66, 0.0 } }, { { 0, 62, 1, 127 }, { 63, 127, 1, 127 } } },
        { "roots in any order",
          { { 72, 0.0 }, { 48, 0.0 }, { 60, 0.0 } },
          { { 66, 127, 1, 127 }, { 0, 53, 1, 127 }, { 54, 65, 1, 127 } } },
        { "neighbouring keys", { { 60, 0.0 }, { 61, 0.0 } }, { { 0, 60, 1, 127 }, { 61, 127, 1, 127 } } },
        { "roots rounding to one key are layers, softest lowest",
          { { 60.4, 0.2 }, { 59.6, 0.1 }, { 60.6, 0.0 } },
          { { 0, 60, 64, 127 }, { 0, 60, 1, 63 }, { 61, 127, 1, 127 } } },
        { "three layers split evenly, equal loudness in their order",
          { { 48, 0.3 }, { 48, 0.3 }, { 48, 0.1 } },
          { { 0, 127, 43, 84 }, { 0, 127, 85, 127 }, { 0, 127, 1, 42 } } },
        { "layers of one root beside a root with one",
          { { 48, 0.5 }, { 48, 0.1 }, { 60, 0.0 } },
          { { 0, 53, 64, 127 }, { 0, 53, 1, 63 }, { 54, 127, 1, 127 } } },
        { "a root beyond the keys plays from the top one",
          { { 60, 0.0 }, { 130, 0.0 } },
          { { 0, 93, 1, 127 }, { 94, 127, 1, 127 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Zone> zones;
        for (const auto& source : c.sources)
        {
            zones.emplace_back();
            zones.back().root = source.root;
            zones.back().loudness = source.loudness;
        }
        // Works in place and must keep the zones in their order, even where roots or loudness are
        // unsorted, because the checks below pair them by index.
        ZoneLayout::layOut (zones);
        for (size_t i = 0; i < zones.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (zones[i].lowKey, c.ranges[i].lowKey);
            EXPECT_EQ (zones[i].highKey, c.ranges[i].highKey);
            EXPECT_EQ (zones[i].lowVelocity, c.ranges[i].lowVelocity);
            EXPECT_EQ (zones[i].highVelocity, c.ranges[i].highVelocity);
        }
    }
}

// Keys and velocities are exempted separately: zone 1 fixes only its keys, zone 2 only its
// velocities.
TEST (ZoneLayout, RangesSetByHandStayAndTakeNoPart)
{
    std::vector<Zone> zones (3);
    zones[0].root = 48;
    zones[1].root = 60;
    zones[1].lowKey = 10;
    zones[1].highKey = 20;
    zones[1].keysByHand = true;
    zones[2].root = 48;
    zones[2].loudness = 1.0;
    zones[2].lowVelocity = 100;
    zones[2].highVelocity = 110;
    zones[2].velocitiesByHand = true;

    ZoneLayout::layOut (zones);

    EXPECT_EQ (zones[1].lowKey, 10);
    EXPECT_EQ (zones[1].highKey, 20);
    EXPECT_EQ (zones[1].lowVelocity, 1); // its velocities are still automatic
    EXPECT_EQ (zones[2].lowVelocity, 100);
    EXPECT_EQ (zones[2].highVelocity, 110);
    // The zone at 48 is the only automatic layer of its root and splits the
    // keys with no one: the hand-set zone at 60 is not its neighbour.
    EXPECT_EQ (zones[0].lowKey, 0);
    // Would be 53 if the root at 60 took part in the split.
    EXPECT_EQ (zones[0].highKey, 127);
    EXPECT_EQ (zones[0].lowVelocity, 1);
    // Would be split in two if zone 2 counted as a second layer of root 48.
    EXPECT_EQ (zones[0].highVelocity, 127);
    // Its keys are still automatic, so it spans the same keys as zone 0.
    EXPECT_EQ (zones[2].highKey, 127);
}
