#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

//==============================================================================
TEST (MasterChainEngine, SilenceAfterEveryTailIsExactlyZero)
{
    EngineFixture f (48000.0, 512);
    f.loadKit();
    f.setEveryStageOn();
    auto& p = f.processor();
    p.playRequestBar = 0;

    const auto playing = f.renderLeft (48000, 512);
    p.stopRequest = true;

    // The longest reverb tail plus its latency, then the effects see a silent bus and stop.
    const int tail = (int) MasterChain::liveSilenceSpan + 4096;
    const auto after = f.renderLeft (tail + 48000, 512);

    EXPECT_GT (*std::max_element (playing.begin(), playing.end()), 0.0f);
    EXPECT_NE (after[4800], 0.0f); // the reverb rings on after the stop
    for (size_t i = (size_t) tail; i < after.size(); ++i)
        ASSERT_EQ (after[i], 0.0f) << i;
    EXPECT_EQ (p.meterLevelLeft.load() < 1.0e-6f, true);
}

TEST (MasterChainEngine, ProcessBlockAllocatesNothingWithEveryStageActive)
{
    EngineFixture f (48000.0, 256);
    f.loadKit();
    f.setEveryStageOn();
    auto& p = f.processor();
    p.playRequestBar = 0;
    auto& renderer = f.getRenderer();

    renderer.renderBlock (256); // the renderer sizes its buffer once

    std::size_t allocations = 0;
    for (int block = 0; block < 2000; ++block)
    {
        if (block % 500 == 250)
        {
            // An impulse switch: the audio thread posts it, the loader tick loads it between blocks.
            f.setParameter ("reverbType", (float) ((block / 500) % 9));
            f.setParameter ("flanger", 0.2f + 0.1f * (float) (block / 500));
        }

        {
            AllocationCounter::Scope scope;
            renderer.renderBlock (256);
            allocations += scope.count();
        }

        p.serviceImpulseRequest();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (ProcessorTestAccess (p).masterChain.saturationOnOff.getCurrentValue(), 0.0f);
    EXPECT_GT (ProcessorTestAccess (p).masterChain.flangerOnOff.getCurrentValue(), 0.0f);
    EXPECT_GT (ProcessorTestAccess (p).masterChain.distressOnOff.getCurrentValue(), 0.0f);
}
