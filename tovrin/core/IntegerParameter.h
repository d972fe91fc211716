#pragma once

#include "tovrin/core/FloatParameter.h"

namespace tovrin
{

// A whole number: every value is rounded to the nearest integer (halves away
// from zero) and kept within the range as it is stored, and displayed
// without decimals.
class IntegerParameter : public FloatParameter
{
public:
    IntegerParameter (const std::string& name, int minValue, int maxValue, int defaultValue);

    std::string getDisplayText() const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    void setValue (double newValue) override;
};

} // namespace tovrin
