#pragma once

#include <algorithm>
#include <cmath>

/** The short fade that ends a sound at once without a click: a voice taken
    for another note, every note when a new sound arrives or all sound is
    switched off, and the output when the host bypasses the instrument (and
    its return when the bypass ends, the other way round).

    A half cosine from 1 to 0: its slope is 0 where it starts and where it
    ends, so it puts no corner into the signal's slope either, which a
    linear ramp would. One length in time at every rate and block size. */
namespace QuickFade
{
    constexpr double seconds = 0.005;

    /** The fade's length in samples at sampleRate (at least 1). */
    inline int length (double sampleRate) noexcept
    {
        return std::max (1, (int) std::lround (seconds * sampleRate));
    }

    /** The gain of sample i of a fade of length samples: 1 at i = 0, falling
        to 0 at i = length and after it. */
    inline float gain (int i, int length) noexcept
    {
        if (i >= length)
            return 0.0f;

        constexpr double pi = 3.14159265358979323846;
        return (float) (0.5 * (1.0 + std::cos (pi * std::max (i, 0) / length)));
    }
}
