/*
 * Builds repeatable test signals and turns analysed partials back into samples, so that a test can
 * measure how close an analysis came to its input. The generators fix the length from the duration
 * and sample rate, then step through the samples, the harmonic ones carrying a running phase from
 * one sample to the next. For resynthesis, renderPartial adds one partial after another into a
 * shared buffer, and snrDb compares such a buffer with the reference. Nothing is kept between
 * calls.
 */
#include "AnalysisSignals.h"

#include "additive/model/PhaseCorrection.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

namespace AnalysisSignals
{

using Additive::twoPi;

std::vector<double> sinusoid (double frequency, double amplitude, double seconds, double sampleRate, double startPhase)
{
    // The cast drops any fraction of a sample: 0.5 s at 44100 Hz gives 22050 samples.
    std::vector<double> out (static_cast<std::size_t> (seconds * sampleRate));

    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = amplitude * std::cos (twoPi * frequency * static_cast<double> (n) / sampleRate + startPhase);

    return out;
}

std::vector<double> harmonicTone (double f0, int count, double seconds, double sampleRate, double vibratoDepth,
                                  double vibratoRate)
{
    std::vector<double> out (static_cast<std::size_t> (seconds * sampleRate), 0.0);
    double phase = 0.0; // of the fundamental

    for (std::size_t n = 0; n < out.size(); ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;

        for (int h = 1; h <= count; ++h)
            out[n] += 0.5 / h * std::cos (h * phase + 0.3 * h);

        // A depth of 0.01 on 220 Hz swings the fundamental between 217.8 and 222.2 Hz.
        const double f = f0 * (1.0 + vibratoDepth * std::sin (twoPi * vibratoRate * t));
        // Summing the momentary frequency keeps the phase continuous while the pitch moves.
        // Wrapping does not disturb the harmonics, since h times a whole turn is again whole
        // turns.
        phase = std::fmod (phase + twoPi * f / sampleRate, twoPi);
    }

    return out;
}

std::vector<double> harmonicChirp (double f0, double f1, int count, double seconds, double sampleRate)
{
    std::vector<double> out (static_cast<std::size_t> (seconds * sampleRate), 0.0);
    double phase = 0.0;

    for (std::size_t n = 0; n < out.size(); ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;

        for (int h = 1; h <= count; ++h)
            out[n] += 0.5 / h * std::cos (h * phase);

        // The glide covers equal ratios in equal times: from 100 to 400 Hz it passes 200 Hz
        // halfway. Both frequencies must be positive.
        const double f = f0 * std::pow (f1 / f0, t / seconds);
        phase = std::fmod (phase + twoPi * f / sampleRate, twoPi);
    }

    return out;
}

std::vector<double> whiteNoise (double amplitude, double seconds, double sampleRate, unsigned seed)
{
    std::mt19937 generator (seed);
    // The distribution requires amplitude not to be negative. The generator's sequence is fixed by
    // the standard, but the mapping to doubles may differ between standard libraries.
    std::uniform_real_distribution<double> distribution (-amplitude, amplitude);
    std::vector<double> out (static_cast<std::size_t> (seconds * sampleRate));

    for (double& x : out)
        x = distribution (generator);

    return out;
}

namespace
{
    // Adds one partial to out. Outside the breakpoints the first and last
    // values hold, with the amplitude ramped to zero over fadeTime.
    void renderPartial (const Additive::Partial& partial, std::vector<double>& out, double sampleRate,
                        double fadeTime)
    {
        const double start = partial.startTime() - fadeTime;
        const double stop = partial.endTime() + fadeTime;
        // Rounding inwards keeps the fade factors between 0 and 1. A start at 0.01 s with a 0.001
        // s fade gives 0.009 * 44100 = 396.9, so sample 397 is the first. Fades reaching before
        // time zero are cut off.
        const auto firstSample = static_cast<long> (std::max (0.0, std::ceil (start * sampleRate)));
        // The size is made signed before subtracting, so an empty buffer gives -1 and the check
        // below returns.
        const auto lastSample = std::min (static_cast<long> (out.size()) - 1, static_cast<long> (std::floor (stop * sampleRate)));

        if (firstSample > lastSample)
            return;

        // Phase at the first rendered sample, run back from the first breakpoint.
        const auto& first = partial.first();
        double phase = first.phase - twoPi * first.frequency * (partial.startTime() - firstSample / sampleRate);

        auto next = partial.begin();
        auto prev = next;

        for (long n = firstSample; n <= lastSample; ++n)
        {
            const double t = n / sampleRate;

            // Afterwards prev is the last breakpoint at or before t and next the first one after
            // it; several may be passed within one sample. Before the first breakpoint both still
            // point to it, so the fade-in case has to be tested before the interpolation, which
            // would divide by zero.
            while (next != partial.end() && next.time() <= t)
                prev = next++;

            double f;
            double a;

            if (t < partial.startTime())
            {
                f = first.frequency;
                a = first.amplitude * (1.0 - (partial.startTime() - t) / fadeTime);
            }
            else if (next == partial.end())
            {
                f = prev->frequency;
                a = prev->amplitude * (1.0 - (t - partial.endTime()) / fadeTime);
            }
            else
            {
                // Breakpoints at 0.010 and 0.014 s give alpha 0.25 at 0.011 s.
                const double alpha = (t - prev.time()) / (next.time() - prev.time());
                f = prev->frequency + alpha * (next->frequency - prev->frequency);
                a = prev->amplitude + alpha * (next->amplitude - prev->amplitude);
            }

            out[static_cast<std::size_t> (n)] += a * std::cos (phase);
            // Advanced only after the sample is written, so the first sample uses the phase
            // computed before the loop.
            phase += twoPi * f / sampleRate;
        }
    }
}

std::vector<double> resynthesize (const Additive::PartialList& partials, std::size_t numSamples, double sampleRate,
                                  double fadeTime)
{
    std::vector<double> out (numSamples, 0.0);

    for (const auto& partial : partials)
        renderPartial (partial, out, sampleRate, fadeTime);

    return out;
}

// The range must lie within both vectors, as the indices are not checked. An error a tenth of the
// reference in amplitude gives 20 dB; identical signals give infinity.
double snrDb (const std::vector<double>& reference, const std::vector<double>& test, std::size_t first, std::size_t last)
{
    double signal = 0.0;
    double error = 0.0;

    for (std::size_t n = first; n < last; ++n)
    {
        signal += reference[n] * reference[n];
        error += (reference[n] - test[n]) * (reference[n] - test[n]);
    }

    return 10.0 * std::log10 (signal / error);
}

// Each breakpoint counts equally, however far apart they are in time. The partial needs at least
// one.
double meanAmplitude (const Additive::Partial& partial)
{
    double sum = 0.0;

    for (auto it = partial.begin(); it != partial.end(); ++it)
        sum += it->amplitude;

    return sum / static_cast<double> (partial.numBreakpoints());
}

// The result refers into the list, which must not be empty and must outlive it. On a tie the
// earlier partial is returned.
const Additive::Partial& strongestPartial (const Additive::PartialList& partials)
{
    return *std::max_element (partials.begin(), partials.end(), [] (const auto& a, const auto& b) {
        return meanAmplitude (a) < meanAmplitude (b);
    });
}

} // namespace AnalysisSignals
