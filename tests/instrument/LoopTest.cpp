// Loops: while its key is down a note plays a region of its sample round and
// round, its partials crossing from the region's end to its start with their
// phases running on, so that a bowed note's vibrato goes on, with no click at
// the seam, and the render is the same at every block size.

#include "../TempFolder.h"
#include "AllocationCounter.h"
#include "GeneralMidiNotes.h"
#include "InstrumentTestSupport.h"

#include "additive/analysis/Analyzer.h"
#include "additive/model/PartialUtils.h"
#include "additive/synthesis/Synthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <iostream>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

using namespace InstrumentTest;

namespace
{
    /** The frequency of the sound near hertz, every millisecond from from
        to to: the signal mixed down by hertz and weighed by a 20 ms Hann
        window, whose phase moves by the difference between the two. The
        partials an octave and more away fall far outside the window's lobe. */
    std::vector<double> frequencyTrack (const std::vector<float>& x, double sampleRate, double hertz, int from, int to)
    {
        const int window = (int) (0.02 * sampleRate), hop = (int) (0.001 * sampleRate);
        std::vector<double> weights ((size_t) window);

        for (int k = 0; k < window; ++k)
            weights[(size_t) k] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (k + 0.5) / window);

        const auto mixedAt = [&] (int start)
        {
            std::complex<double> sum;

            for (int k = 0; k < window; ++k)
                sum += weights[(size_t) k] * (double) x[(size_t) (start + k)]
                       * std::polar (1.0, -2.0 * M_PI * hertz * (start + k) / sampleRate);

            return sum;
        };

        std::vector<double> track;
        auto last = mixedAt (from);

        for (int start = from + hop; start + window <= to; start += hop)
        {
            const auto now = mixedAt (start);
            track.push_back (hertz + std::arg (now * std::conj (last)) * sampleRate / (2.0 * M_PI * hop));
            last = now;
        }

        return track;
    }

    double standardDeviation (const std::vector<double>& values, size_t from, size_t to)
    {
        const double n = (double) (to - from);
        const double mean = std::accumulate (values.begin() + (long) from, values.begin() + (long) to, 0.0) / n;
        double sum = 0.0;

        for (size_t i = from; i < to; ++i)
            sum += (values[i] - mean) * (values[i] - mean);

        return std::sqrt (sum / n);
    }

    /** The largest second difference in [from, to): how sharp the sharpest
        corner of the waveform is, which a click makes far sharper. */
    float largestSecondDifference (const std::vector<float>& x, int from, int to)
    {
        float largest = 0.0f;

        for (int i = std::max (from, 1); i + 1 < to; ++i)
            largest = std::max (largest, std::abs (x[(size_t) i + 1] - 2.0f * x[(size_t) i] + x[(size_t) i - 1]));

        return largest;
    }

    /** Plays partials (whose pitch is samplePitch) at sampleRate with the
        settings, in blocks of blockSize, the key down from the start for
        heldSeconds; renders seconds. Partials that found no room to start in
        go to skipped; the audio thread must not allocate or free. */
    std::vector<float> playHeld (const Additive::PartialList& partials, double samplePitch, double sampleRate,
                                 std::initializer_list<std::pair<const char*, double>> settings, double heldSeconds,
                                 double seconds, int blockSize, std::int64_t* skipped = nullptr)
    {
        MurvaneAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        auto copy = partials;
        processor.installPartials (copy, samplePitch);

        for (const auto& [name, value] : settings)
            processor.getParameterSet().set (name, value, nullptr);

        const int note = 69;
        const std::vector<TimedMessage> messages { { 0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 127) },
                                                   { (int) (heldSeconds * sampleRate), juce::MidiMessage::noteOff (1, note) } };
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        std::size_t allocations = 0;

        for (int start = 0, length = (int) (seconds * sampleRate); start < length; start += blockSize)
        {
            const int n = std::min (blockSize, length - start);
            buffer.setSize (2, n, false, false, true);
            juce::MidiBuffer midi;

            for (const auto& m : messages)
                if (m.sample >= start && m.sample < start + n)
                    midi.addEvent (m.message, m.sample - start);

            {
                ScopedAllocationCounter counter;
                processor.processBlock (buffer, midi);
                allocations += counter.getCount() + counter.getFrees();
            }

            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }

        EXPECT_EQ (allocations, 0u) << "on the audio thread";

        if (skipped != nullptr)
            *skipped = processor.getSynthesiser().getSkippedPartials();

        return out;
    }

    /** One partial gliding from 400 to 500 Hz over a second, its phase
        following: each moment of it has a frequency of its own. */
    Additive::PartialList glidingTone()
    {
        Additive::Partial partial;

        for (int i = 0; i <= 100; ++i)
        {
            const double t = i * 0.01;
            const double phase = std::remainder (2.0 * M_PI * (400.0 * t + 50.0 * t * t), 2.0 * M_PI);
            partial.insert (t, { 400.0 + 100.0 * t, 0.5, 0.0, phase });
        }

        return { partial };
    }

    constexpr double rate = 44100.0;
}

// Held for 2.5 s, a second's glide from 400 to 500 Hz: the frequency heard
// over the last 1.3 s of the hold says where in the sample the note plays.
// Looping forward, it sweeps up to the region's end and crosses back to
// where the sound stands a crossfade (50 ms, 5 Hz) after its start; back and
// forth, it sweeps down to the start itself and up again.
TEST (Loop, AHeldNotePlaysItsRegionRoundHoldFirstAndAnEmptyRegionPlaysThrough)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<const char*, double>> settings;
        double lowest, highest;   // Hz heard, or 0: silent, the sound played through to its end
    };

    const Case cases[] = {
        { "forward over 20 to 60 %", { { "Loop", 1.0 }, { "Loop Start", 20.0 }, { "Loop End", 60.0 } }, 425.0, 460.0 },
        { "back and forth over 20 to 60 %", { { "Loop", 2.0 }, { "Loop Start", 20.0 }, { "Loop End", 60.0 } }, 420.0, 460.0 },
        { "Hold takes precedence", { { "Loop", 1.0 }, { "Loop Start", 20.0 }, { "Loop End", 60.0 }, { "Hold", 50.0 } }, 450.0, 450.0 },
        { "a start after the end plays through", { { "Loop", 1.0 }, { "Loop Start", 60.0 }, { "Loop End", 20.0 } }, 0.0, 0.0 },
        { "off plays through", { { "Loop", 0.0 }, { "Loop Start", 20.0 }, { "Loop End", 60.0 } }, 0.0, 0.0 },
        // The fade at the sound's end is left out: the region ends where
        // the sound is still heard.
        { "a region to the sound's end", { { "Loop", 1.0 }, { "Loop Start", 50.0 }, { "Loop End", 100.0 } }, 455.0, 500.0 },
    };

    const auto tone = glidingTone();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = playHeld (tone, 440.0, rate, c.settings, 2.5, 2.6, 512);
        const int from = (int) (1.2 * rate), to = (int) (2.5 * rate);

        if (c.highest == 0.0)
        {
            EXPECT_EQ (peak (out, from, to), 0.0f);
            continue;
        }

        EXPECT_GT (peak (out, from, to), 0.45f) << "at full level all along";
        const auto track = frequencyTrack (out, rate, 0.5 * (c.lowest + c.highest), from, to);
        const auto [lowest, highest] = std::minmax_element (track.begin(), track.end());
        EXPECT_NEAR (*lowest, c.lowest, 1.0);
        EXPECT_NEAR (*highest, c.highest, 1.0);
    }
}

namespace
{
    /** A violin's A4 as the instrument plays it: analysed at 0.8 times its
        pitch, as the editor proposes. */
    struct AnalysedNote
    {
        std::vector<float> samples;
        double rate = 0.0;
        Additive::PartialList partials;
        double soundLength = 0.0;   // seconds: where the last partial's fade ends
    };

    AnalysedNote analyseViolin (const GeneralMidiNotes& notes, double sampleRate, int modulation)
    {
        GeneralMidiNotes::Note note;
        note.program = 40;
        note.midiNote = 69;
        note.sampleRate = sampleRate;
        note.seconds = 3.0;
        note.modulation = modulation;

        AnalysedNote analysed;
        const auto wav = notes.render (note);
        const auto samples = GeneralMidiNotes::readMono (wav, analysed.rate);
        analysed.samples.assign (samples.begin(), samples.end());

        Additive::Analyzer analyzer (0.8 * 440.0);
        analyzer.analyze (samples, analysed.rate);
        analysed.partials.splice (analysed.partials.end(), analyzer.partials());
        analysed.partials.sort (Additive::PartialUtils::compareStartTimeLess());

        for (const auto& partial : analysed.partials)
            if (partial.numBreakpoints() > 0)
                analysed.soundLength = std::max (analysed.soundLength, partial.endTime() + Additive::getDefaultSynthesisParameters().fadeTime);

        return analysed;
    }
}

// A violin held 10 s over a loop of its sustain: the fundamental's frequency
// moves as much in every two seconds as it does in the region looped, the
// waveform's sharpest corner anywhere in the hold (every seam included) is
// at most twice the sharpest of the region's first pass, and the render is
// the same whatever the block size, at two rates.
TEST (Loop, ALoopedViolinKeepsItsVibratoWithNoClickAtTheSeam)
{
    const auto folder = makeUniqueTempFolder ("murvane-loop");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing().toStdString();

    constexpr double start = 30.0, end = 70.0, held = 10.5;

    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        // The mod wheel half up: FluidSynth's violin then has a vibrato of
        // about a fifth of a semitone either way.
        const auto note = analyseViolin (notes, sampleRate, 64);
        ASSERT_GT (note.soundLength, 3.0);

        const int loopStart = (int) (start / 100.0 * note.soundLength * note.rate);
        const int loopEnd = (int) (end / 100.0 * note.soundLength * note.rate);
        const int margin = (int) (0.1 * note.rate);
        const int heldEnd = (int) ((held - 0.05) * note.rate);
        const auto source = frequencyTrack (note.samples, note.rate, 440.0, loopStart + margin, loopEnd - margin);
        const double sourceDepth = standardDeviation (source, 0, source.size());

        // Forward at the new instance's crossfade and at the shortest, and
        // back and forth.
        const std::pair<double, double> loops[] = { { 1.0, 0.05 }, { 1.0, 0.001 }, { 2.0, 0.05 } };

        for (const auto& [mode, crossfade] : loops)
        {
            const std::string name = testing::PrintToString (sampleRate) + " Hz, "
                                     + (mode == 1.0 ? "forward, crossfade " + testing::PrintToString (crossfade) + " s" : "back and forth");
            SCOPED_TRACE (name);
            const std::initializer_list<std::pair<const char*, double>> settings {
                { "Loop", mode }, { "Loop Start", start }, { "Loop End", end }, { "Loop Crossfade", crossfade }
            };
            std::int64_t skipped = -1;
            const auto out = playHeld (note.partials, 440.0, note.rate, settings, held, held, 512, &skipped);
            EXPECT_EQ (skipped, 0) << "every partial found room at every seam";

            // The vibrato: the fundamental's spread in the region, and in
            // every two seconds of the hold after the first seam.
            const auto played = frequencyTrack (out, note.rate, 440.0, loopEnd, heldEnd);
            const size_t twoSeconds = 2000;

            for (size_t from = 0; from + twoSeconds <= played.size(); from += twoSeconds)
            {
                const double depth = standardDeviation (played, from, from + twoSeconds);
                EXPECT_NEAR (depth, sourceDepth, 0.1 * sourceDepth) << "from " << from << " ms after the first seam";
                std::cout << name << ": the fundamental's spread " << depth
                          << " Hz (the region's " << sourceDepth << " Hz), " << from / 1000 << " to "
                          << (from + twoSeconds) / 1000 << " s after the first seam\n";
            }

            // The seams.
            const float steady = largestSecondDifference (out, loopStart + margin, loopEnd - margin);
            const float looped = largestSecondDifference (out, loopEnd - margin, heldEnd);
            EXPECT_LE (looped, 2.0f * steady);
            std::cout << name << ": the largest second difference over the seams is " << looped / steady
                      << " times the steady part's\n";

            if (crossfade != 0.05)
                continue;

            // Every block size renders the same samples.
            const float level = peak (out, 0, (int) out.size());

            for (const int blockSize : { 64, 4096 })
            {
                const auto other = playHeld (note.partials, 440.0, note.rate, settings, held, held, blockSize);
                ASSERT_EQ (other.size(), out.size());
                float worst = 0.0f;

                for (size_t i = 0; i < out.size(); ++i)
                    worst = std::max (worst, std::abs (other[i] - out[i]));

                EXPECT_LE (worst, 1e-6f * level) << "blocks of " << blockSize;
            }
        }
    }
}

// Partials that do not meet across the seam: 300 Hz sounds at the loop's
// start and ends before its end, 600 Hz starts after the start and sounds at
// the end. Each seam fades 600 Hz out as 300 Hz fades in, over the
// crossfade: the level never dips or swells by more than the crossfade's sum
// of two sines can, and no corner is sharper than the tones' own.
TEST (Loop, PartialsOnOneSideOfTheSeamFadeOutAndInWithoutAClick)
{
    Additive::PartialList partials { steadyPartial (300.0, 0.5, 0.0, 0.5), steadyPartial (600.0, 0.5, 0.45, 1.0) };

    for (const double mode : { 1.0, 2.0 })
    {
        SCOPED_TRACE (mode == 1.0 ? "forward" : "back and forth");
        std::int64_t skipped = -1;
        const auto out = playHeld (partials, 440.0, rate, { { "Loop", mode }, { "Loop Start", 20.0 }, { "Loop End", 80.0 } },
                                   5.0, 5.0, 512, &skipped);
        EXPECT_EQ (skipped, 0);

        // The first pass, where the two overlap too, against every seam.
        const float steady = largestSecondDifference (out, (int) (0.25 * rate), (int) (0.75 * rate));
        const float seams = largestSecondDifference (out, (int) (0.75 * rate), (int) (4.9 * rate));
        EXPECT_LE (seams, 1.05f * steady);

        // The level in every 10 ms of the hold, against one tone's 0.35.
        const int window = (int) (0.01 * rate);
        float lowest = 1.0f, highest = 0.0f;

        for (int from = (int) (0.25 * rate); from + window < (int) (4.9 * rate); from += window)
        {
            double sum = 0.0;

            for (int i = from; i < from + window; ++i)
                sum += (double) out[(size_t) i] * out[(size_t) i];

            const auto level = (float) std::sqrt (sum / window);
            lowest = std::min (lowest, level);
            highest = std::max (highest, level);
        }

        EXPECT_GT (lowest, 0.2f);
        EXPECT_LT (highest, 0.55f);
        std::cout << (mode == 1.0 ? "forward" : "back and forth") << ": the level over the hold from " << lowest << " to "
                  << highest << ", one tone's 0.354; the sharpest corner over the seams " << seams / steady
                  << " times the first pass's\n";
    }
}
