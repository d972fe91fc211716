#pragma once

#include "additive/synthesis/Oscillator.h"

#include <cstdint>

namespace Additive
{

/** Renders one partial at a time: a sinusoid whose frequency and amplitude
    move linearly from the current state to a target breakpoint, with the
    phase integrated from the frequency. Purely sinusoidal: the bandwidth is
    carried (clamped to 0..1) but adds no noise. Anything above the Nyquist
    frequency is silent.

    The state is saved per partial with envelopes() and reloaded with
    restoreEnvelopes(), so one oscillator can serve any number of partials.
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
        samples (trapezoidal integration of the linear frequency ramp), in
        double precision: a single-precision running phase grows coarse over
        a long segment (a milli-radian after a few thousand samples), so the
        sound would depend on where blocks end and the phase is wrapped. Only
        the value handed to the cosine is single precision. */
    void oscillate (float* begin, float* end, const Breakpoint& target, double sampleRate,
                    std::int64_t segmentSamples) noexcept;

    /** The per-sample recurrence of one segment, from the state at its
        start toward its target: frequency and amplitude step linearly, and
        the phase advances by the mean of the frequencies of this sample and
        the next. */
    struct Ramp
    {
        double phase;
        double frequency;
        double amplitude;
        double frequencyStep;
        double amplitudeStep;
        bool silent; // amplitude 0 at both ends: only the phase moves

        void step() noexcept
        {
            phase += frequency + 0.5 * frequencyStep;
            frequency += frequencyStep;
            amplitude += amplitudeStep;
        }
    };

    /** oscillate() in parts, for rendering several partials together:
        beginRamp() sets the bandwidth and returns the recurrence for the next
        count (>= 1) samples of a segment of segmentSamples; endRamp() takes
        the state it reached. */
    Ramp beginRamp (const Breakpoint& target, double sampleRate, std::int64_t segmentSamples, std::int64_t count) noexcept;
    void endRamp (const Ramp& ramp) noexcept;

    /** What oscillate() does for zero samples: the bandwidth is taken from
        target and the phase wrapped; nothing else changes. */
    void skipSegment (const Breakpoint& target) noexcept;

private:
    void load (double radiansPerSample, const Breakpoint& bp) noexcept;
};

} // namespace Additive
