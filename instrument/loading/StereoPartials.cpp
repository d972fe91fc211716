#include "instrument/loading/StereoPartials.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <unordered_set>
#include <vector>

namespace StereoPartials
{
namespace
{
    // The mid's partials by the stretches of time they sound in, so that a
    // side partial is compared only with those around it.
    constexpr double binSeconds = 0.05;

    // Two analyses of one sinusoid differ by a fraction of a hertz; the
    // analysis resolves partials tens of hertz apart.
    constexpr double sameFrequency = 0.005;

    class MidIndex
    {
    public:
        explicit MidIndex (const Additive::PartialList& mid)
        {
            for (const auto& partial : mid)
            {
                if (partial.numBreakpoints() < 2)
                    continue;

                const auto last = bin (partial.endTime());

                if (last >= (long) bins.size())
                    bins.resize ((size_t) last + 1);

                for (auto b = bin (partial.startTime()); b <= last; ++b)
                    bins[(size_t) b].push_back (&partial);
            }
        }

        /** The mid partial overlapping side longest in time whose frequency
            at the middle of the overlap is the side's, within sameFrequency;
            null when there is none. */
        const Additive::Partial* follower (const Additive::Partial& side) const
        {
            const Additive::Partial* best = nullptr;
            double bestOverlap = 0.0;
            std::unordered_set<const Additive::Partial*> seen;
            const auto last = std::min<long> (bin (side.endTime()), (long) bins.size() - 1);

            for (auto b = bin (side.startTime()); b <= last; ++b)
            {
                for (const auto* candidate : bins[(size_t) b])
                {
                    if (! seen.insert (candidate).second)
                        continue;

                    const double from = std::max (side.startTime(), candidate->startTime());
                    const double to = std::min (side.endTime(), candidate->endTime());
                    const double middle = 0.5 * (from + to);

                    const double frequency = side.parametersAt (middle, 0.0).frequency;

                    if (to - from <= bestOverlap
                        || std::abs (frequency - candidate->parametersAt (middle, 0.0).frequency) > sameFrequency * frequency)
                        continue;

                    best = candidate;
                    bestOverlap = to - from;
                }
            }

            return best;
        }

    private:
        static long bin (double time) { return std::max (0L, (long) std::floor (time / binSeconds)); }

        std::vector<std::vector<const Additive::Partial*>> bins;
    };

    /** The side's phase offset from the mid over their overlap, weighted by
        the side's amplitude. */
    double meanPhaseOffset (const Additive::Partial& side, const Additive::Partial& mid)
    {
        std::complex<double> sum;

        for (auto it = side.begin(); it != side.end(); ++it)
            if (it.time() >= mid.startTime() && it.time() <= mid.endTime())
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
    Additive::PartialList locked;

    for (const auto& partial : side)
    {
        const auto* follower = partial.numBreakpoints() >= 2 ? index.follower (partial) : nullptr;
        auto lockedPartial = follower != nullptr ? lockedTo (partial, *follower) : Additive::Partial();

        // The overlap may hold no breakpoint of the mid's: the side keeps
        // its own.
        locked.push_back (lockedPartial.numBreakpoints() >= 2 ? std::move (lockedPartial) : partial);
    }

    return locked;
}
} // namespace StereoPartials
