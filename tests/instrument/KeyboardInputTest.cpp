/*
 * Checks how notes played on a keyboard state are queued and merged into the host's MIDI for a
 * block. The tests cover the merge's order and its freedom from allocation, what survives when the
 * queue overflows, and delivery between two threads. Each one sends notes through getState and
 * looks at what mergeInto returns.
 */
#include "AllocationCounter.h"
#include "instrument/KeyboardInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Copies the events out with their sample positions as timestamps, so that tests can index them
// and compare times.
std::vector<juce::MidiMessage> messagesOf (const juce::MidiBuffer& midi)
{
    std::vector<juce::MidiMessage> messages;
    for (const auto metadata : midi)
        messages.push_back (metadata.getMessage().withTimeStamp (metadata.samplePosition));
    return messages;
}

TEST (KeyboardInput, StripNotesJoinTheHostsAtTheBlockStartWithoutAllocating)
{
    KeyboardInput input;
    juce::MidiBuffer host;
    host.addEvent (juce::MidiMessage::noteOn (2, 40, 0.5f), 17);

    // Nothing queued: the host's own buffer.
    EXPECT_EQ (&input.mergeInto (host), &host);

    input.getState().noteOn (1, 60, 1.0f);
    input.getState().noteOff (1, 60, 0.0f);

    juce::MidiBuffer* merged = nullptr;
    {
        // The inner scope confines the count to the merge, since messagesOf below allocates for
        // itself.
        ScopedAllocationCounter counter;
        merged = &input.mergeInto (host);
        EXPECT_EQ (counter.getCount(), 0u);
        EXPECT_EQ (counter.getFrees(), 0u);
    }
    const auto messages = messagesOf (*merged);
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_TRUE (messages[0].isNoteOn() && messages[0].getNoteNumber() == 60 && messages[0].getVelocity() == 127);
    EXPECT_TRUE (messages[1].isNoteOff() && messages[1].getNoteNumber() == 60);
    EXPECT_EQ (messages[0].getTimeStamp(), 0.0);
    // The host's event keeps its position, behind the two queued notes at 0.
    EXPECT_EQ (messages[2].getTimeStamp(), 17.0);

    // Taken once.
    EXPECT_EQ (&input.mergeInto (host), &host);
}

TEST (KeyboardInput, AFullQueueDropsNoteOnsButNeverANoteOff)
{
    KeyboardInput input;

    // 2000 presses go round all 128 notes, so every key is down when releaseAllKeys runs and 128
    // note-offs are due. Within 512 messages that leaves room for at most 384 note-ons.
    for (int i = 0; i < 2000; ++i)
        input.getState().noteOn (1, i % 128, 1.0f);
    input.releaseAllKeys();

    juce::MidiBuffer host;
    const auto messages = messagesOf (input.mergeInto (host));
    const auto offs = std::count_if (messages.begin(), messages.end(), [] (const auto& m) { return m.isNoteOff(); });
    EXPECT_EQ (offs, 128);
    EXPECT_LE (messages.size(), 512u);
}

TEST (KeyboardInput, NotesFromTheMessageThreadReachTheAudioThreadInOrder)
{
    KeyboardInput input;
    std::atomic<bool> done { false };
    std::atomic<int> count { 0 };
    std::vector<int> received;
    constexpr int notes = 1000, batch = 50;

    std::thread audio ([&]
    {
        juce::MidiBuffer host;
        while (! done)
        {
            for (const auto metadata : input.mergeInto (host))
                if (metadata.getMessage().isNoteOn())
                {
                    received.push_back (metadata.getMessage().getNoteNumber());
                    ++count;
                }
            std::this_thread::yield();
        }
    });

    // In batches that fit the queue, each sent while the audio thread may
    // be taking the last one.
    for (int i = 0; i < notes; ++i)
    {
        input.getState().noteOn (1, i % 100, 1.0f);
        input.getState().noteOff (1, i % 100, 0.0f);
        // After note 100 this waits until 50 have arrived, so no more than 100 notes, or 200
        // messages, are ever outstanding.
        if ((i + 1) % batch == 0)
            while (count < i + 1 - batch)
                std::this_thread::yield();
    }
    while (count < notes)
        std::this_thread::yield();
    // Set only once every note has been counted; any earlier, the audio thread could leave its
    // loop with notes still queued.
    done = true;
    // The vector has no lock: the audio thread alone fills it, and it is read here only after the
    // join.
    audio.join();

    ASSERT_EQ (received.size(), (size_t) notes);
    for (size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ (received[i], (int) (i % 100)) << i;
}

} // namespace
