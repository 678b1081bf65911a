#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
    // Unrolled in-step loops keep the pairs in registers; otherwise each step goes through memory.
    #define ZORV_PAIR_INLINE inline __attribute__ ((always_inline))
    #define ZORV_PAIR_INLINE_LAMBDA __attribute__ ((always_inline))
    #define ZORV_PAIR_UNROLL _Pragma ("GCC unroll 32")
#else
    #define ZORV_PAIR_INLINE inline
    #define ZORV_PAIR_INLINE_LAMBDA
    #define ZORV_PAIR_UNROLL
#endif

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
    #define ZORV_DOUBLE_PAIR_SSE2 1
    #include <emmintrin.h>
#else
    #define ZORV_DOUBLE_PAIR_SSE2 0
#endif

/** Arithmetic shared by the pair types below: an exponential and a tanh for pairs that stay within
    a couple of units in the last place of the library functions while inlining into the caller's
    loop. Pair supplies + - * /, abs, copySign, atMost and powerOfTwoFromRounded. */
template <typename Pair>
struct DoublePairMath
{
    Pair& operator+= (Pair x) noexcept { return self() = self() + x; }
    Pair& operator-= (Pair x) noexcept { return self() = self() - x; }
    Pair& operator*= (Pair x) noexcept { return self() = self() * x; }

    /** e^x for x in [-708, 709] (beyond that the result is not meaningful; callers limit x). */
    static Pair exp (Pair x) noexcept
    {
        Pair one[1] = { x };
        exp (one);
        return one[0];
    }

    /** tanh (x), as 1 - 2 / (e^2|x| + 1) with the sign of x: its error is a few 1e-16 absolute
        (not relative near 0), exactly 0 at 0, and NaN stays NaN. */
    static Pair tanh (Pair x) noexcept
    {
        Pair one[1] = { x };
        tanh (one);
        return one[0];
    }

    /** exp() of N pairs in place, worked in step so that their dependency chains overlap. */
    template <size_t N>
    static ZORV_PAIR_INLINE void exp (Pair (&x)[N]) noexcept
    {
        // x = k ln 2 + r with |r| <= ln 2 / 2; ln 2 in two parts so that k ln2hi is exact.
        constexpr double log2e = 1.4426950408889634;
        constexpr double ln2hi = 6.93147180369123816490e-01;
        constexpr double ln2lo = 1.90821492927058770002e-10;

        // Adding 1.5 x 2^52 rounds to a whole number and leaves it in the low mantissa bits.
        constexpr double roundingShift = 6755399441055744.0;

        // Taylor series to r^13: the first omitted term is below 2^-58 of the result.
        constexpr double c[] = { 1.0 / 6227020800.0, 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0,
                                 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0,
                                 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5,
                                 1.0, 1.0 };
        Pair shifted[N], r[N], p[N];

        ZORV_PAIR_UNROLL
        for (size_t j = 0; j < N; ++j)
        {
            shifted[j] = x[j] * Pair (log2e) + Pair (roundingShift);
            const auto k = shifted[j] - Pair (roundingShift);
            r[j] = (x[j] - k * Pair (ln2hi)) - k * Pair (ln2lo);
            p[j] = Pair (c[0]);
        }

        ZORV_PAIR_UNROLL
        for (size_t i = 1; i < sizeof (c) / sizeof (c[0]); ++i)
            ZORV_PAIR_UNROLL
        for (size_t j = 0; j < N; ++j)
            p[j] = p[j] * r[j] + Pair (c[i]);

        ZORV_PAIR_UNROLL
        for (size_t j = 0; j < N; ++j)
            x[j] = p[j] * Pair::powerOfTwoFromRounded (shifted[j]);
    }

    /** tanh() of N pairs in place, worked in step. */
    template <size_t N>
    static ZORV_PAIR_INLINE void tanh (Pair (&x)[N]) noexcept
    {
        Pair e[N];

        // Beyond 20, 1 - tanh is below half a unit in the last place of 1.
        ZORV_PAIR_UNROLL
        for (size_t j = 0; j < N; ++j)
            e[j] = atMost (abs (x[j]), 20.0) * Pair (2.0);

        exp (e);

        ZORV_PAIR_UNROLL
        for (size_t j = 0; j < N; ++j)
            x[j] = copySign (Pair (1.0) - Pair (2.0) / (e[j] + Pair (1.0)), x[j]);
    }

private:
    Pair& self() noexcept { return static_cast<Pair&> (*this); }
};

//==============================================================================
/** Two doubles as a plain pair: the build for processors without SSE2, and the reference the SSE2
    pair is tested against (both round alike; neither contracts a multiply and an add). */
struct PortableDoublePair : DoublePairMath<PortableDoublePair>
{
    double a = 0.0, b = 0.0;

    PortableDoublePair() noexcept = default;
    PortableDoublePair (double both) noexcept : a (both), b (both) {}
    PortableDoublePair (double x, double y) noexcept : a (x), b (y) {}

    double first() const noexcept { return a; }
    double second() const noexcept { return b; }

    using P = PortableDoublePair;
    friend P operator+ (P x, P y) noexcept { return { x.a + y.a, x.b + y.b }; }
    friend P operator- (P x, P y) noexcept { return { x.a - y.a, x.b - y.b }; }
    friend P operator* (P x, P y) noexcept { return { x.a * y.a, x.b * y.b }; }
    friend P operator/ (P x, P y) noexcept { return { x.a / y.a, x.b / y.b }; }
    friend P abs (P x) noexcept { return { std::fabs (x.a), std::fabs (x.b) }; }
    friend P max (P x, P y) noexcept { return { x.a > y.a ? x.a : y.a, x.b > y.b ? x.b : y.b }; }
    friend P copySign (P x, P y) noexcept { return { std::copysign (x.a, y.a), std::copysign (x.b, y.b) }; }

    /** min (limit, x) that keeps a NaN x as NaN. */
    friend P atMost (P x, double limit) noexcept { return { x.a > limit ? limit : x.a, x.b > limit ? limit : x.b }; }

    /** 2^k for whole numbers k held in a pair produced by the rounding trick in exp(). */
    static P powerOfTwoFromRounded (P rounded) noexcept
    {
        const auto one = [] (double r) {
            uint64_t bits;
            std::memcpy (&bits, &r, sizeof bits);
            bits = (bits + 1023u) << 52;
            double result;
            std::memcpy (&result, &bits, sizeof result);
            return result;
        };
        return { one (rounded.a), one (rounded.b) };
    }
};

#if ZORV_DOUBLE_PAIR_SSE2
/** Two doubles in one SSE2 register. */
struct Sse2DoublePair : DoublePairMath<Sse2DoublePair>
{
    __m128d v;

    Sse2DoublePair() noexcept : v (_mm_setzero_pd()) {}
    explicit Sse2DoublePair (__m128d x) noexcept : v (x) {}
    Sse2DoublePair (double both) noexcept : v (_mm_set1_pd (both)) {}
    Sse2DoublePair (double a, double b) noexcept : v (_mm_set_pd (b, a)) {}

    double first() const noexcept { return _mm_cvtsd_f64 (v); }
    double second() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    using P = Sse2DoublePair;
    friend P operator+ (P a, P b) noexcept { return P (_mm_add_pd (a.v, b.v)); }
    friend P operator- (P a, P b) noexcept { return P (_mm_sub_pd (a.v, b.v)); }
    friend P operator* (P a, P b) noexcept { return P (_mm_mul_pd (a.v, b.v)); }
    friend P operator/ (P a, P b) noexcept { return P (_mm_div_pd (a.v, b.v)); }
    friend P abs (P a) noexcept { return P (_mm_andnot_pd (_mm_set1_pd (-0.0), a.v)); }
    friend P max (P a, P b) noexcept { return P (_mm_max_pd (a.v, b.v)); }

    friend P copySign (P a, P b) noexcept
    {
        const auto sign = _mm_set1_pd (-0.0);
        return P (_mm_or_pd (_mm_andnot_pd (sign, a.v), _mm_and_pd (sign, b.v)));
    }

    // minpd returns its second operand when either is NaN.
    friend P atMost (P x, double limit) noexcept { return P (_mm_min_pd (_mm_set1_pd (limit), x.v)); }

    static P powerOfTwoFromRounded (P rounded) noexcept
    {
        const auto bits = _mm_add_epi64 (_mm_castpd_si128 (rounded.v), _mm_set1_epi64x (1023));
        return P (_mm_castsi128_pd (_mm_slli_epi64 (bits, 52)));
    }
};

/** Two doubles processed side by side, usually the left and right sample of a stereo frame:
    one SSE2 register on x86-64, a plain pair elsewhere. Allocation-free, any thread. */
using DoublePair = Sse2DoublePair;
#else
using DoublePair = PortableDoublePair;
#endif

// Needs the compiler's vector extensions with __builtin_shufflevector (GCC 12 on, or Clang).
#if ZORV_DOUBLE_PAIR_SSE2 && (defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12))
    #define ZORV_DOUBLE_QUAD 1

/** Four doubles, usually two stereo frames (left, right, left, right), in the compiler's generic
    vectors. Meant for functions compiled for AVX (a target attribute, behind a run-time check):
    everything here is forced inline, so there the quad is one 256-bit register and each operation
    one instruction. Element for element it rounds exactly like the pair types (no multiply and add
    is fused). Elsewhere it still works, as two SSE2 pairs. Arguments go by reference: a 256-bit
    value passed by value from code built without AVX has a different calling convention. */
struct DoubleQuad : DoublePairMath<DoubleQuad>
{
    typedef double Doubles __attribute__ ((vector_size (32)));
    typedef long long Words __attribute__ ((vector_size (32)));

    Doubles v;

    ZORV_PAIR_INLINE DoubleQuad() noexcept : v (Doubles {}) {}
    ZORV_PAIR_INLINE explicit DoubleQuad (const Doubles& x) noexcept : v (x) {}
    ZORV_PAIR_INLINE DoubleQuad (double all) noexcept : v (Doubles { all, all, all, all }) {}

    /** Two pairs side by side: the first pair's elements become elements 0 and 1. */
    ZORV_PAIR_INLINE DoubleQuad (const Sse2DoublePair& low, const Sse2DoublePair& high) noexcept
        : v (__builtin_shufflevector (low.v, high.v, 0, 1, 2, 3))
    {
    }

    /** Elements 0 and 1 (part 0) or 2 and 3 (part 1) as a pair. */
    template <int part>
    ZORV_PAIR_INLINE Sse2DoublePair pair() const noexcept
    {
        return Sse2DoublePair (__builtin_shufflevector (v, v, 2 * part, 2 * part + 1));
    }

    using Q = DoubleQuad;
    friend ZORV_PAIR_INLINE Q operator+ (const Q& a, const Q& b) noexcept { return Q (a.v + b.v); }
    friend ZORV_PAIR_INLINE Q operator- (const Q& a, const Q& b) noexcept { return Q (a.v - b.v); }
    friend ZORV_PAIR_INLINE Q operator* (const Q& a, const Q& b) noexcept { return Q (a.v * b.v); }
    friend ZORV_PAIR_INLINE Q operator/ (const Q& a, const Q& b) noexcept { return Q (a.v / b.v); }
    friend ZORV_PAIR_INLINE Q abs (const Q& a) noexcept { return Q ((Doubles) ((Words) a.v & ~(Words) (Doubles { -0.0, -0.0, -0.0, -0.0 }))); }

    friend ZORV_PAIR_INLINE Q copySign (const Q& a, const Q& b) noexcept
    {
        return Q ((Doubles) (((Words) a.v & ~(Words) (Doubles { -0.0, -0.0, -0.0, -0.0 })) | ((Words) b.v & (Words) (Doubles { -0.0, -0.0, -0.0, -0.0 }))));
    }

    /** min (limit, x) that keeps a NaN x as NaN, as the SSE2 pair's. */
    friend ZORV_PAIR_INLINE Q atMost (const Q& x, double limit) noexcept
    {
        const auto l = Q (limit).v;
        return Q (l < x.v ? l : x.v);
    }

    static ZORV_PAIR_INLINE Q powerOfTwoFromRounded (const Q& rounded) noexcept
    {
        return Q ((Doubles) (((Words) rounded.v + 1023) << 52));
    }
};
#endif
