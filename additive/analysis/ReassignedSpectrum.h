#pragma once

#include "additive/analysis/FourierTransform.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace Additive
{

/** The short-time spectrum of one analysis frame with the extra spectra that
    time-frequency reassignment needs, answering per-bin questions: magnitude,
    reassigned frequency, time correction and phase.

    Reassignment moves each bin's energy to the centre of gravity of the
    signal's energy near it:
        frequency = k - (N / 2 pi) Im(X_w' conj X_w) / |X_w|^2   (bins)
        time      =      Re(X_tw conj X_w) / |X_w|^2             (samples)
    with X_w the spectrum with window w, X_w' with its derivative and X_tw with
    its time-ramped copy. As the input is real, two windows packed as the real
    and imaginary parts of one complex window share a transform and are
    separated afterwards through the spectrum's conjugate symmetry, so one
    frame takes two transforms.

    Windows are applied zero-phase: the frame's centre sample lands at index 0
    of the transform, so phases are measured at the frame centre and times are
    in samples from it (positive is later). Bin indices are taken modulo N.
*/
class ReassignedSpectrum
{
public:
    /** Builds the transforms and the reassignment windows from a window and
        its time derivative (Kaiser, odd length L). N is twice the smallest
        power of two not below L. Throws AssertionFailure unless both vectors
        have the same, non-zero length. */
    ReassignedSpectrum (const std::vector<double>& window, const std::vector<double>& windowDerivative);

    /** Computes the spectra of the frame centred on the sample at centre,
        using only the samples in [begin, end): the window is cut where the
        signal ends. Throws InvalidArgument unless begin <= centre < end. */
    void transform (const double* begin, const double* centre, const double* end);

    /** The transform length N. */
    std::size_t size() const noexcept { return transformA.size(); }

    /** |X_w[k]|: a stationary sinusoid of amplitude A peaks at about A. */
    double reassignedMagnitude (long k) const;

    /** The energy of bin k in the units of a sinusoid's squared amplitude:
        over a stationary sinusoid's bins it adds up to A^2, over white noise
        of variance v to 2 v across the lower half. */
    double binEnergy (long k) const noexcept { return squaredMagnitude (windowSpectrum (wrapBin (k))) * energyScale; }

    /** The sum of binEnergy (k) over first <= k < stop, added in that order;
        stop at most N/2 + 1. */
    double energyOfBins (std::size_t first, std::size_t stop) const noexcept;

    /** The squared amplitude of a stationary sinusoid at frequency (in
        fractional bins) whose bin nearest to it measures as it does in this
        frame: the magnitude there, less the window's fall between that bin
        and the frequency. */
    double stationaryEnergy (double frequency) const noexcept;

    /** The window's transform offset bins from its peak, over its value
        there (real, as the window is symmetric and applied zero-phase): how
        much of a stationary sinusoid a bin that far from its frequency
        holds; 0 beyond the main lobe (where it is 90 dB down). */
    double lobeAmplitude (double offset) const noexcept
    {
        // Catmull-Rom between the steps, the table mirrored about 0. Inline:
        // the noise measure asks for it at every bin of every gap.
        const double position = std::abs (offset) * lobeSteps;
        const auto at = static_cast<std::size_t> (position);

        if (at + 2 >= lobe.size())
            return 0.0;

        const double x = position - static_cast<double> (at);
        const double p0 = at > 0 ? lobe[at - 1] : lobe[1], p1 = lobe[at], p2 = lobe[at + 1], p3 = lobe[at + 2];
        return p1 + 0.5 * x * (p2 - p0 + x * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + x * (3.0 * (p1 - p2) + p3 - p0)));
    }

    /** The value at bin k (unit sinusoid magnitude, as reassignedMagnitude). */
    std::complex<double> binValue (long k) const noexcept { return windowSpectrum (wrapBin (k)); }

    /** What a stationary sinusoid at frequency (fractional bins) whose
        nearest bin measures as it does has at its own frequency: subtract
        it times lobeAmplitude (k - frequency) from bin k to take the
        sinusoid out of the spectrum. */
    std::complex<double> stationaryValue (double frequency) const noexcept
    {
        const double nearest = std::round (frequency);
        return windowSpectrum (wrapBin (static_cast<long> (nearest))) / lobeAmplitude (frequency - nearest);
    }

    /** binEnergy per squared magnitude of a bin's value. */
    double energyPerSquare() const noexcept { return energyScale; }

    /** The reassigned frequency of bin k, in fractional bins. */
    double reassignedFrequency (long k) const noexcept { return computeFrequency (wrapBin (k)); }

    /** The first bin j from `from` on (N/2 if none) whose pair with j + 1
        may be a crossing: for the others, bin j's reassigned frequency
        cannot lie above j or bin j + 1's cannot lie below j + 1. The peak
        search asks the reassigned frequencies only of the pairs this
        leaves: transform() finds them for all bins in one pass, without the
        division each frequency costs. */
    long nextMayCross (long from) const noexcept;

    /** The time correction of bin k, in samples from the frame centre. */
    double reassignedTime (long k) const;

    /** The phase (radians, in (-2 pi, 2 pi)) at the reassigned time and
        frequency of bin k: the bin's phase interpolated linearly towards the
        neighbouring bin by the frequency offset, then advanced by the time
        correction. */
    double reassignedPhase (long k) const;

    /** Builds the two complex windows from the analysis window and its
        derivative: A = W + i D t, B = D + i W t, with W the window scaled to
        unit sinusoid magnitude (2 / sum), D the derivative scaled so that the
        frequency correction comes out in bins, and t the time ramp centred on
        the window's middle sample. Throws AssertionFailure unless both have
        the same length, from 1 to N. */
    void buildReassignmentWindows (const std::vector<double>& window, const std::vector<double>& windowDerivative);

private:
    // The spectrum of the window packed in the real part of a transform's
    // input, from the transform's values at a bin (y) and at its mirror bin
    // (m): (Y[k] + conj Y[N-k]) / 2.
    static std::complex<double> realPartSpectrum (std::complex<double> y, std::complex<double> m) noexcept
    {
        return { (y.real() + m.real()) / 2.0, (y.imag() - m.imag()) / 2.0 };
    }

    // The spectrum of the window packed in the imaginary part:
    // (Y[k] - conj Y[N-k]) / 2i.
    static std::complex<double> imagPartSpectrum (std::complex<double> y, std::complex<double> m) noexcept
    {
        return { (y.imag() + m.imag()) / 2.0, -(y.real() - m.real()) / 2.0 };
    }

    // |x|^2, infinite when either part is.
    static double squaredMagnitude (std::complex<double> x) noexcept
    {
        if (std::isinf (x.real()) || std::isinf (x.imag()))
            return std::numeric_limits<double>::infinity();

        return x.real() * x.real() + x.imag() * x.imag();
    }

    // k modulo N (a power of two), negative k included.
    std::size_t wrapBin (long k) const noexcept { return static_cast<std::size_t> (k) & (size() - 1); }
    std::size_t mirrorBin (std::size_t bin) const noexcept { return (size() - bin) & (size() - 1); }

    std::complex<double> windowSpectrum (std::size_t bin) const noexcept
    {
        return realPartSpectrum (transformA[bin], transformA[mirrorBin (bin)]);
    }

    // (N / L) Im(XD conj XW) / |XW|^2: the scaling of D makes this bins.
    double frequencyOffset (std::complex<double> xw, std::complex<double> xd) const noexcept
    {
        const double cross = xd.imag() * xw.real() - xw.imag() * xd.real();
        return binsPerWindowSample * cross / squaredMagnitude (xw);
    }

    static double timeCorrection (std::complex<double> xw, std::complex<double> xwt) noexcept
    {
        return (xwt.real() * xw.real() + xwt.imag() * xw.imag()) / squaredMagnitude (xw);
    }

    // The reassigned frequency of a bin from the two transforms' values at it
    // (a, b) and at its mirror bin (am, bm).
    double frequencyFrom (std::size_t bin, std::complex<double> a, std::complex<double> am, std::complex<double> b,
                          std::complex<double> bm) const noexcept
    {
        return static_cast<double> (bin) - frequencyOffset (realPartSpectrum (a, am), realPartSpectrum (b, bm));
    }

    double computeFrequency (std::size_t bin) const noexcept
    {
        const std::size_t mirror = mirrorBin (bin);
        return frequencyFrom (bin, transformA[bin], transformA[mirror], transformB[bin], transformB[mirror]);
    }

    void computeCrossingCandidates() noexcept;
    static double withinATurn (double phase) noexcept; // fmod (phase, 2 pi)
    static double lessWholeTurns (double size) noexcept; // fmod (size, 2 pi) from 2 up to 1024 turns

    // Steps of lobe per bin: cubic interpolation between them is within
    // about 1e-7 of the window's transform.
    static constexpr std::size_t lobeSteps = 32;
    void buildLobe (const std::vector<double>& window, double sum);

    void applyWindow (FourierTransform& target, const std::vector<std::complex<double>>& complexWindow,
                      const double* first, const double* centre, const double* stop);

    FourierTransform transformA; // window A: XW (real part), XDt (imaginary part)
    FourierTransform transformB; // window B: XD (real part), XWt (imaginary part)
    std::vector<std::complex<double>> windowA;
    std::vector<std::complex<double>> windowB;
    double binsPerWindowSample = 0.0; // N / L
    double energyScale = 0.0;         // binEnergy per squared magnitude: 4 / (N sum of W^2)
    std::vector<double> lobe;         // transform of W over its main lobe, 1 at 0, lobeSteps per bin, two zeros after
    std::vector<std::uint64_t> crossingCandidates; // a bit per bin 0 ... N/2 of the last frame: its pair may cross
};

} // namespace Additive
