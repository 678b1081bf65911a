/*
 * Checks how one macro position becomes a full set of effect parameters. Each MacroRange turns the
 * position into a value by min + (max - min) * x^curve, and interpolateMacro does this for the
 * ranges of a mapping, then derives the integer type and the gain match switch from two of the
 * results. The tests go from the float comparison and the single range up to whole mappings for
 * ToneArchitect and the flanger. Ranges are also reached by id and by index, and both ways must
 * lead to the same object.
 */
#include "dsp/MacroMappings.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
// Fields up to high are compared with a freshly built Params, so they follow its defaults. The
// rest are compared with literal numbers, so a changed default there fails here.
void expectDefaultParams (const ToneArchitect::Params& p)
{
    const ToneArchitect::Params d;
    EXPECT_EQ (p.inputGain, d.inputGain);
    EXPECT_EQ (p.outputGain, d.outputGain);
    EXPECT_EQ (p.satInputGain, d.satInputGain);
    EXPECT_EQ (p.satOutputGain, d.satOutputGain);
    EXPECT_EQ (p.saturation, d.saturation);
    EXPECT_EQ (p.low, d.low);
    EXPECT_EQ (p.mid, d.mid);
    EXPECT_EQ (p.high, d.high);
    EXPECT_EQ (p.lowCrossover, 40.0f);
    EXPECT_EQ (p.highCrossover, 10000.0f);
    EXPECT_EQ (p.lowPassFilter, 20000.0f);
    EXPECT_EQ (p.highPassFilter, 20.0f);
    EXPECT_EQ (p.threshold, 0.0f);
    EXPECT_EQ (p.attack, 50.0f);
    EXPECT_EQ (p.release, 3.0f);
    EXPECT_EQ (p.compress, 0.0f);
    EXPECT_EQ (p.compressorRatio, 6.0f);
    EXPECT_EQ (p.mix, 100.0f);
    EXPECT_EQ (p.saturationType, 0);
    // One assertion covers four switches: any of them being on fails it.
    EXPECT_FALSE (p.gainMatch || p.enableSaturation || p.enableToneShaper || p.enableCompressor);
}
} // namespace

TEST (MacroMapping, ApproximatelyEqualUsesARelativeTolerance)
{
    EXPECT_TRUE (approximatelyEqual (1.0f, 1.0f + FLT_EPSILON));
    EXPECT_FALSE (approximatelyEqual (1.0f, 1.0f + 4.0f * FLT_EPSILON));
    // One float step at 1000 is about 6.1e-5, far more than FLT_EPSILON, but relative to 1000 it
    // is only 6.1e-8. An absolute tolerance would reject it.
    EXPECT_TRUE (approximatelyEqual (1000.0f, std::nextafter (1000.0f, 2000.0f)));
    // A purely relative tolerance shrinks to nothing at zero, so a tiny absolute allowance is
    // needed: FLT_MIN is within it, 1e-30 is not.
    EXPECT_TRUE (approximatelyEqual (0.0f, FLT_MIN));
    EXPECT_FALSE (approximatelyEqual (0.0f, 1.0e-30f));
    EXPECT_FALSE (approximatelyEqual (-1.0f, 1.0f));

    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Infinity minus infinity is NaN, so a test on the difference alone would fail for equal
    // infinities.
    EXPECT_TRUE (approximatelyEqual (inf, inf));
    EXPECT_FALSE (approximatelyEqual (inf, FLT_MAX));
    EXPECT_FALSE (approximatelyEqual (nan, nan));
}

TEST (MacroMapping, RangeRuleTable)
{
    struct Case
    {
        MacroRange range;
        float x;
        float expected;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // With equal ends the value must come back whatever x and curve are, even a negative x with a
    // fractional power or a NaN curve, where a power could give NaN. The 12.5 row is 10 + 10 *
    // 0.5^2. The 1.999 curve is too far from 1 to count as linear and gives about 57.54.
    const Case cases[] = {
        { { 5.0f, 5.0f, 1.0f }, 0.3f, 5.0f },  // constant
        { { 5.0f, 5.0f, 3.0f }, -2.0f, 5.0f }, // constant outside 0..1, any curve
        { { 5.0f, 5.0f, nan }, 7.0f, 5.0f },
        { { 0.0f, -8.0f, 1.0f }, 0.25f, -2.0f },       // curve 1 is exactly linear
        { { 0.0f, -8.0f, 1.0000001f }, 0.25f, -2.0f }, // ... and so is a curve approximately 1
        { { 10.0f, 20.0f, 2.0f }, 0.5f, 12.5f },       // curve 2 at 0.5: a quarter of the way
        { { 10.0f, 20.0f, 0.8f }, 0.0f, 10.0f },
        { { 10.0f, 20.0f, 0.0f }, 0.0f, 20.0f }, // curve 0: powf (x, 0) = 1, even at 0
        { { 10.0f, 20.0f, 0.0f }, 0.7f, 20.0f },
        { { 20000.0f, 3000.0f, 1.0f }, 1.0f, 3000.0f }, // downward range
        { { 0.0f, 230.0f, 1.999f }, 0.5f, 230.0f * std::pow (0.5f, 1.999f) },
        { { 0.0f, 14.0f, 0.8f }, 1.0f, 14.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.range.min << " " << c.range.max << " " << c.range.curve << " at " << c.x);
        EXPECT_FLOAT_EQ (c.range.evaluate (c.x), c.expected);
    }
}

TEST (MacroMapping, SaturationTypeRoundsHalvesAwayFromZeroAndGainMatchSwitchesAtOneHalf)
{
    struct Case
    {
        float typeValue;
        int expectedType;
        float gainMatchValue;
        bool expectedGainMatch;
    };

    // The value 3.0e12 does not fit an int, and converting it directly would be undefined
    // behaviour, so it has to be limited to 1000000 first.
    const Case cases[] = {
        { 1.5f, 2, 0.5f, true },
        { 0.4999f, 0, 0.4999f, false },
        { 0.5f, 1, 1.0f, true },
        { -0.5f, -1, 0.0f, false },
        { 1.49f, 1, -3.0f, false },
        { 2.0f, 2, 0.75f, true },
        { 3.0e12f, (int) 1.0e6f, 0.0f, false }, // out of range stays an unknown type, no overflow
    };

    for (const auto& c : cases)
    {
        FXMacroMapping m;
        // Equal ends make the range constant, so the listed value arrives unchanged and the
        // position 0.5 has no influence.
        m.saturationType = { c.typeValue, c.typeValue, 1.0f };
        m.gainMatch = { c.gainMatchValue, c.gainMatchValue, 1.0f };
        const auto p = interpolateMacro (m, 0.5f);
        EXPECT_EQ (p.saturationType, c.expectedType) << c.typeValue;
        EXPECT_EQ (p.gainMatch, c.expectedGainMatch) << c.gainMatchValue;
    }

    // Evaluated, not read at one end: a range 0..2 crosses the half-way mark to type 1 at 0.25.
    FXMacroMapping m;
    m.saturationType = { 0.0f, 2.0f, 1.0f };
    // The range gives 0.4, 0.5 and 1.6 at these three positions, which round to 0, 1 and 2.
    EXPECT_EQ (interpolateMacro (m, 0.2f).saturationType, 0);
    EXPECT_EQ (interpolateMacro (m, 0.25f).saturationType, 1);
    EXPECT_EQ (interpolateMacro (m, 0.8f).saturationType, 2);
}

TEST (MacroMapping, DefaultMappingGivesDefaultParamsEverywhere)
{
    const FXMacroMapping m;

    // Positions outside 0..1 are included: default ranges must not extrapolate away from their
    // values.
    for (auto x : { 0.0f, 0.37f, 1.0f, -1.0f, 2.0f })
    {
        SCOPED_TRACE (x);
        expectDefaultParams (interpolateMacro (m, x));
    }
}

TEST (MacroMapping, RangesMapToTheirFieldsAndAreFoundByParamId)
{
    FXMacroMapping m;

    // Give every range its own value (index + 1) so a crossed wire shows.
    for (int i = 0; i < FXMacroMapping::numRanges; ++i)
    {
        // The pointer leads into m itself, so writing through it changes the mapping that is
        // evaluated below. Comparing it with getRange shows that ids and indices follow the same
        // order.
        auto* range = m.findRange (FXMacroMapping::paramIds[i]);
        ASSERT_NE (range, nullptr) << FXMacroMapping::paramIds[i];
        EXPECT_EQ (range, m.getRange (i));
        *range = { 0.0f, (float) (i + 1) * 2.0f, 1.0f };
    }

    EXPECT_EQ (m.findRange ("saturation"), nullptr); // exact comparison
    EXPECT_EQ (m.findRange ("Unknown"), nullptr);
    // Index 19 is the last one in use, so 20 is the first past the end; both bad indices must give
    // null rather than a stray pointer.
    EXPECT_EQ (m.getRange (20), nullptr);
    EXPECT_EQ (m.getRange (-1), nullptr);

    // The tone shaper switch stays off between two that are on, so a swap with either neighbour
    // shows.
    m.enableSaturation = true;
    m.enableCompressor = true;
    m.oversampling = true;

    const auto p = interpolateMacro (m, 0.5f);
    // The order here must be that of paramIds. At 0.5 a range from 0 to 2 * (i + 1) gives exactly
    // i + 1, so plain equality works: the third entry, satInputGain, must be 3.
    const float values[] = { p.inputGain, p.outputGain, p.satInputGain, p.satOutputGain, p.saturation,
                             p.low, p.mid, p.high, p.lowCrossover, p.highCrossover, p.lowPassFilter,
                             p.highPassFilter, p.threshold, p.attack, p.release, p.compress,
                             p.compressorRatio, p.mix };

    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (values[i], (float) (i + 1)) << FXMacroMapping::paramIds[i];

    EXPECT_TRUE (p.gainMatch); // 19 at the middle
    EXPECT_EQ (p.saturationType, 20);
    EXPECT_TRUE (p.enableSaturation);
    EXPECT_FALSE (p.enableToneShaper);
    EXPECT_TRUE (p.enableCompressor);
}

TEST (MacroMapping, FlangerMappingDefaultsAndEvaluation)
{
    FlangerMacroMapping m;

    // Position 0 gives the min of each range and position 1 the max. Centre delay is 2 at both
    // ends, so it does not move, and colour runs downwards from 20000 to 3000.
    const auto atZero = interpolateMacro (m, 0.0f);
    EXPECT_FLOAT_EQ (atZero.speed, 0.2f);
    EXPECT_FLOAT_EQ (atZero.depth, 0.1f);
    EXPECT_FLOAT_EQ (atZero.centreDelay, 2.0f);
    EXPECT_FLOAT_EQ (atZero.feedback, 0.0f);
    EXPECT_FLOAT_EQ (atZero.phase, 0.0f);
    EXPECT_FLOAT_EQ (atZero.color, 20000.0f);
    EXPECT_FLOAT_EQ (atZero.mix, 0.0f);

    const auto atOne = interpolateMacro (m, 1.0f);
    EXPECT_FLOAT_EQ (atOne.speed, 1.5f);
    EXPECT_FLOAT_EQ (atOne.depth, 0.7f);
    EXPECT_FLOAT_EQ (atOne.centreDelay, 2.0f);
    EXPECT_FLOAT_EQ (atOne.feedback, 0.6f);
    EXPECT_FLOAT_EQ (atOne.phase, 0.25f);
    EXPECT_FLOAT_EQ (atOne.color, 3000.0f);
    EXPECT_FLOAT_EQ (atOne.mix, 0.65f);

    // Ids reach their own field, and nothing is clamped here.
    for (int i = 0; i < FlangerMacroMapping::numRanges; ++i)
    {
        auto* range = m.findRange (FlangerMacroMapping::paramIds[i]);
        ASSERT_NE (range, nullptr);
        EXPECT_EQ (range, m.getRange (i));
        *range = { 100.0f + (float) i, 100.0f + (float) i, 1.0f };
    }

    EXPECT_EQ (m.findRange ("Colour"), nullptr);

    // Each range is constant at 100 plus its index, so feedback comes out as 103. Such values lie
    // far beyond what the flanger accepts, and they must pass through unchanged because limiting
    // them is left to Flanger::setParams.
    const auto p = interpolateMacro (m, 0.5f);
    const float values[] = { p.speed, p.depth, p.centreDelay, p.feedback, p.phase, p.color, p.mix };

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (values[i], 100.0f + (float) i) << FlangerMacroMapping::paramIds[i];
}
