/*
 * Maps a positive range to 0..1 by ratio, clamping the input in both directions.
 */
#include "tovrin/core/LogParameter.h"

#include <algorithm>
#include <cmath>

namespace tovrin
{

double LogParameter::toScaledValue (double value) const
{
    const double clamped = std::clamp (value, getMinValue(), getMaxValue());
    return std::log (clamped / getMinValue()) / std::log (getMaxValue() / getMinValue());
}

double LogParameter::fromScaledValue (double scaled) const
{
    // From 0.25 to 4, 0.75 gives 0.25 * 16^0.75 = 2.
    return getMinValue() * std::exp (std::clamp (scaled, 0.0, 1.0) * std::log (getMaxValue() / getMinValue()));
}

} // namespace tovrin
