/*
 * Checks a queue that passes event pointers from one producer thread to one consumer thread in
 * order. It stores them in a ring of blocks, each of which holds one event fewer than its slots,
 * and adds a larger block when a push finds no room. The tests push numbered pointers, pop them
 * and compare the numbers, and watch the capacity and block count to see when the queue allocates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>

#include "tovrin/core/EventQueue.h"

using namespace tovrin;

namespace
{

// The queue only moves pointers, so numbered fake pointers show the order.
Event* numbered (uintptr_t n)
{
    // One is added so that number 0 does not become a null pointer. The result must never be
    // dereferenced.
    return reinterpret_cast<Event*> (n + 1);
}

uintptr_t numberOf (Event* event)
{
    return reinterpret_cast<uintptr_t> (event) - 1;
}

} // namespace

// The first block has 16 slots and holds 15 events, so the sixteenth push adds a block of 32 that
// holds 31.
TEST (EventQueue, GrowsPastTheFirstBlockInOrder)
{
    EventQueue queue;
    EXPECT_EQ (queue.getCapacity(), 15u);
    for (uintptr_t n = 0; n < 15; ++n)
        queue.push (numbered (n));
    EXPECT_EQ (queue.getNumBlocks(), 1u);
    queue.push (numbered (15));
    EXPECT_EQ (queue.getNumBlocks(), 2u);
    EXPECT_EQ (queue.getCapacity(), 15u + 31u);
    for (uintptr_t n = 16; n < 20; ++n)
        queue.push (numbered (n));

    Event* event = nullptr;
    for (uintptr_t n = 0; n < 20; ++n)
    {
        ASSERT_TRUE (queue.pop (event));
        EXPECT_EQ (numberOf (event), n);
    }
    EXPECT_FALSE (queue.pop (event));
    EXPECT_TRUE (queue.isEmpty());
}

TEST (EventQueue, KeepsOrderThroughTenThousandEventsAndDoublesItsBlocks)
{
    EventQueue queue;
    for (uintptr_t n = 0; n < 10000; ++n)
        queue.push (numbered (n));
    // Blocks of 16, 32, ... 8192 slots: 15 + 31 + ... + 4095 = 8167 < 10000,
    // and with the block of 8192 the ring holds 16358.
    EXPECT_EQ (queue.getNumBlocks(), 10u);
    EXPECT_EQ (queue.getCapacity(), 16358u);

    Event* event = nullptr;
    for (uintptr_t n = 0; n < 10000; ++n)
    {
        ASSERT_TRUE (queue.pop (event));
        ASSERT_EQ (numberOf (event), n);
    }
    EXPECT_TRUE (queue.isEmpty());
}

TEST (EventQueue, ReusesEmptiedBlocksAndGrowsOnlyPastTheConsumer)
{
    EventQueue queue;
    std::mt19937 random (7);
    uintptr_t pushed = 0, popped = 0;
    Event* event = nullptr;
    // Bursts of mixed sizes with the consumer anywhere in the ring.
    for (int round = 0; round < 2000; ++round)
    {
        // Up to 60 pushes and up to 60 pops a round make the queue run empty at times and build up
        // a backlog at others.
        for (int i = std::uniform_int_distribution<int> (0, 60) (random); i > 0; --i)
            queue.push (numbered (pushed++));
        for (int i = std::uniform_int_distribution<int> (0, 60) (random); i > 0; --i)
        {
            if (! queue.pop (event))
                break;
            ASSERT_EQ (numberOf (event), popped++);
        }
        ASSERT_EQ (queue.isEmpty(), pushed == popped);
        // The backlog can never exceed the capacity. If 100 were pushed and 70 popped, the ring
        // would have to hold at least 30.
        ASSERT_GE (queue.getCapacity(), pushed - popped);
    }
    const size_t capacity = queue.getCapacity();
    while (queue.pop (event))
        ASSERT_EQ (numberOf (event), popped++);
    EXPECT_EQ (popped, pushed);

    // A steady stream no larger than the ring never grows it again.
    for (int round = 0; round < 1000; ++round)
    {
        for (int i = 0; i < 40; ++i)
            queue.push (numbered (pushed++));
        for (int i = 0; i < 40; ++i)
        {
            ASSERT_TRUE (queue.pop (event));
            ASSERT_EQ (numberOf (event), popped++);
        }
    }
    // The stream of 40 in and 40 out was served from emptied blocks alone.
    EXPECT_EQ (queue.getCapacity(), capacity);
}

TEST (EventQueue, TellsWhenAPushWouldAllocateAndReservesAhead)
{
    EventQueue queue;
    for (uintptr_t n = 0; n < 15; ++n)
    {
        EXPECT_TRUE (queue.canPushWithoutGrowing());
        queue.push (numbered (n));
    }
    EXPECT_FALSE (queue.canPushWithoutGrowing());
    Event* event = nullptr;
    ASSERT_TRUE (queue.pop (event));
    // One pop from the full block of 15 makes room for one push without allocating.
    EXPECT_TRUE (queue.canPushWithoutGrowing());

    // Fourteen events are still queued here. The 985 pushes that follow bring them to 999, within
    // the reserved 1000, so the block count must not change.
    queue.reserve (1000);
    const size_t blocks = queue.getNumBlocks();
    EXPECT_GE (queue.getCapacity(), 1000u);
    for (uintptr_t n = 15; n < 1000; ++n)
    {
        ASSERT_TRUE (queue.canPushWithoutGrowing());
        queue.push (numbered (n));
    }
    EXPECT_EQ (queue.getNumBlocks(), blocks);
    for (uintptr_t n = 1; n < 1000; ++n)
    {
        ASSERT_TRUE (queue.pop (event));
        ASSERT_EQ (numberOf (event), n);
    }
    EXPECT_TRUE (queue.isEmpty());
}

TEST (EventQueue, HandsEventsAcrossThreadsInOrder)
{
    EventQueue queue;
    constexpr uintptr_t count = 200000;
    std::thread producer (
        [&]
        {
            for (uintptr_t n = 0; n < count; ++n)
                queue.push (numbered (n));
        });
    uintptr_t expected = 0;
    // Counted rather than asserted in the loop: a failed ASSERT returns from the test at once, and
    // destroying the unjoined producer would end the program.
    uintptr_t outOfOrder = 0;
    Event* event = nullptr;
    while (expected < count)
    {
        if (queue.pop (event))
        {
            outOfOrder += numberOf (event) != expected;
            ++expected;
        }
        else
        {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ (outOfOrder, 0u);
    EXPECT_TRUE (queue.isEmpty());
}
