#pragma once

#include "dsp/DoublePair.h"

#include <cmath>
#include <cstdint>
#include <cstring>

/** Logarithm, power, square root and a compare-and-choose for pairs of doubles (see DoublePair.h),
    for per-sample gain curves that would otherwise call the library's pow once per channel.
    Every element sees the same operations in the same order in the SSE2 and the plain pair, and
    no multiply and add is fused, so both give the same bits. Allocation-free, any thread. */
namespace PairPower
{
/** x = 2^k m with m in [sqrt 1/2, sqrt 2): returns k (a whole number, as a double) and sets m.
    For positive, finite, normal x only. */
inline PortableDoublePair splitExponent (PortableDoublePair x, PortableDoublePair& mantissa) noexcept
{
    const auto one = [] (double value, double& m) {
        uint64_t bits;
        std::memcpy (&bits, &value, sizeof bits);
        const auto exponent = (double) (int64_t) ((bits >> 52) & 0x7ffu) - 1023.0;
        bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
        std::memcpy (&m, &bits, sizeof m);
        const auto above = m > 1.4142135623730951;
        m = m * (above ? 0.5 : 1.0);
        return exponent + (above ? 1.0 : 0.0);
    };

    return { one (x.a, mantissa.a), one (x.b, mantissa.b) };
}

inline PortableDoublePair sqrt (PortableDoublePair x) noexcept { return { std::sqrt (x.a), std::sqrt (x.b) }; }

/** Per element: `ifLess` where a < b, else `otherwise` (so a NaN comparison gives `otherwise`). */
inline PortableDoublePair chooseWhereLess (PortableDoublePair a, PortableDoublePair b, PortableDoublePair ifLess,
                                           PortableDoublePair otherwise) noexcept
{
    return { a.a < b.a ? ifLess.a : otherwise.a, a.b < b.b ? ifLess.b : otherwise.b };
}

/** Per element: `ifEqual` where a == b, else `otherwise`. */
inline PortableDoublePair chooseWhereEqual (PortableDoublePair a, PortableDoublePair b, PortableDoublePair ifEqual,
                                            PortableDoublePair otherwise) noexcept
{
    return { a.a == b.a ? ifEqual.a : otherwise.a, a.b == b.b ? ifEqual.b : otherwise.b };
}

/** True when every element lies in [low, high] (false for NaN). */
inline bool bothWithin (PortableDoublePair x, double low, double high) noexcept
{
    return x.a >= low && x.a <= high && x.b >= low && x.b <= high;
}

#if ZORV_DOUBLE_PAIR_SSE2
inline Sse2DoublePair splitExponent (Sse2DoublePair x, Sse2DoublePair& mantissa) noexcept
{
    const auto bits = _mm_castpd_si128 (x.v);

    // The biased exponent field, put in the low bits of 2^52 and taken out again as a double.
    const auto field = _mm_srli_epi64 (bits, 52);
    const auto biased = _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (field, _mm_set1_epi64x (0x4330000000000000ll))),
                                    _mm_set1_pd (4503599627370496.0));
    const auto exponent = _mm_sub_pd (biased, _mm_set1_pd (1023.0));

    const auto m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffll)),
                                                   _mm_set1_epi64x (0x3ff0000000000000ll)));
    const auto above = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    const auto one = _mm_set1_pd (1.0);
    const auto factor = _mm_or_pd (_mm_and_pd (above, _mm_set1_pd (0.5)), _mm_andnot_pd (above, one));
    mantissa = Sse2DoublePair (_mm_mul_pd (m, factor));
    return Sse2DoublePair (_mm_add_pd (exponent, _mm_and_pd (above, one)));
}

inline Sse2DoublePair sqrt (Sse2DoublePair x) noexcept { return Sse2DoublePair (_mm_sqrt_pd (x.v)); }

inline Sse2DoublePair chooseWhereLess (Sse2DoublePair a, Sse2DoublePair b, Sse2DoublePair ifLess,
                                       Sse2DoublePair otherwise) noexcept
{
    const auto mask = _mm_cmplt_pd (a.v, b.v);
    return Sse2DoublePair (_mm_or_pd (_mm_and_pd (mask, ifLess.v), _mm_andnot_pd (mask, otherwise.v)));
}

inline Sse2DoublePair chooseWhereEqual (Sse2DoublePair a, Sse2DoublePair b, Sse2DoublePair ifEqual,
                                        Sse2DoublePair otherwise) noexcept
{
    const auto mask = _mm_cmpeq_pd (a.v, b.v);
    return Sse2DoublePair (_mm_or_pd (_mm_and_pd (mask, ifEqual.v), _mm_andnot_pd (mask, otherwise.v)));
}

inline bool bothWithin (Sse2DoublePair x, double low, double high) noexcept
{
    const auto inside = _mm_and_pd (_mm_cmpge_pd (x.v, _mm_set1_pd (low)), _mm_cmple_pd (x.v, _mm_set1_pd (high)));
    return _mm_movemask_pd (inside) == 3;
}
#endif

#if ZORV_DOUBLE_QUAD
// Quads: for functions built for AVX2 (see DoubleQuad); forced inline and by reference for the
// same reason.
ZORV_PAIR_INLINE DoubleQuad splitExponent (const DoubleQuad& x, DoubleQuad& mantissa) noexcept
{
    using Words = DoubleQuad::Words;
    using Doubles = DoubleQuad::Doubles;
    const auto bits = (Words) x.v;
    const auto field = (bits >> 52) & 0x7ff;
    const auto biased = (Doubles) (field | 0x4330000000000000ll) - 4503599627370496.0;
    const auto exponent = biased - 1023.0;

    const auto m = (Doubles) ((bits & 0x000fffffffffffffll) | 0x3ff0000000000000ll);
    const auto above = (Words) (m > 1.4142135623730951);
    const auto one = (Words) Doubles { 1.0, 1.0, 1.0, 1.0 };
    const auto half = (Words) Doubles { 0.5, 0.5, 0.5, 0.5 };
    mantissa = DoubleQuad (m * (Doubles) ((above & half) | (~above & one)));
    return DoubleQuad (exponent + (Doubles) (above & one));
}

ZORV_PAIR_INLINE DoubleQuad chooseWhereEqual (const DoubleQuad& a, const DoubleQuad& b, const DoubleQuad& ifEqual,
                                              const DoubleQuad& otherwise) noexcept
{
    using Words = DoubleQuad::Words;
    const auto mask = (Words) (a.v == b.v);
    return DoubleQuad ((DoubleQuad::Doubles) ((mask & (Words) ifEqual.v) | (~mask & (Words) otherwise.v)));
}

ZORV_PAIR_INLINE bool bothWithin (const DoubleQuad& x, double low, double high) noexcept
{
    const auto inside = (x.v >= low) & (x.v <= high);
    return (inside[0] & inside[1] & inside[2] & inside[3]) != 0;
}

/** Element i of a pair or a quad, and the whole with element i replaced. */
ZORV_PAIR_INLINE double element (const DoubleQuad& x, int i) noexcept { return x.v[i]; }
ZORV_PAIR_INLINE void setElement (DoubleQuad& x, int i, double value) noexcept { x.v[i] = value; }
#endif

template <typename Pair>
ZORV_PAIR_INLINE double element (const Pair& x, int i) noexcept
{
    return i == 0 ? x.first() : x.second();
}

template <typename Pair>
ZORV_PAIR_INLINE void setElement (Pair& x, int i, double value) noexcept
{
    x = i == 0 ? Pair (value, x.second()) : Pair (x.first(), value);
}

template <typename Pair>
constexpr int elementsOf = sizeof (Pair) / sizeof (double);

/** Natural logarithm of positive, finite, normal elements, within about one unit in the last
    place: x = 2^k (1 + f), log x = k ln 2 + log (1 + f) with log (1 + f) = 2 atanh (f / (2 + f)),
    the series in s = f / (2 + f) replaced by a minimax polynomial for |s| <= 0.1716. N pairs in
    place, worked in step so that their dependency chains overlap. */
template <typename Pair, size_t N>
ZORV_PAIR_INLINE void log (Pair (&x)[N]) noexcept
{
    constexpr double ln2hi = 6.93147180369123816490e-01; // whole multiples up to 2^11 are exact
    constexpr double ln2lo = 1.90821492927058770002e-10;
    constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01,
                     lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01,
                     lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                     lg7 = 1.479819860511658591e-01;

    Pair k[N], f[N], s[N];

    ZORV_PAIR_UNROLL
    for (size_t j = 0; j < N; ++j)
    {
        Pair m;
        k[j] = splitExponent (x[j], m);
        f[j] = m - Pair (1.0); // exact: m lies within a factor of two of 1
        s[j] = f[j] / (Pair (2.0) + f[j]);
    }

    ZORV_PAIR_UNROLL
    for (size_t j = 0; j < N; ++j)
    {
        const auto z = s[j] * s[j];
        const auto w = z * z;
        const auto t1 = w * (Pair (lg2) + w * (Pair (lg4) + w * Pair (lg6)));
        const auto t2 = z * (Pair (lg1) + w * (Pair (lg3) + w * (Pair (lg5) + w * Pair (lg7))));
        const auto r = t2 + t1;
        const auto halfSquare = Pair (0.5) * f[j] * f[j];
        x[j] = k[j] * Pair (ln2hi) - ((halfSquare - (s[j] * (halfSquare + r) + k[j] * Pair (ln2lo))) - f[j]);
    }
}

/** base^exponent for finite bases of at least 1 whose power stays between e^-700 and e^700, as
    e^(exponent log base): within a few units in the last place of the library's pow where
    exponent log base is small (|.| < 8), and within a few 1e-15 relative up to the limit, as the
    product's own rounding allows. N pairs in place, worked in step. Elements outside that range
    (a NaN or an infinity among them) get the library's pow, each on its own, so that an
    element's result never depends on its neighbours. */
template <typename Pair, size_t N>
ZORV_PAIR_INLINE void powerOfAtLeastOne (Pair (&x)[N], double exponent) noexcept
{
    constexpr double largest = 1.7976931348623157e308;
    constexpr double limit = 700.0;
    Pair product[N], power[N];
    bool inRange = true;

    ZORV_PAIR_UNROLL
    for (size_t j = 0; j < N; ++j)
    {
        inRange = inRange && bothWithin (x[j], 1.0, largest);
        product[j] = x[j];
    }

    log (product); // meaningless for elements out of range, which are replaced below

    ZORV_PAIR_UNROLL
    for (size_t j = 0; j < N; ++j)
    {
        product[j] = Pair (exponent) * product[j];
        inRange = inRange && bothWithin (product[j], -limit, limit);
        power[j] = product[j];
    }

    Pair::exp (power);

    if (inRange)
    {
        ZORV_PAIR_UNROLL
        for (size_t j = 0; j < N; ++j)
            x[j] = power[j];

        return;
    }

    for (size_t j = 0; j < N; ++j)
    {
        for (int i = 0; i < elementsOf<Pair>; ++i)
        {
            const auto base = element (x[j], i), y = element (product[j], i);
            const auto usable = base >= 1.0 && base <= largest && y >= -limit && y <= limit;
            setElement (x[j], i, usable ? element (power[j], i) : std::pow (base, exponent));
        }
    }
}

/** One pair: log and powerOfAtLeastOne above, with the same bits. */
template <typename Pair>
ZORV_PAIR_INLINE Pair log (Pair x) noexcept
{
    Pair one[1] = { x };
    log (one);
    return one[0];
}

template <typename Pair>
ZORV_PAIR_INLINE Pair powerOfAtLeastOne (Pair base, double exponent) noexcept
{
    Pair one[1] = { base };
    powerOfAtLeastOne (one, exponent);
    return one[0];
}
} // namespace PairPower
