#pragma once

#include "additive/model/Partial.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

/** Whether two analyses made the same partials to the last bit: as many, in
    the same order, each with the same breakpoints (time, frequency,
    amplitude, bandwidth and phase) in the same order. */
inline testing::AssertionResult samePartials (const Additive::PartialList& a, const Additive::PartialList& b)
{
    if (a.size() != b.size())
        return testing::AssertionFailure() << a.size() << " partials against " << b.size();

    std::size_t index = 0;

    for (auto p = a.begin(), q = b.begin(); p != a.end(); ++p, ++q, ++index)
    {
        if (p->numBreakpoints() != q->numBreakpoints())
            return testing::AssertionFailure() << "partial " << index << ": " << p->numBreakpoints()
                                               << " breakpoints against " << q->numBreakpoints();

        for (auto x = p->begin(), y = q->begin(); x != p->end(); ++x, ++y)
        {
            const Additive::Breakpoint& u = *x;
            const Additive::Breakpoint& v = *y;

            if (x.time() != y.time() || u.frequency != v.frequency || u.amplitude != v.amplitude
                || u.bandwidth != v.bandwidth || u.phase != v.phase)
                return testing::AssertionFailure() << "partial " << index << " differs at " << x.time() << " s";
        }
    }

    return testing::AssertionSuccess();
}
