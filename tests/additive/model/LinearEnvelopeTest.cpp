/*
 * Checks that LinearEnvelope interpolates between its points, holds the end values outside them
 * and keeps one value for each time. An envelope without points is zero everywhere.
 */
#include "additive/model/Exception.h"
#include "additive/model/LinearEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Additive::LinearEnvelope;

TEST (LinearEnvelope, EmptyIsZeroAndConstantHoldsEverywhere)
{
    EXPECT_EQ (LinearEnvelope().valueAt (3.0), 0.0);

    const LinearEnvelope constant (1.0);

    for (double x : { -100.0, -1e-9, 0.0, 0.5, 1e6 })
        EXPECT_EQ (constant.valueAt (x), 1.0) << x;
}

TEST (LinearEnvelope, InterpolatesBetweenPointsAndHoldsTheEnds)
{
    LinearEnvelope env;
    // The later point goes in first, so the results also depend on insert keeping time order. At
    // 0.25 the value is a quarter of the way from 0 to 10, or 2.5.
    env.insert (1.0, 10.0);
    env.insert (0.0, 0.0);

    const struct
    {
        double x, expected;
    } cases[] = { { -5.0, 0.0 }, { 0.0, 0.0 }, { 0.25, 2.5 }, { 1.0, 10.0 }, { 7.0, 10.0 } };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (env.valueAt (c.x), c.expected) << c.x;
}

TEST (LinearEnvelope, InsertAtAnExistingTimeReplacesTheValue)
{
    LinearEnvelope env;
    env.insert (1.0, 10.0);
    env.insert (1.0, 20.0);

    EXPECT_EQ (env.size(), 1u);
    EXPECT_EQ (env.valueAt (1.0), 20.0);
}

TEST (LinearEnvelope, CloneIsADeepCopy)
{
    LinearEnvelope env (5.0);
    const auto copy = env.clone();

    env.insert (1.0, 7.0);

    EXPECT_EQ (copy->valueAt (1.0), 5.0);
    EXPECT_EQ (env.valueAt (1.0), 7.0);
}

TEST (LinearEnvelope, RejectsANaNTime)
{
    LinearEnvelope env (1.0);
    EXPECT_THROW (env.insert (std::numeric_limits<double>::quiet_NaN(), 2.0), Additive::InvalidArgument);
    // The rejected insert leaves the envelope as it was, with the single point of the constant.
    EXPECT_EQ (env.size(), 1u);
}
