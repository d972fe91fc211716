#pragma once

#include "additive/synthesis/Oscillator.h"

#include <cstdint>

namespace Additive
{

/** Renders one partial at a time: a sinusoid whose frequency, amplitude and
    bandwidth (clamped to 0..1, the share of the energy the synthesizer
    plays as noise around the sinusoid) move linearly from the current state
    to a target breakpoint, with the phase integrated from the frequency.
    Anything at or above the Nyquist frequency is silent.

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

    /** The per-sample recurrence of one segment, from the state at its
        start toward its target: frequency and amplitude step linearly, and
        the phase advances by the mean of the frequencies of this sample and
        the next (trapezoidal integration of the linear frequency ramp). */
    struct Ramp
    {
        double phase;
        double frequency;
        double amplitude;
        double frequencyStep;
        double amplitudeStep;
        double targetFrequency;  // radians per sample
        double targetAmplitude;
        double bandwidth;
        double bandwidthStep;
        double targetBandwidth;
        bool silent; // amplitude 0 at both ends: only the phase moves

        /** The state count samples on, by the closed form of the recurrence
            phase += frequency + frequencyStep / 2, frequency += frequencyStep,
            amplitude += amplitudeStep, bandwidth += bandwidthStep; exactly
            the target when reached is true. */
        void advance (std::int64_t count, bool reached) noexcept
        {
            const double n = static_cast<double> (count);
            phase += n * frequency + 0.5 * n * n * frequencyStep;
            frequency = reached ? targetFrequency : frequency + n * frequencyStep;
            amplitude = reached ? targetAmplitude : amplitude + n * amplitudeStep;
            bandwidth = reached ? targetBandwidth : bandwidth + n * bandwidthStep;
        }
    };

    /** One segment in parts, for rendering several partials together:
        beginRamp() sets the bandwidth to the target's and returns the recurrence for the next
        count (>= 1) samples of a segment of segmentSamples, moving from the
        current state toward target (frequency in Hz, scaled), which is
        reached after segmentSamples samples; endRamp() takes the state it
        reached (all of it: frequency, amplitude, bandwidth and phase, wrapped). Anything at or above the Nyquist frequency
        is silent.

        The synthesizer runs the recurrence in double precision (see
        LaneKernel); only the per-sample values handed to the cosine are
        single precision. */
    Ramp beginRamp (const Breakpoint& target, double sampleRate, std::int64_t segmentSamples, std::int64_t count) noexcept;
    void endRamp (const Ramp& ramp) noexcept;

    /** A segment of zero samples: the bandwidth is taken from
        target and the phase wrapped; nothing else changes. */
    void skipSegment (const Breakpoint& target) noexcept;

private:
    void load (double radiansPerSample, const Breakpoint& bp) noexcept;

    // 1 / reciprocalOf, the last segment length beginRamp() divided by.
    std::int64_t reciprocalOf = 1;
    double reciprocal = 1.0;
};

} // namespace Additive
