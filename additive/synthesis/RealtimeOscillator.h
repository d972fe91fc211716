#pragma once

#include "additive/synthesis/Oscillator.h"

#include <algorithm>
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

    /** hz at the frequency scaling in radians per sample at sampleRate: a
        multiplication by what a rate's hertz are in radians, kept while the
        rate stays, since a division would hold up every segment change. */
    double radiansPerSample (double hz, double sampleRate) noexcept
    {
        if (sampleRate != radiansPerHzRate)
        {
            radiansPerHzRate = sampleRate;
            radiansPerHz = twoPi / sampleRate;
        }

        return frequencyScaling * hz * radiansPerHz;
    }

    /** x less the nearest whole number of turns, in [-pi, pi]: wrapPhase
        without its division and floor, which the baseline x86-64 target
        makes a library call; every segment change wraps. Adding and
        removing 1.5 * 2^52 rounds to the nearest integer. */
    static double lessWholeTurns (double x) noexcept
    {
        constexpr double shifter = 6755399441055744.0;
        const double turns = (x * (1.0 / twoPi) + shifter) - shifter;
        return x - turns * twoPi;
    }

    // 1 / reciprocalOf, the last segment length beginRamp() divided by.
    std::int64_t reciprocalOf = 1;
    double reciprocal = 1.0;

    // twoPi / radiansPerHzRate.
    double radiansPerHzRate = 0.0;
    double radiansPerHz = 0.0;
};

// Inline: a synthesizer runs the two at every segment change of every
// partial, and a call apiece (and the ramp copied out of one) costs more
// than what they work out.
inline RealtimeOscillator::Ramp RealtimeOscillator::beginRamp (const Breakpoint& target, double sampleRate,
                                                               std::int64_t segmentSamples, std::int64_t count) noexcept
{
    const double targetFrequency = radiansPerSample (target.frequency, sampleRate);
    const double targetAmplitude = targetFrequency >= pi ? 0.0 : target.amplitude;
    const double startBandwidth = bandwidth;
    bandwidth = clampBandwidth (target.bandwidth);

    // A segment is never shorter than the part of it rendered now. One
    // division for the three steps, and none while segments keep their
    // length, as a sound's breakpoints on one grid mostly do: segments
    // change often.
    const std::int64_t samples = std::max (std::max (segmentSamples, count), std::int64_t { 1 });

    if (samples != reciprocalOf)
    {
        reciprocalOf = samples;
        reciprocal = 1.0 / static_cast<double> (samples);
    }

    const double perSample = reciprocal;

    return { phase, frequency, amplitude,
             (targetFrequency - frequency) * perSample, (targetAmplitude - amplitude) * perSample,
             targetFrequency, targetAmplitude,
             startBandwidth, (bandwidth - startBandwidth) * perSample, bandwidth,
             amplitude == 0.0 && targetAmplitude == 0.0 };
}

inline void RealtimeOscillator::endRamp (const Ramp& ramp) noexcept
{
    frequency = ramp.frequency;
    amplitude = ramp.amplitude;
    bandwidth = clampBandwidth (ramp.bandwidth);
    phase = lessWholeTurns (ramp.phase);
}

} // namespace Additive
