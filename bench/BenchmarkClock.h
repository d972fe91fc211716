#pragma once

#include <time.h>

#include <chrono>

/** Wall-clock time and CPU time together, so that a benchmark can report
    both. CpuClock is CLOCK_THREAD_CPUTIME_ID for work on the calling thread,
    CLOCK_PROCESS_CPUTIME_ID for work spread over threads. */
template <clockid_t CpuClock>
struct BenchmarkClock
{
    double wall;
    double cpu;

    static BenchmarkClock now()
    {
        timespec cpuTime {};
        clock_gettime (CpuClock, &cpuTime);
        const auto wallTime = std::chrono::steady_clock::now().time_since_epoch();
        return { std::chrono::duration<double> (wallTime).count(),
                 static_cast<double> (cpuTime.tv_sec) + 1e-9 * static_cast<double> (cpuTime.tv_nsec) };
    }

    BenchmarkClock since (const BenchmarkClock& start) const { return { wall - start.wall, cpu - start.cpu }; }
    BenchmarkClock operator+ (const BenchmarkClock& other) const { return { wall + other.wall, cpu + other.cpu }; }
};

/** Time of work on the calling thread. */
using ThreadClock = BenchmarkClock<CLOCK_THREAD_CPUTIME_ID>;

/** Time of work on any thread of the process. */
using ProcessClock = BenchmarkClock<CLOCK_PROCESS_CPUTIME_ID>;
