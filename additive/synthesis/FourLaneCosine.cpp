#include "additive/synthesis/FourLaneCosine.h"

#include <cstdint>

#if (defined(__SSE2__) || defined(_M_X64)) && ! defined(ADDITIVE_NO_SSE2)
    #define ADDITIVE_COSINE_SSE2 1
    #include <emmintrin.h>
#else
    #define ADDITIVE_COSINE_SSE2 0
#endif

namespace Additive
{
namespace FourLaneCosine
{
namespace
{
    constexpr float fourOverPi = 1.27323954473516f;

    // pi/4 = quarterPi1 + quarterPi2 + quarterPi3; the first two have few
    // significant bits, so j * quarterPi1 and j * quarterPi2 are exact.
    constexpr float quarterPi1 = 0.78515625f;
    constexpr float quarterPi2 = 2.4187564849853515625e-4f;
    constexpr float quarterPi3 = 3.77489497744594108e-8f;

    // Cephes minimax coefficients on [-pi/4, pi/4]:
    // cos r ~ 1 - r^2/2 + r^4 (c2 + c1 r^2 + c0 r^4), sin r ~ r + r^3 (s2 + s1 r^2 + s0 r^4).
    constexpr float cosC0 = 2.443315711809948e-5f;
    constexpr float cosC1 = -1.388731625493765e-3f;
    constexpr float cosC2 = 4.166664568298827e-2f;
    constexpr float sinC0 = -1.9515295891e-4f;
    constexpr float sinC1 = 8.3321608736e-3f;
    constexpr float sinC2 = -1.6666654611e-1f;

#if ADDITIVE_COSINE_SSE2
    inline __m128 cosine4 (__m128 x)
    {
        // cos is even: work on |x|.
        x = _mm_andnot_ps (_mm_set1_ps (-0.0f), x);

        // j = the even integer nearest to x / (pi/4), rounding odd octants up.
        __m128i j = _mm_cvttps_epi32 (_mm_mul_ps (x, _mm_set1_ps (fourOverPi)));
        j = _mm_and_si128 (_mm_add_epi32 (j, _mm_set1_epi32 (1)), _mm_set1_epi32 (~1));
        const __m128 y = _mm_cvtepi32_ps (j);

        __m128 r = _mm_sub_ps (x, _mm_mul_ps (y, _mm_set1_ps (quarterPi1)));
        r = _mm_sub_ps (r, _mm_mul_ps (y, _mm_set1_ps (quarterPi2)));
        r = _mm_sub_ps (r, _mm_mul_ps (y, _mm_set1_ps (quarterPi3)));

        // Octants 2 and 6 (mod 8) need sin of the remainder; 2 and 4 are negative.
        const __m128 useSine = _mm_castsi128_ps (
            _mm_cmpeq_epi32 (_mm_and_si128 (j, _mm_set1_epi32 (2)), _mm_set1_epi32 (2)));
        const __m128 signBit = _mm_castsi128_ps (
            _mm_slli_epi32 (_mm_and_si128 (_mm_add_epi32 (j, _mm_set1_epi32 (2)), _mm_set1_epi32 (4)), 29));

        const __m128 z = _mm_mul_ps (r, r);

        __m128 c = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (cosC0), z), _mm_set1_ps (cosC1));
        c = _mm_add_ps (_mm_mul_ps (c, z), _mm_set1_ps (cosC2));
        c = _mm_mul_ps (_mm_mul_ps (c, z), z);
        c = _mm_sub_ps (c, _mm_mul_ps (_mm_set1_ps (0.5f), z));
        c = _mm_add_ps (c, _mm_set1_ps (1.0f));

        __m128 s = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (sinC0), z), _mm_set1_ps (sinC1));
        s = _mm_add_ps (_mm_mul_ps (s, z), _mm_set1_ps (sinC2));
        s = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (s, z), r), r);

        const __m128 chosen = _mm_or_ps (_mm_and_ps (useSine, s), _mm_andnot_ps (useSine, c));
        return _mm_xor_ps (chosen, signBit);
    }
#else
    inline float cosineLane (float x)
    {
        x = x < 0.0f ? -x : x;

        // Out-of-range and NaN arguments give garbage, as the SSE2 path does,
        // but never an undefined float-to-int conversion.
        const float scaled = x * fourOverPi;
        const std::int32_t j = ((scaled < 2.0e9f ? static_cast<std::int32_t> (scaled) : 0) + 1) & ~1;
        const float y = static_cast<float> (j);
        const float r = ((x - y * quarterPi1) - y * quarterPi2) - y * quarterPi3;
        const float z = r * r;

        float result;

        if ((j & 2) != 0)
            result = ((sinC0 * z + sinC1) * z + sinC2) * z * r + r;
        else
            result = ((cosC0 * z + cosC1) * z + cosC2) * z * z - 0.5f * z + 1.0f;

        return ((j + 2) & 4) != 0 ? -result : result;
    }
#endif
}

void evaluate (const float* phases, float* results, int count) noexcept
{
    for (int i = 0; i < count; i += 4)
    {
#if ADDITIVE_COSINE_SSE2
        _mm_storeu_ps (results + i, cosine4 (_mm_loadu_ps (phases + i)));
#else
        for (int lane = 0; lane < 4; ++lane)
            results[i + lane] = cosineLane (phases[i + lane]);
#endif
    }
}

void accumulate (const float* phases, const float* amplitudes, float* out, int count) noexcept
{
    for (int i = 0; i < count; i += 4)
    {
#if ADDITIVE_COSINE_SSE2
        const __m128 term = _mm_mul_ps (_mm_loadu_ps (amplitudes + i), cosine4 (_mm_loadu_ps (phases + i)));
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (out + i), term));
#else
        for (int lane = 0; lane < 4; ++lane)
            out[i + lane] += amplitudes[i + lane] * cosineLane (phases[i + lane]);
#endif
    }
}

} // namespace FourLaneCosine
} // namespace Additive
