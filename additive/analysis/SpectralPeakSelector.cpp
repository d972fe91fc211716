#include "additive/analysis/SpectralPeakSelector.h"

#include "additive/analysis/ReassignedSpectrum.h"

#include <cmath>

namespace Additive
{

SpectralPeakSelector::SpectralPeakSelector (double rate, double maxTime, double unmeasuredPhaseLevel) noexcept
    : sampleRate (rate), maxTimeCorrection (maxTime), phaseFloor (unmeasuredPhaseLevel)
{
}

Peaks SpectralPeakSelector::selectPeaks (const ReassignedSpectrum& spectrum, double minFrequency) const
{
    return selectReassignmentMinima (spectrum, minFrequency);
}

void SpectralPeakSelector::selectPeaks (const ReassignedSpectrum& spectrum, double minFrequency, Peaks& peaks) const
{
    selectReassignmentMinima (spectrum, minFrequency, peaks);
}

Peaks SpectralPeakSelector::selectReassignmentMinima (const ReassignedSpectrum& spectrum, double minFrequency) const
{
    Peaks peaks;
    selectReassignmentMinima (spectrum, minFrequency, peaks);
    return peaks;
}

void SpectralPeakSelector::selectReassignmentMinima (const ReassignedSpectrum& spectrum, double minFrequency,
                                                     Peaks& peaks) const
{
    peaks.clear();

    const auto n = static_cast<long> (spectrum.size());
    const double binHz = sampleRate / static_cast<double> (n);
    const double minBin = minFrequency / binHz;
    const long last = n / 2 - 2;

    // The first bin whose energy lies at or above the frequency floor. An
    // undefined value (a silent frame) also ends the search. Bins from
    // last - 1 on leave no pair to examine, so the search stops there: a
    // floor above the examined range would otherwise never be reached.
    long firstBin = 1;

    while (firstBin < last - 1 && spectrum.reassignedFrequency (firstBin) < minBin)
        ++firstBin;

    if (firstBin >= last - 1)
        return;

    // Only a bin whose frequency may lie above it, followed by one whose
    // frequency may lie below it, can be a crossing: the frequencies
    // themselves, a division each, are found only for those pairs.
    for (long j = spectrum.nextMayCross (firstBin + 1); j < last; j = spectrum.nextMayCross (j + 1))
    {
        const double lo = spectrum.reassignedFrequency (j);
        const double hi = spectrum.reassignedFrequency (j + 1);
        const auto lower = static_cast<double> (j);
        const double upper = lower + 1.0;

        if (lo > lower && hi < upper)
        {
            // The bin whose frequency moved less; the upper one on a tie.
            const bool lowerMovedLess = (lo - lower) < (upper - hi);
            addPeak (spectrum, lowerMovedLess ? j : j + 1, (lowerMovedLess ? lo : hi) * binHz, minFrequency, peaks);
        }
    }
}

void SpectralPeakSelector::addPeak (const ReassignedSpectrum& spectrum, long bin, double freqHz, double minFrequency,
                                    Peaks& peaks) const
{
    if (! (freqHz >= minFrequency))
        return;

    const double maxSamples = maxTimeCorrection * sampleRate;
    const double time = spectrum.reassignedTime (bin);

    if (! (std::abs (time) < maxSamples))
        return;

    const double amplitude = spectrum.reassignedMagnitude (bin);
    const double phase = amplitude > phaseFloor ? spectrum.reassignedPhase (bin) : 0.0;
    const Breakpoint bp (freqHz, amplitude, 0.0, phase);
    peaks.emplace_back (time / sampleRate, bp, bin);
}

void SpectralPeakSelector::measurePhases (const ReassignedSpectrum& spectrum, Peaks::iterator begin, Peaks::iterator end)
{
    for (auto it = begin; it != end; ++it)
        it->breakpoint.phase = spectrum.reassignedPhase (it->bin);
}

} // namespace Additive
