/*
 * Turns the frequency, phase and amplitude recurrences of partials into audio in two stages.
 * Stepping a ramp writes one phase and one amplitude per sample into a partial's buffers, or into
 * its list of tail samples, and leaves the ramp ready for the sample after the last one. addTo()
 * then evaluates the cosines and adds them to the block. The buffers are not zeroed by clear(), so
 * each index of the range given to addTo() must have been gathered first, and indices must stay
 * below capacity, which nothing here checks.
 */
#include "additive/synthesis/PartialSamples.h"

#include "additive/synthesis/FourLaneCosine.h"

#include <algorithm>
#include <cmath>

#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(ADDITIVE_NO_SSE2)
    // MSVC announces x64 through _M_X64 rather than __SSE2__, hence both tests. Defining
    // ADDITIVE_NO_SSE2 forces the scalar path.
    #define ADDITIVE_GATHER_SSE2 1
    #include <emmintrin.h>
#else
    #define ADDITIVE_GATHER_SSE2 0
#endif

namespace Additive
{

void PartialSamples::gather (Ramp& ramp, int index, int count) noexcept
{
    Ramp* ramps[] = { &ramp };
    PartialSamples* samples[] = { this };
    gatherEach<1> (ramps, samples, &index, count);
}

// Each ramp is copied in and written back at the end, so the pointers must be distinct: a ramp
// listed twice would advance only once.
template <int numPartials>
void PartialSamples::gatherEach (Ramp* const* ramps, PartialSamples* const* samples, const int* indices, int count) noexcept
{
    // Local copies keep the recurrences in registers.
    Ramp ramp[numPartials];
    float* phase[numPartials];
    float* amplitude[numPartials];

    for (int p = 0; p < numPartials; ++p)
    {
        ramp[p] = *ramps[p];
        phase[p] = samples[p]->phases + indices[p];
        amplitude[p] = samples[p]->amplitudes + indices[p];
    }

    for (int k = 0; k < count; ++k)
    {
        for (int p = 0; p < numPartials; ++p)
        {
            // Stored before stepping: index + k gets the state after k steps.
            phase[p][k] = static_cast<float> (ramp[p].phase);
            amplitude[p][k] = static_cast<float> (ramp[p].amplitude);
            ramp[p].step();
        }
    }

    for (int p = 0; p < numPartials; ++p)
    {
        *ramps[p] = ramp[p];
        // Sticky until clear(), because one buffer can collect several runs and a single audible
        // one is enough for addTo() to have work.
        samples[p]->audible = samples[p]->audible || ! ramp[p].silent;
    }
}

#if ADDITIVE_GATHER_SSE2
namespace
{
    /** Two ramps in the two lanes of SSE2 registers: every instruction steps
        both, with exactly the rounding of Ramp::step() in each lane. */
    struct RampPair
    {
        using Ramp = RealtimeOscillator::Ramp;

        void pack (const Ramp& a, const Ramp& b) noexcept
        {
            // _mm_set_pd takes the high lane first, so a lands in the low lane and b in the high
            // one.
            phase = _mm_set_pd (b.phase, a.phase);
            frequency = _mm_set_pd (b.frequency, a.frequency);
            amplitude = _mm_set_pd (b.amplitude, a.amplitude);
            frequencyStep = _mm_set_pd (b.frequencyStep, a.frequencyStep);
            halfFrequencyStep = _mm_mul_pd (frequencyStep, _mm_set1_pd (0.5));
            amplitudeStep = _mm_set_pd (b.amplitudeStep, a.amplitudeStep);
        }

        void store (float* phaseA, float* phaseB, float* amplitudeA, float* amplitudeB) const noexcept
        {
            const __m128 phases = _mm_cvtpd_ps (phase);
            const __m128 amplitudes = _mm_cvtpd_ps (amplitude);
            _mm_store_ss (phaseA, phases);
            // The conversion leaves both floats in the low half; the shuffle brings element 1 down
            // to where _mm_store_ss reads.
            _mm_store_ss (phaseB, _mm_shuffle_ps (phases, phases, 1));
            _mm_store_ss (amplitudeA, amplitudes);
            _mm_store_ss (amplitudeB, _mm_shuffle_ps (amplitudes, amplitudes, 1));
        }

        void step() noexcept
        {
            // The phase must move before the frequency, as it uses the old one. With frequency 0.1
            // and step 0.02 the phase gains 0.11, then, at frequency 0.12, 0.13.
            phase = _mm_add_pd (phase, _mm_add_pd (frequency, halfFrequencyStep));
            frequency = _mm_add_pd (frequency, frequencyStep);
            amplitude = _mm_add_pd (amplitude, amplitudeStep);
        }

        // The steps are constant over a run, so only the three moving values go back.
        void unpack (Ramp& a, Ramp& b) const noexcept
        {
            a.phase = _mm_cvtsd_f64 (phase);
            b.phase = _mm_cvtsd_f64 (_mm_unpackhi_pd (phase, phase));
            a.frequency = _mm_cvtsd_f64 (frequency);
            b.frequency = _mm_cvtsd_f64 (_mm_unpackhi_pd (frequency, frequency));
            a.amplitude = _mm_cvtsd_f64 (amplitude);
            b.amplitude = _mm_cvtsd_f64 (_mm_unpackhi_pd (amplitude, amplitude));
        }

        __m128d phase, frequency, amplitude, frequencyStep, halfFrequencyStep, amplitudeStep;
    };
}

template <int numPartials>
void PartialSamples::gatherTogether (Ramp* const* ramps, PartialSamples* const* samples, const int* indices, int count) noexcept
{
    // An odd count, 3 included, goes wholly through the scalar loop. Being constexpr, the test
    // also keeps the pair array from being instantiated with size 0 for one partial.
    if constexpr (numPartials % 2 == 1)
    {
        gatherEach<numPartials> (ramps, samples, indices, count);
    }
    else
    {
        constexpr int numPairs = numPartials / 2;
        RampPair pairs[numPairs];
        float* phase[numPartials];
        float* amplitude[numPartials];

        for (int p = 0; p < numPartials; ++p)
        {
            phase[p] = samples[p]->phases + indices[p];
            amplitude[p] = samples[p]->amplitudes + indices[p];
        }

        for (int q = 0; q < numPairs; ++q)
            pairs[q].pack (*ramps[2 * q], *ramps[2 * q + 1]);

        for (int k = 0; k < count; ++k)
        {
            for (int q = 0; q < numPairs; ++q)
            {
                pairs[q].store (phase[2 * q] + k, phase[2 * q + 1] + k, amplitude[2 * q] + k, amplitude[2 * q + 1] + k);
                pairs[q].step();
            }
        }

        for (int q = 0; q < numPairs; ++q)
            pairs[q].unpack (*ramps[2 * q], *ramps[2 * q + 1]);

        for (int p = 0; p < numPartials; ++p)
            samples[p]->audible = samples[p]->audible || ! ramps[p]->silent;
    }
}
#else
template <int numPartials>
void PartialSamples::gatherTogether (Ramp* const* ramps, PartialSamples* const* samples, const int* indices, int count) noexcept
{
    gatherEach<numPartials> (ramps, samples, indices, count);
}
#endif

// The template bodies are visible only here, so callers elsewhere can link only against these four
// sizes.
template void PartialSamples::gatherTogether<1> (Ramp* const*, PartialSamples* const*, const int*, int) noexcept;
template void PartialSamples::gatherTogether<2> (Ramp* const*, PartialSamples* const*, const int*, int) noexcept;
template void PartialSamples::gatherTogether<3> (Ramp* const*, PartialSamples* const*, const int*, int) noexcept;
template void PartialSamples::gatherTogether<4> (Ramp* const*, PartialSamples* const*, const int*, int) noexcept;

void PartialSamples::gatherTail (Ramp& ramp, int index, int count) noexcept
{
    // Kept apart: addTo() adds them with the library cosine.
    Ramp local = ramp;
    int tailCount = numTails;

    for (int k = index; k < index + count; ++k)
    {
        // The amplitude stays double for the sum in addTo(); only the phase is narrowed, as in the
        // buffers.
        tails[tailCount++] = { k, static_cast<float> (local.phase), local.amplitude };
        local.step();
    }

    ramp = local;
    numTails = tailCount;
    audible = audible || ! ramp.silent;
}

void PartialSamples::addTo (float* out, int begin, int end) const noexcept
{
    if (! audible || begin >= end)
        return;

    // The four-lane cosine over the stretches between tail samples, then the
    // tail samples (gathered in ascending order) one by one.
    int from = begin;

    // With begin 0, end 16 and tails at 13, 14 and 15, this renders 0 to 12 and then only empty
    // stretches. The tails must all lie within [begin, end), since neither loop tests them against
    // it.
    for (int t = 0; t < numTails; ++t)
    {
        addFourLanes (out, from, tails[t].index);
        from = tails[t].index + 1;
    }

    addFourLanes (out, from, end);

    for (int t = 0; t < numTails; ++t)
    {
        const Tail& tail = tails[t];

        // The phase is a float, so the float cosine is used, but the double amplitude makes the
        // product and sum double, rounded once on storing.
        if (tail.amplitude != 0.0)
            out[tail.index] = static_cast<float> (out[tail.index] + tail.amplitude * std::cos (tail.phase));
    }
}

void PartialSamples::addFourLanes (float* out, int begin, int end) const noexcept
{
    // Neighbouring tail samples leave empty stretches between them.
    if (begin >= end)
        return;

    // Lanes are independent, so where a group of four starts does not
    // change any sample; a last incomplete group goes through a padded copy.
    const int whole = begin + (end - begin) / 4 * 4;
    // For begin 3 and end 13, whole is 11: eight samples go here and two remain. The pointers
    // start at any index, so they are not necessarily 16-byte aligned.
    FourLaneCosine::accumulate (phases + begin, amplitudes + begin, out + begin, whole - begin);

    if (whole < end)
    {
        // Working on the block directly would touch samples past end, which may belong to a tail
        // or lie outside the stretch. The unused lanes have amplitude 0 and are not copied back.
        float phase[4] = {}, amplitude[4] = {}, sum[4] = {};
        std::copy (phases + whole, phases + end, phase);
        std::copy (amplitudes + whole, amplitudes + end, amplitude);
        std::copy (out + whole, out + end, sum);
        FourLaneCosine::accumulate (phase, amplitude, sum, 4);
        std::copy (sum, sum + (end - whole), out + whole);
    }
}

} // namespace Additive
