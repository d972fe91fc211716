#include "additive/synthesis/RealtimeOscillator.h"

#include <algorithm>

namespace Additive
{

namespace
{
    /** x less the nearest whole number of turns, in [-pi, pi]: wrapPhase
        without its division and floor, which the baseline x86-64 target
        makes a library call; every segment change wraps. Adding and
        removing 1.5 * 2^52 rounds to the nearest integer. */
    double lessWholeTurns (double x) noexcept
    {
        constexpr double shifter = 6755399441055744.0;
        const double turns = (x * (1.0 / twoPi) + shifter) - shifter;
        return x - turns * twoPi;
    }
}

void RealtimeOscillator::resetEnvelopes (const Breakpoint& bp, double sampleRate)
{
    load (frequencyScaling * bp.frequency * twoPi / sampleRate, bp);
}

void RealtimeOscillator::restoreEnvelopes (const Breakpoint& bp) noexcept
{
    load (bp.frequency, bp);
}

Breakpoint RealtimeOscillator::envelopes() const noexcept
{
    return { frequency, amplitude, bandwidth, phase };
}

void RealtimeOscillator::load (double radiansPerSample, const Breakpoint& bp) noexcept
{
    frequency = radiansPerSample;
    amplitude = radiansPerSample >= pi ? 0.0 : bp.amplitude;
    bandwidth = clampBandwidth (bp.bandwidth);
    phase = bp.phase;
}

RealtimeOscillator::Ramp RealtimeOscillator::beginRamp (const Breakpoint& target, double sampleRate,
                                                        std::int64_t segmentSamples, std::int64_t count) noexcept
{
    const double targetFrequency = frequencyScaling * target.frequency * twoPi / sampleRate;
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

void RealtimeOscillator::endRamp (const Ramp& ramp) noexcept
{
    frequency = ramp.frequency;
    amplitude = ramp.amplitude;
    bandwidth = clampBandwidth (ramp.bandwidth);
    phase = lessWholeTurns (ramp.phase);
}

void RealtimeOscillator::skipSegment (const Breakpoint& target) noexcept
{
    bandwidth = clampBandwidth (target.bandwidth);
    phase = wrapPhase (phase);
}

} // namespace Additive
