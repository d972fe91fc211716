/*
 * Quantizes small partials in place and checks where their breakpoints land on a grid of multiples
 * of the interval counted from time 0. Several breakpoints can fall on one grid point, and the
 * tests fix which of them survives. Where phase correction is switched off, the values checked
 * come from the move to the grid alone.
 */
#include "additive/model/Exception.h"
#include "additive/model/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Additive;

TEST (Resampler, RefusesAnIntervalThatIsNotPositive)
{
    // NaN compares false with everything, so a plain test for interval <= 0 would let it through.
    for (double interval : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_THROW (Resampler r (interval), InvalidArgument) << interval;

    EXPECT_NO_THROW (Resampler r (1e-9));
}

TEST (Resampler, MovesBreakpointsOntoTheAbsoluteSampleGrid)
{
    Partial p;
    p.setLabel (3);
    p.insert (0.0100001, Breakpoint (440.0, 0.5, 0.1, 0.0));
    p.insert (0.0200004, Breakpoint (440.0, 0.5, 0.1, 0.0));

    // In samples the times are about 441.004 and 882.018, so they round to 441 and 882.
    Resampler (1.0 / 44100.0).quantize (p);

    ASSERT_EQ (p.numBreakpoints(), 2u);
    EXPECT_DOUBLE_EQ (p.startTime(), 441.0 / 44100.0);
    EXPECT_DOUBLE_EQ (p.endTime(), 882.0 / 44100.0);
    EXPECT_EQ (p.label(), 3);
    // Phase correction keeps the frequency within 5 percent.
    EXPECT_NEAR (p.last().frequency, 440.0, 22.0);
}

TEST (Resampler, KeepsASingleBreakpointOnTheNearestGridPoint)
{
    Partial p;
    p.insert (0.26, Breakpoint (100.0, 1.0, 0.0, 0.0));
    // 0.26 lies 2.6 intervals in and rounds to 3, and 3 * 0.1 in double precision is the
    // odd-looking time below. The amplitude drops by 0.04 for the 0.04 s it was moved, as a linear
    // fade over one second would give.
    Resampler (0.1).quantize (p);

    ASSERT_EQ (p.numBreakpoints(), 1u);
    EXPECT_DOUBLE_EQ (p.startTime(), 0.30000000000000004);
    EXPECT_DOUBLE_EQ (p.first().amplitude, 0.96);
}

TEST (Resampler, LeavesAPartialWithoutBreakpointsAlone)
{
    Partial p;
    p.setLabel (9);
    EXPECT_NO_THROW (Resampler (0.001).quantize (p));
    EXPECT_EQ (p.numBreakpoints(), 0u);
    EXPECT_EQ (p.label(), 9);
}

TEST (Resampler, OnOneGridPointTheFirstSoundingBreakpointWinsAndSilenceReplacesIt)
{
    Resampler r (0.01);
    r.setPhaseCorrect (false);

    Partial sounding;
    sounding.insert (0.100, Breakpoint (100.0, 1.0, 0.0, 0.0));
    sounding.insert (0.102, Breakpoint (200.0, 0.5, 0.0, 0.0));
    // 0.100 and 0.102 both round to grid point 10. The later breakpoint is dropped whole, not
    // averaged in, so the frequency stays exactly 100.
    r.quantize (sounding);
    ASSERT_EQ (sounding.numBreakpoints(), 1u);
    EXPECT_EQ (sounding.first().frequency, 100.0);

    Partial endsSilent;
    endsSilent.insert (0.100, Breakpoint (100.0, 1.0, 0.0, 0.0));
    endsSilent.insert (0.103, Breakpoint (100.0, 0.0, 0.0, 0.0));
    r.quantize (endsSilent);
    ASSERT_EQ (endsSilent.numBreakpoints(), 1u);
    EXPECT_EQ (endsSilent.first().amplitude, 0.0);
}

TEST (Resampler, ASilentBreakpointMovedEarlierKeepsItsPhaseRunningIntoIt)
{
    Resampler r (0.01);
    r.setPhaseCorrect (false);

    Partial p;
    p.insert (0.004, Breakpoint (50.0, 0.0, 0.0, 1.0));
    p.insert (0.05, Breakpoint (50.0, 1.0, 0.0, 0.0));
    r.quantize (p);

    // 0.004 s rounds down to 0: the phase runs back 0.004 s at 50 Hz.
    EXPECT_EQ (p.startTime(), 0.0);
    EXPECT_EQ (p.first().amplitude, 0.0);
    EXPECT_NEAR (p.first().phase, 1.0 - 0.4 * M_PI, 1e-12);
}
