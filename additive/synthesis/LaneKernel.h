#pragma once

#include <cstdint>

namespace Additive
{

/** The synthesizer's inner loop, vectorised across partials: eight partials
    (lanes) advance together sample by sample, each along its own linear
    frequency and amplitude ramp, and add amplitude times the cosine of the
    phase into an eight-wide sum per sample (laneSums[k * lanes + lane]);
    reduce() adds the eight lane sums of every sample into the output.

    The running state stays in double precision. Every chunk of up to
    chunkSamples samples starts from the exact state, reduced by whole turns
    into (-pi, pi], and only the per-sample offsets within the chunk, from
    the closed form of the trapezoidal phase recurrence,
        phase(j) = phase + j * frequency + j^2 / 2 * frequencyStep,
        amplitude(j) = amplitude + j * amplitudeStep,
    and the cosine are single precision. So the sound does not depend on
    where blocks or chunks end beyond single-precision rounding.

    renderNoisy() plays each partial's bandwidth b as well: the carrier is
    multiplied by sqrt(1 - b) + sqrt(b) * n, where n is the lane's own
    low-pass filtered noise with a mean square of 1 (so sqrt(2b) times a
    noise of mean square 1/2), which keeps the partial's energy at A^2 / 2
    whatever b is, and keeps the noise centred on the partial's moving
    frequency. b is the lane's bandwidth ramp times the shared noise amount
    ramp, clamped to [0, 1]. The noise advances one value per sample in
    every lane, so a lane's noise depends only on its seed and on how many
    samples it has been rendered with noise, never on where blocks end.

    The generator is xorshift32 per lane: three shifts and three xors on
    32-bit integers, which vectorise everywhere (no multiplies, which SSE2
    lacks for 32-bit lanes), with a period of 2^32 - 1 samples (a day at
    48 kHz) and no audible pattern once its top 24 bits are turned into a
    float. The low-pass is two identical one-pole sections in series (two
    multiply-adds per sample): the second pole makes the band fall at 12 dB
    per octave, so the noise of one partial does not spread over its
    neighbours, as a single pole's slow 6 dB per octave would.

    Implementations: a scalar one in plain C++ (always built), and one
    written against SIMDe's 256-bit interface (when MURVANE_SIMD is on),
    compiled twice on x86-64, for the SSE2 baseline and with AVX2 and FMA,
    and once elsewhere (NEON on arm64). The best one the processor runs is
    chosen at run time. The vector cosine is the sine of the remainder after
    an odd multiple of pi/2 (a degree 9 polynomial); the scalar one reduces
    by pi/4 and picks the Cephes sine or cosine polynomial. Both stay within
    two units in the last place of the exact cosine for the phases used.
*/
namespace LaneKernel
{
    constexpr int lanes = 8;
    constexpr int chunkSamples = 16;

    /** The state of eight partials at one sample: phase in radians,
        frequency in radians per sample, linear amplitude, and what the
        frequency and the amplitude change per sample. A lane that is not
        playing holds zeros and adds nothing. */
    struct alignas (64) LaneState
    {
        double phase[lanes];
        double frequency[lanes];
        double amplitude[lanes];
        double frequencyStep[lanes];
        double amplitudeStep[lanes];

        /** Bandwidth (0..1) and its change per sample; read by renderNoisy()
            only, moved on by both. */
        double bandwidth[lanes];
        double bandwidthStep[lanes];

        /** Each lane's noise: the generator state (never 0) and the two
            low-pass sections; renderNoisy() advances them. */
        std::uint32_t noiseState[lanes];
        float noiseLow[lanes];
        float noise[lanes];

        /** The noise amount shared by the lanes, and its change per sample. */
        double noiseAmount;
        double noiseAmountStep;

        /** Each lane's low-pass coefficient, and the factor that makes a
            32-bit integer of the generator into the filters' input so that
            their output has a mean square of 1 (see noiseFilterFor). */
        float noiseCoefficient[lanes];
        float noiseInputScale[lanes];
    };

    /** The corner of each of the two low-pass sections, as a share of the
        band a partial's noise is to fill (the spacing of the partials around
        it). Together the sections are 3 dB down at 0.64 times the corner, so
        the noise spans about the band around the partial (3 dB points) and
        falls at 12 dB per octave beyond it: the noise fills the gap between
        neighbouring partials as the analysed one did, without spreading
        over them. */
    constexpr double noiseCornerPerBand = 0.78;

    struct NoiseFilter
    {
        float coefficient;
        float inputScale;
    };

    /** The low-pass coefficient and input scale for noise that spans bandHz
        around its partial at sampleRate (a band of at least 1 Hz, and at
        most a fifth of the rate). */
    NoiseFilter noiseFilterFor (double bandHz, double sampleRate) noexcept;

    /** Hz: the corner of each section of the fixed band that sounds analysed
        before the noise followed the partials' spacing play their noise in,
        at every pitch: together 3 dB down at about 160 Hz, so the noise of a
        partial spans about 320 Hz around it. */
    constexpr double fixedNoiseCorner = 250.0;

    /** The low-pass coefficient and input scale of the fixed band at
        sampleRate. */
    NoiseFilter fixedNoiseFilterFor (double sampleRate) noexcept;

    struct NoiseStart
    {
        float low;     // the first section's output
        float noise;   // the second's
    };

    /** A state of the low-pass sections of filter drawn with the variances
        and covariance of their steady state, from two steps of generator:
        noise started there sounds at its full level from its first sample,
        where from rest it would take a few times the filter's time constant
        (tens of milliseconds in narrow bands) to rise, which a short
        partial's noise would lose. */
    NoiseStart settledNoiseStart (const NoiseFilter& filter, std::uint32_t& generator) noexcept;

    enum class Isa
    {
        scalar,     // plain C++, no vector code
        baseline,   // SIMDe on the build's baseline: SSE2 on x86-64, NEON on arm64
        avx2        // SIMDe compiled with AVX2 and FMA (x86-64, chosen at run time)
    };

    struct Functions
    {
        Isa isa;
        const char* name;

        /** Advances every lane of state from sample from to sample to of the
            block, adding its samples into laneSums (lanes floats per sample). */
        void (*render) (LaneState& state, float* laneSums, int from, int to) noexcept;

        /** The same with each lane's noise played (see above); a lane whose
            bandwidth is 0 sounds as with render(), at a higher cost. */
        void (*renderNoisy) (LaneState& state, float* laneSums, int from, int to) noexcept;

        /** out[k] += the lanes of laneSums at sample k, for k < count. */
        void (*reduce) (const float* laneSums, float* out, int count) noexcept;

        /** out[i] += amplitudes[i] * cos (phases[i]) for i < count, any count:
            the bare cosine kernel. */
        void (*accumulate) (const float* phases, const float* amplitudes, float* out, int count) noexcept;

        /** results[i] = cos (phases[i]) for i < count, any count. */
        void (*evaluate) (const float* phases, float* results, int count) noexcept;
    };

    /** The kernel new synthesizers use: the one chosen by select(), else the
        best one compiled in that this processor runs. */
    const Functions& active() noexcept;

    /** The kernel for isa, or null if it is not compiled in or this
        processor cannot run it. */
    const Functions* find (Isa isa) noexcept;

    /** Makes isa the active kernel for synthesizers prepared from now on
        (benchmarks and tests compare the kernels); false if it is not
        available. Not while another thread prepares a synthesizer. */
    bool select (Isa isa) noexcept;

    /** Back to choosing the best available kernel. */
    void selectBest() noexcept;

    // The implementations (LaneKernelScalar.cpp, LaneKernelSimd.inl).
    const Functions& scalarFunctions() noexcept;
    const Functions& baselineFunctions() noexcept;
    const Functions& avx2Functions() noexcept;
}

} // namespace Additive
