/*
 * Times the per-lane EQ and transient shaper of ten chains over the same two seconds of synthetic
 * audio, either lane by lane or as one batched call per block. A fixture owns the chains, a shared
 * input and stereo working buffers. Each iteration restores those buffers with the clock stopped,
 * then walks them in blocks that the chains process in place. The chains are prepared once per
 * benchmark run, so their internal state carries over from one iteration to the next.
 */
#include "engine/LaneChain.h"
#include "support/DspFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

/*  The lane stages alone, on ten lanes of the dense beat's settings (bands at +0.4, -0.3 and +0.2,
    attack 0.8, sustain 0.3, the static envelope of the embedded developer settings), a hit every
    6000 samples of decaying noise, 2 s at 48 kHz in blocks of the argument's size:
    - LaneEq: each lane's EQ on its own (the shaper bypassed).
    - LaneEqsTogether: the same EQs through processEqs, lanes side by side.
    - LaneShaper: each lane's transient shaper (the EQ bypassed).
    - LaneShapersTogether: the same shapers through processShapers, lanes side by side.
*/
namespace
{
constexpr double rate = 48000.0;
// The length is a whole multiple of the hit spacing (96000 / 6000 = 16 hits per lane), so the
// spacing stays even when one iteration follows another.
constexpr int numLanes = 10, length = 96000, hitSpacing = 6000;

struct Lanes
{
    std::unique_ptr<LaneChain[]> chains { new LaneChain[numLanes] };
    std::vector<float> input;
    std::vector<float> left[numLanes], right[numLanes];
    LaneChain::Settings settings;

    // The arguments say which stage runs; the settings hold the inverse, as bypass flags. The
    // fixed seed gives every benchmark the same noise.
    Lanes (bool eq, bool shaper)
    {
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        input.resize ((size_t) length);

        // The decay restarts at each hit: the factor is 1 at sample 0, about 0.05 (exp of -3) at
        // sample 5999, and 1 again at 6000.
        for (int i = 0; i < length; ++i)
            input[(size_t) i] = noise (random) * std::exp (-(float) (i % hitSpacing) / 2000.0f);

        settings.attack = 0.8f;
        settings.sustain = 0.3f;
        settings.eqBypass = ! eq;
        settings.shaperBypass = ! shaper;
        settings.staticEnvelope = { true, 70.5f, 47.0f };

        for (int l = 0; l < numLanes; ++l)
        {
            chains[(size_t) l].prepare (rate, 0, embeddedLimits());
            chains[(size_t) l].setEqGains (0.4f, -0.3f, 0.2f);
        }
    }

    // Processing overwrites the buffers, so without this copy each iteration would be fed the
    // previous one's output.
    void refill()
    {
        for (int l = 0; l < numLanes; ++l)
            left[l] = right[l] = input;
    }

    // Hit offsets are relative to the block, so this must run before the same block is processed.
    // With 64-sample blocks, the hit at 6000 falls in the block starting at 5952 and is marked at
    // 48.
    void markHits (int pos, int n)
    {
        for (int l = 0; l < numLanes; ++l)
            for (int i = pos; i < pos + n; ++i)
                if (i % hitSpacing == 0)
                    chains[(size_t) l].markHit (i - pos);
    }
};

void runLanes (benchmark::State& state, bool eq, bool shaper)
{
    const int blockSize = (int) state.range (0);
    Lanes lanes (eq, shaper);

    for (auto _ : state)
    {
        state.PauseTiming();
        lanes.refill();
        state.ResumeTiming();

        for (int pos = 0; pos < length; pos += blockSize)
        {
            // The last block may be short: 512 does not divide 96000, leaving 256 samples, while
            // 64 divides it exactly.
            const int n = std::min (blockSize, length - pos);
            lanes.markHits (pos, n);

            for (int l = 0; l < numLanes; ++l)
                lanes.chains[(size_t) l].process (lanes.left[l].data() + pos, lanes.right[l].data() + pos, n,
                                                  lanes.settings);
        }

        benchmark::DoNotOptimize (lanes.left[0].data());
    }
}

void BM_LaneEq (benchmark::State& state) { runLanes (state, true, false); }
void BM_LaneShaper (benchmark::State& state) { runLanes (state, false, true); }

void BM_LaneEqsTogether (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Lanes lanes (true, false);

    for (auto _ : state)
    {
        state.PauseTiming();
        lanes.refill();
        state.ResumeTiming();

        for (int pos = 0; pos < length; pos += blockSize)
        {
            const int n = std::min (blockSize, length - pos);
            // Rebuilt for every block because the channel pointers advance with pos; all jobs
            // point to the one settings object in the fixture.
            LaneChain::EqJob jobs[numLanes];

            for (int l = 0; l < numLanes; ++l)
                jobs[l] = { &lanes.chains[(size_t) l], lanes.left[l].data() + pos, lanes.right[l].data() + pos,
                            &lanes.settings, false, false };

            LaneChain::processEqs (jobs, numLanes, n);
        }

        benchmark::DoNotOptimize (lanes.left[0].data());
    }
}

void BM_LaneShapersTogether (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Lanes lanes (false, true);

    for (auto _ : state)
    {
        state.PauseTiming();
        lanes.refill();
        state.ResumeTiming();

        for (int pos = 0; pos < length; pos += blockSize)
        {
            const int n = std::min (blockSize, length - pos);
            lanes.markHits (pos, n);
            LaneChain::EqJob jobs[numLanes];
            bool wrote[numLanes];

            for (int l = 0; l < numLanes; ++l)
                jobs[l] = { &lanes.chains[(size_t) l], lanes.left[l].data() + pos, lanes.right[l].data() + pos,
                            &lanes.settings, false, false };

            LaneChain::processShapers (jobs, numLanes, n, wrote);
        }

        benchmark::DoNotOptimize (lanes.left[0].data());
    }
}
} // namespace

BENCHMARK (BM_LaneEq)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LaneEqsTogether)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LaneShaper)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LaneShapersTogether)->Arg (64)->Arg (512)->Unit (benchmark::kMillisecond);
