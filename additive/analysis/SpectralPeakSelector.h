#pragma once

#include "additive/analysis/SpectralPeak.h"

namespace Additive
{

class ReassignedSpectrum;

/** Finds the components of an analysis frame as reassignment minima: pairs
    of neighbouring bins whose reassigned frequencies cross (the lower bin's
    energy moves up, the upper bin's down), which is where energy
    concentrates. Of each pair, the bin whose frequency moved less gives the
    peak. */
class SpectralPeakSelector
{
public:
    /** maxTimeCorrection (seconds): peaks reassigned this far or farther from
        the frame centre are dropped.

        phaseFloor: peaks whose amplitude is at or below it get phase 0
        instead of their measured phase. The analysis passes its amplitude
        floor, below which every peak is rejected and its phase never used;
        measuring the phase (two arc tangents) of the many minima that
        numerical noise produces costs as much as the transforms. The default
        measures every phase. */
    SpectralPeakSelector (double sampleRate, double maxTimeCorrection, double phaseFloor = -1.0) noexcept;

    /** The frame's peaks at or above minFrequency (Hz). */
    Peaks selectPeaks (const ReassignedSpectrum& spectrum, double minFrequency) const;

    /** The same, into a vector that is cleared first: the analysis reuses one
        vector for every frame. */
    void selectPeaks (const ReassignedSpectrum& spectrum, double minFrequency, Peaks& peaks) const;

    /** The reassignment minima at or above minFrequency, in increasing order
        of their bin pairs. Only pairs below bin N/2 - 2 are examined. */
    Peaks selectReassignmentMinima (const ReassignedSpectrum& spectrum, double minFrequency) const;

    void selectReassignmentMinima (const ReassignedSpectrum& spectrum, double minFrequency, Peaks& peaks) const;

    /** Measures the phases of peaks selected from the same spectrum (and
        still in it) as selection would have: the analysis selects with a
        phase floor of infinity and measures only the peaks that thinning
        keeps, a third or more of a noisy frame's being rejected. */
    static void measurePhases (const ReassignedSpectrum& spectrum, Peaks::iterator begin, Peaks::iterator end);

private:
    // Appends the peak of bin when its frequency is at or above the floor and
    // its time correction is within the limit.
    void addPeak (const ReassignedSpectrum& spectrum, long bin, double freqHz, double minFrequency, Peaks& peaks) const;

    double sampleRate;
    double maxTimeCorrection;
    double phaseFloor;
};

} // namespace Additive
