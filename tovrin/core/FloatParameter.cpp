/*
 * Clamps numbers as they are stored and converts them linearly to and from the 0 to 1 scale;
 * scaled writes end in the virtual setValue, so a derived class's rounding or NaN rule covers them
 * too.
 */
#include "tovrin/core/FloatParameter.h"

#include <algorithm>

namespace tovrin
{

FloatParameter::FloatParameter (const std::string& name, double minValue, double maxValue, double defaultValue)
    : Parameter (name, minValue, maxValue, defaultValue)
{
}

void FloatParameter::setValue (double newValue)
{
    // std::clamp passes a NaN through: it compares false with both ends.
    Parameter::setValue (std::clamp (newValue, getMinValue(), getMaxValue()));
}

std::string FloatParameter::getDisplayText() const
{
    return formatFixed (getValue(), getDisplayPrecision());
}

std::string FloatParameter::getDisplayTextForScaledValue (double scaled) const
{
    return formatFixed (fromScaledValue (scaled), getDisplayPrecision());
}

double FloatParameter::getScaledValue() const
{
    return toScaledValue (getValue());
}

double FloatParameter::toScaledValue (double value) const
{
    // With a range of -12 to 12, a value of 6 gives 18 / 24 = 0.75.
    const double range = getMaxValue() - getMinValue();
    // An empty range has only one place to be.
    return range == 0.0 ? 0.0 : (value - getMinValue()) / range;
}

double FloatParameter::fromScaledValue (double scaled) const
{
    // Not clamped: 1.5 on a range of 0 to 10 gives 15, which only setValue cuts to 10.
    return getMinValue() + scaled * (getMaxValue() - getMinValue());
}

void FloatParameter::setScaledValue (double scaled)
{
    setValue (fromScaledValue (scaled));
}

} // namespace tovrin
