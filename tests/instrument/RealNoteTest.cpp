// Real instrument notes with sharp attacks, rendered with FluidSynth,
// analysed and played back at their own pitch through the processor: the
// sound must not depend on the host's block size or on where MIDI events
// split the blocks, and no partial may be lost. And bowed, blown and sung
// notes, and noise, with all of their noise played: the noise comes back at
// the original's level.

#include "../TempFolder.h"
#include "../additive/analysis/SamePartials.h"
#include "../additive/synthesis/PlainPartialStructs.h"
#include "GeneralMidiNotes.h"
#include "NoiseSamples.h"
#include "NoteSpectrum.h"
#include "InstrumentTestSupport.h"

#include "additive/analysis/Analyzer.h"
#include "additive/model/PartialUtils.h"
#include "additive/synthesis/RealTimeSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace InstrumentTest;

namespace
{
    struct RealNote
    {
        const char* name;
        int program;
        int midiNote;
        double sampleRate;
    };

    // Percussive and plucked attacks start many short partials at once; the
    // bowed string is the steady case.
    const RealNote realNotes[] = {
        { "marimba A2", 12, 45, 44100.0 },
        { "piano C4", 0, 60, 48000.0 },
        { "nylon guitar E3", 24, 52, 44100.0 },
        { "pizzicato strings G3", 45, 55, 96000.0 },
        { "vibraphone F4", 11, 65, 48000.0 },
        { "violin A4", 40, 69, 44100.0 },
    };

    double noteFrequency (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    /** The note as the instrument plays it: analysed at 0.8 times its pitch
        (as the editor proposes), installed, and played at its own pitch. */
    class RealNotePlayer
    {
    public:
        RealNotePlayer (const juce::File& wav, const RealNote& note)
        {
            samples = GeneralMidiNotes::readMono (wav, rate);

            Additive::Analyzer analyzer (0.8 * noteFrequency (note.midiNote));
            analyzer.analyze (samples, rate);
            partials.splice (partials.end(), analyzer.partials());
            partials.sort (Additive::PartialUtils::compareStartTimeLess());
            numPartials = partials.size();
            length = (int) samples.size();
        }

        /** Renders the note (key held for keyUpSeconds) from a freshly prepared
            processor, in blocks of the sizes sizes() gives in turn, with the
            extra events splitting the blocks. */
        template <typename Sizes>
        std::vector<float> play (int midiNote, const std::vector<TimedMessage>& extraEvents, Sizes sizes,
                                 std::int64_t& skipped, int numSamples)
        {
            MurvaneAudioProcessor processor;
            processor.prepareToPlay (rate, 512);
            processor.getParameterSet().set ("Noise", 100.0 * noiseAmount, nullptr);
            processor.getParameterSet().set ("Hold", holdPercent, nullptr);
            auto copy = partials;
            processor.installPartials (copy, noteFrequency (midiNote));

            std::vector<TimedMessage> events { { 0, juce::MidiMessage::noteOn (1, midiNote, (juce::uint8) 127) },
                                               { (int) (keyUpSeconds * rate), juce::MidiMessage::noteOff (1, midiNote) } };
            events.insert (events.end(), extraEvents.begin(), extraEvents.end());

            // A first, empty block takes the sound up.
            std::vector<float> out;
            juce::AudioBuffer<float> buffer (2, 0);
            juce::MidiBuffer none;
            processor.processBlock (buffer, none);

            for (int start = 0; start < numSamples;)
            {
                const int n = std::min (sizes(), numSamples - start);
                buffer.setSize (2, n, false, false, true);
                juce::MidiBuffer midi;

                for (const auto& e : events)
                    if (e.sample >= start && e.sample < start + n)
                        midi.addEvent (e.message, e.sample - start);

                processor.processBlock (buffer, midi);
                out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
                start += n;
            }

            skipped = processor.getSynthesiser().getSkippedPartials();
            return out;
        }

        std::vector<double> samples;
        double rate = 0.0;
        double noiseAmount = 0.0;
        double holdPercent = -1.0; // off
        double keyUpSeconds = 1.2;
        int length = 0;
        std::size_t numPartials = 0;
        Additive::PartialList partials;
    };

    class RealNotes : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            folder = makeUniqueTempFolder ("murvane-real-notes");
        }

        static void TearDownTestSuite() { folder.deleteRecursively(); }

        static juce::File render (const RealNote& note)
        {
            GeneralMidiNotes notes (folder);

            if (! notes.isAvailable())
                ADD_FAILURE() << notes.describeMissing().toStdString();

            return notes.render ({ note.program, note.midiNote, note.sampleRate, 1.5 });
        }

        static inline juce::File folder;
    };
}

TEST_F (RealNotes, EveryBlockSizeAndSplitRendersTheSameSamplesAndNoPartialIsSkipped)
{
    // Sizes: fixed, from 1 to 8192, and changing from call to call; the
    // partials' noise off and, for some of the splits, on.
    struct Split
    {
        const char* name;
        std::function<int()> sizes;
        bool midiSplits;
        int samples;   // 0: the whole note
        bool withNoise = false;
    };

    std::mt19937 random (17);
    const Split splits[] = {
        { "blocks of 1", [] { return 1; }, false, 6000 },
        { "blocks of 37", [] { return 37; }, true, 0 },
        { "blocks of 64", [] { return 64; }, false, 0 },
        { "blocks of 512", [] { return 512; }, true, 0 },
        { "blocks of 4096", [] { return 4096; }, false, 0 },
        { "blocks of 8192", [] { return 8192; }, true, 0 },
        { "changing blocks", [&] { return std::uniform_int_distribution<int> (1, 8192) (random); }, true, 0 },
        { "blocks of 1 with noise", [] { return 1; }, false, 6000, true },
        { "blocks of 37 with noise", [] { return 37; }, true, 0, true },
        { "changing blocks with noise", [&] { return std::uniform_int_distribution<int> (1, 8192) (random); }, true, 0, true },
    };

    for (const auto& note : realNotes)
    {
        SCOPED_TRACE (note.name);
        const auto wav = render (note);
        ASSERT_TRUE (wav.existsAsFile());

        RealNotePlayer player (wav, note);
        ASSERT_GT (player.numPartials, 10u);
        const int total = player.length;

        std::int64_t skipped = -1;
        const auto reference = player.play (note.midiNote, {}, [total] { return total; }, skipped, total);
        EXPECT_EQ (skipped, 0);
        const float peakLevel = peak (reference, 0, total);
        ASSERT_GT (peakLevel, 0.01f);

        player.noiseAmount = 1.0;
        const auto noisyReference = player.play (note.midiNote, {}, [total] { return total; }, skipped, total);
        const float noisyPeak = peak (noisyReference, 0, total);
        ASSERT_GT (noisyPeak, 0.01f);

        // Controller events that change nothing but split the blocks, at
        // awkward places of the attack and later.
        std::vector<TimedMessage> midiSplits;
        for (int at : { 1, 2, 3, 7, 100, 101, 333, 1024, 1025, 4095, 9999, 30001 })
            midiSplits.push_back ({ at, juce::MidiMessage::controllerEvent (1, 20, 0) });

        for (const auto& split : splits)
        {
            SCOPED_TRACE (split.name);
            player.noiseAmount = split.withNoise ? 1.0 : 0.0;
            const auto& expected = split.withNoise ? noisyReference : reference;
            const float level = split.withNoise ? noisyPeak : peakLevel;
            const int n = split.samples > 0 ? split.samples : total;
            const auto out = player.play (note.midiNote, split.midiSplits ? midiSplits : std::vector<TimedMessage> {},
                                          split.sizes, skipped, n);
            EXPECT_EQ (skipped, 0);

            float worst = 0.0f;
            for (int i = 0; i < n; ++i)
                worst = std::max (worst, std::abs (out[(size_t) i] - expected[(size_t) i]));

            EXPECT_LE (worst, 1e-4f * level);
        }
    }
}

TEST_F (RealNotes, RecordsBuiltWhileResamplingEqualThoseOfThePlainAlgorithm)
{
    // The analysed partials of real notes with many short partials, at the
    // notes' own rates and at others a host may play them at.
    for (const auto& note : { realNotes[1], realNotes[3] })
    {
        SCOPED_TRACE (note.name);
        const auto wav = render (note);
        ASSERT_TRUE (wav.existsAsFile());

        const RealNotePlayer player (wav, note);
        ASSERT_GT (player.numPartials, 10u);

        for (const double rate : { note.sampleRate, 44100.0, 96000.0 })
        {
            SCOPED_TRACE (rate);
            PlainPartialStructs::expectSame (
                *Additive::RealTimeSynthesizer::buildPartialStructs (player.partials, 1.0 / rate),
                PlainPartialStructs::build (player.partials, 1.0 / rate));
        }
    }
}

TEST_F (RealNotes, AnalysedOnManyThreadsTheyGiveThePartialsOfOneToTheLastBit)
{
    // A percussive attack and a bowed string, at two rates.
    for (const auto& note : { realNotes[1], realNotes[3], realNotes[5] })
    {
        SCOPED_TRACE (note.name);
        const auto wav = render (note);
        ASSERT_TRUE (wav.existsAsFile());

        double wavRate = 0.0;
        const auto samples = GeneralMidiNotes::readMono (wav, wavRate);

        const auto analyse = [&] (std::size_t threads) {
            Additive::Analyzer analyzer (0.8 * noteFrequency (note.midiNote));
            analyzer.setThreads (threads);
            analyzer.analyze (samples, wavRate);
            return std::move (analyzer.partials());
        };

        const auto sequential = analyse (1);
        ASSERT_GT (sequential.size(), 10u);
        EXPECT_TRUE (samePartials (analyse (std::max<std::size_t> (4, Additive::Analyzer::defaultThreads())), sequential));
    }
}

TEST_F (RealNotes, EveryHoldPointHoldsSoundAndKeyUpBringsNoBurst)
{
    const auto& note = realNotes[1]; // the piano
    const auto wav = render (note);
    ASSERT_TRUE (wav.existsAsFile());

    // The key goes up half a second after every hold point is reached.
    RealNotePlayer player (wav, note);
    player.keyUpSeconds = player.length / player.rate + 0.5;
    const int keyUp = (int) (player.keyUpSeconds * player.rate);
    const int total = keyUp + (int) (0.1 * player.rate);
    std::int64_t skipped = -1;
    const auto unheld = player.play (note.midiNote, {}, [] { return 512; }, skipped, total);
    const float notePeak = peak (unheld, 0, total);

    for (const double hold : { 0.0, 1.0, 50.0, 100.0 })
    {
        SCOPED_TRACE (hold);
        player.holdPercent = hold;
        const auto out = player.play (note.midiNote, {}, [] { return 512; }, skipped, total);

        // Held for the last 0.2 s before key-up, then the 10 ms release.
        const float held = peak (out, keyUp - (int) (0.2 * player.rate), keyUp);
        const float afterKeyUp = peak (out, keyUp, total);
        EXPECT_GT (held, 0.001f * notePeak) << "heard, if only as the end of the decay";
        EXPECT_LE (afterKeyUp, held);
        std::cout << "hold " << hold << " %: held " << 20.0 * std::log10 (held / notePeak) << " dB, after key-up "
                  << 20.0 * std::log10 (std::max (afterKeyUp, 1e-9f) / notePeak) << " dB of the note's peak\n";
    }
}

namespace
{
    /** The note, all its noise played, held for as long as the original lasts. */
    std::vector<double> playWithAllTheNoise (const juce::File& wav, const RealNote& note, std::vector<double>& original)
    {
        RealNotePlayer player (wav, note);
        player.noiseAmount = 1.0;
        player.keyUpSeconds = player.length / player.rate + 1.0;
        std::int64_t skipped = 0;
        const auto out = player.play (note.midiNote, {}, [] { return 512; }, skipped, player.length);
        original = player.samples;
        return { out.begin(), out.end() };
    }

    double decibels (double ratio) { return 10.0 * std::log10 (ratio); }
}

TEST_F (RealNotes, WithAllTheNoiseTheEnergyBetweenTheHarmonicsIsTheOriginals)
{
    // The energy farther than 0.2 f0 from every multiple of f0 (up to
    // 16 kHz), rendering over original: within 2 dB at the median, no note
    // more than 4 dB short or 3 dB over. (The sines alone leave it 1 to
    // 8 dB short.)
    const RealNote notes[] = {
        { "violin A4", 40, 69, 44100.0 },    { "violin E5", 40, 76, 96000.0 },  { "cello C3", 42, 48, 96000.0 },
        { "cello G3", 42, 55, 44100.0 },     { "flute A4", 73, 69, 44100.0 },   { "flute C5", 73, 72, 96000.0 },
        { "trumpet C4", 56, 60, 44100.0 },   { "clarinet D4", 71, 62, 44100.0 }, { "oboe A4", 68, 69, 44100.0 },
        { "bassoon C3", 70, 48, 96000.0 },   { "choir aahs C4", 52, 60, 44100.0 }, { "voice oohs C4", 53, 60, 96000.0 },
    };

    std::vector<double> levels;

    for (const auto& note : notes)
    {
        SCOPED_TRACE (note.name);
        const auto wav = render (note);
        ASSERT_TRUE (wav.existsAsFile());

        std::vector<double> original;
        const auto rendered = playWithAllTheNoise (wav, note, original);
        const double pitch = noteFrequency (note.midiNote);
        const double level = decibels (NoteSpectrum (rendered, note.sampleRate).betweenHarmonics (pitch, 16000.0)
                                       / NoteSpectrum (original, note.sampleRate).betweenHarmonics (pitch, 16000.0));
        EXPECT_GT (level, -4.0);
        EXPECT_LT (level, 3.0);
        levels.push_back (level);
    }

    std::sort (levels.begin(), levels.end());
    EXPECT_NEAR (0.5 * (levels[levels.size() / 2 - 1] + levels[levels.size() / 2]), 0.0, 2.0) << "the median";
}

TEST_F (RealNotes, NoiseComesBackWithItsSpectrum)
{
    // White and band-passed noise, analysed as if at E2 (at 66 Hz): every
    // sixth-octave band from 100 Hz to 16 kHz within 30 dB of the loudest
    // is within 3 dB of the original's.
    struct Case
    {
        const char* name;
        NoiseSamples::Kind kind;
    };

    for (const Case c : { Case { "white", NoiseSamples::Kind::white }, Case { "band-passed", NoiseSamples::Kind::bandPassed } })
    {
        SCOPED_TRACE (c.name);
        const RealNote note { c.name, 0, 40, 44100.0 };
        const auto wav = NoiseSamples::write (folder, c.kind, note.sampleRate);
        ASSERT_TRUE (wav.existsAsFile());

        std::vector<double> original;
        const auto rendered = playWithAllTheNoise (wav, note, original);
        const auto expected = NoteSpectrum (original, note.sampleRate).sixthOctaveBands (100.0, 16000.0);
        const auto bands = NoteSpectrum (rendered, note.sampleRate).sixthOctaveBands (100.0, 16000.0);
        const double loudest = *std::max_element (expected.begin(), expected.end());

        for (std::size_t k = 0; k < bands.size(); ++k)
        {
            if (expected[k] > loudest - 30.0)
            {
                EXPECT_NEAR (bands[k], expected[k], 3.0) << "band " << k << " from " << 100.0 * std::pow (2.0, k / 6.0) << " Hz";
            }
        }
    }
}
