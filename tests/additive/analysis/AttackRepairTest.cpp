// Attacks out of quiet: where the onset finder puts them, and the partials of
// a struck tone analysed with attacks restored.

#include "additive/analysis/Analyzer.h"
#include "additive/analysis/OnsetFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

using Additive::OnsetFinder;

namespace
{
    constexpr double rate = 44100.0;

    /** Three harmonics of f0 struck at each of the onsets (seconds), each
        decaying with a 0.3 s time constant and cut off after length
        seconds. */
    std::vector<double> struck (double f0, std::vector<double> onsets, double length, double seconds)
    {
        std::vector<double> x ((std::size_t) (seconds * rate), 0.0);

        for (const double onset : onsets)
            for (std::size_t i = (std::size_t) std::ceil (onset * rate); i < x.size() && i < (onset + length) * rate; ++i)
            {
                const double t = (double) i / rate - onset;
                for (int k = 1; k <= 3; ++k)
                    x[i] += 0.5 / k * std::sin (2.0 * M_PI * k * f0 * t + k) * std::exp (-t / 0.3);
            }

        return x;
    }
}

TEST (OnsetFinder, FindsEachRiseOutOfQuietAndNothingElse)
{
    std::mt19937 random (3);
    std::normal_distribution<double> noise (0.0, 1e-4);

    const auto withNoiseFloor = [&] (std::vector<double> x)
    {
        for (double& s : x)
            s += noise (random);
        return x;
    };

    struct Case
    {
        const char* name;
        std::vector<double> signal;
        std::vector<double> onsets; // seconds
    };

    const Case cases[] = {
        { "a tone out of silence", struck (220.0, { 0.05 }, 1.0, 0.5), { 0.05 } },
        { "a tone from the first sample", struck (220.0, { 0.0 }, 1.0, 0.5), { 0.0 } },
        { "two tones with silence between", struck (330.0, { 0.05, 0.35 }, 0.1, 0.6), { 0.05, 0.35 } },
        { "a tone over a noise floor 70 dB down", withNoiseFloor (struck (110.0, { 0.1 }, 1.0, 0.5)), { 0.1 } },
        { "silence", std::vector<double> (22050, 0.0), {} },
        { "a noise floor alone", withNoiseFloor (std::vector<double> (22050, 0.0)), { 0.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto found = OnsetFinder::find (c.signal.data(), c.signal.data() + c.signal.size(), rate, 0.02);
        ASSERT_EQ (found.size(), c.onsets.size());

        for (std::size_t i = 0; i < found.size(); ++i)
        {
            // A sharp attack: found within a few samples, risen within the
            // tones' longest period (the energy of a millisecond follows
            // the waveform).
            EXPECT_NEAR (found[i].start, c.onsets[i], 5.0 / rate);
            EXPECT_GT (found[i].riseEnd(), found[i].start);
            EXPECT_LT (found[i].riseEnd(), found[i].start + 1.0 / 110.0);
        }
    }
}

TEST (Analyzer, AStruckToneWithAttacksRestoredStartsAtItsOnsetAtItsLevelAndNotBefore)
{
    struct Case
    {
        double f0;
        double onset; // seconds
    };

    // Low notes, whose windows are longest, and a sample starting at its attack.
    for (const Case c : { Case { 65.4, 0.05 }, Case { 110.0, 0.1 }, Case { 261.6, 0.0 } })
    {
        SCOPED_TRACE (c.f0);
        const auto signal = struck (c.f0, { c.onset }, 1.0, 0.8);

        for (const bool restores : { false, true })
        {
            SCOPED_TRACE (restores ? "restored" : "smeared");
            Additive::Analyzer analyzer (0.8 * c.f0);
            analyzer.setRestoresAttacks (restores);
            analyzer.analyze (signal, rate);

            // The fundamental: the partial nearest f0 half a second in.
            const auto& partials = analyzer.partials();
            const auto fundamental = std::min_element (partials.begin(), partials.end(), [&] (const auto& a, const auto& b)
            {
                const auto distance = [&] (const Additive::Partial& p)
                { return p.endTime() < 0.5 || p.startTime() > 0.5 ? 1e9 : std::abs (p.parametersAt (0.5, 0.0).frequency - c.f0); };
                return distance (a) < distance (b);
            });
            ASSERT_NE (fundamental, partials.end());

            const double at3ms = fundamental->parametersAt (c.onset + 0.003, 0.0).amplitude;
            const double expected = 0.5 * std::exp (-0.003 / 0.3);

            if (! restores)
            {
                // What restoring attacks is for: late and soft without it
                // (the sample that starts at its attack is heard from its
                // first frame).
                if (c.onset > 0.0)
                {
                    EXPECT_LT (at3ms, 0.5 * expected);
                }
                continue;
            }

            EXPECT_NEAR (fundamental->startTime(), c.onset, 0.0005);
            EXPECT_NEAR (20.0 * std::log10 (at3ms / expected), 0.0, 1.0);

            for (const auto& partial : partials)
                EXPECT_GE (partial.startTime(), c.onset - 1.0 / rate);
        }
    }
}
