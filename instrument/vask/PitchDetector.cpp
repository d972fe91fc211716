#include "instrument/vask/PitchDetector.h"

#include "additive/analysis/FourierTransform.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numeric>

namespace vask
{

namespace
{
    /** Calls use (k, energy) for every lag k from 0, energy being
        sum x[j]^2 + x[j + k]^2 over the overlap j < n - k, from running sums
        of squares (total is the block's); stops where use returns false, and
        returns whether it went through. */
    template <typename Use>
    bool forEachOverlapEnergy (const float* samples, int numSamples, double total, Use&& use)
    {
        double head = total; // sum of x[j]^2 for j < n - k
        double tail = total; // sum of x[j]^2 for j >= k

        for (int k = 0; k < numSamples; ++k)
        {
            if (k > 0)
            {
                const double leavesHead = samples[numSamples - k];
                const double leavesTail = samples[k - 1];
                head -= leavesHead * leavesHead;
                tail -= leavesTail * leavesTail;
            }

            if (! use (k, head + tail))
                return false;
        }

        return true;
    }

    /** The low-pass corner never reaches the Nyquist frequency, where JUCE's
        bilinear design breaks down: at low sample rates maxFrequency may lie
        above it. */
    constexpr double maxCornerOfNyquist = 0.9;

    /** The energy, as a share of the loudest block's, below which a block is
        silence: 60 dB down. */
    constexpr double quietestBlockShare = 1.0e-6;

    std::size_t transformSizeFor (int numSamples)
    {
        // Zero-padded to at least 2n - 1 points, the circular correlation
        // equals the linear one at every lag of the block.
        std::size_t size = 1;

        while (size < 2 * static_cast<std::size_t> (numSamples))
            size *= 2;

        return size;
    }

    /** The normalised square difference of the block at a lag,
        2 sum x[j] x[j + k] / sum (x[j]^2 + x[j + k]^2), in [-1, 1]; 0 where
        the overlap is silent. */
    double normalisedSquareDifference (const float* x, int n, int lag)
    {
        double product = 0.0;
        double energy = 0.0;

        for (int j = 0; j + lag < n; ++j)
        {
            const double a = x[j];
            const double b = x[j + lag];
            product += a * b;
            energy += a * a + b * b;
        }

        return energy > 0.0 ? 2.0 * product / energy : 0.0;
    }
}

PitchDetector::PitchDetector()
{
    updateFiltersAndBlockSizes();
}

PitchDetector::~PitchDetector() = default;

void PitchDetector::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    updateFiltersAndBlockSizes();
}

void PitchDetector::updateFiltersAndBlockSizes()
{
    jassert (sampleRate > 0.0 && minFrequency > 0.0f && minFrequency < maxFrequency);

    const double lowPassCorner = std::min ((double) maxFrequency, maxCornerOfNyquist * 0.5 * sampleRate);
    lowPassFilter.setCoefficients (juce::IIRCoefficients::makeLowPass (sampleRate, lowPassCorner));
    highPassFilter.setCoefficients (juce::IIRCoefficients::makeHighPass (sampleRate, minFrequency));

    blockSize = 2 * getMaximumLag();
    workBuffer.assign ((std::size_t) std::max (blockSize, 0), 0.0f);
}

int PitchDetector::getMinimumLag() const noexcept
{
    return std::max (2, (int) (sampleRate / maxFrequency));
}

int PitchDetector::getMaximumLag() const noexcept
{
    return (int) (sampleRate / minFrequency);
}

double PitchDetector::detectPitch (float* samples, int numSamples)
{
    return estimatePitch (samples, numSamples).pitch;
}

PitchDetector::Estimate PitchDetector::estimatePitch (float* samples, int numSamples)
{
    Estimate estimate;

    if (blockSize <= 0 || (method != acf && method != sdf))
        return estimate;

    const int numBlocks = numSamples / blockSize;
    std::vector<double> pitches;
    pitches.reserve ((std::size_t) std::max (numBlocks, 0));

    // The filters run on through the whole blocks without a restart.
    // Started afresh at every block, the high-pass answered each block's
    // abrupt start with a decaying swing near its corner frequency, as large
    // as the signal itself for low notes, over the block's first several
    // hundred samples: even with the refined peaks a 55 Hz sine read 52 cents
    // sharp and 1500 Hz 1.5 cents flat. Now only the recording's own start
    // has it.
    resetFilters();

    std::vector<double> energies ((std::size_t) std::max (numBlocks, 0), 0.0);
    std::vector<std::pair<double, double>> voiced; // pitch and energy of the blocks with a clear pitch
    double loudest = 0.0;

    for (int block = 0; block < numBlocks; ++block)
    {
        float* const start = samples + (std::size_t) block * (std::size_t) blockSize;
        filterBlock (start, blockSize);

        double energy = 0.0;

        for (int i = 0; i < blockSize; ++i)
            energy += (double) start[i] * start[i];

        energies[(std::size_t) block] = energy;

        if (std::isfinite (energy))
            loudest = std::max (loudest, energy);
    }

    // Blocks far below the loudest one are silence too. Recorded and
    // rendered silence is rarely all zeros: a constant least significant bit
    // or dither, whose blocks, periodic or not, gave pitches anywhere from
    // 50 to 1600 Hz. FluidSynth pads its notes with such silence: 4 of 33
    // of its notes read more than 50 cents off, a C4 clarinet after a second
    // of it 72 cents flat.
    const double silence = loudest * quietestBlockShare;
    double soundingEnergy = 0.0;
    double clearEnergy = 0.0;

    for (int block = 0; block < numBlocks; ++block)
    {
        const double energy = energies[(std::size_t) block];

        if (! (energy > silence && std::isfinite (energy)))
            continue;

        float* const start = samples + (std::size_t) block * (std::size_t) blockSize;
        const int available = (numBlocks - block) * blockSize;
        const BlockPitch found = method == acf ? findAcfPitch (start, blockSize, available)
                                               : findSdfPitch (start, blockSize, available);

        soundingEnergy += energy;
        clearEnergy += energy * std::max (0.0, found.clarity);

        if (found.pitch > 0.0 && found.clarity >= minClarity)
            voiced.push_back ({ found.pitch, energy });
    }

    estimate.confidence = soundingEnergy > 0.0 ? clearEnergy / soundingEnergy : 0.0;

    if (estimate.confidence < minConfidence || voiced.empty())
        return estimate;

    // A few blocks read a partial of the note (a clarinet's third harmonic
    // in its loudest blocks): only those within a semitone of the pitch that
    // holds half the voiced energy count.
    std::sort (voiced.begin(), voiced.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    double voicedEnergy = 0.0;

    for (const auto& block : voiced)
        voicedEnergy += block.second;

    double below = 0.0;
    double centre = voiced.back().first;

    for (const auto& block : voiced)
    {
        below += block.second;

        if (below >= 0.5 * voicedEnergy)
        {
            centre = block.first;
            break;
        }
    }

    for (const auto& block : voiced)
        if (std::abs (std::log2 (block.first / centre)) <= 1.0 / 12.0)
            pitches.push_back (block.first);

    estimate.pitch = combineBlockPitches (std::move (pitches));
    return estimate;
}

double PitchDetector::combineBlockPitches (std::vector<double> pitches)
{
    pitches.erase (std::remove_if (pitches.begin(), pitches.end(), [] (double p) { return ! (p > 0.0); }),
                   pitches.end());

    const std::size_t n = pitches.size();

    if (n == 0)
        return 0.0;

    if (n == 1)
        return pitches.front();

    std::sort (pitches.begin(), pitches.end());

    const double mean = std::accumulate (pitches.begin(), pitches.end(), 0.0) / (double) n;
    double squares = 0.0;

    for (const double p : pitches)
        squares += (p - mean) * (p - mean);

    const double deviation = std::sqrt (squares / (double) (n - 1));
    const double centre = n % 2 == 1 ? pitches[n / 2] : 0.5 * (pitches[n / 2 - 1] + pitches[n / 2]);

    double sum = 0.0;
    std::size_t count = 0;

    for (const double p : pitches)
    {
        if (p >= centre - deviation && p <= centre + deviation)
        {
            sum += p;
            ++count;
        }
    }

    // The band always holds the median's neighbours; rounding aside.
    return count > 0 ? sum / (double) count : centre;
}

void PitchDetector::resetFilters()
{
    lowPassFilter.reset();
    highPassFilter.reset();
}

void PitchDetector::filterBlock (float* samples, int numSamples)
{
    lowPassFilter.processSamples (samples, numSamples);
    highPassFilter.processSamples (samples, numSamples);
}

void PitchDetector::correlateByFft (const float* samples, int numSamples)
{
    const std::size_t n = (std::size_t) numSamples;
    const std::size_t size = transformSizeFor (numSamples);

    if (transform == nullptr || transform->size() != size)
        transform = std::make_unique<Additive::FourierTransform> (size);

    auto& ft = *transform;

    for (std::size_t i = 0; i < n; ++i)
        ft[i] = samples[i];

    std::fill (ft.data() + n, ft.data() + size, std::complex<double>{});
    ft.transform();

    // The power spectrum is real and even, so a forward transform of it is
    // size times the inverse one: the circular autocorrelation.
    for (std::size_t i = 0; i < size; ++i)
        ft[i] = std::norm (ft[i]);

    ft.transform();

    lagSums.resize (n);
    const double scale = 1.0 / (double) size;

    for (std::size_t k = 0; k < n; ++k)
        lagSums[k] = ft[k].real() * scale;
}

void PitchDetector::computeAutocorrelation (const float* samples, int numSamples)
{
    if (workBuffer.size() < (std::size_t) numSamples)
        workBuffer.resize ((std::size_t) numSamples);

    float* const w = workBuffer.data();

    if (autocorrelation == Autocorrelation::fft)
    {
        correlateByFft (samples, numSamples);

        for (int k = 0; k < numSamples; ++k)
            w[k] = (float) (lagSums[(std::size_t) k] / numSamples);

        return;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        float sum = 0.0f;

        for (int j = 0; j < numSamples - k; ++j)
            sum += samples[j] * samples[j + k];

        w[k] = sum / (float) numSamples;
    }
}

void PitchDetector::computeSquareDifference (const float* samples, int numSamples)
{
    if (workBuffer.size() < (std::size_t) numSamples)
        workBuffer.resize ((std::size_t) numSamples);

    float* const w = workBuffer.data();

    if (autocorrelation == Autocorrelation::fft)
    {
        // sum (x[j] - x[j + k])^2 = sum x[j]^2 + sum x[j + k]^2 - 2 sum x[j] x[j + k],
        // the first two from running sums of squares.
        correlateByFft (samples, numSamples);

        double total = 0.0;

        for (int j = 0; j < numSamples; ++j)
            total += (double) samples[j] * samples[j];

        forEachOverlapEnergy (samples, numSamples, total, [&] (int k, double energy)
        {
            w[k] = (float) std::max (0.0, energy - 2.0 * lagSums[(std::size_t) k]);
            return true;
        });

        return;
    }

    for (int k = 0; k < numSamples; ++k)
    {
        float sum = 0.0f;

        for (int j = 0; j < numSamples - k; ++j)
        {
            const float d = samples[j] - samples[j + k];
            sum += d * d;
        }

        w[k] = sum;
    }
}

bool PitchDetector::normaliseWorkBuffer (int numLags)
{
    float* const w = workBuffer.data();
    float largest = 0.0f;

    // A block with a NaN or an infinity in it has no pitch.
    for (int k = 0; k < numLags; ++k)
    {
        if (! std::isfinite (w[k]))
            return false;

        largest = std::max (largest, std::abs (w[k]));
    }

    // A silent block has no pitch. Left in, its all-zero function would
    // give the shortest lag searched, a block pitch of 1633 Hz at 44.1 kHz,
    // which leading or trailing silence pulls the recording's pitch towards
    // and which a silent file would report as its pitch. The same goes for a
    // block too quiet for its products to be represented.
    if (largest == 0.0f)
        return false;

    for (int k = 0; k < numLags; ++k)
        w[k] /= largest;

    return true;
}

bool PitchDetector::normaliseByOverlapEnergy (const float* samples, int numSamples)
{
    // workBuffer[k] * n is the lag sum r(k); m(k) = sum x[j]^2 + x[j + k]^2
    // over the overlap, from running sums of squares as the lag grows.
    float* const w = workBuffer.data();
    double total = 0.0;

    for (int j = 0; j < numSamples; ++j)
        total += (double) samples[j] * samples[j];

    // A block with a NaN or an infinity in it has no pitch, nor has a silent
    // one or one too quiet for its products to be represented.
    if (! (std::isfinite (total) && total > 0.0))
        return false;

    const bool finite = forEachOverlapEnergy (samples, numSamples, total, [&] (int k, double overlap)
    {
        w[k] = overlap > 0.0 ? (float) std::clamp (2.0 * w[k] * numSamples / overlap, -1.0, 1.0) : 0.0f;
        return std::isfinite (w[k]);
    });

    if (! finite)
        return false;

    return w[0] != 0.0f;
}

double PitchDetector::refineLag (const float* samples, int numSamples, int lag, int firstLag, int lastLag,
                                 double& peakValue)
{
    // The peak is refined between whole lags: whole lags alone mistune high
    // notes by up to a quarter semitone (1600 Hz is a lag of 27.56 at
    // 44.1 kHz; a 440 Hz sine read 441 Hz, 1500 Hz read 24 cents sharp).
    //
    // The refinement runs on the normalised square difference, whose peak
    // lies at the period itself for a steady tone. The autocorrelation's
    // own peak does not: the overlap of the block with itself shrinks as
    // the lag grows, and the product of the tone's rising and falling halves
    // depends on its phase in the block. A parabola through the
    // autocorrelation's peak still read a 440 Hz sine 2.6 cents sharp, and
    // 55 Hz, where a block holds two periods, 36 cents sharp.
    //
    // From the chosen lag the normalised function's local peak is climbed
    // to, within the lags searched, and a parabola through it and its two
    // neighbours places the period between lags; only where both
    // neighbours exist and the peak is one, otherwise the lag stays whole.
    firstLag = std::max (firstLag, 1);
    lastLag = std::min (lastLag, numSamples - 2);

    peakValue = 0.0;

    if (lag < firstLag || lag > lastLag)
        return lag;

    int peak = lag;
    double here = normalisedSquareDifference (samples, numSamples, peak);
    double before = normalisedSquareDifference (samples, numSamples, peak - 1);
    double after = normalisedSquareDifference (samples, numSamples, peak + 1);

    while (after > here && peak < lastLag)
    {
        ++peak;
        before = here;
        here = after;
        after = normalisedSquareDifference (samples, numSamples, peak + 1);
    }

    while (before > here && peak > firstLag)
    {
        --peak;
        after = here;
        here = before;
        before = normalisedSquareDifference (samples, numSamples, peak - 1);
    }

    const double curvature = before - 2.0 * here + after;
    peakValue = here;

    if (! (curvature < 0.0) || before > here || after > here)
        return peak;

    const double offset = 0.5 * (before - after) / curvature;
    peakValue = here - 0.25 * (before - after) * offset;
    return peak + offset;
}

PitchDetector::BlockPitch PitchDetector::pitchAtPeak (const float* samples, int numSamples, int available, int lag,
                                                      int firstLag, int lastLag)
{
    BlockPitch found;
    const double period = refineLag (samples, numSamples, lag, firstLag, lastLag, found.clarity);

    // A block holds few periods of a low note, too few to place its peak
    // to a cent: over a span of several blocks the partials' cross terms
    // cancel out.
    const int span = std::clamp ((int) (refinementPeriods * period), numSamples, std::max (numSamples, available));

    // The peak of the normalised function lies where the partials' phases
    // agree, each partial weighted by its power times its frequency squared:
    // a high partial a little off the harmonic series pulls it far. Piano
    // strings, whose partials are stretched, read 10 cents sharp, and a
    // vibraphone bar with a partial at 10.3 times its fundamental 28 cents.
    // Integrated, the block weighs its partials by their power alone.
    if (smoothed.size() < (std::size_t) span)
        smoothed.resize ((std::size_t) span);

    const double decay = std::exp (-2.0 * juce::MathConstants<double>::pi / period);
    double level = 0.0;

    for (int i = 0; i < span; ++i)
    {
        level = decay * level + (1.0 - decay) * samples[i];
        smoothed[(std::size_t) i] = (float) level;
    }

    // The integrator starts from rest; over its first period it still
    // settles, which alone read a 440 Hz sine 13 cents flat in a short block.
    const int settled = std::min ((int) std::lround (period), span / 4);
    double unused = 0.0;
    found.pitch = sampleRate / refineLag (smoothed.data() + settled, span - settled, (int) std::lround (period),
                                          firstLag, lastLag, unused);
    return found;
}

double PitchDetector::detectAcfPitchForBlock (float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;

    resetFilters();
    filterBlock (samples, numSamples);
    return findAcfPitch (samples, numSamples, numSamples).pitch;
}

double PitchDetector::detectSdfPitchForBlock (float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;

    resetFilters();
    filterBlock (samples, numSamples);
    return findSdfPitch (samples, numSamples, numSamples).pitch;
}

PitchDetector::BlockPitch PitchDetector::findAcfPitch (const float* samples, int numSamples, int available)
{
    computeAutocorrelation (samples, numSamples);

    if (! normaliseByOverlapEnergy (samples, numSamples))
        return {};

    // Lags up to half the block, so that at least half of it overlaps: over
    // a short overlap the normalised function of noise swings as far as a
    // tone's.
    const float* const w = workBuffer.data();
    const int lastLag = std::min (getMaximumLag(), numSamples / 2);
    int crossing = 1;

    while (crossing <= lastLag && w[crossing] > 0.0f)
        ++crossing;

    const int start = std::max (crossing, getMinimumLag());

    if (start >= lastLag)
        return {};

    const auto isPeak = [w] (int k) { return w[k] > 0.0f && w[k] > w[k - 1] && w[k] >= w[k + 1]; };
    float highest = 0.0f;

    for (int k = start; k <= lastLag; ++k)
        if (isPeak (k))
            highest = std::max (highest, w[k]);

    if (highest <= 0.0f)
        return {};

    // The first lobe whose peak comes close to the highest: a steady tone
    // repeats as well at twice its period, and noise may lift that peak a
    // little above the first.
    const float enough = firstPeakShare * highest;
    int bestLag = -1;
    float lobeBest = 0.0f;
    int lobeLag = -1;

    for (int k = start; k <= lastLag + 1 && bestLag < 0; ++k)
    {
        if (k > lastLag || w[k] <= 0.0f)
        {
            if (lobeLag > 0 && lobeBest >= enough)
                bestLag = lobeLag;

            lobeBest = 0.0f;
            lobeLag = -1;
        }
        else if (isPeak (k) && w[k] > lobeBest)
        {
            lobeBest = w[k];
            lobeLag = k;
        }
    }

    if (bestLag <= 0)
        return {};

    return pitchAtPeak (samples, numSamples, available, bestLag, start, lastLag);
}

PitchDetector::BlockPitch PitchDetector::findSdfPitch (const float* samples, int numSamples, int available)
{
    computeSquareDifference (samples, numSamples);

    if (! normaliseWorkBuffer (numSamples))
        return {};

    const float* const w = workBuffer.data();
    const int start = std::max (getMinimumLag(), 1);
    const int end = std::min (getMaximumLag(), numSamples - 1);
    int bestLag = -1;
    float best = 1.0f;

    for (int k = start; k < end; ++k)
    {
        if (w[k - 1] > w[k] && w[k] < w[k + 1] && w[k] < 0.25f && w[k] < best)
        {
            best = w[k];
            bestLag = k;
        }
    }

    if (bestLag <= 0)
        return {};

    // A minimum of the square difference is a peak of the normalised one.
    return pitchAtPeak (samples, numSamples, available, bestLag, start, end - 1);
}

} // namespace vask
