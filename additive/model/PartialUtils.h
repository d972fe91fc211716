#pragma once

#include "additive/model/Partial.h"

namespace Additive
{
namespace PartialUtils
{
    /** Orders partials by their start time; both must have breakpoints. */
    struct compareStartTimeLess
    {
        bool operator() (const Partial& a, const Partial& b) const { return a.startTime() < b.startTime(); }
    };

    /** Sorts partials by start time, keeping the order of equal ones: the
        order list::sort with compareStartTimeLess gives, reading each start
        time once instead of at every comparison. The partials must have
        breakpoints; throws InvalidPartial, changing nothing, if one has
        none. */
    void sortByStartTime (PartialList& partials);
}
} // namespace Additive
