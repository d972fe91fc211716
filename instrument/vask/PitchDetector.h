#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace Additive
{
class FourierTransform;
}

namespace vask
{

/** Estimates the fundamental frequency of a whole recording, for the
    sample's "Sample Pitch".

    The signal is cut into consecutive blocks of blockSize samples, twice the
    longest period looked for (minFrequency, 30 Hz, below a piano's C1); what
    is left after the last whole block is not used. The whole blocks are
    band-limited in place to [minFrequency, maxFrequency] by a second-order
    low-pass and high-pass, and every block gets a pitch of its own from its
    normalised autocorrelation (or, with method sdf, its square difference
    function), and a clarity: the normalised autocorrelation at that period,
    near 1 where the block repeats, near 0 for noise.

    Within a block the period is the first peak of the normalised
    autocorrelation after its first downward zero crossing that reaches
    firstPeakShare of the highest one, searched between the lags of
    maxFrequency and minFrequency (and at most half the block). Normalised by
    the energy of the overlap, the function does not favour short lags, so a
    low note whose fundamental is weaker than its octave is read at its own
    period, not an octave high. The period is then refined between whole
    lags on the integrated signal, over at least refinementPeriods periods.
    Silent blocks have no pitch, and neither have blocks 60 dB or more below
    the loudest one.

    The recording's confidence is its blocks' clarity weighted by their
    energy; below minConfidence (noise, silence) it has no pitch. Otherwise
    the blocks at least minClarity clear within a semitone of the pitch that
    holds half their energy are combined robustly: the mean of those within
    one standard deviation of their median.

    The autocorrelation is computed through FFTs (two transforms of the next
    power of two from twice the block); the direct sum, quadratic in the
    block size, is kept as the reference it is measured against and gives
    the same lags.

    One detector per thread. It allocates when the block size changes and on
    the first block of a size, never on the audio thread's behalf: the
    editor runs it on the message thread, on the first channel of a sample
    file at the file's own rate.
*/
class PitchDetector
{
public:
    /** Values of method. */
    enum Method
    {
        acf = 0, ///< autocorrelation (the default)
        sdf = 1  ///< square difference function
    };

    /** How the autocorrelation of a block is computed; both give the same lags. */
    enum class Autocorrelation
    {
        fft,      ///< through FFTs, O(n log n) per block
        directSum ///< the sum over every lag in single precision, O(n^2) per block
    };

    /** What detecting the pitch of a recording found. */
    struct Estimate
    {
        /** Hz; 0 when no block has a pitch, the confidence is below
            minConfidence or there is no whole block. */
        double pitch = 0.0;

        /** The clarity of the recording's blocks, weighted by their energy
            (silence left out); 0 without any. */
        double confidence = 0.0;
    };

    /** A detector at 44100 Hz, ready to use. */
    PitchDetector();
    ~PitchDetector();

    /** Sets the rate of the samples to come and updates the filters and the
        block size for it. */
    void setSampleRate (double newSampleRate);

    /** Recomputes the filters' coefficients, blockSize and the work buffer
        from sampleRate, minFrequency and maxFrequency; call it after changing
        any of them. */
    void updateFiltersAndBlockSizes();

    /** The pitch of the whole signal and how sure it is. The whole blocks of
        samples are filtered in place, by filters that run on from block to
        block; the rest is left as it was. */
    Estimate estimatePitch (float* samples, int numSamples);

    /** The pitch in Hz of the whole signal, or 0: estimatePitch's pitch. */
    double detectPitch (float* samples, int numSamples);

    /** The pitch in Hz of one block by its normalised autocorrelation, or 0.
        The block is filtered in place, by filters started afresh. */
    double detectAcfPitchForBlock (float* samples, int numSamples);

    /** The pitch in Hz of one block by its square difference function, or 0:
        the lag of its deepest dip under a quarter of its largest value, which
        on a steady tone may be a multiple of the period. The block is
        filtered in place, by filters started afresh. */
    double detectSdfPitchForBlock (float* samples, int numSamples);

    /** The pitch of a recording from the pitches of its blocks: those not
        above 0 are left out; none gives 0, one gives itself; from two on, the
        mean of the pitches within one standard deviation (n - 1 divisor) of
        their median, band edges included. */
    static double combineBlockPitches (std::vector<double> pitches);

    /** The shortest lag searched, (int) (sampleRate / maxFrequency), and at
        least 2, so that a peak has a whole lag on each side. */
    int getMinimumLag() const noexcept;

    /** The end (exclusive) of the lags searched, (int) (sampleRate / minFrequency). */
    int getMaximumLag() const noexcept;

    /** Which block pitch detectPitch uses, an acf or sdf value; any other
        value finds no pitch. */
    int method = acf;

    Autocorrelation autocorrelation = Autocorrelation::fft;

    double sampleRate = 44100.0;
    float minFrequency = 30.0f;
    /** Up to C8 (4186 Hz): a sample of a high note (a piccolo's C7, 2093 Hz)
        must not read an octave low. */
    float maxFrequency = 4200.0f;

    /** The share of the highest peak of a block's normalised autocorrelation
        that its first peak needs to be taken as the period. */
    float firstPeakShare = 0.9f;

    /** How many periods the refinement of a block's period spans at least,
        running on into the blocks after it where there are any. */
    double refinementPeriods = 16.0;

    /** The least clarity of a block whose pitch counts. */
    double minClarity = 0.5;

    /** The least confidence for which detectPitch reports a pitch. */
    double minConfidence = 0.5;

    /** 2 * (int) (sampleRate / minFrequency): two of the longest periods. */
    int blockSize = 0;

    /** The normalised autocorrelation (or square difference) of the last
        block, one value per lag. */
    std::vector<float> workBuffer;

    juce::IIRFilter lowPassFilter;
    juce::IIRFilter highPassFilter;

private:
    /** A block's pitch in Hz (0: none) and its clarity: the normalised
        autocorrelation at its period, 1 for a steady periodic block, near 0
        for noise. */
    struct BlockPitch
    {
        double pitch = 0.0;
        double clarity = 0.0;
    };

    void resetFilters();

    /** Runs the block through the low-pass, then the high-pass, in place,
        from the filters' present state. */
    void filterBlock (float* samples, int numSamples);

    /** The pitch of a filtered block by its autocorrelation or its square
        difference function, or 0. */
    BlockPitch findAcfPitch (const float* samples, int numSamples, int available);
    BlockPitch findSdfPitch (const float* samples, int numSamples, int available);

    /** workBuffer[k] = (1/n) sum_j x[j] x[j + k] for the n lags of the block. */
    void computeAutocorrelation (const float* samples, int numSamples);

    /** workBuffer[k] = sum_j (x[j] - x[j + k])^2 for the n lags of the block. */
    void computeSquareDifference (const float* samples, int numSamples);

    /** The lag sums sum_j x[j] x[j + k] of the block in double precision, through FFTs. */
    void correlateByFft (const float* samples, int numSamples);

    /** Divides workBuffer's first numLags values by their largest absolute
        value; false (no pitch) when that is 0 or not finite. */
    bool normaliseWorkBuffer (int numLags);

    /** The period in samples, between whole lags, of the block's peak found
        at lag, which stays within [firstLag, lastLag]. */
    static double refineLag (const float* samples, int numSamples, int lag, int firstLag, int lastLag,
                             double& peakValue);

    /** Turns the lag sums in workBuffer into the normalised autocorrelation
        2 r(k) / (sum over the overlap of x[j]^2 + x[j + k]^2), in [-1, 1];
        false (no pitch) for a silent block or one that is not finite. */
    bool normaliseByOverlapEnergy (const float* samples, int numSamples);

    /** The pitch of the block's peak found at lag, its period refined on
        the integrated block, and the clarity there. */
    BlockPitch pitchAtPeak (const float* samples, int numSamples, int available, int lag, int firstLag, int lastLag);

    std::unique_ptr<Additive::FourierTransform> transform;
    std::vector<float> smoothed;
    std::vector<double> lagSums;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchDetector)
};

} // namespace vask
