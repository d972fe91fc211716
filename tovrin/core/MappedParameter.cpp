/*
 * Routes scaled reads, scaled writes and previewed text through the derived class's two mapping
 * functions, and swaps NaN for the default before storing.
 */
#include "tovrin/core/MappedParameter.h"

#include <cmath>

namespace tovrin
{

void MappedParameter::setValue (double newValue)
{
    // Tested first because the base class's clamp lets NaN through.
    FloatParameter::setValue (std::isnan (newValue) ? getDefaultValue() : newValue);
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
