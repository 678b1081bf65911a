// Copying one lane of the bar on show from the pattern into its step lane.

#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
class LaneSync : public ::testing::Test
{
protected:
    LaneSync()
    {
        // With the timer stopped, no timed refresh can write a lane between a test's arrangement
        // and its check.
        EditorTestAccess { editor() }.stopTimer();
    }

    PluginProcessor& p() { return f.processor(); }
    PluginEditor& editor() { return f.editor(); }
    // Dereferences the widget, so it must not be asked for a lane whose widget was dropped.
    StepLane& lane (int index) { return *editor().getStepLane (index); }

    EditorFixture f { EditorFixture::Content::none };
};

/** Distinct values in every field of every substep of a lane, so a wrong field or index shows. */
void fillLane (LanePattern& lane)
{
    for (int step = 0; step < 16; ++step)
    {
        for (int sub = 0; sub < 4; ++sub)
        {
            // Runs from 1/64 to 64/64 and so is never zero; step 2, substep 3 gives 12/64.
            // Sixty-fourths are exact in a float.
            const float n = (float) (step * 4 + sub + 1) / 64.0f;
            lane.steps[step][sub].velocity = n;
            lane.steps[step][sub].feel = -n;
            lane.steps[step][sub].spread = n * 0.5f;
            lane.steps[step][sub].tune = -n * 0.5f;
        }
        lane.articulation[step] = step % 3;
    }
}

// The array order is the meaning of laneStepType: 0 velocity, 1 feel, 2 spread, 3 tune. Other
// values would read past the array.
float field (const StepData& data, int stepType)
{
    const float fields[4] = { data.velocity.get(), data.feel.get(), data.spread.get(), data.tune.get() };
    return fields[stepType];
}
} // namespace

TEST_F (LaneSync, CopiesTheBarOnShowForEachStepType)
{
    // Neither index is zero, nor are they equal, so reading the wrong bar or lane, or swapping the
    // two, would show.
    const int bar = 5, l = 7;
    p().currentBar = bar;
    auto& source = p().pattern[bar].lanes[l];
    fillLane (source);
    source.numSteps = 16;

    for (int s = 0; s < 16; ++s)
        source.numSubsteps[s] = 1 + s % 4;

    for (int stepType = 0; stepType < 4; ++stepType)
    {
        SCOPED_TRACE (stepType);
        // The pattern stays the same through the loop; only the field to show changes, so
        // differences between rounds come from the step type alone.
        p().laneStepType[l] = stepType;
        editor().syncStepLaneData (l);

        EXPECT_EQ (lane (l).numSteps, 16);
        EXPECT_EQ (lane (l).paramMode, stepType);
        // Velocity runs up from zero, while the other three fields can be negative and are drawn
        // around a centre.
        EXPECT_EQ (lane (l).bipolar, stepType != 0);

        for (int s = 0; s < 16; ++s)
        {
            const auto& shown = lane (l).steps[(size_t) s];
            EXPECT_EQ (shown.substepCount, 1 + s % 4) << s;
            EXPECT_EQ (shown.articulation, s % 3) << s;

            // All four substeps, whatever the count, and the velocity whatever the field shown.
            for (int sub = 0; sub < 4; ++sub)
            {
                EXPECT_FLOAT_EQ (shown.value[sub], field (source.steps[s][sub], stepType)) << s << "/" << sub;
                EXPECT_FLOAT_EQ (shown.velocity[sub], source.steps[s][sub].velocity.get()) << s << "/" << sub;
            }
        }
    }

    // The other lanes were not touched.
    EXPECT_FLOAT_EQ (lane (6).steps[0].velocity[0], 0.0f);
}

// All cases use lane 3 of bar 0. Arranging happens before the sync and checking after it, with the
// pattern reset in between cases.
TEST_F (LaneSync, EdgeCases)
{
    struct Case
    {
        const char* what;
        // Receives the widget as well as the pattern, because one case has to plant old values in
        // the widget first.
        std::function<void (LanePattern&, StepLane&)> arrange;
        std::function<void (const StepLane&)> check;
    };

    const Case cases[] = {
        { "five steps: the rest become one empty substep and keep their articulation",
          [] (LanePattern& pattern, StepLane& shown) {
              fillLane (pattern);
              pattern.numSteps = 5;
              // The pattern holds articulation 9 % 3 = 0 for this step, so a 3 that survives the
              // sync shows that steps past the count are not copied. The substep count of 4 must
              // still drop to 1.
              shown.setArticulation (9, 3);
              shown.setSubstepCount (9, 4);
          },
          [] (const StepLane& shown) {
              EXPECT_EQ (shown.numSteps, 5);
              EXPECT_GT (shown.steps[4].velocity[0], 0.0f);

              for (int s = 5; s < 16; ++s)
              {
                  EXPECT_EQ (shown.steps[(size_t) s].substepCount, 1) << s;
                  for (int sub = 0; sub < 4; ++sub)
                  {
                      EXPECT_EQ (shown.steps[(size_t) s].value[sub], 0.0f) << s;
                      EXPECT_EQ (shown.steps[(size_t) s].velocity[sub], 0.0f) << s;
                  }
              }

              EXPECT_EQ (shown.steps[9].articulation, 3);
          } },
        { "two substeps still carry all four",
          [] (LanePattern& pattern, StepLane&) {
              fillLane (pattern);
              pattern.numSubsteps[2] = 2;
          },
          [] (const StepLane& shown) {
              EXPECT_EQ (shown.steps[2].substepCount, 2);
              // Step 2, substep 3 was filled with (2 * 4 + 3 + 1) / 64. It lies beyond the count
              // of 2 and is carried all the same.
              EXPECT_FLOAT_EQ (shown.steps[2].velocity[3], 12.0f / 64.0f);
              EXPECT_FLOAT_EQ (shown.steps[2].value[3], 12.0f / 64.0f);
          } },
        { "substep counts and step counts beyond their limits",
          [] (LanePattern& pattern, StepLane&) {
              // The limits are 1..16 steps and 1..4 substeps, so 20 becomes 16, 0 becomes 1 and 9
              // becomes 4.
              pattern.numSteps = 20;
              pattern.numSubsteps[0] = 0;
              pattern.numSubsteps[1] = 9;
          },
          [] (const StepLane& shown) {
              EXPECT_EQ (shown.numSteps, 16);
              EXPECT_EQ (shown.steps[0].substepCount, 1);
              EXPECT_EQ (shown.steps[1].substepCount, 4);
          } },
        { "one step",
          [] (LanePattern& pattern, StepLane&) {
              fillLane (pattern);
              pattern.numSteps = 1;
          },
          [] (const StepLane& shown) {
              EXPECT_EQ (shown.numSteps, 1);
              EXPECT_FLOAT_EQ (shown.steps[0].velocity[0], 1.0f / 64.0f);
              // The pattern holds 5/64 here, but the step lies past the count and is shown empty.
              EXPECT_EQ (shown.steps[1].velocity[0], 0.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Undoes the last case's step and substep counts. The widget is not reset and enters the
        // case with what the previous sync wrote.
        p().pattern[0].lanes[3].reset (3);
        c.arrange (p().pattern[0].lanes[3], lane (3));
        editor().syncStepLaneData (3);
        c.check (lane (3));
    }
}

TEST_F (LaneSync, FeelLaneIsBipolarAndKnowsItsHits)
{
    auto& pattern = p().pattern[0].lanes[1];
    // A feel value alone does not say whether a step sounds, so the velocity travels beside it
    // whichever field is shown.
    pattern.steps[4][0].velocity = 0.8f;
    pattern.steps[4][0].feel = -0.4f;
    p().laneStepType[1] = 1;
    editor().syncStepLaneData (1);

    EXPECT_TRUE (lane (1).bipolar);
    EXPECT_FLOAT_EQ (lane (1).steps[4].value[0], -0.4f);
    EXPECT_FLOAT_EQ (lane (1).steps[4].velocity[0], 0.8f);

    // Back to velocity: drawn from the bottom again.
    p().laneStepType[1] = 0;
    editor().syncStepLaneData (1);
    EXPECT_FALSE (lane (1).bipolar);
    EXPECT_FLOAT_EQ (lane (1).steps[4].value[0], 0.8f);
}

TEST_F (LaneSync, LanesOutsideTheTenOrWithoutWidgetsAreSkipped)
{
    // Differs from the 8 the widget shows, so a sync that strayed to lane 0 would be visible.
    p().pattern[0].lanes[0].numSteps = 3;

    // -1 and 10 are the nearest indices on either side of the valid 0..9.
    editor().syncStepLaneData (-1);
    editor().syncStepLaneData (10);
    EXPECT_EQ (lane (0).numSteps, 8);

    // A lane without its widget is skipped; the others are written as ever.
    EditorTestAccess { editor() }.dropStepLane (4);
    ASSERT_EQ (editor().getStepLane (4), nullptr);
    editor().syncStepLaneData (4);
    editor().syncStepLaneData (0);
    EXPECT_EQ (lane (0).numSteps, 3);
}
