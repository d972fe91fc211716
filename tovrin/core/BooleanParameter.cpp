/*
 * Keeps an on/off state in an atomic flag, from which the current value and its text are read.
 * Both setters go through setValue, so one threshold decides the state.
 */
#include "tovrin/core/BooleanParameter.h"

namespace tovrin
{

BooleanParameter::BooleanParameter (const std::string& name, bool initiallyOn)
    : Parameter (name, 0.0, 1.0, initiallyOn ? 1.0 : 0.0),
      on (initiallyOn)
{
}

std::string BooleanParameter::getDisplayText() const
{
    return on.load (std::memory_order_relaxed) ? "Enabled" : "Disabled";
}

std::string BooleanParameter::getDisplayTextForScaledValue (double scaled) const
{
    // Exactly 0.5 reads as "Disabled", matching the strict test in setValue.
    return scaled > 0.5 ? "Enabled" : "Disabled";
}

double BooleanParameter::getScaledValue() const
{
    return getValue();
}

double BooleanParameter::toScaledValue (double value) const
{
    return value > 0.5 ? 1.0 : 0.0;
}

double BooleanParameter::getValue() const
{
    return on.load (std::memory_order_relaxed) ? 1.0 : 0.0;
}

void BooleanParameter::setValue (double newValue)
{
    // Strictly above the middle; NaN compares false and turns it off.
    on.store (newValue > 0.5, std::memory_order_relaxed);
    // The flag is already stored, so getValue returns the new state during this call. The base
    // gets the number as given: 0.7 stays 0.7, while getValue returns 1.0.
    Parameter::setValue (newValue);
}

void BooleanParameter::setScaledValue (double scaled)
{
    setValue (scaled);
}

} // namespace tovrin
