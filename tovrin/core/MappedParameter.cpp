/*
 * Puts a NaN fallback and a clamp in front of storage, and routes the scaled operations through
 * the two mapping functions that subclasses override.
 */
#include "tovrin/core/MappedParameter.h"

#include <algorithm>
#include <cmath>

namespace tovrin
{

void MappedParameter::setValue (double newValue)
{
    // Must come before the clamp, whose comparisons are all false for NaN.
    if (std::isnan (newValue))
        newValue = getDefaultValue();

    FloatParameter::setValue (std::clamp (newValue, getMinValue(), getMaxValue()));
}

double MappedParameter::getScaledValue() const
{
    return toScaledValue (getValue());
}

std::string MappedParameter::getDisplayTextForScaledValue (double scaled) const
{
    return formatFixed (fromScaledValue (scaled), getDisplayPrecision());
}

void MappedParameter::setScaledValue (double scaled)
{
    setValue (fromScaledValue (scaled));
}

} // namespace tovrin
