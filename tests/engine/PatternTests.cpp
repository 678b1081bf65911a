/*
 * Exercises the drum pattern model without rendering audio: the constant tables, the counts that
 * clamp on assignment, and the processor methods that clear, resize and read the pattern. The
 * tests write straight into the processor's pattern array of 8 bars, 10 lanes, 16 steps and 4
 * substeps, then compare stored values after a call. Where a change must be announced, a listener
 * is registered just before it. The last test shares the pattern between two threads, because a
 * reader uses the counts as loop limits and indices.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"

#include <thread>

namespace
{
struct CountingListener final : PluginProcessor::StateListener
{
    void stateChanged (PluginProcessor::StateChangeType type) override { received.push_back (type); }
    std::vector<PluginProcessor::StateChangeType> received;
};

void putHit (PluginProcessor& p, int bar, int lane, int step, int sub)
{
    p.pattern[bar].lanes[lane].steps[step][sub].velocity = 0.7f;
    p.pattern[bar].lanes[lane].numSubsteps[step] = 3;
    p.pattern[bar].lanes[lane].articulation[step] = 0;
}
} // namespace

TEST (DrumConstantsTable, LanesArticulationsAndNotes)
{
    EXPECT_STREQ (DrumConstants::DRUM_NAMES[2], "HI HAT");
    EXPECT_STREQ (DrumConstants::DRUM_NAMES[9], "PERC 3");
    EXPECT_EQ (PluginProcessor::DRUM_NOTES[0], 36);
    EXPECT_EQ (PluginProcessor::DRUM_NOTES[9], 55);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const int count = DrumConstants::NUM_LANE_ARTICULATIONS[lane];
        ASSERT_GE (count, 1);
        EXPECT_LT (DrumConstants::DEFAULT_ARTICULATIONS[lane], count);
        // Slots below the lane's count must be filled and those past it null, so a wrong count
        // fails in either direction.
        for (int a = 0; a < DrumConstants::MAX_ARTICULATIONS; ++a)
            EXPECT_EQ (DrumConstants::LANE_ARTICULATION_NAMES[lane][a] != nullptr, a < count) << lane << "/" << a;

        // Names are in the library's order: sorted ignoring case.
        for (int a = 1; a < count; ++a)
            EXPECT_LT (juce::String (DrumConstants::LANE_ARTICULATION_NAMES[lane][a - 1])
                           .compareIgnoreCase (DrumConstants::LANE_ARTICULATION_NAMES[lane][a]),
                       0);
    }
    EXPECT_STREQ (DrumConstants::LANE_ARTICULATION_NAMES[2][DrumConstants::DEFAULT_ARTICULATIONS[2]], "Tip");
    EXPECT_STREQ (DrumConstants::LANE_ARTICULATION_NAMES[1][DrumConstants::DEFAULT_ARTICULATIONS[1]], "Single");
}

TEST (PatternModel, CountsCannotLeaveTheirRange)
{
    LanePattern lane;
    // Assignment clamps instead of rejecting: 0 is stored as 1 and 40 as 16, so the count can
    // serve directly as a loop limit.
    lane.numSteps = 0;
    EXPECT_EQ (lane.numSteps, 1);
    lane.numSteps = 40;
    EXPECT_EQ (lane.numSteps, 16);
    lane.numSubsteps[3] = 7;
    EXPECT_EQ (lane.numSubsteps[3], 4);
    lane.numSubsteps[3] = -2;
    EXPECT_EQ (lane.numSubsteps[3], 1);
    lane.articulation[0] = 9;
    EXPECT_EQ (lane.articulation[0], 3);

    // Copies (clipboard, reference) carry values, not storage.
    BarPattern a;
    a.reset();
    a.lanes[1].steps[2][1].velocity = 0.5f;
    BarPattern b = a;
    // Changing the source after the copy shows whether the two share storage: b must keep 0.5
    // while a holds 0.9.
    a.lanes[1].steps[2][1].velocity = 0.9f;
    EXPECT_FLOAT_EQ (b.lanes[1].steps[2][1].velocity, 0.5f);
}

TEST (PatternModel, ClearAllStepsResetsEveryBarAndNotifiesOnce)
{
    PluginProcessor p;
    putHit (p, 0, 2, 5, 2);
    putHit (p, 7, 9, 15, 3);
    p.pattern[4].lanes[2].numSteps = 16;

    CountingListener listener;
    p.addStateListener (&listener);
    p.clearAllSteps();
    p.removeStateListener (&listener);

    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0], PluginProcessor::StateChangeType::pattern);

    for (int bar = 0; bar < 8; ++bar)
        for (int lane = 0; lane < 10; ++lane)
        {
            const auto& lp = p.pattern[bar].lanes[lane];
            EXPECT_EQ (lp.numSteps, 8);
            // Looks at the full storage, not just the 8 active steps, because the hit at step 15,
            // substep 3 lies beyond the reset counts and would otherwise go unnoticed.
            for (int step = 0; step < 16; ++step)
            {
                EXPECT_EQ (lp.numSubsteps[step], 1);
                EXPECT_EQ (lp.articulation[step], DrumConstants::DEFAULT_ARTICULATIONS[lane]);
                for (int sub = 0; sub < 4; ++sub)
                    EXPECT_EQ (lp.steps[step][sub], StepData {});
            }
        }
    EXPECT_EQ (p.pattern[3].lanes[2].articulation[0], 3); // HI HAT "Tip"
}

TEST (PatternModel, ClearBarTouchesOnlyValidBars)
{
    PluginProcessor p;
    putHit (p, 6, 0, 0, 0);
    putHit (p, 7, 0, 0, 0);

    CountingListener listener;
    p.addStateListener (&listener);
    // 8 is the first index past the last bar. A rejected index must neither change the pattern nor
    // send a notification.
    p.clearBar (8);
    p.clearBar (-1);
    EXPECT_TRUE (listener.received.empty());
    EXPECT_FLOAT_EQ (p.pattern[7].lanes[0].steps[0][0].velocity, 0.7f);

    p.clearBar (7);
    p.removeStateListener (&listener);

    ASSERT_EQ (listener.received.size(), 1u);
    EXPECT_EQ (listener.received[0], PluginProcessor::StateChangeType::pattern);
    EXPECT_FLOAT_EQ (p.pattern[7].lanes[0].steps[0][0].velocity, 0.0f);
    EXPECT_EQ (p.pattern[7].lanes[0].numSubsteps[0], 1);
    EXPECT_FLOAT_EQ (p.pattern[6].lanes[0].steps[0][0].velocity, 0.7f);
}

TEST (PatternModel, SetNumStepsClampsStoresAndMirrorsTheParameter)
{
    PluginProcessor p;
    struct Case
    {
        int bar, lane, requested, stored;
    };
    // The lane has one step count parameter whichever bar is edited, so it follows the latest
    // call. After these cases bar 0 holds 1 from the third call, while the parameter holds 12 from
    // the fourth, made on bar 2.
    const Case cases[] = { { 0, 3, 0, 1 }, { 0, 3, 40, 16 }, { 0, 3, -5, 1 }, { 2, 3, 12, 12 } };

    for (const auto& c : cases)
    {
        p.setNumSteps (c.bar, c.lane, c.requested);
        EXPECT_EQ (p.pattern[c.bar].lanes[c.lane].numSteps, c.stored) << c.requested;
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("numSteps_3")->load(), (float) c.stored);
    }

    p.setNumSteps (8, 3, 4);
    p.setNumSteps (-1, 3, 4);
    p.setNumSteps (0, 10, 4);
    p.setNumSteps (0, -1, 4);
    EXPECT_EQ (p.pattern[0].lanes[3].numSteps, 1);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("numSteps_3")->load(), 12.0f);
}

TEST (PatternModel, SetSwingAmountClamps)
{
    PluginProcessor p;
    const float cases[][2] = { { 1.7f, 1.0f }, { -0.2f, 0.0f }, { 0.35f, 0.35f } };
    for (const auto& c : cases)
    {
        p.setSwingAmount (c[0]);
        EXPECT_FLOAT_EQ (p.swingParam->load(), c[1]);
    }
}

TEST (PatternModel, GetStepDataBoundsAndEmptyStep)
{
    PluginProcessor p;
    p.pattern[0].lanes[0].steps[12][0].velocity = 0.4f; // beyond numSteps (8): still returned
    EXPECT_FLOAT_EQ (p.getStepData (0, 0, 12, 0).velocity, 0.4f);

    const int outOfRange[][4] = { { 0, 0, 16, 0 }, { 8, 0, 0, 0 }, { -1, 0, 0, 0 }, { 0, 10, 0, 0 }, { 0, 0, -1, 0 }, { 0, 0, 0, 4 }, { 0, 0, 0, -1 } };
    for (const auto& c : outOfRange)
    {
        const auto& step = p.getStepData (c[0], c[1], c[2], c[3]);
        // Comparing addresses proves that the fallback itself was returned, not an array element
        // that happens to be empty.
        EXPECT_EQ (&step, &PluginProcessor::emptyStep);
        EXPECT_EQ (step, StepData {});
    }

    // The shared empty step is read-only: the accessor hands out a const reference.
    static_assert (std::is_same_v<decltype (p.getStepData (0, 0, 0, 0)), const StepData&>);
}

TEST (PatternStress, AudioReaderNeverSeesACountOutOfRange)
{
    PluginProcessor p;
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };

    std::thread reader ([&] {
        while (! stop.load())
            for (int lane = 0; lane < 10; ++lane)
            {
                const auto& lp = p.pattern[0].lanes[lane];
                // Read once into a local, so the range check and the loop limit use the same value
                // even if the writer changes the count in between.
                const int n = lp.numSteps;
                if (n < 1 || n > 16)
                    ++bad;
                for (int s = 0; s < n; ++s)
                {
                    const int sub = lp.numSubsteps[s];
                    if (sub < 1 || sub > 4)
                        ++bad;
                    (void) lp.steps[s][sub - 1].velocity.get();
                }
            }
    });

    for (int i = 0; i < 20000; ++i)
    {
        auto& lp = p.pattern[0].lanes[i % 10];
        // The raw values run from -3 to 19 for steps and from -2 to 6 for substeps, overshooting
        // both ranges at either end. For i = 0 they are -3 and -2, both stored as 1; for i = 3 the
        // step count 18 is stored as 16.
        lp.numSteps = (i * 7) % 23 - 3;
        lp.numSubsteps[i % 16] = (i * 5) % 9 - 2;
        lp.steps[i % 16][i % 4].velocity = (float) (i % 100) / 100.0f;
    }

    stop = true;
    reader.join();
    EXPECT_EQ (bad.load(), 0);
}
