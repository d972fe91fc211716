#include "additive/analysis/RadixOrder.h"

#include <cmath>
#include <cstring>

namespace Additive
{

namespace
{
    constexpr int digits = 8;
    constexpr int firstDigit = 4;

    std::uint64_t bitsOf (const OrderKey& k, std::uint64_t flip) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, &k.value, sizeof (bits));
        return bits ^ flip;
    }

    bool distinctNonNegative (const std::vector<OrderKey>& keys) noexcept
    {
        for (const OrderKey& k : keys)
            if (std::signbit (k.value) || std::isnan (k.value))
                return false;

        return true;
    }

    bool hasEqualNeighbours (const std::vector<OrderKey>& keys) noexcept
    {
        for (std::size_t i = 1; i < keys.size(); ++i)
            if (keys[i].value == keys[i - 1].value)
                return true;

        return false;
    }
}

bool radixOrder (std::vector<OrderKey>& keys, std::vector<OrderKey>& spare, bool largestFirst)
{
    if (! distinctNonNegative (keys))
        return false;

    if (keys.size() < 2)
        return true;

    // Least significant byte first over the upper half of the bits of
    // non-negative doubles, whose order as integers is their order as
    // numbers; inverted for the largest first. Bytes that all keys share are
    // skipped. The upper half (the exponent and 20 bits of the mantissa)
    // nearly always tells the values apart; an insertion sort, which then
    // has almost nothing to move, settles the rest.
    const std::uint64_t flip = largestFirst ? ~std::uint64_t (0) : 0;
    std::size_t counts[digits][256] = {};

    for (const OrderKey& k : keys)
    {
        const std::uint64_t bits = bitsOf (k, flip);

        for (int d = firstDigit; d < digits; ++d)
            ++counts[d][(bits >> (8 * d)) & 0xff];
    }

    spare.resize (keys.size());

    for (int d = firstDigit; d < digits; ++d)
    {
        std::size_t* count = counts[d];

        if (count[(bitsOf (keys.front(), flip) >> (8 * d)) & 0xff] == keys.size())
            continue;

        std::size_t position = 0;

        for (int value = 0; value < 256; ++value)
        {
            const std::size_t here = count[value];
            count[value] = position;
            position += here;
        }

        for (const OrderKey& k : keys)
            spare[count[(bitsOf (k, flip) >> (8 * d)) & 0xff]++] = k;

        keys.swap (spare);
    }

    for (std::size_t i = 1; i < keys.size(); ++i)
    {
        const OrderKey key = keys[i];
        const std::uint64_t bits = bitsOf (key, flip);
        std::size_t j = i;

        for (; j > 0 && bitsOf (keys[j - 1], flip) > bits; --j)
            keys[j] = keys[j - 1];

        keys[j] = key;
    }

    return ! hasEqualNeighbours (keys);
}

} // namespace Additive
