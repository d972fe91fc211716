#pragma once

#include "tovrin/core/SkewedParameter.h"

/** "Hold": off, or a point from 0 to 100 % of the sample's length. Hosts see
    one range, from "off" (its minimum: any value below 0, stored as -1) up
    to 100 %. */
class HoldParameter : public tovrin::SkewedParameter
{
public:
    using tovrin::SkewedParameter::SkewedParameter;

    static constexpr double off = -1.0;

    static bool isOff (double value) noexcept { return ! (value >= 0.0); }

    std::string getDisplayText() const override { return textFor (getValue()); }
    std::string getDisplayTextForScaledValue (double scaled) const override { return textFor (fromScaledValue (scaled)); }

private:
    std::string textFor (double value) const { return isOff (value) ? "off" : formatFixed (value, getDisplayPrecision()); }
};
