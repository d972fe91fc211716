#pragma once

// Playback records built the plain way, for comparison with
// RealTimeSynthesizer::buildPartialStructs: every partial is copied, its
// phases repaired, each breakpoint moved onto the grid by looking its grid
// time up in the whole copy, the frequencies repaired over the result, and
// the result copied into a record between its two silent ends.

#include "additive/model/BreakpointUtils.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/synthesis/PartialStruct.h"
#include "additive/synthesis/Synthesizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace PlainPartialStructs
{

/** The partial's breakpoints on the grid of interval, with phase correction. */
inline Additive::BreakpointRun resample (const Additive::Partial& partial, double interval)
{
    using namespace Additive;
    const auto gridIndex = [interval] (double t) { return static_cast<long long> (t / interval + 0.5); };

    BreakpointRun work = partial.breakpointRun();
    BreakpointRun result;
    fixPhaseForward (work);

    for (const auto& [t, bp] : work)
    {
        const long long k = gridIndex (t);

        if (! result.empty() && k == gridIndex (result.back().first) && bp.amplitude != 0.0)
            continue;

        const double tq = static_cast<double> (k) * interval;
        const Breakpoint value = parametersAt (work, tq, 1.0);

        if (! result.empty() && std::abs (tq - result.back().first) < 1e-9)
            result.back() = { tq, value };
        else
            result.emplace_back (tq, value);

        Breakpoint& inserted = result.back().second;

        if (bp.amplitude == 0.0)
        {
            inserted.amplitude = 0.0;

            if (tq < t)
                inserted.phase = bp.phase - phaseTravel (inserted, bp, t - tq);
        }
    }

    fixFrequency (result, 5.0);
    return result;
}

/** A record with its own copy of the breakpoints. */
struct Record
{
    Additive::PartialStruct record;
    double startTime = 0.0, endTime = 0.0;
    float meanFrequency = 0.0f;
    Additive::BreakpointRun breakpoints;
};

/** One record per partial with breakpoints, in the partials' order (they
    must come sorted by start time). */
inline std::vector<Record> build (const Additive::PartialList& partials, double interval)
{
    using namespace Additive;
    const double fadeTime = getDefaultSynthesisParameters().fadeTime;
    std::vector<Record> records;

    for (const Partial& partial : partials)
    {
        if (partial.numBreakpoints() == 0)
            continue;

        const BreakpointRun run = resample (partial, interval);
        const double start = run.front().first;
        const double end = run.back().first;

        Record r;
        r.record.label = partial.label();
        r.startTime = start > fadeTime ? start - fadeTime : 0.0;
        r.endTime = end + fadeTime;

        double frequencySum = 0.0;
        for (const auto& entry : run)
            frequencySum += entry.second.frequency;
        r.meanFrequency = static_cast<float> (frequencySum / static_cast<float> (run.size()));
        const float mean = r.meanFrequency;

        // Each breakpoint as a sound keeps it, and the ends of the fades
        // made from those.
        for (const auto& [t, bp] : run)
            r.breakpoints.emplace_back (t, PlaybackPoint (bp, 0, mean).value (mean, PlaybackPoint::keptPhase (bp.phase)));

        const Breakpoint first = r.breakpoints.front().second, last = r.breakpoints.back().second;
        r.breakpoints.insert (r.breakpoints.begin(),
                              { r.startTime, BreakpointUtils::makeNullBefore (first, start - r.startTime) });
        r.breakpoints.emplace_back (r.endTime, BreakpointUtils::makeNullAfter (last, fadeTime));
        records.push_back (std::move (r));
    }

    return records;
}

inline bool sameBits (double a, double b)
{
    std::uint64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

inline bool sameBits (float a, float b)
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

/** Radians: how far a phase a record works out (BreakpointSpan::phaseOf)
    may lie from the one phase correction gave its breakpoint: the float
    precision of the frequencies' offsets summed over the segments between
    two kept phases, up to a ten-thousandth for sweeps of hundreds of hertz
    on a grid of 10 ms; a segment counted twice or left out is off by its
    whole travel. */
constexpr double workedOutPhase = 1.0e-4;

/** The distance of two phases around the circle. */
inline double phaseDistance (double a, double b)
{
    return std::abs (std::remainder (a - b, 2.0 * 3.14159265358979323846));
}

/** Expects built to hold exactly the records of expected, to the bit, as a
    sound keeps them (PlaybackPoint), but the phases a record works out
    rather than keeps, to within workedOutPhase. */
inline void expectSame (const std::vector<Additive::PartialStruct>& built, const std::vector<Record>& expected)
{
    ASSERT_EQ (built.size(), expected.size());

    for (std::size_t r = 0; r < built.size(); ++r)
    {
        SCOPED_TRACE ("record " + std::to_string (r));
        const auto& a = built[r];
        const auto& b = expected[r];
        EXPECT_EQ (a.label, b.record.label);
        EXPECT_EQ (static_cast<std::size_t> (a.numBreakpoints()), b.breakpoints.size());
        EXPECT_TRUE (sameBits (a.startTime(), b.startTime));
        EXPECT_TRUE (sameBits (a.endTime(), b.endTime));
        EXPECT_TRUE (sameBits (a.averageFrequency(), b.meanFrequency));
        ASSERT_EQ (a.breakpoints.size(), b.breakpoints.size());

        for (std::size_t i = 0; i < a.breakpoints.size(); ++i)
        {
            const auto& [t, bp] = a.breakpoints[i];
            const auto& [u, bq] = b.breakpoints[i];
            const bool keptPhase = i == 0 || (i + 1 < a.breakpoints.size() && a.breakpoints.keepsPhase (i - 1));
            ASSERT_TRUE (sameBits (t, u) && sameBits (bp.frequency, bq.frequency)
                         && sameBits (bp.amplitude, bq.amplitude) && sameBits (bp.bandwidth, bq.bandwidth)
                         && (keptPhase ? sameBits (bp.phase, bq.phase) : phaseDistance (bp.phase, bq.phase) <= workedOutPhase))
                << "breakpoint " << i << " of " << a.breakpoints.size() << ", phase " << bp.phase << " for " << bq.phase;
        }
    }
}

} // namespace PlainPartialStructs
