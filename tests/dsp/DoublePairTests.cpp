/*
 * Checks the SIMD exp, tanh and arithmetic in two stages. The pair type is first measured against
 * the standard library within small tolerances, with exact results demanded at special values such
 * as zero and infinity. It then becomes the reference itself: the portable pair must equal it, and
 * the four-lane quad, where it is built and the processor can run it, must match it byte for byte.
 * Fixed seeds make each run of a given build draw the same inputs, so a failure can be repeated.
 */
#include "dsp/DoublePair.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** Distance in units in the last place between two finite doubles of the same sign. */
double ulps (double a, double b)
{
    // The unit is the gap from |b| up to the next double, so b is the reference value. At b = 1.0
    // the gap is 2^-52, and a result of 1 + 2^-51 counts as 2.
    return std::abs (a - b) / (std::nextafter (std::abs (b), std::numeric_limits<double>::infinity()) - std::abs (b));
}
} // namespace

//==============================================================================
TEST (DoublePair, ExpAgreesWithTheLibraryToAFewUnitsInTheLastPlace)
{
    std::mt19937_64 random (11);
    const double ranges[][2] = { { -1.0e-6, 1.0e-6 }, { -1.0, 1.0 }, { -30.0, 30.0 }, { -700.0, 700.0 } };

    for (const auto& range : ranges)
    {
        std::uniform_real_distribution<double> value (range[0], range[1]);

        for (int i = 0; i < 20000; ++i)
        {
            // Different values in the two lanes expose a lane that is swapped or copied from the
            // other.
            const auto x = value (random), y = value (random);
            const auto e = DoublePair::exp ({ x, y });
            ASSERT_LE (ulps (e.first(), std::exp (x)), 3.0) << x;
            ASSERT_LE (ulps (e.second(), std::exp (y)), 3.0) << y;
        }
    }

    // Near the ends of the range, where the power of two is built from the exponent bits.
    for (double x : { -708.0, -707.5, 708.5, 709.0 })
        EXPECT_LE (ulps (DoublePair::exp (DoublePair (x)).first(), std::exp (x)), 3.0) << x;

    EXPECT_EQ (DoublePair::exp (DoublePair (0.0)).first(), 1.0);
}

TEST (DoublePair, TanhAgreesWithTheLibraryAndKeepsItsShape)
{
    std::mt19937_64 random (5);

    for (const double scale : { 1.0e-3, 1.0, 8.0, 40.0 })
    {
        std::uniform_real_distribution<double> value (-scale, scale);

        for (int i = 0; i < 20000; ++i)
        {
            const auto x = value (random), y = value (random);
            const auto t = DoublePair::tanh ({ x, y });
            // The bound is absolute, about four and a half spacings of doubles just below 1. For
            // inputs near 1e-3 it is much looser relative to the result.
            ASSERT_NEAR (t.first(), std::tanh (x), 5.0e-16) << x;
            ASSERT_NEAR (t.second(), std::tanh (y), 5.0e-16) << y;
            ASSERT_EQ (DoublePair::tanh ({ -x, -y }).first(), -t.first()) << x;
        }
    }

    const auto inf = std::numeric_limits<double>::infinity();
    const auto edges = DoublePair::tanh ({ 0.0, -0.0 });
    EXPECT_EQ (edges.first(), 0.0);
    // 0.0 == -0.0 holds, so only the sign bit shows that negative zero came through.
    EXPECT_TRUE (std::signbit (edges.second()));
    EXPECT_EQ (DoublePair::tanh ({ 1.0e300, -inf }).first(), 1.0);
    EXPECT_EQ (DoublePair::tanh ({ 1.0e300, -inf }).second(), -1.0);
    EXPECT_TRUE (std::isnan (DoublePair::tanh ({ std::nan (""), 0.5 }).first()));
}

TEST (DoublePair, PortablePairGivesTheSameBits)
{
    // The build for processors without SSE2 uses the plain pair: it must round exactly alike.
    std::mt19937_64 random (9);
    std::uniform_real_distribution<double> value (-60.0, 60.0);

    for (int i = 0; i < 20000; ++i)
    {
        // Every seventh pair has an exact zero in its second lane; the others stay within 0.06 of
        // zero there, while x spans the full range.
        const auto x = value (random), y = i % 7 == 0 ? 0.0 : value (random) * 1.0e-3;
        const DoublePair p (x, y);
        const PortableDoublePair q (x, y);

        // The third entry chains abs, max, product, quotient and sum, so a rounding difference in
        // one basic operation can surface too.
        for (auto [fast, portable] : { std::pair { DoublePair::exp (p), PortableDoublePair::exp (q) },
                                       std::pair { DoublePair::tanh (p), PortableDoublePair::tanh (q) },
                                       std::pair { max (abs (p), p * p / (p + DoublePair (1.0))),
                                                   max (abs (q), q * q / (q + PortableDoublePair (1.0))) } })
        {
            ASSERT_EQ (fast.first(), portable.first()) << x;
            ASSERT_EQ (fast.second(), portable.second()) << y;
        }
    }
}

#if ZORV_DOUBLE_QUAD && defined(__x86_64__)
namespace
{
/** A quad's exp, tanh and plain operations, compiled for AVX2 as the kernels that use quads are;
    out receives three quads. */
__attribute__ ((target ("avx2"))) void quadResults (const double (&x)[4], double (&out)[3][4]) noexcept
{
    const DoubleQuad q (DoubleQuad::Doubles { x[0], x[1], x[2], x[3] });
    // exp and tanh work in place on arrays, so each gets its own copy of q.
    DoubleQuad e[1] = { q }, t[1] = { q };
    DoubleQuad::exp (e);
    DoubleQuad::tanh (t);
    const DoubleQuad r[3] = { e[0], t[0], atMost (abs (q), 0.5) + q * q / (q - DoubleQuad (1.0)) };

    for (size_t i = 0; i < 3; ++i)
        for (size_t k = 0; k < 4; ++k)
            out[i][k] = r[i].v[k];
}
} // namespace

TEST (DoublePair, QuadGivesThePairsBits)
{
    __builtin_cpu_init();

    // The skip leaves the test before quadResults runs; its AVX2 instructions would be illegal on
    // such a processor.
    if (! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";

    std::mt19937_64 random (13);
    std::uniform_real_distribution<double> value (-60.0, 60.0);
    const auto inf = std::numeric_limits<double>::infinity();
    std::vector<std::array<double, 4>> inputs { { 0.0, -0.0, inf, -inf }, { std::nan (""), -1.0e300, 1.0e-300, 20.0 } };

    for (int i = 0; i < 20000; ++i)
        inputs.push_back ({ value (random), value (random) * 1.0e-3, i % 5 == 0 ? 0.0 : value (random), -value (random) });

    for (const auto& in : inputs)
    {
        const double x[4] = { in[0], in[1], in[2], in[3] };
        double quad[3][4];
        quadResults (x, quad);

        for (size_t half = 0; half < 2; ++half)
        {
            const DoublePair p (x[2 * half], x[2 * half + 1]);
            // Same order and same formulas as r in quadResults, since results are matched by
            // index.
            const DoublePair pairs[3] = { DoublePair::exp (p), DoublePair::tanh (p),
                                          atMost (abs (p), 0.5) + p * p / (p - DoublePair (1.0)) };

            for (size_t i = 0; i < 3; ++i)
            {
                // Same bits, NaN included.
                const double expected[2] = { pairs[i].first(), pairs[i].second() };
                // Comparing bytes lets equal NaNs pass and tells 0.0 from -0.0, which == would
                // not. An infinite input needs this: its third result contains inf / inf, a NaN.
                // Half 1 starts at lane 2 of the quad.
                EXPECT_EQ (std::memcmp (expected, &quad[i][2 * half], sizeof expected), 0)
                    << "function " << i << " of " << x[2 * half] << ", " << x[2 * half + 1];
            }
        }
    }
}
#endif
