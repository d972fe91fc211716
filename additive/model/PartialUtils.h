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
}
} // namespace Additive
