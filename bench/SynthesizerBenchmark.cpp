// Throughput of RealTimeSynthesizer::process on what new instances play
// (the noise at 100 %, a breakpoint every 115 samples as in real notes
// analysed at 0.8 times their pitch, and stereo: every voice plays a mid and
// a side sound with a synthesizer each, the 500 partials of a voice split
// two thirds mid and one third side, as a stereo note's analysis gives),
// against references measured in the same run:
//   naive - an oscillator bank with the same linear frequency and amplitude
//           envelopes that calls std::cos for every sample;
//   bare  - the vector cosine kernel alone (the one the synthesizer runs
//           with, LaneKernel::accumulate) over free-running oscillators: no
//           envelopes; the limit for this kernel;
//   bare noisy - the noisy kernel (LaneKernel::renderNoisy) alone, in the
//           synthesizer's groups of eight lanes, free-running: the limit for
//           what new instances play, and so the reference of the
//           synthesizer's own overhead at Noise 100 %.
// It also runs the same 500 partials in one (mono) synthesizer, the sines
// alone (noise at 0 %), the scalar fallback kernel with and without noise,
// a breakpoint every 600 samples, which gives what a segment change
// costs, and the Formant at 100 % (each segment change reading the sound's
// spectral envelope twice), the mono voice looping 0.5 s to 1 s of its
// sound forward (a seam every 0.5 s) and back and forth (which looks for the
// records to start going backwards in every block), and the mono voice on
// the 32-sample grid a voice's pitch moves on: once at a steady pitch and
// once with a vibrato, its pitch changing at every grid point within the
// segments under way (RealTimeSynthesizer::setPitchNow), and a morphing
// voice: the records half way from the mono set to another of 500 partials
// (RecordMorph; matched by nearest ratio, as neither is harmonic). The summary prints the kernel chosen at run time, the ratios, the
// cost of small blocks against 512-sample ones, and what 16 voices of 500
// partials cost as a fraction of real time at 48 kHz on one core.

#include "additive/synthesis/LaneKernel.h"
#include "additive/model/PhaseCorrection.h"
#include "additive/synthesis/RealTimeSynthesizer.h"
#include "additive/synthesis/RecordMorph.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Additive;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int numPartials = 500;
    constexpr int midPartials = numPartials * 2 / 3;
    constexpr int sidePartials = numPartials - midPartials;
    constexpr int denseSpacing = 115;   // samples between breakpoints, as in real notes
    constexpr int sparseSpacing = 600;  // as this benchmark had before
    constexpr int voices = 16;

    // Notes restart before the first partial ends, after a pre-roll that
    // starts them all, so the timed blocks always hold every partial.
    constexpr std::int64_t preRollSamples = 3000;
    constexpr std::int64_t restartAfterSamples = 170000;
    constexpr std::int64_t recordSamples = restartAfterSamples + 20000;

    /** count partials spread log-uniformly over 50 Hz to 10 kHz, starting in
        the first 50 ms, with breakpoints on the 48 kHz grid every spacing
        samples, frequencies wandering by half a percent, amplitudes by 30 %
        and bandwidths between 0 and 0.1. */
    PartialStructs makeRecords (int count, int spacing, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        PartialList partials;
        const int breakpoints = static_cast<int> (recordSamples / spacing);

        for (int p = 0; p < count; ++p)
        {
            Partial partial;
            partial.setLabel (p);
            const double centre = 50.0 * std::pow (200.0, unit (random));
            double amplitude = 0.002 + 0.02 * unit (random);
            const int startSample = static_cast<int> (unit (random) * 2400.0);

            for (int b = 0; b < breakpoints; ++b)
            {
                const double time = (startSample + b * spacing) / sampleRate;
                const double frequency = centre * (1.0 + 0.005 * (2.0 * unit (random) - 1.0));
                amplitude *= 0.7 + 0.6 * unit (random);
                amplitude = std::min (std::max (amplitude, 1.0e-4), 0.05);
                partial.insert (time, Breakpoint (frequency, amplitude, 0.1 * unit (random), pi * (2.0 * unit (random) - 1.0)));
            }

            partials.push_back (partial);
        }

        partials.sort ([] (const Partial& a, const Partial& b) { return a.startTime() < b.startTime(); });

        // On the playback rate's sample grid, as the instrument builds the
        // records it plays.
        return RealTimeSynthesizer::buildPartialStructs (partials, 1.0 / sampleRate);
    }

    enum class Set { mono, mid, side, sparse, morph };

    /** Half way from the mono set to another sound of as many partials. */
    PartialStructs makeMorph (const PartialStructs& from)
    {
        const RecordMorph morph (from, 440.0, makeRecords (numPartials, denseSpacing, 2027), 440.0);
        return morph.at (0.5, 440.0, 1.0 / sampleRate);
    }

    const PartialStructs& denseRecords (Set set)
    {
        static const std::array<PartialStructs, 5> records = []
        {
            auto mono = makeRecords (numPartials, denseSpacing, 2024);
            auto morph = makeMorph (mono);
            return std::array<PartialStructs, 5> { mono, makeRecords (midPartials, denseSpacing, 2025),
                                                   makeRecords (sidePartials, denseSpacing, 2026),
                                                   makeRecords (numPartials, sparseSpacing, 2024), morph };
        }();

        return records[static_cast<std::size_t> (set)];
    }

    /** The spectral envelope of the mono set, which the Formant follows. */
    std::shared_ptr<const SpectralEnvelope> monoEnvelope()
    {
        static const auto envelope = []
        {
            PartialList partials;

            for (const PartialStruct& record : *denseRecords (Set::mono))
            {
                Partial& partial = partials.emplace_back();
                for (const auto& [time, point] : record.breakpoints)
                    partial.insert (time, point);
            }

            return SpectralEnvelope::build (partials);
        }();

        return envelope;
    }

    std::size_t breakpointsOf (const std::vector<PartialStruct>& records)
    {
        std::size_t count = 0;

        for (const auto& record : records)
            count += record.breakpoints.size();

        return count;
    }

    // Adding a half before the cast rounds to the nearest sample, so a time that comes out as
    // 599.9999 samples still gives 600. The cast cuts towards zero, so this holds for times from
    // zero up.
    std::int64_t sampleIndex (double time) { return static_cast<std::int64_t> (time * sampleRate + 0.5); }

    /** The straightforward oscillator: one std::cos per sample, double
        phase, frequency and amplitude stepping linearly between breakpoints. */
    class NaiveOscillator
    {
    public:
        // Keeps only a pointer, so the record must outlive the oscillator.
        explicit NaiveOscillator (const PartialStruct& r) : record (&r) { restart(); }

        void restart()
        {
            segment = 0;
            position = sampleIndex (record->startTime());
            const Breakpoint& first = record->breakpoints.front().second;
            frequency = first.frequency * twoPi / sampleRate;
            amplitude = 0.0;
            phase = first.phase;
            beginSegment();
        }

        // Adds to out, which the caller clears. blockStart is the note's sample index at out[0],
        // and blocks must follow each other without gaps because position advances only with the
        // samples rendered here.
        void render (float* out, int numSamples, std::int64_t blockStart)
        {
            // A partial that starts inside the block leaves the samples before it untouched: a
            // start at 700 in the block from 512 gives k = 188. A start beyond the block skips the
            // loop.
            for (int k = static_cast<int> (std::max<std::int64_t> (position - blockStart, 0)); k < numSamples; ++k)
            {
                // A loop and not a single test, because breakpoints that round to the same sample
                // make a segment of no length, which has to be passed over at once.
                while (position == segmentEnd && ! finished())
                    beginSegment();

                if (finished())
                    break;

                out[k] += static_cast<float> (amplitude * std::cos (phase));
                // Half a step more than the current frequency is the mean over this sample, which
                // makes the phase the exact integral of a linear glide: 0.100 with a step of 0.002
                // advances it by 0.101. It must come before the frequency is stepped.
                phase += frequency + 0.5 * frequencyStep;
                frequency += frequencyStep;
                amplitude += amplitudeStep;
                ++position;
            }

            // Brings the phase back to between -pi and pi once a block, which leaves the cosine
            // unchanged and keeps the number small enough to stay precise.
            phase = std::remainder (phase, twoPi);
        }

    private:
        bool finished() const { return segment >= record->breakpoints.size(); }

        // Aims at the next breakpoint; segment is the index of the one being approached. The steps
        // start from the values reached, not from the previous breakpoint's, so rounding errors
        // don't pile up. Only frequency and amplitude are steered: the phases of later breakpoints
        // are not used.
        void beginSegment()
        {
            ++segment;

            if (finished())
                return;

            const auto& [time, target] = record->breakpoints[segment];
            segmentEnd = sampleIndex (time);
            // At least 1, so that a segment of no length doesn't divide by zero.
            const double length = static_cast<double> (std::max<std::int64_t> (segmentEnd - position, 1));
            frequencyStep = (target.frequency * twoPi / sampleRate - frequency) / length;
            amplitudeStep = (target.amplitude - amplitude) / length;
        }

        const PartialStruct* record;
        std::size_t segment = 0;
        std::int64_t position = 0, segmentEnd = 0;
        double phase = 0.0, frequency = 0.0, amplitude = 0.0, frequencyStep = 0.0, amplitudeStep = 0.0;
    };

    // Counts one item per partial and sample, so a block of 64 is 32000 items. Call it after the
    // timed loop, when the iteration count is final; the summary reads the resulting
    // items_per_second.
    void setRates (benchmark::State& state, int blockSize)
    {
        state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations()) * blockSize * numPartials);
    }

    struct Case
    {
        std::vector<Set> sounds;   // one synthesizer each, all into the voice's buffer
        LaneKernel::Isa isa;
        double noiseAmount;
        double formantAmount = 0.0;   // with the mono set's envelope when above 0
        const RealTimeSynthesizer::LoopKind* loop = nullptr;   // none when null
        enum class Pitch { steady, steadyOnGrid, vibrato } pitch = Pitch::steady;
    };

    constexpr double loopStart = 0.5, loopEnd = 1.0, loopCrossfade = 0.05;

    // The grid a voice moves its pitch on, and the vibrato's: 6 Hz, 50 cents.
    constexpr int pitchGrid = 32;

    double vibratoPitch (std::int64_t sample)
    {
        return 440.0 * 1.06 * std::pow (2.0, 0.5 / 12.0 * std::sin (twoPi * 6.0 * static_cast<double> (sample) / sampleRate));
    }

    /** One voice as it renders a block: clears its buffer and adds every
        synthesizer into it. */
    void runVoice (benchmark::State& state, const Case& setup)
    {
        const int blockSize = static_cast<int> (state.range (0));
        std::vector<float> buffer (static_cast<std::size_t> (blockSize));
        std::vector<std::unique_ptr<RealTimeSynthesizer>> synths;

        // The kernel is taken when a synthesizer is prepared.
        LaneKernel::select (setup.isa);

        for (Set sound : setup.sounds)
        {
            auto& synth = *synths.emplace_back (std::make_unique<RealTimeSynthesizer>());
            synth.prepare (sampleRate, blockSize);
            auto prepared = SynthesizerSound::prepare (denseRecords (sound), 440.0,
                                                       RealTimeSynthesizer::admissionWindow (sampleRate));

            if (setup.formantAmount > 0.0)
                prepared.envelope = monoEnvelope();

            synth.install (prepared);
            synth.setNoiseAmount (setup.noiseAmount);
            synth.setFormantAmount (setup.formantAmount);
        }

        LaneKernel::selectBest();

        auto renderBlock = [&] {
            std::fill (buffer.begin(), buffer.end(), 0.0f);

            if (setup.pitch == Case::Pitch::steady)
            {
                for (auto& synth : synths)
                    synth->process (buffer.data(), blockSize);

                return;
            }

            // On the grid, as a voice whose pitch moves renders.
            for (int done = 0; done < blockSize;)
            {
                const std::int64_t now = synths.front()->getSamplesRendered();
                const int n = std::min (blockSize - done, pitchGrid - static_cast<int> (now % pitchGrid));

                for (auto& synth : synths)
                {
                    if (now % pitchGrid == 0)
                        synth->setPitchNow (setup.pitch == Case::Pitch::vibrato ? vibratoPitch (now) : 440.0 * 1.06);

                    synth->process (buffer.data() + done, n);
                }

                done += n;
            }
        };

        auto restart = [&] {
            for (auto& synth : synths)
            {
                synth->reset();
                synth->setPitch (440.0 * 1.06);

                if (setup.loop != nullptr)
                    synth->setLoop (loopStart, loopEnd, loopCrossfade, *setup.loop);
            }

            while (synths.front()->getSamplesRendered() < preRollSamples)
                renderBlock();
        };

        restart();

        for (auto _ : state)
        {
            renderBlock();
            benchmark::DoNotOptimize (buffer.data());

            if (synths.front()->getSamplesRendered() > restartAfterSamples)
            {
                state.PauseTiming();
                restart();
                state.ResumeTiming();
            }
        }

        setRates (state, blockSize);
    }

    const LaneKernel::Isa best = LaneKernel::active().isa;
    const std::vector<Set> stereo { Set::mid, Set::side };
    const std::vector<Set> mono { Set::mono };

    void BM_Stereo (benchmark::State& state) { runVoice (state, { stereo, best, 1.0 }); }
    void BM_Mono (benchmark::State& state) { runVoice (state, { mono, best, 1.0 }); }
    void BM_MonoSines (benchmark::State& state) { runVoice (state, { mono, best, 0.0 }); }
    void BM_MonoFormant (benchmark::State& state) { runVoice (state, { mono, best, 1.0, 1.0 }); }
    void BM_MonoOnGrid (benchmark::State& state) { runVoice (state, { mono, best, 1.0, 0.0, nullptr, Case::Pitch::steadyOnGrid }); }
    void BM_MonoVibrato (benchmark::State& state) { runVoice (state, { mono, best, 1.0, 0.0, nullptr, Case::Pitch::vibrato }); }
    void BM_MonoSparse (benchmark::State& state) { runVoice (state, { { Set::sparse }, best, 1.0 }); }
    void BM_MonoMorph (benchmark::State& state) { runVoice (state, { { Set::morph }, best, 1.0 }); }
    constexpr RealTimeSynthesizer::LoopKind forward = RealTimeSynthesizer::LoopKind::forward;
    constexpr RealTimeSynthesizer::LoopKind backAndForth = RealTimeSynthesizer::LoopKind::backAndForth;
    void BM_MonoLoop (benchmark::State& state) { runVoice (state, { mono, best, 1.0, 0.0, &forward }); }
    void BM_MonoBackAndForth (benchmark::State& state) { runVoice (state, { mono, best, 1.0, 0.0, &backAndForth }); }
    void BM_ScalarSines (benchmark::State& state) { runVoice (state, { mono, LaneKernel::Isa::scalar, 0.0 }); }
    void BM_ScalarNoise (benchmark::State& state) { runVoice (state, { mono, LaneKernel::Isa::scalar, 1.0 }); }

    void BM_NaiveOscillatorBank (benchmark::State& state)
    {
        const int blockSize = static_cast<int> (state.range (0));
        std::vector<float> out (static_cast<std::size_t> (blockSize));
        std::vector<NaiveOscillator> bank (denseRecords (Set::mono)->begin(), denseRecords (Set::mono)->end());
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
            const Breakpoint& bp = (*denseRecords (Set::mono))[static_cast<std::size_t> (p)].breakpoints[1].second;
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

    /** The noisy kernel the synthesizer runs at Noise 100 %, alone: the
        partials in groups of eight lanes, each with its bandwidth and its
        noise's band, free-running with no segment ever ending. What the
        synthesizer adds over it (segments, envelopes, groups) is its
        overhead; the bare cosine bank above has no noise to play. */
    void BM_BareNoisyBank (benchmark::State& state)
    {
        using LaneKernel::lanes;
        const int blockSize = static_cast<int> (state.range (0));
        const LaneKernel::Functions& kernel = LaneKernel::active();
        std::vector<LaneKernel::LaneState> groups ((numPartials + lanes - 1) / lanes);
        std::vector<float> laneSums (static_cast<std::size_t> (blockSize * lanes));
        std::vector<float> out (static_cast<std::size_t> (blockSize));
        std::uint32_t seed = 2024;

        for (int p = 0; p < numPartials; ++p)
        {
            const auto& record = (*denseRecords (Set::mono))[static_cast<std::size_t> (p)];
            const Breakpoint& bp = record.breakpoints[1].second;
            LaneKernel::LaneState& group = groups[static_cast<std::size_t> (p / lanes)];
            const auto lane = static_cast<std::size_t> (p % lanes);
            const auto filter = LaneKernel::noiseFilterFor (std::max (record.noiseBand, 1.0f), sampleRate);
            group.frequency[lane] = bp.frequency * twoPi / sampleRate;
            group.amplitude[lane] = bp.amplitude;
            group.bandwidth[lane] = bp.bandwidth;
            group.noiseState[lane] = seed = (seed * 1664525u + 1013904223u) | 1u;
            group.noiseCoefficient[lane] = filter.coefficient;
            group.noiseInputScale[lane] = filter.inputScale;
        }

        for (auto& group : groups)
        {
            group.noiseAmount = 1.0;
            group.noiseAmountStep = 0.0;
        }

        for (auto _ : state)
        {
            std::fill (laneSums.begin(), laneSums.end(), 0.0f);

            for (auto& group : groups)
                kernel.renderNoisy (group, laneSums.data(), 0, blockSize);

            std::fill (out.begin(), out.end(), 0.0f);
            kernel.reduce (laneSums.data(), out.data(), blockSize);
            benchmark::DoNotOptimize (out.data());
        }

        setRates (state, blockSize);
    }

    /** Prints as usual and keeps the median rate of every benchmark. */
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        std::map<std::string, double> rates;

        // Only the median aggregates are kept, under keys such as "BM_BareCosineBank/512", built
        // from the function name and argument because the full name also carries the time and
        // repetition settings. at() throws if a benchmark sets no item count, so each one must
        // call setRates.
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const Run& run : runs)
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                    rates[run.run_name.function_name + "/" + run.run_name.args] = run.counters.at ("items_per_second");
        }

        double rate (const std::string& name, int block) const
        {
            const auto found = rates.find (name + "/" + std::to_string (block));
            return found == rates.end() ? 0.0 : found->second;
        }
    };
}

constexpr int repetitions = 9;

#define MURVANE_SYNTH_BENCHMARK(name) \
    BENCHMARK (name)->MinTime (0.2)->Repetitions (repetitions)->ReportAggregatesOnly (true)

MURVANE_SYNTH_BENCHMARK (BM_Stereo)->Arg (1)->Arg (16)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_Mono)->Arg (1)->Arg (16)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoSines)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoFormant)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoSparse)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoMorph)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoLoop)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoBackAndForth)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoOnGrid)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_MonoVibrato)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_ScalarSines)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_ScalarNoise)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_NaiveOscillatorBank)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_BareCosineBank)->Arg (64)->Arg (512);
MURVANE_SYNTH_BENCHMARK (BM_BareNoisyBank)->Arg (64)->Arg (512);

int main (int argc, char** argv)
{
    // Repetitions of all of them run in random order, so that a change of
    // load on the machine affects them alike.
    std::vector<char*> arguments (argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert (arguments.begin() + 1, interleave);
    int count = static_cast<int> (arguments.size());
    benchmark::Initialize (&count, arguments.data());
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto rate = [&] (const char* name, int block) { return reporter.rate (name, block); };
    const auto known = [] (std::initializer_list<double> rates) {
        for (double r : rates)
            if (r <= 0.0)
                return false;
        return true;
    };

    std::printf ("\nPartial-samples per second are medians of %d repetitions; one core. Vector kernel chosen at run "
                 "time: %s. Stereo: %d mid + %d side partials per voice, mono: %d; noise 100 %%, a breakpoint every "
                 "%d samples.\n", repetitions, LaneKernel::active().name, midPartials, sidePartials, numPartials,
                 denseSpacing);

    for (int block : { 64, 512 })
    {
        const double stereoRate = rate ("BM_Stereo", block), monoRate = rate ("BM_Mono", block);
        const double naive = rate ("BM_NaiveOscillatorBank", block), bare = rate ("BM_BareCosineBank", block);
        const double sines = rate ("BM_MonoSines", block), bareNoisy = rate ("BM_BareNoisyBank", block);

        if (! known ({ stereoRate, monoRate, naive, bare, sines, bareNoisy }))
            continue;

        const double needed = voices * numPartials * sampleRate;
        std::printf ("blocks of %3d: stereo %.0f M/s, %.2fx the naive bank (target at least 6x), bare kernel %.2fx "
                     "it (target at most 1.3x), %d voices x %d partials use %.2f of one core at 48 kHz (target under "
                     "0.5); mono %.0f M/s, %.2fx the naive bank, %.2f of a core; the sines alone: bare kernel %.2fx "
                     "them, noise at 100 %% costs %.2fx them\n",
                     block, stereoRate / 1.0e6, stereoRate / naive, bare / stereoRate, voices, numPartials,
                     needed / stereoRate, monoRate / 1.0e6, monoRate / naive, needed / monoRate, bare / sines,
                     sines / monoRate);
        std::printf ("blocks of %3d: the noisy kernel alone is %.2fx the stereo synthesizer and %.2fx the mono one "
                     "playing it (target at most 1.3x); it costs %.2fx the bare cosine kernel\n",
                     block, bareNoisy / stereoRate, bareNoisy / monoRate, bare / bareNoisy);
    }

    for (const char* name : { "BM_Stereo", "BM_Mono" })
    {
        const double big = rate (name, 512), small = rate (name, 16), single = rate (name, 1);

        if (known ({ big, small, single }))
            std::printf ("%s: a sample costs %.2fx in 16-sample blocks (target at most 1.3x) and %.2fx in 1-sample "
                         "blocks (target at most 4x) what it costs in 512-sample ones\n", name + 3, big / small,
                         big / single);
    }

    for (int block : { 64, 512 })
        if (const double plain = rate ("BM_Mono", block), formant = rate ("BM_MonoFormant", block); known ({ plain, formant }))
            std::printf ("blocks of %3d: Formant at 100 %% costs %.3fx the mono voice at 0 %%\n", block, plain / formant);

    for (int block : { 64, 512 })
        if (const double plain = rate ("BM_Mono", block), looped = rate ("BM_MonoLoop", block),
            turning = rate ("BM_MonoBackAndForth", block); known ({ plain, looped, turning }))
            std::printf ("blocks of %3d: looping forward costs %.3fx, back and forth %.3fx the mono voice playing "
                         "through\n", block, plain / looped, plain / turning);

    for (int block : { 64, 512 })
        if (const double plain = rate ("BM_Mono", block), grid = rate ("BM_MonoOnGrid", block),
            vibrato = rate ("BM_MonoVibrato", block); known ({ plain, grid, vibrato }))
            std::printf ("blocks of %3d: the mono voice on a %d-sample pitch grid costs %.3fx it in whole blocks, and "
                         "with a vibrato (the pitch changing at every grid point) %.3fx it on the grid\n",
                         block, pitchGrid, plain / grid, grid / vibrato);
    std::printf ("the morph half way plays %zu records of %zu breakpoints against the mono set's %zu of %zu\n",
                 denseRecords (Set::morph)->size(), breakpointsOf (*denseRecords (Set::morph)),
                 denseRecords (Set::mono)->size(), breakpointsOf (*denseRecords (Set::mono)));

    for (int block : { 64, 512 })
        if (const double plain = rate ("BM_Mono", block), morph = rate ("BM_MonoMorph", block); known ({ plain, morph }))
            std::printf ("blocks of %3d: a morphing voice costs %.3fx the mono voice (target at most 1.3x)\n", block,
                         plain / morph);

    if (const double dense = rate ("BM_Mono", 512), sparse = rate ("BM_MonoSparse", 512); known ({ dense, sparse }))
    {
        // Every partial changes segment once per spacing samples.
        const double changesPerPartialSample = 1.0 / denseSpacing - 1.0 / sparseSpacing;
        std::printf ("a segment change costs %.1f ns (a breakpoint every %d samples costs %.2fx one every %d)\n",
                     (1.0 / dense - 1.0 / sparse) / changesPerPartialSample * 1.0e9, denseSpacing, sparse / dense,
                     sparseSpacing);
    }

    if (const double scalarSines = rate ("BM_ScalarSines", 512), scalarNoise = rate ("BM_ScalarNoise", 512),
        naive = rate ("BM_NaiveOscillatorBank", 512); known ({ scalarSines, scalarNoise, naive }))
        std::printf ("scalar fallback: noise at 100 %% costs %.2fx the sines alone (target at most 2x); the sines "
                     "%.2fx the naive bank\n", scalarSines / scalarNoise, scalarSines / naive);

    benchmark::Shutdown();
    return 0;
}
