// Cost of loading a sample, end to end, against the analysis alone.
//
// BM_LoadVsAnalysis restores a state chunk that names a 10 s, 44.1 kHz,
// 16-bit stereo WAV of 30 harmonics with noise, as a host does: the job
// reads the file, makes it mono, analyses it at 40 Hz and sorts the
// partials, the processor builds and publishes the voices' sound, and one
// block is rendered so that the audio side takes it. In the same iteration
// the reference analyses the same samples alone with Additive::Analyzer (40):
// the mid, and the side (half the difference of the channels), as the job
// does. It reports the ratio of the two (target: at most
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
// BM_StereoVsMono loads the same sample as the stereo file and as a mono
// file of its mid (the mean of its channels), and plays a chord of 16 notes
// for 2 s from each: a stereo sample's mid and side are analysed (and the
// side locked to the mid built for held notes), and every voice plays both
// (load_ratio, render_ratio; the side of this sample, whose channels differ
// in every harmonic's phase, has as many partials as the mid, so
// render_ratio_per_partial tells the cost of each partial), while a mono
// sample costs what it did.
//
// BM_LoadPeakMemory loads the same file (and one of 60 s, and a mono file of
// that one's mid) once and reports the peak of heap memory allocated through
// operator new during the load (the samples, the analysis buffers except
// FFTW's own, the partials and the voices' sound), the same for the analysis
// job by itself and for the analysis alone, the process's peak resident size,
// and what the loaded sound holds per second of sample (held_MiB_per_s: what
// it holds through operator new: its playback records, their breakpoints,
// the voices' room to play them and the rest of the installed sound; target:
// at most 2 for the stereo file), with what the records and the breakpoints
// take of it (records_MiB_per_s, breakpoints_MiB_per_s; rest_MiB_per_s is
// the voices' room, most of it). The project's copy lies in memory that
// operator new does not count (juce::MemoryBlock's), as does the voices'
// over-aligned room for their lanes: copy_MiB_per_s tells the copy apart.
//
// BM_NoiseLoadPeakMemory restores a state naming 20 s of white noise (16-bit
// mono) at the finest resolution, 30 Hz, and renders a block: before the
// host prepares, as most hosts do (prepared_first 0: the sound is made
// without a rate, then again for the rate once it comes), or after, as
// murvane-render does (1: made once, for the rate). A noise makes more
// breakpoints for its length than any other sample (breakpoints_per_frame:
// at most one per sample frame), so it tells what a load costs per second
// of sample at worst: the peak of heap memory (load_peak_MiB_per_s, and
// peak_GiB_at_2p25_frames, the same for the 2^25 frames of a 761 s noise:
// target under 1) and what the loaded sound then holds (held_MiB_per_s).
// What bounds them is each breakpoint's bytes at each stage: the analysis'
// partials (partials_B_per_breakpoint, their list nodes included) and the
// loaded sound (held_B_per_breakpoint, its records' share included). The
// reference, in the same run, is the analysis of the same samples alone:
// peak_ratio is the load's peak over the analysis' own (its partials and
// buffers), held_ratio what the sound holds over what the analysis'
// partials held.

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
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <set>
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
    /** mono: the mean of the two channels, in one. */
    explicit RichSample (double length, bool mono = false)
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

        if (mono)
        {
            audio.addFrom (0, 0, audio, 1, 0, frames);
            audio.applyGain (0, 0, frames, 0.5f);
            audio.setSize (1, frames, true);
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            file.createOutputStream().release(), sampleRate, (unsigned int) audio.getNumChannels(), mono ? 32 : 16, {}, 0));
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

const RichSample& richSample (int length = static_cast<int> (seconds), bool mono = false)
{
    if (length == 60 && mono)
    {
        static const RichSample minuteOfMid (60.0, true);
        return minuteOfMid;
    }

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

/** The mid's samples the job analyses, kept by a run of its own. */
std::vector<double> monoSamples (SampleAnalyzer::Request request)
{
    request.keepsSamples = true;
    return SampleAnalyzer().run (request).samples;
}

/** The side of a stereo file as the job takes it: half left minus right. */
std::vector<double> sideSamples (const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    std::vector<double> side ((size_t) audio.getNumSamples());

    for (size_t i = 0; i < side.size(); ++i)
        side[i] = 0.5 * ((double) audio.getSample (0, (int) i) - (double) audio.getSample (1, (int) i));

    return side;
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
    const std::vector<double> side = sideSamples (richSample().file);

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
            Additive::Analyzer sideAnalyzer (resolution);
            sideAnalyzer.analyze (side, sampleRate);
            partials += sideAnalyzer.partials().size();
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

/** CPU time of rendering 2 s of a 16-note chord held, in blocks. */
double renderChord (LoadingHost& host)
{
    juce::MidiBuffer chord;

    for (int i = 0; i < MurvaneAudioProcessor::numVoices; ++i)
        chord.addEvent (juce::MidiMessage::noteOn (1, 48 + 2 * i, (juce::uint8) 100), 0);

    const Clock start = Clock::now();
    host.processor.processBlock (host.buffer, chord);

    for (int done = blockSize; done < (int) (2.0 * sampleRate); done += blockSize)
    {
        juce::MidiBuffer none;
        host.processor.processBlock (host.buffer, none);
    }

    const double cpu = Clock::now().since (start).cpu;

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::allSoundOff (1), 0);
    host.processor.processBlock (host.buffer, off);
    return cpu;
}

void BM_StereoVsMono (benchmark::State& state)
{
    static const RichSample mono (seconds, true);
    const auto stereoState = richSample().state();
    const auto monoState = mono.state();
    LoadingHost stereoHost, monoHost;
    stereoHost.load (stereoState);
    monoHost.load (monoState);

    if (! stereoHost.processor.isSampleLoaded() || ! monoHost.processor.isSampleLoaded())
    {
        state.SkipWithError ("the sample did not load");
        return;
    }

    double stereoLoad = 0.0, monoLoad = 0.0, stereoRender = 0.0, monoRender = 0.0;

    for (auto _ : state)
    {
        Clock start = Clock::now();
        stereoHost.load (stereoState);
        stereoLoad += Clock::now().since (start).cpu;

        start = Clock::now();
        monoHost.load (monoState);
        monoLoad += Clock::now().since (start).cpu;

        stereoHost.processor.getSynthesiser().freeRetiredSounds();
        monoHost.processor.getSynthesiser().freeRetiredSounds();

        stereoRender += renderChord (stereoHost);
        monoRender += renderChord (monoHost);
    }

    const auto sound = stereoHost.processor.getInstalledSound();
    state.counters["mid_partials"] = static_cast<double> (sound->records->size());
    state.counters["side_partials"] = static_cast<double> (sound->sideRecords->size());
    state.counters["load_ratio"] = stereoLoad / monoLoad;
    state.counters["render_ratio"] = stereoRender / monoRender;
    // The same for each partial played: the side's cost is its own partials'.
    const auto monoPartials = static_cast<double> (monoHost.processor.getInstalledSound()->records->size());
    state.counters["render_ratio_per_partial"] =
        stereoRender / monoRender * monoPartials / static_cast<double> (sound->records->size() + sound->sideRecords->size());
    state.counters["render_cpu_ms"] = 1000.0 * stereoRender / static_cast<double> (state.iterations());
}
BENCHMARK (BM_StereoVsMono)->Unit (benchmark::kMillisecond)->Iterations (3);

/** What an installed sound's records and their breakpoints take, each
    block of breakpoints counted once however many records view it. */
struct RecordBytes
{
    std::size_t records = 0;
    std::size_t breakpoints = 0;

    explicit RecordBytes (const InstalledSound& sound)
    {
        std::set<const Additive::PlaybackPoints*> blocks;

        for (const auto* set : { &sound.records, &sound.sideRecords, &sound.heldSideRecords })
        {
            records += (*set)->capacity() * sizeof (Additive::PartialStruct);

            for (const auto& record : **set)
                blocks.insert (record.breakpoints.block);
        }

        for (const auto* block : blocks)
            breakpoints += block->points.capacity() * sizeof (Additive::PlaybackPoint)
                         + block->times.capacity() * sizeof (double)
                         + block->phases.capacity() * sizeof (Additive::PlaybackPoints::KeptPhase);
    }
};

void BM_LoadPeakMemory (benchmark::State& state)
{
    const auto& sample = richSample (static_cast<int> (state.range (0)), state.range (1) == 1);
    const auto saved = sample.state();
    std::size_t peakDuringLoad = 0;
    std::size_t heldAfterLoad = 0;
    std::size_t recordBytes = 0, breakpointBytes = 0, copyBytes = 0;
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

            const auto sound = host.processor.getInstalledSound();
            const RecordBytes bytes (*sound);
            recordBytes = bytes.records;
            breakpointBytes = bytes.breakpoints;
            copyBytes = sound->copy != nullptr ? sound->copy->flac.getSize() : 0;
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
    const double perSecond = 1.0 / mebibyte / static_cast<double> (state.range (0));
    state.counters["held_MiB_per_s"] = static_cast<double> (heldAfterLoad) * perSecond;
    // What it is made of: the records, their breakpoints, and the rest
    // (the voices' room, most of it). The copy is kept apart from what
    // operator new counts, so it is not in held_MiB_per_s.
    state.counters["records_MiB_per_s"] = static_cast<double> (recordBytes) * perSecond;
    state.counters["breakpoints_MiB_per_s"] = static_cast<double> (breakpointBytes) * perSecond;
    state.counters["rest_MiB_per_s"] = static_cast<double> (heldAfterLoad - recordBytes - breakpointBytes) * perSecond;
    state.counters["copy_MiB_per_s"] = static_cast<double> (copyBytes) * perSecond;
    state.counters["job_peak_heap_MiB"] = static_cast<double> (peakDuringJob) / mebibyte;
    state.counters["analysis_peak_heap_MiB"] = static_cast<double> (peakDuringAnalysis) / mebibyte;
    state.counters["peak_ratio"] = static_cast<double> (peakDuringLoad) / static_cast<double> (peakDuringAnalysis);
    state.counters["max_rss_MiB"] = static_cast<double> (usage.ru_maxrss) / 1024.0;
}
BENCHMARK (BM_LoadPeakMemory)
    ->ArgNames ({ "seconds", "channels" })
    ->Args ({ 10, 2 })
    ->Args ({ 60, 2 })
    ->Args ({ 60, 1 })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);

/** White noise, 16-bit mono: of all samples of its length, the one with the
    most partials. Removed at exit. */
class NoiseSample
{
public:
    explicit NoiseSample (double length)
        : file (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getNonexistentChildFile ("murvane-noise-benchmark", ".wav", false)),
          seconds (length)
    {
        const int frames = static_cast<int> (length * sampleRate);
        juce::AudioBuffer<float> audio (1, frames);
        std::mt19937 generator (25);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, noise (generator));

        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            file.createOutputStream().release(), sampleRate, 1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, frames);
    }

    ~NoiseSample() { file.deleteFile(); }

    /** The state a host saved with this sample chosen at resolution. */
    juce::MemoryBlock state (double analysisResolution) const
    {
        MurvaneAudioProcessor source;
        const std::string path = file.getFullPathName().toStdString();
        source.getParameterSet().setData ("Last Sample Path", path.data(), path.size(), nullptr);
        source.getParameterSet().set ("Frequency Resolution", analysisResolution, nullptr);

        juce::MemoryBlock block;
        source.getStateInformation (block);
        return block;
    }

    const juce::File file;
    const double seconds;
};

void BM_NoiseLoadPeakMemory (benchmark::State& state)
{
    constexpr double noiseResolution = 30.0;
    static const NoiseSample sample (20.0);
    const auto saved = sample.state (noiseResolution);
    std::vector<double> mono;

    {
        auto request = requestFor (sample.file);
        request.keepsSamples = true;
        mono = SampleAnalyzer().run (request).samples;
    }

    const bool preparedFirst = state.range (0) == 1;
    std::size_t loadPeak = 0, held = 0, analysisPeak = 0, partialsHeld = 0, breakpoints = 0, analysedBreakpoints = 0;

    for (auto _ : state)
    {
        {
            MurvaneAudioProcessor processor;
            processor.setShowsLoadingWindows (false);
            const HeapPeakMeter meter;

            if (preparedFirst)
                processor.prepareToPlay (sampleRate, blockSize);

            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            processor.waitForLoad();

            if (! preparedFirst)
            {
                processor.prepareToPlay (sampleRate, blockSize);
                processor.waitForLoad();
            }

            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            loadPeak = meter.getPeakBytes();
            processor.getSynthesiser().freeRetiredSounds();
            held = HeapPeakMeter::getLiveBytes() - meter.getStartBytes();

            // The partials' own, without the fades framing each record.
            for (const auto& record : *processor.getInstalledSound()->records)
                breakpoints += static_cast<std::size_t> (record.numBreakpoints() - 2);
        }

        const HeapPeakMeter meter;

        {
            Additive::Analyzer analyzer (noiseResolution);
            analyzer.analyze (mono, sampleRate);
            partialsHeld = HeapPeakMeter::getLiveBytes() - meter.getStartBytes();

            for (const auto& partial : analyzer.partials())
                analysedBreakpoints += partial.numBreakpoints();
        }

        analysisPeak = meter.getPeakBytes();
    }

    const double perSecond = 1.0 / (1024.0 * 1024.0 * sample.seconds);
    state.counters["breakpoints_per_frame"] = static_cast<double> (breakpoints) / static_cast<double> (mono.size());
    state.counters["load_peak_MiB_per_s"] = static_cast<double> (loadPeak) * perSecond;
    constexpr double longestNoiseSeconds = static_cast<double> (std::int64_t { 1 } << 25) / sampleRate;
    state.counters["peak_GiB_at_2p25_frames"] = static_cast<double> (loadPeak) * perSecond * longestNoiseSeconds / 1024.0;
    state.counters["partials_B_per_breakpoint"] = static_cast<double> (partialsHeld) / static_cast<double> (analysedBreakpoints);
    state.counters["held_B_per_breakpoint"] = static_cast<double> (held) / static_cast<double> (breakpoints);
    state.counters["held_MiB_per_s"] = static_cast<double> (held) * perSecond;
    state.counters["analysis_peak_MiB_per_s"] = static_cast<double> (analysisPeak) * perSecond;
    state.counters["peak_ratio"] = static_cast<double> (loadPeak) / static_cast<double> (analysisPeak);
    state.counters["held_ratio"] = static_cast<double> (held) / static_cast<double> (partialsHeld);
}
BENCHMARK (BM_NoiseLoadPeakMemory)->ArgName ("prepared_first")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);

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
