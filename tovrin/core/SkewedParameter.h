#pragma once

#include "tovrin/core/MappedParameter.h"

namespace tovrin
{

/** A number whose host scale is skewed toward its minimum:
    scaled = ((v - min) / (max - min))^(1 / skew), so that with a skew above 1
    the lower part of the range (short times, small amounts) takes more of a
    knob's travel. Values are clamped to the range; NaN sets the default. */
class SkewedParameter : public MappedParameter
{
public:
    SkewedParameter (const std::string& name, double minValue, double maxValue, double defaultValue, double skew);

    double toScaledValue (double value) const override;
    double fromScaledValue (double scaled) const override;

private:
    const double skew;
};

} // namespace tovrin
