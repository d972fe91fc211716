#include "additive/model/PartialUtils.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Additive
{

void PartialUtils::sortByStartTime (PartialList& partials)
{
    // Sorting (time, node) pairs in a vector keeps the comparisons away from
    // the scattered list nodes and breakpoint arrays.
    std::vector<std::pair<double, PartialList::iterator>> order;
    order.reserve (partials.size());

    for (auto it = partials.begin(); it != partials.end(); ++it)
        order.emplace_back (it->startTime(), it);

    std::stable_sort (order.begin(), order.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });

    // Relinking every node at the end, in sorted order, moves no partial.
    for (const auto& entry : order)
        partials.splice (partials.end(), partials, entry.second);
}

} // namespace Additive
