#pragma once

#include "tovrin/Parameter.h"

namespace tovrin
{

// A frequency in hertz, scaled logarithmically so that equal knob travel is
// an equal musical interval: scaled = (ln v - ln min) / (ln max - ln min).
class FrequencyParameter : public Parameter
{
public:
    FrequencyParameter (const std::string& name, double minHz, double maxHz, double defaultHz);

    // "440.0 Hz", or "1.0 kHz" from 1000 Hz on (tested before rounding).
    std::string getDisplayText() const override;
    double getScaledValue() const override;
    void setScaledValue (double scaled) override;
    double toScaledValue (double hz) const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;

private:
    std::string textFor (double hz) const;
    double fromScaledValue (double scaled) const;

    const double logMin;
    const double logRange;
};

} // namespace tovrin
