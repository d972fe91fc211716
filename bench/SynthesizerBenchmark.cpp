// Throughput of RealTimeSynthesizer::process against two references
// measured in the same run:
//   naive - an oscillator bank with the same linear frequency and amplitude
//           envelopes that calls std::cos for every sample;
//   bare  - the vector cosine kernel alone (the one the synthesizer runs
//           with, LaneKernel::accumulate) over free-running oscillators: no
//           envelopes; the limit for this kernel.
// It also runs the synthesizer with the scalar fallback kernel, and with the
// noise amount at 100 % (every partial has some bandwidth, so every lane
// group renders noise) against the same at 0 %. The summary
// prints the kernel chosen at run time, the ratios and what 16 voices of 500
// partials cost as a fraction of real time at 48 kHz on one core.

#include "additive/synthesis/LaneKernel.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/synthesis/RealTimeSynthesizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace Additive;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numPartials = 500;
    constexpr int breakpointsPerPartial = 300;
    constexpr int samplesBetweenBreakpoints = 600; // 12.5 ms
    constexpr int voices = 16;

    // Notes restart before the first partial ends, after a pre-roll that
    // starts them all, so the timed blocks always hold 500 partials.
    constexpr std::int64_t preRollSamples = 3000;
    constexpr std::int64_t restartAfterSamples = 170000;

    /** 500 partials spread log-uniformly over 50 Hz to 10 kHz, starting in
        the first 50 ms, with breakpoints on the 48 kHz grid every 12.5 ms,
        frequencies wandering by half a percent and amplitudes by 30 %. */
    const PartialStructs& benchmarkPartialStructs()
    {
        static const PartialStructs records = [] {
            std::mt19937 random (2024);
            std::uniform_real_distribution<double> unit (0.0, 1.0);
            PartialList partials;

            for (int p = 0; p < numPartials; ++p)
            {
                Partial partial;
                partial.setLabel (p);
                const double centre = 50.0 * std::pow (200.0, unit (random));
                double amplitude = 0.002 + 0.02 * unit (random);
                const int startSample = static_cast<int> (unit (random) * 2400.0);

                for (int b = 0; b < breakpointsPerPartial; ++b)
                {
                    const double time = (startSample + b * samplesBetweenBreakpoints) / sampleRate;
                    const double frequency = centre * (1.0 + 0.005 * (2.0 * unit (random) - 1.0));
                    amplitude *= 0.7 + 0.6 * unit (random);
                    amplitude = std::min (std::max (amplitude, 1.0e-4), 0.05);
                    partial.insert (time, Breakpoint (frequency, amplitude, 0.1 * unit (random), pi * (2.0 * unit (random) - 1.0)));
                }

                partials.push_back (partial);
            }

            partials.sort ([] (const Partial& a, const Partial& b) { return a.startTime() < b.startTime(); });
            return RealTimeSynthesizer::buildPartialStructs (partials);
        }();

        return records;
    }

    std::int64_t sampleIndex (double time) { return static_cast<std::int64_t> (time * sampleRate + 0.5); }

    /** The straightforward oscillator: one std::cos per sample, double
        phase, frequency and amplitude stepping linearly between breakpoints. */
    class NaiveOscillator
    {
    public:
        explicit NaiveOscillator (const PartialStruct& r) : record (&r) { restart(); }

        void restart()
        {
            segment = 0;
            position = sampleIndex (record->startTime);
            const Breakpoint& first = record->breakpoints.front().second;
            frequency = first.frequency * twoPi / sampleRate;
            amplitude = 0.0;
            phase = first.phase;
            beginSegment();
        }

        void render (float* out, int numSamples, std::int64_t blockStart)
        {
            for (int k = static_cast<int> (std::max<std::int64_t> (position - blockStart, 0)); k < numSamples; ++k)
            {
                while (position == segmentEnd && ! finished())
                    beginSegment();

                if (finished())
                    break;

                out[k] += static_cast<float> (amplitude * std::cos (phase));
                phase += frequency + 0.5 * frequencyStep;
                frequency += frequencyStep;
                amplitude += amplitudeStep;
                ++position;
            }

            phase = std::remainder (phase, twoPi);
        }

    private:
        bool finished() const { return segment >= record->breakpoints.size(); }

        void beginSegment()
        {
            ++segment;

            if (finished())
                return;

            const auto& [time, target] = record->breakpoints[segment];
            segmentEnd = sampleIndex (time);
            const double length = static_cast<double> (std::max<std::int64_t> (segmentEnd - position, 1));
            frequencyStep = (target.frequency * twoPi / sampleRate - frequency) / length;
            amplitudeStep = (target.amplitude - amplitude) / length;
        }

        const PartialStruct* record;
        std::size_t segment = 0;
        std::int64_t position = 0, segmentEnd = 0;
        double phase = 0.0, frequency = 0.0, amplitude = 0.0, frequencyStep = 0.0, amplitudeStep = 0.0;
    };

    void setRates (benchmark::State& state, int blockSize)
    {
        state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations()) * blockSize * numPartials);
    }

    void runSynthesizer (benchmark::State& state, LaneKernel::Isa isa, double noiseAmount = 0.0)
    {
        const int blockSize = static_cast<int> (state.range (0));
        std::vector<float> buffer (static_cast<std::size_t> (blockSize));
        RealTimeSynthesizer synth;

        // The kernel is taken when the synthesizer is prepared.
        if (isa == LaneKernel::Isa::scalar)
            LaneKernel::select (isa);

        synth.prepare (sampleRate, blockSize);
        LaneKernel::selectBest();
        synth.setup (benchmarkPartialStructs(), 440.0);
        synth.setNoiseAmount (noiseAmount);

        // What a voice does every block: clear its buffer, add the partials.
        auto renderBlock = [&] {
            std::fill (buffer.begin(), buffer.end(), 0.0f);
            synth.process (buffer.data(), blockSize);
        };

        auto restart = [&] {
            synth.reset();
            synth.setPitch (440.0 * 1.06);

            while (synth.getSamplesRendered() < preRollSamples)
                renderBlock();
        };

        restart();

        for (auto _ : state)
        {
            renderBlock();
            benchmark::DoNotOptimize (buffer.data());

            if (synth.getSamplesRendered() > restartAfterSamples)
            {
                state.PauseTiming();
                restart();
                state.ResumeTiming();
            }
        }

        setRates (state, blockSize);
    }

    void BM_RealTimeSynthesizer (benchmark::State& state) { runSynthesizer (state, LaneKernel::active().isa); }
    void BM_RealTimeSynthesizerScalar (benchmark::State& state) { runSynthesizer (state, LaneKernel::Isa::scalar); }
    void BM_RealTimeSynthesizerNoise (benchmark::State& state) { runSynthesizer (state, LaneKernel::active().isa, 1.0); }
    void BM_RealTimeSynthesizerScalarNoise (benchmark::State& state) { runSynthesizer (state, LaneKernel::Isa::scalar, 1.0); }

    void BM_NaiveOscillatorBank (benchmark::State& state)
    {
        const int blockSize = static_cast<int> (state.range (0));
        std::vector<float> out (static_cast<std::size_t> (blockSize));
        std::vector<NaiveOscillator> bank (benchmarkPartialStructs()->begin(), benchmarkPartialStructs()->end());
        std::int64_t rendered = 0;

        auto renderBlock = [&] {
            std::fill (out.begin(), out.end(), 0.0f);

            for (auto& oscillator : bank)
                oscillator.render (out.data(), blockSize, rendered);

            rendered += blockSize;
        };

        auto restart = [&] {
            for (auto& oscillator : bank)
                oscillator.restart();

            rendered = 0;

            while (rendered < preRollSamples)
                renderBlock();
        };

        restart();

        for (auto _ : state)
        {
            renderBlock();
            benchmark::DoNotOptimize (out.data());

            if (rendered > restartAfterSamples)
            {
                state.PauseTiming();
                restart();
                state.ResumeTiming();
            }
        }

        setRates (state, blockSize);
    }

    void BM_BareCosineBank (benchmark::State& state)
    {
        const int blockSize = static_cast<int> (state.range (0));
        std::vector<float> out (static_cast<std::size_t> (blockSize));
        std::vector<float> phases (out.size()), amplitudes (out.size());
        std::vector<double> phase (numPartials), increment (numPartials);
        std::vector<float> amplitude (numPartials);
        const LaneKernel::Functions& kernel = LaneKernel::active();

        for (int p = 0; p < numPartials; ++p)
        {
            const Breakpoint& bp = (*benchmarkPartialStructs())[static_cast<std::size_t> (p)].breakpoints[1].second;
            increment[static_cast<std::size_t> (p)] = bp.frequency * twoPi / sampleRate;
            amplitude[static_cast<std::size_t> (p)] = static_cast<float> (bp.amplitude);
        }

        for (auto _ : state)
        {
            std::fill (out.begin(), out.end(), 0.0f);

            for (std::size_t p = 0; p < phase.size(); ++p)
            {
                const float start = static_cast<float> (phase[p]);
                const float step = static_cast<float> (increment[p]);

                for (int k = 0; k < blockSize; ++k)
                {
                    phases[static_cast<std::size_t> (k)] = start + step * static_cast<float> (k);
                    amplitudes[static_cast<std::size_t> (k)] = amplitude[p];
                }

                kernel.accumulate (phases.data(), amplitudes.data(), out.data(), blockSize);
                phase[p] = wrapPhase (phase[p] + blockSize * increment[p]);
            }

            benchmark::DoNotOptimize (out.data());
        }

        setRates (state, blockSize);
    }

    /** Prints as usual and keeps the median rate of every benchmark. */
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> rates;

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const Run& run : runs)
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    rates[run.run_name.function_name + "/" + run.run_name.args] = run.counters.at ("items_per_second");
        }
    };
}

constexpr int repetitions = 9;

BENCHMARK (BM_RealTimeSynthesizer)->Arg (64)->Arg (512)->MinTime (0.2)->Repetitions (repetitions)->ReportAggregatesOnly (true);
BENCHMARK (BM_RealTimeSynthesizerScalar)->Arg (64)->Arg (512)->MinTime (0.2)->Repetitions (repetitions)->ReportAggregatesOnly (true);
BENCHMARK (BM_RealTimeSynthesizerNoise)->Arg (64)->Arg (512)->MinTime (0.2)->Repetitions (repetitions)->ReportAggregatesOnly (true);
BENCHMARK (BM_RealTimeSynthesizerScalarNoise)->Arg (64)->Arg (512)->MinTime (0.2)->Repetitions (repetitions)->ReportAggregatesOnly (true);
BENCHMARK (BM_NaiveOscillatorBank)->Arg (64)->Arg (512)->MinTime (0.2)->Repetitions (repetitions)->ReportAggregatesOnly (true);
BENCHMARK (BM_BareCosineBank)->Arg (64)->Arg (512)->MinTime (0.2)->Repetitions (repetitions)->ReportAggregatesOnly (true);

int main (int argc, char** argv)
{
    // Repetitions of the three run in random order, so that a change of
    // load on the machine affects them alike.
    std::vector<char*> arguments (argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert (arguments.begin() + 1, interleave);
    int count = static_cast<int> (arguments.size());
    benchmark::Initialize (&count, arguments.data());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nPartial-samples per second are medians of %d repetitions; one core. Vector kernel chosen at run time: %s.\n",
                 repetitions, LaneKernel::active().name);

    for (const char* block : { "64", "512" })
    {
        const auto rate = [&] (const std::string& name) {
            const auto found = reporter.rates.find (name + "/" + block);
            return found == reporter.rates.end() ? 0.0 : found->second;
        };

        const double synth = rate ("BM_RealTimeSynthesizer");
        const double naive = rate ("BM_NaiveOscillatorBank");
        const double bare = rate ("BM_BareCosineBank");
        const double scalar = rate ("BM_RealTimeSynthesizerScalar");

        if (synth <= 0.0 || naive <= 0.0 || bare <= 0.0 || scalar <= 0.0)
            continue;

        const double needed = voices * numPartials * sampleRate;
        std::printf ("blocks of %3s: synthesizer %.0f M/s, %.2fx the naive bank (target 6x), bare kernel %.2fx the "
                     "synthesizer (target at most 1.5x); %d voices x %d partials at 48 kHz use %.2f of one core "
                     "(target under 0.5); scalar fallback %.2fx the naive bank\n",
                     block, synth / 1.0e6, synth / naive, bare / synth, voices, numPartials, needed / synth, scalar / naive);

        const double noise = rate ("BM_RealTimeSynthesizerNoise");
        const double scalarNoise = rate ("BM_RealTimeSynthesizerScalarNoise");

        if (noise > 0.0 && scalarNoise > 0.0)
            std::printf ("blocks of %3s: noise at 100 %% costs %.2fx the noise at 0 %% (target at most 2x); scalar "
                         "fallback %.2fx\n", block, synth / noise, scalar / scalarNoise);
    }

    benchmark::Shutdown();
    return 0;
}
