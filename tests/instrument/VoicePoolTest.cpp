#include "AllocationCounter.h"
#include "InstrumentTestSupport.h"

#include "instrument/AdditiveSound.h"
#include "instrument/AdditiveVoice.h"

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
            pool().setup (tone, 440.0);
            render (processor, {}, blockSize, blockSize);   // the audio thread picks the sound up
        }

        AdditiveSynthesiser& pool() { return processor.getSynthesiser(); }

        /** Renders from silence: every voice is stopped first. */
        Rendered play (const std::vector<TimedMessage>& messages, int numSamples, int size = blockSize)
        {
            pool().allNotesOff (0, false);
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

TEST_F (VoicePool, ASeventeenthNoteStealsAVoiceWhichStopsAtOnce)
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
    pool().setup (none, 440.0);
    EXPECT_TRUE (pool().hasPendingSound());
    render (processor, {}, blockSize, blockSize);
    EXPECT_EQ (activeVoices(), 0);

    const auto out = play ({ { 0, noteOn (69) } }, 4 * blockSize);
    EXPECT_EQ (peak (out.left, 0, 4 * blockSize), 0.0f);
    EXPECT_EQ (activeVoices(), 1);   // a silent note still holds its voice until released
}

TEST (VoicePoolBeforePreparation, NotesAreSilentUntilASampleIsLoaded)
{
    MurvaneAudioProcessor processor;
    processor.prepareToPlay (rate, blockSize);

    const auto out = render (processor, { { 0, noteOn (69) } }, 2048, blockSize);
    EXPECT_EQ (peak (out.left, 0, 2048), 0.0f);
    EXPECT_TRUE (processor.getSynthesiser().getVoice (0)->isVoiceActive());
}

TEST (VoicePoolBeforePreparation, PartialsInstalledBeforeTheHostPreparesPlayOncePrepared)
{
    MurvaneAudioProcessor processor;
    auto tone = steadyTone();
    processor.getSynthesiser().setup (tone, 440.0);
    EXPECT_TRUE (tone.empty());
    EXPECT_EQ (processor.getSynthesiser().getPartials().size(), 1u);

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
    EXPECT_EQ (records.use_count(), 16);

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

    pool().allNotesOff (0, false);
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
