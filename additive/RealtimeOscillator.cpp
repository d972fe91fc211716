#include "additive/RealtimeOscillator.h"

#include "additive/FourLaneCosine.h"

#include <algorithm>
#include <cmath>

namespace Additive
{

namespace
{
    /** The per-sample recurrence of one segment: frequency and amplitude
        step linearly, and the single-precision phase advances by the mean of
        the frequencies of this sample and the next. */
    struct Ramp
    {
        float phase;
        double frequency;
        double amplitude;
        double frequencyStep;
        double amplitudeStep;

        void step() noexcept
        {
            phase = static_cast<float> (phase + (frequency + 0.5 * frequencyStep));
            frequency += frequencyStep;
            amplitude += amplitudeStep;
        }
    };

    void advanceSilently (Ramp& ramp, std::int64_t count) noexcept
    {
        for (std::int64_t k = 0; k < count; ++k)
            ramp.step();
    }

    void render (Ramp& ramp, float* out, std::int64_t count) noexcept
    {
        // The phase recurrence is serial, so phases and amplitudes are first
        // produced one sample at a time into a short buffer and the cosines
        // then evaluated four lanes at once. The last one to four samples use
        // the library cosine.
        constexpr int chunkSize = 64;
        alignas (16) float phases[chunkSize];
        alignas (16) float amplitudes[chunkSize];

        const std::int64_t vectorSamples = (count - 1) / 4 * 4;

        for (std::int64_t done = 0; done < vectorSamples;)
        {
            const int n = static_cast<int> (std::min<std::int64_t> (chunkSize, vectorSamples - done));

            for (int k = 0; k < n; ++k)
            {
                phases[k] = ramp.phase;
                amplitudes[k] = static_cast<float> (ramp.amplitude);
                ramp.step();
            }

            FourLaneCosine::accumulate (phases, amplitudes, out + done, n);
            done += n;
        }

        for (float* sample = out + vectorSamples; sample != out + count; ++sample)
        {
            if (ramp.amplitude != 0.0)
                *sample = static_cast<float> (*sample + ramp.amplitude * std::cos (ramp.phase));

            ramp.step();
        }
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
    amplitude = radiansPerSample > pi ? 0.0 : bp.amplitude;
    bandwidth = clampBandwidth (bp.bandwidth);
    phase = bp.phase;
}

void RealtimeOscillator::oscillate (float* begin, float* end, const Breakpoint& target, double sampleRate,
                                    std::int64_t segmentSamples) noexcept
{
    const double targetFrequency = frequencyScaling * target.frequency * twoPi / sampleRate;
    const double targetAmplitude = targetFrequency > pi ? 0.0 : target.amplitude;
    bandwidth = clampBandwidth (target.bandwidth);

    const std::int64_t count = std::max<std::int64_t> (end - begin, 0);

    if (count == 0)
    {
        phase = wrapPhase (phase);
        return;
    }

    // A segment is never shorter than the part of it rendered now.
    const double length = static_cast<double> (std::max (segmentSamples, count));

    Ramp ramp { static_cast<float> (phase), frequency, amplitude,
                (targetFrequency - frequency) / length, (targetAmplitude - amplitude) / length };

    if (amplitude == 0.0 && targetAmplitude == 0.0)
        advanceSilently (ramp, count);
    else
        render (ramp, begin, count);

    frequency = ramp.frequency;
    amplitude = ramp.amplitude;
    phase = wrapPhase (ramp.phase);
}

} // namespace Additive
