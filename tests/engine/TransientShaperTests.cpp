/*
 * Checks the transient shaper's gain by feeding known signals through it in place and reading the
 * gain back from the output. The static tests mark hits and follow the hold and decay envelope,
 * while the dynamic ones let two level followers find the transients and compare the result with
 * the rule written out sample by sample. The remaining tests run copies of the same lanes side by
 * side, through different block sizes or through processLanes and process, and demand exact
 * equality. A hit must be marked before the process call of the block that holds it, with an
 * offset from that block's start. A shaper keeps its state between calls, so each comparison
 * begins with freshly prepared ones.
 */
#include "engine/TransientShaper.h"
#include "support/DspFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
/** A lane of constant level 1 with one hit at sample hitStart (sample 100 of the fifth block),
    after the gain has settled; returns the shaper's gain per sample. */
constexpr int hitStart = 4 * 512 + 100;

// With an input of constant 1 the output equals the gain, so the left channel is returned as it
// is. Only whole blocks are run: a length of 48000 gives 94 blocks, or 48128 values.
std::vector<float> staticGainCurve (float attack, float sustain, int length)
{
    TransientShaper shaper;
    shaper.prepare (48000.0, embeddedLimits());
    // Static mode on, with a hold of 70.5 ms and a decay constant of 47 ms; the tests below derive
    // their sample positions from the same two numbers.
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

// The gain must be above 0, since the logarithm of 0 is minus infinity. A gain of 2 gives about
// 6.02 dB.
double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

//==============================================================================
TEST (TransientShaperStatic, AttackLiftsForTheHoldThenDecaysWithItsTimeConstant)
{
    // 70.5 ms at 48 samples per ms is 3384 samples; the decay constant below is 2256 samples. The
    // hold therefore covers samples 2148 to 5531.
    const int hold = (int) (70.5 * 48.0);
    const double decay = 47.0 * 48.0;
    // A sustain knob of 0.5 is neutral, so what the curve shows comes from the attack alone, here
    // at its full setting.
    const auto gain = staticGainCurve (1.0f, 0.5f, 48000);

    EXPECT_NEAR (gain[hitStart - 1], 1.0f, 1.0e-4f);      // before the hit: at rest
    EXPECT_NEAR (toDb (gain[hitStart + 960]), 8.9, 0.01); // lifted by 8.9 dB within the hold
    EXPECT_NEAR (toDb (gain[(size_t) (hitStart + hold - 1)]), 8.9, 0.01);

    // After k time constants the lift in dB, not the linear gain, has fallen to exp (-k) of its
    // start: 8.9 dB becomes about 3.27, 1.20 and 0.44 dB. For k = 1 the sample read is 2148 + 3384
    // + 2256 = 7788.
    for (double k : { 1.0, 2.0, 3.0 })
    {
        // The 2 ms gain smoothing lags the 47 ms decay a little.
        const auto db = toDb (gain[(size_t) (hitStart + hold + (int) (k * decay))]);
        // The tolerance is 8 % of the expected value, so it shrinks with the decay: about 0.26 dB
        // at k = 1 but 0.035 dB at k = 3. A lag of 2 ms against 47 ms accounts for roughly 4 %.
        EXPECT_NEAR (db, 8.9 * std::exp (-k), 8.9 * std::exp (-k) * 0.08) << k;
    }
}

TEST (TransientShaperStatic, SustainCutGrowsAfterTheHold)
{
    const int hold = (int) (70.5 * 48.0);
    // The attack is neutral and the sustain knob is at its lowest. The curve has to reach past
    // sample 2148 + 3384 + 48000 = 53532, the last one read below.
    const auto gain = staticGainCurve (0.5f, 0.0f, 96000);

    // The hit starts with the sustain value near 1: its first milliseconds are cut...
    EXPECT_NEAR (toDb (gain[hitStart]), -23.3, 0.1);
    // 48 samples are 1 ms: the gain is smoothed and can't jump to unity at the hit, so more than
    // 10 dB of cut is still there.
    EXPECT_LT (toDb (gain[hitStart + 48]), -10.0);
    // ...then the lane is near unity until the hold ends...
    EXPECT_GT (toDb (gain[(size_t) (hitStart + hold - 10)]), -0.5);
    // ...and afterwards the cut grows towards the full 23.3 dB.
    EXPECT_NEAR (toDb (gain[(size_t) (hitStart + hold + 48000)]), -23.3, 0.2);
}

// Knobs within 0.004 of the middle count as neutral, and the samples must then come back
// unchanged, not just nearly so. The two channels have different levels, so mixing them up would
// show.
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
    // The marked hit must not start the envelope either: the counter is still at rest after the
    // block.
    EXPECT_EQ (shaper.counter, TransientShaper::counterAtRest);
}

// Drives the four extreme knob pairs with sudden level jumps and checks the gain of each sample
// against 23.3 dB up and down, a factor of about 14.6.
TEST (TransientShaperDynamic, LevelNeverLeavesTheLimits)
{
    const float knobs[][2] = { { 1.0f, 1.0f }, { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.0f, 1.0f } };

    for (const auto& k : knobs)
    {
        TransientShaper shaper;
        shaper.prepare (48000.0, embeddedLimits());
        const auto limit = std::pow (10.0, 23.3 / 20.0);

        std::mt19937 rng (7);
        // The lower bound keeps the input above 0, because the gain is found by dividing by it.
        // The smallest sample is about 0.01 * 0.05 = 0.0005.
        std::uniform_real_distribution<float> noise (0.01f, 1.0f);

        for (int block = 0; block < 100; ++block)
        {
            std::vector<float> l (256), r (256);
            // Every tenth block is loud and the others are 26 dB quieter, so the followers meet
            // both a sharp rise and a sharp fall again and again.
            for (size_t i = 0; i < l.size(); ++i)
                l[i] = r[i] = noise (rng) * (block % 10 == 0 ? 1.0f : 0.05f);
            // process overwrites its buffers, so the input has to be copied first to divide by it
            // afterwards.
            const auto input = l;

            shaper.process (l.data(), r.data(), 256, k[0], k[1], {});

            for (size_t i = 0; i < l.size(); ++i)
            {
                const auto g = (double) l[i] / input[i];
                // The factor of 1.0001 leaves room for float rounding when the gain sits right on
                // the limit.
                ASSERT_LE (g, limit * 1.0001);
                ASSERT_GE (g, 1.0 / limit / 1.0001);
            }
        }
    }
}

TEST (TransientShaperDynamic, FollowsTheSampleBySampleRuleWhateverTheBlockSize)
{
    // The rule written out one sample at a time: two followers, t = ln (fast / slow) / 1.504, the
    // sustain value, the level in dB within the limits, and a smoothed gain.
    const auto limits = embeddedLimits();
    // The knobs map to 2 * (knob - 0.5) of their range: 0.9 gives 0.8 of the attack maximum as a
    // lift, and 0.2 gives 0.6 of the sustain maximum as a cut.
    const float attack = 0.9f, sustain = 0.2f;
    constexpr double rate = 48000.0;
    constexpr int length = 6000;

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> input (length);
    // A noise burst starts every 1500 samples and fades with a constant of 200 samples, giving
    // three bursts; from sample 4500 on the input is exactly 0.
    for (int i = 0; i < length; ++i)
        input[(size_t) i] = noise (rng) * std::exp (-(float) (i % 1500) / 200.0f) * (i < 4500 ? 1.0f : 0.0f);

    std::vector<double> expected (length);
    {
        TransientShaper::Follower fast { rate, TransientShaper::followerCoefficient (limits.fastAttackMs, rate),
                                         TransientShaper::followerCoefficient (limits.fastReleaseMs, rate), 0.0 };
        TransientShaper::Follower slow { rate, TransientShaper::followerCoefficient (limits.slowAttackMs, rate),
                                         TransientShaper::followerCoefficient (limits.slowReleaseMs, rate), 0.0 };
        const auto attackDb = (double) (2.0f * (attack - 0.5f)) * limits.attackBoostMaxDB;
        const auto sustainDb = (double) (2.0f * (sustain - 0.5f)) * limits.sustainBoostMaxDB;
        const auto limit = (double) std::max (limits.attackBoostMaxDB, limits.sustainBoostMaxDB);
        // These are one-pole coefficients: 2 ms is 96 samples, so the gain keeps exp (-1 / 96),
        // about 0.9896, of its old value per sample. The sustain value falls with 3 ms and
        // recovers ten times slower, with 30 ms.
        const auto smoothing = (float) std::exp (-1.0 / (0.002 * rate));
        const auto falling = (float) std::exp (-1.0 / (0.003 * rate));
        const auto rising = (float) std::exp (-1.0 / (0.03 * rate));
        // A lane starts at unity gain and with the sustain value fully up, the state a newly
        // prepared shaper has to match.
        float sustainValue = 1.0f, gain = 1.0f;

        for (int i = 0; i < length; ++i)
        {
            const auto x = std::abs ((double) input[(size_t) i]);
            // The floor of 1.0e-10 avoids a division by zero in silence: two followers at 0 give a
            // ratio of 1 and so t = 0. Each follower ticks once per sample, whatever the ratio
            // turns out to be.
            const auto ratio = std::clamp (std::max (fast.tick (x), 1.0e-10) / std::max (slow.tick (x), 1.0e-10), 0.05, 20.0);
            // t is 0 while the fast follower is at or below the slow one and reaches 1 when it is
            // about 4.5 times as high, since ln 4.5 is about 1.504.
            const auto t = std::clamp (std::log (ratio) / 1.5040773967762742, 0.0, 1.0);
            const auto r = (float) (1.0 - t);
            const auto c = r < sustainValue ? falling : rising;
            sustainValue = sustainValue * c + r * (1.0f - c);
            // The attack and sustain parts add up in dB before the clamp. With t = 0 and a settled
            // sustain value of 1, only the sustain cut remains.
            const auto levelDb = std::clamp (t * attackDb + (double) sustainValue * sustainDb, -limit, limit);
            // The level is turned into a linear gain first and smoothed afterwards; smoothing the
            // dB value instead would give another curve.
            gain = gain * smoothing + (float) std::pow (10.0, levelDb / 20.0) * (1.0f - smoothing);
            expected[(size_t) i] = (double) input[(size_t) i] * gain;
        }
    }

    std::vector<float> first;

    for (const int blockSize : { 1, 7, 64, 65, 512, 2048 })
    {
        TransientShaper shaper;
        shaper.prepare (rate, limits);
        auto l = input, r = input;

        // The last block is shortened to what is left: 6000 samples in blocks of 2048 end with one
        // of 1904.
        for (int pos = 0; pos < length; pos += blockSize)
            shaper.process (l.data() + pos, r.data() + pos, std::min (blockSize, length - pos), attack, sustain, {});

        // The error allowed is relative, with a tiny absolute part for the silent tail, where the
        // expected value is 0 and a relative bound alone would leave no room at all.
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (l[(size_t) i], expected[(size_t) i], 1.0e-6 * std::abs (expected[(size_t) i]) + 1.0e-12)
                << "block size " << blockSize << ", sample " << i;

        // Against the written rule small rounding differences pass, but between block sizes none
        // do. The run with blocks of one sample is the reference for the others.
        if (first.empty())
            first = l;
        else
            ASSERT_EQ (l, first) << "block size " << blockSize;

        ASSERT_EQ (l, r);
    }
}

TEST (TransientShaperStatic, SameOutputWhateverTheBlockSize)
{
    // Hits at samples that fall on, just before and just after block and run borders.
    const std::vector<int> hits = { 0, 63, 64, 65, 700, 2047, 2048, 5000 };
    constexpr int length = 8192;
    // A hold of 144 samples and a decay constant of 480. The hits at 63, 64 and 65 thus restart
    // the envelope within the hold of the hit at 0, while the one at 700 lands in its decay.
    const TransientShaper::StaticEnvelope envelope { true, 3.0f, 10.0f };
    std::vector<float> first;

    for (const int blockSize : { 1, 64, 100, 512, 2048 })
    {
        TransientShaper shaper;
        shaper.prepare (48000.0, embeddedLimits());
        std::vector<float> l (length, 0.5f), r (length, 0.25f);

        for (int pos = 0; pos < length; pos += blockSize)
        {
            const int n = std::min (blockSize, length - pos);
            // The half-open range gives each hit to exactly one block. With blocks of 2048 the
            // first block receives six hits before it is processed, and the hit at 2048 has offset
            // 0 in the second.
            for (const int h : hits)
                if (h >= pos && h < pos + n)
                    shaper.markHit (h - pos);
            shaper.process (l.data() + pos, r.data() + pos, n, 0.9f, 0.3f, envelope);
        }

        // Both channels must get the same gain. The right input is half the left one, and halving
        // a float of this size is exact, so equality can be demanded.
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (r[(size_t) i], 0.5f * l[(size_t) i]) << i;

        if (first.empty())
            first = l;
        else
            ASSERT_EQ (l, first) << "block size " << blockSize;
    }

    // Guards against a run in which nothing happens: unshaped output would stay at 0.5 and pass
    // the comparisons above.
    EXPECT_GT (*std::max_element (first.begin(), first.end()), 0.5f);
}

TEST (TransientShaper, LanesShapedTogetherGiveWhatEachGivesAlone)
{
    // Lanes in every state the shaper knows: static and dynamic, hits at run borders, neutral
    // knobs, limits that clip, a lane that goes silent and settles. Each block, one set of shapers
    // runs through processLanes and a copy of it lane by lane; seven lanes leave a group of three.
    struct Lane
    {
        float attack, sustain;
        bool staticMode;
        int hitEvery;   // samples between hits (static mode)
        int soundUntil; // input silent from this sample on
    };

    const Lane lanes[] = {
        { 0.8f, 0.3f, true, 2900, 1 << 30 },
        { 1.0f, 0.0f, true, 1500, 1 << 30 },
        { 0.9f, 0.2f, false, 0, 1 << 30 },
        { 0.5f, 0.5f, true, 700, 1 << 30 },
        { 0.0f, 1.0f, false, 0, 6000 },
        { 0.2f, 0.9f, true, 4000, 5000 },
        { 0.7f, 0.6f, true, 333, 1 << 30 },
    };
    constexpr int numLanes = (int) (sizeof (lanes) / sizeof (lanes[0]));
    constexpr int length = 24000;
    const TransientShaper::StaticEnvelope staticOn { true, 20.0f, 15.0f }, staticOff {};

    for (const int blockSize : { 1, 37, 64, 100, 512 })
    {
        SCOPED_TRACE (blockSize);
        TransientShaper together[numLanes], alone[numLanes];

        for (int l = 0; l < numLanes; ++l)
        {
            together[l].prepare (48000.0, embeddedLimits());
            alone[l].prepare (48000.0, embeddedLimits());
        }

        // The noise is restarted for each block size but drawn block by block and lane by lane, so
        // different block sizes hear different input. Only the two sets within one block size are
        // comparable.
        std::mt19937 random (5);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        int differing = 0, processed[numLanes] = {};

        for (int pos = 0; pos < length; pos += blockSize)
        {
            const int n = std::min (blockSize, length - pos);
            std::vector<float> bufferTogether[numLanes][2], bufferAlone[numLanes][2];
            TransientShaper::Job jobs[numLanes];

            for (int l = 0; l < numLanes; ++l)
            {
                const auto& lane = lanes[l];
                // Silence is decided for whole blocks by their first sample. With blocks of 512
                // and a limit of 5000, the block at 4608 still sounds throughout and the one at
                // 5120 is the first silent one.
                const bool silent = pos >= lane.soundUntil;

                for (auto& channel : bufferTogether[l])
                {
                    channel.assign ((size_t) n, 0.0f);

                    if (! silent)
                        for (auto& x : channel)
                            x = noise (random) * (1.0f + (float) ((pos / 3000) % 3));
                }

                bufferAlone[l][0] = bufferTogether[l][0];
                bufferAlone[l][1] = bufferTogether[l][1];

                // Both copies must get the same hits before either is processed, or their
                // envelopes would part.
                if (lane.staticMode)
                    for (int i = 0; i < n; ++i)
                        if ((pos + i) % lane.hitEvery == 0 && pos + i < lane.soundUntil)
                            for (auto* shaper : { &together[l], &alone[l] })
                                shaper->markHit (i);

                jobs[l] = { &together[l], bufferTogether[l][0].data(), bufferTogether[l][1].data(), lane.attack,
                            lane.sustain, lane.staticMode ? &staticOn : &staticOff, silent, ! silent };
            }

            TransientShaper::processLanes (jobs, numLanes, n);

            for (int l = 0; l < numLanes; ++l)
            {
                const auto& lane = lanes[l];
                const auto wasProcessed = alone[l].process (bufferAlone[l][0].data(), bufferAlone[l][1].data(), n,
                                                            lane.attack, lane.sustain,
                                                            lane.staticMode ? staticOn : staticOff, jobs[l].inputSilent);
                processed[l] += wasProcessed ? 1 : 0;
                const auto& a = alone[l];
                const auto& t = together[l];
                // The inner state is compared as well as the sound, so a difference that would be
                // heard only in a later block already counts. At most one is added per lane and
                // block.
                differing += (wasProcessed != jobs[l].processed || bufferAlone[l][0] != bufferTogether[l][0]
                              || bufferAlone[l][1] != bufferTogether[l][1] || a.sustainValue != t.sustainValue
                              || a.outputGain != t.outputGain || a.counter != t.counter
                              || a.fast.envelope != t.fast.envelope || a.slow.envelope != t.slow.envelope
                              || a.triggerOffset != t.triggerOffset)
                                 ? 1
                                 : 0;
            }
        }

        EXPECT_EQ (differing, 0);

        // The neutral lane never runs and the static lane that falls silent stops once it settles;
        // the others run in every block.
        const int blocks = (length + blockSize - 1) / blockSize;
        EXPECT_EQ (processed[3], 0);
        // The input of this lane ends at sample 5000, about a fifth of the way. Running in more
        // than half of the blocks shows that it goes on into the silence until it has settled.
        EXPECT_GT (processed[5], blocks / 2);
        EXPECT_LT (processed[5], blocks * 9 / 10);

        for (const int l : { 0, 1, 2, 4, 6 })
            EXPECT_EQ (processed[l], blocks) << l;
    }
}

TEST (TransientShaper, AnyNumberOfLanesShapedTogetherGiveWhatEachGivesAlone)
{
    // One to thirteen lanes, static and dynamic in turn with knobs of their own, so that every
    // number of groups and every partly filled group is shaped; each compared with its copy alone.
    const TransientShaper::StaticEnvelope staticOn { true, 2.0f, 4.0f }, staticOff {};

    for (int numLanes = 1; numLanes <= 13; ++numLanes)
    {
        SCOPED_TRACE (numLanes);
        std::vector<TransientShaper> together ((size_t) numLanes), alone ((size_t) numLanes);

        for (int l = 0; l < numLanes; ++l)
        {
            together[(size_t) l].prepare (48000.0, embeddedLimits());
            alone[(size_t) l].prepare (48000.0, embeddedLimits());
        }

        int differing = 0;
        int pos = 0;

        for (int block = 0; block < 8; ++block)
        {
            // The blocks grow from 37 to 324 samples, so their borders fall at changing points of
            // the envelopes.
            const int n = 37 + 41 * block;
            std::vector<std::vector<float>> bufferTogether, bufferAlone;
            std::vector<TransientShaper::Job> jobs ((size_t) numLanes);

            // Each lane owns two buffers in a row, 2 * l and 2 * l + 1. There are at most 26 per
            // block, so a step of 50 keeps the seeds of different blocks apart.
            for (int l = 0; l < 2 * numLanes; ++l)
                bufferTogether.push_back (noise (n, (unsigned) (50 * block + l), 0.5f));

            bufferAlone = bufferTogether;

            for (int l = 0; l < numLanes; ++l)
            {
                // The attack knob becomes 1 - v and the sustain knob v. They would both be neutral
                // only at v = 0.5, which no whole l gives, so each lane has to run in each block.
                const auto v = (float) l / 13.0f;

                if (l % 2 == 0)
                    for (int i = 0; i < n; ++i)
                        if ((pos + i) % (300 + 50 * l) == 0)
                            for (auto* shaper : { &together[(size_t) l], &alone[(size_t) l] })
                                shaper->markHit (i);

                // Both flags start as false, so a processed flag of true can only have been set by
                // processLanes.
                jobs[(size_t) l] = { &together[(size_t) l], bufferTogether[(size_t) (2 * l)].data(),
                                     bufferTogether[(size_t) (2 * l + 1)].data(), 1.0f - v, v,
                                     l % 2 == 0 ? &staticOn : &staticOff, false, false };
            }

            TransientShaper::processLanes (jobs.data(), numLanes, n);

            for (int l = 0; l < numLanes; ++l)
            {
                const auto& job = jobs[(size_t) l];
                const auto processed = alone[(size_t) l].process (bufferAlone[(size_t) (2 * l)].data(),
                                                                  bufferAlone[(size_t) (2 * l + 1)].data(), n,
                                                                  job.attackParam, job.sustainParam, *job.staticEnvelope);
                const auto& a = alone[(size_t) l];
                const auto& t = together[(size_t) l];
                differing += (! processed || ! job.processed || a.sustainValue != t.sustainValue
                              || a.outputGain != t.outputGain || a.counter != t.counter
                              || a.fast.envelope != t.fast.envelope)
                                 ? 1
                                 : 0;
            }

            differing += bufferAlone != bufferTogether ? 1 : 0;
            // The position counts samples across the blocks of unequal length; without it the hits
            // would restart with each block.
            pos += n;
        }

        EXPECT_EQ (differing, 0);
    }
}
