/*
 * Maps a value linearly between the parameter's own range and 0 to 1, and prints it with the
 * display precision.
 */
#include "tovrin/FloatParameter.h"

namespace tovrin {

FloatParameter::FloatParameter(const std::string& name, double minValue, double maxValue,
                               double defaultValue)
    : Parameter(name, minValue, maxValue, defaultValue)
{
}

std::string FloatParameter::getDisplayText() const
{
    return formatFixed(getValue(), getDisplayPrecision());
}

double FloatParameter::getScaledValue() const
{
    const double range = getMaxValue() - getMinValue();
    // An empty range has only one place to be.
    return range == 0.0 ? 0.0 : (getValue() - getMinValue()) / range;
}

void FloatParameter::setScaledValue(double scaled)
{
    // Inverse of getScaledValue: with a range of 20 to 220, 0.25 gives 20 + 0.25 * 200 = 70.
    setValue(getMinValue() + scaled * (getMaxValue() - getMinValue()));
}

} // namespace tovrin
