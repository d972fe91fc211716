/*
 * Sums the partials' amplitudes on a grid of moments, keeps the runs of moments where a hold is
 * allowed, and finds the nearest one for a given time. The constructor calls levels() once and
 * scans its result from front to back, so the spans come out sorted and disjoint.
 * nearestSounding() relies on that order for its binary search and changes nothing.
 */
#include "additive/synthesis/SoundingSpans.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Additive
{

std::vector<float> SoundingSpans::levels (const std::vector<PartialStruct>& records)
{
    // The first and the last entries of a record are the silent ends of its
    // fades; its own breakpoints lie between.
    double lastTime = 0.0;

    for (const PartialStruct& record : records)
        if (record.breakpoints.size() > 2)
            lastTime = std::max (lastTime, record.breakpoints[record.breakpoints.size() - 2].first);

    // Holds at least one moment even without records, so the constructor can take the maximum. A
    // lastTime of 0.0126 gives floor (12.6) + 1 = 13 moments, 0 to 12.
    std::vector<float> level ((std::size_t) std::floor (lastTime / step) + 1, 0.0f);

    for (const PartialStruct& record : records)
    {
        const BreakpointSpan& points = record.breakpoints;

        if (points.size() < 3)
            continue;

        const std::size_t last = points.size() - 2;

        // A single breakpoint has no segment to follow, so its amplitude goes to the nearest
        // moment. At 0.0126 that rounds to 13, which the clamp brings back to 12 when the grid
        // ends there.
        if (last == 1)
        {
            const auto j = (std::size_t) std::max (0.0, std::round (points[1].first / step));
            level[std::min (j, level.size() - 1)] += (float) std::max (0.0, points[1].second.amplitude);
            continue;
        }

        // Along the breakpoints, moment by moment: each moment takes the
        // amplitude of the segment it falls in (the moment of a breakpoint
        // itself, the breakpoint's).
        const double end = points[last].first;
        std::size_t i = 0;
        double slope = 0.0;

        for (auto j = (std::size_t) std::max (0.0, std::ceil (points[1].first / step)); j < level.size(); ++j)
        {
            const double t = (double) j * step;

            if (t > end)
                break;

            // The index only moves forward, so the walk stays linear, and the slope is worked out
            // again only on entering another segment. As t is at most end, the inner loop stops
            // with i + 1 no greater than last.
            if (i == 0 || points[i + 1].first < t)
            {
                for (i = std::max<std::size_t> (i, 1); points[i + 1].first < t;)
                    ++i;

                const double ta = points[i].first, tb = points[i + 1].first;
                // Two breakpoints at one time would divide by zero; a flat slope is used instead.
                slope = tb > ta ? (points[i + 1].second.amplitude - points[i].second.amplitude) / (tb - ta) : 0.0;
            }

            const double amplitude = points[i].second.amplitude + slope * (t - points[i].first);
            level[j] += (float) std::max (0.0, amplitude);
        }
    }

    return level;
}

SoundingSpans::SoundingSpans (const std::vector<PartialStruct>& records)
{
    const auto level = levels (records);
    const float loudest = *std::max_element (level.begin(), level.end());

    if (! (loudest > 0.0f))
        return;

    // This is 10 steps; the + 1 below makes the range run from j through j + 10, cut short at the
    // end of the sound. A level of 0.3 may hold if nothing there exceeds 0.6.
    const auto window = (std::size_t) std::lround (riseWindow / step);
    const auto mayHold = [&] (std::size_t j)
    {
        if (level[j] < (float) heardShare * loudest)
            return false;

        const auto end = std::min (level.size(), j + window + 1);
        return *std::max_element (level.begin() + (std::ptrdiff_t) j, level.begin() + (std::ptrdiff_t) end)
               <= (float) steepRise * level[j];
    };

    for (std::size_t j = 0; j < level.size(); ++j)
    {
        if (! mayHold (j))
            continue;

        // The inner loop leaves j on the run's last moment, so a lone moment gives a span whose
        // start equals its end.
        const std::size_t first = j;

        while (j + 1 < level.size() && mayHold (j + 1))
            ++j;

        spans.push_back ({ (double) first * step, (double) j * step });
    }

    spans.shrink_to_fit();
}

double SoundingSpans::nearestSounding (double time) const noexcept
{
    if (spans.empty())
        return time;

    // The first span that does not end before time.
    const auto after =
        std::lower_bound (spans.begin(), spans.end(), time, [] (const Span& span, double t) { return span.end < t; });

    if (after == spans.end())
        return spans.back().end;

    if (after->start <= time)
        return time;

    if (after == spans.begin())
        return after->start;

    // Here time lies in the gap between two spans. With one ending at 0.25 and the next starting
    // at 0.75, a time of 0.5 is equally near both and goes to 0.25.
    const auto before = std::prev (after);
    return time - before->end <= after->start - time ? before->end : after->start;
}

} // namespace Additive
