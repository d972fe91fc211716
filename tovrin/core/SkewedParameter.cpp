/*
 * Bends the linear 0..1 position by a power: skew on the way to a value, 1 / skew on the way back.
 */
#include "tovrin/core/SkewedParameter.h"

#include <algorithm>
#include <cmath>

namespace tovrin
{

SkewedParameter::SkewedParameter (const std::string& name, double minValue, double maxValue, double defaultValue,
                                  double skewFactor)
    : MappedParameter (name, minValue, maxValue, defaultValue),
      skew (skewFactor > 0.0 ? skewFactor : 1.0)
{
}

double SkewedParameter::toScaledValue (double value) const
{
    // The class name matters: an unqualified call would come back here and recurse without end.
    const double linear = std::clamp (FloatParameter::toScaledValue (value), 0.0, 1.0);
    return std::pow (linear, 1.0 / skew);
}

double SkewedParameter::fromScaledValue (double scaled) const
{
    // With a skew of 2 on 0 to 100, 0.5 becomes 0.25 and gives 25.
    const double linear = std::pow (std::clamp (scaled, 0.0, 1.0), skew);
    return getMinValue() + linear * (getMaxValue() - getMinValue());
}

} // namespace tovrin
