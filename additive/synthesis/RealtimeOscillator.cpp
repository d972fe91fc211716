/*
 * Both loading paths end in load(), which expects radians per sample; only resetEnvelopes()
 * converts from Hz.
 */
#include "additive/synthesis/RealtimeOscillator.h"

#include <algorithm>

namespace Additive
{

void RealtimeOscillator::resetEnvelopes (const Breakpoint& bp, double sampleRate)
{
    load (radiansPerSample (bp.frequency, sampleRate), bp);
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
    // A frequency of pi or more is stored unchanged with amplitude 0, so a later ramp to an
    // audible target fades in from silence.
    amplitude = radiansPerSample >= pi ? 0.0 : bp.amplitude;
    bandwidth = clampBandwidth (bp.bandwidth);
    phase = bp.phase;
}

void RealtimeOscillator::skipSegment (const Breakpoint& target) noexcept
{
    bandwidth = clampBandwidth (target.bandwidth);
    phase = wrapPhase (phase);
}

} // namespace Additive
