/*
 * Rasterises partial records into a grid of brightness in two passes. The first finds the sound's
 * length and its loudest breakpoint, because the time scale and the brightness scale depend on
 * them. The second maps each breakpoint to a grid position and joins neighbours with plotLine().
 * Without a length or a loudness the grid stays at zero.
 */
#include "instrument/editor/PartialsOverview.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace
{
    /** Brightness of a linear amplitude against the loudest one. */
    float brightnessOf (double amplitude, double loudest) noexcept
    {
        if (amplitude <= 0.0 || loudest <= 0.0)
            return 0.0f;

        // Linear in decibels: half the loudest amplitude is about -6 dB and gives 1 - 6 / 72,
        // roughly 0.92, while 72 dB down or more gives 0.
        const auto decibels = 20.0 * std::log10 (amplitude / loudest);
        return std::clamp (1.0f + (float) decibels / PartialsOverview::decibelRange, 0.0f, 1.0f);
    }

    /** Plots a line from (x0, y0) to (x1, y1) in grid cells, its brightness
        running from b0 to b1; a cell keeps the brightest line through it. */
    void plotLine (PartialsOverview& overview, double x0, double y0, double x1, double y1, float b0, float b1) noexcept
    {
        // One step per cell along the longer axis leaves no gaps. Two equal points give 0 steps,
        // which still plots one cell.
        const auto steps = (int) std::ceil (std::max (std::abs (x1 - x0), std::abs (y1 - y0)));

        for (int step = 0; step <= steps; ++step)
        {
            const double t = steps == 0 ? 0.0 : (double) step / steps;
            const auto x = (int) std::floor (x0 + (x1 - x0) * t);
            const auto y = (int) std::floor (y0 + (y1 - y0) * t);

            // The sound's end maps to about x = width, one past the last column, and frequencies
            // beyond the axis fall above or below the grid.
            if (x < 0 || x >= overview.width || y < 0 || y >= overview.height)
                continue;

            auto& cell = overview.brightness[(std::size_t) (y * overview.width + x)];
            cell = std::max (cell, b0 + (b1 - b0) * (float) t);
        }
    }
}

double PartialsOverview::rowFraction (double frequency) noexcept
{
    // The axis spans about 9.97 octaves: 20 Hz gives 1, 632 Hz about 0.5 and 20000 Hz gives 0.
    // Raising the frequency to at least 1 keeps the logarithm finite.
    const double octaves = std::log2 (highestFrequency / lowestFrequency);
    return 1.0 - std::log2 (std::max (frequency, 1.0) / lowestFrequency) / octaves;
}

PartialsOverview PartialsOverview::build (const std::vector<Additive::PartialStruct>& records, int width, int height)
{
    PartialsOverview overview;
    overview.width = std::max (1, width);
    overview.height = std::max (1, height);
    overview.brightness.assign ((std::size_t) (overview.width * overview.height), 0.0f);
    overview.numPartials = (int) records.size();

    // Each record's own breakpoints lie between its fade in (the first
    // entry) and its fade out (the last).
    const auto ownPoints = [] (const Additive::PartialStruct& record)
    {
        // A half-open range: 5 breakpoints give { 1, 4 }, so indices 1 to 3; two or fewer give the
        // empty { 1, 1 }, which both passes skip.
        return std::pair<std::size_t, std::size_t> { 1, record.breakpoints.size() > 2 ? record.breakpoints.size() - 1 : 1 };
    };

    double loudest = 0.0;

    for (const auto& record : records)
    {
        const auto [first, end] = ownPoints (record);

        if (first == end)
            continue;

        overview.length = std::max (overview.length, record.breakpoints.timeAt (end - 1));

        for (std::size_t i = first; i < end; ++i)
            loudest = std::max (loudest, record.breakpoints[i].second.amplitude);
    }

    if (overview.length <= 0.0 || loudest <= 0.0)
        return overview;

    const double xScale = overview.width / overview.length;
    const double yScale = overview.height;

    for (const auto& record : records)
    {
        const auto [first, end] = ownPoints (record);

        if (first == end)
            continue;

        const auto point = [&] (std::size_t i)
        {
            const auto [time, breakpoint] = record.breakpoints[i];
            return std::tuple<double, double, float> { time * xScale, rowFraction (breakpoint.frequency) * yScale,
                                                       brightnessOf (breakpoint.amplitude, loudest) };
        };

        auto [x, y, b] = point (first);

        // A lone point has no neighbour to join, so the loop below would leave it undrawn.
        if (end - first == 1)
            plotLine (overview, x, y, x, y, b, b);

        for (std::size_t i = first + 1; i < end; ++i)
        {
            const auto [nextX, nextY, nextB] = point (i);
            plotLine (overview, x, y, nextX, nextY, b, nextB);
            x = nextX;
            y = nextY;
            b = nextB;
        }
    }

    return overview;
}
