/*
 * Works the tools beside each lane with simulated mouse input: name, copy, paste, reset, dice and
 * step fill. Edits land in the pattern of the bar on show and are read back from there, from the
 * parameters and from the widgets. The lane's step type picks the field that copy, reset and the
 * dice fallback work on, while a lane from the dice pool or a step fill replaces every field. The
 * processor keeps the parsed dice pool and the name of the last beat taken, so tests can swap in
 * small pools of their own. Expected results for the embedded pool are read from its XML by
 * separate helpers and not through the editor's code.
 */
#include "editor/EditorTables.h"
#include "support/DropdownMenuTestAccess.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/ScopedPointerState.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
using WidgetHarness::Mouse;

constexpr int numLanes = DrumConstants::NUM_LANES;
constexpr int maxSteps = DrumConstants::MAX_STEPS;
constexpr int maxSubsteps = DrumConstants::MAX_SUBSTEPS;

/** Counts the processor's pattern notices. */
struct PatternNotices final : PluginProcessor::StateListener
{
    // Registers for as long as the object lives and therefore must go before the processor. As a
    // local of a test it does, since the fixture outlives the test body.
    explicit PatternNotices (PluginProcessor& p) : processor (p) { processor.addStateListener (this); }
    ~PatternNotices() override { processor.removeStateListener (this); }

    void stateChanged (PluginProcessor::StateChangeType type) override
    {
        count += type == PluginProcessor::StateChangeType::pattern ? 1 : 0;
    }

    PluginProcessor& processor;
    int count = 0;
};

/** Every substep of every step with the same four values, every step with the same count and
    articulation. */
void fillLane (LanePattern& lane, int numSteps, int numSubsteps, int articulation, LaneEdits::Values values)
{
    // All 16 steps and 4 substeps are written whatever the counts say, so a test can see whether a
    // tool touched data outside them.
    lane.numSteps = numSteps;

    for (int step = 0; step < maxSteps; ++step)
    {
        lane.numSubsteps[step] = numSubsteps;
        lane.articulation[step] = articulation;

        for (auto& data : lane.steps[step])
        {
            data.velocity = values.velocity;
            data.feel = values.feel;
            data.spread = values.spread;
            data.tune = values.tune;
        }
    }
}

// Indexed by step type in the same order as the lane's shown field, so field == stepType picks out
// the one a tool should change.
float fieldOf (const StepData& data, int field)
{
    const float fields[] = { data.velocity.get(), data.feel.get(), data.spread.get(), data.tune.get() };
    return fields[field];
}

/** Whether a lane holds what a lane element of beat XML, read by hand, says: the step count, and every
    step and substep, with the defaults of an empty lane where the XML has none. */
bool laneMatches (const LanePattern& lane, const juce::XmlElement& laneXml)
{
    if (lane.numSteps.get() != laneXml.getIntAttribute ("numSteps", 8))
        return false;

    for (int step = 0; step < maxSteps; ++step)
    {
        const juce::XmlElement* stepXml = nullptr;

        // Steps may come in any order, so they are found by index. One without an index reads as
        // -1 and matches nothing; of two with the same index the later wins.
        for (auto* s : laneXml.getChildWithTagNameIterator ("Step"))
            if (s->getIntAttribute ("index", -1) == step)
                stepXml = s;

        if (lane.numSubsteps[step].get() != (stepXml != nullptr ? stepXml->getIntAttribute ("numSubsteps", 1) : 1)
            || lane.articulation[step].get() != (stepXml != nullptr ? stepXml->getIntAttribute ("articulation", 0) : 0))
            return false;

        for (int substep = 0; substep < maxSubsteps; ++substep)
        {
            const juce::XmlElement* substepXml = nullptr;

            if (stepXml != nullptr)
                for (auto* s : stepXml->getChildWithTagNameIterator ("Substep"))
                    if (s->getIntAttribute ("index", -1) == substep)
                        substepXml = s;

            // A missing substep and a missing attribute both read as 0, the value of an empty
            // lane.
            const auto value = [substepXml] (const char* name) {
                return substepXml != nullptr ? (float) substepXml->getDoubleAttribute (name) : 0.0f;
            };

            // Exact comparison works because the same text is converted to a float here. Nothing
            // is clamped, so XML values outside their range would not match.
            const auto& data = lane.steps[step][substep];
            if (data.velocity.get() != value ("velocity") || data.feel.get() != value ("feel")
                || data.spread.get() != value ("spread") || data.tune.get() != value ("tune"))
                return false;
        }
    }

    return true;
}

/** The lane elements of a pool beat's bars with that lane index. */
std::vector<const juce::XmlElement*> poolLanes (const juce::XmlElement& pool, const juce::String& beatName, int lane)
{
    // The pointers belong to the pool, which must outlive them. All bars of the beat contribute,
    // so a caller accepts a match from any of them.
    std::vector<const juce::XmlElement*> lanes;

    for (auto* beat : pool.getChildWithTagNameIterator ("Beat"))
        if (beat->getStringAttribute ("name") == beatName)
            if (auto* pattern = beat->getChildByName ("Pattern"))
                for (auto* bar : pattern->getChildWithTagNameIterator ("Bar"))
                    for (auto* laneXml : bar->getChildWithTagNameIterator ("Lane"))
                        if (laneXml->getIntAttribute ("index") == lane)
                            lanes.push_back (laneXml);

    return lanes;
}

class LaneTools : public ::testing::Test
{
protected:
    // A fixed seed makes the random choices repeat from run to run. The fixture member already
    // exists when this body runs.
    LaneTools() { access().seedLaneRandom (20240611); }

    PluginProcessor& processor() { return fixture.processor(); }
    PluginEditor& editor() { return fixture.editor(); }
    EditorTestAccess access() { return { editor() }; }
    // Looks the element up on each call, so it also works after the editor has been reopened.
    FigmaElement& element (int lane, const char* suffix) { return fixture.element (EditorTables::laneElement (lane, suffix)); }
    LanePattern& laneOfBar (int bar, int lane) { return processor().pattern[bar].lanes[lane]; }
    // Follows the current bar at the time of the call. A reference kept from it stays with the old
    // bar when the bar changes.
    LanePattern& shownLane (int lane) { return laneOfBar (processor().currentBar.get(), lane); }

    // Reads the parameter and not the name element, so the tests see the mute that the processor
    // gets.
    bool muted (int lane) { return fixture.normalised ("mute_" + juce::String (lane)) > 0.5f; }

    std::set<int> mutedLanes()
    {
        std::set<int> lanes;
        for (int lane = 0; lane < numLanes; ++lane)
            if (muted (lane))
                lanes.insert (lane);
        return lanes;
    }

    void click (FigmaElement& e, juce::ModifierKeys mods = WidgetHarness::none)
    {
        Mouse (e).click (2.0f, 2.0f, mods);
    }

    void executeDice (int lane) { click (element (lane, "dice")); }

    /** Where the centre of another element lies, in the coordinates of the pressed one. */
    static juce::Point<float> centreOf (juce::Component& target, juce::Component& pressed)
    {
        // During a drag, events keep going to the component that was pressed, in its own
        // coordinates. The result may therefore be negative or lie beyond its size.
        return pressed.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    }

    /** The step-fill menu the last press opened (the editor is its parent). */
    DropdownMenu* openMenu()
    {
        // Looks at direct children and skips hidden menus, so a dismissed one is not taken for the
        // open one. Null when no menu is showing.
        for (auto* child : editor().getChildren())
            if (auto* menu = dynamic_cast<DropdownMenu*> (child); menu != nullptr && menu->isVisible())
                return menu;
        return nullptr;
    }

    /** Opens lane N's step-fill menu with a click and chooses the item of that text. */
    void chooseStepfill (int lane, const juce::String& text)
    {
        click (element (lane, "stepfill"));
        auto* menu = openMenu();
        // ASSERT leaves this helper and not the calling test, which goes on to its own checks with
        // the failure recorded.
        ASSERT_NE (menu, nullptr);

        DropdownMenuTestAccess menuAccess (*menu);
        const auto& items = menuAccess.items();

        // choose takes the position in the list, counted from 0, and not the item's id.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].text == text)
                return menuAccess.choose ((int) i);

        // Closes the menu before failing, so that it cannot be picked up by a later look-up.
        menu->dismiss();
        FAIL() << "no item " << text;
    }

    EditorFixture fixture { EditorFixture::Content::none };
};

//==============================================================================
// Mute and solo by name.
struct NameCase
{
    // One gesture: the mutes beforehand, the lane pressed, the lanes entered in order while
    // dragging, and the complete set of muted lanes expected at the end.
    const char* description;
    std::set<int> mutedBefore;
    int pressed;
    bool shift;
    std::vector<int> draggedOver;
    std::set<int> mutedAfter;
};

class LaneNames : public LaneTools, public ::testing::WithParamInterface<NameCase>
{
};

// Runs one press, drag and release. The mutes are compared as a whole set, so a lane changed by
// accident fails the case too.
TEST_P (LaneNames, PressAndDragSetTheMutes)
{
    const auto& c = GetParam();

    // Lanes outside the set are written as well, so the starting point is fully known.
    for (int lane = 0; lane < numLanes; ++lane)
        fixture.setNormalised ("mute_" + juce::String (lane), c.mutedBefore.count (lane) > 0 ? 1.0f : 0.0f);

    auto& pressed = element (c.pressed, "name");
    Mouse mouse (pressed);
    mouse.down (3.0f, 3.0f, c.shift ? WidgetHarness::shift : WidgetHarness::none);

    // Without any dragging the release happens where the press did.
    juce::Point<float> last { 3.0f, 3.0f };
    for (int lane : c.draggedOver)
    {
        last = centreOf (element (lane, "name"), pressed);
        mouse.drag (last.x, last.y);
    }

    mouse.up (last.x, last.y);

    EXPECT_EQ (mutedLanes(), c.mutedAfter);
    EXPECT_FALSE (access().nameDragActive());

    // Once released, dragging paints nothing.
    mouse.drag (centreOf (element (9, "name"), pressed).x, centreOf (element (9, "name"), pressed).y);
    EXPECT_EQ (mutedLanes(), c.mutedAfter);
}

// Solo is no state of its own here: a lane is soloed when all the others are muted. This is the
// set for a soloed lane 1.
const std::set<int> allButSnare { 0, 2, 3, 4, 5, 6, 7, 8, 9 };

// The press decides what the drag paints, and lanes entered are set, not toggled. Pressing lane 0
// with nothing muted mutes 1..9, and entering 1 and 2 unmutes them, which leaves 3..9. With shift
// on muted lane 3, out of { 3, 4, 5, 8 }, the drag unmutes 4 and 5 and lane 8 stays muted.
INSTANTIATE_TEST_SUITE_P (
    Gestures, LaneNames,
    ::testing::Values (NameCase { "plain press on an audible beat solos", {}, 1, false, {}, allButSnare },
                       NameCase { "plain press on the soloed lane ends the solo", allButSnare, 1, false, {}, {} },
                       NameCase { "plain press on a muted lane solos it", allButSnare, 4, false, {}, { 0, 1, 2, 3, 5, 6, 7, 8, 9 } },
                       NameCase { "plain press on an audible lane with others muted unmutes all", { 5, 6 }, 0, false, {}, {} },
                       NameCase { "plain press and drag adds the lanes entered", {}, 0, false, { 1, 2 }, { 3, 4, 5, 6, 7, 8, 9 } },
                       NameCase { "shift press mutes and paints muted", {}, 3, true, { 4, 5, 6 }, { 3, 4, 5, 6 } },
                       NameCase { "shift press on a muted lane unmutes and paints unmuted", { 3, 4, 5, 8 }, 3, true, { 4, 5 }, { 8 } }),
    [] (const auto& info) { return "case" + std::to_string (info.index); });

//==============================================================================
// Copy and paste.
TEST_F (LaneTools, PasteTakesTheCopiedFieldCountsAndStepCountIntoAnotherBar)
{
    // KICK in bar 2: six velocity steps with 1..4 substeps, every field set, and more past step 6.
    processor().currentBar = 2;
    auto& source = laneOfBar (2, 0);
    // Fills past the sixth step too, so a paste that ignored the step count would carry those
    // values along.
    fillLane (source, 6, 3, 0, { 0.5f, 0.1f, 0.2f, 0.3f });

    for (int step = 0; step < 6; ++step)
    {
        // Counts run 1, 2, 3, 4, 1, 2. Velocities differ per substep, for example 0.31 at step 2,
        // substep 1, so a shifted index shows.
        source.numSubsteps[step] = 1 + step % 4;
        for (int substep = 0; substep < maxSubsteps; ++substep)
            source.steps[step][substep].velocity = 0.1f * (float) (step + 1) + 0.01f * (float) substep;
    }

    // Pasting before any copy does nothing.
    processor().currentBar = 5;
    auto& target = laneOfBar (5, 7); // PERC 1, showing feel
    processor().laneStepType[7] = 1;
    // Feel, spread and tune differ from the source's 0.1, 0.2 and 0.3, which tells a field that
    // was kept from one that was copied.
    fillLane (target, 16, 2, 0, { 0.9f, 0.3f, -0.4f, 0.6f });
    click (element (7, "paste"));
    EXPECT_EQ (target.numSteps.get(), 16);

    // Copy reads the bar on show when it is clicked and paste writes the bar on show when it is
    // clicked, so the bar is switched before each.
    processor().currentBar = 2;
    click (element (0, "copy"));
    processor().currentBar = 5;
    click (element (7, "paste"));

    EXPECT_EQ (target.numSteps.get(), 6);
    // The parameter is stored as 0..1 and has to be converted back before it can be compared with
    // the pattern's step count.
    EXPECT_EQ (juce::roundToInt (processor().parameters.getParameter ("numSteps_7")->convertFrom0to1 (fixture.normalised ("numSteps_7"))), 6);
    // The lane showed feel and now shows velocity, the field that was copied.
    EXPECT_EQ (processor().laneStepType[7].get(), 0);
    EXPECT_EQ (element (7, "param_menu").textContent, "VELOCITY");
    ASSERT_NE (editor().getStepLane (7), nullptr);
    EXPECT_EQ (editor().getStepLane (7)->paramMode, 0); // the lane now edits velocities

    for (int step = 0; step < maxSteps; ++step)
    {
        // Steps past the six copied ones fall back to one substep with velocity 0.
        const int copiedCount = step < 6 ? 1 + step % 4 : 1;
        ASSERT_EQ (target.numSubsteps[step].get(), copiedCount) << "step " << step;

        for (int substep = 0; substep < maxSubsteps; ++substep)
        {
            SCOPED_TRACE (testing::Message() << "step " << step << "." << substep);
            const auto& data = target.steps[step][substep];

            // Step 1 was copied with two substeps: 0 and 1 get 0.20 and 0.21 and keep the
            // destination's feel, spread and tune, while 2 and 3 are emptied in all four fields.
            if (substep < copiedCount)
            {
                // Only the copied field comes over; the other three stay the destination's.
                EXPECT_FLOAT_EQ (data.velocity.get(), step < 6 ? 0.1f * (float) (step + 1) + 0.01f * (float) substep : 0.0f);
                EXPECT_FLOAT_EQ (data.feel.get(), 0.3f);
                EXPECT_FLOAT_EQ (data.spread.get(), -0.4f);
                EXPECT_FLOAT_EQ (data.tune.get(), 0.6f);
            }
            else
            {
                EXPECT_EQ (data, StepData {});
            }
        }
    }

    // The source is as it was.
    EXPECT_EQ (source.numSteps.get(), 6);
    EXPECT_FLOAT_EQ (source.steps[7][2].feel.get(), 0.1f);
}

struct ArticulationCase
{
    int from, to;
    bool compatible;
};

class LaneArticulations : public LaneTools, public ::testing::WithParamInterface<ArticulationCase>
{
};

// Copies from one lane to another and checks that velocities always arrive, while articulations
// come along only for a compatible pair. Otherwise the destination keeps its own, here 0.
TEST_P (LaneArticulations, PasteTakesArticulationsOnlyBetweenDrumsThatShareThem)
{
    const auto& c = GetParam();
    EXPECT_EQ (LaneEdits::articulationsCompatible (c.from, c.to), c.compatible);

    const int fromCount = DrumConstants::NUM_LANE_ARTICULATIONS[c.from];
    // The highest articulation differs from the destination's 0 wherever the drum has more than
    // one.
    fillLane (shownLane (c.from), 8, 1, fromCount - 1, { 0.7f, 0.0f, 0.0f, 0.0f });

    // Pasting onto the same lane uses a different articulation from step to step, so the order is
    // checked as well.
    if (c.from == c.to)
        for (int step = 0; step < maxSteps; ++step)
            shownLane (c.to).articulation[step] = step % fromCount;

    click (element (c.from, "copy"));
    // Wipes the destination after the copy. When both lanes are the same this erases the source,
    // so the paste has to come from what was stored at the click.
    fillLane (shownLane (c.to), 8, 1, 0, {});
    click (element (c.to, "paste"));

    for (int step = 0; step < 8; ++step)
    {
        const int copied = c.from == c.to ? step % fromCount : fromCount - 1;
        EXPECT_EQ (shownLane (c.to).articulation[step].get(), c.compatible ? copied : 0) << "step " << step;
        EXPECT_FLOAT_EQ (shownLane (c.to).steps[step][0].velocity.get(), 0.7f);
    }
}

// Having equally many articulations is not enough: lanes 1 and 5 have three each and still do not
// share them.
INSTANTIATE_TEST_SUITE_P (Pairs, LaneArticulations,
                          ::testing::Values (ArticulationCase { 1, 5, false },                                  // SNARE and RIDE: three each, other names
                                             ArticulationCase { 5, 1, false }, ArticulationCase { 3, 4, true }, // TOM 1, TOM 2
                                             ArticulationCase { 4, 3, true }, ArticulationCase { 0, 7, true },  // KICK, PERC 1
                                             ArticulationCase { 9, 0, true }, ArticulationCase { 2, 2, true },
                                             ArticulationCase { 1, 1, true }, ArticulationCase { 6, 3, false }, // CRASH, TOM 1
                                             ArticulationCase { 2, 1, false }));

//==============================================================================
// Reset, singly and swept.
struct ResetCase
{
    int lane;
    int stepType;
};

class LaneReset : public LaneTools, public ::testing::WithParamInterface<ResetCase>
{
};

// Resets one field of a lane with five steps in use and checks that the other fields, and the
// steps beyond the fifth, keep their values.
TEST_P (LaneReset, ClearsTheShownFieldUpToTheStepCount)
{
    const auto& c = GetParam();
    processor().currentBar = 6;
    processor().laneStepType[c.lane] = c.stepType;
    auto& lane = shownLane (c.lane);
    fillLane (lane, 5, 3, 1, { 0.8f, 0.4f, -0.6f, 0.2f });
    const LaneEdits::Values before { 0.8f, 0.4f, -0.6f, 0.2f };
    const float beforeFields[] = { before.velocity, before.feel, before.spread, before.tune };

    click (element (c.lane, "reset"));

    EXPECT_EQ (lane.numSteps.get(), 5);

    for (int step = 0; step < maxSteps; ++step)
    {
        const bool reset = step < 5;
        // Clearing velocities also returns the step to one substep and the drum's default
        // articulation. Clearing another field leaves the count of 3 and articulation 1 alone.
        const bool velocityReset = reset && c.stepType == 0;
        EXPECT_EQ (lane.numSubsteps[step].get(), velocityReset ? 1 : 3) << "step " << step;
        EXPECT_EQ (lane.articulation[step].get(), velocityReset ? DrumConstants::DEFAULT_ARTICULATIONS[c.lane] : 1) << "step " << step;

        // All four substeps are cleared, including the fourth, which lies beyond the lane's count
        // of 3.
        for (int substep = 0; substep < maxSubsteps; ++substep)
            for (int field = 0; field < 4; ++field)
                EXPECT_FLOAT_EQ (fieldOf (lane.steps[step][substep], field), reset && field == c.stepType ? 0.0f : beforeFields[field])
                    << "step " << step << "." << substep << " field " << field;
    }
}

INSTANTIATE_TEST_SUITE_P (Fields, LaneReset,
                          ::testing::Values (ResetCase { 1, 0 }, ResetCase { 2, 0 }, ResetCase { 3, 1 }, ResetCase { 5, 2 },
                                             ResetCase { 8, 3 }));

TEST_F (LaneTools, ResetSweepsEveryButtonThePointerPassesAndStopsAtRelease)
{
    for (int lane = 0; lane < numLanes; ++lane)
        fillLane (shownLane (lane), 8, 1, 0, { 0.6f, 0.0f, 0.0f, 0.0f });

    // The first substep stands for the whole lane, since every step was filled alike.
    const auto hasHits = [this] (int lane) { return shownLane (lane).steps[0][0].velocity.get() > 0.0f; };

    // Down on lane 2, then one fast move to lane 6: lanes 3..5 were passed over on the way.
    auto& pressed = element (2, "reset");
    Mouse mouse (pressed);
    // The pressed lane is reset at once, without waiting for the release, and its neighbour is not
    // touched yet.
    mouse.down (2.0f, 2.0f);
    EXPECT_TRUE (access().laneSweepActive());
    EXPECT_FALSE (hasHits (2));
    EXPECT_TRUE (hasHits (3));

    const auto lane6 = centreOf (element (6, "reset"), pressed);
    // A single move event from lane 2 to lane 6. Lanes 3, 4 and 5 get no event, so the sweep has
    // to fill them in between the last lane and the current one.
    mouse.drag (lane6.x, lane6.y);
    mouse.up (lane6.x, lane6.y);
    EXPECT_FALSE (access().laneSweepActive());

    // Lanes 2..6 are cleared; 0, 1, 7, 8 and 9 keep their hits.
    for (int lane = 0; lane < numLanes; ++lane)
        EXPECT_EQ (hasHits (lane), lane < 2 || lane > 6) << "lane " << lane;

    // A drag after the release resets nothing.
    fillLane (shownLane (4), 8, 1, 0, { 0.6f, 0.0f, 0.0f, 0.0f });
    const auto lane9 = centreOf (element (9, "reset"), pressed);
    mouse.drag (lane9.x, lane9.y);
    EXPECT_TRUE (hasHits (4));
    EXPECT_TRUE (hasHits (9));
}

TEST_F (LaneTools, ShiftPressResetsEveryLaneAndStartsNoSweep)
{
    for (int lane = 0; lane < numLanes; ++lane)
        fillLane (shownLane (lane), 8, 1, 0, { 0.6f, 0.0f, 0.0f, 0.0f });

    Mouse mouse (element (4, "reset"));
    mouse.down (2.0f, 2.0f, WidgetHarness::shift);
    // Checked with the button still down, because a release would end a sweep anyway.
    EXPECT_FALSE (access().laneSweepActive());
    mouse.up (2.0f, 2.0f);

    for (int lane = 0; lane < numLanes; ++lane)
        EXPECT_FLOAT_EQ (shownLane (lane).steps[0][0].velocity.get(), 0.0f) << "lane " << lane;
}

//==============================================================================
// Step counts.
TEST_F (LaneTools, StepCountKnobSetsItsLaneOrWithShiftEveryLane)
{
    processor().currentBar = 4;
    auto& knob3 = fixture.knob ("lane3_numsteps");

    // The synchronous notification runs the knob's listeners before the call returns, so the
    // pattern can be read right after it.
    knob3.setValue (5.0, juce::sendNotificationSync);
    for (int lane = 0; lane < numLanes; ++lane)
        EXPECT_EQ (shownLane (lane).numSteps.get(), lane == 3 ? 5 : 8) << "lane " << lane;

    ScopedPointerState pointer;
    // Setting a knob's value involves no mouse event that could carry modifiers, so shift has to
    // come from the pointer state.
    pointer.setShiftDown (true);
    knob3.setValue (12.0, juce::sendNotificationSync);

    for (int lane = 0; lane < numLanes; ++lane)
    {
        EXPECT_EQ (shownLane (lane).numSteps.get(), 12) << "lane " << lane;
        // The other knobs must move with their lanes, or they would show a count the pattern no
        // longer has.
        EXPECT_EQ (fixture.knob (EditorTables::laneElement (lane, "numsteps")).getValue(), 12.0) << "lane " << lane;
    }

    EXPECT_EQ (laneOfBar (0, 5).numSteps.get(), 8); // other bars keep theirs
}

//==============================================================================
// Dice from the embedded pool.
TEST_F (LaneTools, DiceTakesAPoolLaneWholeWhateverFieldTheLaneShows)
{
    PatternNotices notices (processor());
    auto& lane = shownLane (2);
    // Sets all fields, counts and articulations, so anything the dice left behind would keep the
    // lane from matching the XML.
    fillLane (lane, 16, 4, 1, { 0.3f, 0.5f, -0.5f, 0.25f });

    click (element (2, "dice"));

    ASSERT_NE (processor().dicePool, nullptr);
    const auto beat = processor().lastDicedBeat;
    ASSERT_TRUE (beat.isNotEmpty());
    // Replacing a whole lane is announced once and not per step.
    EXPECT_EQ (notices.count, 1);

    // The lane is one of that beat's lanes 2, feel, spread and tune included.
    const auto lanes = poolLanes (*processor().dicePool, beat, 2);
    EXPECT_TRUE (std::any_of (lanes.begin(), lanes.end(), [&lane] (auto* xml) { return laneMatches (lane, *xml); }))
        << "no bar of " << beat << " has this lane";
}

// Two clicks in a row must take different beats for each lane, since the second avoids the beat
// remembered from the first.
TEST_F (LaneTools, ConsecutiveDiceTakeDifferentBeatsAndTheParsedPoolIsKept)
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        click (element (lane, "dice"));
        const auto first = processor().lastDicedBeat;
        click (element (lane, "dice"));
        EXPECT_NE (processor().lastDicedBeat, first) << "lane " << lane;
    }

    // A reopened editor dices from the same parsed pool.
    const auto* pool = processor().dicePool.get();
    // The processor owns the parsed pool, so it outlives the editor. The same address after
    // another dice means it was not parsed again.
    fixture.openEditor();
    click (element (0, "dice"));
    EXPECT_EQ (processor().dicePool.get(), pool);
}

TEST_F (LaneTools, ShiftPressDicesEveryLaneOnce)
{
    PatternNotices notices (processor());
    Mouse mouse (element (6, "dice"));
    mouse.down (2.0f, 2.0f, WidgetHarness::shift);
    mouse.up (2.0f, 2.0f);

    // One notice per lane, so no lane was diced twice.
    EXPECT_EQ (notices.count, numLanes);
    EXPECT_FALSE (access().laneSweepActive());

    // The last lane came from the beat the dice remembers.
    const auto lanes = poolLanes (*processor().dicePool, processor().lastDicedBeat, 9);
    // The processor remembers a single beat name and the lanes are diced in order, so that name
    // belongs to lane 9.
    EXPECT_TRUE (std::any_of (lanes.begin(), lanes.end(), [this] (auto* xml) { return laneMatches (shownLane (9), *xml); }));
}

//==============================================================================
// Dice against small pools.
std::unique_ptr<juce::XmlElement> pool (const char* beats)
{
    // Wraps the beats in one root element, whose Beat children are the candidates for the dice.
    return juce::parseXML (juce::String ("<DicePool>") + beats + "</DicePool>");
}

TEST_F (LaneTools, DicePrefersOtherBeatsAndFallsBackOnTheLastOne)
{
    processor().dicePool = pool (R"(
        <Beat name="A"><Pattern><Bar><Lane index="3"><Step index="0"><Substep index="0" velocity="0.5"/></Step></Lane></Bar></Pattern></Beat>
        <Beat name="B"><Pattern><Bar><Lane index="3"><Step index="1"><Substep index="0" velocity="0.5"/></Step></Lane></Bar></Pattern></Beat>
        <Beat name="C"><Pattern><Bar><Lane index="3"><Step index="2"><Substep index="0" velocity="0.5"/></Step></Lane></Bar>
                                 <Bar><Lane index="4"><Step index="2"><Substep index="0" velocity="0.5"/></Step></Lane></Bar></Pattern></Beat>)");

    std::set<juce::String> taken;

    // With B remembered, the choice is between A and C. Over the 24 seeds both must turn up, so a
    // dice stuck on the first candidate would fail.
    for (int seed = 1; seed <= 24; ++seed)
    {
        access().seedLaneRandom (seed);
        // Set again for each seed, because a dice overwrites it with the beat it took.
        processor().lastDicedBeat = "B";
        executeDice (3);
        EXPECT_NE (processor().lastDicedBeat, "B") << "seed " << seed;
        taken.insert (processor().lastDicedBeat);
    }

    EXPECT_EQ (taken, (std::set<juce::String> { "A", "C" }));

    // Only C has a lane 4: it is taken again.
    processor().lastDicedBeat = "C";
    // Avoiding the last beat is a preference and not a rule: when it is the one candidate with a
    // lane 4, it is used again.
    executeDice (4);
    EXPECT_EQ (processor().lastDicedBeat, "C");
    EXPECT_FLOAT_EQ (shownLane (4).steps[2][0].velocity.get(), 0.5f);
}

// The text has to be a complete, finite number. "0.5x" fails on what follows the number and 1e400
// because it is too large for a double, while surrounding spaces, exponents and a missing leading
// zero are accepted.
TEST (DiceHits, OnlyANumberOtherThanZeroIsAHit)
{
    const std::pair<const char*, bool> cases[] = {
        { "0.0", false },
        { "0", false },
        { "-0.000", false },
        { "", false },
        { "  ", false },
        { "loud", false },
        { "nan", false },
        { "inf", false },
        { "0.5x", false },
        { "1e400", false },
        { "0.25", true },
        { " 1 ", true },
        { "1e-3", true },
        { ".7", true },
    };

    for (const auto& [text, hit] : cases)
        EXPECT_EQ (LaneEdits::isHitValue (text), hit) << '"' << text << '"';
}

TEST_F (LaneTools, DiceCountsALaneOnlyWithANonZeroVelocityAndOtherwiseRandomisesTheShownField)
{
    // Every lane 3 of this pool is silent: zero written as text, words, nothing.
    processor().dicePool = pool (R"(
        <Beat name="Zero"><Pattern><Bar><Lane index="3" numSteps="16"><Step index="0"><Substep index="0" velocity="0.0"/></Step></Lane></Bar></Pattern></Beat>
        <Beat name="Word"><Pattern><Bar><Lane index="3" numSteps="16"><Step index="0"><Substep index="0" velocity="loud"/></Step></Lane></Bar></Pattern></Beat>
        <Beat name="Bare"><Pattern><Bar><Lane index="3" numSteps="16"><Step index="0"><Substep index="0" feel="0.5"/></Step></Lane></Bar></Pattern></Beat>)");
    processor().lastDicedBeat = "";

    auto& lane = shownLane (3);
    // Starts silent with 4 steps of 2 substeps, so 8 values are to be drawn and the remaining
    // substeps must stay at zero.
    fillLane (lane, 4, 2, 1, {});
    executeDice (3);

    // No beat was taken, so the remembered name is left as it was.
    EXPECT_EQ (processor().lastDicedBeat, "");
    // Still the lane's own 4 and not the 16 of the XML lanes, so nothing of the silent lanes was
    // used.
    EXPECT_EQ (lane.numSteps.get(), 4);

    for (int step = 0; step < maxSteps; ++step)
        for (int substep = 0; substep < maxSubsteps; ++substep)
        {
            const float velocity = lane.steps[step][substep].velocity.get();
            if (step < 4 && substep < 2)
                EXPECT_TRUE (velocity > 0.0f && velocity < 1.0f) << "step " << step << "." << substep;
            else
                EXPECT_EQ (velocity, 0.0f) << "step " << step << "." << substep;
        }
}

// The step type shown, whether the fallback draws values for it, and the range they fall in, with
// low included and high excluded.
struct FallbackCase
{
    int stepType;
    bool changes;
    float low, high;
};

class DiceWithoutPool : public LaneTools, public ::testing::WithParamInterface<FallbackCase>
{
};

TEST_P (DiceWithoutPool, GivesEverySubstepInUseARandomValueOfTheShownField)
{
    const auto& c = GetParam();
    // Parses, but its root has no Beat children, so there is no candidate for any lane.
    processor().dicePool = juce::parseXML ("<Beat/>");
    processor().lastDicedBeat = "kept";
    processor().laneStepType[5] = c.stepType;

    auto& lane = shownLane (5);
    const LaneEdits::Values before { 0.0f, 0.0f, 0.0f, 0.0f };
    fillLane (lane, 6, 3, 2, before);
    executeDice (5);

    EXPECT_EQ (processor().lastDicedBeat, "kept");

    std::set<float> values;
    for (int step = 0; step < maxSteps; ++step)
    {
        EXPECT_EQ (lane.numSubsteps[step].get(), 3);
        EXPECT_EQ (lane.articulation[step].get(), 2);

        for (int substep = 0; substep < maxSubsteps; ++substep)
            for (int field = 0; field < 4; ++field)
            {
                const float value = fieldOf (lane.steps[step][substep], field);
                // Drawn values belong in the shown field, in steps 0..5 and substeps 0..2.
                // Everything else must remain at the zero it was filled with.
                const bool drawn = c.changes && field == c.stepType && step < 6 && substep < 3;

                if (drawn)
                {
                    // Zero lies within both ranges but must not be drawn, as it could not be told
                    // from an untouched substep.
                    EXPECT_TRUE (value >= c.low && value < c.high && value != 0.0f) << value;
                    values.insert (value);
                }
                else
                {
                    EXPECT_EQ (value, 0.0f) << "step " << step << "." << substep << " field " << field;
                }
            }
    }

    // Six steps of three substeps make 18 values. Equal ones would collapse in the set, so a
    // single value spread over the lane fails.
    EXPECT_EQ (values.size(), c.changes ? 18u : 0u); // every drawn value its own
}

// Velocity is drawn from 0..1 and spread from -1..1. Feel and tune are left alone when there is
// nothing to take from the pool.
INSTANTIATE_TEST_SUITE_P (Fields, DiceWithoutPool,
                          ::testing::Values (FallbackCase { 0, true, 0.0f, 1.0f }, FallbackCase { 1, false, 0.0f, 0.0f },
                                             FallbackCase { 2, true, -1.0f, 1.0f }, FallbackCase { 3, false, 0.0f, 0.0f }));

//==============================================================================
// Dice and fills keep the pattern in range.
struct RangeCase
{
    // A lane, the articulation its XML asks for, and the one that may be stored, kept between 0
    // and the drum's last.
    int lane;
    int articulationWritten;
    int articulationKept;
};

constexpr RangeCase rangeCases[] = {
    { 0, 2, 0 },  // KICK has one articulation
    { 1, 3, 2 },  // SNARE three
    { 3, 7, 1 },  // TOM 1 two
    { 2, 3, 3 },  // HI HAT four: taken as it is
    { 5, -4, 0 }, // below the first
};

// Builds a lane that breaks the limits in several ways: 40 steps, 9 substeps, values outside their
// ranges and one that is no number. Substep 7 and step 16 lie just or well outside the arrays, so
// they have to be ignored and not written.
juce::String wildLane (const RangeCase& c)
{
    return "<Lane index=\"" + juce::String (c.lane) + "\" numSteps=\"40\">"
           + "<Step index=\"1\" numSubsteps=\"9\" articulation=\"" + juce::String (c.articulationWritten) + "\">"
           + "<Substep index=\"0\" velocity=\"1.7\" feel=\"-3\" spread=\"2.5\" tune=\"-9\"/>"
           + "<Substep index=\"1\" velocity=\"-0.5\" feel=\"0.25\" spread=\"nan\" tune=\"0.5\"/>"
           + "<Substep index=\"7\" velocity=\"0.5\"/></Step>"
           + "<Step index=\"16\" numSubsteps=\"2\"><Substep index=\"0\" velocity=\"0.5\"/></Step></Lane>";
}

// Shared by the dice and the step fill tests, which must treat the same XML alike.
void expectWildLaneKeptInRange (const LanePattern& lane, const RangeCase& c)
{
    SCOPED_TRACE (testing::Message() << "lane " << c.lane);
    EXPECT_EQ (lane.numSteps.get(), 16);
    EXPECT_EQ (lane.numSubsteps[1].get(), 4);
    EXPECT_EQ (lane.articulation[1].get(), c.articulationKept);

    // Values are held to the nearest limit: 1.7 becomes 1, -3 becomes -1, 2.5 becomes 1 and -9
    // becomes -1.
    const auto& first = lane.steps[1][0];
    EXPECT_EQ (first.velocity.get(), 1.0f);
    EXPECT_EQ (first.feel.get(), -1.0f);
    EXPECT_EQ (first.spread.get(), 1.0f);
    EXPECT_EQ (first.tune.get(), -1.0f);

    const auto& second = lane.steps[1][1];
    // Velocity has no negative half, so -0.5 becomes 0, while a spread that is not a number
    // becomes 0 as well. Feel and tune are in range and pass unchanged.
    EXPECT_EQ (second.velocity.get(), 0.0f);
    EXPECT_EQ (second.feel.get(), 0.25f);
    EXPECT_EQ (second.spread.get(), 0.0f);
    EXPECT_EQ (second.tune.get(), 0.5f);

    EXPECT_EQ (lane.steps[0][0], StepData {}); // steps the XML leaves out are empty
}

TEST_F (LaneTools, DiceKeepsPoolValuesWithinTheirRangesAndTheDrumsArticulations)
{
    for (const auto& c : rangeCases)
    {
        // The raw text pointer is good until the end of this statement, and pool has copied and
        // parsed the text by then.
        processor().dicePool = pool (("<Beat name=\"Wild\"><Pattern><Bar>" + wildLane (c) + "</Bar></Pattern></Beat>").toRawUTF8());
        // Old values of 0.4 everywhere, so a step that the XML leaves out and the dice failed to
        // empty would show.
        fillLane (shownLane (c.lane), 8, 1, 0, { 0.4f, 0.4f, 0.4f, 0.4f });
        executeDice (c.lane);
        // Confirms that the lane came from the pool. After the random fallback the range checks
        // below would say nothing about the XML.
        ASSERT_EQ (processor().lastDicedBeat, "Wild");
        expectWildLaneKeptInRange (shownLane (c.lane), c);
    }
}

TEST_F (LaneTools, StepFillKeepsItsValuesWithinTheirRangesAndTheDrumsArticulations)
{
    // One fill bar carries lanes for several drums, and choosing it for a lane takes the part with
    // that lane's index.
    juce::String bar;
    for (const auto& c : rangeCases)
        bar << wildLane (c);

    // The unnamed first bar is counted: the named one is item 2.
    access().useStepfillBeat (juce::parseXML ("<Beat><Pattern><Bar/><Bar name=\"Wild\">" + bar + "</Bar></Pattern></Beat>"));

    for (const auto& c : rangeCases)
    {
        fillLane (shownLane (c.lane), 8, 1, 0, { 0.4f, 0.4f, 0.4f, 0.4f });
        chooseStepfill (c.lane, "Wild");
        expectWildLaneKeptInRange (shownLane (c.lane), c);
    }
}

//==============================================================================
// Step fills from the embedded fill beat.
TEST_F (LaneTools, StepFillMenuOffersTheFourFillsAboveTheButton)
{
    auto& button = element (4, "stepfill");
    // The press alone opens the menu; the button is released at the end of the test.
    Mouse (button).down (2.0f, 2.0f);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);

    DropdownMenuTestAccess menuAccess (*menu);
    std::vector<std::pair<juce::String, int>> items;
    for (const auto& item : menuAccess.items())
        items.emplace_back (item.text, item.id);

    // Ids follow the order of the bars in the fill beat and start at 1.
    EXPECT_EQ (items, (std::vector<std::pair<juce::String, int>> { { "1/2", 1 }, { "1/4", 2 }, { "1/8", 3 }, { "1/16", 4 } }));
    EXPECT_TRUE (menu->openUpwards);
    // The panel, inside its shadow ring, ends above the button.
    const int shadow = juce::roundToInt ((float) DropdownMenu::getSharedTheme().shadowMargin * fixture.design().uiScale);
    // The panel's bounds include the shadow around it, so the scaled margin is taken off the
    // bottom before comparing with the button's top edge.
    EXPECT_LE (menu->localAreaToGlobal (menuAccess.panelBounds()).getBottom() - shadow, button.getScreenBounds().getY());

    menu->dismiss();
    Mouse (button).up (2.0f, 2.0f);
}

// A fill by its menu text, the lane it goes to, and the step count and hits expected there.
struct FillCase
{
    const char* fill;
    int lane;
    int numSteps;
    std::vector<int> hits;
    std::vector<float> velocities; // of the first hits, when the table gives them
};

class StepFills : public LaneTools, public ::testing::WithParamInterface<FillCase>
{
};

TEST_P (StepFills, ChoiceFillsTheLaneAndMovesItsKnob)
{
    const auto& c = GetParam();
    processor().currentBar = 3;
    processor().laneStepType[c.lane] = 1; // a fill replaces every field whatever the lane shows
    // 11 steps, 3 substeps and non-zero fields match none of the fills, so anything left over is
    // noticed.
    fillLane (shownLane (c.lane), 11, 3, 1, { 0.3f, 0.3f, 0.3f, 0.3f });

    chooseStepfill (c.lane, c.fill);

    const auto& lane = shownLane (c.lane);
    EXPECT_EQ (lane.numSteps.get(), c.numSteps);
    // The step count is checked on the knob as well, since a fill changes it without the knob
    // being touched.
    EXPECT_EQ (fixture.knob (EditorTables::laneElement (c.lane, "numsteps")).getValue(), (double) c.numSteps);

    std::vector<int> hits;
    for (int step = 0; step < maxSteps; ++step)
    {
        EXPECT_EQ (lane.numSubsteps[step].get(), 1) << "step " << step;
        EXPECT_EQ (lane.steps[step][0].feel.get(), 0.0f);
        if (lane.steps[step][0].velocity.get() > 0.0f)
        {
            hits.push_back (step);
            // Articulations are compared only where there is a hit; a silent step's is not looked
            // at.
            EXPECT_EQ (lane.articulation[step].get(), DrumConstants::DEFAULT_ARTICULATIONS[c.lane]) << "step " << step;
        }
        // A fill uses one substep per step, and the three others must be completely empty.
        for (int substep = 1; substep < maxSubsteps; ++substep)
            EXPECT_EQ (lane.steps[step][substep], StepData {});
    }
    EXPECT_EQ (hits, c.hits);

    // Velocities are matched to hits by position, so a case may list fewer of them than hits but
    // not more.
    for (size_t i = 0; i < c.velocities.size(); ++i)
        EXPECT_NEAR (lane.steps[c.hits[i]][0].velocity.get(), c.velocities[i], 1.0e-6f);

    EXPECT_EQ (laneOfBar (0, c.lane).numSteps.get(), 8); // only the bar on show
}

// Steps from 0 up to but not including count: everyStep (8, 2) gives 0, 2, 4, 6. every must be
// positive or the loop would not end.
std::vector<int> everyStep (int count, int every)
{
    std::vector<int> steps;
    for (int step = 0; step < count; step += every)
        steps.push_back (step);
    return steps;
}

// The finer the fill, the closer the hits: every fourth, every second, then each of 8 steps, and
// for "1/16" each of 16. Lanes 0 and 5 take the same fill with different velocities, so each lane
// gets its own part of the bar.
INSTANTIATE_TEST_SUITE_P (EmbeddedFills, StepFills,
                          ::testing::Values (FillCase { "1/2", 0, 8, { 0, 4 }, { 0.822f, 0.700f } },
                                             FillCase { "1/2", 5, 8, { 0, 4 }, { 0.417f, 0.461f } },
                                             FillCase { "1/4", 1, 8, everyStep (8, 2), {} }, // SNARE: articulation 2
                                             FillCase { "1/8", 2, 8, everyStep (8, 1), {} }, // HI HAT: articulation 3
                                             FillCase { "1/16", 9, 16, everyStep (16, 1), {} }),
                          [] (const auto& info) { return "case" + std::to_string (info.index); });

TEST_F (LaneTools, StepFillGoesToTheBarOnShowWhenChosen)
{
    // The menu opens while bar 0 is on show. Were the bar fixed at this point, the fill would land
    // there and the last two checks would fail.
    click (element (6, "stepfill"));
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);

    processor().currentBar = 7;                // the bar changed while the menu was open
    DropdownMenuTestAccess (*menu).choose (3); // "1/16"

    EXPECT_EQ (laneOfBar (7, 6).numSteps.get(), 16);
    EXPECT_EQ (laneOfBar (0, 6).numSteps.get(), 8);
    EXPECT_EQ (laneOfBar (0, 6).steps[0][0].velocity.get(), 0.0f);
}
} // namespace
