#pragma once

#include "tovrin/core/FloatParameter.h"

namespace tovrin
{

/** A number whose host scale is skewed toward its minimum:
    scaled = ((v - min) / (max - min))^(1 / skew), so that with a skew above 1
    the lower part of the range (short times, small amounts) takes more of a
    knob's travel. Values are clamped to the range; NaN sets the default. */
class SkewedParameter : public FloatParameter
{
public:
    SkewedParameter (const std::string& name, double minValue, double maxValue, double defaultValue, double skew);

    void setValue (double newValue) override;
    double getScaledValue() const override;
    double toScaledValue (double value) const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    void setScaledValue (double scaled) override;
    double fromScaledValue (double scaled) const override;

private:

    const double skew;
};

} // namespace tovrin
