#include "additive/analysis/ReassignedSpectrum.h"

#include "additive/model/DebuggerStream.h"
#include "additive/model/Exception.h"
#include "additive/model/PhaseCorrection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Additive
{

namespace
{
    // The index of the lowest set bit of a non-zero word.
    std::size_t lowestSetBit (std::uint64_t bits) noexcept
    {
#if defined(__GNUC__)
        return static_cast<std::size_t> (__builtin_ctzll (bits));
#else
        std::size_t index = 0;

        while ((bits & 1u) == 0)
        {
            bits >>= 1;
            ++index;
        }

        return index;
#endif
    }

    // Twice the smallest power of two not below the window length: the
    // zero-padding halves the bin spacing.
    std::size_t transformLength (const std::vector<double>& window, const std::vector<double>& windowDerivative)
    {
        ADDITIVE_ASSERT (! window.empty());
        ADDITIVE_ASSERT (window.size() == windowDerivative.size());

        const double log2Length = std::log (static_cast<double> (window.size())) / 0.6931471805599453;
        // A window of 1000 samples gives ceil(9.97) + 1 = 11, so 2048. The length must stay a
        // power of two because wrapBin and mirrorBin mask with size() - 1.
        return std::size_t (1) << (static_cast<int> (std::ceil (log2Length)) + 1);
    }
}

ReassignedSpectrum::ReassignedSpectrum (const std::vector<double>& window, const std::vector<double>& windowDerivative)
    : transformA (transformLength (window, windowDerivative)),
      transformB (transformA.size()),
      crossingCandidates ((transformA.size() / 2 + 1) / 64 + 1)
{
    buildReassignmentWindows (window, windowDerivative);
    computeCrossingCandidates();
    getDebuggerStream() << "ReassignedSpectrum: length is " << size() << std::endl;
}

void ReassignedSpectrum::buildReassignmentWindows (const std::vector<double>& window,
                                                   const std::vector<double>& windowDerivative)
{
    ADDITIVE_ASSERT (window.size() == windowDerivative.size());
    ADDITIVE_ASSERT (! window.empty() && window.size() <= size());

    const std::size_t length = window.size();
    binsPerWindowSample = static_cast<double> (size()) / static_cast<double> (length);
    double sum = 0.0;

    for (double w : window)
        sum += w;

    const double centre = static_cast<double> (length - 1) / 2.0;

    windowA.assign (length, {});
    windowB.assign (length, {});

    for (std::size_t i = 0; i < length; ++i)
    {
        const double scaled = window[i] * (2.0 / sum);
        const double derivative = windowDerivative[i] * static_cast<double> (length) / (pi * sum);
        const double ramp = static_cast<double> (i) - centre;

        windowA[i] = { scaled, derivative * ramp };
        windowB[i] = { derivative, scaled * ramp };
    }

    buildLobe (window, sum);
}

void ReassignedSpectrum::buildLobe (const std::vector<double>& window, double sum)
{
    // Parseval: a sinusoid's bins hold (A / 2)^2 N sum (W^2), W scaled to 2 / sum.
    double squares = 0.0;

    for (double w : window)
        squares += (2.0 * w / sum) * (2.0 * w / sum);

    energyScale = 4.0 / (static_cast<double> (size()) * squares);

    // The symmetric window's transform is real: the sum of w cos (omega t),
    // t from the centre sample, over its value at 0 (the cosines by their
    // recurrence); tabulated over the main lobe, up to 90 dB down.
    const std::size_t half = window.size() / 2;
    lobe.assign (1, 1.0);

    for (std::size_t step = 1; step < size() * lobeSteps / 2; ++step)
    {
        const double omega = twoPi * (static_cast<double> (step) / lobeSteps) / static_cast<double> (size());
        const double twiceCosine = 2.0 * std::cos (omega);
        double previous = std::cos (omega), current = 1.0;
        double value = window[half];

        for (std::size_t t = 1; t <= half; ++t)
        {
            const double next = twiceCosine * current - previous;
            previous = current;
            current = next;
            value += (window[half - t] + window[half + t]) * current;
        }

        lobe.push_back (value / sum);

        if (std::abs (lobe.back()) < 3.0e-5)
            break;
    }

    lobe.push_back (0.0);
    lobe.push_back (0.0);
}

double ReassignedSpectrum::stationaryEnergy (double frequency) const noexcept
{
    return squaredMagnitude (stationaryValue (frequency));
}

void ReassignedSpectrum::transform (const double* begin, const double* centre, const double* end)
{
    if (centre < begin || centre >= end)
        throw InvalidArgument ("Invalid sample range boundaries.", ADDITIVE_WHERE);

    const auto half = static_cast<std::ptrdiff_t> (windowA.size() / 2);
    const double* first = centre - std::min (half, centre - begin);
    const double* stop = centre + std::min (half + 1, end - centre);

    applyWindow (transformA, windowA, first, centre, stop);
    transformA.transform();

    applyWindow (transformB, windowB, first, centre, stop);
    transformB.transform();

    computeCrossingCandidates();
}

void ReassignedSpectrum::computeCrossingCandidates() noexcept
{
    // The frequency is bin - scale * cross / |XW|^2, with a positive scale
    // and a squared magnitude that is positive or infinite (or NaN): it can
    // lie above the bin only when cross < 0, below it only when cross > 0
    // (NaN compares as neither). The cross product here is widened by far
    // more than its rounding error, so that however a compiler evaluates the
    // two (fused multiply-adds included) no pair that the exact frequencies
    // find is left out. Bin 0 is its own mirror; for the others the mirror
    // is N - bin. A word's bins (and the next one's first) are bounded in a
    // block small enough to stay in the first-level cache, and turned into
    // bits in a second loop free of branches.
    constexpr double margin = 1.0e-9;
    constexpr std::size_t wordBins = 64;
    const std::size_t n = size();
    const std::size_t count = size() / 2 + 1;
    const double* a = reinterpret_cast<const double*> (transformA.data());
    const double* b = reinterpret_cast<const double*> (transformB.data());
    double below[wordBins + 1];
    double above[wordBins + 1];

    const auto bound = [a, b] (std::size_t bin, std::size_t mirror, double& lower, double& upper) {
        const double wRe = (a[2 * bin] + a[2 * mirror]) / 2.0;
        const double wIm = (a[2 * bin + 1] - a[2 * mirror + 1]) / 2.0;
        const double dRe = (b[2 * bin] + b[2 * mirror]) / 2.0;
        const double dIm = (b[2 * bin + 1] - b[2 * mirror + 1]) / 2.0;
        const double left = dIm * wRe;
        const double right = wIm * dRe;
        const double slack = margin * (std::abs (left) + std::abs (right));
        lower = (left - right) - slack;
        upper = (left - right) + slack;
    };

    for (std::size_t word = 0; word < crossingCandidates.size(); ++word)
    {
        const std::size_t first = word * wordBins;
        const std::size_t end = std::min (first + wordBins, count - 1);

        if (first >= end)
        {
            crossingCandidates[word] = 0;
            continue;
        }

        // Bins first ... end, the last one for the pair it ends.
        std::size_t from = first;

        if (from == 0)
        {
            bound (0, 0, below[0], above[0]);
            from = 1;
        }

        for (std::size_t bin = from; bin <= end; ++bin)
            bound (bin, n - bin, below[bin - first], above[bin - first]);

        std::uint64_t bits = 0;

        for (std::size_t i = 0; i < end - first; ++i)
            bits |= static_cast<std::uint64_t> ((below[i] < 0.0) & (above[i + 1] > 0.0)) << i;

        crossingCandidates[word] = bits;
    }
}

long ReassignedSpectrum::nextMayCross (long from) const noexcept
{
    const auto end = static_cast<long> (size() / 2);

    if (from >= end)
        return end;

    auto word = static_cast<std::size_t> (from) / 64;
    std::uint64_t bits = crossingCandidates[word] & (~std::uint64_t (0) << (static_cast<std::size_t> (from) % 64));

    while (bits == 0)
    {
        if (++word == crossingCandidates.size())
            return end;

        bits = crossingCandidates[word];
    }

    const auto found = static_cast<long> (word * 64 + lowestSetBit (bits));
    return found < end ? found : end;
}

void ReassignedSpectrum::applyWindow (FourierTransform& target, const std::vector<std::complex<double>>& complexWindow,
                                      const double* first, const double* centre, const double* stop)
{
    // Zero-phase windowing: the product for the centre sample goes to index 0,
    // later samples follow it, earlier ones wrap to the end of the buffer.
    std::complex<double>* buffer = target.data();
    const auto n = static_cast<std::ptrdiff_t> (target.size());
    const auto half = static_cast<std::ptrdiff_t> (complexWindow.size() / 2);
    const std::ptrdiff_t after = stop - centre;
    const std::ptrdiff_t before = centre - first;
    const std::complex<double>* windowCentre = complexWindow.data() + half;

    for (std::ptrdiff_t i = 0; i < after; ++i)
        buffer[i] = centre[i] * windowCentre[i];

    // The buffer still holds the previous spectrum, so the gap must be cleared. With 5 window
    // samples and N = 16, indices 0 to 2 and 14 to 15 carry samples and 3 to 13 become zero.
    std::fill (buffer + after, buffer + n - before, std::complex<double>());

    for (std::ptrdiff_t i = 1; i <= before; ++i)
        buffer[n - i] = centre[-i] * windowCentre[-i];
}

double ReassignedSpectrum::reassignedMagnitude (long k) const
{
    const std::complex<double> xw = windowSpectrum (wrapBin (k));
    return std::hypot (xw.real(), xw.imag());
}

// A bin with no energy divides 0 by 0 and yields NaN, so callers must compare in a way that
// rejects it.
double ReassignedSpectrum::reassignedTime (long k) const
{
    const std::size_t bin = wrapBin (k);
    const std::size_t mirror = mirrorBin (bin);
    return timeCorrection (realPartSpectrum (transformA[bin], transformA[mirror]),
                           imagPartSpectrum (transformB[bin], transformB[mirror]));
}

double ReassignedSpectrum::energyOfBins (std::size_t first, std::size_t stop) const noexcept
{
    double energy = 0.0;
    std::size_t bin = first;

    // Bin 0 is its own mirror; the others' mirrors run down as they run up.
    if (bin == 0 && bin < stop)
        energy += binEnergy (bin++);

    const std::complex<double>* own = transformA.data() + bin;
    const std::complex<double>* mirror = transformA.data() + (size() - bin);

    for (; bin < stop; ++bin, ++own, --mirror)
    {
        const std::complex<double> value = realPartSpectrum (*own, *mirror);
        double square = value.real() * value.real() + value.imag() * value.imag();

        // NaN only where squaredMagnitude may say otherwise: an infinite
        // part beside a NaN one.
        if (std::isnan (square))
            square = squaredMagnitude (value);

        energy += square * energyScale;
    }

    return energy;
}

double ReassignedSpectrum::withinATurn (double phase) noexcept
{
    // fmod (phase, 2 pi), which is exact: below one turn it is the phase
    // itself, and from one turn up to two the size less a turn, exact too
    // (Sterbenz), with the phase's sign. The time correction of a high bin
    // makes phases of hundreds of turns, where the library's fmod, a loop
    // over the bits, takes long: up to 1024 turns the turns are taken off
    // in two exact steps instead (below), and only beyond by fmod.
    const double size = std::abs (phase);

    if (size < twoPi)
        return phase;

    if (size < 2.0 * twoPi)
        return std::copysign (size - twoPi, phase);

    if (size < 1024.0 * twoPi)
        return std::copysign (lessWholeTurns (size), phase);

    return std::fmod (phase, twoPi);
}

double ReassignedSpectrum::lessWholeTurns (double size) noexcept
{
    // A turn split into a head of 42 significant bits and the rest, so that
    // the head times a count below 1024 is exact, and so is the rest's.
    static const double head = [] {
        int exponent = 0;
        const double fraction = std::frexp (twoPi, &exponent);
        return std::ldexp (std::trunc (std::ldexp (fraction, 42)), exponent - 42);
    }();
    static const double rest = twoPi - head; // exact: the bits below the head's

    // For n whole turns (2 <= n < 1024), size - n head is exact (Sterbenz:
    // n head lies within [size / 2, size]), and what is left less n rest
    // is the remainder, which fmod's being exact makes representable: so
    // the subtraction is exact too. Below 0 or from a turn on, n was one
    // off (the quotient is rounded); the rounded result still tells,
    // since 0 and a turn are representable.
    auto turns = std::trunc (size / twoPi);

    for (;;)
    {
        const double left = (size - turns * head) - turns * rest;

        if (left < 0.0)
            turns -= 1.0;
        else if (left >= twoPi)
            turns += 1.0;
        else
            return left;
    }
}

double ReassignedSpectrum::reassignedPhase (long k) const
{
    const std::size_t bin = wrapBin (k);
    const std::size_t mirror = mirrorBin (bin);
    const auto binValue = static_cast<double> (bin);

    const std::complex<double> xw = realPartSpectrum (transformA[bin], transformA[mirror]);
    const std::complex<double> xd = realPartSpectrum (transformB[bin], transformB[mirror]);
    const std::complex<double> xwt = imagPartSpectrum (transformB[bin], transformB[mirror]);

    const double phase = std::atan2 (xw.imag(), xw.real());
    const double time = timeCorrection (xw, xwt);
    const double offset = (binValue - frequencyOffset (xw, xd)) - binValue;

    // Phase slope across bins toward the side the frequency moved to; not
    // unwrapped.
    double slope;

    if (offset > 0.0)
    {
        const std::complex<double> above = windowSpectrum (wrapBin (static_cast<long> (bin) + 1));
        slope = std::atan2 (above.imag(), above.real()) - phase;
    }
    else
    {
        const std::complex<double> below = windowSpectrum (wrapBin (static_cast<long> (bin) - 1));
        slope = phase - std::atan2 (below.imag(), below.real());
    }

    return withinATurn (phase + slope * offset + time * (binValue + offset) * twoPi / static_cast<double> (size()));
}

} // namespace Additive
