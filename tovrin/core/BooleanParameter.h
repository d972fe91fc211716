#pragma once

#include "tovrin/core/Parameter.h"

namespace tovrin
{

// An on/off switch: raw and scaled values are both 1.0 (on) or 0.0 (off);
// any value above 0.5 turns it on.
class BooleanParameter : public Parameter
{
public:
    explicit BooleanParameter (const std::string& name, bool initiallyOn = false);

    std::string getDisplayText() const override;
    double getScaledValue() const override;
    double toScaledValue (double value) const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    double getValue() const override;
    void setValue (double newValue) override;
    void setScaledValue (double scaled) override;

private:
    std::atomic<bool> on;
};

} // namespace tovrin
