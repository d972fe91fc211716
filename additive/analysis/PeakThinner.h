#pragma once

#include "additive/analysis/RadixOrder.h"
#include "additive/analysis/SpectralPeak.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Additive
{

/** Does Analyzer::thinPeaks (which describes the result) with scratch
    memory of its own, reused from frame to frame: one per thread.

    The greedy choice, strongest peak first, asks for every peak whether a
    kept one lies strictly within the resolution of it. Kept frequencies are
    filed in cells one resolution wide, so that the question looks at the
    two or three cells that can hold such a peak instead of searching a
    sorted list; the answer, and so the result, is the same. The peaks are
    ordered through small keys, sorted exactly as the peaks themselves would
    be (by a radix sort when their amplitudes differ), and moved once at the
    end.
*/
class PeakThinner
{
public:
    /** floorLevel and fadeLevel are linear amplitudes, resolution in Hz.
        Without keepsRejected the rejected peaks are erased, as the noise
        measured in the gaps has no use for them: only the kept ones are
        moved. */
    Peaks::iterator thin (Peaks& peaks, double frameTime, double resolution, double floorLevel, double fadeLevel,
                          bool keepsRejected = true);

private:
    void sortByAmplitude (const Peaks& peaks);
    bool nearAKeptPeak (double frequency, double resolution, double cellsPerHz) const;
    void keep (double frequency, double cellsPerHz);
    std::size_t cellOf (double frequency, double cellsPerHz) const noexcept;
    void forgetKept() noexcept;

    std::vector<OrderKey> order;
    std::vector<OrderKey> spare;
    std::vector<std::int32_t> cellFirst;   // per cell: its first kept peak, or -1
    std::vector<std::int32_t> keptNext;    // per kept peak: the next one in its cell, or -1
    std::vector<double> keptFrequencies;
    std::vector<std::size_t> usedCells;
    Peaks reordered;
};

} // namespace Additive
