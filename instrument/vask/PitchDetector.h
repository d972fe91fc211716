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
    longest period looked for; what is left after the last whole block is not
    used. The whole blocks are band-limited in place to [minFrequency,
    maxFrequency] by a second-order low-pass and high-pass, and every block
    gets a pitch of its own from its autocorrelation (or, with method sdf,
    its square difference function). The block pitches are combined
    robustly: the mean of those within one standard deviation of their
    median.

    Within a block the period is the lag of the autocorrelation's highest
    peak after its first downward zero crossing, searched between the lags of
    maxFrequency and minFrequency, then refined between whole lags so that
    high notes are not mistuned. Silent blocks have no pitch, and neither
    have blocks 60 dB or more below the loudest one.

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

    /** The pitch in Hz of the whole signal, or 0 when no block has one (or
        there is no whole block). The whole blocks of samples are filtered in
        place, by filters that run on from block to block; the rest is left
        as it was. */
    double detectPitch (float* samples, int numSamples);

    /** The pitch in Hz of one block by its autocorrelation, or 0. The block
        is filtered in place, by filters started afresh. */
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
    float minFrequency = 50.0f;
    /** Up to C8 (4186 Hz): a sample of a high note (a piccolo's C7, 2093 Hz)
        must not read an octave low. */
    float maxFrequency = 4200.0f;

    /** 2 * (int) (sampleRate / minFrequency): two of the longest periods. */
    int blockSize = 0;

    /** The normalised autocorrelation (or square difference) of the last
        block, one value per lag. */
    std::vector<float> workBuffer;

    juce::IIRFilter lowPassFilter;
    juce::IIRFilter highPassFilter;

private:
    void resetFilters();

    /** Runs the block through the low-pass, then the high-pass, in place,
        from the filters' present state. */
    void filterBlock (float* samples, int numSamples);

    /** The pitch of a filtered block by its autocorrelation or its square
        difference function, or 0. */
    double findAcfPitch (const float* samples, int numSamples);
    double findSdfPitch (const float* samples, int numSamples);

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
    static double refineLag (const float* samples, int numSamples, int lag, int firstLag, int lastLag);

    std::unique_ptr<Additive::FourierTransform> transform;
    std::vector<double> lagSums;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PitchDetector)
};

} // namespace vask
