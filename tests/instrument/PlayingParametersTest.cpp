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

namespace
{
    /** A processor playing a steady 440 Hz partial of amplitude 0.5 (at note
        69) for 3 s, with the playing parameters given. */
    struct SteadyInstrument
    {
        explicit SteadyInstrument (std::initializer_list<std::pair<const char*, double>> settings, double bandwidth = 0.0,
                                   double seconds = 3.0)
        {
            processor.prepareToPlay (rate, blockSize);
            auto tone = steadyTone (440.0, 0.5, seconds);

            for (auto it = tone.front().begin(); it != tone.front().end(); ++it)
                (*it).bandwidth = bandwidth;
            processor.installPartials (tone, 440.0);

            for (const auto& [name, value] : settings)
                processor.getParameterSet().set (name, value, nullptr);
        }

        std::vector<float> play (const std::vector<TimedMessage>& messages, int length)
        {
            return render (processor, messages, length, blockSize).left;
        }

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
        processor.setShowsLoadingWindows (false);
        auto& parameters = processor.getParameterSet();
        const auto path = wav.getFullPathName().toStdString();
        parameters.setData ("Last Sample Path", path.data(), path.size(), nullptr);
        parameters.set ("Sample Pitch", 261.6256, nullptr);
        parameters.set ("Frequency Resolution", 209.3, nullptr);
        parameters.set ("Hold", hold, nullptr);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.prepareToPlay (rate, blockSize);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
        ASSERT_TRUE (processor.isSampleLoaded());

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

    for (const auto& [sampleRate, block] : { std::pair { 44100.0, 256 }, std::pair { 48000.0, 37 } })
    {
        SCOPED_TRACE (sampleRate);
        MurvaneAudioProcessor processor;
        processor.setShowsLoadingWindows (false);
        auto& parameters = processor.getParameterSet();
        const auto path = wav.getFullPathName().toStdString();
        parameters.setData ("Last Sample Path", path.data(), path.size(), nullptr);
        parameters.set ("Sample Pitch", 220.0, nullptr);
        parameters.set ("Frequency Resolution", 176.0, nullptr);
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.prepareToPlay (sampleRate, block);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.waitForLoad();
        ASSERT_TRUE (processor.isSampleLoaded());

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
