/*
 * Finds where sound rises out of quiet by comparing energies over about a millisecond. A first
 * pass finds the loudest such span, which sets the lowest level that counts; a second looks for
 * spans far above the mean level before them. Each hit is refined to a start and a rise end, then
 * cut into parts with their energies. The scan only moves forward, so onsets come out in time
 * order.
 */
#include "additive/analysis/OnsetFinder.h"

#include <algorithm>
#include <cmath>

namespace Additive
{

namespace
{
    constexpr double riseOverQuiet = 100.0;   // 20 dB
    constexpr double floorBelowLoudest = 1e-5; // 50 dB
    constexpr double startBelowPeak = 1e-2;   // 20 dB
    constexpr double riseEndBelowPeak = 0.5;  // 3 dB

    /** Running sums of the squared samples, so that the energy of any span
        costs two look-ups. */
    class Energies
    {
    public:
        Energies (const double* begin, const double* end) : sums (static_cast<std::size_t> (end - begin) + 1, 0.0)
        {
            // sums[i] holds the energy of the first i samples: samples 1, 2, 3 give 0, 1, 5, 14,
            // so of (1, 3) is 14 - 1 = 13.
            for (std::size_t i = 1; i < sums.size(); ++i)
                sums[i] = sums[i - 1] + begin[i - 1] * begin[i - 1];
        }

        long size() const noexcept { return static_cast<long> (sums.size()) - 1; }

        /** Energy of the samples in [a, b), clipped to the signal. */
        double of (long a, long b) const noexcept
        {
            a = std::clamp (a, 0L, size());
            b = std::clamp (b, a, size());
            // Rounding of the sums must not make a silent span negative.
            return std::max (0.0, sums[static_cast<std::size_t> (b)] - sums[static_cast<std::size_t> (a)]);
        }

    private:
        std::vector<double> sums;
    };

    OnsetFinder::Onset traced (const Energies& energies, long start, long riseEnd, double sampleRate)
    {
        OnsetFinder::Onset onset;
        onset.start = static_cast<double> (start) / sampleRate;
        long from = start;

        for (int k = 1; k <= OnsetFinder::riseQuarters; ++k)
        {
            // The last bound is riseEnd exactly. In a very short rise the integer division can
            // repeat a bound, and that empty part is left out.
            const long to = start + (riseEnd - start) * k / OnsetFinder::riseQuarters;

            if (to > from)
                onset.rise.push_back ({ static_cast<double> (to) / sampleRate, energies.of (from, to) });

            from = to;
        }

        return onset;
    }
}

std::vector<OnsetFinder::Onset> OnsetFinder::find (const double* begin, const double* end, double sampleRate,
                                                   double quietSpan)
{
    std::vector<Onset> onsets;
    const Energies energies (begin, end);
    const long n = energies.size();
    const long millisecond = std::max (1L, std::lround (0.001 * sampleRate));
    const long quiet = std::max (1L, std::lround (quietSpan * sampleRate));
    const long half = millisecond / 2;

    const auto ahead = [&] (long i) { return energies.of (i, i + millisecond); };
    const auto around = [&] (long i) { return energies.of (i - half, i - half + millisecond); };

    double loudest = 0.0;
    for (long i = 0; i < n; ++i)
        loudest = std::max (loudest, ahead (i));

    const double floor = floorBelowLoudest * loudest;

    // In a silent signal the floor is 0 and every span would reach it, hence the test of loudest.
    for (long i = 0; i < n && loudest > 0.0;)
    {
        const long before = std::min (i, quiet);
        // Mean energy per millisecond before i: 2.4 over 2400 samples, at 48 samples a
        // millisecond, is 0.048, so level must reach 4.8. At i = 0 the floor alone decides.
        const double quietLevel = before > 0 ? energies.of (i - before, i) * static_cast<double> (millisecond)
                                                   / static_cast<double> (before)
                                             : 0.0;
        const double level = ahead (i);

        if (! (level >= floor && level >= riseOverQuiet * quietLevel))
        {
            ++i;
            continue;
        }

        double peak = 0.0;
        for (long j = i; j <= std::min (i + quiet, n - 1); ++j)
            peak = std::max (peak, around (j));

        // The span ahead of i may begin quiet, so start moves on to the first sample whose square
        // reaches the threshold, or to the last sample.
        long start = i;
        const double startPower = startBelowPeak * peak / static_cast<double> (millisecond);
        while (start < n - 1 && begin[start] * begin[start] < startPower)
            ++start;

        long riseEnd = start + 1;
        while (riseEnd < n - 1 && around (riseEnd) < riseEndBelowPeak * peak)
            ++riseEnd;

        onsets.push_back (traced (energies, start, riseEnd, sampleRate));
        // The next quiet span measured then begins no earlier than this rise's end.
        i = riseEnd + quiet;
    }

    return onsets;
}

} // namespace Additive
