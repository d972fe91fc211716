#pragma once

#include <cstddef>

/** Counts the heap allocations and frees made on the current thread while an
    instance lives. The test program replaces the global operator new and
    malloc for this, or, under a sanitizer, which replaces them itself, counts
    through the sanitizer's allocator hooks. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const;
    std::size_t getFrees() const;

    /** The largest block asked for, in bytes. */
    std::size_t getLargest() const;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
};
