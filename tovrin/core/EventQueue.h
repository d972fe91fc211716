#pragma once

#include <atomic>
#include <cstddef>

namespace tovrin
{

class Event;

// Lock-free single-producer single-consumer queue of event pointers, built as
// a ring of blocks. Each block is a power-of-two array in which one slot
// always stays empty, so a block of n slots holds n - 1 events. The first
// block has 16 slots. A producer that fills its block moves on to the next
// block of the ring if the consumer has left it (it is then empty), and
// otherwise links in a new block twice the size of the largest so far. So a
// push never fails and never waits; blocks are freed only by the destructor.
//
// One thread may push and one thread may pop at a time. Producers or
// consumers on different threads must hand over their role with a
// happens-before edge (a mutex or an acquire/release flag).
class EventQueue
{
public:
    static constexpr size_t firstBlockSize = 16;

    EventQueue();
    // Frees the blocks; events still queued are left to the caller.
    ~EventQueue();

    EventQueue (const EventQueue&) = delete;
    EventQueue& operator= (const EventQueue&) = delete;

    // Producer side.
    void push (Event* event);
    // True when the next push will not allocate.
    bool canPushWithoutGrowing() const;
    // Grows the ring (in doubling blocks) until it holds `events` without
    // allocating again.
    void reserve (size_t events);
    // The number of events the ring holds without growing, and its blocks.
    size_t getCapacity() const { return capacity; }
    size_t getNumBlocks() const { return numBlocks; }

    // Consumer side. pop returns false when the queue is empty.
    bool pop (Event*& event);
    bool isEmpty() const;

private:
    struct Block;

    static bool tryPush (Block& block, Event* event);
    static bool hasRoom (const Block& block);
    // Links a new, doubled block after the producer's block and returns it.
    Block* growAfter (Block& block);
    static bool tryPop (Block& block, Event*& event);
    static bool hasEvents (const Block& block);

    // The consumer's block and the producer's block, each on its own line.
    alignas (64) std::atomic<Block*> frontBlock;
    alignas (64) std::atomic<Block*> tailBlock;
    // Producer-only bookkeeping.
    alignas (64) size_t largestBlockSize = firstBlockSize;
    size_t capacity = firstBlockSize - 1;
    size_t numBlocks = 1;
};

} // namespace tovrin
