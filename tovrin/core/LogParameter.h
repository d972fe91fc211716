#pragma once

#include "tovrin/core/FloatParameter.h"

namespace tovrin
{

/** A positive number on a logarithmic host scale: equal ratios take equal
    travel (0.25x to 4x has 1x in the middle). Values are clamped to the
    range; NaN sets the default. */
class LogParameter : public FloatParameter
{
public:
    LogParameter (const std::string& name, double minValue, double maxValue, double defaultValue);

    void setValue (double newValue) override;
    double getScaledValue() const override;
    double toScaledValue (double value) const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    void setScaledValue (double scaled) override;
    double fromScaledValue (double scaled) const override;
};

} // namespace tovrin
