#include "additive/model/Exception.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/model/Resampler.h"
#include "additive/synthesis/LaneKernel.h"
#include "additive/synthesis/RealTimeSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace Additive;

namespace
{
    Partial makePartial (std::initializer_list<std::pair<double, Breakpoint>> breakpoints, int label = 0)
    {
        Partial partial;
        partial.setLabel (label);

        for (const auto& [time, bp] : breakpoints)
            partial.insert (time, bp);

        return partial;
    }

    /** The phase is integrated in single precision, rounded every sample:
        over the 4500 samples of the tone below it drifts from the exact phase
        by up to about 1e-3 radians. */
    constexpr double phaseDriftTolerance = 1.0e-3;

    /** 440 Hz at amplitude 0.5 from 0.1 s to 0.2 s: at 44.1 kHz its fade in
        runs from sample 4366 to 4410 and its fade out from 8820 to 8864. */
    PartialList toneList()
    {
        return { makePartial ({ { 0.1, Breakpoint (440.0, 0.5, 0.0, 0.0) }, { 0.2, Breakpoint (440.0, 0.5, 0.0, 0.0) } }) };
    }

    /** A few overlapping partials with moving frequencies and amplitudes. */
    PartialList chordList()
    {
        PartialList list;
        list.push_back (makePartial ({ { 0.0, Breakpoint (220.0, 0.3, 0.1, 0.5) }, { 0.05, Breakpoint (230.0, 0.2, 0.0, 1.0) },
                                       { 0.12, Breakpoint (225.0, 0.0, 0.0, 2.0) } }, 1));
        list.push_back (makePartial ({ { 0.01, Breakpoint (660.0, 0.1, 0.0, -1.0) }, { 0.08, Breakpoint (700.0, 0.25, 0.5, 0.0) } }, 2));
        list.push_back (makePartial ({ { 0.03, Breakpoint (1500.0, 0.05, 0.0, 3.0) }, { 0.04, Breakpoint (1400.0, 0.1, 0.0, 0.0) },
                                       { 0.09, Breakpoint (1450.0, 0.08, 0.0, 1.5) } }, 3));
        return list;
    }

    /** A voice's view of the synthesizer: its own output buffer, cleared
        before every block, into which the synthesizer adds. */
    struct Voice
    {
        std::vector<float> buffer;
        RealTimeSynthesizer synth;

        /** Clears the first numSamples of the buffer (growing it if needed)
            and adds the next block into them. */
        void render (int numSamples)
        {
            if (numSamples > 0)
            {
                if (buffer.size() < static_cast<std::size_t> (numSamples))
                    buffer.resize (static_cast<std::size_t> (numSamples));

                std::fill_n (buffer.begin(), numSamples, 0.0f);
            }

            synth.process (buffer.data(), numSamples);
        }

        /** Renders total samples in blocks and returns them end to end. */
        std::vector<float> play (int total, int blockSize)
        {
            std::vector<float> result;

            for (int done = 0; done < total; done += blockSize)
            {
                const int n = std::min (blockSize, total - done);
                render (n);
                result.insert (result.end(), buffer.begin(), buffer.begin() + n);
            }

            return result;
        }
    };

    /** The tone of toneList() at scaling times 440 Hz, written out: linear
        fades, constant frequency, and the start phase that runs entry 1's
        phase back over the fade in. phaseStepAtEntry1 is added from sample
        4410 on. */
    double toneSample (int k, double scaling, double phaseStepAtEntry1 = 0.0)
    {
        if (k < 4366 || k >= 8864)
            return 0.0;

        const double amplitude = k < 4410 ? 0.5 * (k - 4366) / 44.0 : (k < 8820 ? 0.5 : 0.5 * (8864 - k) / 44.0);
        const double T = 1.0 / 44100.0;
        const double startPhase = (scaling - 1.0) * twoPi * 440.0 * 4366 * T - pi * (2.0 * scaling * 440.0) * 44 * T;
        const double phase = startPhase + scaling * 440.0 * twoPi * T * (k - 4366) + (k >= 4410 ? phaseStepAtEntry1 : 0.0);
        return amplitude * std::cos (phase);
    }

    double maxDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double result = a.size() == b.size() ? 0.0 : std::numeric_limits<double>::infinity();

        for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            result = std::max (result, std::fabs (static_cast<double> (a[i]) - b[i]));

        return result;
    }

    bool allZero (const std::vector<float>& samples, std::size_t from = 0, std::size_t to = std::string::npos)
    {
        to = std::min (to, samples.size());
        return std::all_of (samples.begin() + static_cast<std::ptrdiff_t> (from), samples.begin() + static_cast<std::ptrdiff_t> (to),
                            [] (float s) { return s == 0.0f; });
    }
}

TEST (RealTimeSynthesizer, PlaysATonePitchedUpAnOctaveWithItsFadesAndNothingElse)
{
    Voice voice;
    voice.synth.setSampleRate (44100.0);
    PartialList list = toneList();
    voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    voice.synth.setPitch (880.0);

    const std::vector<float> out = voice.play (10000, 64);

    EXPECT_TRUE (allZero (out, 0, 4367)) << "silent before the fade in, which starts at amplitude 0";
    EXPECT_NE (out[4367], 0.0f);
    EXPECT_NE (out[8863], 0.0f);
    EXPECT_TRUE (allZero (out, 8864)) << "silent from the end of the fade out";

    for (int k = 0; k < 10000; ++k)
        ASSERT_NEAR (out[static_cast<std::size_t> (k)], toneSample (k, 2.0), phaseDriftTolerance) << "sample " << k;

    // Full amplitude from sample 4410 on, and 880 Hz: 88 periods in 0.1 s.
    EXPECT_NEAR (*std::max_element (out.begin() + 4410, out.begin() + 4500), 0.5f, 1.0e-3);
    EXPECT_LE (*std::max_element (out.begin(), out.end()), 0.5f + 1.0e-6f);

    int crossings = 0;

    for (std::size_t k = 4411; k < 8820; ++k)
        crossings += (out[k - 1] < 0.0f) != (out[k] < 0.0f);

    EXPECT_NEAR (crossings, 176, 1);
}

TEST (RealTimeSynthesizer, WhereBlocksEndDoesNotChangeTheSound)
{
    // Entry 1 of the tone is sample 4410: blocks of 90, 63 and 441 end on
    // it, and the start phase is still taken once per note. Every split
    // stays within 1e-4 of one unbroken block, whose phase grows to some 550
    // radians before it is wrapped and is handed to the cosine in single
    // precision (3e-5 rad).
    struct Case { double scaling; int blockSize; };

    for (const Case c : { Case { 2.0, 64 }, Case { 2.0, 100 }, Case { 2.0, 512 }, Case { 0.75, 64 }, Case { 2.0, 90 },
                          Case { 2.0, 63 }, Case { 0.75, 90 }, Case { 1.0, 90 }, Case { 2.0, 441 }, Case { 2.0, 1 } })
    {
        auto render = [&] (int blockSize)
        {
            Voice voice;
            PartialList list = toneList();
            voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
            voice.synth.setPitch (440.0 * c.scaling);
            return voice.play (9000, blockSize);
        };

        const std::vector<float> whole = render (9000);
        const std::vector<float> out = render (c.blockSize);

        EXPECT_LT (maxDifference (out, whole), 1.0e-4) << "scaling " << c.scaling << ", blocks of " << c.blockSize;

        for (int k = 0; k < 9000; ++k)
            ASSERT_NEAR (out[static_cast<std::size_t> (k)], toneSample (k, c.scaling), phaseDriftTolerance)
                << "scaling " << c.scaling << ", blocks of " << c.blockSize << ", sample " << k;
    }

    // Several moving partials (first breakpoints at samples 0, 441 and 1323,
    // which none of these block sizes divides), two of them with bandwidth,
    // without and with their noise: small blocks, odd blocks and one long
    // block agree to single-precision rounding.
    PartialList chord = chordList();
    const auto records = RealTimeSynthesizer::buildPartialStructs (chord);

    for (const double noiseAmount : { 0.0, 1.0 })
    {
        std::vector<float> reference;

        for (const int blockSize : { 64, 5, 256, 333, 6000 })
        {
            Voice voice;
            voice.synth.setup (records, 440.0);
            voice.synth.setNoiseAmount (noiseAmount);
            voice.synth.reset();
            voice.synth.setNoiseSeed (1234);
            voice.synth.setPitch (440.0 * 1.25);
            const std::vector<float> out = voice.play (6000, blockSize);

            if (reference.empty())
                reference = out;
            else
                EXPECT_LT (maxDifference (out, reference), 1.0e-5) << "noise amount " << noiseAmount << ", blocks of " << blockSize;
        }
    }
}

TEST (RealTimeSynthesizer, APartialStartingWithinTheFadeTimeFadesInFromTimeZero)
{
    PartialList list { makePartial ({ { 0.0005, Breakpoint (440.0, 0.5, 0.0, 1.0) }, { 0.01, Breakpoint (440.0, 0.5, 0.0, 0.0) } }) };
    const auto records = RealTimeSynthesizer::buildPartialStructs (list);

    ASSERT_EQ (records->size(), 1u);
    const PartialStruct& record = records->front();
    EXPECT_EQ (record.startTime(), 0.0);
    EXPECT_EQ (record.numBreakpoints(), 4);
    EXPECT_EQ (record.breakpoints.front().first, 0.0);
    EXPECT_EQ (record.breakpoints.front().second.amplitude, 0.0);
    // Phases are kept at float precision.
    EXPECT_NEAR (record.breakpoints.front().second.phase, std::fmod (1.0 - twoPi * 440.0 * 0.0005, twoPi), 1.0e-6);
    EXPECT_DOUBLE_EQ (record.breakpoints.back().first, 0.011);
    EXPECT_EQ (record.averageFrequency(), 440.0f);

    Voice voice;
    voice.synth.setup (records, 440.0);
    voice.synth.setPitch (440.0);
    const std::vector<float> out = voice.play (64, 64);

    // Fade in over samples 0 to 22 (0.0005 s), ending on entry 1's phase.
    const double w = twoPi * 440.0 / 44100.0;

    for (int k = 0; k < 64; ++k)
    {
        const double amplitude = k < 22 ? 0.5 * k / 22.0 : 0.5;
        ASSERT_NEAR (out[static_cast<std::size_t> (k)], amplitude * std::cos (1.0 + w * (k - 22)), 1.0e-5) << k;
    }
}

TEST (RealTimeSynthesizer, PartialsAboveNyquistAfterScalingAreSilent)
{
    struct Case { double hz; double noteFrequency; };

    for (const Case c : { Case { 15000.0, 880.0 }, Case { 22100.0, 440.0 }, Case { 3000.0, 440.0 * 8.0 } })
    {
        PartialList list { makePartial ({ { 0.01, Breakpoint (c.hz, 0.5, 0.0, 0.0) }, { 0.05, Breakpoint (c.hz * 1.01, 0.5, 0.0, 0.0) } }) };
        Voice voice;
        voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
        voice.synth.setPitch (c.noteFrequency);

        EXPECT_TRUE (allZero (voice.play (4000, 256))) << c.hz << " Hz at " << c.noteFrequency;
    }

    // Inside a segment that crosses Nyquist: scaled by 1.5, 15 kHz to 30 kHz
    // over samples 441 to 882 at 44.1 kHz, reaching 22.05 kHz at sample 441
    // + 208 (the first at or above it); falling, 30 kHz to 15 kHz, it is
    // below from sample 441 + 234 on. Rising, the partial fades out to the
    // crossing and is silent after it; falling, it is silent up to the
    // crossing and fades in from there. Every block size gives the same.
    for (const bool rising : { true, false })
    {
        const double from = rising ? 10000.0 : 20000.0, to = rising ? 20000.0 : 10000.0;
        PartialList crossing { makePartial ({ { 0.01, Breakpoint (from, 0.5, 0.0, 0.0) }, { 0.02, Breakpoint (to, 0.5, 0.0, 0.0) },
                                              { 0.03, Breakpoint (to, 0.5, 0.0, 0.0) } }) };
        const std::size_t edge = rising ? 441 + 208 : 441 + 234;
        std::vector<float> reference;

        for (int blockSize : { 2000, 1, 128, 650 })
        {
            SCOPED_TRACE ((rising ? "rising, blocks of " : "falling, blocks of ") + std::to_string (blockSize));
            Voice voice;
            voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (crossing), 440.0);
            voice.synth.setPitch (440.0 * 1.5);
            const std::vector<float> out = voice.play (2000, blockSize);

            if (reference.empty())
                reference = out;
            EXPECT_LE (maxDifference (out, reference), 1.0e-5);

            if (rising)
            {
                EXPECT_FALSE (allZero (out, edge - 40, edge));
                EXPECT_TRUE (allZero (out, edge, 2000));

                for (std::size_t k = 441; k < edge; ++k)
                    ASSERT_LE (std::fabs (out[k]), 0.5 * (edge - k) / 208.0 + 1.0e-6) << k;
            }
            else
            {
                EXPECT_TRUE (allZero (out, 0, edge));
                EXPECT_FALSE (allZero (out, edge, edge + 40));

                for (std::size_t k = edge; k < 882; ++k)
                    ASSERT_LE (std::fabs (out[k]), 0.5 * (k - edge + 1) / (882.0 - edge) + 1.0e-6) << k;
            }
        }
    }
}

TEST (RealTimeSynthesizer, ADenseAttackLosesNoPartialWhateverTheBlockSize)
{
    // An attack as a struck bar makes it: 300 partials of 3 ms starting in
    // the first 15 ms, over a long one. Far more of them start within one
    // rendered piece than ever sound at one moment.
    PartialList list { makePartial ({ { 0.0, Breakpoint (110.0, 0.3, 0.0, 0.0) }, { 0.5, Breakpoint (110.0, 0.3, 0.0, 0.0) } }) };
    for (int p = 0; p < 300; ++p)
    {
        const double start = 0.00005 * p, hz = 200.0 + 37.0 * p;
        list.push_back (makePartial ({ { start, Breakpoint (hz, 0.01, 0.0, 0.1 * p) }, { start + 0.003, Breakpoint (hz, 0.005, 0.0, 0.0) } }));
    }

    const auto records = RealTimeSynthesizer::buildPartialStructs (list);
    std::vector<float> reference;

    for (int blockSize : { 16, 1024, 8192, 441, 3 })
    {
        Voice voice;
        voice.synth.prepare (44100.0, 8192);
        voice.synth.setup (records, 440.0);
        voice.synth.setPitch (440.0);
        const auto out = voice.play (4096, blockSize);

        EXPECT_EQ (voice.synth.getSkippedPartials(), 0) << "blocks of " << blockSize;

        if (reference.empty())
            reference = out;
        EXPECT_LE (maxDifference (out, reference), 1.0e-5) << "blocks of " << blockSize;
    }

    // A sound prepared with too little room: partials wait and are counted.
    Voice cramped;
    cramped.synth.prepare (44100.0, 8192);
    auto sound = SynthesizerSound::prepareWithRoom (records, 440.0, 4);
    cramped.synth.install (sound);
    cramped.synth.setPitch (440.0);
    cramped.play (4096, 1024);
    EXPECT_GT (cramped.synth.getSkippedPartials(), 0);
}

TEST (RealTimeSynthesizer, RejectsABadSampleRateAndKeepsPlayingAtTheOldOne)
{
    PartialList list = chordList();
    Voice expected;
    expected.synth.setSampleRate (48000.0);
    expected.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    expected.synth.setPitch (660.0);

    Voice voice;
    voice.synth.setSampleRate (48000.0);
    voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    voice.synth.setPitch (660.0);

    for (const double rate : { 0.0, -44100.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        try
        {
            voice.synth.setSampleRate (rate);
            ADD_FAILURE() << "no exception for " << rate;
        }
        catch (const InvalidArgument& e)
        {
            const std::string what = e.what();
            EXPECT_NE (what.find ("Invalid Argument -- Synthesizer sample rate must be positive."), std::string::npos) << what;
            EXPECT_NE (what.find ("Synthesizer.cpp line: "), std::string::npos) << what;
        }
    }

    EXPECT_EQ (voice.synth.getSampleRate(), 48000.0);
    EXPECT_EQ (voice.play (6000, 256), expected.play (6000, 256));
}

TEST (RealTimeSynthesizer, StartsAtTheDefaultRateAndFadeTime)
{
    PartialList list = chordList();
    Voice byDefault;
    byDefault.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    byDefault.synth.setPitch (500.0);

    Voice explicitRate;
    explicitRate.synth.setSampleRate (44100.0);
    explicitRate.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    explicitRate.synth.setPitch (500.0);

    EXPECT_EQ (byDefault.synth.getSampleRate(), 44100.0);
    EXPECT_EQ (byDefault.synth.getFadeTime(), 0.001);
    EXPECT_EQ (byDefault.play (6000, 64), explicitRate.play (6000, 64));
}

TEST (RealTimeSynthesizer, ResetRestartsTheNoteAndAFinishedNoteIsSilent)
{
    PartialList list = chordList();
    Voice voice;
    voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    voice.synth.setPitch (523.25);

    const std::vector<float> first = voice.play (6000, 128);
    EXPECT_EQ (voice.synth.getNumActivePartials(), 0);

    // Long after the last fade out nothing is added.
    std::vector<float> ones (1000, 1.0f);
    voice.synth.process (ones.data(), 1000);
    EXPECT_TRUE (std::all_of (ones.begin(), ones.end(), [] (float s) { return s == 1.0f; }));

    voice.synth.reset();
    EXPECT_EQ (voice.synth.getSamplesRendered(), 0);
    EXPECT_EQ (voice.play (6000, 128), first);

    // Reset in the middle of the note.
    voice.synth.reset();
    voice.play (2500, 128);
    EXPECT_GT (voice.synth.getNumActivePartials(), 0);
    voice.synth.reset();
    EXPECT_EQ (voice.play (6000, 128), first);
}

TEST (RealTimeSynthesizer, NothingToPlayRendersSilence)
{
    PartialList empty;
    PartialList onlyEmptyPartials (2);

    for (PartialList* list : { &empty, &onlyEmptyPartials })
    {
        Voice voice;
        voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (*list), 440.0);
        voice.synth.setPitch (440.0);
        EXPECT_EQ (voice.synth.getPartialStructs()->size(), 0u);

        EXPECT_TRUE (allZero (voice.play (3000, 1000)));
    }

    // Never set up: no records at all.
    Voice fresh;
    fresh.synth.setPitch (440.0);
    EXPECT_TRUE (allZero (fresh.play (512, 512)));
}

TEST (RealTimeSynthesizer, AddsIntoTheCallersBlockOnlyAndTakesLongBlocksInPieces)
{
    PartialList list = chordList();
    Voice expected;
    expected.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    expected.synth.setPitch (440.0);
    const std::vector<float> reference = expected.play (6000, 64);

    // Prepared for 64 samples, given 6000 at once: rendered in pieces of
    // 64, which is what blocks of 64 give.
    RealTimeSynthesizer synth;
    synth.prepare (44100.0, 64);
    synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    synth.setPitch (440.0);
    EXPECT_EQ (synth.getMaxBlockSize(), 64);

    std::vector<float> out (6100, 0.25f);
    synth.process (out.data(), 6000);

    for (std::size_t k = 0; k < 6000; ++k)
        ASSERT_FLOAT_EQ (out[k], 0.25f + reference[k]) << k;

    EXPECT_TRUE (std::all_of (out.begin() + 6000, out.end(), [] (float s) { return s == 0.25f; }));
}

TEST (RealTimeSynthesizer, AnEmptyOrNegativeBlockRendersNothingAndChangesNothing)
{
    PartialList list = chordList();
    Voice expected;
    expected.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    expected.synth.setPitch (440.0);
    const std::vector<float> reference = expected.play (6000, 100);

    Voice voice;
    voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    voice.synth.setPitch (440.0);
    std::vector<float> out = voice.play (3000, 100);

    voice.buffer.assign (16, 3.0f);

    for (const int n : { 0, -1, -1000 })
    {
        voice.synth.process (voice.buffer.data(), n);
        EXPECT_EQ (voice.buffer, std::vector<float> (16, 3.0f)) << n;
        EXPECT_EQ (voice.synth.getSamplesRendered(), 3000) << n;
    }

    const std::vector<float> rest = voice.play (3000, 100);
    out.insert (out.end(), rest.begin(), rest.end());
    EXPECT_EQ (out, reference);
}

TEST (RealTimeSynthesizer, VoicesSharingOneSetOfRecordsPlayAsIfEachHadItsOwn)
{
    PartialList list = chordList();
    const auto shared = RealTimeSynthesizer::buildPartialStructs (list);

    Voice a, b, ownA, ownB;
    a.synth.setup (shared, 440.0);
    b.synth.setup (shared, 440.0);
    ownA.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    ownB.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    a.synth.setPitch (880.0);
    ownA.synth.setPitch (880.0);
    b.synth.setPitch (330.0);
    ownB.synth.setPitch (330.0);

    // b starts two blocks later, and the two voices render in turns.
    std::vector<float> playedA = a.play (128, 64);
    std::vector<float> playedB, playedOwnA = ownA.play (128, 64), playedOwnB;

    for (int block = 0; block < 80; ++block)
    {
        const auto nextA = a.play (64, 64);
        const auto nextB = b.play (64, 64);
        playedA.insert (playedA.end(), nextA.begin(), nextA.end());
        playedB.insert (playedB.end(), nextB.begin(), nextB.end());
    }

    for (int block = 0; block < 80; ++block)
    {
        const auto nextA = ownA.play (64, 64);
        playedOwnA.insert (playedOwnA.end(), nextA.begin(), nextA.end());
    }

    playedOwnB = ownB.play (80 * 64, 64);

    EXPECT_EQ (playedA, playedOwnA);
    EXPECT_EQ (playedB, playedOwnB);
    EXPECT_EQ (shared.use_count(), 3);
}

TEST (RealTimeSynthesizer, PartialsOutOfStartOrderAreStillStartedOnTime)
{
    PartialList sorted = chordList();
    PartialList reversed (sorted.rbegin(), sorted.rend());

    const auto records = RealTimeSynthesizer::buildPartialStructs (reversed);
    ASSERT_EQ (records->size(), 3u);
    EXPECT_EQ ((*records)[0].label, 1);
    EXPECT_EQ ((*records)[1].label, 2);
    EXPECT_EQ ((*records)[2].label, 3);

    Voice inOrder, outOfOrder;
    inOrder.synth.setup (RealTimeSynthesizer::buildPartialStructs (sorted), 440.0);
    outOfOrder.synth.setup (RealTimeSynthesizer::buildPartialStructs (reversed), 440.0);
    inOrder.synth.setPitch (440.0);
    outOfOrder.synth.setPitch (440.0);

    EXPECT_EQ (outOfOrder.play (6000, 64), inOrder.play (6000, 64));
}

TEST (RealTimeSynthesizer, ChangingTheSampleRateWhilePlayingStaysInsideTheBlock)
{
    // Positions already reached are counted at the old rate; whatever that
    // does to timing, nothing may be written outside the block.
    for (const double newRate : { 22050.0, 96000.0 })
    {
        PartialList list = chordList();
        Voice voice;
        voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
        voice.synth.setPitch (440.0);
        voice.play (1500, 100);

        voice.synth.setSampleRate (newRate);
        voice.buffer.assign (200, 9.0f);

        for (int block = 0; block < 100; ++block)
        {
            std::fill_n (voice.buffer.begin(), 100, 0.0f);
            voice.synth.process (voice.buffer.data(), 100);

            for (std::size_t k = 0; k < 100; ++k)
                ASSERT_LE (std::fabs (voice.buffer[k]), 1.0f) << newRate << ", block " << block << ", sample " << k;

            ASSERT_TRUE (std::all_of (voice.buffer.begin() + 100, voice.buffer.end(), [] (float s) { return s == 9.0f; }));
        }
    }
}

TEST (RealTimeSynthesizer, PartialsRenderedTogetherAddUpToEachRenderedAlone)
{
    // Awkward layouts: segments of one sample, fade ins cut by blocks,
    // partials ending inside a block, some above Nyquist after scaling.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    PartialList list;

    for (int p = 0; p < 11; ++p)
    {
        Partial partial;
        partial.setLabel (p);
        double time = 0.01 * unit (random);
        const int numBreakpoints = 1 + static_cast<int> (12 * unit (random));

        for (int b = 0; b < numBreakpoints; ++b)
        {
            partial.insert (time, Breakpoint (100.0 + 18000.0 * unit (random), 0.2 * unit (random), 0.0, 6.0 * unit (random) - 3.0));
            time += unit (random) < 0.3 ? 1.0 / 44100.0 : 0.02 * unit (random) + 1.0e-6;
        }

        list.push_back (partial);
    }

    list.sort ([] (const Partial& a, const Partial& b) { return a.startTime() < b.startTime(); });

    for (const int blockSize : { 37, 64, 100, 512 })
    {
        Voice all;
        all.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
        all.synth.setPitch (440.0 * 1.3);
        const std::vector<float> together = all.play (12000, blockSize);

        std::vector<float> sum (together.size(), 0.0f);

        for (const Partial& partial : list)
        {
            PartialList one { partial };
            Voice alone;
            alone.synth.setup (RealTimeSynthesizer::buildPartialStructs (one), 440.0);
            alone.synth.setPitch (440.0 * 1.3);
            const std::vector<float> out = alone.play (12000, blockSize);

            for (std::size_t k = 0; k < sum.size(); ++k)
                sum[k] += out[k];
        }

        // Up to single-precision rounding: the sums are formed in another
        // order, and where a partial's chunks of float phases begin depends
        // on the segment ends of the partials that share its lane group
        // (about 6e-6 radians at most, times amplitudes up to 0.2).
        EXPECT_FALSE (allZero (together));
        EXPECT_LT (maxDifference (together, sum), 1.0e-5) << "blocks of " << blockSize;
    }
}

namespace
{
    /** The synthesizer's algorithm in double precision with the exact
        cosine, one sample after the other over the whole note: every record
        from its start sample, the start phase at entry 1, the trapezoidal
        phase recurrence, linear frequency and amplitude, silence above the
        Nyquist frequency. */
    std::vector<double> referenceRender (const std::vector<PartialStruct>& records, double rate, double scaling, int total)
    {
        std::vector<double> out (static_cast<std::size_t> (total), 0.0);
        const double T = 1.0 / rate;
        auto sampleOf = [rate] (double time) { return static_cast<std::int64_t> (time * rate + 0.5); };

        for (const PartialStruct& record : records)
        {
            const auto& entries = record.breakpoints;
            std::int64_t position = sampleOf (record.startTime());
            double frequency = scaling * entries[0].second.frequency * twoPi / rate;
            double amplitude = frequency > pi ? 0.0 : entries[0].second.amplitude;
            double phase = entries[0].second.phase;
            const double first = scaling * entries[1].second.frequency;

            for (int i = 1; i < record.numBreakpoints(); ++i)
            {
                const auto& [time, target] = entries[static_cast<std::size_t> (i)];
                const std::int64_t length = std::max<std::int64_t> (sampleOf (time) - position, 0);

                if (i == 1)
                    phase = target.phase + (scaling - 1.0) * twoPi * record.averageFrequency() * static_cast<double> (position) * T
                            - pi * (first + first) * static_cast<double> (length) * T;

                if (length == 0)
                    continue;

                const double targetFrequency = scaling * target.frequency * twoPi / rate;
                const double targetAmplitude = targetFrequency > pi ? 0.0 : target.amplitude;
                const double frequencyStep = (targetFrequency - frequency) / static_cast<double> (length);
                const double amplitudeStep = (targetAmplitude - amplitude) / static_cast<double> (length);

                for (std::int64_t k = 0; k < length; ++k)
                {
                    if (position + k < total)
                        out[static_cast<std::size_t> (position + k)] += amplitude * std::cos (phase);

                    phase += frequency + 0.5 * frequencyStep;
                    frequency += frequencyStep;
                    amplitude += amplitudeStep;
                }

                frequency = targetFrequency;
                amplitude = targetAmplitude;
                position += length;
            }
        }

        return out;
    }
}

TEST (RealTimeSynthesizer, EveryKernelStaysWithinSinglePrecisionOfADoublePrecisionReference)
{
    // Forty partials with long and one-sample segments, wide frequency
    // sweeps and some above the Nyquist frequency after scaling, played in
    // one block and in blocks of several sizes, with every kernel.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    PartialList list;
    double amplitudeSum = 0.0;

    for (int p = 0; p < 40; ++p)
    {
        Partial partial;
        double time = 0.05 * unit (random);
        const int numBreakpoints = 2 + static_cast<int> (20 * unit (random));
        double peak = 0.0;

        for (int b = 0; b < numBreakpoints; ++b)
        {
            const double amplitude = 0.1 * unit (random);
            peak = std::max (peak, amplitude);
            partial.insert (time, Breakpoint (50.0 + 19000.0 * unit (random) * unit (random), amplitude, 0.0, 6.0 * unit (random) - 3.0));
            time += unit (random) < 0.2 ? 1.0 / 48000.0 : 0.03 * unit (random) + 1.0e-6;
        }

        amplitudeSum += peak;
        list.push_back (partial);
    }

    list.sort ([] (const Partial& a, const Partial& b) { return a.startTime() < b.startTime(); });
    const auto records = RealTimeSynthesizer::buildPartialStructs (list);
    constexpr int total = 40000;
    const double scaling = 1.17;
    const std::vector<double> reference = referenceRender (*records, 48000.0, scaling, total);

    // The bound: a partial's phase reaches the cosine in single precision
    // from a double-precision state at most 16 samples old, off by at most
    // about 6e-6 radians at the highest frequencies and usually far less;
    // the cosine adds 1e-7 and the float sums their rounding. We test 2e-6
    // times the sum of all partials' peak amplitudes (7e-6 here; seen: at
    // most 5.6e-7 with every kernel and block size).
    const double bound = 2.0e-6 * amplitudeSum;

    for (const auto isa : { LaneKernel::Isa::scalar, LaneKernel::Isa::baseline, LaneKernel::Isa::avx2 })
    {
        if (! LaneKernel::select (isa))
            continue;

        for (const int blockSize : { total, 64, 37, 512 })
        {
            Voice voice;
            voice.synth.prepare (48000.0, std::min (blockSize, 1024));
            voice.synth.setup (records, 440.0);
            voice.synth.setPitch (440.0 * scaling);
            const std::vector<float> out = voice.play (total, blockSize);

            double worst = 0.0;

            for (std::size_t k = 0; k < out.size(); ++k)
                worst = std::max (worst, std::fabs (out[k] - reference[k]));

            EXPECT_LT (worst, bound) << voice.synth.getKernelName() << ", blocks of " << blockSize;
            EXPECT_GT (worst, 0.0);
            std::printf ("%s, blocks of %d: largest difference from the double reference %.3g (bound %.3g)\n",
                         voice.synth.getKernelName(), blockSize, worst, bound);
        }
    }

    LaneKernel::selectBest();
}

TEST (RealTimeSynthesizer, AHoldPointWhereTheSoundIsSilentOrSwellingHoldsTheNearestSteadyMoment)
{
    // Silence until 0.1 s, a tone to 0.4 s, a pause, then a tone from 0.7 s
    // to 1 s whose amplitude dips to 0 at 0.85 s.
    const auto tone = [] (double amplitude) { return Breakpoint (440.0, amplitude, 0.0, 0.0); };
    const PartialList partials { makePartial ({ { 0.1, tone (0.5) }, { 0.4, tone (0.5) } }),
                                 makePartial ({ { 0.7, tone (0.5) }, { 0.8, tone (0.5) }, { 0.85, tone (0.0) },
                                               { 0.9, tone (0.5) }, { 1.0, tone (0.5) } }) };
    const auto records = RealTimeSynthesizer::buildPartialStructs (partials);
    const SoundingSpans spans (*records);

    // { hold point, where it holds, how near }: the dip at 0.85 s is no
    // place to hold from 0.847 s (its rise ahead is steep) to 0.86 s.
    const double exact = 1e-9, grid = SoundingSpans::step;
    const std::tuple<double, double, double> holds[] = {
        { 0.0, 0.1, exact }, { 0.25, 0.25, exact }, { 0.4, 0.4, exact }, { 0.5, 0.4, exact },
        { 0.6, 0.7, exact }, { 0.84, 0.84, exact }, { 0.85, 0.846, grid }, { 0.857, 0.86, grid },
        { 0.95, 0.95, exact }, { 1.005, 1.0, exact }, { 5.0, 1.0, exact },
    };

    for (const auto& [point, held, tolerance] : holds)
        EXPECT_NEAR (spans.nearestSounding (point), held, tolerance) << point;

    EXPECT_EQ (SoundingSpans().nearestSounding (0.3), 0.3);

    // Played: 0 holds the first sound, the end the last, never silence.
    for (const double point : { 0.0, 0.55, 1.01 })
    {
        Voice voice;
        voice.synth.prepare (44100.0, 512);
        voice.synth.setup (records, 440.0);
        voice.synth.setHoldPoint (point);
        const auto out = voice.play (88200, 512);
        const float held = *std::max_element (out.begin() + 66150, out.end());
        EXPECT_NEAR (held, 0.5f, 0.01f) << point;
        EXPECT_NEAR (voice.synth.getPlayTime(), spans.nearestSounding (point), 1.0 / 44100.0) << point;
    }
}

// A sound keeps only its playback records: a new rate resamples them. Played
// at the new rate, they must sound as records made from the partials for it.
TEST (RealTimeSynthesizer, RecordsResampledForAnotherRatePlayAsRecordsMadeForItFromThePartials)
{
    // Breakpoints every 2.7 ms, on no rate's grid, with vibrato and tremolo.
    PartialList list;

    for (int h = 1; h <= 4; ++h)
    {
        Partial partial;
        partial.setLabel (h);

        for (int i = 0; i < 50; ++i)
        {
            const double t = 0.00113 * h + 0.0027 * i;
            partial.insert (t, Breakpoint (h * 220.0 * (1.0 + 0.01 * std::sin (37.0 * t)), 0.3 / h * (1.0 + 0.3 * std::sin (23.0 * t)),
                                           0.0, 0.7 * h));
        }

        list.push_back (partial);
    }

    for (const auto& [from, to] : { std::pair { 0.0, 48000.0 }, { 44100.0, 48000.0 }, { 48000.0, 96000.0 }, { 96000.0, 44100.0 } })
    {
        SCOPED_TRACE (std::to_string (from) + " Hz to " + std::to_string (to) + " Hz");
        const auto kept = from > 0.0 ? RealTimeSynthesizer::buildPartialStructs (list, 1.0 / from)
                                     : RealTimeSynthesizer::buildPartialStructs (list);
        const auto resampled = RealTimeSynthesizer::buildPartialStructs (*kept, 1.0 / to);
        const auto direct = RealTimeSynthesizer::buildPartialStructs (list, 1.0 / to);
        ASSERT_EQ (resampled->size(), direct->size());

        const auto play = [to = to] (const PartialStructs& records)
        {
            Voice voice;
            voice.synth.setSampleRate (to);
            voice.synth.setup (records, 440.0);
            voice.synth.setPitch (440.0);
            return voice.play (static_cast<int> (0.15 * to), 256);
        };

        const auto heard = play (resampled);
        const auto expected = play (direct);
        const double peak = static_cast<double> (*std::max_element (expected.begin(), expected.end()));
        ASSERT_GT (peak, 0.1);

        // On another grid a partial's ends may move by a sample (its fades
        // start or end one sample apart); between them it plays as made for
        // the rate, to float precision.
        const auto between = [to = to] (const std::vector<float>& x)
        { return std::vector<float> (x.begin() + (std::ptrdiff_t) (0.012 * to), x.begin() + (std::ptrdiff_t) (0.12 * to)); };
        EXPECT_LT (maxDifference (between (heard), between (expected)), 1.0e-5 * peak);
        EXPECT_LT (maxDifference (heard, expected), (from > 0.0 ? 2.0e-2 : 1.0e-5) * peak);
    }
}

namespace
{
    /** Every entry of two records, to the bit. */
    void expectSameEntries (const PartialStruct& a, const PartialStruct& b)
    {
        ASSERT_EQ (a.breakpoints.size(), b.breakpoints.size());
        EXPECT_EQ (a.label, b.label);
        EXPECT_EQ (a.noiseBand, b.noiseBand);

        for (std::size_t i = 0; i < a.breakpoints.size(); ++i)
        {
            const auto [t, p] = a.breakpoints[i];
            const auto [u, q] = b.breakpoints[i];
            EXPECT_TRUE (t == u && p.frequency == q.frequency && p.amplitude == q.amplitude
                         && p.bandwidth == q.bandwidth && p.phase == q.phase)
                << "entry " << i;
        }
    }

    Partial toneAt (int label, double start, double frequency)
    {
        Partial partial;
        partial.setLabel (label);

        for (int i = 0; i < 6; ++i)
            partial.insert (start + 0.0031 * i, Breakpoint (frequency + i, 0.1 + 0.01 * i, 0.02 * i, 0.4 * i - 1.0));

        return partial;
    }

    /** The tone with its breakpoints silent where silent says: where a
        record keeps phases beside its points. */
    Partial withSilences (const Partial& tone, const std::vector<bool>& silent)
    {
        Partial partial;
        partial.setLabel (tone.label());
        std::size_t i = 0;

        for (auto it = tone.begin(); it != tone.end(); ++it, ++i)
        {
            Breakpoint point = *it;
            point.amplitude = i < silent.size() && silent[i] ? 0.0 : point.amplitude;
            partial.insert (it.time(), point);
        }

        return partial;
    }
}

TEST (RealTimeSynthesizer, RecordsSharingAnotherSoundsBreakpointsReadAsTheirOwnAndKeepThatSoundAlive)
{
    constexpr double interval = 1.0 / 48000.0;
    const PartialList side { toneAt (1, 0.01, 300.0), toneAt (2, 0.02, 500.0), toneAt (3, 0.03, 700.0),
                             withSilences (toneAt (4, 0.04, 900.0), { false, true, false, false, true }) };
    PartialList held = side;
    held.erase (std::next (held.begin()));
    held.push_back (toneAt (2, 0.02, 501.0));   // locked elsewhere: its own
    held.push_back (withSilences (toneAt (5, 0.05, 1100.0), { false, false, true, true }));

    auto sideRecords = RealTimeSynthesizer::buildPartialStructs (side, interval);
    const auto heldRecords = RealTimeSynthesizer::buildPartialStructs (held, interval);
    const std::vector<PartialStruct> expected (heldRecords->begin(), heldRecords->end());
    const auto* sideBlock = (*sideRecords)[0].breakpoints.block;

    auto shared = RealTimeSynthesizer::sharingBreakpoints (heldRecords, sideRecords);
    sideRecords.reset();
    ASSERT_EQ (shared->size(), expected.size());
    int viewing = 0;

    for (std::size_t r = 0; r < shared->size(); ++r)
    {
        SCOPED_TRACE ("record " + std::to_string (r));
        expectSameEntries ((*shared)[r], expected[r]);
        viewing += (*shared)[r].breakpoints.block == sideBlock;
    }

    EXPECT_EQ (viewing, 3);
}

// A record keeps few phases (the first, and where the amplitude is or was
// just before 0, where phase correction reads them; and some between) and
// works the others out, which phase correction makes anew: records rebuilt
// for a new rate must be those made for it from the partials, to the bit,
// wherever their silences lie. The breakpoints hold values a record keeps exactly, off
// any grid, so that only the phases left out could tell the two apart.
TEST (RealTimeSynthesizer, RecordsRebuiltForARateAreThoseMadeForItFromThePartialsWhereverTheySilence)
{
    const auto partialWith = [] (int label, const std::vector<double>& amplitudes)
    {
        Partial partial;
        partial.setLabel (label);

        for (std::size_t i = 0; i < amplitudes.size(); ++i)
            partial.insert (0.0101 * label + 0.0029 * static_cast<double> (i),
                            Breakpoint (110.0 * label + 0.125 * static_cast<double> (i % 4), amplitudes[i],
                                        0.0625 * static_cast<double> (i % 3), -3.0 + 0.75 * static_cast<double> (i)));

        return partial;
    };

    const std::pair<const char*, std::vector<double>> cases[] = {
        { "sounding throughout", { 0.25, 0.5, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25 } },
        { "a silence within", { 0.25, 0.5, 0.0, 0.25, 0.5, 0.25, 0.5, 0.25 } },
        { "a longer silence within", { 0.25, 0.5, 0.0, 0.0, 0.0, 0.25, 0.5, 0.25 } },
        { "silent first", { 0.0, 0.5, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25 } },
        { "silent first two", { 0.0, 0.0, 0.5, 0.25, 0.5, 0.25, 0.5, 0.25 } },
        { "silent last", { 0.25, 0.5, 0.5, 0.25, 0.5, 0.25, 0.5, 0.0 } },
        { "silent every other", { 0.25, 0.0, 0.5, 0.0, 0.5, 0.0, 0.5, 0.0 } },
    };

    for (const auto& [name, amplitudes] : cases)
    {
        SCOPED_TRACE (name);
        const PartialList list { partialWith (1, amplitudes), partialWith (2, { 0.5, 0.25, 0.5, 0.25 }) };
        const auto kept = RealTimeSynthesizer::buildPartialStructs (list);

        for (const double rate : { 44100.0, 48000.0, 96000.0 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz");
            const auto rebuilt = RealTimeSynthesizer::buildPartialStructs (*kept, 1.0 / rate);
            const auto direct = RealTimeSynthesizer::buildPartialStructs (list, 1.0 / rate);
            ASSERT_EQ (rebuilt->size(), direct->size());

            for (std::size_t r = 0; r < rebuilt->size(); ++r)
                expectSameEntries ((*rebuilt)[r], (*direct)[r]);
        }
    }
}

TEST (RealTimeSynthesizer, RecordsFarPastTheGridsReachKeepTheirTimesExactly)
{
    // 14 hours in, at 48 kHz: past the ticks a record counts.
    constexpr double interval = 1.0 / 48000.0;
    PartialList list { toneAt (1, 0.01, 300.0), toneAt (2, 50000.0, 500.0) };
    PartialList quantized = list;
    Resampler resampler (interval);
    resampler.setPhaseCorrect (true);

    for (auto& partial : quantized)
        resampler.quantize (partial);

    const auto onGrid = RealTimeSynthesizer::buildPartialStructs (list, interval);
    const auto asGiven = RealTimeSynthesizer::buildPartialStructs (quantized);
    ASSERT_EQ (onGrid->size(), 2u);
    ASSERT_EQ (asGiven->size(), 2u);

    for (std::size_t r = 0; r < 2; ++r)
        expectSameEntries ((*onGrid)[r], (*asGiven)[r]);

    EXPECT_GT ((*onGrid)[1].startTime(), 49999.0);
}

namespace
{
    /** Zero crossings upward per second of samples [from, to). */
    double crossingRate (const std::vector<float>& samples, std::size_t from, std::size_t to, double rate)
    {
        int crossings = 0;
        std::size_t first = 0, last = 0;

        for (std::size_t k = from + 1; k < to; ++k)
        {
            if (samples[k - 1] < 0.0f && samples[k] >= 0.0f)
            {
                if (crossings++ == 0)
                    first = k;
                last = k;
            }
        }

        return crossings > 1 ? (crossings - 1) * rate / static_cast<double> (last - first) : 0.0;
    }

    /** A vibrato of 50 cents at 6 Hz on the 32-sample grid, in blocks that
        end wherever blockSize puts them (and at every grid point). */
    std::vector<float> playWithVibrato (const PartialList& list, int total, int blockSize)
    {
        constexpr int grid = 32;
        Voice voice;
        voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
        std::vector<float> result;

        for (int done = 0; done < total;)
        {
            if (done % grid == 0)
                voice.synth.setPitchNow (440.0 * std::pow (2.0, 0.5 / 12.0 * std::sin (twoPi * 6.0 * done / 44100.0)));

            const int n = std::min ({ blockSize, total - done, grid - done % grid });
            voice.render (n);
            result.insert (result.end(), voice.buffer.begin(), voice.buffer.begin() + n);
            done += n;
        }

        return result;
    }
}

TEST (RealTimeSynthesizer, APitchSetNowPlaysFromTheNextSampleWithinTheSegmentAndSetPitchAtTheNextBreakpoint)
{
    // One segment a second long: 1 kHz, then the pitch doubled after 0.1 s.
    PartialList list { makePartial ({ { 0.0, Breakpoint (1000.0, 0.5, 0.0, 0.0) }, { 1.0, Breakpoint (1000.0, 0.5, 0.0, 0.0) } }) };
    struct Case { bool now; double expectedHz; };

    for (const Case c : { Case { true, 2000.0 }, Case { false, 1000.0 } })
    {
        SCOPED_TRACE (c.now ? "set now" : "set for the next segment");
        Voice voice;
        voice.synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
        std::vector<float> out = voice.play (4410, 4410);
        c.now ? voice.synth.setPitchNow (880.0) : voice.synth.setPitch (880.0);
        const std::vector<float> after = voice.play (4410, 4410);
        out.insert (out.end(), after.begin(), after.end());

        EXPECT_NEAR (crossingRate (out, 4410, 8820, 44100.0), c.expectedHz, 5.0);

        // The phase runs on: no sample steps further than the faster tone can.
        double largestStep = 0.0;
        for (std::size_t k = 2200; k < 6600; ++k)
            largestStep = std::max (largestStep, std::fabs (static_cast<double> (out[k]) - out[k - 1]));
        EXPECT_LE (largestStep, 0.5 * twoPi * c.expectedHz / 44100.0 * 1.01);
    }
}

TEST (RealTimeSynthesizer, AVibratoSoundsTheSameWhereverBlocksEndAndStaysSilentAboveNyquist)
{
    // The chord, and a partial close under the Nyquist frequency that the
    // vibrato's upper half takes above it: heard only below it.
    PartialList list = chordList();
    list.push_back (makePartial ({ { 0.0, Breakpoint (21900.0, 0.4, 0.0, 0.0) }, { 0.1, Breakpoint (21900.0, 0.4, 0.0, 0.0) } }, 9));
    // Blocks agree to single-precision rounding, as without a vibrato.
    const std::vector<float> reference = playWithVibrato (list, 6000, 4096);

    for (const int blockSize : { 1, 64, 512 })
        EXPECT_LT (maxDifference (playWithVibrato (list, 6000, blockSize), reference), 1.0e-5) << blockSize;

    // The high partial alone: silent while the vibrato holds it above the
    // Nyquist frequency (21.9 kHz 50 cents up is 22.5 kHz: above 22.05 kHz
    // from about sample 280 to 3400), heard again below it.
    PartialList high { list.back() };
    const std::vector<float> alone = playWithVibrato (high, 6000, 512);
    EXPECT_FALSE (allZero (alone, 0, 250));
    EXPECT_TRUE (allZero (alone, 350, 3350));
    EXPECT_FALSE (allZero (alone, 3500, 4400));
}
