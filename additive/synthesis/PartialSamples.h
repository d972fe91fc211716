#pragma once

#include "additive/synthesis/RealtimeOscillator.h"

namespace Additive
{

/** The samples one partial adds to a stretch of up to 64 samples of a block.
    Its phases and amplitudes are gathered sample by sample, as the serial
    phase recurrence demands, and added to the block afterwards: with the
    four-lane cosine, except the last one to four samples of every run (the
    part of a segment rendered in one block), which use the library cosine
    with the sum formed in double precision.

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

    /** Steps ramp over count samples that end a run. Tail samples are
        gathered in ascending order and never at an index also gathered by
        gather(). */
    void gatherTail (Ramp& ramp, int index, int count) noexcept;

    /** gather() for one to four partials at once, each into its own buffer
        at its own index: interleaving their recurrences lets them run in
        parallel. */
    template <int numPartials>
    static void gatherTogether (Ramp* const* ramps, PartialSamples* const* samples, const int* indices, int count) noexcept;

    /** Adds the samples gathered for [begin, end) to out, which points at
        the start of the stretch. */
    void addTo (float* out, int begin, int end) const noexcept;

private:
    void addFourLanes (float* out, int begin, int end) const noexcept;

    template <int numPartials>
    static void gatherEach (Ramp* const* ramps, PartialSamples* const* samples, const int* indices, int count) noexcept;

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

} // namespace Additive
