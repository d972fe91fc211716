// Counts every allocation through the global operator new, to show that
// rendering allocates nothing once a voice is set up. The replacement only
// counts and forwards to malloc, so other tests in this program run as usual.

#include "additive/synthesis/RealTimeSynthesizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
    std::atomic<long> allocationCount { 0 };

    void* countedAllocation (std::size_t size) noexcept
    {
        ++allocationCount;
        return std::malloc (size == 0 ? 1 : size);
    }

    void* countedAllocationOrThrow (std::size_t size)
    {
        if (void* memory = countedAllocation (size))
            return memory;

        throw std::bad_alloc();
    }
}

// Every non-aligned form, so that whatever one form allocates another frees.
void* operator new (std::size_t size) { return countedAllocationOrThrow (size); }
void* operator new[] (std::size_t size) { return countedAllocationOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation (size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }
void operator delete[] (void* memory, const std::nothrow_t&) noexcept { std::free (memory); }

using namespace Additive;

TEST (RealTimeSynthesizer, RenderingAllocatesNothingWhateverTheBlockSize)
{
    // Partials that start, overlap and end at different times, some during
    // the measured blocks, every other one with noise, whose amount changes.
    PartialList list;

    for (int p = 0; p < 40; ++p)
    {
        Partial partial;
        const double start = 0.005 * p;

        for (int b = 0; b < 20; ++b)
            partial.insert (start + 0.0125 * b, Breakpoint (100.0 + 150.0 * p, 0.01, p % 2 == 0 ? 0.0 : 0.3, 0.0));

        list.push_back (partial);
    }

    std::vector<float> buffer (10000);
    RealTimeSynthesizer synth;
    synth.prepare (48000.0, 512);
    synth.setup (RealTimeSynthesizer::buildPartialStructs (list), 440.0);
    synth.setPitch (523.25);

    const long before = allocationCount;

    for (int block = 0; block < 60; ++block)
    {
        synth.setNoiseAmount (block < 20 ? 0.0 : 1.0);
        synth.process (buffer.data(), block % 3 == 0 ? 512 : 100);
    }

    synth.reset();
    synth.setNoiseSeed (77);
    synth.setPitch (330.0);

    // Longer than prepared for: rendered in pieces, still without memory.
    for (int block = 0; block < 60; ++block)
        synth.process (buffer.data(), 8192 - block);

    synth.process (buffer.data(), 10000);
    EXPECT_EQ (allocationCount - before, 0);
}

TEST (RealTimeSynthesizer, FormantsAllocateNothing)
{
    // Harmonics whose amplitudes fall with frequency, played an octave up
    // with the Formant turning from none to all.
    PartialList list;

    for (int h = 1; h <= 30; ++h)
    {
        Partial partial;
        for (int b = 0; b < 100; ++b)
            partial.insert (0.005 * b, Breakpoint (200.0 * h, 0.1 / h, 0.0, 0.0));
        list.push_back (partial);
    }

    std::vector<float> buffer (1024);
    RealTimeSynthesizer synth;
    synth.prepare (48000.0, 512);
    auto sound = SynthesizerSound::prepare (RealTimeSynthesizer::buildPartialStructs (list), 200.0,
                                            RealTimeSynthesizer::admissionWindow (48000.0));
    sound.envelope = SpectralEnvelope::build (list);
    synth.install (sound);
    synth.setPitch (400.0);

    const long before = allocationCount;

    for (int block = 0; block < 80; ++block)
    {
        synth.setFormantAmount (block / 40.0);
        synth.process (buffer.data(), block % 3 == 0 ? 512 : 100);
    }

    EXPECT_EQ (allocationCount - before, 0);
}
