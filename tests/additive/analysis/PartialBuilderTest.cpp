/*
 * Checks how PartialBuilder joins the peaks of successive frames into partials. The helpers make
 * frames from bare frequencies, run them through one builder and look up in the finished list
 * where a partial that ends at a given peak began, which shows what that peak was joined to. A
 * builder takes its frames in time order through buildPartials and gives its partials up in
 * finishBuilding, after which it starts afresh. The last two tests call better_match directly,
 * without building anything.
 */
#include "AnalysisTestSupport.h"

#include "additive/model/Exception.h"
#include "additive/model/LinearEnvelope.h"
#include "additive/analysis/PartialBuilder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

using Additive::Breakpoint;
using Additive::LinearEnvelope;
using Additive::Partial;
using Additive::PartialBuilder;
using Additive::PartialList;
using Additive::Peaks;
using Additive::SpectralPeak;

namespace
{
// The peaks of one frame differ in frequency only: they share the amplitude 0.1 and timeOffset,
// the distance in seconds from the time of the frame.
Peaks peaksAt (const std::vector<double>& frequencies, double timeOffset = 0.0)
{
    Peaks peaks;

    for (double f : frequencies)
        peaks.emplace_back (timeOffset, Breakpoint (f, 0.1, 0.0, 0.0));

    return peaks;
}

PartialList build (double drift, const std::vector<std::vector<double>>& frames)
{
    // The constant reference of 1 leaves frequencies unwarped, so the drift and the distances in
    // the tests are plain Hz.
    PartialBuilder builder (drift, LinearEnvelope (1.0));

    // Frames are 12.5 ms apart by index, so an empty frame still takes up its time: frame 2 is at
    // 0.025 s whatever frame 1 holds.
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        Peaks peaks = peaksAt (frames[i]);
        builder.buildPartials (peaks, 0.0125 * static_cast<double> (i));
    }

    PartialList partials;
    builder.finishBuilding (partials);
    return partials;
}

// The first frequency of the partial whose last breakpoint is at f.
double startOfPartialEndingAt (const PartialList& partials, double f)
{
    // Exact comparison works because the breakpoints carry the frequencies given to peaksAt. If
    // several partials ended at f the first in the list would count, so a test frame must not
    // repeat a frequency.
    for (const auto& p : partials)
        if (p.last().frequency == f)
            return p.first().frequency;

    // ADD_FAILURE records the failure without leaving the function. The 0.0 returned afterwards
    // equals no expected start in the table, so the caller's comparison fails too and prints the
    // case name.
    ADD_FAILURE() << "no partial ends at " << f;
    return 0.0;
}
} // namespace

TEST (PartialBuilder, PeaksContinueTheNearestPartialOfThePreviousFrame)
{
    // In the first case 101 is 1 Hz from the partial at 100 and 97 is 3 Hz away, so 101 continues
    // it (start 100) and 97 begins its own (start 97). In the second, 150 is 50 Hz from both
    // partials and the tie goes to 100.
    const struct
    {
        const char* name;
        double drift;
        std::vector<double> previous, current;
        std::vector<double> expectedStarts; // per current peak; its own frequency when it starts a partial
    } cases[] = {
        { "the nearer of two peaks takes the partial", 50.0, { 100.0 }, { 97.0, 101.0 }, { 97.0, 100.0 } },
        { "equal distances go to the lower partial", 100.0, { 100.0, 200.0 }, { 150.0 }, { 100.0 } },
        { "a step of exactly the drift starts anew", 20.0, { 100.0 }, { 120.0 }, { 120.0 } },
        { "a step just within the drift continues", 20.0, { 100.0 }, { 119.9 }, { 100.0 } },
        { "above every partial continues the top one", 50.0, { 100.0, 200.0 }, { 210.0 }, { 200.0 } },
        { "between two partials the nearer one", 50.0, { 100.0, 200.0 }, { 190.0 }, { 200.0 } },
    };

    for (const auto& c : cases)
    {
        const PartialList partials = build (c.drift, { c.previous, c.current });

        for (std::size_t i = 0; i < c.current.size(); ++i)
            EXPECT_EQ (startOfPartialEndingAt (partials, c.current[i]), c.expectedStarts[i]) << c.name;
    }
}

// The frequencies are passed out of order. Only the 100 Hz peak has a successor in the second
// frame, so the lowest partial alone gets two breakpoints.
TEST (PartialBuilder, FirstFrameStartsOnePartialPerPeakAtTheReassignedTimes)
{
    PartialBuilder builder (20.0, LinearEnvelope (1.0));
    Peaks first = peaksAt ({ 300.0, 100.0, 200.0 }, 0.001);
    builder.buildPartials (first, 0.0);
    Peaks second = peaksAt ({ 100.0 }, -0.002);
    builder.buildPartials (second, 0.0125);

    PartialList partials;
    builder.finishBuilding (partials);

    // Created in order of frequency: the peaks are sorted first.
    ASSERT_EQ (partials.size(), 3u);
    const Partial& low = partials.front();
    EXPECT_EQ (low.first().frequency, 100.0);
    ASSERT_EQ (low.numBreakpoints(), 2u);
    // A breakpoint's time is the frame time plus the peak's own offset: 0.0 + 0.001 here, and
    // 0.0125 - 0.002 = 0.0105 for the second.
    EXPECT_DOUBLE_EQ (low.startTime(), 0.001);
    EXPECT_DOUBLE_EQ (low.endTime(), 0.0105);
    EXPECT_EQ (std::next (partials.begin())->first().frequency, 200.0);
    EXPECT_EQ (partials.back().first().frequency, 300.0);
}

TEST (PartialBuilder, AFrameWithoutPeaksEndsEveryPartial)
{
    // The outer frames hold the same frequency, yet they do not join: a peak can continue only a
    // partial that reached the frame directly before it.
    const PartialList partials = build (20.0, { { 100.0 }, {}, { 100.0 } });

    ASSERT_EQ (partials.size(), 2u);
    EXPECT_EQ (partials.front().numBreakpoints(), 1u);
    EXPECT_EQ (partials.back().numBreakpoints(), 1u);
}

TEST (PartialBuilder, FinishingMovesThePartialsOutInCreationOrder)
{
    PartialBuilder builder (20.0, LinearEnvelope (1.0));
    Peaks peaks = peaksAt ({ 500.0, 400.0 });
    builder.buildPartials (peaks, 0.0);

    // The list already holds a partial, marked by the frequency 1, to show that finishing appends:
    // 1 + 2 gives the 3 expected below.
    PartialList product (1);
    product.front().insert (9.0, Breakpoint (1.0, 1.0, 0.0, 0.0));
    builder.finishBuilding (product);

    ASSERT_EQ (product.size(), 3u);
    EXPECT_EQ (std::next (product.begin())->first().frequency, 400.0);
    EXPECT_EQ (product.back().first().frequency, 500.0);

    PartialList again;
    builder.finishBuilding (again);
    EXPECT_TRUE (again.empty());

    // Nothing is eligible any more: the same frequency starts a new partial.
    Peaks next = peaksAt ({ 400.0 });
    builder.buildPartials (next, 0.0125);
    builder.finishBuilding (again);
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again.front().numBreakpoints(), 1u);
}

TEST (PartialBuilder, BetterMatchComparesWarpedFrequencies)
{
    // The reference doubles over the first second: a peak at 1 s is compared
    // at half its frequency.
    LinearEnvelope reference;
    reference.insert (0.0, 1.0);
    reference.insert (1.0, 2.0);
    const PartialBuilder builder (50.0, reference);

    Partial part;
    part.insert (0.0, Breakpoint (100.0, 0.1, 0.0, 0.0));
    const SpectralPeak at205 (1.0, Breakpoint (205.0, 0.1, 0.0, 0.0)); // warped 102.5
    const SpectralPeak at190 (1.0, Breakpoint (190.0, 0.1, 0.0, 0.0)); // warped 95

    // Warped, 205 is 2.5 away from the partial's 100 and 190 is 5 away. Without the warping 190
    // would be nearer (90 against 105) and both results would be reversed.
    EXPECT_TRUE (builder.better_match (part, at205, at190));
    EXPECT_FALSE (builder.better_match (part, at190, at205));
    EXPECT_FALSE (builder.better_match (part, at190, at190)); // ties are not better
}

TEST (PartialBuilder, BetterMatchNeedsPartialsWithBreakpoints)
{
    const PartialBuilder builder (50.0, LinearEnvelope (1.0));
    Partial empty, full;
    full.insert (0.0, Breakpoint (100.0, 0.1, 0.0, 0.0));
    const SpectralPeak pk (0.0, Breakpoint (100.0, 0.1, 0.0, 0.0));

    expectThrowWithMessage<Additive::AssertionFailure> ([&] { builder.better_match (empty, pk, pk); },
                                                        "Assertion failed -- part.numBreakpoints() > 0");
    // This overload compares two partials for one peak. Each partial is checked under its own
    // name, so the message tells which of them was empty.
    expectThrowWithMessage<Additive::AssertionFailure> ([&] { builder.better_match (empty, full, pk); },
                                                        "Assertion failed -- part1.numBreakpoints() > 0");
    expectThrowWithMessage<Additive::AssertionFailure> ([&] { builder.better_match (full, empty, pk); },
                                                        "Assertion failed -- part2.numBreakpoints() > 0");
}
