#include "additive/analysis/AssociateBandwidth.h"

#include "additive/analysis/ReassignedSpectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Additive
{

namespace
{
    // A peak's frequency is measured to about 0.005 bins, which leaves about
    // 1e-5 of a strong sinusoid's energy in the bins around it: less than
    // that is not noise.
    constexpr double residueFloor = 1.0e-5;
    constexpr double gapShare = 0.2;
}

void AssociateBandwidth::associateBandwidth (const ReassignedSpectrum& spectrum, double sampleRate, PeakIterator begin,
                                             PeakIterator end)
{
    byFrequency.clear();

    for (auto it = begin; it != end; ++it)
    {
        it->breakpoint.bandwidth = 0.0;

        if (it->frequency() > 0.0)
            byFrequency.push_back (&*it);
    }

    // Peaks already in order of rising frequency, none equal, have no other
    // order: the sort is left out.
    const auto lower = [] (const SpectralPeak* a, const SpectralPeak* b) { return a->frequency() < b->frequency(); };
    const auto notRising = [&lower] (const SpectralPeak* a, const SpectralPeak* b) { return ! lower (a, b); };

    if (std::adjacent_find (byFrequency.begin(), byFrequency.end(), notRising) != byFrequency.end())
        std::sort (byFrequency.begin(), byFrequency.end(), lower);

    const double binsPerHz = static_cast<double> (spectrum.size()) / sampleRate;
    const std::size_t count = byFrequency.size();

    if (count == 0)
        return;

    frequencies.resize (count);
    values.resize (count);
    energies.resize (count);

    for (std::size_t i = 0; i < count; ++i)
    {
        frequencies[i] = byFrequency[i]->frequency() * binsPerHz;
        values[i] = spectrum.stationaryValue (frequencies[i]);
        energies[i] = std::norm (values[i]);
    }

    // The noise density (energy per bin) in the middle of each gap between
    // neighbours, where what their main lobes leave is noise.
    densities.resize (count);

    for (std::size_t i = 0; i + 1 < count; ++i)
        densities[i] = gapDensity (spectrum, i);

    for (std::size_t i = 0; i < count; ++i)
    {
        double noise = 0.0;

        if (count == 1)
        {
            // Alone, it owns the spectrum: its noise is what it leaves there.
            noise = binEnergies (spectrum, 0.0, 2.0 * frequencies[0]) - energies[0];
        }
        else
        {
            const double lowerHalf = 0.5 * (i > 0 ? frequencies[i] - frequencies[i - 1] : frequencies[1] - frequencies[0]);
            const double upperHalf = 0.5 * (i + 1 < count ? frequencies[i + 1] - frequencies[i] : frequencies[i] - frequencies[i - 1]);
            const double between = lowerHalf * densities[i > 0 ? i - 1 : 0] + upperHalf * densities[i + 1 < count ? i : i - 1];
            const double left = binEnergies (spectrum, frequencies[i] - lowerHalf, frequencies[i] + upperHalf) - energies[i];
            noise = std::min (between, left);
        }

        if (noise > residueFloor * energies[i])
            byFrequency[i]->breakpoint.addNoiseEnergy (noise);
    }
}

double AssociateBandwidth::binEnergies (const ReassignedSpectrum& spectrum, double from, double to) noexcept
{
    // From the first bin at or above from up to the last below to, so that
    // neighbouring cells, whose edges meet, count every bin once.
    const auto first = static_cast<long> (std::ceil (std::max (0.0, from)));
    const auto stop = static_cast<long> (std::ceil (std::min (static_cast<double> (spectrum.size() / 2), to)));
    return first < stop ? spectrum.energyOfBins (static_cast<std::size_t> (first), static_cast<std::size_t> (stop)) : 0.0;
}

double AssociateBandwidth::gapDensity (const ReassignedSpectrum& spectrum, std::size_t i) const noexcept
{
    const double middle = 0.5 * (frequencies[i] + frequencies[i + 1]);
    const double reach = gapShare * 0.5 * (frequencies[i + 1] - frequencies[i]);
    auto first = static_cast<long> (std::ceil (middle - reach));
    auto last = static_cast<long> (std::floor (middle + reach));

    if (last < first)
        first = last = static_cast<long> (std::round (middle));

    // The two neighbours taken out of each bin as stationary sinusoids;
    // farther ones have no main lobe there.
    const std::complex<double> lower = values[i], upper = values[i + 1];
    double sum = 0.0;

    for (long k = first; k <= last; ++k)
    {
        const auto bin = static_cast<double> (k);
        sum += std::norm (spectrum.binValue (k) - lower * spectrum.lobeAmplitude (bin - frequencies[i])
                          - upper * spectrum.lobeAmplitude (bin - frequencies[i + 1]));
    }

    sum *= spectrum.energyPerSquare();
    return std::max (0.0, sum / static_cast<double> (last - first + 1));
}

} // namespace Additive
