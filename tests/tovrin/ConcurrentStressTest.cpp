#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/Event.h"
#include "tovrin/core/FloatParameter.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/StringParameter.h"
#include "TestObservers.h"

using namespace tovrin;

namespace
{

// Texts of varying length made of one repeated letter: a torn copy of two
// texts would mix letters.
std::string textNumber (int i)
{
    return std::string (static_cast<size_t> (1 + i % 200), static_cast<char> ('a' + i % 26));
}

// Lets the other threads in now and then, so that drains, restores and
// observer edits interleave with the changes rather than follow them.
void pace (int i)
{
    if (i % 16 == 0)
        std::this_thread::yield();
}

bool isWhole (const std::string& text)
{
    return text.find_first_not_of (text.empty() ? 'a' : text[0]) == std::string::npos;
}

} // namespace

// Three producers, an audio thread that drains whenever it can, and a
// message thread that restores, edits observers, copies texts and pauses,
// all at once. Meant to run clean under ThreadSanitizer.
TEST (ConcurrentParameterSetStress, ManyWritersAnAudioThreadAndARestoringMessageThread)
{
    constexpr int changes = 10000;
    test::RecordingObserver rawInOrder (true), rawLater (false);
    ConcurrentParameterSet set;
    Parameter* raw = set.add (new FrequencyParameter ("Raw", 1.0, 1e6, 1.0));
    Parameter* scaled = set.add (new FloatParameter ("Scaled", 0.0, 1.0, 0.0));
    Parameter* text = set.add (new StringParameter ("Text"));
    Parameter* host = set.add (new FrequencyParameter ("Host", 50.0, 10000.0, 440.0));
    Parameter* restored = set.add (new FloatParameter ("Restored", 0.0, 1e6, 0.0));
    const size_t hostIndex = 3;
    raw->addObserver (&rawInOrder);
    raw->addObserver (&rawLater);

    std::atomic<int> producersLeft{ 3 };
    std::vector<std::thread> threads;
    threads.emplace_back (
        [&]
        {
            for (int i = 1; i <= changes; ++i)
            {
                set.set (raw, i, nullptr);
                pace (i);
            }
            --producersLeft;
        });
    threads.emplace_back (
        [&]
        {
            for (int i = 1; i <= changes; ++i)
            {
                set.setScaled (scaled, static_cast<double> (i) / changes, nullptr);
                const std::string bytes = textNumber (i);
                set.setData (text, bytes.data(), bytes.size(), nullptr);
                pace (i);
            }
            --producersLeft;
        });
    threads.emplace_back (
        [&]
        {
            for (int i = 1; i <= changes; ++i)
            {
                set.setScaledFromHost (hostIndex, static_cast<double> (i) / changes);
                pace (i);
            }
            --producersLeft;
        });

    std::atomic<bool> messageThreadDone{ false };
    threads.emplace_back (
        [&]
        {
            while (producersLeft > 0 || ! messageThreadDone)
            {
                set.processRealtimeEvents();
                std::this_thread::yield();
            }
        });

    int rounds = 0, lostRestores = 0, tornTexts = 0;
    threads.emplace_back (
        [&]
        {
            for (; producersLeft > 0 || rounds < 200; ++rounds)
            {
                set.scheduleEvent (new Event (restored, rounds, nullptr));
                set.flushRealtimeEvents();
                lostRestores += restored->getValue() != rounds;

                auto* observer = new test::RecordingObserver (rounds % 2 == 0);
                for (Parameter* watched : { raw, text, host })
                    watched->addObserver (observer);
                tornTexts += ! isWhole (text->getDisplayText());
                for (Parameter* watched : { raw, text, host })
                    watched->removeObserver (observer);
                delete observer;

                if (rounds % 50 == 25)
                {
                    set.pause();
                    std::this_thread::yield();
                    set.resume();
                }
            }
            messageThreadDone = true;
        });

    for (std::thread& thread : threads)
        thread.join();
    set.flushRealtimeEvents();
    set.waitForDispatcher();

    EXPECT_EQ (lostRestores, 0);
    EXPECT_EQ (tornTexts, 0);
    EXPECT_EQ (restored->getValue(), rounds - 1);

    // Every raw change was applied and told, in the order it was made.
    const std::vector<double> seen = rawInOrder.values();
    ASSERT_EQ (seen.size(), static_cast<size_t> (changes));
    for (int i = 0; i < changes; ++i)
        ASSERT_EQ (seen[static_cast<size_t> (i)], i + 1);
    EXPECT_EQ (rawLater.count(), static_cast<size_t> (changes));

    // The last writes are in place.
    EXPECT_EQ (raw->getValue(), changes);
    EXPECT_EQ (scaled->getValue(), 1.0);
    EXPECT_EQ (text->getDisplayText(), textNumber (changes));
    FrequencyParameter reference ("Reference", 50.0, 10000.0, 440.0);
    reference.setScaledValue (1.0);
    EXPECT_EQ (host->getValue(), reference.getValue());
}
