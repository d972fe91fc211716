// The zones a morphing note blends and how much of each: right at the roots
// and layers, and without a step anywhere between them.

#include "AllocationCounter.h"
#include "instrument/zones/ZoneMorph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
/** Zone 0 at 48, zones 1 (soft, velocities 1-63, centre 32) and 2 (loud,
    64-127, centre 95.5) at 60, zone 3 at 72. */
ZoneMap layeredMap()
{
    ZoneMap map;
    // The order here fixes the zone numbers the tests expect. The levels 0.1 and 0.9 decide which
    // of the two zones at 60 is the softer layer.
    for (const auto& zone : { Zone::rootedAt (48), Zone::rootedAt (60, 0.1), Zone::rootedAt (60, 0.9), Zone::rootedAt (72) })
        map.add (zone);
    return map;
}

/** Each zone's share of the note. */
std::vector<double> sharesOf (const ZoneMorph::Blend& blend, int zones)
{
    std::vector<double> shares ((size_t) zones, 0.0);
    // Adds rather than assigns, because one zone can appear several times in a blend: with softer
    // and louder both 2, the two parts sum to the whole share. At key 57, velocity 20, zone 0 ends
    // with 0.25 and zone 1 with 0.75.
    const auto add = [&] (const ZoneMorph::Layers& layers, double share)
    {
        shares[(size_t) layers.softer] += share * (1.0 - layers.weight);
        shares[(size_t) layers.louder] += share * layers.weight;
    };
    add (blend.lower, 1.0 - blend.weight);
    add (blend.upper, blend.weight);
    return shares;
}

// Both lists must be equally long, since the loop runs over the length of the first.
double largestChange (const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));
    return largest;
}
} // namespace

TEST (ZoneMorph, ANoteBlendsTheRootsAndLayersEitherSideOfIt)
{
    const auto map = layeredMap();
    // The key weight is the distance from the lower root over the gap between roots: key 57 gives
    // (57 - 48) / 12 = 0.75. The layer weight does the same between centres: velocity 64 gives (64
    // - 32) / 63.5. On a root the upper side still names the next root's zone, but with weight 0.
    // Beyond the outermost roots both sides name the same zone.
    const struct
    {
        int key, velocity;
        bool morph;
        ZoneMorph::Layers lower, upper;
        double weight;
    } cases[] = {
        { 50, 100, false, { 0, 0, 0.0 }, { 0, 0, 0.0 }, 0.0 },       // Morph off: the note's own zone
        { 54, 100, false, { 2, 2, 0.0 }, { 2, 2, 0.0 }, 0.0 },
        { 48, 100, true, { 0, 0, 0.0 }, { 2, 2, 0.0 }, 0.0 },        // on a root: all of it
        { 54, 100, true, { 0, 0, 0.0 }, { 2, 2, 0.0 }, 0.5 },        // halfway; above the loudest centre
        { 57, 20, true, { 0, 0, 0.0 }, { 1, 1, 0.0 }, 0.75 },        // below the softest centre
        { 60, 64, true, { 1, 2, 32.0 / 63.5 }, { 3, 3, 0.0 }, 0.0 }, // between layers
        { 66, 32, true, { 1, 2, 0.0 }, { 3, 3, 0.0 }, 0.5 },         // on the soft layer's centre
        { 0, 64, true, { 0, 0, 0.0 }, { 0, 0, 0.0 }, 0.0 },          // below the lowest root
        { 127, 64, true, { 3, 3, 0.0 }, { 3, 3, 0.0 }, 0.0 },        // above the highest
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("key " + std::to_string (c.key) + ", velocity " + std::to_string (c.velocity));
        const auto blend = ZoneMorph::blendFor (map, c.key, c.velocity, c.morph);
        // Stops here if nothing plays, before the blend's zones are compared.
        ASSERT_TRUE (blend.plays());
        const auto expectLayers = [] (const ZoneMorph::Layers& actual, const ZoneMorph::Layers& expected)
        {
            EXPECT_EQ (actual.softer, expected.softer);
            EXPECT_EQ (actual.louder, expected.louder);
            EXPECT_NEAR (actual.weight, expected.weight, 1e-12);
        };
        expectLayers (blend.lower, c.lower);
        expectLayers (blend.upper, c.upper);
        EXPECT_NEAR (blend.weight, c.weight, 1e-12);
    }
}

TEST (ZoneMorph, SharesMoveWithoutAStepAcrossKeysAndVelocities)
{
    const auto map = layeredMap();
    // One key moves the share by at most 1/12 (roots 12 apart); one velocity
    // by at most 1/63.5 (the layers' centres).
    const double perKey = 1.0 / 12.0 + 1e-9, perVelocity = 1.0 / 63.5 + 1e-9;

    const auto sharesAt = [&map] (int key, int velocity)
    { return sharesOf (ZoneMorph::blendFor (map, key, velocity, true), map.size()); };

    for (int key = 0; key <= 127; ++key)
        for (int velocity = 1; velocity <= 127; ++velocity)
        {
            SCOPED_TRACE ("key " + std::to_string (key) + ", velocity " + std::to_string (velocity));
            const auto shares = sharesAt (key, velocity);
            double total = 0.0;
            for (double share : shares)
                total += share;
            // Shares that did not sum to 1 would make the note louder or softer as it moves
            // between zones.
            ASSERT_NEAR (total, 1.0, 1e-12);
            // At key 127, and likewise at velocity 127 below, the neighbour is clamped to the
            // point itself, so the change there is 0.
            const auto nextKey = sharesAt (std::min (key + 1, 127), velocity);
            const auto nextVelocity = sharesAt (key, std::min (velocity + 1, 127));
            ASSERT_LE (largestChange (shares, nextKey), perKey);
            ASSERT_LE (largestChange (shares, nextVelocity), perVelocity);
        }
}

TEST (ZoneMorph, KeysNoZoneCoversPlayNothingEvenMorphing)
{
    ZoneMap map;
    map.add (Zone::rootedAt (60));
    map.add (Zone::rootedAt (72));
    // The two ranges leave keys 66 to 69 uncovered although they lie between the roots. Key 67
    // must therefore stay silent even though a blend of both zones could be worked out for it.
    map.setKeyRange (0, 55, 65);
    map.setKeyRange (1, 70, 80);

    EXPECT_FALSE (ZoneMorph::blendFor (map, 50, 64, true).plays());
    EXPECT_FALSE (ZoneMorph::blendFor (map, 67, 64, true).plays());
    // Key 63 lies in zone 0's range alone, yet zone 1 sounds too: the ranges decide whether a key
    // plays, the roots decide the blend. The weight is (63 - 60) / 12 = 0.25.
    const auto between = ZoneMorph::blendFor (map, 63, 64, true);
    ASSERT_TRUE (between.plays());
    EXPECT_EQ (between.lower.softer, 0);
    EXPECT_EQ (between.upper.softer, 1);
    EXPECT_DOUBLE_EQ (between.weight, 0.25);
    EXPECT_FALSE (ZoneMorph::blendFor (ZoneMap {}, 60, 64, true).plays());
}

TEST (ZoneMorph, ChoosesWithoutAllocatingAsAVoiceStartingANoteMust)
{
    // The map is built before the counter starts, so whatever that allocates is not counted.
    const auto map = layeredMap();
    // Counts the blends that play, so the test cannot pass by choosing nothing: 26 keys, 19
    // velocities and Morph off and on make 988 calls.
    int playing = 0;
    ScopedAllocationCounter counter;
    for (int key = 0; key <= 127; key += 5)
        for (int velocity = 1; velocity <= 127; velocity += 7)
            for (const bool morph : { false, true })
                playing += ZoneMorph::blendFor (map, key, velocity, morph).plays() ? 1 : 0;
    EXPECT_EQ (counter.getCount(), 0u);
    EXPECT_GT (playing, 0);
}
