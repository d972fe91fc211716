#include "additive/PartialSamples.h"

#include "additive/FourLaneCosine.h"

#include <algorithm>
#include <cmath>

namespace Additive
{

void PartialSamples::gather (Ramp& ramp, int index, int count) noexcept
{
    Ramp* ramps[] = { &ramp };
    PartialSamples* samples[] = { this };
    gatherTogether<1> (ramps, samples, &index, count);
}

void PartialSamples::gatherTail (Ramp& ramp, int index, int count) noexcept
{
    // Silent in the four-lane pass; added on their own in addTo().
    for (int k = index; k < index + count; ++k)
    {
        phases[k] = 0.0f;
        amplitudes[k] = 0.0f;
        tails[numTails++] = { k, ramp.phase, ramp.amplitude };
        ramp.step();
    }

    audible = audible || ! ramp.silent;
}

void PartialSamples::addTo (float* out, int begin, int end) const noexcept
{
    if (! audible || begin >= end)
        return;

    // Lanes are independent, so where a group of four starts does not
    // change any sample; a last incomplete group goes through a padded copy.
    const int whole = begin + (end - begin) / 4 * 4;
    FourLaneCosine::accumulate (phases + begin, amplitudes + begin, out + begin, whole - begin);

    if (whole < end)
    {
        float phase[4] = {}, amplitude[4] = {}, sum[4] = {};
        std::copy (phases + whole, phases + end, phase);
        std::copy (amplitudes + whole, amplitudes + end, amplitude);
        std::copy (out + whole, out + end, sum);
        FourLaneCosine::accumulate (phase, amplitude, sum, 4);
        std::copy (sum, sum + (end - whole), out + whole);
    }

    for (int t = 0; t < numTails; ++t)
    {
        const Tail& tail = tails[t];

        if (tail.amplitude != 0.0)
            out[tail.index] = static_cast<float> (out[tail.index] + tail.amplitude * std::cos (tail.phase));
    }
}

} // namespace Additive
