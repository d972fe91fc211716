/*
 * Works out the morphed records for the keys between neighbouring roots. The roots are put in
 * order first, then each zone at a lower root is paired with each zone at the next one up. A
 * pair's mid, side and held side are morphed separately, each giving one result per key, and are
 * joined again by index. The breakpoints made so far are counted along the way and decide whether
 * another pair of roots is begun.
 */
#include "instrument/voices/MorphRecords.h"

#include "additive/synthesis/RecordMorph.h"
#include "instrument/RunBeside.h"

#include <algorithm>
#include <future>
#include <set>

namespace
{
    /** One part of two zones' sounds (their mid, side or held side)
        morphed at each weight; none where both are silent. */
    std::vector<Additive::PartialStructs> morphsOf (const Additive::PartialStructs& lower, double lowerPitch,
                                                    const Additive::PartialStructs& upper, double upperPitch,
                                                    const std::vector<double>& weights, double interval)
    {
        std::vector<Additive::PartialStructs> made;

        // The empty results still number one per weight, because build() reads each part at the
        // same index k.
        if ((lower == nullptr || lower->empty()) && (upper == nullptr || upper->empty()))
        {
            made.resize (weights.size());
            return made;
        }

        const Additive::RecordMorph morph (lower, lowerPitch, upper, upperPitch);

        // The split at 0.5 has to agree with heavier(): the records are made for the pitch that
        // build() stores beside them.
        for (const double weight : weights)
            made.push_back (morph.at (weight, weight <= 0.5 ? lowerPitch : upperPitch, interval));

        return made;
    }

    std::size_t breakpointsOf (const Additive::PartialStructs& records)
    {
        std::size_t count = 0;

        if (records != nullptr)
            for (const auto& record : *records)
                count += record.breakpoints.size();

        return count;
    }
}

std::vector<MorphRecords::Key> MorphRecords::build (const std::vector<ZoneRecords>& zones, const ZoneMap& map,
                                                    double rate)
{
    std::vector<Key> keys;

    // Written as a negation so that a NaN rate is turned away too, before the division below.
    if (! (rate > 0.0))
        return keys;

    // The set sorts the roots and merges layers that share one, whatever order the map has them
    // in.
    std::set<int> roots;

    for (int i = 0; i < std::min (map.size(), (int) zones.size()); ++i)
        roots.insert (map[i].rootKey());

    const double interval = 1.0 / rate;
    std::size_t held = 0;

    // The limit is tested only between pairs of roots, so a pair once begun is finished for all
    // its layers and held can end above maxBreakpoints.
    for (auto root = roots.begin(); root != roots.end() && std::next (root) != roots.end() && held < maxBreakpoints; ++root)
    {
        const int low = *root, high = *std::next (root);
        std::vector<double> weights;

        // Roots 60 and 64 give keys 61, 62 and 63 the weights 0.25, 0.5 and 0.75.
        for (int key = low + 1; key < high; ++key)
            weights.push_back (double (key - low) / double (high - low));

        if (weights.empty())
            continue;

        for (int lower = 0; lower < std::min (map.size(), (int) zones.size()); ++lower)
        {
            for (int upper = 0; upper < std::min (map.size(), (int) zones.size()); ++upper)
            {
                if (map[lower].rootKey() != low || map[upper].rootKey() != high)
                    continue;

                const ZoneRecords& from = zones[(size_t) lower];
                const ZoneRecords& to = zones[(size_t) upper];
                const auto part = [&from, &to, &weights, interval] (Additive::PartialStructs ZoneRecords::*which)
                { return morphsOf (from.*which, from.pitch, to.*which, to.pitch, weights, interval); };

                // The lambdas refer to locals of this iteration, so both results are fetched
                // before it ends.
                auto side = runBeside ([&part] { return part (&ZoneRecords::side); });
                auto heldSide = runBeside ([&part] { return part (&ZoneRecords::heldSide); });
                const auto mid = part (&ZoneRecords::mid);
                const auto sides = side.get();
                const auto heldSides = heldSide.get();

                for (size_t k = 0; k < weights.size(); ++k)
                {
                    const int zone = heavier (lower, upper, weights[k]);
                    const ZoneRecords& own = zones[(size_t) zone];
                    held += breakpointsOf (mid[k]) + breakpointsOf (sides[k]) + breakpointsOf (heldSides[k]);
                    keys.push_back ({ low + 1 + (int) k, lower, upper, zone,
                                      { mid[k], sides[k], heldSides[k], own.pitch, own.envelope } });
                }
            }
        }
    }

    return keys;
}
