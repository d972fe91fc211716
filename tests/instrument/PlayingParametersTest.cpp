// How the instrument plays: what a saved project sounds like, and the
// playing parameters' effect on the output.

#include "../TempFolder.h"
#include "GeneralMidiNotes.h"
#include "InstrumentTestSupport.h"

#include "tovrin/core/StateChunk.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace InstrumentTest;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    constexpr int phraseLength = 66150;   // 1.5 s

    /** A phrase that touches everything a note responds to: two velocities,
        overlapping notes, releases, the pitch wheel and the sustain pedal. */
    std::vector<TimedMessage> phrase()
    {
        return {
            { 0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 127) },
            { 4410, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 40) },
            { 8820, juce::MidiMessage::pitchWheel (1, 12000) },
            { 13230, juce::MidiMessage::noteOff (1, 57) },
            { 17640, juce::MidiMessage::controllerEvent (1, 64, 127) },
            { 22050, juce::MidiMessage::noteOff (1, 64) },
            { 26460, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 90) },
            { 30870, juce::MidiMessage::pitchWheel (1, 8192) },
            { 35280, juce::MidiMessage::controllerEvent (1, 64, 0) },
            { 44100, juce::MidiMessage::noteOff (1, 69) },
        };
    }

    /** A state as builds before the playing parameters saved it, with the
        attributes given added. */
    juce::MemoryBlock oldState (std::initializer_list<std::pair<const char*, const char*>> added = {})
    {
        tovrin::StateChunk chunk ("Murvane");
        chunk.setAttribute ("SamplePitch", "220");
        chunk.setAttribute ("FrequencyResolution", "176");
        chunk.setAttribute ("LastSamplePath", MURVANE_DEMO_SAMPLE);
        chunk.setAttribute ("Reverse", "0");

        for (const auto& [name, value] : added)
            chunk.setAttribute (name, value);

        const auto bytes = chunk.write();
        return { bytes.data(), bytes.size() };
    }

    /** The state restored into a new processor, which then renders the
        phrase; resaved, when given, gets the state it saves. */
    std::vector<float> renderState (const juce::MemoryBlock& state, juce::MemoryBlock* resaved = nullptr)
    {
        MurvaneAudioProcessor processor;
        processor.setShowsLoadingWindows (false);
        processor.prepareToPlay (rate, blockSize);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
        EXPECT_TRUE (processor.isSampleLoaded());

        if (resaved != nullptr)
            processor.getStateInformation (*resaved);

        return render (processor, phrase(), phraseLength, blockSize).left;
    }

    std::vector<float> renderOldState() { return renderState (oldState()); }

    float worstDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float worst = 0.0f;
        for (int i = 0; i < phraseLength; ++i)
            worst = std::max (worst, std::abs (a[(size_t) i] - b[(size_t) i]));
        return worst;
    }

    const juce::File referenceFile { juce::String (MURVANE_TEST_DATA) + "/old-state-render.f32" };
}

// MURVANE_WRITE_REFERENCE=1 writes the reference from this build instead.
TEST (PlayingParameters, AProjectSavedBeforeThemSoundsAsItDid)
{
    const auto rendered = renderOldState();

    if (std::getenv ("MURVANE_WRITE_REFERENCE") != nullptr)
    {
        referenceFile.replaceWithData (rendered.data(), rendered.size() * sizeof (float));
        GTEST_SKIP() << "wrote " << referenceFile.getFullPathName();
    }

    juce::MemoryBlock reference;
    ASSERT_TRUE (referenceFile.loadFileAsData (reference));
    ASSERT_EQ (reference.getSize(), rendered.size() * sizeof (float));
    const auto* expected = static_cast<const float*> (reference.getData());

    const float referencePeak = peak (std::vector<float> (expected, expected + rendered.size()), 0, phraseLength);
    ASSERT_GT (referencePeak, 0.05f);

    float worst = 0.0f;
    int where = 0;
    for (int i = 0; i < phraseLength; ++i)
    {
        const float difference = std::abs (rendered[(size_t) i] - expected[i]);
        if (difference > worst)
        {
            worst = difference;
            where = i;
        }
    }

    EXPECT_LE (worst, 1e-6f * referencePeak) << "at sample " << where;
}

namespace
{
    std::string attributeOf (const juce::MemoryBlock& state, const char* name)
    {
        const auto chunk = tovrin::StateChunk::read (state.getData(), state.getSize());
        const auto* value = chunk ? chunk->getAttribute (name) : nullptr;
        return value != nullptr ? *value : std::string ("none");
    }
}

TEST (PlayingParameters, AProjectSavedBeforeAttacksWereRestoredKeepsItsSoundSavedAgainAndNewOnesRestoreThem)
{
    const auto attributeOf = [] (const juce::MemoryBlock& state)
    {
        return ::attributeOf (state, MurvaneAudioProcessor::restoresAttacksAttribute);
    };

    juce::MemoryBlock fresh;
    MurvaneAudioProcessor().getStateInformation (fresh);
    EXPECT_EQ (attributeOf (fresh), "1");

    juce::MemoryBlock resaved;
    const auto legacy = renderState (oldState(), &resaved);
    EXPECT_EQ (attributeOf (resaved), "0");

    // Reopened, the project saved again sounds as the old one did; the same
    // settings restoring attacks sound otherwise, sooner and louder.
    const float notePeak = peak (legacy, 0, phraseLength);
    EXPECT_LE (worstDifference (renderState (resaved), legacy), 1e-6f * notePeak);
    EXPECT_GT (worstDifference (renderState (oldState ({ { MurvaneAudioProcessor::restoresAttacksAttribute, "1" } })), legacy),
               0.01f * notePeak);
}

TEST (PlayingParameters, AProjectSavedBeforeTheNoiseWasMeasuredInTheGapsKeepsItsNoiseSavedAgainAndNewOnesMeasureIt)
{
    constexpr auto name = MurvaneAudioProcessor::measuresNoiseInGapsAttribute;

    juce::MemoryBlock fresh;
    MurvaneAudioProcessor().getStateInformation (fresh);
    EXPECT_EQ (attributeOf (fresh, name), "1");

    // With all the noise, so that both its level and its band are heard.
    juce::MemoryBlock resaved;
    const auto legacy = renderState (oldState ({ { "Noise", "100" } }), &resaved);
    EXPECT_EQ (attributeOf (resaved, name), "0");

    const float notePeak = peak (legacy, 0, phraseLength);
    EXPECT_LE (worstDifference (renderState (resaved), legacy), 1e-6f * notePeak);
    EXPECT_GT (worstDifference (renderState (oldState ({ { "Noise", "100" }, { name, "1" } })), legacy), 0.01f * notePeak);
}

TEST (PlayingParameters, AProjectSavedBeforeReleasesRampedEachSampleKeepsItsReleasesSavedAgainAndNewOnesRampEachSample)
{
    constexpr auto name = MurvaneAudioProcessor::releasesEachSampleAttribute;

    juce::MemoryBlock fresh;
    MurvaneAudioProcessor().getStateInformation (fresh);
    EXPECT_EQ (attributeOf (fresh, name), "1");

    juce::MemoryBlock resaved;
    const auto legacy = renderState (oldState(), &resaved);
    EXPECT_EQ (attributeOf (resaved, name), "0");
    EXPECT_LE (worstDifference (renderState (resaved), legacy), 1e-6f * peak (legacy, 0, phraseLength));
}

namespace
{
    /** A processor playing a steady 440 Hz partial of amplitude 0.5 (at note
        69) for 3 s, with the playing parameters given. */
    struct SteadyInstrument
    {
        explicit SteadyInstrument (std::initializer_list<std::pair<const char*, double>> settings, double bandwidth = 0.0,
                                   double seconds = 3.0, double hertz = 440.0, int samplesPerBlock = blockSize)
            : block (samplesPerBlock)
        {
            processor.prepareToPlay (rate, samplesPerBlock);
            auto tone = steadyTone (hertz, 0.5, seconds);

            for (auto it = tone.front().begin(); it != tone.front().end(); ++it)
                (*it).bandwidth = bandwidth;
            processor.installPartials (tone, 440.0);

            for (const auto& [name, value] : settings)
                processor.getParameterSet().set (name, value, nullptr);
        }

        std::vector<float> play (const std::vector<TimedMessage>& messages, int length)
        {
            return render (processor, messages, length, block).left;
        }

        int block;
        MurvaneAudioProcessor processor;
    };

    juce::MidiMessage on (int note = 69, int velocity = 127) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
    juce::MidiMessage off (int note = 69) { return juce::MidiMessage::noteOff (1, note); }

    float rms (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        return (float) std::sqrt (sum / std::max (1, to - from));
    }

    int lastSound (const std::vector<float>& x)
    {
        for (int i = (int) x.size() - 1; i >= 0; --i)
            if (x[(size_t) i] != 0.0f)
                return i;
        return -1;
    }

    constexpr float fullRms = 0.5f / 1.41421356f;

    /** The period in [from, to) from the highest normalised autocorrelation
        between lags of highHz and lowHz, interpolated: a pitch a partial's
        noise does not throw off, as it does zero crossings. */
    double pitchByAutocorrelation (const std::vector<float>& x, int from, int to, double lowHz, double highHz,
                                   double sampleRate = rate)
    {
        const int shortest = (int) (sampleRate / highHz), longest = (int) (sampleRate / lowHz) + 1;
        std::vector<double> r ((size_t) longest + 2, 0.0);

        for (int lag = shortest - 1; lag <= longest + 1; ++lag)
        {
            double sum = 0.0, energy = 0.0;
            for (int i = from; i + lag < to; ++i)
            {
                sum += (double) x[(size_t) i] * x[(size_t) (i + lag)];
                energy += (double) x[(size_t) i] * x[(size_t) i];
            }
            r[(size_t) lag] = energy > 0.0 ? sum / energy : 0.0;
        }

        int best = shortest;
        for (int lag = shortest; lag <= longest; ++lag)
            if (r[(size_t) lag] > r[(size_t) best])
                best = lag;

        const double a = r[(size_t) best - 1], b = r[(size_t) best], c = r[(size_t) best + 1];
        const double offset = a - 2.0 * b + c != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
        return sampleRate / (best + offset);
    }
}

TEST (PlayingParameters, EachShapesTheNoteAsItSays)
{
    // Attack: from silence to full level over its time, linearly.
    {
        SteadyInstrument instrument ({ { "Attack", 0.2 } });
        const auto out = instrument.play ({ { 0, on() } }, 22050);
        EXPECT_LT (rms (out, 0, 441), 0.04f * fullRms) << "0.05 of full level after 10 ms";
        EXPECT_NEAR (rms (out, 4410 - 220, 4410 + 220), 0.5f * fullRms, 0.03f * fullRms) << "half way at 0.1 s";
        EXPECT_NEAR (rms (out, 9261, 11025), fullRms, 0.01f * fullRms) << "full from 0.2 s";
    }

    // Release: from the note-off to exactly 0 over its time.
    {
        SteadyInstrument instrument ({ { "Release", 0.5 } });
        const auto out = instrument.play ({ { 0, on() }, { 4410, off() } }, 44100);
        EXPECT_NEAR (rms (out, 4410 + 11025 - 220, 4410 + 11025 + 220), 0.5f * fullRms, 0.03f * fullRms);
        EXPECT_NEAR (lastSound (out), 4410 + 22050, 2);
    }

    // Bend Range: the wheel at its top bends by the whole range.
    for (const auto& [range, ratio] : { std::pair { 12.0, 2.0 }, std::pair { 2.0, 1.122462 }, std::pair { 0.0, 1.0 } })
    {
        SteadyInstrument instrument ({ { "Bend Range", range } });
        const auto out = instrument.play ({ { 0, on() }, { 2000, juce::MidiMessage::pitchWheel (1, 16383) } }, 22050);
        EXPECT_NEAR (measureFrequency (out, 11025, 22050, rate), 440.0 * ratio, 0.1) << range;
    }

    // Velocity: 100 % makes it the linear gain, 0 % gives full gain always.
    for (const auto& [amount, expected] : { std::pair { 100.0, 32.0f / 127.0f }, std::pair { 50.0, 0.5f + 16.0f / 127.0f },
                                            std::pair { 0.0, 1.0f } })
    {
        SteadyInstrument instrument ({ { "Velocity", amount } });
        const auto out = instrument.play ({ { 0, on (69, 32) } }, 8820);
        EXPECT_NEAR (rms (out, 4410, 8820) / fullRms, expected, 0.01f) << amount;
    }

    // Noise: a partial half noise keeps its energy, and the noise plays only
    // as much as the parameter says.
    {
        std::vector<float> outs[3];
        const double amounts[] = { 0.0, 50.0, 100.0 };
        for (int i = 0; i < 3; ++i)
        {
            SteadyInstrument instrument ({ { "Noise", amounts[i] } }, 0.5);
            outs[i] = instrument.play ({ { 0, on() } }, 22050);
            EXPECT_NEAR (rms (outs[i], 4410, 22050), fullRms, 0.05f * fullRms) << amounts[i];
        }

        std::vector<float> half (outs[0].size()), full (outs[0].size());
        for (size_t i = 0; i < half.size(); ++i)
        {
            half[i] = outs[1][i] - outs[0][i];
            full[i] = outs[2][i] - outs[0][i];
        }
        EXPECT_GT (rms (full, 4410, 22050), 0.3f * fullRms) << "noise plays";
        EXPECT_LT (rms (half, 4410, 22050), 0.9f * rms (full, 4410, 22050)) << "and less of it at 50 %";
    }

    // Speed: the sample's time axis plays faster or slower, the pitch stays.
    for (const double speed : { 0.5, 1.0, 2.0 })
    {
        SteadyInstrument instrument ({ { "Speed", speed } }, 0.0, 1.0);
        const auto out = instrument.play ({ { 0, on() } }, 110250);
        const double seconds = lastSound (out) / rate;
        EXPECT_NEAR (seconds, 1.01 / speed, 0.02) << speed;   // the tone and its 10 ms fade out
        const double hz = measureFrequency (out, 2000, (int) (0.4 * rate / speed), rate);
        EXPECT_NEAR (1200.0 * std::log2 (hz / 440.0), 0.0, 1.0) << speed;
    }

    // Hold: the key held, the sound stays at the hold point; let go, it
    // moves on from there to the sample's end, under the release.
    {
        SteadyInstrument instrument ({ { "Hold", 50.0 }, { "Release", 2.0 } }, 0.0, 1.0);
        const auto out = instrument.play ({ { 0, on() }, { 132300, off() } }, 198450);
        EXPECT_NEAR (rms (out, 110250, 132300), fullRms, 0.01f * fullRms) << "held at 2.5 s of a 1 s sample";
        EXPECT_NEAR (measureFrequency (out, 110250, 132300, rate), 440.0, 0.05);
        EXPECT_NEAR (lastSound (out) / rate, 3.0 + 0.51, 0.02) << "the second half after the release";
    }

    // Transpose and Fine: the note already sounding moves that far from its
    // key, in equal temperament.
    for (const auto& [semitones, cents] : { std::pair { 12.0, 0.0 }, std::pair { 0.0, 50.0 }, std::pair { -7.0, -30.0 },
                                            std::pair { -24.0, 100.0 } })
    {
        SteadyInstrument instrument ({});
        instrument.play ({ { 0, on() } }, 2048);
        instrument.processor.getParameterSet().set ("Transpose", semitones, nullptr);
        instrument.processor.getParameterSet().set ("Fine", cents, nullptr);
        const auto out = instrument.play ({}, 44100);
        const double hz = measureFrequency (out, 4410, 44100, rate);
        EXPECT_NEAR (1200.0 * std::log2 (hz / 440.0), 100.0 * semitones + cents, 0.1) << semitones << " st " << cents << " ct";
    }

    // Level: the output's gain in dB.
    for (const double db : { -60.0, -6.0, 0.0, 12.0 })
    {
        SteadyInstrument instrument ({ { "Level", db } });
        const auto out = instrument.play ({ { 0, on (69, 32) } }, 8820);
        EXPECT_NEAR (rms (out, 4410, 8820) / (fullRms * 32.0f / 127.0f), std::pow (10.0, db / 20.0), 0.01 * std::pow (10.0, db / 20.0)) << db;
    }
}

TEST (PlayingParameters, ChangingEveryOneWhileNotesSoundMakesNoStep)
{
    // The largest second difference of a partial of amplitude a and
    // frequency w (radians per sample) is a * w^2; a step in level or
    // pitch stands far above it.
    SteadyInstrument instrument ({ { "Release", 0.3 } });
    std::vector<TimedMessage> messages { { 0, on() }, { 0, on (76) } };
    const std::pair<const char*, double> changes[] = {
        { "Level", 6.0 }, { "Level", -20.0 }, { "Bend Range", 12.0 }, { "Attack", 2.0 }, { "Velocity", 0.0 },
        { "Level", 0.0 }, { "Noise", 0.0 }, { "Hold", 10.0 }, { "Hold", -1.0 }, { "Speed", 4.0 }, { "Speed", 0.25 }, { "Bend Range", 0.0 }, { "Release", 3.0 }, { "Release", 0.05 },
        { "Transpose", 12.0 }, { "Fine", -100.0 }, { "Transpose", -48.0 }, { "Fine", 100.0 },
        { "Sustain", 30.0 }, { "Decay", 0.05 }, { "Exponential Decay", 0.0 }, { "Sustain", 90.0 }, { "Exponential Release", 1.0 },
    };

    int at = 2048;
    messages.push_back ({ 1000, juce::MidiMessage::pitchWheel (1, 16383) });
    messages.push_back ({ 3000, off() });

    const auto out = [&]
    {
        std::vector<float> all;
        int done = 0;

        for (const auto& [name, value] : changes)
        {
            std::vector<TimedMessage> block;
            for (const auto& m : messages)
                if (m.sample >= done && m.sample < at)
                    block.push_back ({ m.sample - done, m.message });

            const auto part = instrument.play (block, at - done);
            all.insert (all.end(), part.begin(), part.end());
            instrument.processor.getParameterSet().set (name, value, nullptr);
            done = at;
            at += 2048;
        }

        const auto rest = instrument.play ({}, 8192);
        all.insert (all.end(), rest.begin(), rest.end());
        return all;
    }();

    // Two partials at most 2 octaves up (E5 bent by 12), at most +6 dB.
    const double highest = 2.0 * M_PI * 659.26 * 2.0 / rate;
    const double bound = 2.0 * 0.5 * 2.0 * highest * highest;
    float worst = 0.0f;
    for (size_t i = 2; i < out.size(); ++i)
        worst = std::max (worst, std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));

    EXPECT_GT (peak (out, 0, (int) out.size()), 0.3f);
    EXPECT_LT (worst, bound) << "largest second difference";
    std::cout << "largest second difference " << worst << " of " << bound << "\n";
}

TEST (PlayingParameters, HoldKeepsARealPianoNoteForAsLongAsTheKeyIsDown)
{
    const auto folder = makeUniqueTempFolder ("murvane-hold");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();
    const auto wav = notes.render ({ 0, 60, 44100.0, 2.0 });
    ASSERT_TRUE (wav.existsAsFile());

    // Hold's lowest point is where the piano first sounds: the hammer's
    // moment, held like any other, and no burst when the key comes up.
    for (const double hold : { 0.0, 20.0 })
    {
        SCOPED_TRACE ("Hold " + std::to_string (hold) + " %");
        MurvaneAudioProcessor processor;
        loadAsAProject (processor, wav, 261.6256, 209.3, rate, blockSize);
        ASSERT_TRUE (processor.isSampleLoaded());
        processor.getParameterSet().set ("Hold", hold, nullptr);

        const int keyUp = (int) (11.0 * rate);
        const auto out = render (processor, { { 0, on (60) }, { keyUp, off (60) } }, keyUp + (int) (0.1 * rate), blockSize).left;

        // Held from the hold point on: level within 1 dB, pitch kept.
        float lowest = 1e9f, highest = 0.0f;
        for (int second = 1; second < 11; ++second)
        {
            const float level = rms (out, (int) (second * rate), (int) ((second + 1) * rate));
            lowest = std::min (lowest, level);
            highest = std::max (highest, level);
        }

        EXPECT_GT (lowest, 0.01f);
        EXPECT_LT (20.0 * std::log10 (highest / lowest), 1.0);
        const double early = pitchByAutocorrelation (out, (int) (1.0 * rate), (int) (2.0 * rate), 200.0, 330.0);
        const double late = pitchByAutocorrelation (out, (int) (9.0 * rate), (int) (10.0 * rate), 200.0, 330.0);
        EXPECT_NEAR (1200.0 * std::log2 (late / early), 0.0, 1.0) << early << " Hz, then " << late << " Hz";

        // The hammer's moment is not yet the string's pitch.
        if (hold > 0.0)
        {
            EXPECT_NEAR (1200.0 * std::log2 (early / 261.6256), 0.0, 30.0) << early << " Hz: C4, give or take the piano's stretch";
        }

        // The release only fades what was held.
        const float held = peak (out, keyUp - (int) (0.1 * rate), keyUp);
        EXPECT_LE (peak (out, keyUp, (int) out.size()), held * 1.05f);
    }

    folder.deleteRecursively();
}

TEST (PlayingParameters, SpeedAndHoldSoundTheSameAtEveryBlockSize)
{
    // A partial that glides from 440 to 660 Hz over a second: where the hold
    // stops it shows in its frequency.
    const auto play = [] (int block)
    {
        MurvaneAudioProcessor processor;
        processor.prepareToPlay (rate, block);
        Additive::PartialList glide { steadyPartial (440.0, 0.5, 0.0, 1.0) };
        for (auto it = glide.front().begin(); it != glide.front().end(); ++it)
            (*it).frequency = 440.0 + 220.0 * it.time();
        processor.installPartials (glide, 440.0);
        processor.getParameterSet().set ("Speed", 1.7, nullptr);
        processor.getParameterSet().set ("Hold", 40.0, nullptr);
        return render (processor, { { 0, on() }, { 30000, off() } }, 44100, block).left;
    };

    const auto reference = play (512);
    const float tolerance = 1e-4f * peak (reference, 0, 44100);

    for (const int block : { 1, 37, 4096 })
    {
        const auto out = play (block);
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - reference[i]));
        EXPECT_LE (worst, tolerance) << block;
    }

    // Held at 40 % of the way (about 528 Hz), from 0.24 s on at speed 1.7.
    EXPECT_NEAR (measureFrequency (reference, 15000, 29000, rate), 440.0 + 220.0 * 0.4 * 1.01, 3.0);
}

TEST (PlayingParameters, ANewTuningMovesASoundingNoteTheSameAtEveryBlockSize)
{
    const auto play = [] (int block)
    {
        MurvaneAudioProcessor processor;
        processor.prepareToPlay (rate, block);
        auto tone = steadyTone (440.0, 0.5, 1.0);
        processor.installPartials (tone, 440.0);
        auto out = render (processor, { { 0, on() } }, 10000, block).left;
        processor.getParameterSet().set ("Transpose", 7.0, nullptr);
        processor.getParameterSet().set ("Fine", -35.0, nullptr);
        const auto rest = render (processor, {}, 20000, block).left;
        out.insert (out.end(), rest.begin(), rest.end());
        return out;
    };

    const auto reference = play (512);
    const float tolerance = 1e-4f * peak (reference, 0, (int) reference.size());

    for (const int block : { 1, 37, 4096 })
    {
        const auto out = play (block);
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - reference[i]));
        EXPECT_LE (worst, tolerance) << block;
    }
}

// A real note transposed plays its own pitch an octave up, at the rates and
// block sizes hosts use, with its partials' shape kept.
TEST (PlayingParameters, TransposeTwelvePlaysARealNoteAnOctaveUp)
{
    const auto folder = makeUniqueTempFolder ("murvane-transpose");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();
    const auto wav = notes.render ({ 71, 57, 44100.0, 1.5 }); // a clarinet's A3
    ASSERT_TRUE (wav.existsAsFile());

    // Named copies, not structured bindings: lambdas below capture them.
    for (const auto& setting : { std::pair { 44100.0, 256 }, std::pair { 48000.0, 37 } })
    {
        const double sampleRate = setting.first;
        const int block = setting.second;
        SCOPED_TRACE (sampleRate);
        MurvaneAudioProcessor processor;
        loadAsAProject (processor, wav, 220.0, 176.0, sampleRate, block);
        ASSERT_TRUE (processor.isSampleLoaded());
        auto& parameters = processor.getParameterSet();

        const auto playNote = [&] (double semitones)
        {
            parameters.set ("Transpose", semitones, nullptr);
            const int length = (int) (1.5 * sampleRate);
            return render (processor, { { 0, on (57) }, { length - block, off (57) } }, length, block).left;
        };

        const auto plain = playNote (0.0);
        const auto octave = playNote (12.0);
        const int from = (int) (0.3 * sampleRate), to = (int) (1.2 * sampleRate);
        const double low = pitchByAutocorrelation (plain, from, to, 180.0, 260.0, sampleRate);
        const double high = pitchByAutocorrelation (octave, from, to, 360.0, 520.0, sampleRate);
        EXPECT_NEAR (1200.0 * std::log2 (low / 220.0), 0.0, 5.0) << low << " Hz: A3, as the clarinet plays it";
        EXPECT_NEAR (1200.0 * std::log2 (high / low), 1200.0, 1.0) << low << " Hz, then " << high << " Hz";
        EXPECT_NEAR (rms (octave, from, to) / rms (plain, from, to), 1.0f, 0.05f) << "as loud";
    }

    folder.deleteRecursively();
}

namespace
{
    // A partial of exactly 100 samples a period at 44.1 kHz: its level over
    // one period, centred on a sample, is the envelope's gain there without
    // a ripple of the wave's phase.
    constexpr double wholePeriodHz = 441.0;
    constexpr int period = 100;

    /** The envelope's gain at sample n of a note of the partial of amplitude
        0.5 played at full velocity. */
    double gainAt (const std::vector<float>& out, int n)
    {
        const int from = std::clamp (n - period / 2, 0, (int) out.size() - period);
        return rms (out, from, from + period) / fullRms;
    }

    /** The first second from `from` on where the gain crosses level. */
    double crossing (const std::vector<float>& out, double from, double level)
    {
        const int start = (int) (from * rate);
        const bool rising = gainAt (out, start) < level;

        for (int n = start; n + period < (int) out.size(); ++n)
            if (rising ? gainAt (out, n) >= level : gainAt (out, n) <= level)
                return n / rate;

        return -1.0;
    }

    double decibels (double db) { return std::pow (10.0, db / 20.0); }

    /** A moment of an envelope: the gain crosses level at the second given,
        within tolerance, searching from `from`. */
    struct Crossing
    {
        double from, level, at, tolerance;
    };

    /** An envelope to play on a note released at 1 s, and where its ramps
        must cross their levels: each at its time within 1 % of the ramp's. */
    struct EnvelopeCase
    {
        const char* what;
        std::initializer_list<std::pair<const char*, double>> settings;
        std::vector<Crossing> crossings;
        double sustain;   // the gain held from the decay's end to 0.95 s
        double silentAt;  // seconds: the last sound
    };
}

TEST (PlayingParameters, EachEnvelopePhaseReachesItsLevelInItsTime)
{
    // Attack 0.2 s, decay 0.3 s, release 0.4 s: 1 % of each is 2, 3 and 4 ms.
    // A linear ramp is half way at half its time; an exponential one is at
    // the mean of its ends in decibels. The full level shows as the gain
    // over a period reaching 99 % within the attack's last 1 %.
    const EnvelopeCase cases[] = {
        { "linear",
          { { "Attack", 0.2 }, { "Decay", 0.3 }, { "Sustain", 50.0 }, { "Release", 0.4 },
            { "Exponential Attack", 0.0 }, { "Exponential Decay", 0.0 }, { "Exponential Release", 0.0 } },
          { { 0.0, 0.5, 0.1, 0.002 }, { 0.0, 0.99, 0.198, 0.002 }, { 0.21, 0.75, 0.35, 0.003 },
            { 0.21, 0.51, 0.494, 0.003 }, { 1.0, 0.25, 1.2, 0.004 } },
          0.5, 1.4 },
        { "exponential",
          { { "Attack", 0.2 }, { "Decay", 0.3 }, { "Sustain", 25.0 }, { "Release", 0.4 },
            { "Exponential Attack", 1.0 }, { "Exponential Decay", 1.0 }, { "Exponential Release", 1.0 } },
          { { 0.0, decibels (-30.0), 0.1, 0.002 }, { 0.0, 0.99, 0.2, 0.002 }, { 0.21, 0.5, 0.35, 0.003 },
            { 1.0, 0.25 * decibels (-30.0), 1.2, 0.004 } },
          0.25, 1.4 },
        { "linear attack, exponential decay to silence",
          { { "Attack", 0.2 }, { "Decay", 0.3 }, { "Sustain", 0.0 }, { "Exponential Attack", 0.0 },
            { "Exponential Decay", 1.0 } },
          { { 0.0, 0.5, 0.1, 0.002 }, { 0.21, decibels (-30.0), 0.35, 0.003 } },
          0.0, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SteadyInstrument instrument (c.settings, 0.0, 3.0, wholePeriodHz);
        const auto out = instrument.play ({ { 0, on() }, { 44100, off() } }, 88200);

        for (const auto& [from, level, at, tolerance] : c.crossings)
            EXPECT_NEAR (crossing (out, from, level), at, tolerance) << "gain " << level << " from " << from << " s";

        if (c.sustain > 0.0)
        {
            EXPECT_NEAR (gainAt (out, (int) (0.6 * rate)), c.sustain, 0.01 * c.sustain);
            EXPECT_NEAR (gainAt (out, (int) (0.95 * rate)), c.sustain, 0.01 * c.sustain);
        }

        EXPECT_NEAR (lastSound (out) / rate, c.silentAt, 0.01 * 0.4) << "the last sound";
    }
}

TEST (PlayingParameters, ANoteReleasedInItsAttackOrDecayFallsFromWhereItStandsWithoutAClick)
{
    // Attack 0.2 s, decay 0.3 s to 25 %, release 0.2 s; let go half way
    // through the attack or the decay.
    struct Case
    {
        const char* what;
        double exponential, off, level;
    };

    const Case cases[] = {
        { "linear, in the attack", 0.0, 0.1, 0.5 },
        { "linear, in the decay", 0.0, 0.35, 0.625 },
        { "exponential, in the attack", 1.0, 0.1, decibels (-30.0) },
        { "exponential, in the decay", 1.0, 0.35, 0.5 },
    };

    // The largest second difference of the partial at full level, with
    // room for the slopes of the ramps: a step of 1 % of full level
    // stands far above it.
    const double w = 2.0 * M_PI / period;
    const double bound = 1.1 * 0.5 * w * w;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SteadyInstrument instrument ({ { "Attack", 0.2 }, { "Decay", 0.3 }, { "Sustain", 25.0 }, { "Release", 0.2 },
                                       { "Exponential Attack", c.exponential }, { "Exponential Decay", c.exponential },
                                       { "Exponential Release", c.exponential } },
                                     0.0, 3.0, wholePeriodHz);
        const int off = (int) (c.off * rate);
        const auto out = instrument.play ({ { 0, on() }, { off, ::off() } }, 44100);

        // The level reached, on either side of the key's release.
        EXPECT_NEAR (gainAt (out, off), c.level, 0.03 * c.level);

        // Down from there over the release's time: half way at 0.1 s, or
        // 30 dB down, and silent at 0.2 s.
        const double halfWay = c.exponential > 0.5 ? c.level * decibels (-30.0) : 0.5 * c.level;
        EXPECT_NEAR (crossing (out, c.off, halfWay), c.off + 0.1, 0.002);
        EXPECT_NEAR (lastSound (out) / rate, c.off + 0.2, 0.002);

        float worst = 0.0f;
        for (size_t i = 2; i < out.size(); ++i)
            worst = std::max (worst, std::abs (out[i] - 2.0f * out[i - 1] + out[i - 2]));
        EXPECT_LT (worst, bound) << "largest second difference";
    }
}

TEST (PlayingParameters, TheEnvelopeSoundsTheSameAtEveryBlockSize)
{
    for (const double exponential : { 0.0, 1.0 })
    {
        const auto play = [exponential] (int block)
        {
            SteadyInstrument instrument ({ { "Attack", 0.05 }, { "Decay", 0.1 }, { "Sustain", 40.0 }, { "Release", 0.1 },
                                           { "Exponential Attack", exponential }, { "Exponential Decay", exponential },
                                           { "Exponential Release", exponential } },
                                         0.0, 1.0, wholePeriodHz, block);
            // Released in the attack, in the decay and in the sustain.
            return instrument.play ({ { 0, on() }, { 1000, on (72) }, { 1500, off (72) }, { 3000, on (76) },
                                      { 4000, off (76) }, { 9000, off() } },
                                    17640);
        };

        const auto reference = play (512);
        const float tolerance = 1e-6f * peak (reference, 0, (int) reference.size());

        for (const int block : { 1, 16, 64 })
        {
            const auto out = play (block);
            float worst = 0.0f;
            for (size_t i = 0; i < out.size(); ++i)
                worst = std::max (worst, std::abs (out[i] - reference[i]));
            EXPECT_LE (worst, tolerance) << (exponential > 0.5 ? "exponential, " : "linear, ") << block;
        }
    }
}

TEST (PlayingParameters, TheEnvelopeShapesARealOrganNoteAsItSays)
{
    const auto folder = makeUniqueTempFolder ("murvane-envelope");
    GeneralMidiNotes notes (folder);
    ASSERT_TRUE (notes.isAvailable()) << notes.describeMissing();
    const auto wav = notes.render ({ 19, 60, 44100.0, 2.5 });
    ASSERT_TRUE (wav.existsAsFile());

    // Named copies, not structured bindings: lambdas below capture them.
    for (const auto& setting : { std::pair { 44100.0, 256 }, std::pair { 48000.0, 64 } })
    {
        const double sampleRate = setting.first;
        const int block = setting.second;
        SCOPED_TRACE (sampleRate);
        MurvaneAudioProcessor processor;
        loadAsAProject (processor, wav, 261.6256, 209.3, sampleRate, block);
        ASSERT_TRUE (processor.isSampleLoaded());
        auto& parameters = processor.getParameterSet();

        // Without noise, each note plays the same partials: the envelope is
        // the note's level over that of the note held at its full level.
        parameters.set ("Noise", 0.0, nullptr);
        const auto seconds = [rate = sampleRate] (double s) { return (int) (s * rate); };
        const auto full = render (processor, { { 0, on (60) }, { seconds (2.0), off (60) } }, seconds (2.1), block).left;

        // The new instance's curves: a linear attack and release, an
        // exponential decay.
        for (const auto& [name, value] : { std::pair { "Attack", 0.1 }, std::pair { "Decay", 0.2 },
                                           std::pair { "Sustain", 40.0 }, std::pair { "Release", 0.3 } })
            parameters.set (name, value, nullptr);

        const auto shaped = render (processor, { { 0, on (60) }, { seconds (1.0), off (60) } }, seconds (2.1), block).left;

        const auto gainAround = [&] (double s)
        {
            const int from = std::max (0, seconds (s) - 32);
            double shapedEnergy = 0.0, fullEnergy = 0.0;
            for (int i = from; i < from + 64; ++i)
            {
                shapedEnergy += (double) shaped[(size_t) i] * shaped[(size_t) i];
                fullEnergy += (double) full[(size_t) i] * full[(size_t) i];
            }
            return std::sqrt (shapedEnergy / fullEnergy);
        };

        const auto crossing = [&] (double from, double level)
        {
            const bool rising = gainAround (from) < level;
            for (double s = from; s < 2.0; s += 1.0 / sampleRate)
                if (rising ? gainAround (s) >= level : gainAround (s) <= level)
                    return s;
            return -1.0;
        };

        // Each phase at its level in its time, within 1 % of it.
        EXPECT_NEAR (crossing (0.01, 0.5), 0.05, 0.001) << "the attack half way, past the note's first sounds";
        EXPECT_NEAR (gainAround (0.1), 1.0, 0.01) << "the full level at its end";
        EXPECT_NEAR (crossing (0.1, std::sqrt (0.4)), 0.2, 0.002) << "the decay half way, in decibels";
        EXPECT_NEAR (gainAround (0.5), 0.4, 0.004) << "the sustain";
        EXPECT_NEAR (gainAround (0.95), 0.4, 0.004) << "the sustain";
        EXPECT_NEAR (crossing (1.0, 0.2), 1.15, 0.003) << "the release half way";
        EXPECT_NEAR (lastSound (shaped) / sampleRate, 1.3, 0.003) << "and over";
        std::cout << sampleRate << " Hz: attack half way at " << crossing (0.01, 0.5) << " s, full " << gainAround (0.1)
                  << ", decay half way at " << crossing (0.1, std::sqrt (0.4)) << " s, sustain " << gainAround (0.5)
                  << ", release half way at " << crossing (1.0, 0.2) << " s, over at " << lastSound (shaped) / sampleRate
                  << " s\n";
    }

    folder.deleteRecursively();
}

namespace
{
    constexpr double a4 = 440.0, c5 = 523.2511306;

    double semitonesAbove (double hertz, double reference) { return 12.0 * std::log2 (hertz / reference); }
}

// One voice in mono and legato, the key pressed last sounding: a second key
// takes the note to its pitch (mono starting the envelope again from where
// it stands, legato going on), and its release gives the note back to the
// first key, still held; poly plays both keys as before.
TEST (PlayingParameters, MonoAndLegatoPlayTheLastKeyHeld)
{
    struct Case
    {
        double mode;
        bool retriggers;
    };

    const int second = 11025, secondOff = 22050, firstOff = 33075;
    const std::vector<TimedMessage> keys = { { 0, on (69) }, { second, on (72) }, { secondOff, off (72) },
                                             { firstOff, off (69) } };
    // Held at half the level after a short decay: a retrigger rises to the
    // full level again.
    const std::initializer_list<std::pair<const char*, double>> envelope = {
        { "Attack", 0.02 }, { "Decay", 0.05 }, { "Sustain", 50.0 }, { "Exponential Decay", 0.0 }, { "Glide", 0.05 }
    };
    const int glide = (int) (0.05 * rate), attack = (int) (0.02 * rate);

    for (const Case c : { Case { 1.0, true }, Case { 2.0, false } })
    {
        SCOPED_TRACE (c.mode);
        SteadyInstrument instrument (envelope);
        instrument.processor.getParameterSet().set ("Voice Mode", c.mode, nullptr);
        const auto out = instrument.play (keys, 50000);

        const float afterSecond = rms (out, second + attack - 200, second + attack);
        if (c.retriggers)
            EXPECT_GT (afterSecond, 0.8f * fullRms);
        else
            EXPECT_NEAR (afterSecond, 0.5f * fullRms, 0.03f * fullRms);

        // One voice at the second key's pitch once the glide is over, then
        // back at the first's.
        EXPECT_NEAR (semitonesAbove (pitchByAutocorrelation (out, second + glide + 500, second + glide + 4000, 300, 800), c5),
                     0.0, 0.02);
        EXPECT_NEAR (semitonesAbove (pitchByAutocorrelation (out, secondOff + glide + 500, secondOff + glide + 4000, 300, 800), a4),
                     0.0, 0.02);
        EXPECT_GT (rms (out, firstOff - 3000, firstOff), 0.4f * fullRms);
        EXPECT_LT (lastSound (out), firstOff + 1000) << "silent once the last key is up";
    }

    // Poly: both keys sound, the phrase plays exactly as without the mode.
    SteadyInstrument poly (envelope), unset (envelope);
    poly.processor.getParameterSet().set ("Voice Mode", 0.0, nullptr);
    EXPECT_EQ (poly.play (keys, 50000), unset.play (keys, 50000));
}

// A glide moves the pitch from the last note's to the new one's at a steady
// rate in semitones, arriving in its set time, whatever the block size.
TEST (PlayingParameters, AGlideReachesTheNewPitchInItsTimeAtEveryBlockSize)
{
    const double seconds = 0.2;
    const int second = 11025;

    for (const int block : { 64, 1000 })
    {
        SCOPED_TRACE (block);
        SteadyInstrument instrument ({ { "Voice Mode", 2.0 }, { "Glide", seconds } }, 0.0, 3.0, 440.0, block);
        const auto out = instrument.play ({ { 0, on (69) }, { second, on (81) } }, second + 20000);

        // When the pitch passes a quarter and three quarters of the octave,
        // in windows 2 ms apart: a steady glide covers the half between in
        // half its time.
        const int window = 256, hop = 88;
        std::vector<double> times, steps;
        for (int from = second - 2000; from + window < second + 12000; from += hop)
        {
            times.push_back ((from + window / 2 - second) / rate);
            steps.push_back (semitonesAbove (pitchByAutocorrelation (out, from, from + window, 380, 1000), a4));
        }

        const auto crossing = [&] (double level)
        {
            for (size_t i = 1; i < steps.size(); ++i)
                if (steps[i - 1] < level && steps[i] >= level)
                    return times[i - 1] + (level - steps[i - 1]) / (steps[i] - steps[i - 1]) * (times[i] - times[i - 1]);
            return -1.0;
        };

        // The partials take a new pitch from their next 10 ms breakpoint on,
        // so the glide is heard up to that much after the key.
        const double quarter = crossing (3.0), threeQuarters = crossing (9.0);
        EXPECT_NEAR (2.0 * (threeQuarters - quarter), seconds, 0.02 * seconds);
        EXPECT_GE (quarter - 0.25 * seconds, 0.0);
        EXPECT_LE (quarter - 0.25 * seconds, 0.011);
        EXPECT_NEAR (steps.back(), 12.0, 0.02);
    }
}

// A project saved before the voice mode plays poly, without glide.
TEST (PlayingParameters, AProjectSavedBeforeTheVoiceModePlaysPoly)
{
    MurvaneAudioProcessor processor;
    const auto state = oldState();
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (processor.getParameterSet().get ("Voice Mode")->getValue(), 0.0);
    EXPECT_EQ (processor.getParameterSet().get ("Glide")->getValue(), 0.0);
}

// A note held from poly ends with its key when mono is chosen meanwhile, as
// the single voice plays on beside it.
TEST (PlayingParameters, ANoteLeftFromPolyEndsWithItsKeyInMono)
{
    SteadyInstrument instrument ({});
    auto out = instrument.play ({ { 0, on (60) } }, 4410);
    instrument.processor.getParameterSet().set ("Voice Mode", 1.0, nullptr);
    const auto rest = instrument.play ({ { 0, on (69) }, { 4410, on (72) }, { 8820, off (60) }, { 13230, off (72) },
                                        { 17640, off (69) } },
                                      30000);
    out.insert (out.end(), rest.begin(), rest.end());
    EXPECT_LT (lastSound (out), 4410 + 17640 + 1000);
}
