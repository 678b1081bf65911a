/*
 * Checks what preparing, releasing and resetting the engine leave behind, by driving a processor
 * built by a fixture and reading its master and lane chains through a test accessor. Parameters
 * set before prepareToPlay show the state that preparation starts from; those set after it start
 * ramps, which the tests step through with rendered blocks. Expected lengths are in samples, so
 * they scale with the sample rate.
 */
#include "support/EngineFixture.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct CountingListener final : public PluginProcessor::StateListener
{
    void stateChanged (PluginProcessor::StateChangeType type) override
    {
        if (type == PluginProcessor::StateChangeType::transport)
            ++transport;
    }

    int transport = 0;
};
} // namespace

//==============================================================================
TEST (Preparation, EveryRateAndBlockSizeSetsTheDerivedQuantitiesAndRenders)
{
    struct Case
    {
        double rate;
        int laneRamp, effectRamp, flangerRamp, flangerDelay;
        float meterDecay;
    };
    // The ramps are fixed times turned into samples: at 48000 Hz, 20 ms gives 960, 30 ms gives
    // 1440 and 50 ms gives 2400. The flanger delay is the 20 ms length plus one sample, 961. The
    // meter decay moves closer to 1 as the rate rises.
    const Case cases[] = { { 44100.0, 882, 1323, 2205, 883, 0.99149f }, { 48000.0, 960, 1440, 2400, 961, 0.99218f }, { 96000.0, 1920, 2880, 4800, 1921, 0.99608f } };

    for (const auto& c : cases)
    {
        for (int blockSize : { 64, 512, 4096 })
        {
            SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << blockSize);
            EngineFixture fixture (c.rate, blockSize);
            fixture.loadKit();
            auto& p = fixture.processor();
            auto& master = ProcessorTestAccess (p).masterChain;

            EXPECT_NEAR (master.meterDecay, c.meterDecay, 1.0e-5f);
            // A decay with a time constant of 0.1 s: at 48000 Hz the factor is exp(-1/4800), about
            // 0.99979.
            EXPECT_FLOAT_EQ (master.limiterRelease, (float) std::exp (-1.0 / (0.1 * c.rate)));
            EXPECT_EQ (master.flanger.getMix().rampLength, c.flangerRamp);
            EXPECT_EQ (master.flanger.getMaximumDelayInSamples(), c.flangerDelay);
            EXPECT_EQ (ProcessorTestAccess (p).laneChains[3].filters[5].sampleRate, c.rate);
            EXPECT_TRUE (p.reverbSets.irReady.load());
            EXPECT_EQ (p.reverbSets.loadedIR.load(), 0);

            // Every stage on: the ramps have the lengths the rate gives them.
            fixture.setParameter ("masterVolume", 1.0f);
            fixture.setParameter ("saturation", 0.5f);
            fixture.setParameter ("reverb", 1.0f);
            fixture.setParameter ("reverbLane_0", 1.0f);
            fixture.setParameter ("eqLow_0", 1.0f);
            fixture.setParameter ("attack_0", 1.0f);
            fixture.setSteps (0, 4, { 0, 1, 2, 3 });
            p.playRequestBar.store (0);

            auto& renderer = fixture.getRenderer();
            // The block lengths stop one sample before a ramp ends and then step over its end. At
            // 48000 Hz the blocks are 959, 1, 479 and 1, reaching 960 and then 1440 samples in
            // total, so a ramp one sample too short or too long fails.
            renderer.renderBlock (c.laneRamp - 1);
            EXPECT_TRUE (master.masterVolumeGain.isSmoothing());
            renderer.renderBlock (1);
            EXPECT_FALSE (master.masterVolumeGain.isSmoothing());
            renderer.renderBlock (c.effectRamp - c.laneRamp - 1);
            EXPECT_TRUE (master.saturationOnOff.isSmoothing());
            renderer.renderBlock (1);
            EXPECT_FALSE (master.saturationOnOff.isSmoothing());

            bool sounded = false;
            // Renders about one second: 93 blocks of 512 at 48000 Hz. A single block with a
            // nonzero sample on the left channel is enough for sounded, while one NaN or infinity
            // ends the test.
            for (int i = 0; i < (int) (c.rate / blockSize); ++i)
            {
                const auto& out = renderer.renderBlock (blockSize);
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < out.getNumSamples(); ++s)
                        ASSERT_TRUE (std::isfinite (out.getSample (ch, s)));
                sounded = sounded || out.getMagnitude (0, 0, out.getNumSamples()) > 0.0f;
            }
            EXPECT_TRUE (sounded);
        }
    }
}

TEST (Preparation, LaneEqRisesFromFlatOverTheLanesFirstTwentyMilliseconds)
{
    EngineFixture fixture (48000.0, 512);
    fixture.setParameter ("eqMid_4", -1.0f);
    auto& p = fixture.processor();
    // Preparing again with the knob already at -1 must still put the gain at 0, so the equaliser
    // fades in rather than starting at full effect.
    p.prepareToPlay (48000.0, 512);

    auto& gain = ProcessorTestAccess (p).laneChains[4].eqGains[LaneChain::mid];
    EXPECT_EQ (gain.getCurrentValue(), 0.0f);

    // Silent lane: the target is set but the ramp does not move.
    fixture.getRenderer().renderBlock (512);
    EXPECT_EQ (gain.getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (gain.getTargetValue(), LaneChain::bandGainFactor (-1.0f));
}

TEST (Preparation, ReleaseClearsTheImpulseAndPrepareReloadsTheSelectedOne)
{
    EngineFixture fixture (44100.0, 512);
    auto& p = fixture.processor();
    fixture.setParameter ("reverbType", 4.0f);

    p.releaseResources();
    EXPECT_FALSE (p.reverbSets.irReady.load());
    // -1 marks that no impulse is loaded; 0 could not, since it is the first list entry.
    EXPECT_EQ (p.reverbSets.loadedIR.load(), -1);

    p.prepareToPlay (44100.0, 512);
    EXPECT_TRUE (p.reverbSets.irReady.load());
    EXPECT_EQ (p.reverbSets.loadedIR.load(), 4);

    auto reference = std::make_unique<ReverbSet>();
    const auto& entry = p.irList[4];
    ReverbSets::loadImpulse (*reference, { entry.resourceName, entry.filePath }, 44100.0);
    EXPECT_EQ (p.reverbSets.getSet (p.reverbSets.activeReverbSet.load()).getNumPartitions(), reference->getNumPartitions());
}

TEST (Preparation, EffectsStartInTheStateTheirKnobsSay)
{
    EngineFixture fixture (48000.0, 512);
    auto& p = fixture.processor();

    // 0.0005 is small enough to count as off: the switch stays at 0 and prepareToPlay leaves the
    // saturation amount alone. 0.4 counts as on, so the switch stands at 1 at once, without a
    // ramp.
    fixture.setParameter ("saturation", 0.0005f);
    fixture.setParameter ("distress", 0.4f);
    auto& master = ProcessorTestAccess (p).masterChain;
    const auto saturationBefore = master.saturationBlock.getSaturationTargets();
    p.prepareToPlay (48000.0, 512);

    EXPECT_EQ (master.saturationOnOff.getCurrentValue(), 0.0f);
    EXPECT_EQ (master.saturationBlock.getSaturationTargets().amount, saturationBefore.amount);
    EXPECT_EQ (master.distressOnOff.getCurrentValue(), 1.0f);
    EXPECT_FALSE (master.distressOnOff.isSmoothing());
    EXPECT_EQ (master.distressBlock.getParams().compress,
               interpolateMacro (p.devSettings.distressMapping, 0.4f).compress);
}

TEST (Preparation, PreparingAgainKeepsTheReverbTail)
{
    EngineFixture fixture (48000.0, 512);
    auto& p = fixture.processor();
    auto& master = ProcessorTestAccess (p).masterChain;
    master.reverbSilentSamples = 1234;
    p.prepareToPlay (96000.0, 256);
    EXPECT_EQ (master.reverbSilentSamples, 1234);
}

TEST (Preparation, ResetStopsOnlyWhatPlays)
{
    EngineFixture fixture (48000.0, 512);
    auto& p = fixture.processor();
    CountingListener listener;
    p.addStateListener (&listener);

    p.reset();
    EXPECT_EQ (listener.transport, 0);

    fixture.loadKit();
    fixture.setSteps (0, 4, { 0, 1, 2, 3 });
    p.playRequestBar.store (0);
    fixture.getRenderer().renderBlock (512);
    ASSERT_TRUE (p.isPlaying.load());
    // Without sounding voices here, the zero expected after the reset would prove nothing.
    ASSERT_GT (p.voicePool.countInUse(), 0);

    p.reset();
    EXPECT_FALSE (p.isPlaying.load());
    EXPECT_EQ (p.voicePool.countInUse(), 0);
    // The counter is never cleared, so this is the total for the whole test, the start of playback
    // included.
    EXPECT_EQ (listener.transport, 1);
    p.removeStateListener (&listener);
}
