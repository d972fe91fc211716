#include "additive/analysis/PeakThinner.h"

#include "additive/analysis/RadixOrder.h"

#include <algorithm>
#include <cmath>

namespace Additive
{

namespace
{
    // Frequencies beyond this many resolutions share the last cell: still
    // right, only slower, and the grid stays small whatever the input.
    constexpr std::size_t maxCells = std::size_t (1) << 20;
}

std::size_t PeakThinner::cellOf (double frequency, double cellsPerHz) const noexcept
{
    // Monotonic in the frequency, clamped included, which is all that the
    // search needs: every f in (lo, hi) lies in a cell from cellOf (lo) to
    // cellOf (hi). The whole cells below x: below 1 (or NaN) the first
    // cell, and as the last cell is a whole number, x lies below it exactly
    // when its whole part does.
    const double x = frequency * cellsPerHz;

    if (! (x >= 1.0))
        return 0;

    const auto last = static_cast<double> (cellFirst.size() - 1);
    return x < last ? static_cast<std::size_t> (x) : cellFirst.size() - 1;
}

void PeakThinner::sortByAmplitude (const Peaks& peaks)
{
    const auto fill = [this, &peaks] {
        order.resize (peaks.size());

        for (std::size_t i = 0; i < peaks.size(); ++i)
            order[i] = { peaks[i].amplitude(), static_cast<std::uint32_t> (i) };
    };

    // Distinct amplitudes have one order, however it is found. Equal ones
    // are left to std::sort with the comparisons of
    // SpectralPeak::sort_greater_amplitude, which orders them as it would
    // order the peaks themselves.
    fill();

    if (radixOrder (order, spare, true))
        return;

    fill();
    std::sort (order.begin(), order.end(), [] (const OrderKey& a, const OrderKey& b) { return a.value > b.value; });
}

bool PeakThinner::nearAKeptPeak (double frequency, double resolution, double cellsPerHz) const
{
    // As in a sorted search: the nearest kept frequency above f - res is
    // below f + res.
    const double lo = frequency - resolution;
    const double hi = frequency + resolution;
    const std::size_t last = cellOf (hi, cellsPerHz);

    for (std::size_t cell = cellOf (lo, cellsPerHz); cell <= last; ++cell)
        for (std::int32_t k = cellFirst[cell]; k >= 0; k = keptNext[static_cast<std::size_t> (k)])
        {
            const double g = keptFrequencies[static_cast<std::size_t> (k)];

            if (g > lo && g < hi)
                return true;
        }

    return false;
}

void PeakThinner::keep (double frequency, double cellsPerHz)
{
    const std::size_t cell = cellOf (frequency, cellsPerHz);

    if (cellFirst[cell] < 0)
        usedCells.push_back (cell);

    keptNext.push_back (cellFirst[cell]);
    cellFirst[cell] = static_cast<std::int32_t> (keptFrequencies.size());
    keptFrequencies.push_back (frequency);
}

void PeakThinner::forgetKept() noexcept
{
    for (const std::size_t cell : usedCells)
        cellFirst[cell] = -1;

    usedCells.clear();
    keptNext.clear();
    keptFrequencies.clear();
}

Peaks::iterator PeakThinner::thin (Peaks& peaks, double frameTime, double resolution, double floorLevel,
                                   double fadeLevel, bool keepsRejected)
{
    sortByAmplitude (peaks);

    // Peaks reassigned to before the start of the signal are dropped outright.
    order.erase (std::remove_if (order.begin(), order.end(),
                                 [&peaks, frameTime] (const OrderKey& k) { return peaks[k.index].time + frameTime < 0.0; }),
                 order.end());

    // Cells up to the highest frequency; nothing is near anything at a
    // resolution of 0.
    const bool spaced = resolution > 0.0;
    const double cellsPerHz = spaced ? 1.0 / resolution : 0.0;

    if (spaced)
    {
        double highest = 0.0;

        for (const OrderKey& k : order)
            highest = std::max (highest, peaks[k.index].frequency());

        const double cells = std::floor (highest / resolution) + 2.0;
        const std::size_t wanted = cells < static_cast<double> (maxCells) ? static_cast<std::size_t> (cells) : maxCells;

        if (cellFirst.size() < wanted)
            cellFirst.resize (wanted, -1);
    }

    auto boundary = order.begin();

    for (auto it = order.begin(); it != order.end(); ++it)
    {
        SpectralPeak& peak = peaks[it->index];
        const double f = peak.frequency();
        const double a = peak.amplitude();

        if (a <= floorLevel)
            continue;

        if (spaced && nearAKeptPeak (f, resolution, cellsPerHz))
            continue;

        if (a < fadeLevel)
            peak.breakpoint.amplitude = a * (1.0 - (fadeLevel - a) / (fadeLevel - floorLevel));

        if (spaced)
            keep (f, cellsPerHz);

        if (it != boundary)
            std::iter_swap (it, boundary);

        ++boundary;
    }

    forgetKept();

    const auto keptCount = boundary - order.begin();
    reordered.clear();

    const auto moved = keepsRejected ? order.end() : boundary;

    for (auto it = order.begin(); it != moved; ++it)
        reordered.push_back (peaks[it->index]);

    // In the caller's own vector, which never grows here: iterators taken
    // before stay valid.
    peaks.assign (reordered.begin(), reordered.end());
    return peaks.begin() + keptCount;
}

} // namespace Additive
