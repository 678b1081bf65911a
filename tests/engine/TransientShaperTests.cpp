#include "engine/TransientShaper.h"
#include "support/DspFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
/** A lane of constant level 1 with one hit at sample hitStart (sample 100 of the fifth block),
    after the gain has settled; returns the shaper's gain per sample. */
constexpr int hitStart = 4 * 512 + 100;

std::vector<float> staticGainCurve (float attack, float sustain, int length)
{
    TransientShaper shaper;
    shaper.prepare (48000.0, embeddedLimits());
    const TransientShaper::StaticEnvelope envelope { true, 70.5f, 47.0f };

    std::vector<float> gain;
    for (int pos = 0; pos < length; pos += 512)
    {
        std::vector<float> l (512, 1.0f), r (512, 1.0f);
        if (pos == hitStart - 100)
            shaper.markHit (100);
        shaper.process (l.data(), r.data(), 512, attack, sustain, envelope);
        gain.insert (gain.end(), l.begin(), l.end());
    }
    return gain;
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

//==============================================================================
TEST (TransientShaperStatic, AttackLiftsForTheHoldThenDecaysWithItsTimeConstant)
{
    const int hold = (int) (70.5 * 48.0);
    const double decay = 47.0 * 48.0;
    const auto gain = staticGainCurve (1.0f, 0.5f, 48000);

    EXPECT_NEAR (gain[hitStart - 1], 1.0f, 1.0e-4f);      // before the hit: at rest
    EXPECT_NEAR (toDb (gain[hitStart + 960]), 8.9, 0.01); // lifted by 8.9 dB within the hold
    EXPECT_NEAR (toDb (gain[(size_t) (hitStart + hold - 1)]), 8.9, 0.01);

    for (double k : { 1.0, 2.0, 3.0 })
    {
        // The 2 ms gain smoothing lags the 47 ms decay a little.
        const auto db = toDb (gain[(size_t) (hitStart + hold + (int) (k * decay))]);
        EXPECT_NEAR (db, 8.9 * std::exp (-k), 8.9 * std::exp (-k) * 0.08) << k;
    }
}

TEST (TransientShaperStatic, SustainCutGrowsAfterTheHold)
{
    const int hold = (int) (70.5 * 48.0);
    const auto gain = staticGainCurve (0.5f, 0.0f, 96000);

    // The hit starts with the sustain value near 1: its first milliseconds are cut...
    EXPECT_NEAR (toDb (gain[hitStart]), -23.3, 0.1);
    EXPECT_LT (toDb (gain[hitStart + 48]), -10.0);
    // ...then the lane is near unity until the hold ends...
    EXPECT_GT (toDb (gain[(size_t) (hitStart + hold - 10)]), -0.5);
    // ...and afterwards the cut grows towards the full 23.3 dB.
    EXPECT_NEAR (toDb (gain[(size_t) (hitStart + hold + 48000)]), -23.3, 0.2);
}

TEST (TransientShaper, NeutralKnobsMoveNothing)
{
    TransientShaper shaper;
    shaper.prepare (48000.0, embeddedLimits());

    std::vector<float> l (512, 0.5f), r (512, 0.25f);
    const auto left = l, right = r;
    shaper.markHit (10);
    shaper.process (l.data(), r.data(), 512, 0.504f, 0.496f, { true, 70.5f, 47.0f });

    EXPECT_EQ (l, left);
    EXPECT_EQ (r, right);
    EXPECT_EQ (shaper.counter, TransientShaper::counterAtRest);
}

TEST (TransientShaperDynamic, LevelNeverLeavesTheLimits)
{
    const float knobs[][2] = { { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f } };

    for (const auto& k : knobs)
    {
        TransientShaper shaper;
        shaper.prepare (48000.0, embeddedLimits());
        const auto limit = std::pow (10.0, 23.3 / 20.0);

        std::mt19937 rng (7);
        std::uniform_real_distribution<float> noise (0.01f, 1.0f);

        for (int block = 0; block < 100; ++block)
        {
            std::vector<float> l (256), r (256);
            for (size_t i = 0; i < l.size(); ++i)
                l[i] = r[i] = noise (rng) * (block % 10 == 0 ? 1.0f : 0.05f);
            const auto input = l;

            shaper.process (l.data(), r.data(), 256, k[0], k[1], {});

            for (size_t i = 0; i < l.size(); ++i)
            {
                const auto g = (double) l[i] / input[i];
                ASSERT_LE (g, limit * 1.0001);
                ASSERT_GE (g, 1.0 / limit / 1.0001);
            }
        }
    }
}
