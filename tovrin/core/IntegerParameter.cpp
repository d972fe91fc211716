/*
 * Rounds on the way into storage, so scaled writes, which reach setValue through FloatParameter,
 * land on whole numbers too.
 */
#include "tovrin/core/IntegerParameter.h"

#include <cmath>

namespace tovrin
{

IntegerParameter::IntegerParameter (const std::string& name, int minValue, int maxValue, int defaultValue)
    : FloatParameter (name, minValue, maxValue, defaultValue)
{
    setDisplayPrecision (0);
}

std::string IntegerParameter::getDisplayText() const
{
    return formatFixed (getValue(), 0);
}

std::string IntegerParameter::getDisplayTextForScaledValue (double scaled) const
{
    // Rounded as setValue would, so the text matches what would be stored: 0.5 on 0 to 5 is 2.5
    // and reads "3".
    return formatFixed (std::round (fromScaledValue (scaled)), 0);
}

void IntegerParameter::setValue (double newValue)
{
    FloatParameter::setValue (std::round (newValue));
}

} // namespace tovrin
