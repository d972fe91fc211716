/*
 * Converts between hertz and a 0 to 1 scale through natural logarithms, with the range's
 * logarithms computed once at construction.
 */
#include "tovrin/FrequencyParameter.h"

#include <cmath>

namespace tovrin {

// minHz must be above 0 and maxHz must differ from it, since getScaledValue divides by logRange.
FrequencyParameter::FrequencyParameter(const std::string& name, double minHz, double maxHz,
                                       double defaultHz)
    : Parameter(name, minHz, maxHz, defaultHz),
      logMin(std::log(minHz)),
      logRange(std::log(maxHz) - std::log(minHz))
{
}

std::string FrequencyParameter::getDisplayText() const
{
    const double hz = getValue();
    if (hz >= 1000.0)
        return formatFixed(hz / 1000.0, getDisplayPrecision()) + " kHz";
    return formatFixed(hz, getDisplayPrecision()) + " Hz";
}

double FrequencyParameter::getScaledValue() const
{
    return (std::log(getValue()) - logMin) / logRange;
}

void FrequencyParameter::setScaledValue(double scaled)
{
    // With 20 to 20000 Hz, 0.5 gives the geometric mean, about 632 Hz.
    setValue(std::exp(scaled * logRange + logMin));
}

} // namespace tovrin
