/*
 * Checks phase wrapping, phase travel and two ways of making phases and frequencies agree, against
 * values worked out from frequency and elapsed time. The two repairs work in opposite directions:
 * fixPhaseForward derives phases from the frequencies, while fixFrequency bends a frequency toward
 * the stored phases and then recomputes the phase to match.
 */
#include "additive/model/PhaseCorrection.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace Additive;

TEST (WrapPhase, MapsIntoMinusPiExcludedToPiIncluded)
{
    const std::pair<double, double> cases[] = {
        { 0.0, 0.0 }, { pi, pi }, { -pi, pi }, { 3 * pi, pi }, { 1.5 * pi, -0.5 * pi },
        { -1.5 * pi, 0.5 * pi }, { 100.25 * twoPi, 0.5 * pi },
    };

    for (const auto& [in, out] : cases)
        EXPECT_NEAR (wrapPhase (in), out, 1e-9) << in;
}

TEST (PhaseCorrection, PhaseTravelIsTheMeanFrequencyOverTime)
{
    // The mean of 100 and 300 Hz is 200 Hz, which over 0.01 s makes 2 cycles, or 4 pi.
    EXPECT_DOUBLE_EQ (phaseTravel ({ 100.0, 1, 0, 0 }, { 300.0, 1, 0, 0 }, 0.01), 4.0 * pi);
}

TEST (PhaseCorrection, FixPhaseForwardRunsPhasesFromFrequencies)
{
    Partial p;
    p.insert (0.0, Breakpoint (100.0, 0.0, 0.0, 1.0));   // silent before a sounding one
    p.insert (0.1, Breakpoint (100.0, 1.0, 0.0, 0.5));
    p.insert (0.1025, Breakpoint (100.0, 1.0, 0.0, 2.0)); // sounding after a sounding one
    p.insert (0.2, Breakpoint (100.0, 0.0, 0.0, 3.0));   // silent: left alone

    // The leading silent phase runs backwards from the sounding breakpoint after it: 100 Hz over
    // 0.1 s is 10 cycles, hence 0.5 - 20 pi. The third runs forwards by 0.0025 s, a quarter cycle.
    fixPhaseForward (p.begin(), std::prev (p.end()));

    auto it = p.begin();
    EXPECT_NEAR (it->phase, wrapPhase (0.5 - 20 * pi), 1e-9);
    EXPECT_EQ ((++it)->phase, 0.5);
    EXPECT_NEAR ((++it)->phase, wrapPhase (0.5 + 0.5 * pi), 1e-9);
    EXPECT_EQ ((++it)->phase, 3.0);
}

TEST (PhaseCorrection, FixFrequencyMovesTowardConsistentPhasesWithinTheLimit)
{
    // A 100 Hz partial whose second phase says it ran slightly faster.
    Partial p;
    const double dt = 0.01;
    p.insert (0.0, Breakpoint (100.0, 1.0, 0.0, 0.0));
    p.insert (dt, Breakpoint (100.0, 1.0, 0.0, 0.02));

    Partial loose = p;
    fixFrequency (loose, 10.0);
    // Half of the phase error is removed: 0.01 rad over 0.01 s at the mean.
    const double expected = (twoPi + 0.01) / (pi * dt) - 100.0;
    EXPECT_NEAR (loose.last().frequency, expected, 1e-9);
    EXPECT_NEAR (loose.last().phase, wrapPhase ((100.0 + expected) * 0.5 * twoPi * dt), 1e-12);

    Partial tight = p;
    // Unlimited, the frequency would rise by about 0.32 Hz; a limit of 0.1 at 100 Hz stops it at
    // 100.1.
    fixFrequency (tight, 0.1);
    EXPECT_DOUBLE_EQ (tight.last().frequency, 100.1);

    Partial single;
    single.insert (0.0, Breakpoint (100.0, 1.0, 0.0, 0.7));
    fixFrequency (single, 5.0);
    EXPECT_EQ (single.first().phase, 0.7);
}
