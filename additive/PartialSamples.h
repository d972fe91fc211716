#pragma once

#include "additive/RealtimeOscillator.h"

namespace Additive
{

/** The samples one partial adds to a stretch of up to 64 samples of a block.
    Its phases and amplitudes are gathered sample by sample, as the serial
    phase recurrence demands, and added to the block afterwards: with the
    four-lane cosine, except the last one to four samples of every segment,
    which use the library cosine with the sum formed in double precision.

    Indices are relative to the start of the stretch.
*/
class PartialSamples
{
public:
    static constexpr int capacity = 64;

    using Ramp = RealtimeOscillator::Ramp;

    void clear() noexcept
    {
        numTails = 0;
        audible = false;
    }

    /** Steps ramp over count samples, to be evaluated four lanes at a time. */
    void gather (Ramp& ramp, int index, int count) noexcept;

    /** Steps ramp over count samples that end a segment. */
    void gatherTail (Ramp& ramp, int index, int count) noexcept;

    /** gather() for several partials at once, each into its own buffer at
        its own index: interleaving their recurrences lets them run in
        parallel. */
    template <int numPartials>
    static void gatherTogether (Ramp* const* ramps, PartialSamples* const* samples, const int* indices, int count) noexcept;

    /** Adds the samples gathered for [begin, end) to out, which points at
        the start of the stretch. */
    void addTo (float* out, int begin, int end) const noexcept;

private:
    struct Tail
    {
        int index;
        float phase;
        double amplitude;
    };

    alignas (16) float phases[capacity];
    alignas (16) float amplitudes[capacity];
    Tail tails[capacity];
    int numTails = 0;
    bool audible = false;
};

template <int numPartials>
void PartialSamples::gatherTogether (Ramp* const* ramps, PartialSamples* const* samples, const int* indices, int count) noexcept
{
    // Local copies keep the recurrences in registers.
    Ramp ramp[numPartials];
    float* phase[numPartials];
    float* amplitude[numPartials];

    for (int p = 0; p < numPartials; ++p)
    {
        ramp[p] = *ramps[p];
        phase[p] = samples[p]->phases + indices[p];
        amplitude[p] = samples[p]->amplitudes + indices[p];
    }

    for (int k = 0; k < count; ++k)
    {
        for (int p = 0; p < numPartials; ++p)
        {
            phase[p][k] = ramp[p].phase;
            amplitude[p][k] = static_cast<float> (ramp[p].amplitude);
            ramp[p].step();
        }
    }

    for (int p = 0; p < numPartials; ++p)
    {
        *ramps[p] = ramp[p];
        samples[p]->audible = samples[p]->audible || ! ramp[p].silent;
    }
}

} // namespace Additive
