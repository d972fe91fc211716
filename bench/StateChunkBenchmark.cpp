// Speed of the state chunk reader against the size of the chunk.
//
// BM_ReadManyEmptyAttributes reads chunks of 1 000, 10 000 and 100 000 empty
// attributes (names of three letters: 7 bytes each, 0.7 MB for the largest)
// in the same iteration, the smaller ones as many times as it takes to read
// as many attributes as the largest holds. It reports the thread's CPU time
// per attribute for each size and the ratios of the larger sizes to the
// smallest: a reader that is linear in the number of attributes gives ratios
// near 1, a quadratic one about 10 and 100.
//
// The largest chunk reads into several MB, which glibc maps fresh from the
// kernel for every read and gives back after it, while the smaller ones reuse
// the heap. On a virtual machine the page faults of that cost more than the
// reading (ten times its time here); they grow with the bytes, not with the
// reader's work, so the program keeps freed memory in the process and the
// figures measure the reader.

#include "tovrin/core/StateChunk.h"

#include <benchmark/benchmark.h>

#include <time.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr std::size_t sizes[] = { 1000, 10000, 100000 };
constexpr std::size_t largest = 100000;

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double> (now.tv_sec) + 1e-9 * static_cast<double> (now.tv_nsec);
}

// Three letters of 52, distinct for every index below 52^3.
std::string attributeName (std::size_t index)
{
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name;

    for (int k = 0; k < 3; ++k, index /= 52)
        name += letters[index % 52];

    return name;
}

std::vector<char> chunkOfEmptyAttributes (std::size_t count)
{
    tovrin::StateChunk chunk ("Murvane");

    for (std::size_t i = 0; i < count; ++i)
        chunk.setAttribute (attributeName (i), "");

    return chunk.write();
}

void BM_ReadManyEmptyAttributes (benchmark::State& state)
{
    std::vector<std::vector<char>> chunks;

    for (const auto size : sizes)
        chunks.push_back (chunkOfEmptyAttributes (size));

    double seconds[std::size (sizes)] = {};

    for (auto _ : state)
    {
        for (std::size_t s = 0; s < std::size (sizes); ++s)
        {
            const double start = threadSeconds();

            for (std::size_t repeat = 0; repeat < largest / sizes[s]; ++repeat)
            {
                const auto read = tovrin::StateChunk::read (chunks[s].data(), chunks[s].size());

                if (! read || read->getAttributes().size() != sizes[s])
                    state.SkipWithError ("a chunk was not read");

                benchmark::DoNotOptimize (read);
            }

            seconds[s] += threadSeconds() - start;
        }
    }

    // Every size read the same number of attributes per iteration.
    const double attributes = static_cast<double> (state.iterations()) * static_cast<double> (largest);
    const double perAttribute[] = { seconds[0] / attributes, seconds[1] / attributes, seconds[2] / attributes };

    state.counters["ns_per_attribute_1k"] = 1e9 * perAttribute[0];
    state.counters["ns_per_attribute_10k"] = 1e9 * perAttribute[1];
    state.counters["ns_per_attribute_100k"] = 1e9 * perAttribute[2];
    state.counters["ratio_10k_to_1k"] = perAttribute[1] / perAttribute[0];
    state.counters["ratio_100k_to_1k"] = perAttribute[2] / perAttribute[0];
}
BENCHMARK (BM_ReadManyEmptyAttributes)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// BM_RefuseThousandsOfAttributes reads a chunk of 60 000 empty attributes
// the way the plug-in base does, with room for 268 (its parameters and the
// allowance for a later version's), against reading it whole in the same
// iteration. It reports the refusal's CPU time and its ratio to the whole
// read: the refusal stops at the 269th attribute, so what is left is one
// pass over the text's characters.
void BM_RefuseThousandsOfAttributes (benchmark::State& state)
{
    constexpr std::size_t attributes = 60000;
    constexpr std::size_t room = 268;
    const auto chunk = chunkOfEmptyAttributes (attributes);
    double refusing = 0.0, reading = 0.0;

    for (auto _ : state)
    {
        auto refusal = tovrin::StateChunk::Refusal::none;
        double start = threadSeconds();
        const auto refused = tovrin::StateChunk::read (chunk.data(), chunk.size(), room, refusal);
        refusing += threadSeconds() - start;

        start = threadSeconds();
        const auto whole = tovrin::StateChunk::read (chunk.data(), chunk.size());
        reading += threadSeconds() - start;

        if (refused || refusal != tovrin::StateChunk::Refusal::tooManyAttributes || ! whole)
            state.SkipWithError ("the chunk was not refused, or not read whole");

        benchmark::DoNotOptimize (refused);
        benchmark::DoNotOptimize (whole);
    }

    const double iterations = static_cast<double> (state.iterations());
    state.counters["refusal_ms"] = 1e3 * refusing / iterations;
    state.counters["whole_read_ms"] = 1e3 * reading / iterations;
    state.counters["ratio_refusal_to_whole_read"] = refusing / reading;
}
BENCHMARK (BM_RefuseThousandsOfAttributes)->Unit (benchmark::kMillisecond)->MinTime (2.0);

} // namespace

int main (int argc, char** argv)
{
#ifdef __GLIBC__
    mallopt (M_MMAP_THRESHOLD, 32 << 20); // the largest glibc allows
    mallopt (M_TRIM_THRESHOLD, 256 << 20);
#endif

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
