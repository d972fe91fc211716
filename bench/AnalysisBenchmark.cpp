// Speed and memory of the spectral analysis.
//
// BM_AnalysisVsFftOnly analyses a 10 s, 44.1 kHz harmonic tone with vibrato
// at a resolution of 40 Hz and, in the same iteration, runs the FFT-only
// bound on one thread: as many frames as the analysis had, each doing just
// the two length-16384 transforms. It reports the ratio of the two times
// (target: at most 2.5) and the real-time factor, seconds of audio analysed
// per second (target: at least 40), both from CPU time, which the other work
// on a shared machine disturbs least, and from wall-clock time (the _wall
// counters). BM_NoisyAnalysisVsFftOnly does the same for white noise with
// four partials in it, whose frames have hundreds of peaks to pick, thin and
// give bandwidth (target: at most 2). The argument is the analysis's thread
// count: 1, where the CPU time is the thread's, and 0 for the default, the
// machine's cores, where it is the process's and ratio_wall shows what the
// pool gains.
//
// BM_RichSamplePeakMemory analyses a 20 s tone of 60 harmonics plus noise
// once per iteration and reports the peak of heap memory allocated through
// operator new during the analysis (the partials and all analysis buffers
// except FFTW's own, which is two transforms of 16 bytes per point), and
// the process's peak resident size; on one thread (argument 1) and on the
// machine's cores (0), where every thread has a spectrum of its own.

#include "additive/analysis/Analyzer.h"
#include "additive/analysis/FourierTransform.h"
#include "additive/model/PhaseCorrection.h"

#include "BenchmarkClock.h"
#include "HeapPeakMeter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;

// Harmonics of f0 with amplitudes falling as 1/h, a vibrato of vibratoDepth
// (relative) at 5 Hz, and optional white noise.
std::vector<double> testTone (double seconds, double f0, int harmonics, double vibratoDepth, double noise)
{
    std::vector<double> out (static_cast<std::size_t> (seconds * sampleRate), 0.0);
    std::mt19937 generator (7);
    std::uniform_real_distribution<double> uniform (-noise, noise);
    double phase = 0.0;

    for (std::size_t n = 0; n < out.size(); ++n)
    {
        const double t = static_cast<double> (n) / sampleRate;
        double x = noise > 0.0 ? uniform (generator) : 0.0;

        for (int h = 1; h * f0 < 0.45 * sampleRate && h <= harmonics; ++h)
            x += 0.3 / h * std::cos (h * phase);

        out[n] = x;
        const double f = f0 * (1.0 + vibratoDepth * std::sin (Additive::twoPi * 5.0 * t));
        phase = std::fmod (phase + Additive::twoPi * f / sampleRate, Additive::twoPi);
    }

    return out;
}

using Clock = ThreadClock;

// The analysis's frame count for this signal: one frame every hop, starting
// at the first sample.
std::size_t frameCount (std::size_t numSamples, double hopTime)
{
    const auto hop = static_cast<std::size_t> (hopTime * sampleRate);
    return (numSamples + hop - 1) / hop;
}

// Analyses signal once per iteration and, in the same iteration, runs the
// FFT-only bound for as many frames on one thread. The benchmark's argument
// is the analysis's thread count, 0 for the default (the machine's cores);
// with more than one thread the CPU time is the whole process's.
void analysisVsFftOnly (benchmark::State& state, const std::vector<double>& signal)
{
    const double resolution = 40.0;
    const double audioSeconds = static_cast<double> (signal.size()) / sampleRate;

    Additive::Analyzer analyzer (resolution);

    if (state.range (0) > 0)
        analyzer.setThreads (static_cast<std::size_t> (state.range (0)));

    const bool onOneThread = analyzer.threads() == 1;
    const std::size_t frames = frameCount (signal.size(), analyzer.hopTime());

    Additive::FourierTransform a (16384);
    Additive::FourierTransform b (16384);

    for (std::size_t i = 0; i < a.size(); ++i)
    {
        a[i] = { std::sin (0.1 * i), std::cos (0.3 * i) };
        b[i] = { std::cos (0.2 * i), std::sin (0.7 * i) };
    }

    // One analysis first, so that both sides run with their plans made.
    analyzer.analyze (signal, sampleRate);

    Clock analysisTime {};
    Clock fftTime {};

    for (auto _ : state)
    {
        const Clock start = Clock::now();
        const ProcessClock processStart = ProcessClock::now();
        analyzer.analyze (signal, sampleRate);
        const ProcessClock thisProcess = ProcessClock::now().since (processStart);
        Clock thisAnalysis = Clock::now().since (start);

        if (! onOneThread)
            thisAnalysis.cpu = thisProcess.cpu;

        benchmark::DoNotOptimize (analyzer.partials().size());

        const Clock fftStart = Clock::now();

        for (std::size_t f = 0; f < frames; ++f)
        {
            a.transform();
            b.transform();
            benchmark::DoNotOptimize (a[1]);
            benchmark::DoNotOptimize (b[1]);
        }

        const Clock thisFft = Clock::now().since (fftStart);
        analysisTime = { analysisTime.wall + thisAnalysis.wall, analysisTime.cpu + thisAnalysis.cpu };
        fftTime = { fftTime.wall + thisFft.wall, fftTime.cpu + thisFft.cpu };
        state.SetIterationTime (thisAnalysis.wall);
    }

    const auto iterations = static_cast<double> (state.iterations());
    state.counters["threads"] = static_cast<double> (analyzer.threads());
    state.counters["frames"] = static_cast<double> (frames);
    state.counters["partials"] = static_cast<double> (analyzer.partials().size());
    state.counters["analysis_cpu_ms"] = 1000.0 * analysisTime.cpu / iterations;
    state.counters["fft_only_cpu_ms"] = 1000.0 * fftTime.cpu / iterations;
    state.counters["ratio"] = analysisTime.cpu / fftTime.cpu;
    state.counters["realtime_factor"] = audioSeconds * iterations / analysisTime.cpu;
    state.counters["ratio_wall"] = analysisTime.wall / fftTime.wall;
    state.counters["realtime_factor_wall"] = audioSeconds * iterations / analysisTime.wall;
}

void BM_AnalysisVsFftOnly (benchmark::State& state)
{
    analysisVsFftOnly (state, testTone (10.0, 220.0, 20, 0.01, 0.0));
}
BENCHMARK (BM_AnalysisVsFftOnly)->Arg (1)->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);

// White noise with a few partials in it: every frame has many peaks to pick,
// thin and give bandwidth, where the tone above has few.
void BM_NoisyAnalysisVsFftOnly (benchmark::State& state)
{
    analysisVsFftOnly (state, testTone (10.0, 220.0, 4, 0.01, 0.1));
}
BENCHMARK (BM_NoisyAnalysisVsFftOnly)->Arg (1)->Arg (0)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (3.0);

void BM_RichSamplePeakMemory (benchmark::State& state)
{
    const std::vector<double> rich = testTone (20.0, 110.0, 60, 0.005, 0.01);
    std::size_t breakpoints = 0;
    std::size_t partials = 0;
    std::size_t peakDuringAnalysis = 0;

    for (auto _ : state)
    {
        const HeapPeakMeter meter;

        {
            Additive::Analyzer analyzer (40.0);

            if (state.range (0) > 0)
                analyzer.setThreads (static_cast<std::size_t> (state.range (0)));

            analyzer.analyze (rich, sampleRate);

            partials = analyzer.partials().size();
            breakpoints = 0;

            for (const auto& p : analyzer.partials())
                breakpoints += p.numBreakpoints();
        }

        peakDuringAnalysis = meter.getPeakBytes();
    }

    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);

    state.counters["partials"] = static_cast<double> (partials);
    state.counters["breakpoints"] = static_cast<double> (breakpoints);
    state.counters["peak_heap_MiB"] = static_cast<double> (peakDuringAnalysis) / (1024.0 * 1024.0);
    state.counters["max_rss_MiB"] = static_cast<double> (usage.ru_maxrss) / 1024.0;
}
BENCHMARK (BM_RichSamplePeakMemory)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace

BENCHMARK_MAIN();
