/*
 * Adds noise energy to a breakpoint by recomputing amplitude and bandwidth together, keeping
 * bandwidth the noise share of the total energy.
 */
#include "additive/model/Breakpoint.h"

#include <algorithm>
#include <cmath>

namespace Additive
{

void Breakpoint::addNoiseEnergy (double enoise) noexcept
{
    const double energy = amplitude * amplitude;
    const double noise = energy * bandwidth;
    double total = std::max (noise, energy);

    // Amplitude 2, bandwidth 0.25 and enoise 4 give noise 1, total 8 and bandwidth 5 / 8; enoise
    // -1 leaves energy 3 and no noise.
    if (noise + enoise > 0.0)
    {
        total += enoise;
        bandwidth = (noise + enoise) / total;
    }
    else
    {
        bandwidth = 0.0;
        total -= noise;
    }

    amplitude = std::sqrt (total);
}

} // namespace Additive
