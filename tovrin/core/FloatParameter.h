#pragma once

#include "tovrin/core/Parameter.h"

namespace tovrin
{

// A plain number scaled linearly: scaled = (v - min) / (max - min).
// Displayed in fixed point with the display precision. Every value is kept
// within the range as it is stored, so whatever reads it never clamps again;
// NaN is stored as it came, for the owner to give it a meaning.
class FloatParameter : public Parameter
{
public:
    FloatParameter (const std::string& name, double minValue, double maxValue, double defaultValue);

    void setValue (double newValue) override;

    std::string getDisplayText() const override;
    double getScaledValue() const override;
    double toScaledValue (double value) const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    void setScaledValue (double scaled) override;

    /** The value at a place on the host's 0..1 scale. */
    virtual double fromScaledValue (double scaled) const;
};

} // namespace tovrin
