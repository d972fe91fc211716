#pragma once

#include "tovrin/core/MappedParameter.h"

namespace tovrin
{

/** A positive number on a logarithmic host scale: equal ratios take equal
    travel (0.25x to 4x has 1x in the middle). Values are clamped to the
    range; NaN sets the default. */
class LogParameter : public MappedParameter
{
public:
    using MappedParameter::MappedParameter;

    double toScaledValue (double value) const override;
    double fromScaledValue (double scaled) const override;
};

} // namespace tovrin
