/*
 * Tests the Fourier transform against a direct sum and an energy identity, then the reassigned
 * spectrum built from a window and its time derivative. The spectrum tests synthesise a signal
 * whose frequency, time and phase are known relative to a centre sample, transform one frame
 * around it, and compare what single bins report. Frequencies come back in bins, times in samples
 * from the centre and phases in radians. A frame has to be transformed before its bins are read.
 */
#include "AnalysisTestSupport.h"

#include "additive/model/Exception.h"
#include "additive/analysis/FourierTransform.h"
#include "additive/analysis/KaiserWindow.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/analysis/ReassignedSpectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using Additive::FourierTransform;
using Additive::KaiserWindow;
using Additive::ReassignedSpectrum;
using Additive::twoPi;

namespace
{
// The reference result, summed straight from the definition in n * n steps, with no scaling by n.
std::vector<std::complex<double>> naiveDft (const std::vector<std::complex<double>>& x)
{
    const std::size_t n = x.size();
    std::vector<std::complex<double>> out (n);

    // Taking j * k modulo n keeps the angle within one turn, which preserves precision: for n = 64
    // and j = k = 63, 3969 % 64 = 1, so the angle is just -2 pi / 64.
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            out[k] += x[j] * std::polar (1.0, -twoPi * static_cast<double> (j * k % n) / static_cast<double> (n));

    return out;
}

// The same seed and length give the same signal, so a failure can be repeated.
std::vector<std::complex<double>> randomSignal (std::size_t n, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<std::complex<double>> x (n);

    for (auto& v : x)
        v = { uniform (generator), uniform (generator) };

    return x;
}

// Forward transform of x through FourierTransform.
std::vector<std::complex<double>> transformed (const std::vector<std::complex<double>>& x)
{
    FourierTransform ft (x.size());

    for (std::size_t i = 0; i < x.size(); ++i)
        ft[i] = x[i];

    ft.transform();
    // Copies the output into a vector of its own, because ft is destroyed on return.
    return { ft.data(), ft.data() + ft.size() };
}

// The analysis window the analyzer would make for this resolution.
struct Windows
{
    std::vector<double> window, derivative;
};

// Both windows share one length and shape, since the spectrum rejects a pair of unequal lengths.
Windows windowsFor (double resolution, double sampleRate)
{
    const double shape = KaiserWindow::computeShape (90.0);
    // The width is passed as a fraction of the sample rate: for 40 Hz at 44100 Hz it is 80 /
    // 44100, about 0.0018.
    std::size_t length = KaiserWindow::computeLength (2.0 * resolution / sampleRate, shape);
    // An even length grows by one, so the window has a middle sample, at index length / 2, to sit
    // on the frame centre.
    length += (length % 2 == 0) ? 1 : 0;

    Windows w { std::vector<double> (length), std::vector<double> (length) };
    KaiserWindow::buildWindow (w.window, shape);
    KaiserWindow::buildTimeDerivativeWindow (w.derivative, shape);
    return w;
}

constexpr double sampleRate = 44100.0;
// Signals are twice this long, which leaves 10000 samples before the centre and 9999 after it.
constexpr std::size_t centreIndex = 10000;

// amplitude * cos(2 pi f (n - centre) / sampleRate + phase): phase is the
// phase at the frame centre.
std::vector<double> cosineAround (double frequency, double amplitude, double phase)
{
    std::vector<double> x (2 * centreIndex);

    // n becomes a double before the subtraction; in unsigned arithmetic the samples before the
    // centre would wrap round to huge values.
    for (std::size_t n = 0; n < x.size(); ++n)
        x[n] = amplitude * std::cos (twoPi * frequency * (static_cast<double> (n) - centreIndex) / sampleRate + phase);

    return x;
}

// Googletest builds a new fixture for each test, so no frame carries over from one test to
// another.
class SpectrumAt40Hz : public ::testing::Test
{
protected:
    SpectrumAt40Hz() : windows (windowsFor (40.0, sampleRate)), spectrum (windows.window, windows.derivative) {}

    void analyse (const std::vector<double>& x)
    {
        spectrum.transform (x.data(), x.data() + centreIndex, x.data() + x.size());
    }

    // The spacing of bins in Hz; multiplying a bin number by it gives a tone exactly on that bin.
    double binHz() const { return sampleRate / static_cast<double> (spectrum.size()); }

    // Must stay declared before spectrum: members are initialised in declaration order, and the
    // spectrum's constructor reads these windows.
    Windows windows;
    ReassignedSpectrum spectrum;
};
} // namespace

TEST (FourierTransform, MatchesTheDefinitionUnscaled)
{
    for (std::size_t n : { 1u, 2u, 16u, 64u })
    {
        const auto x = randomSignal (n, 3);
        const auto expected = naiveDft (x);
        const auto actual = transformed (x);

        for (std::size_t k = 0; k < n; ++k)
        {
            EXPECT_NEAR (actual[k].real(), expected[k].real(), 1e-12) << n << " " << k;
            EXPECT_NEAR (actual[k].imag(), expected[k].imag(), 1e-12) << n << " " << k;
        }
    }
}

TEST (FourierTransform, TransformsOfManyLengthsMadeOnTwoThreadsAtOnce)
{
    // Plans are made and shared while another thread makes and runs its own.
    std::vector<std::size_t> lengths;

    for (std::size_t n = 32; n <= 8192; n *= 2)
        lengths.push_back (n);

    // Failures are counted rather than asserted inside the threads. Each thread writes to its own
    // counter, which is read only after both joins, so the counters need no lock.
    auto work = [&lengths] (unsigned seed, int& failures) {
        for (std::size_t n : lengths)
        {
            const auto x = randomSignal (n, seed);
            const auto y = transformed (x);
            // Parseval: sum |Y|^2 = N sum |x|^2.
            double ex = 0.0, ey = 0.0;

            for (std::size_t i = 0; i < n; ++i)
            {
                ex += std::norm (x[i]);
                ey += std::norm (y[i]);
            }

            // The tolerance is relative to the energy, because the sums grow with the length.
            failures += std::abs (ey - static_cast<double> (n) * ex) > 1e-9 * ey ? 1 : 0;
        }
    };

    int failuresA = 0, failuresB = 0;
    // std::thread copies its arguments, so the counter needs std::ref to reach the lambda's
    // reference parameter.
    std::thread a (work, 1u, std::ref (failuresA));
    std::thread b (work, 2u, std::ref (failuresB));
    a.join();
    b.join();

    EXPECT_EQ (failuresA + failuresB, 0);
}

TEST (FourierTransform, RejectsAnEmptyLength)
{
    EXPECT_THROW (FourierTransform (0), Additive::InvalidArgument);
}

TEST (ReassignedSpectrum, TransformLengthIsTwiceThePowerOfTwoAboveTheWindow)
{
    const struct
    {
        // The power of two is the first one not below the window length, then doubled: 15 gives 16
        // and then 32, 1025 gives 2048 and then 4096, and a length of 1 gives 1 and then 2.
        std::size_t windowLength, transformLength;
    } cases[] = { { 1, 2 }, { 15, 32 }, { 1025, 4096 }, { 4347, 16384 } };

    for (const auto& c : cases)
    {
        const std::vector<double> w (c.windowLength, 1.0), d (c.windowLength, 0.0);
        EXPECT_EQ (ReassignedSpectrum (w, d).size(), c.transformLength) << c.windowLength;
    }
}

TEST (ReassignedSpectrum, WindowsMustBeNonEmptyAndOfEqualLength)
{
    const std::vector<double> three (3, 1.0), four (4, 0.0), none;
    EXPECT_THROW (ReassignedSpectrum (three, four), Additive::AssertionFailure);
    EXPECT_THROW (ReassignedSpectrum (none, none), Additive::AssertionFailure);
}

TEST_F (SpectrumAt40Hz, CentreMustLieInsideTheRange)
{
    const std::vector<double> x (100, 0.5);
    const double* begin = x.data();
    const double* end = begin + x.size();

    // The range is half open, so a centre equal to end is already outside it, while end - 1 is the
    // last one accepted.
    expectThrowWithMessage<Additive::InvalidArgument> ([&] { spectrum.transform (begin, end, end); },
                                                       "Invalid Argument -- Invalid sample range boundaries.");
    EXPECT_THROW (spectrum.transform (begin + 1, begin, end), Additive::InvalidArgument);
    EXPECT_NO_THROW (spectrum.transform (begin, end - 1, end));
}

TEST_F (SpectrumAt40Hz, SinusoidCentredInABin)
{
    const long k = 400;
    analyse (cosineAround (k * binHz(), 0.5, 0.7));

    // The negative-frequency image leaks in at the window's sidelobe level
    // (-90 dB): errors of a few 1e-5 relative.
    EXPECT_NEAR (spectrum.reassignedMagnitude (k), 0.5, 1e-4);
    EXPECT_NEAR (spectrum.reassignedFrequency (k), k, 1e-4);
    EXPECT_NEAR (spectrum.reassignedTime (k), 0.0, 1e-3);
    EXPECT_NEAR (spectrum.reassignedPhase (k), 0.7, 1e-3);
}

TEST_F (SpectrumAt40Hz, SinusoidBetweenBinsIsReassignedToItsFrequencyFromBothSides)
{
    const long k = 400;
    analyse (cosineAround ((k + 0.3) * binHz(), 0.25, -2.0));

    // The tone lies at 400.3, so bins 398 and 400 must be corrected upwards and bins 401 and 403
    // downwards to the same value.
    for (long bin : { k - 2, k, k + 1, k + 3 })
    {
        EXPECT_NEAR (spectrum.reassignedFrequency (bin), k + 0.3, 1e-3) << bin;
        EXPECT_NEAR (spectrum.reassignedTime (bin), 0.0, 2e-3) << bin;
    }

    EXPECT_NEAR (spectrum.reassignedPhase (k), -2.0, 1e-3);
    EXPECT_NEAR (spectrum.reassignedPhase (k + 1), -2.0, 1e-3);
    // Bin 400 is 0.3 bins away from the tone, so the magnitude is allowed 1% here.
    EXPECT_NEAR (spectrum.reassignedMagnitude (k), 0.25, 0.25 * 0.01);
}

// All the energy sits in one sample, so each bin tested must report that sample's offset. The
// derivative window only scales the sample by a real factor, which leaves the frequency correction
// at zero.
TEST_F (SpectrumAt40Hz, ImpulseIsReassignedToItsTimeAtEveryBin)
{
    std::vector<double> x (2 * centreIndex, 0.0);
    x[centreIndex + 7] = 1.0;
    analyse (x);

    for (long bin : { 1L, 10L, 1000L, 5000L, 8000L })
    {
        EXPECT_NEAR (spectrum.reassignedTime (bin), 7.0, 1e-9) << bin;
        EXPECT_NEAR (spectrum.reassignedFrequency (bin), static_cast<double> (bin), 1e-9) << bin;
    }
}

// Far from the centre, the time correction carries the phase of a high bin
// over hundreds of turns, which are taken off again exactly: a short burst
// 500 samples late has, at its own bin, the phase it has at the time its
// energy is reassigned to (near its middle, where the window's slope does
// not draw it), within a turn.
TEST_F (SpectrumAt40Hz, LateBurstHasItsPhaseAtItsBin)
{
    constexpr double delay = 500.0, phase = 0.7, width = 10.0;

    for (long bin : { 1000L, 3000L, 6000L })
    {
        std::vector<double> x (2 * centreIndex, 0.0);

        for (std::size_t n = 0; n < x.size(); ++n)
        {
            // Time in samples from the middle of the burst, so the phase of 0.7 holds at t = 0,
            // not at the frame centre. At t = 10 the envelope has fallen to exp (-0.5), about
            // 0.61.
            const double t = static_cast<double> (n) - static_cast<double> (centreIndex) - delay;
            x[n] = std::exp (-0.5 * (t / width) * (t / width)) * std::cos (twoPi * bin * binHz() * t / sampleRate + phase);
        }

        analyse (x);
        const double late = spectrum.reassignedTime (bin) - delay;
        // The bin's own frequency advances bin / size turns per sample, so being late by a
        // fraction of a sample shifts the expected phase by that fraction of the advance.
        const double expected = phase + twoPi * static_cast<double> (bin) * late / static_cast<double> (spectrum.size());
        EXPECT_NEAR (late, 0.0, 0.5) << bin;
        EXPECT_NEAR (spectrum.reassignedPhase (bin), expected, 1e-3) << bin;
    }
}

TEST_F (SpectrumAt40Hz, BinIndicesWrapModuloTheLength)
{
    analyse (cosineAround (300.0, 0.5, 0.1));
    const long n = static_cast<long> (spectrum.size());

    // Exact equality is meant: both indices select the same bin, so the reported frequency is also
    // that of n - 1, not a negative one.
    EXPECT_EQ (spectrum.reassignedMagnitude (-1), spectrum.reassignedMagnitude (n - 1));
    EXPECT_EQ (spectrum.reassignedFrequency (-1), spectrum.reassignedFrequency (n - 1));
    EXPECT_EQ (spectrum.reassignedTime (-1), spectrum.reassignedTime (n - 1));
    EXPECT_EQ (spectrum.reassignedPhase (-1), spectrum.reassignedPhase (n - 1));
    EXPECT_EQ (spectrum.reassignedFrequency (n + 5), spectrum.reassignedFrequency (5));
}

TEST_F (SpectrumAt40Hz, FrameAtTheFirstSampleUsesOnlyTheRightHalfOfTheWindow)
{
    const std::vector<double> ones (10000, 1.0);
    // The centre is the first sample, so the left half of the window meets no input. The ones must
    // outlast the right half for the sum below to hold.
    spectrum.transform (ones.data(), ones.data(), ones.data() + ones.size());

    // The constant's spectrum at bin 0 is the sum of the window samples that
    // met a sample, scaled as the analysis scales its window (2 / sum).
    const auto& w = windows.window;
    double all = 0.0, rightHalf = 0.0;

    for (std::size_t i = 0; i < w.size(); ++i)
    {
        all += w[i];
        // The middle sample counts towards the right half, as it falls on the first input sample:
        // a window of 5 would contribute indices 2, 3 and 4.
        rightHalf += i >= w.size() / 2 ? w[i] : 0.0;
    }

    EXPECT_NEAR (spectrum.reassignedMagnitude (0), rightHalf * 2.0 / all, 1e-12);
}
