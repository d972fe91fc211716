#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Additive
{

/** A value and the index of what it belongs to, for ordering things by
    their values without moving them. */
struct OrderKey
{
    double value;
    std::uint32_t index;
};

/** Sorts keys by value, largest first or smallest first, by a radix sort
    over the bits of the values, which has none of a comparison sort's
    mispredicted branches. spare is scratch memory. Returns false, leaving
    the keys in some order, unless every value is a non-negative number (no
    NaN, no -0) and no two are equal: only then is the order the one every
    sort gives. */
bool radixOrder (std::vector<OrderKey>& keys, std::vector<OrderKey>& spare, bool largestFirst);

} // namespace Additive
