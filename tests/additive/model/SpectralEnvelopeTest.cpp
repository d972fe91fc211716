// The spectral envelope a sound's partials sample: the shape through a
// sung note's harmonics (not their comb), what lies beyond them, and the
// gain that moves a transposed partial onto it.

#include "additive/model/SpectralEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Additive;

namespace
{
    // A vowel-like envelope in log2 of amplitude: two resonances (600 Hz and
    // 2.4 kHz) over a slope falling 6 dB per octave from 200 Hz.
    double shape (double hertz)
    {
        const double x = std::log2 (hertz);
        const auto resonance = [x] (double centreHz, double height, double octaves)
        {
            const double d = (x - std::log2 (centreHz)) / octaves;
            return height * std::exp (-0.5 * d * d);
        };

        return -(x - std::log2 (200.0)) + resonance (600.0, 3.0, 0.35) + resonance (2400.0, 2.0, 0.3) - 2.0;
    }

    /** Harmonics of f0 up to topHz with amplitudes on the shape, from start
        to end seconds, a breakpoint every 5 ms. */
    PartialList harmonics (double f0, double topHz, double start = 0.0, double end = 0.5)
    {
        PartialList list;

        for (double f = f0; f <= topHz; f += f0)
        {
            Partial partial;
            for (double t = start; t <= end + 1e-9; t += 0.005)
                partial.insert (t, Breakpoint (f, std::exp2 (shape (f)), 0.0, 0.0));
            list.push_back (partial);
        }

        return list;
    }
}

TEST (SpectralEnvelope, FollowsTheShapeThroughTheHarmonicsNotTheirComb)
{
    // Low and high voices: the harmonics sample the shape every f0.
    for (const double f0 : { 110.0, 220.0, 330.0 })
    {
        SCOPED_TRACE (f0);
        const auto envelope = SpectralEnvelope::build (harmonics (f0, 6000.0));
        ASSERT_NE (envelope, nullptr);

        // Between the harmonics as on them, within 2 dB (a third of log2),
        // from the fourth harmonic up, where they lie closer than the
        // resonances are wide.
        for (double hertz = std::max (400.0, 4.0 * f0); hertz <= 5000.0; hertz *= 1.05)
            EXPECT_NEAR (envelope->level (0.25, std::log2 (hertz)), shape (hertz), 0.33) << hertz << " Hz";
    }
}

TEST (SpectralEnvelope, PassesThroughAPartialThatAloneShowsADip)
{
    // An "oo": a strong fundamental, its second harmonic 34 dB down, the
    // third back up. The dip is the envelope's, not noise to smooth over.
    PartialList list;
    const double levels[] = { 0.0, -5.6, -1.0, -3.0, -4.0 };

    for (int h = 1; h <= 5; ++h)
    {
        Partial partial;
        for (int b = 0; b <= 60; ++b)
            partial.insert (0.005 * b, Breakpoint (262.0 * h, std::exp2 (levels[h - 1]), 0.0, 0.0));
        list.push_back (partial);
    }

    const auto envelope = SpectralEnvelope::build (list);
    ASSERT_NE (envelope, nullptr);

    // Within 2 dB, the table's twelfth-octave steps across the dip's point.
    for (int h = 1; h <= 5; ++h)
        EXPECT_NEAR (envelope->level (0.15, std::log2 (262.0 * h)), levels[h - 1], 0.33) << "harmonic " << h;
}

TEST (SpectralEnvelope, HoldsBelowTheLowestPartialAndFallsOffAboveTheHighest)
{
    const auto envelope = SpectralEnvelope::build (harmonics (220.0, 3000.0));
    ASSERT_NE (envelope, nullptr);
    const double lowest = envelope->level (0.25, std::log2 (220.0));

    for (const double hertz : { 25.0, 60.0, 110.0, 160.0 })
        EXPECT_NEAR (envelope->level (0.25, std::log2 (hertz)), lowest, 0.1) << hertz << " Hz";

    // 12 dB an octave past the top, from one octave above it to the next.
    const double octaveUp = envelope->level (0.25, std::log2 (6000.0));
    const double twoUp = envelope->level (0.25, std::log2 (12000.0));
    EXPECT_NEAR (octaveUp - twoUp, SpectralEnvelope::fallOffPerOctave, 0.05);
    EXPECT_LT (octaveUp, envelope->level (0.25, std::log2 (3000.0)));
}

TEST (SpectralEnvelope, FramesWithoutPartialsTakeTheirNeighboursAndNoPartialsMakeNone)
{
    EXPECT_EQ (SpectralEnvelope::build ({}), nullptr);

    // Sound from 0.3 s to 0.6 s only: before and after it, its envelope.
    const auto envelope = SpectralEnvelope::build (harmonics (200.0, 4000.0, 0.3, 0.6));
    ASSERT_NE (envelope, nullptr);

    for (const double hertz : { 300.0, 600.0, 2400.0 })
    {
        const double during = envelope->level (0.45, std::log2 (hertz));
        EXPECT_NEAR (envelope->level (0.0, std::log2 (hertz)), during, 0.05) << hertz;
        EXPECT_NEAR (envelope->level (0.1, std::log2 (hertz)), during, 0.05) << hertz;
        EXPECT_NEAR (envelope->level (5.0, std::log2 (hertz)), during, 0.05) << hertz;
    }
}

TEST (SpectralEnvelope, AGapTakesTheEnvelopeBeforeItAndEachSideKeepsItsOwn)
{
    // A low voice, a gap of 0.3 s, then a voice an octave up: through the
    // gap the first one's envelope holds, and the second's starts with it.
    auto partials = harmonics (150.0, 4000.0, 0.0, 0.2);
    partials.splice (partials.end(), harmonics (300.0, 4000.0, 0.5, 0.7));
    const auto envelope = SpectralEnvelope::build (partials);
    ASSERT_NE (envelope, nullptr);

    // Below 300 Hz the two differ: the first voice has a harmonic there,
    // the second holds its lowest partial's level below it.
    const double low = std::log2 (160.0);
    const double first = envelope->level (0.1, low), second = envelope->level (0.6, low);
    EXPECT_GT (std::abs (first - second), 0.3);

    for (const double seconds : { 0.25, 0.35, 0.45 })
        EXPECT_NEAR (envelope->level (seconds, low), first, 0.05) << seconds;

    EXPECT_NEAR (envelope->level (5.0, low), second, 0.05);
}

TEST (SpectralEnvelope, ALongSoundSortedByStartIsTheSameAsTakenWhole)
{
    // Partials sorted by start time are swept a few seconds of frames at a
    // time, those sounding on carried over; any other list is taken whole.
    // Over 30 s, a start in every frame: long and short partials, single
    // breakpoints, and pairs of equal level in one band (the first in the
    // list wins), across the sweep's chunks.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    PartialList sorted;

    for (int i = 0; i < 8000; ++i)
    {
        const double start = 0.00375 * i;
        const double length = i % 5 == 0 ? 0.0 : (i % 10 == 1 ? 6.0 : 0.3) * unit (random);
        const double hertz = 50.0 * std::exp2 (8.0 * unit (random));
        Partial partial;

        for (double t = start; t <= start + length; t += 0.007 + 0.04 * unit (random))
            partial.insert (t, Breakpoint (hertz * (1.0 + 0.01 * unit (random)), unit (random), 0.0, 0.0));

        sorted.push_back (partial);

        if (i % 7 == 0)
        {
            // Its twin, a little higher in the same band, as loud.
            for (auto& breakpoint : partial)
                breakpoint.frequency *= 1.001;

            sorted.push_back (partial);
        }
    }

    // First, a partial below the bands (it adds nothing) starting last.
    PartialList unsorted = sorted;
    unsorted.emplace_front();
    unsorted.front().insert (29.0, Breakpoint (10.0, 1.0, 0.0, 0.0));

    const auto swept = SpectralEnvelope::build (sorted);
    const auto whole = SpectralEnvelope::build (unsorted);
    ASSERT_NE (swept, nullptr);
    ASSERT_NE (whole, nullptr);
    ASSERT_EQ (swept->numFrames(), whole->numFrames());
    ASSERT_GT (swept->numFrames(), 3000);

    for (int frame = 0; frame < swept->numFrames(); ++frame)
        for (int band = 0; band < SpectralEnvelope::bands; ++band)
            ASSERT_EQ (swept->at (frame, band), whole->at (frame, band)) << frame << " " << band;
}

TEST (SpectralEnvelope, GainMovesAPartialOntoTheEnvelopeAtItsNewFrequencyByTheAmount)
{
    const auto envelope = SpectralEnvelope::build (harmonics (200.0, 6000.0));
    ASSERT_NE (envelope, nullptr);

    struct Case { double hertz, ratio, amount; };
    const Case cases[] = {
        { 600.0, 2.0, 1.0 },  // off the resonance: quieter
        { 1200.0, 0.5, 1.0 }, // onto it: louder
        { 1200.0, 2.0, 0.5 }, // half of the way in level
        { 2400.0, 0.25, 1.0 },
        { 800.0, 1.0, 1.0 },  // untransposed: as analysed
        { 800.0, 4.0, 0.0 },  // Formant 0: as analysed
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hertz);
        SCOPED_TRACE (c.ratio);
        const double expected = c.amount * (envelope->level (0.2, std::log2 (c.hertz * c.ratio))
                                            - envelope->level (0.2, std::log2 (c.hertz)));
        EXPECT_NEAR (std::log2 (envelope->gain (0.2, c.hertz, std::log2 (c.ratio), c.amount)), expected, 0.01);

        if (c.ratio == 1.0 || c.amount == 0.0)
        {
            EXPECT_EQ (envelope->gain (0.2, c.hertz, std::log2 (c.ratio), c.amount), 1.0);
        }
    }

    // Never more than 48 dB either way, and a frequency that is no number
    // leaves the partial as it is.
    const auto steep = SpectralEnvelope::build (harmonics (200.0, 400.0));
    EXPECT_LE (steep->gain (0.2, 400.0, std::log2 (64.0), 1.0), std::exp2 (SpectralEnvelope::maxChange));
    EXPECT_GE (steep->gain (0.2, 400.0, std::log2 (64.0), 1.0), std::exp2 (-SpectralEnvelope::maxChange));
    EXPECT_EQ (envelope->gain (0.2, std::nan (""), 1.0, 1.0), 1.0);
    EXPECT_EQ (envelope->gain (0.2, 0.0, 1.0, 1.0), 1.0);
}
