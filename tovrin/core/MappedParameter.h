#pragma once

#include "tovrin/core/FloatParameter.h"

namespace tovrin
{

/** A number kept within its range (NaN sets the default) whose host scale
    is a mapping of its own: derived classes give toScaledValue and
    fromScaledValue, and the rest follows from them. */
class MappedParameter : public FloatParameter
{
public:
    using FloatParameter::FloatParameter;

    void setValue (double newValue) override;
    double getScaledValue() const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    void setScaledValue (double scaled) override;
};

} // namespace tovrin
