#include "TimbreDistance.h"

#include <algorithm>
#include <cmath>

namespace
{
    // The power over the bands, from their mean power per bin: each band is
    // as wide as its lower edge times a constant, so its share is its mean
    // times that edge.
    double powerOf (const std::vector<double>& levels, double fromHz)
    {
        const double step = std::pow (2.0, 1.0 / 6.0);
        double power = 0.0, low = fromHz;
        for (const double level : levels)
        {
            power += std::pow (10.0, level / 10.0) * low;
            low *= step;
        }
        return power;
    }

    double median (std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
        std::nth_element (values.begin(), middle, values.end());
        if (values.size() % 2 == 1)
            return *middle;
        return 0.5 * (*middle + *std::max_element (values.begin(), middle));
    }
}

TimbreDistance::TimbreDistance (const std::vector<double>& realNote, double sampleRate, double pitchHz)
    : rate (sampleRate), fromHz (lowestBandInF0 * pitchHz), toHz (std::min (topHz, 0.45 * sampleRate))
{
    real = levelsOf (realNote);
    realPower = powerOf (real, fromHz);
    floorLevel = real.empty() ? 0.0 : *std::max_element (real.begin(), real.end()) - floorDb;
}

std::vector<double> TimbreDistance::levelsOf (const std::vector<double>& samples) const
{
    return NoteSpectrum (samples, rate).sixthOctaveBands (fromHz, toHz);
}

double TimbreDistance::of (const std::vector<double>& rendering) const
{
    const auto levels = levelsOf (rendering);
    const double power = powerOf (levels, fromHz);
    if (levels.size() != real.size())
        return 0.0;

    // A silent rendering stays at the floor in every band.
    const double gain = power > 0.0 && realPower > 0.0 ? 10.0 * std::log10 (realPower / power) : 0.0;
    std::vector<double> differences;
    for (size_t k = 0; k < real.size(); ++k)
        differences.push_back (std::abs (std::max (levels[k] + gain, floorLevel) - std::max (real[k], floorLevel)));

    return median (differences);
}
