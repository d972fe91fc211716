/*
 * Checks radixOrder against std::sort on values spanning hundreds of decades, then on inputs it
 * must refuse. Values are wrapped into keys carrying their original position, ordered in place
 * with a spare vector, and read back.
 */
#include "additive/analysis/RadixOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using Additive::OrderKey;
using Additive::radixOrder;

namespace
{
// Each index is the value's position in the input, so a test can trace a sorted key back to where
// it came from.
std::vector<OrderKey> keysOf (const std::vector<double>& values)
{
    std::vector<OrderKey> keys;

    for (std::size_t i = 0; i < values.size(); ++i)
        keys.push_back ({ values[i], static_cast<std::uint32_t> (i) });

    return keys;
}
} // namespace

TEST (RadixOrder, OrdersDistinctNonNegativeValuesEitherWay)
{
    // Values a few units in the last place apart share their upper bits;
    // amplitudes from 1e-300 to 1e300, zero and infinity included.
    std::mt19937 random (3);
    std::uniform_real_distribution<double> exponent (-300.0, 300.0);
    std::vector<double> values { 0.0, std::numeric_limits<double>::infinity(), 1.0, std::nextafter (1.0, 2.0),
                                 std::nextafter (std::nextafter (1.0, 2.0), 2.0) };

    for (int i = 0; i < 2000; ++i)
        values.push_back (std::pow (10.0, exponent (random)));

    for (const bool largestFirst : { true, false })
    {
        // Fresh keys for each direction, so the second pass does not start from already sorted
        // input.
        auto keys = keysOf (values);
        std::vector<OrderKey> spare;
        ASSERT_TRUE (radixOrder (keys, spare, largestFirst));

        auto expected = values;
        std::sort (expected.begin(), expected.end());
        if (largestFirst)
            std::reverse (expected.begin(), expected.end());

        ASSERT_EQ (keys.size(), expected.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            ASSERT_EQ (keys[i].value, expected[i]) << i;
            // Catches a value that moved without its index, which the comparison with the sorted
            // copy cannot see.
            ASSERT_EQ (values[keys[i].index], keys[i].value) << i;
        }
    }
}

// Equal values have no order of their own: 0.0 and -0.0 compare equal although their bits differ.
// A negative value or a NaN is refused as well.
TEST (RadixOrder, RefusesValuesWhoseOrderIsNotTheirsAlone)
{
    const std::vector<double> cases[] = {
        { 1.0, 2.0, 1.0 },
        { 0.0, -0.0 },
        { 3.0, -1.0 },
        { 1.0, std::numeric_limits<double>::quiet_NaN() },
    };

    for (const auto& values : cases)
    {
        auto keys = keysOf (values);
        std::vector<OrderKey> spare;
        EXPECT_FALSE (radixOrder (keys, spare, true)) << values[1];
    }

    // With fewer than two keys there is nothing to tie, so both calls succeed.
    std::vector<OrderKey> none, one = keysOf ({ 5.0 }), spare;
    EXPECT_TRUE (radixOrder (none, spare, true));
    EXPECT_TRUE (radixOrder (one, spare, false));
}
