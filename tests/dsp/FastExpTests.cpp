#include "dsp/FastExp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
/** Distance in units in the last place between two finite positive doubles. */
double ulps (double a, double b)
{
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
            ASSERT_EQ ((float) e, (float) std::exp (x)) << x;
        }
    }

    // Whole and half powers of two and the edges of each table step.
    for (int k = -1000; k <= 1000; ++k)
    {
        const auto x = k * 0.6931471805599453 / 256.0;
        EXPECT_LE (ulps (FastExp::exp (x), std::exp (x)), 1.0) << x;
    }

    EXPECT_EQ (FastExp::exp (0.0), 1.0);
    EXPECT_EQ (FastExp::exp (-0.0), 1.0);
}

TEST (FastExp, OutsideItsRangeGivesTheLibrarysResult)
{
    const auto inf = std::numeric_limits<double>::infinity();

    for (double x : { 700.0, -700.0, 709.5, -745.0, -800.0, 800.0, inf, -inf })
        EXPECT_EQ (FastExp::exp (x), std::exp (x)) << x;

    EXPECT_TRUE (std::isnan (FastExp::exp (std::numeric_limits<double>::quiet_NaN())));
}
