#pragma once

#include "tovrin/core/Parameter.h"

namespace tovrin
{

// A parameter without a value, for triggers: its observers are told of every
// change event, while its value stays 0 and its display text empty.
class VoidParameter : public Parameter
{
public:
    explicit VoidParameter (const std::string& name);

    std::string getDisplayText() const override;
    double getScaledValue() const override;
    void setValue (double newValue) override;
    void setScaledValue (double scaled) override;
};

} // namespace tovrin
