// Speed of the pitch detector.
//
// BM_PitchFftVsDirectSum detects the pitch of a 20 s, 44.1 kHz tone (eight
// harmonics of 196 Hz with a slow vibrato and a little noise), as the editor
// does for a chosen sample: 300 blocks of 2940 samples. In the same
// iteration the reference detects it with the autocorrelation summed
// directly at every lag of every block, as the detector did before it used
// FFTs. Everything else (filtering, lag search, refinement, combination) is
// the same on both sides, and both must find the same pitch. It reports the
// ratio of the reference's time to ours (target: at least 10), from the
// thread's CPU time and from wall-clock time (the _wall counters), and how
// many seconds of audio the detector reads per second.

#include "instrument/vask/PitchDetector.h"

#include "BenchmarkClock.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double seconds = 20.0;
constexpr double pitch = 196.0;

std::vector<float> testTone()
{
    std::vector<float> out ((std::size_t) (seconds * sampleRate));
    std::mt19937 generator (5);
    std::uniform_real_distribution<double> noise (-0.01, 0.01);
    double phase = 0.0;

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        double sum = noise (generator);

        for (int h = 1; h <= 8; ++h)
            sum += 0.25 / h * std::sin (h * phase);

        out[i] = (float) sum;
        const double t = (double) i / sampleRate;
        phase += 2.0 * M_PI * pitch * (1.0 + 0.003 * std::sin (2.0 * M_PI * 5.0 * t)) / sampleRate;
    }

    return out;
}

using Clock = ThreadClock;

/** Detects the pitch of a fresh copy of the tone (the detector filters in
    place) into found and returns the time it took, the copy excluded. */
Clock timedDetection (vask::PitchDetector& detector, const std::vector<float>& tone, double& found)
{
    std::vector<float> samples = tone;
    const Clock start = Clock::now();
    found = detector.detectPitch (samples.data(), (int) samples.size());
    const Clock time = Clock::now().since (start);
    benchmark::DoNotOptimize (found);
    return time;
}

void BM_PitchFftVsDirectSum (benchmark::State& state)
{
    const std::vector<float> tone = testTone();

    vask::PitchDetector byFft;
    vask::PitchDetector bySum;
    bySum.autocorrelation = vask::PitchDetector::Autocorrelation::directSum;

    // One detection first, so that the transform's plan is made.
    double found = 0.0;
    double foundBySum = 0.0;
    timedDetection (byFft, tone, found);

    Clock fftTime {};
    Clock sumTime {};

    for (auto _ : state)
    {
        const Clock thisDetection = timedDetection (byFft, tone, found);
        sumTime = sumTime + timedDetection (bySum, tone, foundBySum);
        fftTime = fftTime + thisDetection;
        state.SetIterationTime (thisDetection.wall);

        if (foundBySum != found)
        {
            state.SkipWithError ("the direct sum found another pitch");
            return;
        }
    }

    const auto iterations = (double) state.iterations();
    state.counters["pitch_Hz"] = found;
    state.counters["fft_cpu_ms"] = 1000.0 * fftTime.cpu / iterations;
    state.counters["direct_sum_cpu_ms"] = 1000.0 * sumTime.cpu / iterations;
    state.counters["ratio"] = sumTime.cpu / fftTime.cpu;
    state.counters["ratio_wall"] = sumTime.wall / fftTime.wall;
    state.counters["realtime_factor"] = seconds * iterations / fftTime.cpu;
}
BENCHMARK (BM_PitchFftVsDirectSum)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);

} // namespace

BENCHMARK_MAIN();
