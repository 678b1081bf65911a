// The instrument as a new user gets it: the demo pack and the factory presets installed, the
// processor starting up on its own, the default beat playing from the demo pack.

#include "engine/PluginProcessor.h"
#include "support/OfflineRender.h"
#include "support/ScopedPresetsRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const juce::File generatedDir (ZORV_GENERATED_DIR);

struct ExpectedHit
{
    double time = 0.0; // samples from the start of the render
    float velocity = 0.0f;
    int articulation = 0;
};

/** Where the step sequencer puts each hit of one lane of a bar (no swing), for `passes` passes. */
std::vector<ExpectedHit> expectedHits (const LanePattern& lane, double barLength, int passes)
{
    std::vector<ExpectedHit> hits;
    const int numSteps = lane.numSteps.get();
    const double stepLength = barLength / numSteps;

    for (int pass = 0; pass < passes; ++pass)
        for (int step = 0; step < numSteps; ++step)
        {
            const int numSubsteps = lane.numSubsteps[step].get();
            const double substepLength = stepLength / numSubsteps;

            for (int sub = 0; sub < numSubsteps; ++sub)
            {
                const auto& data = lane.steps[step][sub];
                if (! (data.velocity.get() > 0.0f))
                    continue;

                const double t = step * stepLength + sub * substepLength - 0.25 * substepLength * data.feel.get();
                hits.push_back ({ pass * barLength + juce::jlimit (0.0, barLength - 1.0, t), data.velocity.get(),
                                  lane.articulation[step].get() });
            }
        }

    return hits;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int firstChannel, int start, int end)
{
    start = juce::jlimit (0, buffer.getNumSamples(), start);
    end = juce::jlimit (start, buffer.getNumSamples(), end);
    if (end <= start)
        return 0.0f;

    return juce::jmax (buffer.getMagnitude (firstChannel, start, end - start),
                       buffer.getMagnitude (firstChannel + 1, start, end - start));
}

class DemoContent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto pack = generatedDir.getChildFile ("demo/Samples/samples.kpak");
        const auto presets = generatedDir.getChildFile ("content/presets");
        ASSERT_TRUE (pack.existsAsFile()) << pack.getFullPathName();
        ASSERT_TRUE (presets.isDirectory()) << presets.getFullPathName();

        // Installed as the first-run installer does: presets copied, the pack found through the
        // samples-folder pointer (copying 190 MB per test would only cost time).
        for (const auto* folder : { "Kits", "Beats" })
            ASSERT_TRUE (presets.getChildFile (folder).copyDirectoryTo (root.getFolder().getChildFile (folder)));

        const auto pointer = root.getFolder().getChildFile ("Settings").getChildFile ("samples_path.txt");
        ASSERT_TRUE (pointer.getParentDirectory().createDirectory());
        ASSERT_TRUE (pointer.replaceWithText (pack.getParentDirectory().getFullPathName()));

        renderer = std::make_unique<OfflineRenderer> (juce::AudioProcessor::wrapperType_Standalone, 44100.0, 512);
        auto& p = renderer->getProcessor();

        ASSERT_NE (p.loaderThread, nullptr);
        ASSERT_TRUE (p.loaderThread->waitForThreadToExit (60000));
        ASSERT_FALSE (p.isLoading.load());
        ASSERT_FALSE (p.samplesMissing.load());
        p.sampleManager.loadRemainingRoundRobinsNow();
    }

    /** Starts bar 0 and renders `numSamples` of every bus. */
    juce::AudioBuffer<float> play (int numSamples)
    {
        auto& p = renderer->getProcessor();
        p.playRequestBar.store (0);

        const int channels = p.getTotalNumOutputChannels();
        juce::AudioBuffer<float> out (channels, numSamples);

        for (int pos = 0; pos < numSamples; pos += 512)
        {
            const int n = juce::jmin (512, numSamples - pos);
            auto& block = renderer->renderBlock (n);
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, pos, block, ch, 0, n);
        }
        return out;
    }

    ScopedPresetsRoot root;
    std::unique_ptr<OfflineRenderer> renderer;
};
} // namespace

TEST_F (DemoContent, TheDefaultBeatAndItsKitLoadFromTheDemoPack)
{
    auto& p = renderer->getProcessor();

    EXPECT_EQ (p.currentBeatName.get(), "Demo/120 Demo Beat");
    EXPECT_EQ (p.currentKitName.get(), "Demo/Demo Kit");
    EXPECT_FALSE (p.kitModified.load());
    EXPECT_FALSE (p.beatModified.load());

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto variation = p.sampleManager.getCurrentVariationName (lane);
        EXPECT_TRUE (variation.isNotEmpty()) << lane;
        EXPECT_TRUE (p.sampleManager.getAvailableVariations (lane).contains (variation)) << lane << " " << variation;

        const juce::ScopedLock sl (p.sampleManager.lock);
        EXPECT_EQ ((int) p.sampleManager.lanes[lane].articulations.size(), DrumConstants::NUM_LANE_ARTICULATIONS[lane])
            << lane;
    }
}

TEST_F (DemoContent, TwoBarsOfTheDefaultBeatPlayOnTheirStepsWithinTheCeiling)
{
    auto& p = renderer->getProcessor();
    ASSERT_FALSE (p.syncMode.load());
    ASSERT_FLOAT_EQ (p.parameters.getRawParameterValue ("swing")->load(), 0.0f);

    // Every lane on a bus of its own (lane 0 stays on the main bus), so each lane's hits can be
    // found in its own output.
    p.enableAllBuses();
    p.prepareToPlay (44100.0, 512);
    for (int lane = 1; lane < DrumConstants::NUM_LANES; ++lane)
        p.outputRouting[(size_t) lane].store (lane);

    const double barLength = 4.0 * 60.0 / 120.0 * 44100.0 / p.playbackSpeed.get();
    const auto out = play ((int) (2 * barLength) + 4410);
    EXPECT_NEAR (p.samplesPerBar.get(), barLength, 1.0);

    int lanesUsed = 0;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto hits = expectedHits (p.pattern[0].lanes[lane], barLength, 2);
        const int channel = 2 * lane;

        if (hits.empty())
        {
            EXPECT_EQ (peakOf (out, channel, 0, out.getNumSamples()), 0.0f) << "lane " << lane << " has no hits";
            continue;
        }

        ++lanesUsed;
        const auto ms = [] (double m) { return (int) std::lround (m * 44.1); };

        // Silent until the lane's first hit, audible after it.
        EXPECT_LT (peakOf (out, channel, 0, (int) hits.front().time), 1.0e-6f) << "lane " << lane;
        EXPECT_GT (peakOf (out, channel, 0, out.getNumSamples()), 0.01f) << "lane " << lane;

        // Each clearly separated, not too soft hit starts a rise in the lane's output right after
        // its step: louder just after than just before. A hi-hat hit that closes a ringing open
        // hat may well be quieter than the ring it chokes, so those are left out.
        const bool hatLane = lane == 2;
        const int openHat = 0; // articulations sort by name: Open, Side, Stomp, Tip
        for (size_t i = 0; i < hits.size(); ++i)
        {
            const double t = hits[i].time;
            const bool isolated = (i == 0 || t - hits[i - 1].time > ms (45))
                                  && (i + 1 == hits.size() || hits[i + 1].time - t > ms (45));

            if (! isolated || hits[i].velocity < 0.3f || (hatLane && i > 0 && hits[i - 1].articulation == openHat))
                continue;

            const int at = (int) t;
            const float before = peakOf (out, channel, at - ms (15), at - ms (1));
            const float after = peakOf (out, channel, at + ms (1), at + ms (30));
            EXPECT_GT (after, 1.3f * before + 1.0e-4f) << "lane " << lane << " hit at sample " << at;
        }
    }

    EXPECT_GE (lanesUsed, 4);
}

TEST_F (DemoContent, TheMixStaysFiniteAndBelowTheLimiterCeiling)
{
    auto& p = renderer->getProcessor();
    const int total = (int) (2 * 4.0 * 60.0 / 120.0 * 44100.0) + 4410;
    const auto out = play (total);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << ch << " " << i;

    const float peak = peakOf (out, 0, 0, total);
    EXPECT_LE (peak, 0.8912509f + 1.0e-4f);
    EXPECT_GT (peak, 0.05f);
    EXPECT_LT (p.limiterGain.load(), 1.01f);
}
