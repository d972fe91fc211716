/*
 * Keeps a frequency within its range and maps it to a 0..1 scale through logarithms taken once at
 * construction, which both directions of the mapping share.
 */
#include "tovrin/core/FrequencyParameter.h"

#include <algorithm>
#include <cmath>

namespace tovrin
{

// Both bounds must be above 0 and must differ, since toScaledValue divides by logRange.
FrequencyParameter::FrequencyParameter (const std::string& name, double minHz, double maxHz, double defaultHz)
    : Parameter (name, minHz, maxHz, defaultHz),
      logMin (std::log (minHz)),
      logRange (std::log (maxHz) - std::log (minHz))
{
}

void FrequencyParameter::setValue (double hz)
{
    // Replaced before the clamp: every comparison with NaN is false, so std::clamp would pass it
    // on.
    if (std::isnan (hz))
        hz = getDefaultValue();

    Parameter::setValue (std::clamp (hz, getMinValue(), getMaxValue()));
}

std::string FrequencyParameter::getDisplayText() const
{
    return textFor (getValue());
}

std::string FrequencyParameter::getDisplayTextForScaledValue (double scaled) const
{
    return textFor (fromScaledValue (scaled));
}

std::string FrequencyParameter::textFor (double hz) const
{
    if (hz >= 1000.0)
        return formatFixed (hz / 1000.0, getDisplayPrecision()) + " kHz";
    return formatFixed (hz, getDisplayPrecision()) + " Hz";
}

double FrequencyParameter::getScaledValue() const
{
    return toScaledValue (getValue());
}

double FrequencyParameter::toScaledValue (double hz) const
{
    return (std::log (hz) - logMin) / logRange;
}

void FrequencyParameter::setScaledValue (double scaled)
{
    setValue (fromScaledValue (scaled));
}

double FrequencyParameter::fromScaledValue (double scaled) const
{
    // From 20 to 20000 Hz, 0.5 gives the geometric middle, about 632 Hz.
    return std::exp (scaled * logRange + logMin);
}

} // namespace tovrin
