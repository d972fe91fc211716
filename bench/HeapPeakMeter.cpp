/*
 * Replaces the global operator new and delete to keep a count of live bytes and its highest value,
 * both shared by all threads. A meter restarts the peak at the current count and reports the rise
 * above it.
 */
#include "HeapPeakMeter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<std::size_t> liveBytes { 0 };
std::atomic<std::size_t> peakBytes { 0 };

// Each block carries its size in front of it, so that every delete can
// count it.
constexpr std::size_t header = alignof (std::max_align_t);

void* countedAllocate (std::size_t size)
{
    // The header is one maximal alignment long, so the address handed out stays as aligned as
    // malloc's; only the requested size is counted.
    auto* block = static_cast<unsigned char*> (std::malloc (size + header));

    if (block == nullptr)
        throw std::bad_alloc();

    *reinterpret_cast<std::size_t*> (block) = size;
    const std::size_t now = liveBytes.fetch_add (size) + size;
    std::size_t peak = peakBytes.load();

    // A failed exchange reloads peak, so the loop ends once this total is stored or another
    // thread's is at least as high.
    while (now > peak && ! peakBytes.compare_exchange_weak (peak, now))
    {
    }

    return block + header;
}

void countedFree (void* p) noexcept
{
    if (p == nullptr)
        return;

    auto* block = static_cast<unsigned char*> (p) - header;
    // The size must be read before free releases the header holding it.
    liveBytes.fetch_sub (*reinterpret_cast<std::size_t*> (block));
    std::free (block);
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
void operator delete (void* p) noexcept { countedFree (p); }
void operator delete[] (void* p) noexcept { countedFree (p); }
void operator delete (void* p, std::size_t) noexcept { countedFree (p); }
void operator delete[] (void* p, std::size_t) noexcept { countedFree (p); }

HeapPeakMeter::HeapPeakMeter() : start (liveBytes.load())
{
    peakBytes.store (start);
}

std::size_t HeapPeakMeter::getPeakBytes() const
{
    return peakBytes.load() - start;
}

std::size_t HeapPeakMeter::getLiveBytes()
{
    return liveBytes.load();
}
