#include "additive/model/PartialUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace Additive
{

void PartialUtils::sortByStartTime (PartialList& partials)
{
    // Each start time read once, in list order (a partial without
    // breakpoints throws here, before anything moves), away from the
    // scattered list nodes and breakpoint arrays; one that is not a number
    // (never an analysis') goes last, so that the sort has an order to keep.
    std::vector<double> starts;
    starts.reserve (partials.size());

    for (const Partial& partial : partials)
    {
        const double start = partial.startTime();
        starts.push_back (std::isnan (start) ? std::numeric_limits<double>::infinity() : start);
    }

    if (std::is_sorted (starts.begin(), starts.end()))
        return;

    // Places in the list (a list of 2^32 partials would take hundreds of
    // gigabytes), sorted by start time and then place, which keeps equal
    // ones in order without the room a stable sort takes beside what it
    // sorts: 12 bytes a partial at most, for lists of millions that are
    // sorted when they are biggest.
    std::vector<std::uint32_t> order (starts.size());
    std::iota (order.begin(), order.end(), std::uint32_t { 0 });
    std::sort (order.begin(), order.end(), [&starts] (std::uint32_t a, std::uint32_t b)
               { return starts[a] < starts[b] || (starts[a] == starts[b] && a < b); });
    std::vector<double>().swap (starts);

    std::vector<PartialList::iterator> nodes;
    nodes.reserve (order.size());

    for (auto it = partials.begin(); it != partials.end(); ++it)
        nodes.push_back (it);

    // Relinking every node at the end, in sorted order, moves no partial.
    for (const std::uint32_t place : order)
        partials.splice (partials.end(), partials, nodes[place]);
}

} // namespace Additive
