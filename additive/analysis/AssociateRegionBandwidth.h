#pragma once

#include "additive/analysis/SpectralPeak.h"

#include <cstddef>
#include <vector>

namespace Additive
{

/** Gives each kept peak of a frame its bandwidth (noisiness) as sounds were
    analysed before the noise was measured in the gaps between partials
    (AssociateBandwidth), so that projects saved then keep their sound. The
    energy of the peaks that thinning rejected is taken as noise, collected
    in overlapping frequency regions and handed to the kept peaks of each
    region in proportion to their amplitudes; a peak that receives noise
    grows to carry it, and its bandwidth becomes the noise share of its
    energy.

    Region k is centred at k * regionWidth / 2 Hz and regionWidth wide, so
    neighbouring regions overlap by half; a frequency between two centres is
    shared linearly between them. The two lowest regions give no noise to the
    peaks above them.
*/
class AssociateRegionBandwidth
{
public:
    using PeakIterator = Peaks::iterator;

    /** Throws InvalidArgument unless regionWidth > 0 and 0 < sampleRate (both
        checked in that order, and finite sample rates only), or when the
        regions would be too many to index. */
    AssociateRegionBandwidth (double regionWidth, double sampleRate);

    /** Sets the bandwidth and amplitude of every kept peak, [begin,
        rejectedBegin), from the noise of the rejected ones, [rejectedBegin,
        end). Nothing is carried to the next frame. */
    void associateBandwidth (PeakIterator begin, PeakIterator rejectedBegin, PeakIterator end);

    /** Sets one kept peak's bandwidth and amplitude from the current region
        sums. */
    void associate (SpectralPeak& peak) const;

    /** The number of regions: their centres run from 0 Hz to just below half
        the sample rate. */
    std::size_t numRegions() const noexcept { return peakAmplitudeSums.size(); }

private:
    // Where a frequency falls among the regions: the lower of the two regions
    // it is shared between (-1 below 0 Hz) and the share of the upper one.
    struct RegionPosition
    {
        int lower;
        double upperWeight;
    };

    RegionPosition positionOf (double frequency) const noexcept;
    void accumulate (std::vector<double>& sums, double frequency, double value) const noexcept;

    double regionRate;
    std::vector<double> peakAmplitudeSums;
    std::vector<double> noiseEnergySums;
};

} // namespace Additive
