/*
 * Spreads the squared amplitudes of a frame's rejected peaks, and the amplitudes of its kept
 * peaks, over the same overlapping regions, then gives each kept peak a share of the noise. Both
 * sums must be complete before the first peak is given its share, since each share is divided by a
 * region's total. The sums live in the object between calls, so they are zeroed after each frame.
 */
#include "additive/analysis/AssociateRegionBandwidth.h"

#include "additive/model/Exception.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Additive
{

namespace
{
    std::size_t regionCount (double regionWidth, double sampleRate)
    {
        // Written as a negated comparison so that NaN is rejected too.
        if (! (regionWidth > 0.0))
            throw InvalidArgument ("The regionWidth must be greater than 0 Hz.", ADDITIVE_WHERE);

        if (! (sampleRate > 0.0))
            throw InvalidArgument ("The sample rate must be greater than 0 Hz.", ADDITIVE_WHERE);

        if (std::isinf (sampleRate))
            throw InvalidArgument ("The sample rate must be finite.", ADDITIVE_WHERE);

        // Region indices are ints.
        const double count = std::trunc (sampleRate / regionWidth);

        // Also catches a quotient that overflowed to infinity because the width is tiny.
        if (! (count < static_cast<double> (INT_MAX)))
            throw InvalidArgument ("The regionWidth is too small for the sample rate.", ADDITIVE_WHERE);

        return static_cast<std::size_t> (count);
    }
}

// The second vector takes its size from the first, so the members must stay declared in this
// order.
AssociateRegionBandwidth::AssociateRegionBandwidth (double regionWidth, double sampleRate)
    : regionRate (2.0 / regionWidth),
      peakAmplitudeSums (regionCount (regionWidth, sampleRate), 0.0),
      noiseEnergySums (peakAmplitudeSums.size(), 0.0)
{
}

// With regions 2000 Hz wide, 5400 Hz gives x = 5.4: region 5 (centre 5000 Hz) takes 0.6 and region
// 6 takes 0.4. Beyond x = n everything goes to the last region.
AssociateRegionBandwidth::RegionPosition AssociateRegionBandwidth::positionOf (double frequency) const noexcept
{
    const double x = frequency * regionRate;
    const double n = static_cast<double> (numRegions());
    const double whole = std::floor (x);

    // std::min before the conversion keeps it defined for any x.
    const int lower = x < 0.0 ? -1 : static_cast<int> (std::min (n - 1.0, whole));
    const double upperWeight = x > n ? 0.0 : x - whole;
    return { lower, upperWeight };
}

void AssociateRegionBandwidth::accumulate (std::vector<double>& sums, double frequency, double value) const noexcept
{
    const RegionPosition pos = positionOf (frequency);
    const int upper = pos.lower + 1;

    if (upper < static_cast<int> (sums.size()))
        sums[static_cast<std::size_t> (upper)] += value * pos.upperWeight;

    if (pos.lower >= 0)
        sums[static_cast<std::size_t> (pos.lower)] += value * (1.0 - pos.upperWeight);
}

void AssociateRegionBandwidth::associateBandwidth (PeakIterator begin, PeakIterator rejectedBegin, PeakIterator end)
{
    // With no kept peak there is nobody to take the noise, and the sums are still zero.
    if (begin == rejectedBegin)
        return;

    for (auto it = begin; it != rejectedBegin; ++it)
        if (it->frequency() > 0.0)
            accumulate (peakAmplitudeSums, it->frequency(), it->amplitude());

    for (auto it = rejectedBegin; it != end; ++it)
        if (it->frequency() > 0.0)
            accumulate (noiseEnergySums, it->frequency(), it->amplitude() * it->amplitude());

    for (auto it = begin; it != rejectedBegin; ++it)
        associate (*it);

    std::fill (peakAmplitudeSums.begin(), peakAmplitudeSums.end(), 0.0);
    std::fill (noiseEnergySums.begin(), noiseEnergySums.end(), 0.0);
}

// Needs sums that already include this peak, so that the regions it divides by hold its own
// amplitude.
void AssociateRegionBandwidth::associate (SpectralPeak& peak) const
{
    Breakpoint& bp = peak.breakpoint;
    bp.bandwidth = 0.0;

    double noise = 0.0;

    if (! (bp.frequency < 0.0))
    {
        const RegionPosition pos = positionOf (bp.frequency);
        const int lo = pos.lower;
        const double w = pos.upperWeight;
        const double a = bp.amplitude;
        const auto n = static_cast<int> (numRegions());

        // The peak's share of each region's noise follows its share of the
        // region's peak amplitude; regions 0 and 1 give nothing.
        if (lo + 1 < n && w != 0.0 && lo >= 1)
        {
            // A peak exactly on a centre (w = 0) added nothing to the upper region, whose sum may
            // be zero; skipping it avoids 0 / 0.
            const auto up = static_cast<std::size_t> (lo + 1);
            noise += noiseEnergySums[up] * w * a / peakAmplitudeSums[up];
        }

        if (lo >= 2)
        {
            const auto low = static_cast<std::size_t> (lo);
            noise += a * (1.0 - w) * noiseEnergySums[low] / peakAmplitudeSums[low];
        }
    }

    bp.addNoiseEnergy (noise);
}

} // namespace Additive
