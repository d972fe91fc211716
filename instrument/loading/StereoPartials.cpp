#include "instrument/loading/StereoPartials.h"

#include "additive/analysis/AnalysisPool.h"
#include "additive/analysis/Analyzer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace StereoPartials
{
namespace
{
    // Two analyses of one sinusoid differ by a fraction of a hertz; the
    // analysis resolves partials tens of hertz apart.
    constexpr double sameFrequency = 0.005;

    /** The lowest and highest frequency a partial reaches. */
    std::pair<double, double> frequencyRange (const Additive::Partial& partial)
    {
        auto range = std::make_pair (partial.first().frequency, partial.first().frequency);

        for (const auto& breakpoint : partial)
        {
            range.first = std::min (range.first, breakpoint.frequency);
            range.second = std::max (range.second, breakpoint.frequency);
        }

        return range;
    }

    /** The mid's partials by the stretches of time and the bands of
        frequency they pass through, so that a side partial is compared only
        with those around it. */
    class MidIndex
    {
    public:
        explicit MidIndex (const Additive::PartialList& mid)
        {
            for (const auto& partial : mid)
                if (partial.numBreakpoints() >= 2)
                {
                    const auto ordinal = static_cast<std::uint32_t> (partials.size());
                    partials.push_back (&partial);
                    forEachCell (partial, 0.0, [&] (std::uint64_t cell) { cells[cell].push_back (ordinal); });
                }
        }

        /** The mid partial overlapping side longest in time whose frequency
            at the middle of the overlap is the side's, within sameFrequency;
            null when there is none. Of two that overlap it as long, the
            earlier in the mid's list, so that every load of a sample locks
            its side the same way. */
        const Additive::Partial* follower (const Additive::Partial& side) const
        {
            std::vector<std::uint32_t> candidates;

            forEachCell (side, sameFrequency, [&] (std::uint64_t cell)
            {
                if (const auto found = cells.find (cell); found != cells.end())
                    candidates.insert (candidates.end(), found->second.begin(), found->second.end());
            });

            std::sort (candidates.begin(), candidates.end());
            candidates.erase (std::unique (candidates.begin(), candidates.end()), candidates.end());

            const Additive::Partial* best = nullptr;
            double bestOverlap = 0.0;
            const double sideStart = side.startTime(), sideEnd = side.endTime();

            for (const auto ordinal : candidates)
            {
                const Additive::Partial* candidate = partials[ordinal];
                const double from = std::max (sideStart, candidate->startTime());
                const double to = std::min (sideEnd, candidate->endTime());

                if (to - from <= bestOverlap)
                    continue;

                const double middle = 0.5 * (from + to);
                const double frequency = side.parametersAt (middle, 0.0).frequency;

                if (std::abs (frequency - candidate->parametersAt (middle, 0.0).frequency) <= sameFrequency * frequency)
                {
                    best = candidate;
                    bestOverlap = to - from;
                }
            }

            return best;
        }

    private:
        static constexpr double cellSeconds = 0.1;

        /** Calls visit with every cell of time and frequency the partial
            passes through, its frequencies widened by margin. */
        template <typename Visit>
        static void forEachCell (const Additive::Partial& partial, double margin, Visit&& visit)
        {
            const auto [low, high] = frequencyRange (partial);
            const auto firstBand = band (low * (1.0 - margin)), lastBand = band (high * (1.0 + margin));
            const auto lastTime = (std::int64_t) std::floor (partial.endTime() / cellSeconds);

            for (auto t = (std::int64_t) std::floor (partial.startTime() / cellSeconds); t <= lastTime; ++t)
                for (auto b = firstBand; b <= lastBand; ++b)
                    visit (((std::uint64_t) t << 32) ^ (std::uint64_t) (std::uint32_t) b);
        }

        /** Bands as wide as two frequencies the same may be apart. */
        static std::int64_t band (double frequency)
        {
            return (std::int64_t) std::floor (std::log (std::max (frequency, 1.0)) / std::log1p (2.0 * sameFrequency));
        }

        std::vector<const Additive::Partial*> partials;                    // those indexed, in the mid's order
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells; // their places in partials
    };

    /** The side's phase offset from the mid over their overlap, weighted by
        the side's amplitude. */
    double meanPhaseOffset (const Additive::Partial& side, const Additive::Partial& mid)
    {
        std::complex<double> sum;
        const double midStart = mid.startTime(), midEnd = mid.endTime();

        for (auto it = side.begin(); it != side.end(); ++it)
            if (it.time() >= midStart && it.time() <= midEnd)
                sum += std::polar (it->amplitude, it->phase - mid.parametersAt (it.time(), 0.0).phase);

        return std::arg (sum);
    }

    /** The side partial on the mid's breakpoint times where they overlap,
        its own breakpoints elsewhere. */
    Additive::Partial lockedTo (const Additive::Partial& side, const Additive::Partial& mid)
    {
        const double from = std::max (side.startTime(), mid.startTime());
        const double to = std::min (side.endTime(), mid.endTime());
        const double turn = meanPhaseOffset (side, mid);
        Additive::Partial locked;
        locked.setLabel (side.label());

        for (auto it = side.begin(); it != side.end(); ++it)
            if (it.time() < from || it.time() > to)
                locked.insert (it.time(), *it);

        for (auto it = mid.begin(); it != mid.end(); ++it)
        {
            if (it.time() < from || it.time() > to)
                continue;

            const auto own = side.parametersAt (it.time(), 0.0);
            locked.insert (it.time(), Additive::Breakpoint (it->frequency, own.amplitude, own.bandwidth,
                                                            std::remainder (it->phase + turn, 2.0 * M_PI)));
        }

        return locked;
    }
}

Additive::PartialList sideLockedToMid (const Additive::PartialList& mid, const Additive::PartialList& side)
{
    const MidIndex index (mid);
    std::vector<const Additive::Partial*> sides;
    sides.reserve (side.size());

    for (const auto& partial : side)
        sides.push_back (&partial);

    // Each side partial is locked on its own, reading the mid and its index
    // only: on the analysis' threads, each into its own place.
    std::vector<Additive::Partial> locked (sides.size());
    const auto helpers = Additive::Analyzer::defaultThreads() - 1;

    Additive::AnalysisPool::shared()->forEach (helpers, sides.size(), [&] (std::size_t i)
    {
        const auto& partial = *sides[i];
        const auto* follower = partial.numBreakpoints() >= 2 ? index.follower (partial) : nullptr;
        auto lockedPartial = follower != nullptr ? lockedTo (partial, *follower) : Additive::Partial();

        // The overlap may hold no breakpoint of the mid's: the side keeps
        // its own.
        locked[i] = lockedPartial.numBreakpoints() >= 2 ? std::move (lockedPartial) : partial;
    });

    Additive::PartialList result;

    for (auto& partial : locked)
        result.push_back (std::move (partial));

    return result;
}
} // namespace StereoPartials
