// The side locked to the mid: which mid partial a side partial follows.

#include "instrument/loading/StereoPartials.h"

#include <gtest/gtest.h>

namespace
{
    /** A steady partial from 0 to 1 s. */
    Additive::Partial steady (double frequency, double amplitude)
    {
        Additive::Partial partial;

        for (int i = 0; i <= 10; ++i)
            partial.insert (0.1 * i, Additive::Breakpoint (frequency, amplitude, 0.0, 0.0));

        return partial;
    }
}

TEST (StereoPartials, OfTwoMidPartialsOverlappingASideOneAsLongTheEarlierInTheMidIsFollowedWhereverEachLies)
{
    // Both mid partials are the side's frequency within half a percent and
    // span it exactly. Built front first and back first, the list's order
    // and the order of its partials in memory agree once and differ once:
    // the side follows the first in the list both times.
    const double first = 440.0, second = 440.5;
    const Additive::PartialList side { steady (440.2, 0.1) };

    Additive::PartialList inOrder;
    inOrder.push_back (steady (first, 0.5));
    inOrder.push_back (steady (second, 0.5));

    Additive::PartialList reversed;
    reversed.push_front (steady (second, 0.5));
    reversed.push_front (steady (first, 0.5));

    for (const auto* mid : { &inOrder, &reversed })
    {
        const auto locked = StereoPartials::sideLockedToMid (*mid, side);
        ASSERT_EQ (locked.size(), 1u);

        for (const auto& breakpoint : locked.front())
            EXPECT_EQ (breakpoint.frequency, first);
    }
}
