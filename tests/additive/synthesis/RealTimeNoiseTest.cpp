// The noise part of the partials: energy, spectrum, the noise amount and its
// changes, and independence from where blocks end.

#include "additive/model/PhaseCorrection.h"
#include "additive/synthesis/RealTimeSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

using namespace Additive;

namespace
{
    constexpr double rate = 48000.0;

    /** A partial at hz and amplitude from start to end seconds, bandwidth b
        throughout, with a breakpoint every 10 ms. */
    Partial steadyPartial (double hz, double amplitude, double b, double start, double end, int label = 0)
    {
        Partial partial;
        partial.setLabel (label);

        for (double t = start; t <= end + 1.0e-9; t += 0.01)
            partial.insert (t, Breakpoint (hz, amplitude, b, 0.0));

        return partial;
    }

    /** Partials with moving frequencies, amplitudes and bandwidths,
        overlapping, with breakpoints off every block grid. */
    PartialList movingList()
    {
        std::mt19937 random (11);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        PartialList list;

        for (int p = 0; p < 13; ++p)
        {
            Partial partial;
            partial.setLabel (p + 1);
            const double hz = 150.0 * (p + 1);

            for (double t = 0.003 * p; t < 0.25; t += 0.004 + 0.011 * unit (random))
                partial.insert (t, Breakpoint (hz * (1.0 + 0.01 * unit (random)), 0.05 + 0.1 * unit (random),
                                               p % 4 == 0 ? 0.0 : unit (random), 0.0));

            list.push_back (partial);
        }

        list.sort ([] (const Partial& a, const Partial& b) { return a.startTime() < b.startTime(); });
        return list;
    }

    struct Note
    {
        RealTimeSynthesizer synth;
        std::vector<float> buffer;

        /** With rebuilt, the records are those of the list resampled onto
            the sample grid, as a sound is rebuilt for a new rate. */
        Note (const PartialList& list, double amount, std::uint32_t seed = 1, double scaling = 1.0,
              NoiseBands bands = NoiseBands::spacing, bool rebuilt = false)
        {
            synth.prepare (rate, 8192);
            const auto records = RealTimeSynthesizer::buildPartialStructs (list, bands);
            synth.setup (rebuilt ? RealTimeSynthesizer::buildPartialStructs (*records, 1.0 / rate, bands) : records, 440.0);
            synth.setPitch (440.0 * scaling);
            synth.setNoiseAmount (amount);
            synth.reset();
            synth.setNoiseSeed (seed);
        }

        /** total samples in blocks of the sizes given, repeated. */
        std::vector<float> play (int total, const std::vector<int>& blockSizes)
        {
            std::vector<float> out (static_cast<std::size_t> (total), 0.0f);

            for (std::size_t done = 0, b = 0; done < out.size(); ++b)
            {
                const int n = std::min (blockSizes[b % blockSizes.size()], total - static_cast<int> (done));
                synth.process (out.data() + done, n);
                done += static_cast<std::size_t> (n);
            }

            return out;
        }
    };

    double rms (const std::vector<float>& x, std::size_t from, std::size_t to)
    {
        double sum = 0.0;

        for (std::size_t k = from; k < to; ++k)
            sum += static_cast<double> (x[k]) * x[k];

        return std::sqrt (sum / static_cast<double> (to - from));
    }

    double peak (const std::vector<float>& x)
    {
        double result = 0.0;

        for (const float s : x)
            result = std::max (result, static_cast<double> (std::fabs (s)));

        return result;
    }

    double maxDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double result = 0.0;

        for (std::size_t k = 0; k < a.size(); ++k)
            result = std::max (result, std::fabs (static_cast<double> (a[k]) - b[k]));

        return result;
    }

    double maxSecondDifference (const std::vector<float>& x)
    {
        double result = 0.0;

        for (std::size_t k = 1; k + 1 < x.size(); ++k)
            result = std::max (result, std::fabs (static_cast<double> (x[k + 1]) - 2.0 * x[k] + x[k - 1]));

        return result;
    }
}

TEST (RealTimeSynthesizerNoise, ASteadyPartialKeepsItsEnergyWhateverItsBandwidth)
{
    // 2 s of a steady partial, over four seeds: the level of a noise band
    // some 300 Hz wide is measured to about 1 % over that time.
    constexpr double amplitude = 0.4;

    for (const double b : { 0.0, 0.5, 1.0 })
    {
        double sumOfSquares = 0.0;

        for (std::uint32_t seed = 1; seed <= 4; ++seed)
        {
            Note note ({ steadyPartial (2000.0, amplitude, b, 0.0, 2.2) }, 1.0, seed);
            const auto out = note.play (105600, { 512 });
            const double r = rms (out, 4800, 100800);
            sumOfSquares += r * r;
        }

        EXPECT_NEAR (std::sqrt (sumOfSquares / 4.0), amplitude / std::sqrt (2.0), 0.03 * amplitude / std::sqrt (2.0))
            << "bandwidth " << b;
    }
}

namespace
{
    /** The periodogram of x (at the rate) every 5th bin (1 Hz apart) within
        1.5 kHz of centre: each offset's share of x's energy (five bins' worth
        per bin measured, and as much again at the negative frequency:
        Parseval). */
    std::vector<std::pair<int, double>> energyAround (const std::vector<float>& x, double centre)
    {
        const double energy = std::pow (rms (x, 0, x.size()), 2.0) * static_cast<double> (x.size());
        std::vector<std::pair<int, double>> shares;

        for (int offset = -1500; offset <= 1500; offset += 5)
        {
            std::complex<double> sum;
            const std::complex<double> step = std::polar (1.0, -twoPi * (centre + offset) / rate);
            std::complex<double> turn = 1.0;

            for (std::size_t k = 0; k < x.size(); ++k)
            {
                sum += static_cast<double> (x[k]) * turn;
                turn *= step;
            }

            shares.emplace_back (offset, 10.0 * std::norm (sum) / (static_cast<double> (x.size()) * energy));
        }

        return shares;
    }
}

TEST (RealTimeSynthesizerNoise, TheNoiseFillsTheSpacingOfThePartialsAroundItCentredOnThePartialAtTheNotesPitch)
{
    // A pure noise partial (b = 1) at 3 kHz between two faint sines (which
    // only set the spacing), played at its own pitch and a fifth up. The
    // periodogram of one second, every 5th bin (1 Hz apart), gives the share
    // of the energy within f of the centre, f in units of the spacing d
    // (times the pitch ratio), of what lies within 1.5 kHz (the sampled bins
    // scatter by some 5 %, and by more over the few within 0.2 d). The
    // two-pole low-pass puts about 31 % within 0.2 d, 80 % within 0.75 d and
    // 99 % within 2.5 d; a line would put all of it within 0.2 d.
    // The sound rebuilt for the rate keeps its bands.
    struct Case { double spacing; double scaling; bool rebuilt; };

    for (const Case c : { Case { 200.0, 1.0, false }, Case { 200.0, 1.5, false }, Case { 500.0, 1.0, false },
                          Case { 200.0, 1.5, true } })
    {
        const double centre = 3000.0 * c.scaling, unit = c.spacing * c.scaling;
        PartialList list { steadyPartial (3000.0 - c.spacing, 1.0e-4, 0.0, 0.0, 1.3, 1),
                           steadyPartial (3000.0, 0.5, 1.0, 0.0, 1.3, 2),
                           steadyPartial (3000.0 + c.spacing, 1.0e-4, 0.0, 0.0, 1.3, 3) };
        Note note (list, 1.0, 7, c.scaling, NoiseBands::spacing, c.rebuilt);
        const auto out = note.play (48000 + 9600, { 256 });
        const std::vector<float> x (out.begin() + 9600, out.end());

        double narrow = 0.0, within = 0.0, wide = 0.0, weighted = 0.0, total = 0.0;

        for (const auto& [offset, share] : energyAround (x, centre))
        {
            const double distance = std::abs (offset) / unit;
            narrow += distance <= 0.2 ? share : 0.0;
            within += distance <= 0.75 ? share : 0.0;
            wide += distance <= 2.5 ? share : 0.0;
            weighted += share * offset;
            total += share;
        }

        SCOPED_TRACE ("spacing " + std::to_string (c.spacing) + ", centre " + std::to_string (centre)
                      + (c.rebuilt ? ", rebuilt" : ""));
        EXPECT_GT (total, 0.8) << "the energy within 1.5 kHz, as far as every 5th bin tells";
        EXPECT_NEAR (weighted / total, 0.0, 0.05 * unit) << "the band's centroid, Hz from the partial";
        EXPECT_LT (narrow / total, 0.6) << "a band, not a line";
        EXPECT_GT (within / total, 0.7) << "the band fills the spacing";
        EXPECT_GT (wide / total, 0.95) << "and hardly spreads beyond the neighbours' neighbours";
    }
}

TEST (RealTimeSynthesizerNoise, NoiseInANarrowBandSoundsAtItsLevelFromThePartialsStart)
{
    // A partial of amplitude 0.5 between faint neighbours 40 Hz away, pure
    // noise (b = 1) or a sine (b = 0): the noise's low-pass sections take
    // about 5 ms each to settle, so noise started from rest would carry
    // about 3 dB less than the sine over the partial's first 10 ms.
    // Averaged over many seeds (a 40 Hz band holds about one independent
    // value per 10 ms), it carries the sine's energy there.
    const auto play = [] (double b, std::uint32_t seed)
    {
        const PartialList list { steadyPartial (2960.0, 1.0e-4, 0.0, 0.0, 0.3, 1),
                                 steadyPartial (3000.0, 0.5, b, 0.0, 0.3, 2),
                                 steadyPartial (3040.0, 1.0e-4, 0.0, 0.0, 0.3, 3) };
        Note note (list, 1.0, seed);
        const auto out = note.play (480, { 256 });
        return std::pow (rms (out, 0, out.size()), 2.0);
    };

    constexpr int notes = 300;
    double noise = 0.0;

    for (int seed = 1; seed <= notes; ++seed)
        noise += play (1.0, static_cast<std::uint32_t> (seed)) / notes;

    EXPECT_NEAR (10.0 * std::log10 (noise / play (0.0, 1)), 0.0, 1.0) << "dB from the sine's energy";
}

TEST (RealTimeSynthesizerNoise, TheFixedBandOfAnOldSoundIsAFewHundredHertzCentredOnThePartialAtTheNotesPitch)
{
    // A pure noise partial (b = 1) at 3 kHz in the fixed band, played at its
    // own pitch and a fifth up, and rebuilt for the rate. The periodogram of
    // one second, every 5th bin (1 Hz apart), gives the share of the energy within f Hz of the centre (of what lies
    // within 1.5 kHz, as the sampled bins scatter by some 5 %). The two-pole
    // low-pass puts about 38 % within 80 Hz, 87 % within 300 Hz and 99.5 %
    // within 1 kHz.
    struct Case { double scaling; double centre; bool rebuilt; };

    for (const Case c : { Case { 1.0, 3000.0, false }, Case { 1.5, 4500.0, false }, Case { 1.5, 4500.0, true } })
    {
        Note note ({ steadyPartial (3000.0, 0.5, 1.0, 0.0, 1.3) }, 1.0, 7, c.scaling, NoiseBands::fixed, c.rebuilt);
        const auto out = note.play (48000 + 9600, { 256 });
        const std::vector<float> x (out.begin() + 9600, out.end());

        double within80 = 0.0, within300 = 0.0, within1000 = 0.0, weighted = 0.0, total = 0.0;

        for (const auto& [offset, share] : energyAround (x, c.centre))
        {
            within80 += std::abs (offset) <= 80 ? share : 0.0;
            within300 += std::abs (offset) <= 300 ? share : 0.0;
            within1000 += std::abs (offset) <= 1000 ? share : 0.0;
            weighted += share * offset;
            total += share;
        }

        SCOPED_TRACE ("centre " + std::to_string (c.centre) + (c.rebuilt ? ", rebuilt" : ""));
        EXPECT_GT (total, 0.8) << "the energy within 1.5 kHz, as far as every 5th bin tells";
        EXPECT_NEAR (weighted / total, 0.0, 15.0) << "the band's centroid, Hz from the partial";
        EXPECT_LT (within80 / total, 0.6) << "a band, not a line";
        EXPECT_GT (within300 / total, 0.78);
        EXPECT_GT (within1000 / total, 0.97);
    }
}

TEST (RealTimeSynthesizerNoise, AmountZeroPlaysTheSinesAloneSampleForSample)
{
    // With the amount at 0 (the default), or with every bandwidth 0, the
    // partials sound exactly as sines alone: the noise costs no rounding.
    const PartialList noisy = movingList();
    PartialList clean;

    for (const Partial& partial : noisy)
    {
        Partial copy;
        copy.setLabel (partial.label());

        for (const auto& [time, bp] : partial.breakpointRun())
            copy.insert (time, Breakpoint (bp.frequency, bp.amplitude, 0.0, bp.phase));

        clean.push_back (copy);
    }

    RealTimeSynthesizer untouched;
    untouched.prepare (rate, 8192);
    untouched.setup (RealTimeSynthesizer::buildPartialStructs (noisy), 440.0);
    untouched.setPitch (550.0);
    std::vector<float> byDefault (12000, 0.0f);
    untouched.process (byDefault.data(), 12000);

    for (const int blockSize : { 12000, 64, 333 })
    {
        Note silentNoise (noisy, 0.0, 5, 1.25);
        Note noBandwidth (clean, 1.0, 5, 1.25);
        const auto a = silentNoise.play (12000, { blockSize });
        const auto b = noBandwidth.play (12000, { blockSize });

        EXPECT_GT (peak (a), 0.1);
        EXPECT_EQ (a, b) << "blocks of " << blockSize;

        if (blockSize == 12000)
        {
            EXPECT_EQ (a, byDefault);
        }
    }
}

TEST (RealTimeSynthesizerNoise, WhereBlocksEndDoesNotChangeTheNoise)
{
    // Blocks of 1 to 8192 samples, changing from block to block, against one
    // long block: the same noise within single-precision rounding. Another
    // seed gives other noise.
    const PartialList list = movingList();
    std::mt19937 random (3);
    std::vector<int> changing;

    for (int k = 0; k < 200; ++k)
        changing.push_back (std::uniform_int_distribution<int> (1, k % 3 == 0 ? 8192 : 300) (random));

    struct Case { double amount; double scaling; };

    for (const Case c : { Case { 1.0, 1.0 }, Case { 0.6, 1.7 }, Case { 1.0, 0.5 } })
    {
        const auto whole = Note (list, c.amount, 42, c.scaling).play (14000, { 14000 });
        const double bound = 1.0e-4 * peak (whole);

        for (const auto& blocks : { std::vector<int> { 1 }, std::vector<int> { 64 }, std::vector<int> { 441 },
                                    std::vector<int> { 8192 }, changing })
            EXPECT_LT (maxDifference (Note (list, c.amount, 42, c.scaling).play (14000, blocks), whole), bound)
                << "amount " << c.amount << ", first block of " << blocks.front();

        const auto otherSeed = Note (list, c.amount, 43, c.scaling).play (14000, { 14000 });
        EXPECT_GT (maxDifference (otherSeed, whole), 0.1 * peak (whole)) << "amount " << c.amount;
    }
}

TEST (RealTimeSynthesizerNoise, ChangingTheAmountWhilePlayingMakesNoStep)
{
    // A steady partial, half noise, with the amount switched between 0 and
    // 1 in the middle of blocks, small and large: the output curves no more
    // sharply than it does with the amount held (a step would show as a
    // second difference of up to the partial's amplitude), and the change
    // does take effect.
    const PartialList list { steadyPartial (1000.0, 0.5, 0.5, 0.0, 0.6) };
    const auto held0 = Note (list, 0.0, 9).play (24000, { 128 });
    const auto held1 = Note (list, 1.0, 9).play (24000, { 128 });
    const double bound = 1.5 * std::max (maxSecondDifference (held0), maxSecondDifference (held1));

    for (const int blockSize : { 37, 128, 4096 })
    {
        Note note (list, 0.0, 9);
        std::vector<float> out (24000, 0.0f);
        double amount = 0.0;
        int nextChange = 3000;

        for (int done = 0; done < 24000; done += blockSize)
        {
            if (done >= nextChange)
            {
                amount = 1.0 - amount;
                note.synth.setNoiseAmount (amount);
                nextChange += 4000;
            }

            note.synth.process (out.data() + done, std::min (blockSize, 24000 - done));
        }

        EXPECT_LT (maxSecondDifference (out), bound) << "blocks of " << blockSize;
        EXPECT_GT (maxDifference (out, held0), 0.1) << "blocks of " << blockSize;
    }
}
