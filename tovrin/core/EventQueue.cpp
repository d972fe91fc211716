#include "tovrin/core/EventQueue.h"

#include <memory>

namespace tovrin
{

// Front is written only by the consumer, tail only by the producer, next only
// by the producer; each sits on a cache line of its own so that the two sides
// do not invalidate each other's lines on every operation.
struct EventQueue::Block
{
    explicit Block (size_t size) : mask (size - 1), slots (new Event*[size]) {}

    alignas (64) std::atomic<size_t> front{ 0 };
    alignas (64) std::atomic<size_t> tail{ 0 };
    alignas (64) std::atomic<Block*> next{ nullptr };
    alignas (64) const size_t mask;
    const std::unique_ptr<Event*[]> slots;
};

// Block changes of both sides are sequentially consistent, so the producer's
// "is the next block the consumer's?" and the consumer's "has the producer
// left my block?" are decided in one total order: the producer never enters
// the block the consumer reads, and the consumer never passes the producer.

EventQueue::EventQueue()
{
    Block* first = new Block (firstBlockSize);
    first->next.store (first, std::memory_order_relaxed);
    frontBlock.store (first, std::memory_order_relaxed);
    tailBlock.store (first, std::memory_order_relaxed);
}

EventQueue::~EventQueue()
{
    Block* const start = frontBlock.load (std::memory_order_acquire);
    Block* block = start;
    do
    {
        Block* next = block->next.load (std::memory_order_acquire);
        delete block;
        block = next;
    } while (block != start);
}

void EventQueue::push (Event* event)
{
    Block* const block = tailBlock.load (std::memory_order_relaxed);
    if (tryPush (*block, event))
        return;

    Block* const next = block->next.load (std::memory_order_relaxed);
    if (next != frontBlock.load (std::memory_order_seq_cst) && tryPush (*next, event))
    {
        // The consumer has emptied and left the next block: reuse it.
        tailBlock.store (next, std::memory_order_seq_cst);
        return;
    }

    // The next block still holds unread events: grow the ring after this one.
    Block* const fresh = growAfter (*block);
    tryPush (*fresh, event);
    tailBlock.store (fresh, std::memory_order_seq_cst);
}

bool EventQueue::canPushWithoutGrowing() const
{
    const Block* const block = tailBlock.load (std::memory_order_relaxed);
    // A next block that is not the consumer's stays out of its reach (the
    // consumer never passes the producer), so the answer holds until the push.
    const Block* const next = block->next.load (std::memory_order_relaxed);
    return hasRoom (*block) || next != frontBlock.load (std::memory_order_seq_cst);
}

void EventQueue::reserve (size_t events)
{
    // New empty blocks go right after the producer's block, where the
    // producer moves on to them before it reaches the consumer's block.
    while (capacity < events)
        growAfter (*tailBlock.load (std::memory_order_relaxed));
}

EventQueue::Block* EventQueue::growAfter (Block& block)
{
    largestBlockSize *= 2;
    Block* const fresh = new Block (largestBlockSize);
    fresh->next.store (block.next.load (std::memory_order_relaxed), std::memory_order_relaxed);
    block.next.store (fresh, std::memory_order_release);
    capacity += largestBlockSize - 1;
    ++numBlocks;
    return fresh;
}

bool EventQueue::pop (Event*& event)
{
    Block* block = frontBlock.load (std::memory_order_relaxed);
    for (;;)
    {
        if (tryPop (*block, event))
            return true;
        if (block == tailBlock.load (std::memory_order_seq_cst))
            return false;
        // The producer has moved on, maybe after a last push into this block.
        if (tryPop (*block, event))
            return true;
        // It pushed into the next block before it published the move.
        block = block->next.load (std::memory_order_acquire);
        frontBlock.store (block, std::memory_order_seq_cst);
    }
}

bool EventQueue::isEmpty() const
{
    const Block* block = frontBlock.load (std::memory_order_relaxed);
    if (hasEvents (*block))
        return false;
    // An empty block that the producer has left is followed by a full one.
    return block == tailBlock.load (std::memory_order_seq_cst) && ! hasEvents (*block);
}

bool EventQueue::hasRoom (const Block& block)
{
    const size_t tail = block.tail.load (std::memory_order_relaxed);
    return ((tail + 1) & block.mask) != block.front.load (std::memory_order_acquire);
}

bool EventQueue::tryPush (Block& block, Event* event)
{
    const size_t tail = block.tail.load (std::memory_order_relaxed);
    const size_t nextTail = (tail + 1) & block.mask;
    if (nextTail == block.front.load (std::memory_order_acquire))
        return false; // full: the last free slot stays empty
    block.slots[tail] = event;
    block.tail.store (nextTail, std::memory_order_release);
    return true;
}

bool EventQueue::tryPop (Block& block, Event*& event)
{
    const size_t front = block.front.load (std::memory_order_relaxed);
    if (front == block.tail.load (std::memory_order_acquire))
        return false;
    event = block.slots[front];
    block.front.store ((front + 1) & block.mask, std::memory_order_release);
    return true;
}

bool EventQueue::hasEvents (const Block& block)
{
    return block.front.load (std::memory_order_relaxed) != block.tail.load (std::memory_order_acquire);
}

} // namespace tovrin
