// The bar buttons, the measure tools and the playback speed, checked against the pattern.
#include "editor/EditorTables.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using WidgetHarness::clickCentre;
using WidgetHarness::doubleClickCentre;

namespace
{
using Content = EditorFixture::Content;
using Type = PluginProcessor::StateChangeType;

// Keeps the notices in the order they arrive. The tests compare the whole list, so a second notice
// fails them just as a wrong type does; clear the list right before the press under test.
struct Notices final : PluginProcessor::StateListener
{
    void stateChanged (Type type) override { types.push_back (type); }
    std::vector<Type> types;
};

/** Gives every field of a bar its own value, so a copy that misses or mixes any field shows. */
void fillDistinct (BarPattern& bar, float seed)
{
    // The seed shifts step counts, articulations, velocities and tunes; substep counts, feel and
    // spread come out the same for each seed. Filling is repeatable, so a test can rebuild its
    // expected bar from the seed instead of keeping a copy.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto& l = bar.lanes[lane];
        // Gives 3 to 16 steps: lane 2 with seed 5 gets 3 + 7 % 14 = 10. The loop below still fills
        // the steps beyond that count, so a copy that stops at the step count is caught too.
        l.numSteps.set (3 + (lane + (int) seed) % 14);

        for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
        {
            l.numSubsteps[step].set (1 + (step + lane) % DrumConstants::MAX_SUBSTEPS);
            l.articulation[step].set ((step + lane + (int) seed) % DrumConstants::MAX_ARTICULATIONS);

            for (int sub = 0; sub < DrumConstants::MAX_SUBSTEPS; ++sub)
            {
                // The running index wraps at 97, which keeps k from 0 to 96/97. Lane 0, step 1,
                // substep 2 has index 6 and k of about 0.062; lane 1, step 9, substep 0 has index
                // 100, which wraps to 3.
                const float k = (float) (((lane * 16 + step) * 4 + sub) % 97) / 97.0f;
                auto& d = l.steps[step][sub];
                // The remainder keeps the velocity below 1: k = 96/97 with seed 1 adds up to about
                // 1.12 and is stored as about 0.12.
                d.velocity.set (std::fmod (k + seed * 0.13f, 1.0f));
                d.feel.set (k - 0.5f);
                d.spread.set (0.5f - k);
                d.tune.set (k * 0.25f - seed * 0.01f);
            }
        }
    }
}

/** Every field of the two bars differs nowhere; reports the first difference. */
::testing::AssertionResult barsEqual (const BarPattern& a, const BarPattern& b)
{
    // Compares all MAX_STEPS steps and all MAX_SUBSTEPS substeps, whatever the counts say, so data
    // left over in parts that are not in use counts as a difference. Values must match exactly, as
    // a copy does no arithmetic on them.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto& x = a.lanes[lane];
        const auto& y = b.lanes[lane];

        if (x.numSteps.get() != y.numSteps.get())
            return ::testing::AssertionFailure() << "lane " << lane << " step count";

        for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
        {
            if (x.numSubsteps[step].get() != y.numSubsteps[step].get() || x.articulation[step].get() != y.articulation[step].get())
                return ::testing::AssertionFailure() << "lane " << lane << " step " << step;

            for (int sub = 0; sub < DrumConstants::MAX_SUBSTEPS; ++sub)
                if (x.steps[step][sub] != y.steps[step][sub])
                    return ::testing::AssertionFailure() << "lane " << lane << " step " << step << " substep " << sub;
        }
    }

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult barIsEmpty (const BarPattern& bar)
{
    // Empty means whatever reset() leaves behind, not zeros written out here, so this check
    // follows a change to reset().
    BarPattern empty;
    empty.reset();
    return barsEqual (bar, empty);
}

/** Every step lane shows the bar on show: its step count, and per step the substep count and the
    velocity of each substep (the lanes show velocities at their default step type). */
::testing::AssertionResult lanesShowTheBar (PluginEditor& editor, const PluginProcessor& p)
{
    // Reads the bar from the processor's currentBar, so a test must show the bar it means to check
    // before calling this.
    const auto& bar = p.pattern[p.currentBar.get()];

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto* widget = editor.getStepLane (lane);
        const auto& pattern = bar.lanes[lane];

        if (widget == nullptr || widget->numSteps != pattern.numSteps.get())
            return ::testing::AssertionFailure() << "lane " << lane << " step count";

        // Only steps within the pattern's count are compared, unlike in barsEqual, because this is
        // about what a lane shows.
        for (int step = 0; step < pattern.numSteps.get(); ++step)
        {
            const auto& shown = widget->steps[(size_t) step];

            if (shown.substepCount != pattern.numSubsteps[step].get())
                return ::testing::AssertionFailure() << "lane " << lane << " step " << step << " substeps";

            // The substep count was matched against the pattern just above, so it is a valid bound
            // for both sides.
            for (int sub = 0; sub < shown.substepCount; ++sub)
                if (shown.value[sub] != pattern.steps[step][sub].velocity.get())
                    return ::testing::AssertionFailure() << "lane " << lane << " step " << step << " substep " << sub;
        }
    }

    return ::testing::AssertionSuccess();
}

class BarTools : public ::testing::Test
{
protected:
    // The members are already built when this body runs, and the destructor body runs before they
    // go. Since notices is destroyed before f, the listener has to be removed there, or the
    // processor would be left with a dangling pointer.
    BarTools() { p.addStateListener (&notices); }
    ~BarTools() override { p.removeStateListener (&notices); }

    void press (const char* name) { clickCentre (f.element (name)); }
    // Takes an index from 0 while the button names count from 1: showBar (6) presses btn_bar7.
    void showBar (int bar) { press (("btn_bar" + juce::String (bar + 1)).toRawUTF8()); }

    EditorFixture f { Content::none };
    // Bound from f, so it must stay declared after it.
    PluginProcessor& p = f.processor();
    Notices notices;
};
} // namespace

//==============================================================================
TEST_F (BarTools, ABarButtonShowsItsBarAndRequestsItOnlyWhilePlaying)
{
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        p.isPlaying.store (playing);
        // -1 stands for no request. Setting it before each press shows that the stopped press
        // leaves it alone, while the playing press replaces it with 6.
        p.playRequestBar.store (-1);
        notices.types.clear();
        showBar (playing ? 6 : 2);

        const int bar = playing ? 6 : 2;
        EXPECT_EQ (p.currentBar.get(), bar);
        EXPECT_EQ (p.playRequestBar.load(), playing ? bar : -1);
        EXPECT_EQ (notices.types, std::vector<Type> { Type::everything });

        for (int k = 0; k < DrumConstants::NUM_BARS; ++k)
            EXPECT_EQ (f.element ("btn_bar" + juce::String (k + 1)).toggled, k == bar) << k;
    }

    // Pressing the bar on show again keeps it the one that is on.
    showBar (6);
    EXPECT_TRUE (f.element ("btn_bar7").toggled);
}

TEST_F (BarTools, CopyAndPasteCarryTheWholeBar)
{
    fillDistinct (p.pattern[0], 1.0f);
    fillDistinct (p.pattern[3], 5.0f);
    // Built from the seed of bar 0 rather than copied from it, so it still holds the expected
    // content after bar 0 is cleared.
    BarPattern original;
    fillDistinct (original, 1.0f);
    p.checkBeatModified();

    showBar (0);
    press ("measure_copy");
    EXPECT_TRUE (p.barClipboardValid);
    EXPECT_TRUE (barsEqual (p.barClipboard, original));

    // Clearing the source leaves the clipboard as it was copied.
    notices.types.clear();
    press ("measure_clear");
    EXPECT_TRUE (barIsEmpty (p.pattern[0]));
    EXPECT_TRUE (lanesShowTheBar (f.editor(), p));
    EXPECT_EQ (notices.types, std::vector<Type> { Type::pattern });

    showBar (3);
    // Both the flag and the notices are reset after showBar, which sends a notice of its own. What
    // is seen below then comes from the paste alone.
    p.beatModified.store (false);
    notices.types.clear();
    press ("measure_paste");
    EXPECT_TRUE (barsEqual (p.pattern[3], original));
    EXPECT_TRUE (lanesShowTheBar (f.editor(), p)) << "at once, not only after the notice";
    EXPECT_TRUE (p.beatModified.load()) << "the modified check ran";
    EXPECT_EQ (notices.types, std::vector<Type> { Type::pattern });

    // The step-count parameters belong to the lanes' knobs; paste changes the pattern's counts only.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        EXPECT_EQ (p.pattern[3].lanes[lane].numSteps.get(), original.lanes[lane].numSteps.get());

    for (int bar : { 1, 2, 4, 5, 6, 7 })
        EXPECT_TRUE (barIsEmpty (p.pattern[bar])) << bar;
}

TEST_F (BarTools, PasteBeforeAnyCopyChangesNothing)
{
    fillDistinct (p.pattern[2], 3.0f);
    BarPattern before;
    fillDistinct (before, 3.0f);
    ASSERT_FALSE (p.barClipboardValid);

    showBar (2);
    notices.types.clear();
    // The pattern has 3 + (4 + 3) % 14 = 10 steps in this lane, so the lane now disagrees with it
    // and the check below passes only if the press refreshes the lanes.
    f.editor().getStepLane (4)->numSteps = 1; // whatever the lane shows is replaced by the pattern
    press ("measure_paste");
    EXPECT_TRUE (barsEqual (p.pattern[2], before));
    EXPECT_TRUE (lanesShowTheBar (f.editor(), p)) << "the lanes are synchronised all the same";
    EXPECT_TRUE (notices.types.empty());
}

TEST_F (BarTools, ClearAllEmptiesEveryBarWithEightSteps)
{
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        fillDistinct (p.pattern[bar], (float) bar);

    auto* steps = p.parameters.getParameter ("numSteps_4");
    ASSERT_NE (steps, nullptr);
    // Taken before the clear to show that the parameter keeps its value although the pattern's
    // step counts change to 8.
    const float stepsBefore = steps->getValue();

    showBar (5);
    press ("measure_clear_all");
    EXPECT_TRUE (lanesShowTheBar (f.editor(), p));

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
    {
        EXPECT_TRUE (barIsEmpty (p.pattern[bar])) << bar;

        // barIsEmpty compares with reset() and would accept a new default there; this pins the
        // count of 8 itself.
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            EXPECT_EQ (p.pattern[bar].lanes[lane].numSteps.get(), 8);
    }

    EXPECT_EQ (steps->getValue(), stepsBefore);
}

TEST_F (BarTools, ClearEmptiesOnlyTheBarOnShow)
{
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        fillDistinct (p.pattern[bar], (float) bar);

    showBar (4);
    press ("measure_clear");

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
    {
        BarPattern expected;

        // Each bar was filled with its own index as seed, so the expected content can be rebuilt
        // per bar, and a clear that hits a neighbour shows up.
        if (bar == 4)
            expected.reset();
        else
            fillDistinct (expected, (float) bar);

        EXPECT_TRUE (barsEqual (p.pattern[bar], expected)) << bar;
    }
}

//==============================================================================
struct SpeedPress
{
    float before;
    const char* button;
    float speed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SpeedPress. Failures then name the button and starting speed instead of dumping raw bytes.
void PrintTo (const SpeedPress& c, std::ostream* os) { *os << c.button << " at speed " << c.before; }

class EditorSpeedPress : public ::testing::TestWithParam<SpeedPress>
{
};

TEST_P (EditorSpeedPress, SetsTheSpeedAndLightsOnlyItsButton)
{
    const auto& c = GetParam();
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // Set before openEditor, so the editor meets the starting speed as it opens.
    p.playbackSpeed.set (c.before);
    f.openEditor();

    // Twice: a second press keeps the button lit.
    for (int press = 0; press < 2; ++press)
    {
        clickCentre (f.element (c.button));
        // The second press also shows that the speed is set and not scaled: time_half stays at 0.5
        // instead of going on to 0.25.
        EXPECT_FLOAT_EQ (p.playbackSpeed.get(), c.speed);

        for (const auto& b : EditorTables::speedButtons)
            EXPECT_EQ (f.element (b.element).toggled, juce::String (b.element) == c.button) << b.element << " press " << press;
    }
}

// The starts at 1.5 match none of the buttons' speeds. From there time_half must give 0.5, not
// 0.75.
INSTANTIATE_TEST_SUITE_P (Speeds, EditorSpeedPress,
                          ::testing::Values (SpeedPress { 1.0f, "time_half", 0.5f }, SpeedPress { 1.0f, "time_double", 2.0f },
                                             SpeedPress { 2.0f, "time_original", 1.0f }, SpeedPress { 1.5f, "time_half", 0.5f },
                                             SpeedPress { 1.5f, "time_original", 1.0f }));

TEST (EditorBarTools, ASpeedChangeMarksTheBeatModified)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    p.checkBeatModified();
    ASSERT_FALSE (p.beatModified.load());

    clickCentre (f.element ("time_double"));
    EXPECT_TRUE (p.beatModified.load());

    // The flag is no latch: going back to the original speed takes the difference away and the
    // flag with it.
    clickCentre (f.element ("time_original"));
    EXPECT_FALSE (p.beatModified.load());
}

//==============================================================================
using BarToolsStress = BarTools;

TEST_F (BarToolsStress, BarEditsSpeedAndResetsBesideARunningAudioThread)
{
    // The audio thread plays the pattern while the window copies, pastes and clears whole bars,
    // changes the speed and resets the engine: every shared field is written with single stores
    // or as a request (ThreadSanitizer checks the rest), and the pattern never leaves its ranges.
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        fillDistinct (p.pattern[bar], (float) bar);

    p.playRequestBar.store (0);
    // Shared with the thread by reference, so these must outlive it. The thread only records its
    // findings here, and the expectations are checked after the join.
    std::atomic<bool> quit { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };

    // Until the join below, nothing may leave this function early, an ASSERT included: destroying
    // a std::thread that is still joinable terminates the program.
    std::thread audio ([&] {
        while (! quit.load())
        {
            auto& out = f.offline().renderBlock (256);

            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    if (! std::isfinite (out.getSample (ch, i)))
                        finite = false;

            ++blocks;
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        // Round 0 copies bar 0 into bar 3, round 1 copies bar 1 into bar 4, and so on, wrapping at
        // the number of bars.
        showBar (round % DrumConstants::NUM_BARS);
        press ("measure_copy");
        showBar ((round + 3) % DrumConstants::NUM_BARS);
        press ("measure_paste");
        press (EditorTables::speedButtons[round % EditorTables::numSpeeds].element);

        // Clears the bar that was just pasted, as that is the one on show. The differing intervals
        // of 7, 5 and 11 vary which presses fall together; in round 0 all three happen.
        if (round % 7 == 0)
            press ("measure_clear");

        if (round % 5 == 0)
            press ("play");

        if (round % 11 == 0)
            press ("reset");
    }

    // The last paste is whole: the bar on show equals the clipboard.
    press ("measure_paste");
    // The thread looks at this once per block, so it may finish one more block before the join
    // returns.
    quit = true;
    audio.join();

    EXPECT_TRUE (finite.load());
    // Guards against passing without a single rendered block, in which case the finite check would
    // mean nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (barsEqual (p.pattern[p.currentBar.get()], p.barClipboard));
    EditorFixture::runMessages (10);
}
