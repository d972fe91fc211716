#pragma once

#include "additive/Oscillator.h"

#include <cstdint>

namespace Additive
{

/** Renders one partial at a time: a sinusoid whose frequency and amplitude
    move linearly from the current state to a target breakpoint, with the
    phase integrated from the frequency. Purely sinusoidal: the bandwidth is
    carried (clamped to 0..1) but adds no noise. Anything above the Nyquist
    frequency is silent.

    The state is saved per partial with envelopes() and reloaded with
    restoreEnvelopes(), so one oscillator serves all partials of a voice.
*/
class RealtimeOscillator final : public Oscillator
{
public:
    RealtimeOscillator() = default;

    /** Loads the state from a breakpoint whose frequency is in Hz. */
    void resetEnvelopes (const Breakpoint& bp, double sampleRate) override;

    /** Loads a state saved by envelopes() (frequency in radians per sample). */
    void restoreEnvelopes (const Breakpoint& bp) noexcept;

    /** The state as (frequency in radians per sample, amplitude, bandwidth, phase). */
    Breakpoint envelopes() const noexcept;

    /** Adds the samples [begin, end) to what is there, moving from the
        current state toward target (frequency in Hz), which is reached after
        segmentSamples samples; end - begin may be fewer when the block ends
        inside the segment, and the next call continues from the state reached.

        The phase advances by the mean of the frequencies of consecutive
        samples (trapezoidal integration of the linear frequency ramp),
        rounded to single precision every sample. */
    void oscillate (float* begin, float* end, const Breakpoint& target, double sampleRate,
                    std::int64_t segmentSamples) noexcept;

private:
    void load (double radiansPerSample, const Breakpoint& bp) noexcept;
};

} // namespace Additive
