#include "AllocationCounter.h"
#include "InstrumentTestSupport.h"

#include "instrument/voices/AdditiveSound.h"
#include "instrument/voices/AdditiveVoice.h"
#include "instrument/voices/QuickFade.h"

#include <gtest/gtest.h>

#include <set>

using namespace InstrumentTest;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;

    juce::MidiMessage noteOn (int note, juce::uint8 velocity = 127) { return juce::MidiMessage::noteOn (1, note, velocity); }
    juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }

    class VoicePool : public testing::Test
    {
    protected:
        void SetUp() override
        {
            processor.prepareToPlay (rate, blockSize);
            auto tone = steadyTone();
            processor.installPartials (tone, 440.0);
            render (processor, {}, blockSize, blockSize);   // the audio thread picks the sound up
        }

        AdditiveSynthesiser& pool() { return processor.getSynthesiser(); }

        /** Renders from silence: every voice is stopped first. */
        Rendered play (const std::vector<TimedMessage>& messages, int numSamples, int size = blockSize)
        {
            processor.reset();
            return render (processor, messages, numSamples, size);
        }

        AdditiveVoice& voice (int index) { return *dynamic_cast<AdditiveVoice*> (pool().getVoice (index)); }

        int activeVoices()
        {
            int active = 0;
            for (int i = 0; i < pool().getNumVoices(); ++i)
                active += pool().getVoice (i)->isVoiceActive() ? 1 : 0;
            return active;
        }

        /** Expects out[i] == reference[i] * gain(i) for i in [from, to). */
        template <typename Gain>
        static void expectGain (const std::vector<float>& out, const std::vector<float>& reference, int from, int to,
                                Gain gain, double tolerance = 1e-5)
        {
            for (int i = from; i < to; ++i)
                ASSERT_NEAR (out[(size_t) i], reference[(size_t) i] * gain (i), tolerance) << "sample " << i;
        }

        /** A message that splits the block like a note-off but changes nothing. */
        static juce::MidiMessage split() { return juce::MidiMessage::controllerEvent (1, 20, 0); }

        MurvaneAudioProcessor processor;
    };
}

TEST_F (VoicePool, HasSixteenVoicesAndOneSoundForEveryNote)
{
    ASSERT_EQ (pool().getNumVoices(), 16);
    ASSERT_EQ (pool().getNumSounds(), 1);

    auto* sound = pool().getSound (0).get();
    EXPECT_TRUE (sound->appliesToNote (0));
    EXPECT_TRUE (sound->appliesToNote (127));
    EXPECT_TRUE (sound->appliesToChannel (16));

    struct OtherSound : juce::SynthesiserSound
    {
        bool appliesToNote (int) override { return true; }
        bool appliesToChannel (int) override { return true; }
    } other;

    EXPECT_TRUE (voice (0).canPlaySound (sound));
    EXPECT_FALSE (voice (0).canPlaySound (nullptr));
    EXPECT_FALSE (voice (0).canPlaySound (&other));
}

TEST_F (VoicePool, PlaysEachNoteAtItsFrequencyOverTheSamplePitch)
{
    const std::pair<int, double> cases[] = { { 69, 440.0 }, { 81, 880.0 }, { 57, 220.0 }, { 76, 440.0 * std::pow (2.0, 7.0 / 12.0) } };

    for (const auto& [note, frequency] : cases)
    {
        const auto out = play ({ { 0, noteOn (note) }, { 30000, noteOff (note) } }, 32000);
        EXPECT_NEAR (measureFrequency (out.left, 1000, 30000, rate), frequency, 0.01) << "note " << note;
        EXPECT_NEAR (peak (out.left, 1000, 30000), 0.5f, 1e-3f);
    }
}

TEST_F (VoicePool, VelocityIsALinearGain)
{
    const auto full = play ({ { 0, noteOn (69, 127) } }, 4096);
    const auto half = play ({ { 0, noteOn (69, 64) } }, 4096);

    expectGain (half.left, full.left, 0, 4096, [] (int) { return 64.0 / 127.0; });
}

TEST_F (VoicePool, EventsTakeEffectAtTheirExactSample)
{
    // A note's first sample is silent (its partial fades in from there), so a
    // note starts sounding one sample after its note-on.
    const auto one = play ({ { 100, noteOn (69) } }, 1024);
    EXPECT_EQ (peak (one.left, 0, 101), 0.0f);
    EXPECT_NE (one.left[101], 0.0f);

    // Ten samples later, not grouped with the first event.
    const auto two = play ({ { 100, noteOn (69) }, { 110, noteOn (76) } }, 1024);
    for (int i = 0; i <= 110; ++i)
        ASSERT_EQ (two.left[(size_t) i], one.left[(size_t) i]) << i;
    EXPECT_NE (two.left[111], one.left[111]);
}

TEST_F (VoicePool, AReleaseFadesLinearlyToZeroOverTheReleaseTimeWhateverTheBlocks)
{
    // 10 ms at 44.1 kHz: the gain falls from 1 to exactly 0 over 441 samples
    // after the note-off, whatever the block size, the events that split
    // the blocks, and a second release request.
    struct Case { int blockSize; int noteOff; bool splitsAndRepeats; };
    const Case cases[] = { { 512, 512, false }, { 512, 300, false }, { 512, 300, true }, { 1, 300, false },
                           { 64, 300, true }, { 441, 441, false }, { 4096, 300, true } };

    for (const auto& c : cases)
    {
        const int total = c.noteOff + 1200;
        std::vector<TimedMessage> held { { 0, noteOn (69) }, { c.noteOff, split() } };
        std::vector<TimedMessage> released { { 0, noteOn (69) }, { c.noteOff, noteOff (69) } };

        if (c.splitsAndRepeats)
        {
            for (int at : { c.noteOff + 17, c.noteOff + 200 })
                held.push_back ({ at, split() });
            released.push_back ({ c.noteOff + 17, split() });
            released.push_back ({ c.noteOff + 200, noteOff (69) });
        }

        const auto reference = play (held, total, c.blockSize);
        const auto out = play (released, total, c.blockSize);

        SCOPED_TRACE ("blocks of " + std::to_string (c.blockSize) + ", note-off at " + std::to_string (c.noteOff));
        expectGain (out.left, reference.left, 0, c.noteOff, [] (int) { return 1.0; });
        expectGain (out.left, reference.left, c.noteOff, c.noteOff + 441,
                    [&] (int i) { return 1.0 - (i - c.noteOff) / 441.0; });
        EXPECT_EQ (peak (out.left, c.noteOff + 441, total), 0.0f);
        EXPECT_EQ (activeVoices(), 0);
    }
}

TEST_F (VoicePool, ASeventeenthNoteStealsAVoiceWhichEndsAtOnce)
{
    std::vector<TimedMessage> messages;
    for (int note = 40; note < 56; ++note)
        messages.push_back ({ 0, noteOn (note, 100) });

    play (messages, blockSize);
    ASSERT_EQ (activeVoices(), 16);

    render (processor, { { 0, noteOn (70, 50) } }, blockSize, blockSize);
    EXPECT_EQ (activeVoices(), 16);

    std::set<int> playing;
    for (int i = 0; i < 16; ++i)
    {
        playing.insert (pool().getVoice (i)->getCurrentlyPlayingNote());

        if (pool().getVoice (i)->getCurrentlyPlayingNote() == 70)
        {
            EXPECT_FLOAT_EQ ((float) voice (i).getLevel(), 50.0f / 127.0f);   // no release left over
        }
    }

    EXPECT_EQ (playing.count (70), 1u);
    EXPECT_EQ (playing.size(), 16u);
    // The oldest voice goes, but the lowest and highest held notes stay.
    EXPECT_EQ (playing.count (41), 0u);
    EXPECT_EQ (playing.count (40), 1u);
    EXPECT_EQ (playing.count (55), 1u);
}

TEST_F (VoicePool, InstallingAnEmptyListStopsEveryNoteAndSilencesNewOnes)
{
    play ({ { 0, noteOn (69) }, { 10, noteOn (72) } }, blockSize);
    ASSERT_EQ (activeVoices(), 2);

    // The notes stop when the audio thread picks the new sound up, at the
    // start of its next block.
    Additive::PartialList none;
    processor.installPartials (none, 440.0);
    EXPECT_TRUE (pool().hasPendingSound());
    render (processor, {}, blockSize, blockSize);
    EXPECT_EQ (activeVoices(), 0);

    const auto out = play ({ { 0, noteOn (69) } }, 4 * blockSize);
    EXPECT_EQ (peak (out.left, 0, 4 * blockSize), 0.0f);
    EXPECT_EQ (activeVoices(), 0) << "a note with nothing to play frees its voice";
}

TEST (VoicePoolBeforePreparation, NotesAreSilentUntilASampleIsLoaded)
{
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    const auto out = render (processor, { { 0, noteOn (69) } }, 2048, blockSize);
    EXPECT_EQ (peak (out.left, 0, 2048), 0.0f);
    EXPECT_FALSE (processor.getSynthesiser().getVoice (0)->isVoiceActive());
}

TEST (VoicePoolBeforePreparation, PartialsInstalledBeforeTheHostPreparesPlayOncePrepared)
{
    MurvaneAudioProcessor processor;
    auto tone = steadyTone();
    processor.installPartials (tone, 440.0);
    EXPECT_TRUE (tone.empty());
    EXPECT_EQ (processor.getInstalledSound()->records->size(), 1u);

    processor.prepareToPlay (48000.0, blockSize);
    const auto out = render (processor, { { 0, noteOn (81) } }, 24000, blockSize);
    EXPECT_NEAR (measureFrequency (out.left, 1000, 24000, 48000.0), 880.0, 0.01);
}

TEST_F (VoicePool, ARateChangeReinstallsThePartialsAtTheNewRate)
{
    processor.prepareToPlay (96000.0, blockSize);
    const auto out = play ({ { 0, noteOn (69) } }, 48000);
    EXPECT_NEAR (measureFrequency (out.left, 1000, 48000, 96000.0), 440.0, 0.01);
}

TEST_F (VoicePool, ARateThatIsNotPositiveKeepsTheCurrentOne)
{
    for (double bad : { 0.0, -44100.0, std::nan ("") })
        EXPECT_NO_THROW (processor.prepareToPlay (bad, blockSize));

    EXPECT_EQ (pool().getSampleRate(), rate);
    const auto out = play ({ { 0, noteOn (69) } }, 22050);
    EXPECT_NEAR (measureFrequency (out.left, 1000, 22050, rate), 440.0, 0.01);
}

TEST_F (VoicePool, AnyBlockSizeRendersTheSameSignal)
{
    const std::vector<TimedMessage> messages { { 0, noteOn (69) }, { 15000, noteOff (69) } };
    const auto reference = play (messages, 20000);

    for (int size : { 1, 64, 441, 8192, 10000, 20000 })
    {
        const auto out = play (messages, 20000, size);
        // Up to the note-off; where blocks end changes the sound only by
        // float rounding.
        expectGain (out.left, reference.left, 0, 15000, [] (int) { return 1.0; }, 1e-5);
    }

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    EXPECT_NO_THROW (processor.processBlock (empty, midi));
}

TEST_F (VoicePool, VoicesShareOneSetOfPlaybackRecords)
{
    const auto& records = voice (0).getPartialStructs();
    ASSERT_NE (records, nullptr);
    EXPECT_EQ (records->size(), 1u);
    // The installed sound's and the voices': the breakpoints exist once.
    EXPECT_EQ (records.use_count(), 17);
    EXPECT_EQ (processor.getInstalledSound()->records.get(), records.get());

    for (int i = 1; i < 16; ++i)
        EXPECT_EQ (voice (i).getPartialStructs().get(), records.get());
}

TEST_F (VoicePool, RenderingAllocatesNothing)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer on, off, none;
    for (int note = 50; note < 70; ++note)   // more notes than voices: stealing too
        on.addEvent (noteOn (note), note);
    for (int note = 50; note < 70; ++note)
        off.addEvent (noteOff (note), note * 3);

    ScopedAllocationCounter allocations;

    for (auto* midi : { &on, &none, &none, &off, &none, &none })
        processor.processBlock (buffer, *midi);

    EXPECT_EQ (allocations.getCount(), 0u);
    EXPECT_EQ (allocations.getFrees(), 0u);
}

TEST_F (VoicePool, ABlockLongerThanTheHostAnnouncedRendersInPiecesWithoutAllocating)
{
    // Prepared for 512-sample blocks (room for 8192); the host then asks
    // for 20000 at once.
    const std::vector<TimedMessage> note { { 0, noteOn (69) } };
    const auto reference = play (note, 20000);

    processor.reset();
    juce::AudioBuffer<float> buffer (2, 20000);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn (69), 0);

    {
        ScopedAllocationCounter allocations;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (allocations.getCount(), 0u);
    }

    std::vector<float> out (buffer.getReadPointer (0), buffer.getReadPointer (0) + 20000);
    expectGain (out, reference.left, 0, 20000, [] (int) { return 1.0; }, 1e-5);
}

namespace
{
    /** The largest second difference of x over [from, to): how sharp the
        sharpest corner of the signal is there. A cut to silence is a corner
        as large as the signal; a smooth signal's corners are small. */
    float sharpestCorner (const std::vector<float>& x, int from, int to)
    {
        float largest = 0.0f;
        for (int i = std::max (from, 1); i + 1 < to; ++i)
            largest = std::max (largest, std::abs (x[(size_t) i + 1] - 2.0f * x[(size_t) i] + x[(size_t) i - 1]));
        return largest;
    }

    std::vector<float> sum (const std::vector<float>& a, const std::vector<float>& b)
    {
        std::vector<float> s (a.size());
        for (size_t i = 0; i < a.size(); ++i)
            s[i] = a[i] + b[i];
        return s;
    }

    // A chord on the 440 Hz tone, and where events fall: not on a block edge.
    const int chord[] = { 60, 64, 67, 72 };
    constexpr int eventAt = 3000;
    constexpr int total = 6000;

    std::vector<TimedMessage> chordAt (int sample)
    {
        std::vector<TimedMessage> messages;
        for (int note : chord)
            messages.push_back ({ sample, noteOn (note, 100) });
        return messages;
    }

    // The quick fade at 44.1 kHz, and some room after it.
    constexpr int fadeEnd = eventAt + 221 + 2;
}

TEST_F (VoicePool, AStolenVoiceFadesOutQuicklyWhileTheNewNoteStartsOnTime)
{
    std::vector<TimedMessage> sixteen;
    for (int note = 40; note < 56; ++note)
        sixteen.push_back ({ 0, noteOn (note, 100) });

    auto withSeventeenth = sixteen;
    withSeventeenth.push_back ({ eventAt, noteOn (70, 100) });

    for (int size : { 1, 64, 512, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (size));
        const auto stolen = play (withSeventeenth, total, size).left;
        const auto held = play (sixteen, total, size).left;
        const auto alone = play ({ { eventAt, noteOn (70, 100) } }, total, size).left;
        const auto without = sum (held, alone);

        // Up to the note-on and in the first samples after it, the stolen
        // note has barely begun to fade: the new note starts on time.
        for (int i = 0; i < eventAt + 3; ++i)
            ASSERT_NEAR (stolen[(size_t) i], without[(size_t) i], 2e-3f) << i;

        EXPECT_LE (sharpestCorner (stolen, eventAt - 10, fadeEnd + 100),
                   1.5f * sharpestCorner (without, eventAt - 10, fadeEnd + 100));

        // Afterwards the stolen note (41) is gone, and nothing else changed.
        const auto lost = play ({ { 0, noteOn (41, 100) } }, total, size).left;
        for (int i = fadeEnd; i < total; ++i)
            ASSERT_NEAR (stolen[(size_t) i], without[(size_t) i] - lost[(size_t) i], 1e-4f) << i;
    }
}

TEST_F (VoicePool, NotesStoppedAtOnceFadeOutQuicklyWhateverTheBlocks)
{
    // The chord sounds; at eventAt something stops it at once. Against the
    // chord going on, the corners stay small and silence follows the fade.
    struct Event
    {
        const char* name;
        std::function<std::vector<float> (int size)> play;
    };

    auto withMessage = [this] (juce::MidiMessage message)
    {
        return [this, message] (int size)
        {
            auto messages = chordAt (0);
            messages.push_back ({ eventAt, message });
            return play (messages, total, size).left;
        };
    };

    // A new sound arrives and the audio thread takes it up at a block's start.
    auto newSound = [this] (int size)
    {
        processor.reset();
        auto first = render (processor, chordAt (0), eventAt, size).left;
        auto tone = steadyTone (300.0);
        processor.installPartials (tone, 440.0);
        const auto rest = render (processor, {}, total - eventAt, size).left;
        first.insert (first.end(), rest.begin(), rest.end());

        auto original = steadyTone();
        processor.installPartials (original, 440.0);
        return first;
    };

    // The host switches bypass on.
    auto bypass = [this] (int size)
    {
        processor.reset();
        auto out = render (processor, chordAt (0), eventAt, size).left;
        juce::AudioBuffer<float> buffer (2, size);
        juce::MidiBuffer none;

        for (int start = eventAt; start < total; start += size)
        {
            const int n = std::min (size, total - start);
            buffer.setSize (2, n, false, false, true);
            processor.processBlockBypassed (buffer, none);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
        }

        return out;
    };

    const Event events[] = {
        { "all sound off", withMessage (juce::MidiMessage::allSoundOff (1)) },
        { "all notes off, with the release", withMessage (juce::MidiMessage::allNotesOff (1)) },
        { "a new sound", newSound },
        { "bypass", bypass },
    };

    for (const auto& event : events)
    {
        for (int size : { 1, 100, 512, 4096 })
        {
            SCOPED_TRACE (std::string (event.name) + ", blocks of " + std::to_string (size));
            const auto out = event.play (size);
            const auto going = play (chordAt (0), total, size).left;

            // The release of all notes off lasts 10 ms; the fades 5 ms.
            const int silentFrom = eventAt + 441 + 2;
            EXPECT_LE (sharpestCorner (out, eventAt - 10, silentFrom + 10),
                       1.5f * sharpestCorner (going, eventAt - 10, silentFrom + 10));
            EXPECT_EQ (peak (out, silentFrom, total), 0.0f);
            EXPECT_GT (peak (out, eventAt, eventAt + 100), 0.5f * peak (going, eventAt, eventAt + 100));
        }
    }
}

TEST_F (VoicePool, ANoteStoppedAtOnceFadesOverTheNextBlocksAsTheFadeRenderedAtOnceDid)
{
    // The fade goes on over the blocks after the cut, yet sounds as when it
    // was rendered whole at the cut: the note going on, under the half
    // cosine. Notes started on fading voices play beside their fades; a
    // voice stopped again while it fades takes the rest of the first fade
    // into its tail; the new sound waits for the fades before it plays.
    const int fade = QuickFade::length (rate);

    // Sixteen notes in the fade: the last four take the fading voices.
    std::vector<TimedMessage> newChord;
    for (int note = 40; note < 56; ++note)
        newChord.push_back ({ eventAt + 50, noteOn (note, 100) });

    struct Case
    {
        const char* name;
        bool newSound;
        bool newNotes;
        bool secondCut;   // all sound off again while the first fades go on
    };

    const Case cases[] = {
        { "all sound off", false, false, false },
        { "all sound off, then sixteen notes", false, true, false },
        { "all sound off, sixteen notes, all sound off", false, true, true },
        { "a new sound", true, false, false },
    };

    for (const auto& c : cases)
    {
        for (int size : { 1, 16, 100, 512 })
        {
            SCOPED_TRACE (std::string (c.name) + ", blocks of " + std::to_string (size));
            std::vector<TimedMessage> after;

            if (! c.newSound)
                after.push_back ({ 0, juce::MidiMessage::allSoundOff (1) });

            auto newNotes = newChord;

            if (c.secondCut)
                newNotes.push_back ({ eventAt + 100, juce::MidiMessage::allSoundOff (1) });

            if (c.newNotes)
                for (const auto& message : newNotes)
                    after.push_back ({ message.sample - eventAt, message.message });

            processor.reset();
            auto out = render (processor, chordAt (0), eventAt, size).left;
            auto tone = steadyTone (300.0);

            if (c.newSound)
                processor.installPartials (tone, 440.0);

            const auto rest = render (processor, after, total - eventAt, size).left;
            out.insert (out.end(), rest.begin(), rest.end());

            if (c.newSound)
            {
                // The next note plays the new sound, as from silence.
                const auto next = render (processor, { { 0, noteOn (69) } }, blockSize, size).left;
                const auto fresh = play ({ { 0, noteOn (69) } }, blockSize, size).left;
                expectGain (next, fresh, 0, blockSize, [] (int) { return 1.0; });
                auto original = steadyTone();
                processor.installPartials (original, 440.0);
            }

            auto expected = play (chordAt (0), total, size).left;

            for (int i = eventAt; i < total; ++i)
                expected[(size_t) i] *= QuickFade::gain (i - eventAt, fade);

            if (c.newNotes)
                expected = sum (expected, play (newNotes, total, size).left);

            expectGain (out, expected, 0, total, [] (int) { return 1.0; });
        }
    }
}

TEST_F (VoicePool, ReturningFromBypassFadesTheHeldNotesBackIn)
{
    processor.reset();
    auto out = render (processor, chordAt (0), 2048, 512).left;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer none;

    for (int i = 0; i < 4; ++i)
        processor.processBlockBypassed (buffer, none);

    const auto back = render (processor, {}, 2048, 512).left;
    EXPECT_LT (std::abs (back[0]), 0.01f) << "starts from silence";
    EXPECT_LE (sharpestCorner (back, 0, 1024), 1.5f * sharpestCorner (out, 1024, 2048));
    EXPECT_GT (peak (back, 1024, 2048), 0.5f * peak (out, 1024, 2048));
}

TEST_F (VoicePool, AVoiceEndsWhenItsSoundEndsEvenWithTheKeyOrPedalDown)
{
    // A 0.2 s sample: the voices of held and sustained notes free themselves
    // once it is over, so the pedal keeps only notes that still sound.
    auto shortTone = steadyTone (440.0, 0.5, 0.2);
    processor.installPartials (shortTone, 440.0);

    const auto pedal = [] (bool down) { return juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0); };
    play ({ { 0, pedal (true) }, { 10, noteOn (60) }, { 20, noteOn (64) }, { 500, noteOff (60) } }, 4096);
    EXPECT_EQ (activeVoices(), 2) << "sounding: one sustained, one held";

    render (processor, {}, (int) (0.25 * rate), blockSize);
    EXPECT_EQ (activeVoices(), 0);
    render (processor, { { 0, pedal (false) } }, blockSize, blockSize);
}

TEST_F (VoicePool, ASustainPedalReleasedWhileBypassedEndsTheHeldNotes)
{
    auto longTone = steadyTone (440.0, 0.5, 3.0);
    processor.installPartials (longTone, 440.0);

    const auto pedal = [] (bool down) { return juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0); };
    play ({ { 0, pedal (true) }, { 10, noteOn (60) }, { 20, noteOn (64) }, { 500, noteOff (60) }, { 600, noteOff (64) } },
          4096);
    ASSERT_EQ (activeVoices(), 2);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer none, pedalUp;
    pedalUp.addEvent (pedal (false), 7);

    for (int i = 0; i < 3; ++i)
        processor.processBlockBypassed (buffer, none);

    processor.processBlockBypassed (buffer, pedalUp);
    EXPECT_EQ (activeVoices(), 0);

    // Nothing is left to sound when the bypass ends.
    const auto after = render (processor, {}, 4096, blockSize);
    EXPECT_EQ (peak (after.left, 0, 4096), 0.0f);
}

TEST_F (VoicePool, ExtremeNotesAndPitchesStayFiniteAndBoundedAndNothingSoundsAboveNyquist)
{
    // Harmonics up to 20 kHz, each at 0.05: at most 1.0 all together.
    Additive::PartialList rich;
    for (int h = 1; h * 1000.0 <= 20000.0; ++h)
        rich.push_back (steadyPartial (1000.0 * h, 0.05, 0.0, 0.5));

    for (double pitch : { 50.0, 10000.0 })
    {
        for (int note : { 0, 127 })
        {
            auto copy = rich;
            processor.installPartials (copy, pitch);
            const auto out = play ({ { 0, noteOn (note) } }, 24000).left;

            SCOPED_TRACE ("note " + std::to_string (note) + " against " + std::to_string (pitch) + " Hz");
            for (float x : out)
                ASSERT_TRUE (std::isfinite (x));
            EXPECT_LE (peak (out, 0, 24000), 1.0f);

            // Note 127 against 50 Hz puts every partial above 22.05 kHz.
            if (note == 127 && pitch == 50.0)
            {
                EXPECT_EQ (peak (out, 0, 24000), 0.0f);
            }
        }
    }
}
