#pragma once

#include "tovrin/core/Parameter.h"

namespace tovrin
{

// A plain number scaled linearly: scaled = (v - min) / (max - min).
// Displayed in fixed point with the display precision; not clamped.
class FloatParameter : public Parameter
{
public:
    FloatParameter (const std::string& name, double minValue, double maxValue, double defaultValue);

    std::string getDisplayText() const override;
    double getScaledValue() const override;
    double toScaledValue (double value) const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    void setScaledValue (double scaled) override;

    /** The value at a place on the host's 0..1 scale. */
    virtual double fromScaledValue (double scaled) const;
};

} // namespace tovrin
