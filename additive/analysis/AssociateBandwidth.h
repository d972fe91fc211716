#pragma once

#include "additive/analysis/SpectralPeak.h"

#include <complex>
#include <vector>

namespace Additive
{

class ReassignedSpectrum;

/** Gives each kept peak of a frame its bandwidth (noisiness): the energy of
    the frame's spectrum that the kept peaks, taken as stationary sinusoids,
    leave is their noise.

    Each kept peak owns the bins from halfway to its lower neighbour to
    halfway to its upper one (the lowest and the highest as far out on their
    open side as on the other). Its noise is the density of the noise in the
    middle of the two gaps beside it times those bins: in the middle fifth of
    a gap, both neighbours are taken out of each bin's complex value as
    stationary sinusoids (ReassignedSpectrum::stationaryValue), and what is
    left is noise. That is where the analysis window's main lobes leave the
    least of the partials, and taking them out as complex values cancels
    them far better than subtracting powers, so even a noise 60 dB under the
    harmonics is measured (the breath between a flute's harmonics, the bow's
    hiss). It is at most what the peak's bins hold beyond the peak as a
    sinusoid, so that where the peaks are themselves noise (a noise sample)
    the frame's energy is carried and not counted twice. A peak alone owns
    the spectrum from 0 to twice its frequency, and its noise is what it
    leaves there. Less noise than 1e-5 of the peak's energy is what the
    precision of its frequency leaves of a sinusoid, not noise, and is
    dropped. A peak that receives noise grows to carry it, and its bandwidth
    becomes the noise share of its energy.
*/
class AssociateBandwidth
{
public:
    using PeakIterator = Peaks::iterator;

    /** Sets the bandwidth and amplitude of every kept peak, [begin, end), from
        the spectrum of their frame; sampleRate relates its bins to the
        peaks' frequencies. Nothing is carried to the next frame. */
    void associateBandwidth (const ReassignedSpectrum& spectrum, double sampleRate, PeakIterator begin,
                             PeakIterator end);

private:
    double gapDensity (const ReassignedSpectrum& spectrum, std::size_t lower) const noexcept;
    static double binEnergies (const ReassignedSpectrum& spectrum, double from, double to) noexcept;

    // Scratch, reused from frame to frame: the kept peaks by frequency, their
    // frequencies in bins, values and energies as sinusoids, and the
    // densities of the gaps above them.
    std::vector<SpectralPeak*> byFrequency;
    std::vector<double> frequencies;
    std::vector<std::complex<double>> values;
    std::vector<double> energies;
    std::vector<double> densities;
};

} // namespace Additive
