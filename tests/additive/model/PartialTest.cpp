/*
 * Checks the partial's breakpoint container and the helpers that order a list of partials. The
 * Partial tests insert breakpoints by time, read them back through iterators and end queries, and
 * evaluate parameters between and outside them. The PartialUtils tests tag partials with labels,
 * so that after a sort the labels tell which of several equal start times came first. Sorting is
 * held to the result of a stable list sort, including for start times that are not numbers and for
 * a partial that has no start time at all.
 */
#include "additive/model/Exception.h"
#include "additive/model/Partial.h"
#include "additive/model/PartialUtils.h"
#include "additive/model/PhaseCorrection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace Additive;

// A replacement takes over the new time as well as the new parameters, which is why the start time
// is compared exactly after each insert: it moves to 1.0 + 0.5 ns and then back to 1.0.
TEST (Partial, InsertReplacesABreakpointWithinANanosecond)
{
    Partial p;
    p.insert (1.0, Breakpoint (100.0, 1.0, 0.0, 0.0));
    p.insert (1.0 + 5e-10, Breakpoint (200.0, 1.0, 0.0, 0.0));

    ASSERT_EQ (p.numBreakpoints(), 1u);
    EXPECT_EQ (p.startTime(), 1.0 + 5e-10);
    EXPECT_EQ (p.first().frequency, 200.0);

    // Replacing works from below as well as from above.
    p.insert (1.0, Breakpoint (300.0, 1.0, 0.0, 0.0));
    ASSERT_EQ (p.numBreakpoints(), 1u);
    EXPECT_EQ (p.startTime(), 1.0);

    // The distance counts from the breakpoint now at 1.0, so 2 ns lies outside the nanosecond and
    // both stay.
    p.insert (1.0 + 2e-9, Breakpoint (400.0, 1.0, 0.0, 0.0));
    EXPECT_EQ (p.numBreakpoints(), 2u);
}

TEST (Partial, InsertKeepsTimeOrderAndReplacesOnlyTheBreakpointWithinANanosecond)
{
    // Inserted at `time` (frequency 9) into breakpoints at 1, 2, 3 and
    // 3 + 1.5 ns (frequencies 1 to 4): the times afterwards.
    const double late = 3.0 + 1.5e-9;
    // The times are compared exactly, so an expected value must be written with the same
    // arithmetic as the inserted one; 2.0 + 5e-10 and a rounded decimal could differ in the last
    // bit.
    const struct
    {
        double time;
        std::vector<double> times;
    } cases[] = {
        { 0.5, { 0.5, 1.0, 2.0, 3.0, late } },               // before all
        { 1.5, { 1.0, 1.5, 2.0, 3.0, late } },               // in the middle
        { 4.0, { 1.0, 2.0, 3.0, late, 4.0 } },               // after all
        { 2.0, { 1.0, 2.0, 3.0, late } },                    // same time
        { 2.0 - 5e-10, { 1.0, 2.0 - 5e-10, 3.0, late } },    // just before one
        { 2.0 + 5e-10, { 1.0, 2.0 + 5e-10, 3.0, late } },    // just after one
        { 2.0 + 2e-9, { 1.0, 2.0, 2.0 + 2e-9, 3.0, late } }, // far enough
        { 1.0 - 5e-10, { 1.0 - 5e-10, 2.0, 3.0, late } },    // the first
        { late + 5e-10, { 1.0, 2.0, 3.0, late + 5e-10 } },   // the last
        // Within a nanosecond of two: the later one goes.
        { 3.0 + 7.5e-10, { 1.0, 2.0, 3.0, 3.0 + 7.5e-10 } },
    };

    for (const auto& c : cases)
    {
        // Built afresh for each case, since an insert may replace one of the four breakpoints.
        Partial p;
        p.insert (1.0, Breakpoint (1.0, 1.0, 0.0, 0.0));
        p.insert (2.0, Breakpoint (2.0, 1.0, 0.0, 0.0));
        p.insert (3.0, Breakpoint (3.0, 1.0, 0.0, 0.0));
        p.insert (late, Breakpoint (4.0, 1.0, 0.0, 0.0));

        // The returned iterator must point at the new breakpoint whether it was added or took
        // another's place; frequency 9 occurs nowhere else in the partial.
        const auto inserted = p.insert (c.time, Breakpoint (9.0, 1.0, 0.0, 0.0));
        EXPECT_EQ (inserted.time(), c.time);
        EXPECT_EQ (inserted->frequency, 9.0);

        std::vector<double> times;
        for (auto it = p.begin(); it != p.end(); ++it)
            times.push_back (it.time());
        EXPECT_EQ (times, c.times) << "inserted at " << c.time;

        // Backwards through the read-only iterator: the same, reversed.
        const Partial& view = p;
        std::vector<double> backwards;
        // The end position holds no breakpoint, so the iterator steps back before it is read, and
        // the loop stops once the first one has been taken.
        for (auto it = view.end(); it != view.begin();)
            backwards.push_back ((--it).time());
        EXPECT_TRUE (std::equal (backwards.rbegin(), backwards.rend(), times.begin(), times.end()));
    }
}

// Breakpoints go in out of order, each with a frequency ten times its time, so one counter running
// 1, 2, 3 checks both time and parameters.
TEST (Partial, IteratesInTimeOrderAndCopiesDeeply)
{
    Partial p;
    p.setLabel (7);
    p.insert (0.3, Breakpoint (3.0, 1.0, 0.0, 0.0));
    p.insert (0.1, Breakpoint (1.0, 1.0, 0.0, 0.0));
    p.insert (0.2, Breakpoint (2.0, 1.0, 0.0, 0.0));

    double expected = 1.0;
    for (auto it = p.begin(); it != p.end(); ++it, expected += 1.0)
    {
        EXPECT_DOUBLE_EQ (it.time(), expected / 10.0);
        EXPECT_EQ (it->frequency, expected);
    }

    // Changing the copy's first frequency to 99 must leave the original at 1, which a shared
    // breakpoint store would not.
    Partial copy = p;
    copy.first().frequency = 99.0;
    EXPECT_EQ (p.first().frequency, 1.0);
    EXPECT_EQ (copy.label(), 7);
    EXPECT_EQ (p.last().frequency, 3.0);
    EXPECT_EQ (p.endTime(), 0.3);
}

TEST (Partial, QueriesOnAnEmptyPartialThrowInvalidPartial)
{
    const Partial empty;
    const std::pair<const char*, std::function<void()>> queries[] = {
        { "Tried find first Breakpoint in a Partial with no Breakpoints.", [&] { empty.first(); } },
        { "Tried find last Breakpoint in a Partial with no Breakpoints.", [&] { empty.last(); } },
        { "Tried to find start time of a Partial with no Breakpoints.", [&] { empty.startTime(); } },
        { "Tried to find end time of a Partial with no Breakpoints.", [&] { empty.endTime(); } },
        { "Tried to interpolate a Partial with no Breakpoints.", [&] { empty.parametersAt (0.0, 0.0); } },
    };

    // A query that returns instead of throwing is recorded as a failure without ending the loop,
    // so the remaining ones still run. The message is searched for as a substring, which allows
    // other text around it.
    for (const auto& [text, query] : queries)
    {
        try
        {
            query();
            ADD_FAILURE() << text;
        }
        catch (const InvalidPartial& e)
        {
            EXPECT_NE (std::string (e.what()).find (text), std::string::npos) << e.what();
        }
    }
}

class ParametersAt : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each parameter has different values at the two ends, except that the phases do not
        // follow from the frequencies: 1 s at an average of 150 Hz is 150 whole cycles, which
        // would end at phase 0, not at the stored 0.5.
        p.insert (0.0, Breakpoint (100.0, 1.0, 0.2, 0.0));
        p.insert (1.0, Breakpoint (200.0, 0.0, 0.4, 0.5));
    }

    Partial p;
};

TEST_F (ParametersAt, InterpolatesInsideAndIntegratesThePhase)
{
    const auto mid = p.parametersAt (0.5, 0.0);
    EXPECT_DOUBLE_EQ (mid.frequency, 150.0);
    EXPECT_DOUBLE_EQ (mid.amplitude, 0.5);
    EXPECT_DOUBLE_EQ (mid.bandwidth, 0.3);
    // 0.5 s at an average of 125 Hz is 125 pi, which wraps to pi.
    EXPECT_NEAR (mid.phase, pi, 1e-9);
}

TEST_F (ParametersAt, FadesAndRunsThePhaseOutsideThePartial)
{
    Partial q;
    q.insert (2.0, Breakpoint (10.0, 0.8, 0.0, 0.0));
    q.insert (3.0, Breakpoint (10.0, 0.8, 0.0, 0.0));

    // The amplitude falls linearly over the fade time given as second argument: 0.5 s before the
    // start with a 1 s fade leaves 0.8 * (1 - 0.5) = 0.4, and 0.25 s after the end leaves 0.8 *
    // 0.75 = 0.6. Farther out than the fade time it is exactly 0.
    EXPECT_DOUBLE_EQ (q.parametersAt (1.5, 1.0).amplitude, 0.4);
    EXPECT_EQ (q.parametersAt (0.0, 1.0).amplitude, 0.0);
    // With no fade time the amplitude is already 0 at the start time itself, whereas a fade of 0.5
    // s gives the full 0.8 at the same instant.
    EXPECT_EQ (q.parametersAt (2.0, 0.0).amplitude, 0.0);
    EXPECT_DOUBLE_EQ (q.parametersAt (2.0, 0.5).amplitude, 0.8);
    EXPECT_DOUBLE_EQ (q.parametersAt (3.25, 1.0).amplitude, 0.6);

    // 1.025 s before the start at 10 Hz is 10.25 cycles back: -pi/2.
    EXPECT_NEAR (q.parametersAt (0.975, 2.0).phase, -pi / 2, 1e-9);
    // 0.025 s past the end at 10 Hz is a quarter of a cycle onward from phase 0.
    EXPECT_NEAR (q.parametersAt (3.025, 1.0).phase, pi / 2, 1e-9);
}

TEST_F (ParametersAt, EqualsTheBreakpointAtItsOwnTime)
{
    // The stored 0.5 must come back, not the 0 that integrating from the first breakpoint would
    // give. Amplitude is left out, as this breakpoint's is 0 anyway.
    const auto end = p.parametersAt (1.0, 0.0);
    EXPECT_EQ (end.frequency, 200.0);
    EXPECT_EQ (end.phase, 0.5);
}

TEST (PartialUtils, ComparesStartTimes)
{
    Partial early, late;
    early.insert (0.1, Breakpoint (1.0, 1.0, 0.0, 0.0));
    late.insert (0.2, Breakpoint (1.0, 1.0, 0.0, 0.0));

    PartialUtils::compareStartTimeLess less;
    EXPECT_TRUE (less (early, late));
    EXPECT_FALSE (less (late, early));
    // A partial must not come before itself: sorting algorithms require a strict ordering.
    EXPECT_FALSE (less (early, early));
}

TEST (PartialUtils, SortsByStartTimeKeepingTheOrderOfEqualOnes)
{
    // Start times by label; the labels of equal start times must stay in
    // list order, as list::sort leaves them.
    const double starts[] = { 0.3, 0.1, 0.3, 0.0, 0.1, 0.2, 0.3, 0.0 };
    PartialList partials;

    for (double start : starts)
    {
        partials.emplace_back();
        // The size is read after the partial is added, so labels count from 1.
        partials.back().setLabel (static_cast<int> (partials.size()));
        partials.back().insert (start, Breakpoint (1.0, 1.0, 0.0, 0.0));
        partials.back().insert (start + 0.5, Breakpoint (1.0, 1.0, 0.0, 0.0));
    }

    // A list node keeps its address when relinked. Label 1 starts at 0.3, behind five earlier
    // partials, so this address must turn up at position 5.
    const Partial* firstNode = &partials.front();
    PartialUtils::sortByStartTime (partials);

    std::vector<int> labels;
    for (const Partial& p : partials)
        labels.push_back (p.label());

    EXPECT_EQ (labels, (std::vector<int> { 4, 8, 2, 5, 6, 1, 3, 7 }));

    // Relinked, not copied.
    EXPECT_EQ (&*std::next (partials.begin(), 5), firstNode);
}

TEST (PartialUtils, SortsALongListAsListSortDoes)
{
    // Long enough for the sort's partitioning (a handful sorts by
    // insertion, which keeps equal ones in order whatever it compares), with
    // few distinct start times, so that most partials tie: sorted, nearly
    // sorted (as an analysis leaves them) and reversed.
    for (const int disorder : { 0, 1, 2 })
    {
        PartialList partials;

        for (int i = 0; i < 5000; ++i)
        {
            // Integer division gives runs of 50 equal steps. In the nearly sorted list each
            // seventh partial starts 3 steps late: number 7 gets step 3 among neighbours at 0.
            const int step = disorder == 0 ? i / 50 : disorder == 1 ? i / 50 + (i % 7 == 0 ? 3 : 0) : (5000 - i) / 50;
            partials.emplace_back();
            partials.back().setLabel (i);
            partials.back().insert (0.01 * step, Breakpoint (1.0, 1.0, 0.0, 0.0));
        }

        // Copied before sorting, so both sorts see the same input. List sort is stable, and the
        // labels are unique, so comparing labels also exposes ties that changed places.
        PartialList expected = partials;
        expected.sort (PartialUtils::compareStartTimeLess());
        PartialUtils::sortByStartTime (partials);

        ASSERT_TRUE (std::equal (partials.begin(), partials.end(), expected.begin(), expected.end(),
                                 [] (const Partial& a, const Partial& b) { return a.label() == b.label(); }))
            << "disorder " << disorder;
    }
}

TEST (PartialUtils, SortingPutsStartsThatAreNotNumbersLast)
{
    // Not an analysis' partials, but a list of them must still sort, not
    // run off its ends: hundreds, so that the sort partitions.
    PartialList partials;

    for (int i = 0; i < 400; ++i)
    {
        partials.emplace_back();
        partials.back().setLabel (i);
        // A NaN compares false with every number, so a plain less-than would make it equivalent to
        // all of them and break the ordering a sort relies on. The real start times descend, so
        // they need reordering too.
        partials.back().insert (i % 3 == 0 ? std::nan ("") : 0.001 * (400 - i), Breakpoint (1.0, 1.0, 0.0, 0.0));
    }

    PartialUtils::sortByStartTime (partials);

    std::vector<double> starts;
    for (const Partial& p : partials)
        starts.push_back (p.startTime());

    const auto firstNan = std::find_if (starts.begin(), starts.end(), [] (double t) { return std::isnan (t); });
    EXPECT_TRUE (std::is_sorted (starts.begin(), firstNan));
    EXPECT_TRUE (std::all_of (firstNan, starts.end(), [] (double t) { return std::isnan (t); }));
    // The multiples of 3 from 0 to 399 number 134, so no partial was lost or duplicated among the
    // NaNs.
    EXPECT_EQ (std::distance (firstNan, starts.end()), 134);
}

TEST (PartialUtils, SortingAPartialWithoutBreakpointsThrowsAndChangesNothing)
{
    // The middle partial stays empty and so has no start time. The outer two are in the wrong
    // order on purpose: finding 0.2 still in front shows that the exception came before they were
    // rearranged.
    PartialList partials (3);
    partials.front().insert (0.2, Breakpoint (1.0, 1.0, 0.0, 0.0));
    partials.back().insert (0.1, Breakpoint (1.0, 1.0, 0.0, 0.0));

    EXPECT_THROW (PartialUtils::sortByStartTime (partials), InvalidPartial);
    EXPECT_EQ (partials.front().startTime(), 0.2);
    EXPECT_EQ (partials.back().startTime(), 0.1);
}
