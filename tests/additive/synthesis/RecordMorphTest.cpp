// Records part of the way from one sound to another: partners by harmonic
// number, the weight's ends as the sounds themselves, and partials without
// a partner fading in power.

#include "additive/synthesis/RealTimeSynthesizer.h"
#include "additive/synthesis/RecordMorph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Additive;

namespace
{
    constexpr double rate = 48000.0;

    struct Harmonic
    {
        double number, amplitude;
    };

    /** Steady harmonics of pitch over seconds, a breakpoint every 10 ms, as
        records on the rate's grid. */
    PartialStructs harmonicSound (double pitch, double seconds, const std::vector<Harmonic>& harmonics)
    {
        PartialList partials;

        for (const auto& harmonic : harmonics)
        {
            Partial& partial = partials.emplace_back();
            double phase = 0.0;

            for (double time = 0.0; time <= seconds + 1e-9; time += 0.01)
            {
                partial.insert (time, Breakpoint (harmonic.number * pitch, harmonic.amplitude, 0.0, phase));
                phase = std::remainder (phase + 2.0 * M_PI * harmonic.number * pitch * 0.01, 2.0 * M_PI);
            }
        }

        return RealTimeSynthesizer::buildPartialStructs (partials, 1.0 / rate);
    }

    struct Heard
    {
        double frequency, amplitude;
    };

    /** Each record's mean frequency and its amplitude half way through, by
        rising frequency. */
    std::vector<Heard> heard (const std::vector<PartialStruct>& records)
    {
        std::vector<Heard> all;

        for (const auto& record : records)
            all.push_back ({ record.averageFrequency(), record.breakpoints[record.breakpoints.size() / 2].second.amplitude });

        std::sort (all.begin(), all.end(), [] (const Heard& a, const Heard& b) { return a.frequency < b.frequency; });
        return all;
    }

    double lengthOf (const std::vector<PartialStruct>& records)
    {
        double length = 0.0;

        for (const auto& record : records)
            length = std::max (length, record.endTime());

        return length;
    }
}

TEST (RecordMorph, MatchesByHarmonicNumberAndMorphsPowerFrequencyRatioAndTime)
{
    // A 1 s note at 100 Hz with four harmonics, a 2 s one at 200 Hz with
    // three of them and a fifth.
    const auto low = harmonicSound (100.0, 1.0, { { 1, 0.4 }, { 2, 0.2 }, { 3, 0.1 }, { 4, 0.05 } });
    const auto high = harmonicSound (200.0, 2.0, { { 1, 0.2 }, { 2, 0.4 }, { 3, 0.1 }, { 5, 0.08 } });
    const RecordMorph morph (low, 100.0, high, 200.0);

    EXPECT_TRUE (morph.matchesHarmonics());
    std::vector<double> partnerHarmonic;

    for (size_t i = 0; i < low->size(); ++i)
        partnerHarmonic.push_back (morph.partners()[i] < 0 ? 0.0 : (*high)[(size_t) morph.partners()[i]].averageFrequency() / 200.0);

    std::sort (partnerHarmonic.begin(), partnerHarmonic.end());
    EXPECT_EQ (partnerHarmonic, (std::vector<double> { 0.0, 1.0, 2.0, 3.0 }));

    const double half = std::sqrt (0.5);
    struct Case
    {
        double weight, pitch, length;
        std::vector<Heard> expected;
    };

    for (const auto& c : { Case { 0.0, 100.0, 1.0, { { 100, 0.4 }, { 200, 0.2 }, { 300, 0.1 }, { 400, 0.05 } } },
                           Case { 1.0, 200.0, 2.0, { { 200, 0.2 }, { 400, 0.4 }, { 600, 0.1 }, { 1000, 0.08 } } },
                           // Half way, at 150 Hz: the partners' power half
                           // each's, those without one at half their power.
                           Case { 0.5, 150.0, 1.5,
                                  { { 150, std::sqrt (0.1) }, { 300, std::sqrt (0.1) }, { 450, 0.1 }, { 600, 0.05 * half },
                                    { 750, 0.08 * half } } } })
    {
        SCOPED_TRACE ("weight " + std::to_string (c.weight));
        const auto records = morph.at (c.weight, c.pitch, 1.0 / rate);
        const auto played = heard (*records);
        ASSERT_EQ (played.size(), c.expected.size());

        for (size_t i = 0; i < played.size(); ++i)
        {
            EXPECT_NEAR (played[i].frequency, c.expected[i].frequency, 1e-3 * c.expected[i].frequency);
            EXPECT_NEAR (played[i].amplitude, c.expected[i].amplitude, 1e-5);
        }

        // Time in proportion: the morph lasts between the two notes.
        EXPECT_NEAR (lengthOf (*records), c.length, 0.005);
    }
}
