/*
 * Holds a fast double exponential to the standard library's result and its array form to the bits
 * of the scalar form. Accuracy is measured inside the range up to 700 in magnitude; from there on
 * the result must equal the library's. The array test then relies on the scalar function as its
 * reference, so its kernels are checked for identical bits, not for accuracy. Fixed seeds make
 * each run use the same generator output.
 */
#include "dsp/FastExp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** Distance in units in the last place between two finite positive doubles. */
double ulps (double a, double b)
{
    // The unit is the gap from b up to the next double, so b is the reference value. For b = 1 the
    // gap is 2^-52: a = 1 + 2^-52 gives 1, and a = 1 - 2^-53 gives 0.5.
    return std::abs (a - b) / (std::nextafter (b, std::numeric_limits<double>::infinity()) - b);
}
} // namespace

//==============================================================================
TEST (FastExp, WithinOneUnitInTheLastPlaceOfTheLibraryAndTheSameAsAFloat)
{
    std::mt19937_64 random (5);
    const double ranges[][2] = { { -1.0e-9, 1.0e-9 }, { -0.01, 0.01 }, { -3.0, 3.0 }, { -25.0, 25.0 }, { -699.9, 699.9 } };

    for (const auto& range : ranges)
    {
        std::uniform_real_distribution<double> value (range[0], range[1]);

        for (int i = 0; i < 50000; ++i)
        {
            const auto x = value (random);
            const auto e = FastExp::exp (x);
            ASSERT_LE (ulps (e, std::exp (x)), 1.0) << x;
            // A separate check, since a double one unit off can still lie across a float rounding
            // boundary and give a different float.
            ASSERT_EQ ((float) e, (float) std::exp (x)) << x;
        }
    }

    // Whole and half powers of two and the edges of each table step.
    for (int k = -1000; k <= 1000; ++k)
    {
        // 256 steps make ln 2, so k = 256 gives about 2 and k = 128 about the square root of 2.
        const auto x = k * 0.6931471805599453 / 256.0;
        EXPECT_LE (ulps (FastExp::exp (x), std::exp (x)), 1.0) << x;
    }

    EXPECT_EQ (FastExp::exp (0.0), 1.0);
    EXPECT_EQ (FastExp::exp (-0.0), 1.0);
}

TEST (FastExp, OutsideItsRangeGivesTheLibrarysResult)
{
    const auto inf = std::numeric_limits<double>::infinity();

    // 709.5 still gives a finite result and -745 the smallest positive double, while 800 overflows
    // to infinity and -800 underflows to zero.
    for (double x : { 700.0, -700.0, 709.5, -745.0, -800.0, 800.0, inf, -inf })
        EXPECT_EQ (FastExp::exp (x), std::exp (x)) << x;

    EXPECT_TRUE (std::isnan (FastExp::exp (std::numeric_limits<double>::quiet_NaN())));
}

TEST (FastExp, ArrayFormGivesTheScalarBitsWithEveryKernel)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Several values straddle limits of the result: 709.78 is finite and 709.79 overflows, -708.4
    // is just subnormal, -745.1 gives the smallest subnormal and -745.2 gives zero.
    std::vector<double> inputs { 0.0, -0.0, nan, -nan, inf, -inf, 700.0, -700.0, 709.78, 709.79, -708.4, -740.0,
                                 -745.1, -745.2, -1000.0, 1.0e300, -1.0e300, 5.0e-324, -5.0e-324, 1.0e-300 };

    // Both sides of the 700 limit, and of the table's steps (k ln 2 / 128 and halfway between).
    for (double edge : { 700.0, -700.0 })
        for (auto x = edge, y = edge, i = 0.0; i < 8.0; ++i)
            inputs.insert (inputs.end(), { x = std::nextafter (x, 0.0), y = std::nextafter (y, 2.0 * edge) });

    // The odd stride makes k alternate between even and odd, so both table points and midpoints
    // are hit, out to about 704 on either side.
    for (int k = -260000; k <= 260000; k += 13)
    {
        const auto x = k * 0.6931471805599453 / 256.0;

        if (std::abs (x) < 710.0)
            inputs.insert (inputs.end(), { x, std::nextafter (x, -inf), std::nextafter (x, inf) });
    }

    std::mt19937_64 random (11);

    for (double range : { 1.0e-9, 0.01, 3.0, 25.0, 720.0 })
    {
        std::uniform_real_distribution<double> value (-range, range);

        for (int i = 0; i < 20000; ++i)
            inputs.push_back (value (random));
    }

    // Bit patterns of every kind, NaNs with payloads included.
    for (int i = 0; i < 20000; ++i)
    {
        const auto bits = random();
        double x;
        std::memcpy (&x, &bits, sizeof x);
        inputs.push_back (x);
    }

    // Shuffling puts special and ordinary values next to each other, so a single vector step meets
    // both kinds.
    std::shuffle (inputs.begin(), inputs.end(), random);

    // Comparing bytes lets a NaN match itself and tells -0.0 from 0.0, neither of which == would
    // do.
    const auto sameBits = [] (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; };

    for (auto kernel : { FastExp::Kernel::scalar, FastExp::Kernel::sse2, FastExp::Kernel::avx2 })
    {
        if (! FastExp::hasKernel (kernel))
            continue;

        SCOPED_TRACE ((int) kernel);

        // Every start and length within a short stretch (the vector tails), then the whole array.
        std::vector<double> out (inputs.size());

        for (int start = 0; start < 5; ++start)
            for (int length = 0; length < 11; ++length)
            {
                // 42 marks untouched elements. The furthest write ends before index 4 + 10 = 14,
                // so checking 20 elements also catches writes past the end; start 3 with length 5
                // may change only 3..7.
                std::fill (out.begin(), out.end(), 42.0);
                FastExp::expArray (kernel, inputs.data() + start, out.data() + start, length);

                for (int i = 0; i < 20; ++i)
                    ASSERT_TRUE (sameBits (out[(size_t) i], i >= start && i < start + length ? FastExp::exp (inputs[(size_t) i]) : 42.0))
                        << start << ' ' << length << ' ' << i;
            }

        FastExp::expArray (kernel, inputs.data(), out.data(), (int) inputs.size());

        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_TRUE (sameBits (out[i], FastExp::exp (inputs[i]))) << inputs[i];

        // In place.
        auto inPlace = inputs;
        FastExp::expArray (kernel, inPlace.data(), inPlace.data(), (int) inPlace.size());

        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_TRUE (sameBits (inPlace[i], out[i])) << inputs[i];
    }

#if ZORV_FAST_EXP_SIMD
    // Without this, a build with SIMD enabled could skip the SSE2 kernel in the loop above and
    // still pass.
    EXPECT_TRUE (FastExp::hasKernel (FastExp::Kernel::sse2));
#endif
}
