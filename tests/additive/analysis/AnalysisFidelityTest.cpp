// How faithfully analysed partials describe their signal: synthetic signals
// are analysed, resynthesised with a plain offline oscillator and compared.

#include "AnalysisSignals.h"

#include "additive/analysis/Analyzer.h"
#include "additive/model/PhaseCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

using Additive::Analyzer;
using Additive::Breakpoint;
using Additive::Partial;
using Additive::PartialList;
using namespace AnalysisSignals;

namespace
{
constexpr double sampleRate = 44100.0;

// Truncates to a whole sample. The results serve as bounds of the half-open range that snrDb
// measures.
std::size_t sampleAt (double seconds)
{
    return static_cast<std::size_t> (seconds * sampleRate);
}

// Keeps a measured value as a property of the running test, which GoogleTest writes into its XML
// report, and prints it, so that a drift can be seen while the limits still hold.
void report (const std::string& name, double value)
{
    ::testing::Test::RecordProperty (name, std::to_string (value));
    std::cout << "[ fidelity ] " << name << " = " << value << std::endl;
}
} // namespace

TEST (Resynthesis, AnExactPartialReproducesItsSinusoid)
{
    // Guards the measuring tool itself: breakpoints taken from the signal's
    // own parameters must resynthesise it almost exactly.
    const double f = 440.0, a = 0.5, phase = 0.7;
    const std::vector<double> tone = sinusoid (f, a, 1.0, sampleRate, phase);

    Partial exact;

    // Each breakpoint carries the phase the sinusoid has at its time, so it agrees with the phase
    // the oscillator integrates from the first one.
    for (double t = 0.0; t <= 1.0; t += 0.0125)
        exact.insert (t, Breakpoint (f, a, 0.0, Additive::wrapPhase (phase + Additive::twoPi * f * t)));

    const auto resynthesised = resynthesize ({ exact }, tone.size(), sampleRate);
    // The ends are left out because the resynthesis fades beyond the outermost breakpoints. 80 dB
    // means an error energy below 1e-8 of the tone's.
    EXPECT_GT (snrDb (tone, resynthesised, sampleAt (0.01), sampleAt (0.99)), 80.0);
}

TEST (AnalysisFidelity, StationarySinusoid)
{
    for (double frequency : { 440.0, 1000.0, 3000.7 })
    {
        const double amplitude = 0.5;
        const std::vector<double> tone = sinusoid (frequency, amplitude, 1.0, sampleRate, 0.7);
        Analyzer analyzer (40.0);
        analyzer.analyze (tone, sampleRate);

        // The analysis may give weaker partials besides the tone, so the one with the largest mean
        // amplitude is measured.
        const Partial& partial = strongestPartial (analyzer.partials());
        EXPECT_LT (partial.startTime(), 0.05) << frequency;
        EXPECT_GT (partial.endTime(), 0.95) << frequency;

        // Away from the ends, where the window runs past the signal.
        double worstHz = 0.0, worstDb = 0.0, previous = -1.0, spacingSum = 0.0;
        int spacings = 0;

        for (auto it = partial.begin(); it != partial.end(); ++it)
        {
            if (it.time() < 0.1 || it.time() > 0.9)
                continue;

            worstHz = std::max (worstHz, std::abs (it->frequency - frequency));
            // The absolute value counts too loud and too soft alike; the 0.2 dB allowed below is
            // about 2.3 % in amplitude.
            worstDb = std::max (worstDb, std::abs (20.0 * std::log10 (it->amplitude / amplitude)));
            EXPECT_LT (it->bandwidth, 1e-6);

            // previous starts negative, so the first breakpoint in range only sets it and adds no
            // spacing.
            if (previous >= 0.0)
            {
                spacingSum += it.time() - previous;
                ++spacings;
            }

            previous = it.time();
        }

        EXPECT_LT (worstHz, 0.1) << frequency;
        EXPECT_LT (worstDb, 0.2) << frequency;
        // The expected hop at 40 Hz resolution is 0.0125 s, which is 551.25 samples at 44.1 kHz.
        // Without any spacing the quotient is NaN and the check fails.
        EXPECT_NEAR (spacingSum / spacings * sampleRate, 551.0, 1.0) << frequency;

        // All partials are rendered, not just the strongest, so spurious ones count as error too.
        const double snr = snrDb (tone, resynthesize (analyzer.partials(), tone.size(), sampleRate), sampleAt (0.1),
                                  sampleAt (0.9));
        EXPECT_GT (snr, 30.0) << frequency;

        report ("sinusoid_" + std::to_string (static_cast<int> (frequency)) + "Hz_worst_frequency_error_Hz", worstHz);
        report ("sinusoid_" + std::to_string (static_cast<int> (frequency)) + "Hz_worst_amplitude_error_dB", worstDb);
        report ("sinusoid_" + std::to_string (static_cast<int> (frequency)) + "Hz_snr_dB", snr);
    }
}

TEST (AnalysisFidelity, HarmonicToneResynthesisesAt30DbOrBetter)
{
    const std::vector<double> tone = harmonicTone (220.0, 10, 1.0, sampleRate);
    // 176 Hz is 0.8 of the fundamental, finer than the 220 Hz between neighbouring harmonics.
    Analyzer analyzer (176.0);
    analyzer.analyze (tone, sampleRate);

    const double snr = snrDb (tone, resynthesize (analyzer.partials(), tone.size(), sampleRate), sampleAt (0.1),
                              sampleAt (0.9));
    report ("harmonic_tone_220Hz_R176_snr_dB", snr);
    EXPECT_GE (snr, 30.0);
}

TEST (AnalysisFidelity, ChirpOfTwoOctavesTracksAsOnePartialPerHarmonic)
{
    const int harmonics = 5;
    const double seconds = 2.0, f0 = 110.0, f1 = 440.0;
    const std::vector<double> chirp = harmonicChirp (f0, f1, harmonics, seconds, sampleRate);
    // The harmonics are closest at the start, 110 Hz apart, and 80 Hz is still finer than that.
    Analyzer analyzer (80.0);
    analyzer.analyze (chirp, sampleRate);

    // The expected glide: after 1 s of the 2 the fundamental is at 110 * 4^0.5 = 220 Hz.
    auto fundamentalAt = [&] (double t) { return f0 * std::pow (f1 / f0, t / seconds); };

    for (int h = 1; h <= harmonics; ++h)
    {
        // Exactly one partial follows this harmonic through the middle 90%.
        int following = 0;

        for (const Partial& p : analyzer.partials())
        {
            if (p.startTime() > 0.1 || p.endTime() < seconds - 0.1)
                continue;

            bool onTrack = true;

            // Neighbouring harmonics differ by a fifth or more of their frequency here, so with a
            // tolerance of 1 % one partial cannot count for two of them.
            for (double t = 0.1; t < seconds - 0.1; t += 0.05)
                onTrack = onTrack && std::abs (p.parametersAt (t, 0.0).frequency / (h * fundamentalAt (t)) - 1.0) < 0.01;

            following += onTrack ? 1 : 0;
        }

        EXPECT_EQ (following, 1) << "harmonic " << h;
    }

    // The count above passes over partials that follow no harmonic. Counting those longer than 0.5
    // s shows that no further long one was formed and that no harmonic broke into long pieces.
    int longPartials = 0;

    for (const Partial& p : analyzer.partials())
        longPartials += p.endTime() - p.startTime() > 0.5 ? 1 : 0;

    EXPECT_EQ (longPartials, harmonics);

    const double snr = snrDb (chirp, resynthesize (analyzer.partials(), chirp.size(), sampleRate), sampleAt (0.1),
                              sampleAt (seconds - 0.1));
    report ("chirp_2_octaves_R80_snr_dB", snr);
}

TEST (AnalysisFidelity, WhiteNoiseYieldsNoisyBreakpoints)
{
    Analyzer analyzer (40.0);
    analyzer.analyze (whiteNoise (0.1, 1.0, sampleRate), sampleRate);

    double bandwidthSum = 0.0;
    int count = 0;

    for (const Partial& p : analyzer.partials())
    {
        for (auto it = p.begin(); it != p.end(); ++it)
        {
            // Only the noise above 3 kHz enters the mean, each breakpoint with the same weight
            // whatever its amplitude.
            if (it->frequency > 3000.0)
            {
                bandwidthSum += it->bandwidth;
                ++count;
            }
        }
    }

    // Stops the test before the division when there are too few breakpoints for a meaningful mean,
    // or none.
    ASSERT_GT (count, 1000);
    const double meanBandwidth = bandwidthSum / count;
    report ("white_noise_mean_bandwidth_above_3kHz", meanBandwidth);
    // The counterpart of the steady sinusoid, whose breakpoints must stay below 1e-6.
    EXPECT_GT (meanBandwidth, 0.15);
}
