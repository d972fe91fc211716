/*
 * Turns a recording into one averaged power spectrum and derives every measure from it. The
 * constructor fills binHz and power, which the const methods then only read, so bin k stands for k
 * * binHz throughout. Pitch refinement feeds the between-harmonics sum, while harmonicPeaks()
 * yields the points that the static envelope functions interpolate and smooth. Powers are not
 * scaled for window or transform size, so levels compare only between spectra made at the same
 * transform size.
 */
#include "NoteSpectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

namespace
{
    // About 5 Hz per bin, so that the window's main lobe (4 bins each side)
    // stays inside 0.2 f0 of a harmonic for notes from about 100 Hz up.
    int transformOrderFor (double sampleRate)
    {
        // At 44100 Hz the target is 8820 points, so the order stops at 14: 16384 points and bins
        // of 2.69 Hz.
        int order = 10;
        while ((double) (1 << order) < sampleRate / 5.0)
            ++order;
        return order;
    }
}

NoteSpectrum::NoteSpectrum (const std::vector<double>& samples, double sampleRate)
{
    const int order = transformOrderFor (sampleRate);
    const int size = 1 << order;
    const int hop = size / 4;
    binHz = sampleRate / size;
    // The transform gives size / 2 + 1 bins; the last, at half the sample rate, is left out.
    power.assign ((size_t) size / 2, 0.0);

    std::vector<double> window ((size_t) size);
    for (int i = 0; i < size; ++i)
    {
        const double x = 2.0 * M_PI * i / size;
        window[(size_t) i] = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
    }

    auto* in = fftw_alloc_real ((size_t) size);
    auto* out = fftw_alloc_complex ((size_t) size / 2 + 1);
    auto* plan = fftw_plan_dft_r2c_1d (size, in, out, FFTW_ESTIMATE);
    int frames = 0;

    // Zero-padded at both ends, so that every sample is in some frame.
    for (long start = -(long) size + hop; start < (long) samples.size(); start += hop)
    {
        for (long i = 0; i < size; ++i)
        {
            const long at = start + i;
            in[i] = at >= 0 && at < (long) samples.size() ? samples[(size_t) at] * window[(size_t) i] : 0.0;
        }

        fftw_execute (plan);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
        ++frames;
    }

    fftw_destroy_plan (plan);
    fftw_free (in);
    fftw_free (out);

    for (auto& p : power)
        p /= std::max (1, frames);
}

// Tries about 300 fundamentals and keeps the one whose multiples land on the most power. pitchHz
// must be above zero, since the inner loop advances by f0.
double NoteSpectrum::refinePitch (double pitchHz, double topHz) const
{
    double best = pitchHz, bestPower = -1.0;

    for (double ratio = 0.97; ratio <= 1.03; ratio += 0.0002)
    {
        const double f0 = pitchHz * ratio;
        double sum = 0.0;
        for (double f = f0; f < topHz && (size_t) std::lround (f / binHz) < power.size(); f += f0)
            sum += power[(size_t) std::lround (f / binHz)];

        // Strictly greater, so the lowest candidate wins a tie; a silent spectrum therefore gives
        // 0.97 * pitchHz.
        if (sum > bestPower)
        {
            bestPower = sum;
            best = f0;
        }
    }

    return best;
}

double NoteSpectrum::betweenHarmonics (double pitchHz, double topHz) const
{
    const double f0 = refinePitch (pitchHz, topHz);
    double sum = 0.0;

    for (size_t k = 0; k < power.size() && (double) k * binHz < topHz; ++k)
    {
        const double f = (double) k * binHz;
        // With f0 at 100 Hz, a bin at 215 Hz is 15 Hz from 200 and is skipped, while one at 230 Hz
        // counts. Multiple 0 takes part too, which keeps bins below 20 Hz out.
        const double nearest = std::round (f / f0) * f0;
        if (std::abs (f - nearest) > 0.2 * f0)
            sum += power[k];
    }

    return sum;
}

std::vector<double> NoteSpectrum::sixthOctaveBands (double fromHz, double toHz) const
{
    std::vector<double> bands;
    const double step = std::pow (2.0, 1.0 / 6.0);

    // The slack in the limit keeps rounding in the repeated product from dropping the last band:
    // 1000 to 2000 Hz gives six.
    for (double low = fromHz; low * step <= toHz * 1.0001; low *= step)
    {
        const auto first = (size_t) std::ceil (low / binHz);
        // The end bin is excluded and becomes the next band's first, so no bin counts twice.
        const auto last = std::min (power.size(), (size_t) std::ceil (low * step / binHz));
        double sum = 0.0;
        for (size_t k = first; k < last; ++k)
            sum += power[k];

        const double mean = last > first ? sum / (double) (last - first) : 0.0;
        bands.push_back (mean > 0.0 ? 10.0 * std::log10 (mean) : -300.0);
    }

    return bands;
}

NoteSpectrum::Peaks NoteSpectrum::harmonicPeaks (double spacingHz, double fromHz, double toHz) const
{
    // Half the spacing in bins, at least one: 100 Hz apart with 2.69 Hz bins gives 19.
    const auto reach = (long) std::max (1.0, std::round (0.5 * spacingHz / binHz));
    // The search runs one spacing past each end, so that the envelope can have points to
    // interpolate towards at the edges. Bin 0 is left out because its frequency has no logarithm.
    const auto first = (long) std::max (1.0, std::floor ((fromHz - spacingHz) / binHz));
    const auto last = std::min ((long) power.size() - 1, (long) std::ceil ((toHz + spacingHz) / binHz));
    Peaks peaks;

    for (long k = first; k <= last; ++k)
    {
        if (! (power[(size_t) k] > 0.0))
            continue;

        // Ties go to the first bin of a flat top.
        bool strongest = true;
        for (long j = std::max (0L, k - reach); j <= std::min ((long) power.size() - 1, k + reach) && strongest; ++j)
            strongest = power[(size_t) j] < power[(size_t) k] || (power[(size_t) j] == power[(size_t) k] && j >= k);

        if (strongest)
            peaks.emplace_back (std::log2 ((double) k * binHz), 10.0 * std::log10 (power[(size_t) k]));
    }

    return peaks;
}

double NoteSpectrum::envelopeAt (const Peaks& peaks, double hertz)
{
    if (peaks.empty())
        return -300.0;

    const double x = std::log2 (hertz);
    // The very low second value sorts before a peak at the same frequency, so an exact hit finds
    // that peak itself. The peaks must be in rising frequency, as harmonicPeaks() returns them.
    const auto above = std::lower_bound (peaks.begin(), peaks.end(), std::make_pair (x, -1e300));

    if (above == peaks.begin())
        return above->second;

    if (above == peaks.end())
        return peaks.back().second;

    const auto& below = *(above - 1);
    // Peaks of -20 dB at 100 Hz and -40 dB at 400 Hz give w = 0.5 and -30 dB at 200 Hz.
    const double w = (x - below.first) / (above->first - below.first);
    return below.second + w * (above->second - below.second);
}

std::vector<double> NoteSpectrum::envelopeBands (const Peaks& peaks, double fromHz, double toHz)
{
    std::vector<double> envelope;
    const double step = std::pow (2.0, 1.0 / 6.0);

    // Here fromHz is the first centre, not a lower edge as in sixthOctaveBands(), so 1000 to 2000
    // Hz gives seven values.
    for (double centre = fromHz; centre <= toHz * 1.0001; centre *= step)
        envelope.push_back (envelopeAt (peaks, centre));

    std::vector<double> smoothed (envelope.size());
    for (size_t i = 0; i < envelope.size(); ++i)
    {
        // An end band stands in for its absent neighbour, so its own level weighs 0.75.
        const double below = envelope[i > 0 ? i - 1 : i], above = envelope[i + 1 < envelope.size() ? i + 1 : i];
        smoothed[i] = 0.25 * below + 0.5 * envelope[i] + 0.25 * above;
    }

    return smoothed;
}

double NoteSpectrum::centroid (double fromHz, double toHz) const
{
    double weighted = 0.0, sum = 0.0;

    for (size_t k = (size_t) std::ceil (fromHz / binHz); k < power.size() && (double) k * binHz <= toHz; ++k)
    {
        weighted += (double) k * binHz * power[k];
        sum += power[k];
    }

    // Without power in the range there is no mean to take, and the result is 0.
    return sum > 0.0 ? weighted / sum : 0.0;
}
