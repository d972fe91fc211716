/*
 * Turns breakpoints into per-sample state and carries it from one linear segment to the next. The
 * caller loads a state, takes a Ramp from beginRamp, advances that copy itself and hands it back
 * to endRamp. Until then the bandwidth here is already the target's, while frequency, amplitude
 * and phase are still the start's.
 */
#include "additive/synthesis/RealtimeOscillator.h"

#include <algorithm>

namespace Additive
{

void RealtimeOscillator::resetEnvelopes (const Breakpoint& bp, double sampleRate)
{
    load (frequencyScaling * bp.frequency * twoPi / sampleRate, bp);
}

void RealtimeOscillator::restoreEnvelopes (const Breakpoint& bp) noexcept
{
    // The saved frequency already includes the scaling, so applying it again would shift the pitch
    // twice.
    load (bp.frequency, bp);
}

Breakpoint RealtimeOscillator::envelopes() const noexcept
{
    return { frequency, amplitude, bandwidth, phase };
}

void RealtimeOscillator::load (double radiansPerSample, const Breakpoint& bp) noexcept
{
    frequency = radiansPerSample;
    // pi radians per sample is the Nyquist frequency; the frequency itself is kept, so a later
    // ramp can descend from it.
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

    // A segment is never shorter than the part of it rendered now.
    const double length = static_cast<double> (std::max<std::int64_t> ({ segmentSamples, count, 1 }));

    // Steps divide by the whole segment, not count: amplitude 0.2 to 0.6 over 100 samples steps by
    // 0.004.
    return { phase, frequency, amplitude,
             (targetFrequency - frequency) / length, (targetAmplitude - amplitude) / length,
             targetFrequency, targetAmplitude,
             startBandwidth, (bandwidth - startBandwidth) / length, bandwidth,
             amplitude == 0.0 && targetAmplitude == 0.0 };
}

void RealtimeOscillator::endRamp (const Ramp& ramp) noexcept
{
    frequency = ramp.frequency;
    amplitude = ramp.amplitude;
    bandwidth = clampBandwidth (ramp.bandwidth);
    // Ramp::advance only accumulates phase, so it is wrapped here before the next segment.
    phase = wrapPhase (ramp.phase);
}

void RealtimeOscillator::skipSegment (const Breakpoint& target) noexcept
{
    bandwidth = clampBandwidth (target.bandwidth);
    phase = wrapPhase (phase);
}

} // namespace Additive
