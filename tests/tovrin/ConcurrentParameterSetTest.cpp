/*
 * Checks how a parameter set shared between threads applies changes and tells observers. Changes
 * made while the set runs wait for a drain by processRealtimeEvents or flushRealtimeEvents; while
 * it is paused they are applied within the call. A drain tells real-time observers on its own
 * thread and hands events to a dispatcher thread for the others, so tests call waitForDispatcher
 * before counting those. Blocking observers hold a callback open to freeze a drain or the
 * dispatcher at a known point. Observers local to a test must leave the fixture's set before the
 * test body ends, because the set outlives them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tovrin/core/BooleanParameter.h"
#include "tovrin/core/ConcurrentParameterSet.h"
#include "tovrin/core/Event.h"
#include "tovrin/core/FrequencyParameter.h"
#include "tovrin/core/StringParameter.h"
#include "TestObservers.h"

using namespace tovrin;
using namespace std::chrono_literals;

namespace
{

// Counts every application of a raw value, also after the parameter is gone.
class CountingFrequency : public FrequencyParameter
{
public:
    // The counter belongs to the test and must outlive the parameter, so that it can still be read
    // once the set has deleted the parameter.
    CountingFrequency (const std::string& name, std::atomic<int>& counter)
        : FrequencyParameter (name, 50.0, 10000.0, 440.0),
          applied (counter)
    {
    }
    void setValue (double newValue) override
    {
        // Counted before the base class sees the value, so a call counts whatever the base then
        // does with it.
        ++applied;
        FrequencyParameter::setValue (newValue);
    }

private:
    std::atomic<int>& applied;
};

// Runs an action from inside its callbacks.
class ActingObserver : public ParameterObserver
{
public:
    // The action runs on whichever thread makes the callback: the draining thread for a real-time
    // observer, the dispatcher thread otherwise.
    ActingObserver (bool isRealtime, std::function<void()> callbackAction)
        : realtime (isRealtime),
          action (std::move (callbackAction))
    {
    }
    bool isRealtimePriority() const override { return realtime; }
    void onParameterUpdated (const Parameter*) override
    {
        ++calls;
        action();
    }

    // Atomic because the dispatcher thread may count while the test thread reads.
    std::atomic<int> calls{ 0 };

private:
    const bool realtime;
    const std::function<void()> action;
};

} // namespace

// The instrument's four parameters. Observers are declared before the set so
// that they outlive its dispatcher thread.
class ConcurrentParameterSetTest : public ::testing::Test
{
protected:
    // The pointers are initialised from the set, so they must be declared after it. The order of
    // the add calls fixes the indices that the tests use as plain numbers: pitch 0, resolution 1,
    // path 2, reverse 3.
    ConcurrentParameterSetTest()
        : pitch (set.add (new FrequencyParameter ("Sample Pitch", 50.0, 10000.0, 440.0))),
          resolution (set.add (new FrequencyParameter ("Frequency Resolution", 30.0, 10000.0, 40.0))),
          path (set.add (new StringParameter ("Last Sample Path"))),
          reverse (set.add (new BooleanParameter ("Reverse")))
    {
    }

    test::RecordingObserver rt{ true }, rt2{ true }, nonRt{ false }, nonRt2{ false };
    ConcurrentParameterSet set;
    Parameter* const pitch;
    Parameter* const resolution;
    Parameter* const path;
    Parameter* const reverse;
};

// A new set is already running, which is why other tests queue changes without calling resume
// first.
TEST_F (ConcurrentParameterSetTest, AppliesAtOnceWhilePausedAndAtTheNextDrainWhileRunning)
{
    set.pause();
    set.set (pitch, 500.0, nullptr);
    EXPECT_EQ (pitch->getValue(), 500.0);

    set.resume();
    set.set ("Sample-Pitch", 600.0, nullptr);
    // Index 1 is the resolution, from 30 to 10000. The scale is geometric, so 0.5 gives the square
    // root of 30 * 10000, about 547.723.
    set.setScaled (size_t{ 1 }, 0.5, nullptr);
    EXPECT_EQ (pitch->getValue(), 500.0);
    EXPECT_EQ (resolution->getValue(), 40.0);
    EXPECT_TRUE (set.processRealtimeEvents());
    EXPECT_EQ (pitch->getValue(), 600.0);
    EXPECT_NEAR (resolution->getValue(), 547.723, 1e-3);

    set.set (pitch, 700.0, nullptr);
    set.pause(); // pausing applies what is still queued
    EXPECT_EQ (pitch->getValue(), 700.0);
}

// The second change repeats 500 and is told all the same. Each sender misses its own change, so rt
// and nonRt count one and the other two count both.
TEST_F (ConcurrentParameterSetTest, TellsEveryObserverButTheSenderAlsoWithoutChange)
{
    for (test::RecordingObserver* observer : { &rt, &rt2, &nonRt, &nonRt2 })
        pitch->addObserver (observer);
    set.pause();
    set.set (pitch, 500.0, &rt);
    set.set (pitch, 500.0, &nonRt);
    set.waitForDispatcher();
    EXPECT_EQ (rt.count(), 1u);
    EXPECT_EQ (rt2.count(), 2u);
    EXPECT_EQ (nonRt.count(), 1u);
    EXPECT_EQ (nonRt2.count(), 2u);
}

TEST_F (ConcurrentParameterSetTest, TellsRealtimeObserversOnTheDrainingThreadAndOthersLater)
{
    pitch->addObserver (&rt);
    pitch->addObserver (&nonRt);
    set.set (pitch, 500.0, nullptr);
    // A plain variable is enough here, since it is read only after the audio thread has been
    // joined.
    std::thread::id audioThread;
    std::thread audio (
        [&]
        {
            audioThread = std::this_thread::get_id();
            set.processRealtimeEvents();
        });
    audio.join();
    set.waitForDispatcher();

    const auto realtimeCalls = rt.getCalls();
    ASSERT_EQ (realtimeCalls.size(), 1u);
    EXPECT_EQ (realtimeCalls[0].thread, audioThread);
    EXPECT_EQ (realtimeCalls[0].value, 500.0);
    const auto laterCalls = nonRt.getCalls();
    ASSERT_EQ (laterCalls.size(), 1u);
    EXPECT_NE (laterCalls[0].thread, audioThread);
    EXPECT_NE (laterCalls[0].thread, std::this_thread::get_id());
}

// Changes made through set are kept one by one, unlike host writes, which coalesce: twenty calls
// give twenty callbacks, from 100 to 119.
TEST_F (ConcurrentParameterSetTest, AppliesTwentyQueuedChangesInOrderAtTheNextDrain)
{
    pitch->addObserver (&rt);
    pitch->addObserver (&nonRt);
    std::vector<double> expected;
    for (int i = 0; i < 20; ++i)
    {
        set.set (pitch, 100.0 + i, nullptr);
        expected.push_back (100.0 + i);
    }
    EXPECT_EQ (pitch->getValue(), 440.0);
    EXPECT_EQ (rt.count(), 0u);
    EXPECT_TRUE (set.processRealtimeEvents());
    EXPECT_EQ (rt.values(), expected);
    set.waitForDispatcher();
    EXPECT_EQ (nonRt.count(), 20u);
}

TEST_F (ConcurrentParameterSetTest, DataReachesOnlyDataParametersAndBadTargetsAreIgnored)
{
    set.pause();
    path->addObserver (&rt);
    pitch->addObserver (&rt2);
    set.setData (path, "/x.wav", 6, nullptr);
    EXPECT_EQ (path->getDisplayText(), "/x.wav");
    set.setScaled (path, 0.7, nullptr); // no effect, but told
    EXPECT_EQ (path->getDisplayText(), "/x.wav");
    EXPECT_EQ (rt.count(), 2u);
    // The length decides, not the terminator: zero bytes of "ignored" leave the text empty.
    set.setData ("Last Sample Path", "ignored", 0, nullptr);
    EXPECT_EQ (path->getDisplayText(), "");

    // A frequency parameter takes no data, so neither its value nor its observer notices. Null
    // pointers and unknown names are dropped silently too.
    set.setData (pitch, "abc", 3, nullptr);
    set.setData (static_cast<Parameter*> (nullptr), "abc", 3, nullptr);
    set.set (static_cast<Parameter*> (nullptr), 1.0, nullptr);
    set.set ("No Such Parameter", 1.0, nullptr);
    set.setData ("No Such Parameter", "abc", 3, nullptr);
    EXPECT_EQ (rt2.count(), 0u);
    EXPECT_EQ (pitch->getValue(), 440.0);

    // With four parameters the last valid index is 3. A bad index throws, whereas a bad name or
    // pointer is ignored.
    EXPECT_THROW (set.set (size_t{ 4 }, 1.0, nullptr), std::out_of_range);
    EXPECT_THROW (set.setScaled (size_t{ 4 }, 1.0, nullptr), std::out_of_range);
    EXPECT_THROW (set.setData (size_t{ 4 }, "a", 1, nullptr), std::out_of_range);
}

TEST_F (ConcurrentParameterSetTest, NonRealtimeEventsOnlyVisitNonRealtimeObservers)
{
    pitch->addObserver (&rt);
    pitch->addObserver (&nonRt);
    set.pause();
    // The last argument, false, keeps the event out of the real-time path: the value stays at 440
    // and only nonRt hears of it. The test does not delete the event after handing it over.
    set.scheduleEvent (new Event (pitch, 500.0, nullptr, false));
    set.waitForDispatcher();
    EXPECT_EQ (pitch->getValue(), 440.0);
    EXPECT_EQ (rt.count(), 0u);
    EXPECT_EQ (nonRt.count(), 1u);
}

// Nothing drains the doomed set, so the 101 queued changes and the host write are all still
// waiting when the block ends. The counter and the observers live outside the block and can be
// checked afterwards.
TEST_F (ConcurrentParameterSetTest, DestructionNeitherAppliesNorTellsQueuedEvents)
{
    std::atomic<int> applied{ 0 };
    {
        ConcurrentParameterSet doomed;
        Parameter* counted = doomed.add (new CountingFrequency ("Counted", applied));
        Parameter* text = doomed.add (new StringParameter ("Text"));
        counted->addObserver (&rt);
        counted->addObserver (&nonRt);
        text->addObserver (&rt);
        for (int i = 0; i < 100; ++i)
            doomed.set (counted, i, nullptr);
        doomed.setData (text, "abc", 3, nullptr);
        doomed.setScaledFromHost (0, 0.5);
    }
    EXPECT_EQ (applied, 0);
    EXPECT_EQ (rt.count(), 0u);
    EXPECT_EQ (nonRt.count(), 0u);
}

// The drain hands all 50 events to the dispatcher, which is then held in the first callback. Once
// destruction has begun, the other 49 must not be told.
TEST_F (ConcurrentParameterSetTest, DestructionStopsTellingEventsAlreadyWithTheDispatcher)
{
    test::BlockingObserver blocker (false);
    auto doomed = std::make_unique<ConcurrentParameterSet>();
    Parameter* counted = doomed->add (new FrequencyParameter ("Counted", 1.0, 100.0, 1.0));
    counted->addObserver (&blocker);
    for (int i = 0; i < 50; ++i)
        doomed->set (counted, i, nullptr);
    doomed->processRealtimeEvents();
    blocker.entered.wait();

    // Destruction runs on a thread of its own so that this one stays free to open the gate.
    std::thread destroyer ([&] { doomed.reset(); });
    // Gives the destructor time to begin before the dispatcher is let go; otherwise further events
    // could rightly be told.
    std::this_thread::sleep_for (20ms);
    blocker.gate.open();
    destroyer.join();
    EXPECT_EQ (blocker.calls, 1);
}

TEST_F (ConcurrentParameterSetTest, HostWritesWhileRunningCoalesceAtTheNextDrain)
{
    pitch->addObserver (&rt);
    pitch->addObserver (&nonRt);
    // Three writes before one drain leave only the last: 0.5 gives the square root of 50 * 10000,
    // about 707.107, and each observer is called once.
    set.setScaledFromHost (0, 0.1);
    set.setScaledFromHost (0, 0.2);
    set.setScaledFromHost (0, 0.5);
    set.setScaledFromHost (99, 1.0); // ignored
    EXPECT_EQ (pitch->getValue(), 440.0);
    EXPECT_TRUE (set.processRealtimeEvents());
    EXPECT_NEAR (pitch->getValue(), 707.107, 1e-3);
    EXPECT_EQ (rt.count(), 1u);
    // Besides making the count final, this wait lets the slot's event return, so the next plain
    // drain can apply the new write.
    set.waitForDispatcher();
    EXPECT_EQ (nonRt.count(), 1u);

    // The slot's event came back and serves again.
    set.setScaledFromHost (3, 0.7);
    set.setScaledFromHost (0, 0.0);
    set.processRealtimeEvents();
    EXPECT_EQ (reverse->getValue(), 1.0);
    EXPECT_NEAR (pitch->getValue(), 50.0, 1e-9);
    EXPECT_EQ (rt.count(), 2u);
}

// The callback runs on the calling thread, which shows that a paused write does its own drain
// instead of waiting for an audio thread.
TEST_F (ConcurrentParameterSetTest, HostWritesWhilePausedApplyBeforeReturning)
{
    reverse->addObserver (&rt);
    set.pause();
    set.setScaledFromHost (3, 0.7);
    EXPECT_EQ (reverse->getValue(), 1.0);
    const auto calls = rt.getCalls();
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].thread, std::this_thread::get_id());
}

// Each write gets its own drain, since writes that coalesced would give nonRt2 fewer than three
// calls. The second uses a flush because the slot's event may still be with the dispatcher, and a
// plain drain would then leave the write waiting.
TEST_F (ConcurrentParameterSetTest, AHostWriteIsNotToldToItsSender)
{
    // Running (through the slot's event, reused or not) and paused alike.
    pitch->addObserver (&nonRt);
    pitch->addObserver (&nonRt2);
    set.setScaledFromHost (0, 0.5, &nonRt);
    set.processRealtimeEvents();
    set.setScaledFromHost (0, 0.6, &nonRt);
    set.flushRealtimeEvents();
    set.pause();
    set.setScaledFromHost (0, 0.7, &nonRt);
    set.waitForDispatcher();
    EXPECT_EQ (nonRt.count(), 0u);
    EXPECT_EQ (nonRt2.count(), 3u);
}

TEST_F (ConcurrentParameterSetTest, HostWriteWaitsWhileItsEventIsStillWithTheDispatcher)
{
    test::BlockingObserver blocker (false);
    pitch->addObserver (&blocker);
    set.setScaledFromHost (0, 0.5);
    set.processRealtimeEvents();
    blocker.entered.wait(); // the slot's event is in flight

    set.setScaledFromHost (0, 1.0);
    // True means that the drain ran, not that everything was applied: the write of 1.0 is still
    // pending.
    EXPECT_TRUE (set.processRealtimeEvents());
    EXPECT_NEAR (pitch->getValue(), 707.107, 1e-3); // left for a later drain
    set.flushRealtimeEvents();                      // may allocate an event of its own
    EXPECT_NEAR (pitch->getValue(), 10000.0, 1e-6);

    blocker.gate.open();
    set.waitForDispatcher();
    set.setScaledFromHost (0, 0.0);
    set.processRealtimeEvents();
    EXPECT_NEAR (pitch->getValue(), 50.0, 1e-9);
    // The third callback must be over before the count is read. The three calls come from the
    // writes 0.5, 1.0 and 0.0.
    set.waitForDispatcher();
    pitch->removeObserver (&blocker);
    EXPECT_EQ (blocker.calls, 3);
}

// With the dispatcher held, its queue can only fill up. For a reserve of R the burst is 3R
// changes: the first drain applies at least R but not all, and the second applies none because no
// room has been freed.
TEST_F (ConcurrentParameterSetTest, AudioDrainLeavesChangesForLaterRatherThanAllocate)
{
    test::BlockingObserver blocker (false);
    pitch->addObserver (&blocker);
    resolution->addObserver (&rt);
    set.set (pitch, 500.0, nullptr);
    set.processRealtimeEvents();
    blocker.entered.wait(); // the dispatcher thread stops taking events

    constexpr size_t burst = 3 * ConcurrentParameterSet::dispatcherReserve;
    for (size_t i = 0; i < burst; ++i)
        set.set (resolution, 100.0 + i, nullptr);
    set.processRealtimeEvents();
    const size_t applied = rt.count();
    // The real-time observer is called once per applied change, so its count tells how far the
    // drain got.
    EXPECT_GE (applied, ConcurrentParameterSet::dispatcherReserve);
    EXPECT_LT (applied, burst);
    set.processRealtimeEvents();
    EXPECT_EQ (rt.count(), applied);

    set.flushRealtimeEvents(); // may grow the dispatcher's queue
    EXPECT_EQ (rt.count(), burst);
    EXPECT_EQ (resolution->getValue(), 100.0 + burst - 1);
    blocker.gate.open();
    set.waitForDispatcher();
    pitch->removeObserver (&blocker);
}

// The blocker is a real-time observer here, so it holds the audio thread inside its drain. A
// second processRealtimeEvents must return false at once instead of waiting, while a flush must
// wait and return only when the change is in.
TEST_F (ConcurrentParameterSetTest, SkipsADrainThatIsBusyAndFlushWaitsForIt)
{
    test::BlockingObserver blocker (true);
    pitch->addObserver (&blocker);
    set.set (pitch, 500.0, nullptr);
    std::thread audio ([&] { set.processRealtimeEvents(); });
    blocker.entered.wait(); // the audio thread is inside its drain

    set.set (resolution, 99.0, nullptr);
    EXPECT_FALSE (set.processRealtimeEvents());
    std::atomic<bool> flushed{ false };
    std::thread restore (
        [&]
        {
            set.flushRealtimeEvents();
            flushed = true;
        });
    // Gives a flush that did not wait the time to finish and set the flag.
    std::this_thread::sleep_for (30ms);
    EXPECT_FALSE (flushed);
    blocker.gate.open();
    audio.join();
    restore.join();
    EXPECT_EQ (resolution->getValue(), 99.0);
    pitch->removeObserver (&blocker);
}

// An editor may delete its observer as soon as removeObserver returns, so the call must not return
// while the callback still runs. The change to 600 then finds no observer, and the count stays at
// one.
TEST_F (ConcurrentParameterSetTest, RemoveObserverReturnsOnlyAfterItsRunningCallback)
{
    test::BlockingObserver blocker (false);
    pitch->addObserver (&blocker);
    set.pause();
    set.set (pitch, 500.0, nullptr);
    blocker.entered.wait(); // the dispatcher thread is inside the callback

    std::atomic<bool> removed{ false };
    std::thread editor (
        [&]
        {
            pitch->removeObserver (&blocker);
            removed = true;
        });
    std::this_thread::sleep_for (30ms);
    EXPECT_FALSE (removed);
    blocker.gate.open();
    editor.join();
    set.set (pitch, 600.0, nullptr);
    set.waitForDispatcher();
    EXPECT_EQ (blocker.calls, 1);
}

TEST_F (ConcurrentParameterSetTest, ObserversMayRemoveThemselvesFromTheirCallbacks)
{
    // The observers need their own addresses inside their actions, so the actions capture this
    // array by reference and it is filled in once both exist.
    ActingObserver* selfRemoving[2] = {};
    ActingObserver realtime (true, [&] { pitch->removeObserver (selfRemoving[0]); });
    ActingObserver later (false, [&] { pitch->removeObserver (selfRemoving[1]); });
    selfRemoving[0] = &realtime;
    selfRemoving[1] = &later;
    pitch->addObserver (&realtime);
    pitch->addObserver (&later);
    // Added last, so it would be skipped if a removal during the round upset the visit to those
    // after it. It must count both changes.
    pitch->addObserver (&rt);
    set.pause();
    set.set (pitch, 500.0, nullptr);
    set.set (pitch, 600.0, nullptr);
    set.waitForDispatcher();
    EXPECT_EQ (realtime.calls, 1);
    EXPECT_EQ (later.calls, 1);
    EXPECT_EQ (pitch->getNumObservers(), 1u);
    EXPECT_EQ (rt.count(), 2u);
}

TEST_F (ConcurrentParameterSetTest, ChangeFromARealtimeCallbackWhilePausedIsAppliedByTheSameDrain)
{
    // The callback changes the set that is calling it. This must not deadlock, and the new value
    // must be in place when the outer set call returns.
    ActingObserver chaining (true, [&] { set.set (resolution, 99.0, nullptr); });
    pitch->addObserver (&chaining);
    set.pause();
    set.set (pitch, 500.0, nullptr);
    EXPECT_EQ (resolution->getValue(), 99.0);
    pitch->removeObserver (&chaining);
}

TEST_F (ConcurrentParameterSetTest, ClearAppliesQueuedEventsBeforeDeletingTheParameters)
{
    pitch->addObserver (&nonRt);
    set.set (pitch, 500.0, nullptr);
    set.setData (path, "/x.wav", 6, nullptr);
    set.setScaledFromHost (0, 0.5);
    // After this the fixture's parameter pointers dangle and must not be used. The count is read
    // without waitForDispatcher, so clear must itself see the two pitch events told; the path has
    // no observer.
    set.clear();
    EXPECT_EQ (set.size(), 0u);
    EXPECT_EQ (nonRt.count(), 2u);
}
