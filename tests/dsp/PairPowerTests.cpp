#include "dsp/PairPower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace
{
/** Distance in units in the last place between two finite doubles of the same sign. */
double ulps (double a, double b)
{
    return std::abs (a - b) / (std::nextafter (std::abs (b), std::numeric_limits<double>::infinity()) - std::abs (b));
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}

#if ZORV_DOUBLE_QUAD && defined(__x86_64__)
    #define ZORV_TEST_QUADS 1

/** powerOfAtLeastOne on two quads, element for element as the pairs `bases` hold them. */
__attribute__ ((target ("avx2"))) void powerInQuads (DoublePair (&bases)[4], double exponent)
{
    DoubleQuad quads[2] = { { bases[0], bases[1] }, { bases[2], bases[3] } };
    PairPower::powerOfAtLeastOne (quads, exponent);
    bases[0] = quads[0].pair<0>();
    bases[1] = quads[0].pair<1>();
    bases[2] = quads[1].pair<0>();
    bases[3] = quads[1].pair<1>();
}
#else
    #define ZORV_TEST_QUADS 0
#endif

/** Bases spread evenly over the decades from 1 to 10^maxDecades. */
double randomBase (std::mt19937_64& random, double maxDecades)
{
    return std::pow (10.0, std::uniform_real_distribution<double> (0.0, maxDecades) (random));
}
} // namespace

//==============================================================================
TEST (PairPower, LogAgreesWithTheLibraryAcrossTheExponentRange)
{
    std::mt19937_64 random (7);

    for (const double maxDecades : { 1.0e-12, 1.0e-6, 0.3, 2.0, 30.0, 308.0 })
    {
        for (int i = 0; i < 20000; ++i)
        {
            const auto x = randomBase (random, maxDecades), y = randomBase (random, maxDecades);
            const auto l = PairPower::log (DoublePair (x, y));
            // Two units in the last place; absolute near log 1 = 0, where the result is tiny.
            ASSERT_NEAR (l.first(), std::log (x), 4.5e-16 * std::max (1.0, std::abs (std::log (x)))) << x;
            ASSERT_NEAR (l.second(), std::log (y), 4.5e-16 * std::max (1.0, std::abs (std::log (y)))) << y;
        }
    }

    // Mantissas on both sides of the sqrt 2 split, below 1 and down to the smallest normal.
    for (const double x : { 1.0, 2.0, 0.5, 1.4142135623730951, 1.4142135623730954, 0.7071067811865475,
                            1.0e-300, std::numeric_limits<double>::min(), std::numeric_limits<double>::max() })
        EXPECT_LE (ulps (PairPower::log (DoublePair (x)).first(), std::log (x)), 1.0) << x;

    EXPECT_EQ (PairPower::log (DoublePair (1.0)).first(), 0.0);
}

TEST (PairPower, PowerAgreesWithTheLibraryOverTheFollowersRange)
{
    // Levels up to a few hundred times the knee give bases up to about 1e27 (e log base within
    // about 6); the largest finite bases put e log base near 64, where the product's rounding
    // alone is a few 1e-15.
    struct Case
    {
        double maxDecades, exponent, relativeTolerance;
    };

    const Case cases[] = {
        { 1.0e-10, -0.09, 2.0e-16 },
        { 1.0, -0.09, 5.0e-16 },
        { 27.0, -0.09, 1.0e-15 },
        { 27.0, -0.05, 1.0e-15 },
        { 27.0, -0.0001, 5.0e-16 },
        { 308.0, -0.09, 1.0e-14 },
        { 150.0, 2.0, 1.0e-13 },
    };

    std::mt19937_64 random (3);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.maxDecades << " " << c.exponent);

        for (int i = 0; i < 20000; ++i)
        {
            const auto x = randomBase (random, c.maxDecades), y = randomBase (random, c.maxDecades);
            const auto p = PairPower::powerOfAtLeastOne (DoublePair (x, y), c.exponent);
            ASSERT_NEAR (p.first(), std::pow (x, c.exponent), c.relativeTolerance * std::pow (x, c.exponent)) << x;
            ASSERT_NEAR (p.second(), std::pow (y, c.exponent), c.relativeTolerance * std::pow (y, c.exponent)) << y;
        }
    }

    EXPECT_EQ (PairPower::powerOfAtLeastOne (DoublePair (1.0), -0.09).first(), 1.0);
}

TEST (PairPower, ElementsOutsideTheRangeGetTheLibrarysPowerAndLeaveTheirNeighboursAlone)
{
    const auto inf = std::numeric_limits<double>::infinity();
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // Each odd one out beside an ordinary base, in both positions of a pair and of a group.
    for (const double odd : { inf, nan, 0.5, 0.0, -2.0, 1.0e300 })
    {
        SCOPED_TRACE (odd);
        const double exponent = odd == 1.0e300 ? 3.0 : -0.09; // 1e300^3 overflows e^700
        const double ordinary = 12345.678;
        const auto alone = PairPower::powerOfAtLeastOne (DoublePair (ordinary), exponent).first();

        DoublePair group[3] = { { ordinary, odd }, { odd, ordinary }, { ordinary, ordinary } };
        PairPower::powerOfAtLeastOne (group, exponent);

        const auto expected = std::pow (odd, exponent);
        for (const double got : { group[0].second(), group[1].first() })
            EXPECT_TRUE (sameBits (got, expected) || (std::isnan (got) && std::isnan (expected))) << got;

        for (const double got : { group[0].first(), group[1].second(), group[2].first(), group[2].second() })
            EXPECT_TRUE (sameBits (got, alone)) << got;
    }
}

TEST (PairPower, Sse2AndPortablePairsGiveTheSameBits)
{
#if ! ZORV_DOUBLE_PAIR_SSE2
    GTEST_SKIP() << "this build has no SSE2 pair";
#else
    std::mt19937_64 random (19);

    for (int i = 0; i < 50000; ++i)
    {
        const auto x = randomBase (random, 40.0), y = randomBase (random, 40.0);
        const auto e = -std::uniform_real_distribution<double> (0.0, 0.1) (random);

        const auto fast = PairPower::powerOfAtLeastOne (Sse2DoublePair (x, y), e);
        const auto plain = PairPower::powerOfAtLeastOne (PortableDoublePair (x, y), e);
        ASSERT_TRUE (sameBits (fast.first(), plain.first())) << x << " " << e;
        ASSERT_TRUE (sameBits (fast.second(), plain.second())) << y << " " << e;

        const auto root = PairPower::sqrt (Sse2DoublePair (x, y));
        ASSERT_TRUE (sameBits (root.first(), std::sqrt (x)) && sameBits (root.second(), std::sqrt (y)));

        const auto chosen = PairPower::chooseWhereLess (Sse2DoublePair (x, y), Sse2DoublePair (y, x),
                                                        Sse2DoublePair (1.0), Sse2DoublePair (2.0));
        ASSERT_EQ (chosen.first(), x < y ? 1.0 : 2.0);
        ASSERT_EQ (chosen.second(), y < x ? 1.0 : 2.0);
    }
#endif
}

TEST (PairPower, QuadsGiveTheBitsOfPairs)
{
#if ZORV_TEST_QUADS
    __builtin_cpu_init();

    if (! __builtin_cpu_supports ("avx2"))
        GTEST_SKIP() << "this processor has no AVX2";

    std::mt19937_64 random (29);
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    for (int i = 0; i < 20000; ++i)
    {
        const auto e = -std::uniform_real_distribution<double> (0.0, 0.1) (random);
        DoublePair bases[4];

        for (auto& b : bases)
            b = { randomBase (random, 40.0), randomBase (random, 40.0) };

        // Now and then an element outside the range, which goes to the library.
        if (i % 97 == 0)
            bases[i % 4] = { 1.0, i % 2 == 0 ? nan : 0.25 };

        DoublePair pairs[4] = { bases[0], bases[1], bases[2], bases[3] };
        PairPower::powerOfAtLeastOne (pairs, e);
        powerInQuads (bases, e);

        for (int j = 0; j < 4; ++j)
        {
            ASSERT_TRUE (sameBits (bases[j].first(), pairs[j].first()) || std::isnan (pairs[j].first())) << i;
            ASSERT_TRUE (sameBits (bases[j].second(), pairs[j].second()) || std::isnan (pairs[j].second())) << i;
        }
    }
#else
    GTEST_SKIP() << "this build has no quads";
#endif
}
