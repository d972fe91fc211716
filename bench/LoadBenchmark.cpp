// Cost of loading a sample, end to end, against the analysis alone.
//
// BM_LoadVsAnalysis restores a state chunk that names a 10 s, 44.1 kHz,
// 16-bit stereo WAV of 30 harmonics with noise, as a host does: the job
// reads the file, makes it mono, analyses it at 40 Hz and sorts the
// partials, the processor builds and publishes the voices' sound, and one
// block is rendered so that the audio side takes it. In the same iteration
// the reference analyses the same mono samples alone with
// Additive::Analyzer (40). It reports the ratio of the two (target: at most
// 1.15), from the process's CPU time, which counts the job's thread, and
// from wall-clock time (the _wall counters). To tell where the difference
// goes, the iteration also runs the analysis job by itself (read, reduce,
// analyse, sort: job_cpu_ms); the rest of the load is the voices' sound.
//
// What a load replaces (the previous partials, and the previous sound once
// the audio side gives it back) is freed after the load, while the new sound
// plays. Each iteration waits for that outside the timed parts, so that it
// falls into neither the load nor the reference, and reports it
// (free_cpu_ms, and ratio_with_free counting it as part of the load); the
// job's partials are freed outside its timing too.
//
// BM_LoadPeakMemory loads the same file (and one of 60 s) once and reports the
// peak of heap memory allocated through operator new during the load (the
// samples, the analysis buffers except FFTW's own, the partials and the
// voices' sound), the same for the analysis job by itself and for the
// analysis alone, the process's peak resident size, and what the loaded
// sound holds per second of sample (held_MiB_per_s: its playback records,
// the project's copy and the rest of the installed sound; target: at most 2).

#include "additive/analysis/Analyzer.h"
#include "instrument/MurvaneAudioProcessor.h"

#include "BenchmarkClock.h"
#include "HeapPeakMeter.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double seconds = 10.0;   // of the sample timed
constexpr double resolution = 40.0;
constexpr int blockSize = 512;

// Wall-clock time and the CPU time of the whole process: the load runs on
using Clock = ProcessClock;

/** The sample, written once: 30 harmonics of 220 Hz falling as 1/h, each
    side with its own phases and its own white noise. Removed at exit. */
class RichSample
{
public:
    explicit RichSample (double length)
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("murvane-load-benchmark", ".wav", false))
    {
        const int frames = static_cast<int> (length * sampleRate);
        juce::AudioBuffer<float> audio (2, frames);
        std::mt19937 generator (11);
        std::uniform_real_distribution<double> noise (-0.01, 0.01);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < frames; ++i)
            {
                const double t = i / sampleRate;
                double x = noise (generator);

                for (int h = 1; h <= 30; ++h)
                    x += 0.15 / h * std::sin (2.0 * M_PI * 220.0 * h * t + 0.7 * h * c);

                audio.setSample (c, i, static_cast<float> (x));
            }
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    ~RichSample() { file.deleteFile(); }

    /** The state a host saved with this sample chosen. */
    juce::MemoryBlock state() const
    {
        MurvaneAudioProcessor source;
        const std::string path = file.getFullPathName().toStdString();
        source.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
        source.getParameterSet().set ("Frequency Resolution", resolution, nullptr);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    const juce::File file;
};

const RichSample& richSample (int length = static_cast<int> (seconds))
{
    if (length == 60)
    {
        static const RichSample minute (60.0);
        return minute;
    }

    static const RichSample sample (seconds);
    return sample;
}

/** A processor as a host runs it, quiet about its loads. */
struct LoadingHost
{
    LoadingHost()
    {
        processor.prepareToPlay (sampleRate, blockSize);
        processor.setShowsLoadingWindows (false);
    }

    /** Restores the state, waits for the load (once the host plays,
        restores load in the background) and renders one block, which
        installs the sound. */
    void load (const juce::MemoryBlock& state)
    {
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        processor.waitForLoad();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    MurvaneAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
};

/** The job's request for a sample file at the benchmarks' resolution. */
SampleAnalyzer::Request requestFor (const juce::File& file)
{
    SampleAnalyzer::Request request;
    request.filePath = file.getFullPathName();
    request.frequencyResolution = resolution;
    return request;
}

/** The mono samples the job analyses, kept by a run of its own. */
std::vector<double> monoSamples (SampleAnalyzer::Request request)
{
    request.keepsSamples = true;
    return SampleAnalyzer().run (request).samples;
}

void BM_LoadVsAnalysis (benchmark::State& state)
{
    const auto saved = richSample().state();
    LoadingHost host;

    // One load first, so that both sides run with their plans made; its
    // samples are the reference's input.
    host.load (saved);

    if (! host.processor.isSampleLoaded())
    {
        state.SkipWithError ("the sample did not load");
        return;
    }

    std::size_t partials = 0;

    SampleAnalyzer job;
    const auto request = requestFor (richSample().file);
    const std::vector<double> mono = monoSamples (request);

    Clock loadTime {};
    Clock analysisTime {};
    Clock jobTime {};
    Clock freeTime {};

    for (auto _ : state)
    {
        Clock start = Clock::now();
        host.load (saved);
        const Clock thisLoad = Clock::now().since (start);
        benchmark::DoNotOptimize (host.buffer.getReadPointer (0));

        // Waits for the loading thread if it is freeing them already.
        start = Clock::now();
        host.processor.getSynthesiser().freeRetiredSounds();
        const Clock thisFree = Clock::now().since (start);

        start = Clock::now();
        {
            Additive::Analyzer analyzer (resolution);
            analyzer.analyze (mono, sampleRate);
            partials = analyzer.partials().size();
            benchmark::DoNotOptimize (partials);
        }
        const Clock thisAnalysis = Clock::now().since (start);

        start = Clock::now();
        const auto result = job.run (request);
        benchmark::DoNotOptimize (result.partials.size());
        const Clock thisJob = Clock::now().since (start);

        loadTime = loadTime + thisLoad;
        analysisTime = analysisTime + thisAnalysis;
        jobTime = jobTime + thisJob;
        freeTime = freeTime + thisFree;
        state.SetIterationTime (thisLoad.wall);
    }

    const auto iterations = static_cast<double> (state.iterations());
    state.counters["partials"] = static_cast<double> (partials);
    state.counters["load_cpu_ms"] = 1000.0 * loadTime.cpu / iterations;
    state.counters["analysis_cpu_ms"] = 1000.0 * analysisTime.cpu / iterations;
    state.counters["job_cpu_ms"] = 1000.0 * jobTime.cpu / iterations;
    state.counters["free_cpu_ms"] = 1000.0 * freeTime.cpu / iterations;
    state.counters["ratio"] = loadTime.cpu / analysisTime.cpu;
    state.counters["ratio_with_free"] = (loadTime.cpu + freeTime.cpu) / analysisTime.cpu;
    state.counters["load_wall_ms"] = 1000.0 * loadTime.wall / iterations;
    state.counters["analysis_wall_ms"] = 1000.0 * analysisTime.wall / iterations;
    state.counters["ratio_wall"] = loadTime.wall / analysisTime.wall;
}
BENCHMARK (BM_LoadVsAnalysis)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (5.0);

void BM_LoadPeakMemory (benchmark::State& state)
{
    const auto& sample = richSample (static_cast<int> (state.range (0)));
    const auto saved = sample.state();
    std::size_t peakDuringLoad = 0;
    std::size_t heldAfterLoad = 0;
    std::size_t peakDuringJob = 0;
    std::size_t peakDuringAnalysis = 0;
    std::vector<double> mono;

    mono = monoSamples (requestFor (sample.file));

    for (auto _ : state)
    {
        {
            // A fresh processor: nothing of an earlier load is kept.
            LoadingHost host;
            const HeapPeakMeter meter;

            host.load (saved);

            peakDuringLoad = meter.getPeakBytes();

            // What the loaded sound holds: what the load left allocated
            // once it has freed what it replaced.
            host.processor.getSynthesiser().freeRetiredSounds();
            heldAfterLoad = HeapPeakMeter::getLiveBytes() - meter.getStartBytes();
        }

        {
            SampleAnalyzer job;
            const auto request = requestFor (sample.file);
            const HeapPeakMeter meter;

            job.run (request);

            peakDuringJob = meter.getPeakBytes();
        }

        const HeapPeakMeter meter;

        {
            Additive::Analyzer analyzer (resolution);
            analyzer.analyze (mono, sampleRate);
        }

        peakDuringAnalysis = meter.getPeakBytes();
    }

    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);

    const double mebibyte = 1024.0 * 1024.0;
    state.counters["load_peak_heap_MiB"] = static_cast<double> (peakDuringLoad) / mebibyte;
    state.counters["held_MiB_per_s"] = static_cast<double> (heldAfterLoad) / mebibyte / static_cast<double> (state.range (0));
    state.counters["job_peak_heap_MiB"] = static_cast<double> (peakDuringJob) / mebibyte;
    state.counters["analysis_peak_heap_MiB"] = static_cast<double> (peakDuringAnalysis) / mebibyte;
    state.counters["peak_ratio"] = static_cast<double> (peakDuringLoad) / static_cast<double> (peakDuringAnalysis);
    state.counters["max_rss_MiB"] = static_cast<double> (usage.ru_maxrss) / 1024.0;
}
BENCHMARK (BM_LoadPeakMemory)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace

int main (int argc, char** argv)
{
    // JUCE started as a host starts it.
    const juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
