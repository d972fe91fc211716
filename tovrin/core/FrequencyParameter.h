#pragma once

#include "tovrin/core/Parameter.h"

namespace tovrin
{

// A frequency in hertz, scaled logarithmically so that equal knob travel is
// an equal musical interval: scaled = (ln v - ln min) / (ln max - ln min).
//
// Values are kept within the range: anything outside it is clamped to the
// nearer end, and NaN gives the default. A frequency of 0 or a negative one
// has no logarithm, and a value restored from a project file or written by a
// host may be anything.
class FrequencyParameter : public Parameter
{
public:
    FrequencyParameter (const std::string& name, double minHz, double maxHz, double defaultHz);

    void setValue (double hz) override;

    // "440.0 Hz", or "1.0 kHz" from 1000 Hz on (tested before rounding).
    std::string getDisplayText() const override;
    double getScaledValue() const override;
    void setScaledValue (double scaled) override;
    double toScaledValue (double hz) const override;
    std::string getDisplayTextForScaledValue (double scaled) const override;
    // The frequency at a scaled value, not clamped.
    double fromScaledValue (double scaled) const;

private:
    std::string textFor (double hz) const;

    const double logMin;
    const double logRange;
};

} // namespace tovrin
