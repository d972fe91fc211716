#pragma once

#include "additive/synthesis/PartialStruct.h"

#include <vector>

/** A picture of a sound's partials for the window: a grid of brightness
    (0 to 1) with time across (0 to the sound's length) and frequency up, on
    a logarithmic axis from lowestFrequency to highestFrequency. Each
    partial is drawn as lines between its breakpoints, brighter the louder
    (on a decibel scale below the loudest breakpoint). Built once per load,
    off the message thread, so the window only colours and scales it.
*/
struct PartialsOverview
{
    static constexpr double lowestFrequency = 20.0;
    static constexpr double highestFrequency = 20000.0;
    static constexpr float decibelRange = 72.0f;

    int width = 0;
    int height = 0;
    std::vector<float> brightness;   ///< row by row, the top row first (the highest frequencies)
    double length = 0.0;             ///< seconds: where the last partial ends
    int numPartials = 0;

    float at (int x, int y) const noexcept { return brightness[(std::size_t) (y * width + x)]; }

    /** The grid's row of a frequency, as a fraction from the top (0) to
        the bottom (1); outside 0..1 beyond the axis. */
    static double rowFraction (double frequency) noexcept;

    /** Draws a sound's partials, as its playback records hold them, onto a
        grid of width x height. */
    static PartialsOverview build (const std::vector<Additive::PartialStruct>& records, int width, int height);
};
