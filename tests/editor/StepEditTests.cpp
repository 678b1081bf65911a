/*
 * Checks how the editor turns edits reported by a step lane into pattern data, host notices and
 * audition hits. An edit names lane, step and, for values, substep, while the bar comes from the
 * processor's currentBar. Values are written silently while a gesture lasts and checked when it
 * ends; substep counts and articulations are checked at once, and a check shows up as one state
 * notice counted by HostNotices. The earlier tests call the editor's handlers directly, and the
 * last two drive a real lane widget with the mouse.
 */
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
/** Counts the host notices the processor sends: those that say only "state that is not a parameter
    changed", and any other. */
struct HostNotices final : juce::AudioProcessorListener
{
    // Registers for its own lifetime, so the processor has to outlive this object.
    explicit HostNotices (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotices() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A notice that also reports a latency, parameter info or program change does not count as
        // state only.
        const bool stateOnly = details.nonParameterStateChanged && ! details.latencyChanged
                               && ! details.parameterInfoChanged && ! details.programChanged;
        // The conditional picks one of the two counters itself, so a notice raises exactly one of
        // them.
        ++(stateOnly ? stateNotices : otherNotices);
    }

    juce::AudioProcessor& processor;
    int stateNotices = 0, otherNotices = 0;
};

// Empties the queue as it reads, so a call returns just the hits added since the previous one.
std::vector<AuditionQueue::Hit> takeAuditions (PluginProcessor& p)
{
    std::vector<AuditionQueue::Hit> hits;
    p.auditionQueue.popAll ([&hits] (const AuditionQueue::Hit& hit) { hits.push_back (hit); });
    return hits;
}

class StepEdits : public ::testing::Test
{
protected:
    StepEdits() : notices (fixture.processor()) {}

    PluginProcessor& processor() { return fixture.processor(); }
    PluginEditor& editor() { return fixture.editor(); }
    EditorTestAccess access() { return { editor() }; }
    // Returns the live pattern data, so tests can seed it and read it back through the same
    // reference. Bars and lanes count from 0.
    LanePattern& laneOfBar (int bar, int lane) { return processor().pattern[bar].lanes[lane]; }

    EditorFixture fixture { EditorFixture::Content::none };
    // Declared after the fixture, so it is destroyed first and can still unregister from a living
    // processor. Notices sent while the fixture was being built are not counted.
    HostNotices notices;
};

//==============================================================================
struct ValueCase
{
    // Selects the field the lane edits: 0 velocity, 1 feel, 2 spread, 3 tune, the same order as
    // the fields array in the test.
    int stepType;
    float reported;
    float stored;
};

TEST_F (StepEdits, ValueIsClampedToTheFieldTheLaneShowsAndWrittenToTheBarOnShowWithoutACheck)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Velocity is held to 0 to 1, so 1.4 is stored as 1, while feel and tune keep negative values
    // down to -1. NaN must end up as 0 and not reach the pattern.
    const ValueCase cases[] = {
        { 0, -0.2f, 0.0f },
        { 0, 1.4f, 1.0f },
        { 0, 0.6f, 0.6f },
        { 1, -1.7f, -1.0f },
        { 2, 0.25f, 0.25f },
        { 3, 3.0f, 1.0f },
        { 3, -0.5f, -0.5f },
        { 0, nan, 0.0f },
    };

    // Any bar but 0 will do: an edit that ignored currentBar would then show up in bar 0, which is
    // checked below.
    processor().currentBar = 3;
    const int lane = 4;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.stepType << ", value " << c.reported);
        processor().laneStepType[lane] = c.stepType;
        auto& data = laneOfBar (3, lane).steps[5][2];
        data.clear();
        data.velocity = 0.3f; // a field the edit must leave alone when it writes another

        access().stepValueChanged (lane, 5, 2, c.reported);

        const float fields[] = { data.velocity.get(), data.feel.get(), data.spread.get(), data.tune.get() };

        for (int f = 0; f < 4; ++f)
        {
            // For type 3 with 3.0 reported, tune must be 1, velocity still the seeded 0.3, and
            // feel and spread 0 from the clear. For type 0 velocity is itself the edited field, so
            // the stored value takes the place of 0.3.
            const float expected = f == c.stepType ? c.stored : (f == 0 ? 0.3f : 0.0f);
            EXPECT_FLOAT_EQ (fields[f], expected) << "field " << f;
        }

        EXPECT_EQ (laneOfBar (0, lane).steps[5][2], StepData()) << "bar 0 is not on show";
    }

    EXPECT_EQ (notices.stateNotices + notices.otherNotices, 0) << "values during a gesture send no notice";
    EXPECT_FALSE (processor().beatModified.load()) << "no modified check before the gesture ends";
}

TEST_F (StepEdits, SubstepCountAndArticulationAreClampedAndCheckedAtOnce)
{
    struct Case
    {
        bool count;
        int reported, stored;
    };
    // Counts are held to 1 to 4, so 6 becomes 4 and -5 becomes 1. An articulation of -1 becomes 0.
    const Case cases[] = { { true, 0, 1 }, { true, 6, 4 }, { true, -5, 1 }, { true, 3, 3 }, { false, -1, 0 }, { false, 2, 2 } };

    processor().currentBar = 6;
    const int lane = 2, step = 9;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.count ? "count " : "articulation ") << c.reported);
        auto& target = laneOfBar (6, lane);
        // The seeds 2 and 1 differ from the stored value in every case of their kind, so each call
        // has to make a real change.
        target.numSubsteps[step] = 2;
        target.articulation[step] = 1;
        const int before = notices.stateNotices;

        if (c.count)
            access().substepCountChanged (lane, step, c.reported);
        else
            access().articulationChanged (lane, step, c.reported);

        EXPECT_EQ (c.count ? target.numSubsteps[step].get() : target.articulation[step].get(), c.stored);
        EXPECT_EQ (notices.stateNotices, before + 1);
    }

    EXPECT_EQ (notices.otherNotices, 0);
    EXPECT_TRUE (processor().beatModified.load());
}

TEST_F (StepEdits, EditsOutsideThePatternWriteNothingButStillCheck)
{
    // A lane has 16 steps of 4 substeps and there are 10 lanes, so 16, 4 and 10 are each one past
    // the end. Negative indices must be refused as well.
    access().stepValueChanged (0, 16, 0, 1.0f);
    access().stepValueChanged (0, 0, 4, 1.0f);
    access().stepValueChanged (10, 0, 0, 1.0f);
    access().stepValueChanged (-1, -1, -1, 1.0f);
    access().substepCountChanged (10, 0, 3);
    access().substepCountChanged (0, 16, 3);
    access().articulationChanged (0, -1, 2);

    // The three notices come from the two count calls and the articulation call, which check even
    // when they write nothing. The four value calls send none.
    EXPECT_EQ (notices.stateNotices, 3);
    EXPECT_FALSE (processor().beatModified.load()) << "the beat equals its reference: nothing was written";

    // A hidden step or substep (past the lane's counts) is stored like any other.
    access().stepValueChanged (0, 15, 3, 0.7f);
    EXPECT_FLOAT_EQ (laneOfBar (0, 0).steps[15][3].velocity.get(), 0.7f);
}

//==============================================================================
TEST_F (StepEdits, AuditionTakesTheHitFromThePatternWithItsMidiVelocity)
{
    struct Case
    {
        int stepType;
        float velocity;
        int midiVelocity; // 0: no audition
    };
    // Velocity is scaled by 127 and cut, not rounded: 0.5 gives 63.5 and so 63, 0.8 gives 101.6
    // and so 101. At the quiet end 0.004 gives 0.508 and must still sound as 1, while 0.001 gives
    // 0.127 and makes no hit.
    const Case cases[] = { { 0, 0.004f, 1 }, { 0, 1.0f, 127 }, { 0, 0.5f, 63 }, { 0, 0.001f, 0 }, { 0, 0.0f, 0 }, { 1, 0.8f, 101 }, { 3, 0.25f, 31 } };

    processor().currentBar = 5;
    const int lane = 1, step = 3, substep = 1;
    auto& target = laneOfBar (5, lane);
    target.articulation[step] = 2;
    target.steps[step][substep].spread = 0.3f;
    target.steps[step][substep].tune = -0.4f;
    target.steps[step][substep].feel = 0.9f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "velocity " << c.velocity << ", type " << c.stepType);
        // The step type changes which field the lane shows, but the audition takes its loudness
        // from velocity whichever type is set.
        processor().laneStepType[lane] = c.stepType;
        target.steps[step][substep].velocity = c.velocity;

        access().previewStep (lane, step, substep);
        const auto hits = takeAuditions (processor());

        if (c.midiVelocity == 0)
        {
            EXPECT_TRUE (hits.empty());
            continue;
        }

        ASSERT_EQ (hits.size(), 1u);
        EXPECT_EQ (hits[0].lane, lane);
        EXPECT_EQ (hits[0].velocity, c.midiVelocity);
        EXPECT_EQ (hits[0].articulation, 2);
        EXPECT_FLOAT_EQ (hits[0].spread, 0.3f);
        EXPECT_FLOAT_EQ (hits[0].tune, -0.4f);
    }

    // Indices outside the pattern read an empty step.
    access().previewStep (10, 0, 0);
    access().previewStep (lane, 16, 0);
    access().previewStep (lane, step, 4);
    EXPECT_TRUE (takeAuditions (processor()).empty());
    EXPECT_EQ (notices.stateNotices + notices.otherNotices, 0);
}

TEST_F (StepEdits, AuditionIsDroppedWhenTheRingIsFullOrTheSequencerPlays)
{
    // Both lanes are equally loud, so the lane number alone tells which hits were kept.
    laneOfBar (0, 1).steps[0][0].velocity = 1.0f;
    laneOfBar (0, 2).steps[0][0].velocity = 1.0f;

    processor().isPlaying = true;
    access().previewStep (1, 0, 0);
    EXPECT_EQ (processor().auditionQueue.getNumReady(), 0);
    processor().isPlaying = false;

    // Fifteen waiting hits fill the ring, so the request from lane 2 that follows finds no room.
    for (int i = 0; i < 15; ++i)
        access().previewStep (1, 0, 0);

    access().previewStep (2, 0, 0);

    const auto hits = takeAuditions (processor());
    ASSERT_EQ (hits.size(), 15u);

    for (const auto& hit : hits)
        EXPECT_EQ (hit.lane, 1) << "the 16th was dropped, the 15 waiting kept";
}

//==============================================================================
/** Positions on a step lane with one substep per step. */
struct LanePoints
{
    const StepLane& lane;

    // The centre of the step's column: on a lane 160 wide with 16 steps, step 3 is at 3.5 * 10 =
    // 35.
    float x (int step) const { return ((float) step + 0.5f) * (float) lane.getWidth() / (float) lane.numSteps; }
    // The value area begins below the count row, and lower still when the lane has two or more
    // articulations.
    float valueTop() const { return lane.articulationCount >= 2 ? 28.0f : 14.0f; }
    // Value 1 is at the top of the value area and 0 at the bottom edge. With a height of 114 and
    // the area starting at 14, 0.75 is at 14 + 0.25 * 100 = 39.
    float y (float value) const { return valueTop() + (1.0f - value) * ((float) lane.getHeight() - valueTop()); }
};

TEST_F (StepEdits, ALaneDragIsCheckedOnceOnMouseUpAndACountChangeAtOnce)
{
    const int lane = 0;
    ASSERT_NE (editor().getStepLane (lane), nullptr);
    auto& widget = *editor().getStepLane (lane);
    const LanePoints at { widget };
    WidgetHarness::Mouse mouse (widget);
    // The drag goes as far as step 3, so the lane has to show at least four steps.
    ASSERT_GE (widget.numSteps, 4);
    ASSERT_FALSE (processor().beatModified.load());

    mouse.down (at.x (0), at.y (0.5f));
    mouse.drag (at.x (1), at.y (0.5f));
    // The pointer jumps from step 1 to step 3 with no event over step 2, yet step 2 must get the
    // value too, as the loop below checks.
    mouse.drag (at.x (3), at.y (0.5f));

    for (int step = 0; step <= 3; ++step)
        EXPECT_NEAR (laneOfBar (0, lane).steps[step][0].velocity.get(), 0.5f, 0.01f) << "step " << step;

    EXPECT_EQ (notices.stateNotices, 0) << "no check while the drag goes on";
    EXPECT_FALSE (processor().beatModified.load());

    mouse.up (at.x (3), at.y (0.5f));
    EXPECT_EQ (notices.stateNotices, 1);
    EXPECT_TRUE (processor().beatModified.load());
    EXPECT_EQ (processor().auditionQueue.getNumReady(), 0) << "a drag to other cells auditions nothing";

    // Count row: a drag 30 pixels up adds a substep, reported and checked before the button is up.
    mouse.down (at.x (1), 5.0f);
    // 31 pixels is just past the threshold. The drag ends at y = -26, above the lane, which works
    // because JUCE keeps sending a drag to the component it began on.
    mouse.drag (at.x (1), 5.0f - 31.0f);
    EXPECT_EQ (laneOfBar (0, lane).numSubsteps[1].get(), 2);
    EXPECT_EQ (notices.stateNotices, 2);
    mouse.up (at.x (1), 5.0f - 31.0f);
    // The release adds no second notice for a count already checked.
    EXPECT_EQ (notices.stateNotices, 2);
    EXPECT_EQ (notices.otherNotices, 0);
}

TEST_F (StepEdits, AClickOnALaneAuditionsItsHitOnlyWhileStopped)
{
    const int lane = 0;
    ASSERT_NE (editor().getStepLane (lane), nullptr);
    auto& widget = *editor().getStepLane (lane);
    const LanePoints at { widget };
    WidgetHarness::Mouse mouse (widget);

    processor().isPlaying = true;
    mouse.click (at.x (2), at.y (0.75f));
    EXPECT_NEAR (laneOfBar (0, lane).steps[2][0].velocity.get(), 0.75f, 0.01f) << "written while playing";
    EXPECT_NEAR (widget.steps[2].value[0], 0.75f, 0.01f) << "and shown";
    EXPECT_EQ (processor().auditionQueue.getNumReady(), 0);
    processor().isPlaying = false;

    // The ring was empty before this click, so the single hit found next belongs to it, and the
    // top of the value area gives the full 127.
    mouse.click (at.x (2), at.y (1.0f));
    const auto hits = takeAuditions (processor());
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_EQ (hits[0].lane, lane);
    EXPECT_EQ (hits[0].velocity, 127);
    // One notice per click over two clicks, so the check is sent while playing as well as while
    // stopped.
    EXPECT_EQ (notices.stateNotices, 2) << "one check per click";
}
} // namespace
