#pragma once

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
    };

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
