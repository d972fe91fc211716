#pragma once

#include "additive/model/Breakpoint.h"

#include <vector>

namespace Additive
{

/** One component found in an analysis frame: its reassigned time, in
    seconds relative to the frame's centre, and its breakpoint (frequency Hz,
    linear amplitude, bandwidth, phase). The bandwidth is 0 until the
    bandwidth association sets it. */
struct SpectralPeak
{
    SpectralPeak() = default;
    SpectralPeak (double timeOffset, const Breakpoint& bp, long spectrumBin = -1) noexcept
        : time (timeOffset), breakpoint (bp), bin (spectrumBin)
    {
    }

    double frequency() const noexcept { return breakpoint.frequency; }
    double amplitude() const noexcept { return breakpoint.amplitude; }

    /** Strongest first. */
    static bool sort_greater_amplitude (const SpectralPeak& a, const SpectralPeak& b) noexcept
    {
        return a.breakpoint.amplitude > b.breakpoint.amplitude;
    }

    /** Lowest frequency first. */
    static bool sort_increasing_freq (const SpectralPeak& a, const SpectralPeak& b) noexcept
    {
        return a.breakpoint.frequency < b.breakpoint.frequency;
    }

    double time = 0.0;
    Breakpoint breakpoint;

    /** The bin of the frame's spectrum the peak was read at; -1 if none. */
    long bin = -1;
};

/** The peaks of one frame, handed from stage to stage of the analysis. */
using Peaks = std::vector<SpectralPeak>;

} // namespace Additive
