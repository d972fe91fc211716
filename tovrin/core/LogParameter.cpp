#include "tovrin/core/LogParameter.h"

#include <algorithm>
#include <cmath>

namespace tovrin
{

LogParameter::LogParameter (const std::string& name, double minValue, double maxValue, double defaultValue)
    : FloatParameter (name, minValue, maxValue, defaultValue)
{
}

void LogParameter::setValue (double newValue)
{
    if (std::isnan (newValue))
        newValue = getDefaultValue();

    FloatParameter::setValue (std::clamp (newValue, getMinValue(), getMaxValue()));
}

double LogParameter::getScaledValue() const
{
    return toScaledValue (getValue());
}

double LogParameter::toScaledValue (double value) const
{
    const double clamped = std::clamp (value, getMinValue(), getMaxValue());
    return std::log (clamped / getMinValue()) / std::log (getMaxValue() / getMinValue());
}

double LogParameter::fromScaledValue (double scaled) const
{
    return getMinValue() * std::exp (std::clamp (scaled, 0.0, 1.0) * std::log (getMaxValue() / getMinValue()));
}

std::string LogParameter::getDisplayTextForScaledValue (double scaled) const
{
    return formatFixed (fromScaledValue (scaled), getDisplayPrecision());
}

void LogParameter::setScaledValue (double scaled)
{
    setValue (fromScaledValue (scaled));
}

} // namespace tovrin
