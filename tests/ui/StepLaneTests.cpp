/*
 * Drives a StepLane with synthetic pointer events and compares what it reports and draws with
 * expected results. Gesture tests run rows of a table: each row gets a fresh lane whose callbacks
 * write lines into a log, plays its presses, drags and releases, and compares the whole log in
 * order. Menu tests put a lane in a window, open the articulation menu by a press and click its
 * rows, so the pointer state the menu polls has to be set before the event. Drawing tests render
 * the lane to an image and check single pixels or small areas, with positions worked out from the
 * fixed lane size. Setup goes through the lane's own setters after the callbacks are connected, so
 * the exact logs also require those setters to report nothing.
 */
#include "ui/widgets/StepLane.h"

#include "support/DropdownMenuTestAccess.h"
#include "support/RepaintCounter.h"
#include "support/ScopedPointerState.h"
#include "support/UiEvents.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace juce
{
// The framework's own dispatch step (Linux), used to run posted messages in a test.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** The items of the lane's articulation menu, reached through the friend declaration. */
struct StepLaneTestAccess
{
    static std::vector<DropdownMenu::Item> menuItems (const StepLane& lane, int step)
    {
        return lane.articulationMenuItems (step);
    }

    // Step 0 serves for any lane here because only the texts are read; the step passed in matters
    // for the ticks.
    static juce::StringArray menuNames (const StepLane& lane)
    {
        juce::StringArray names;
        for (const auto& item : lane.articulationMenuItems (0))
            names.add (item.text);
        return names;
    }
};

namespace
{
using namespace WidgetHarness;

// The lanes under test are 800 x 70 with eight steps, so a step is 100 pixels wide. A one-articulation
// drum has no articulation row: its value area is y 14..70 (56 high); with a row it is y 28..70.
constexpr int laneWidth = 800, laneHeight = 70;

// A name's position in these lists is its articulation index, the number that setArticulation
// takes and the log shows. For the hi-hat names Open is 0 and Tip is 3, whatever order the menu
// lists them in.
const juce::StringArray oneArticulation { "Default" };
const juce::StringArray hiHatNames { "Open", "Side", "Stomp", "Tip" };

/** y of a value in the 56-pixel value area of a lane without articulation row. */
float yOf (float value) { return 14.0f + (1.0f - value) * 56.0f; }

// Rounding to two decimals lets logs be compared as exact strings despite float error: a press at
// y 30 gives 1 - 16 / 56 = 0.714..., logged as 0.71.
std::string fmt (float v) { return juce::String (v, 2).toStdString(); }

/** A lane whose callbacks write one line each into `log`. */
struct RecordedLane
{
    // The callbacks capture `this`, so an object must stay at the address where it was built;
    // copying or moving one would leave them writing into the old log.
    explicit RecordedLane (int laneIndex = 0, const juce::StringArray& names = oneArticulation)
        : lane (laneIndex, names)
    {
        lane.setSize (laneWidth, laneHeight);
        lane.onValueChanged = [this] (int s, int j, float v) { log.push_back ("value " + std::to_string (s) + " " + std::to_string (j) + " " + fmt (v)); };
        lane.onSubstepCountChanged = [this] (int s, int n) { log.push_back ("count " + std::to_string (s) + " " + std::to_string (n)); };
        lane.onArticulationChanged = [this] (int s, int a) { log.push_back ("artic " + std::to_string (s) + " " + std::to_string (a)); };
        // Logged as a line of its own, so a row also pins where the end of an edit falls: after
        // the last value and after any preview.
        lane.onEditFinished = [this] { log.push_back ("finished"); };
        lane.onPreview = [this] (int l, int s, int j) { log.push_back ("preview " + std::to_string (l) + " " + std::to_string (s) + " " + std::to_string (j)); };
    }

    /** A substep with both its shown value and its hit velocity (as the owner synchronises them). */
    void setHit (int step, int substep, float value, float velocity)
    {
        // The two setters write separate fields. A test can therefore show one value and store
        // another velocity, as the tune and bipolar tests do with -0.2 and 0.7.
        lane.setStepValue (step, substep, value);
        lane.setStepVelocity (step, substep, velocity);
    }

    // Parameter mode and bipolar range are separate settings of the lane and have to be changed
    // together: mode 0 runs 0..1, the other modes -1..1.
    void setMode (int mode)
    {
        lane.setParamMode (mode);
        lane.setBipolar (mode != 0);
    }

    StepLane lane;
    std::vector<std::string> log;
};

struct Gesture
{
    enum Kind
    {
        down,
        drag,
        up
    } kind;
    // Lane coordinates, which may lie outside the lane: count drags go to negative y and one
    // stroke runs to x 2000.
    float x, y;
    juce::ModifierKeys mods {};
};

// One Mouse serves the whole list, so the gestures must stand in event order: a press, its drags,
// then its release. Modifiers are given per event, which lets a row press Ctrl or Shift only
// during the drag.
void play (StepLane& lane, const std::vector<Gesture>& gestures)
{
    Mouse mouse (lane);
    for (const auto& g : gestures)
    {
        switch (g.kind)
        {
            case Gesture::down:
                mouse.down (g.x, g.y, g.mods);
                break;
            case Gesture::drag:
                mouse.drag (g.x, g.y, g.mods);
                break;
            case Gesture::up:
                mouse.up (g.x, g.y, g.mods);
                break;
        }
    }
}

// No drag event comes between press and release, so a click shows what the press and release do by
// themselves.
std::vector<Gesture> clickAt (float x, float y, juce::ModifierKeys mods = {})
{
    return { { Gesture::down, x, y, mods }, { Gesture::up, x, y, mods } };
}

// One row of a gesture table. `expected` is the complete log, so an extra, missing or reordered
// callback fails the row just as a wrong value does.
struct GestureCase
{
    const char* name;
    int mode; // 0 velocity (unipolar), 1 feel, 2 spread, 3 tune (bipolar)
    // Runs after the mode is set and before the gestures; nullptr leaves the lane as constructed.
    std::function<void (RecordedLane&)> setup;
    std::vector<Gesture> gestures;
    std::vector<std::string> expected;
    // Looks at lane state that the log does not show, such as the hit velocity behind a value. The
    // default lets a row leave it out.
    std::function<void (const StepLane&)> check = nullptr;
};

void runCases (const std::vector<GestureCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new lane for each row, so neither values nor log lines carry over and rows can be
        // reordered freely.
        RecordedLane r;
        r.setMode (c.mode);
        if (c.setup)
            c.setup (r);
        play (r.lane, c.gestures);
        EXPECT_EQ (r.log, c.expected);
        if (c.check)
            c.check (r.lane);
    }
}

//==============================================================================
TEST (StepLaneGestures, ClicksAndErasesWriteTheCellUnderThePointer)
{
    // 14 + 0.5 x 56 = 42, which reads as 0.50 on a unipolar lane and as 0.00 on a bipolar one.
    const float mid = yOf (0.5f);
    // The step is x / 100 and the substep comes from the rest. With three substeps each is 33.3
    // pixels wide, so x 250 is 50 pixels in and falls on substep 1, while x 233 is 33 pixels in
    // and still on substep 0. The preview comes at the release, before "finished": a velocity lane
    // needs a value above 0, a tune or spread lane needs a stored hit, and a feel lane has none.
    runCases ({
        { "a click on the top edge makes a full hit and auditions it", 0, nullptr, clickAt (250, 14), { "value 2 0 1.00", "preview 0 2 0", "finished" }, [] (const StepLane& l) { EXPECT_FLOAT_EQ (l.steps[2].velocity[0], 1.0f); } },
        { "a click on the bottom edge writes 0 and auditions nothing", 0, nullptr, clickAt (250, 70), { "value 2 0 0.00", "finished" } },
        { "x 250 falls on substep 1 of a three-substep step", 0, [] (RecordedLane& r) { r.lane.setSubstepCount (2, 3); }, clickAt (250, mid), { "value 2 1 0.50", "preview 0 2 1", "finished" } },
        { "x 233 falls on substep 0 of it", 0, [] (RecordedLane& r) { r.lane.setSubstepCount (2, 3); }, clickAt (233, mid), { "value 2 0 0.50", "preview 0 2 0", "finished" } },
        { "bipolar top edge gives 1; a tune lane auditions a substep holding a hit", 3, [] (RecordedLane& r) { r.setHit (2, 0, -0.2f, 0.7f); }, clickAt (250, 14), { "value 2 0 1.00", "preview 0 2 0", "finished" }, [] (const StepLane& l) { EXPECT_FLOAT_EQ (l.steps[2].velocity[0], 0.7f) << "only a velocity lane writes the hit"; } },
        { "bipolar bottom edge gives -1; a spread lane without a hit auditions nothing", 2, nullptr, clickAt (250, 70), { "value 2 0 -1.00", "finished" } },
        { "a feel lane never auditions", 1, [] (RecordedLane& r) { r.setHit (2, 0, 0.0f, 0.9f); }, clickAt (250, mid), { "value 2 0 0.00", "finished" } },
        { "Ctrl-click erases the value and the hit", 0, [] (RecordedLane& r) { r.setHit (2, 0, 0.8f, 0.8f); }, clickAt (250, 30, ctrl), { "value 2 0 0.00", "finished" }, [] (const StepLane& l) { EXPECT_EQ (l.steps[2].velocity[0], 0.0f); } },
        { "a press below the lane clamps to 0", 0, nullptr, clickAt (799, 500), { "value 7 0 0.00", "finished" } },
    });
}

TEST (StepLaneGestures, PaintingStrokesLeaveNoGaps)
{
    const float mid = yOf (0.5f);
    // Two substeps on a step in the middle of the path show that a fast stroke visits substeps,
    // not just steps, and in which order it does so backwards.
    auto twoSubstepsOnStep3 = [] (RecordedLane& r) { r.lane.setSubstepCount (3, 2); };
    // Cells skipped between two drag events take the value at the new pointer position, with no
    // slope between: from y 42 on substep 0 to y 14 on substep 3, substeps 1 to 3 get 1.00. The
    // starting cell is not written again once the pointer has left it, but a drag within it writes
    // anew. A release auditions only if the pointer stayed in the pressed cell throughout, so
    // returning to it does not bring the preview back.
    runCases ({
        { "a fast stroke from step 1 to step 5 writes every substep between, in order", 0, twoSubstepsOnStep3, { { Gesture::down, 150, mid }, { Gesture::drag, 550, mid }, { Gesture::up, 550, mid } }, { "value 1 0 0.50", "value 2 0 0.50", "value 3 0 0.50", "value 3 1 0.50", "value 4 0 0.50", "value 5 0 0.50", "finished" } },
        { "a backward stroke walks the substeps backwards", 0, twoSubstepsOnStep3, { { Gesture::down, 550, mid }, { Gesture::drag, 150, mid }, { Gesture::up, 150, mid } }, { "value 5 0 0.50", "value 4 0 0.50", "value 3 1 0.50", "value 3 0 0.50", "value 2 0 0.50", "value 1 0 0.50", "finished" } },
        { "a stroke inside one step walks its substeps", 0, [] (RecordedLane& r) { r.lane.setSubstepCount (2, 4); }, { { Gesture::down, 201, mid }, { Gesture::drag, 299, 14 }, { Gesture::up, 299, 14 } }, { "value 2 0 0.50", "value 2 1 1.00", "value 2 2 1.00", "value 2 3 1.00", "finished" } },
        { "Ctrl during the drag erases what it passes", 0, [] (RecordedLane& r) { r.setHit (2, 0, 0.9f, 0.9f); }, { { Gesture::down, 150, mid }, { Gesture::drag, 250, mid, ctrl }, { Gesture::up, 250, mid } }, { "value 1 0 0.50", "value 2 0 0.00", "finished" } },
        { "leaving the pressed cell and coming back suppresses the audition", 0, nullptr, { { Gesture::down, 250, mid }, { Gesture::drag, 350, mid }, { Gesture::drag, 250, mid }, { Gesture::up, 250, mid } }, { "value 2 0 0.50", "value 3 0 0.50", "value 2 0 0.50", "finished" } },
        { "a drag inside the pressed cell still auditions", 0, nullptr, { { Gesture::down, 250, mid }, { Gesture::drag, 260, 30 }, { Gesture::up, 260, 30 } }, { "value 2 0 0.50", "value 2 0 0.71", "preview 0 2 0", "finished" } },
        { "a stroke past the last step stays on it", 0, nullptr, { { Gesture::down, 650, mid }, { Gesture::drag, 2000, mid }, { Gesture::up, 2000, mid } }, { "value 6 0 0.50", "value 7 0 0.50", "finished" } },
    });
}

TEST (StepLaneGestures, ShiftDragMovesEveryHitOnTheAnchorsSideAndReportsOnRelease)
{
    // Half the value area (28 pixels) is +0.5, or +1.0 on a bipolar lane.
    auto unipolarHits = [] (RecordedLane& r) {
        // Steps 0, 1 and 5 hold the hits that must move. Their different sizes show both the plain
        // shift and the stop at the top: +0.5 turns 0.3 into 0.8, but 0.8 into 1.0 rather than
        // 1.3.
        r.setHit (0, 0, 0.3f, 0.3f);
        r.setHit (1, 0, 0.8f, 0.8f);
        r.setHit (4, 0, 0.0005f, 0.0005f); // too small to count as a hit
        r.lane.setSubstepCount (5, 2);
        r.setHit (5, 1, 0.2f, 0.2f);
        r.setHit (6, 2, 0.4f, 0.4f); // a hidden substep (step 6 shows one) is left alone
    };
    // Two positive values and one negative, all with a velocity of 0.5. Only the sign of the shown
    // value separates those that follow the anchor from those that stay.
    auto bipolarValues = [] (RecordedLane& r) {
        r.setHit (0, 0, 0.4f, 0.5f);
        r.setHit (1, 0, -0.3f, 0.5f);
        r.setHit (2, 0, 0.9f, 0.5f);
    };
    // The log cannot tell an unreported change from no change, so the tiny value and the hidden
    // substep are read from the lane itself.
    auto unchanged = [] (const StepLane& l) {
        EXPECT_FLOAT_EQ (l.steps[4].value[0], 0.0005f);
        EXPECT_FLOAT_EQ (l.steps[6].value[2], 0.4f);
    };
    // The press picks the anchor by step and writes nothing, so its y is only the zero point of
    // the movement. From y 60 to 67 is 7 of 56 pixels down, -0.125, doubled to -0.25 on a bipolar
    // lane: -0.3 becomes -0.55. A downward move of 28 pixels is -1.0 there, which takes 0.4 past
    // zero, so it stops at 0. Only values that differ from those at the press are reported, and
    // that happens even though the release no longer holds Shift. A drag that changed nothing
    // still ends with "finished"; a press without a drag does not.
    runCases ({
        { "raising by half the area raises every hit by 0.5, stopping at 1", 0, unipolarHits, { { Gesture::down, 50, 60, shift }, { Gesture::drag, 50, 46, shift }, { Gesture::drag, 50, 32, shift }, { Gesture::up, 50, 32 } }, { "value 0 0 0.80", "value 1 0 1.00", "value 5 1 0.70", "finished" }, unchanged },
        { "every drag event recomputes from the press, so dragging back restores", 0, unipolarHits, { { Gesture::down, 50, 60, shift }, { Gesture::drag, 50, 32, shift }, { Gesture::drag, 50, 60, shift }, { Gesture::up, 50, 60 } }, { "finished" }, [] (const StepLane& l) { EXPECT_FLOAT_EQ (l.steps[1].value[0], 0.8f); } },
        { "a Shift press without a drag reports nothing", 0, unipolarHits, clickAt (50, 60, shift), {} },
        { "an empty anchor moves nothing", 0, unipolarHits, { { Gesture::down, 350, 60, shift }, { Gesture::drag, 350, 20, shift }, { Gesture::up, 350, 20 } }, { "finished" } },
        { "a bipolar lane moves only the anchor's side, by twice as much", 2, bipolarValues, { { Gesture::down, 50, 60, shift }, { Gesture::drag, 50, 32, shift }, { Gesture::up, 50, 32 } }, { "value 0 0 1.00", "value 2 0 1.00", "finished" }, [] (const StepLane& l) { EXPECT_FLOAT_EQ (l.steps[1].value[0], -0.3f); } },
        { "a bipolar value that would cross zero stops at 0", 2, bipolarValues, { { Gesture::down, 50, 30, shift }, { Gesture::drag, 50, 58, shift }, { Gesture::up, 50, 58 } }, { "value 0 0 0.00", "value 2 0 0.00", "finished" } },
        { "a negative anchor moves the negative values", 2, bipolarValues, { { Gesture::down, 150, 60, shift }, { Gesture::drag, 150, 67, shift }, { Gesture::up, 150, 67 } }, { "value 1 0 -0.55", "finished" } },
        { "velocity mode moves the hit velocity with the value", 0, unipolarHits, { { Gesture::down, 50, 60, shift }, { Gesture::drag, 50, 32, shift }, { Gesture::up, 50, 32 } }, { "value 0 0 0.80", "value 1 0 1.00", "value 5 1 0.70", "finished" }, [] (const StepLane& l) { EXPECT_FLOAT_EQ (l.steps[0].velocity[0], 0.8f); } },
    });
}

TEST (StepLaneGestures, CountRowSetsSubstepCounts)
{
    // Reads the eight steps a lane starts with. The rows capture this lambda by value because
    // their checks run inside runCases.
    auto allCounts = [] (const StepLane& l) {
        std::vector<int> counts;
        for (int i = 0; i < 8; ++i)
            counts.push_back (l.steps[(size_t) i].substepCount);
        return counts;
    };
    // A count moves by one per 30 pixels, rounded: 44 / 30 = 1.47 adds 1, 45 / 30 = 1.5 adds 2.
    // The distance is measured from the press, so after the clamp at 4 a drag to y 300 goes
    // straight to 1. A drag reports only steps whose count changes, which is why step 5, already
    // at 2, is absent from the Shift row; the Ctrl+Alt reset reports all eight, including those
    // already at 1. The count row sends no "finished".
    runCases ({
        { "44 pixels up from 1 gives 2", 0, nullptr, { { Gesture::down, 250, 10 }, { Gesture::drag, 250, -34 }, { Gesture::up, 250, -34 } }, { "count 2 2" } },
        { "45 pixels up gives 3 (1.5 rounds up)", 0, nullptr, { { Gesture::down, 250, 10 }, { Gesture::drag, 250, -35 }, { Gesture::up, 250, -35 } }, { "count 2 3" } },
        { "the count follows the drag and stays within 1..4, reporting only changes", 0, nullptr, { { Gesture::down, 250, 10 }, { Gesture::drag, 250, 0 }, { Gesture::drag, 250, -20 }, { Gesture::drag, 250, -50 }, { Gesture::drag, 250, -300 }, { Gesture::drag, 250, -400 }, { Gesture::drag, 250, 300 }, { Gesture::up, 250, 300 } }, { "count 2 2", "count 2 3", "count 2 4", "count 2 1" } },
        { "with Shift every other step takes the new count", 0, [] (RecordedLane& r) { r.lane.setSubstepCount (5, 2); }, { { Gesture::down, 250, 10 }, { Gesture::drag, 250, -20, shift }, { Gesture::up, 250, -20 } }, { "count 0 2", "count 1 2", "count 2 2", "count 3 2", "count 4 2", "count 6 2", "count 7 2" }, [allCounts] (const StepLane& l) { EXPECT_EQ (allCounts (l), std::vector<int> (8, 2)); } },
        { "Alt does the same", 0, nullptr, { { Gesture::down, 50, 10 }, { Gesture::drag, 50, -50, alt }, { Gesture::up, 50, -50 } }, { "count 0 3", "count 1 3", "count 2 3", "count 3 3", "count 4 3", "count 5 3", "count 6 3", "count 7 3" } },
        { "Ctrl-click resets the step to one substep", 0, [] (RecordedLane& r) { r.lane.setSubstepCount (2, 3); r.lane.setSubstepCount (3, 3); }, clickAt (250, 5, ctrl), { "count 2 1" }, [] (const StepLane& l) { EXPECT_EQ (l.steps[3].substepCount, 3); } },
        { "Ctrl+Alt-click resets every step", 0, [] (RecordedLane& r) { r.lane.setSubstepCount (2, 3); }, clickAt (250, 5, ctrlAlt), { "count 0 1", "count 1 1", "count 2 1", "count 3 1", "count 4 1", "count 5 1", "count 6 1", "count 7 1" }, [allCounts] (const StepLane& l) { EXPECT_EQ (allCounts (l), std::vector<int> (8, 1)); } },
        { "a count drag then a drag below the row never paints values", 0, nullptr, { { Gesture::down, 250, 10 }, { Gesture::drag, 250, 60 }, { Gesture::up, 250, 60 } }, {} },
    });
}

TEST (StepLaneGestures, AnEmptyLaneIgnoresPresses)
{
    RecordedLane r;
    // With no steps there is no step width and no cell under the pointer. The two clicks cover
    // both ways in: the value area, and the count row with the reset of all steps.
    r.lane.setNumSteps (0);
    play (r.lane, clickAt (250, 40));
    play (r.lane, clickAt (250, 5, ctrlAlt));
    EXPECT_TRUE (r.log.empty());
}

//==============================================================================
TEST (StepLaneArticulation, TheRowShiftsTheValueAreaAndTracksHover)
{
    // Lane index 2 is also the first number of the preview line, so the log shows that the lane
    // reports its own index.
    RecordedLane r (2, hiHatNames);
    EXPECT_EQ (r.lane.articulationCount, 4);
    // y 28 is the top edge of the value area only when the row is present and gives 1.00. Without
    // the row the same press would give 1 - 14 / 56 = 0.75.
    play (r.lane, clickAt (250, 28));
    EXPECT_EQ (r.log, (std::vector<std::string> { "value 2 0 1.00", "preview 2 2 0", "finished" }));

    Mouse mouse (r.lane);
    // The row takes in its upper edge and leaves out its lower one: 14 and 27.5 hover, 28 already
    // belongs to the values.
    mouse.move (350, 14);
    EXPECT_EQ (r.lane.hoverArticulationStep, 3);
    mouse.move (799, 27.5f);
    EXPECT_EQ (r.lane.hoverArticulationStep, 7);
    mouse.move (350, 28);
    EXPECT_EQ (r.lane.hoverArticulationStep, -1);
    // Hovers once more before leaving, because the move to y 28 had already cleared the step and
    // the exit would have nothing to prove.
    mouse.move (350, 20);
    mouse.exit (350, 20);
    EXPECT_EQ (r.lane.hoverArticulationStep, -1);

    RecordedLane kick (0, oneArticulation);
    Mouse kickMouse (kick.lane);
    kickMouse.move (350, 20);
    EXPECT_EQ (kick.lane.hoverArticulationStep, -1) << "a one-articulation drum has no row to hover";
}

TEST (StepLaneArticulation, MenuListsTheDrumsArticulationsInPlayingOrder)
{
    // `names` is in index order and `expected` in menu order. The lane index selects the order
    // list, and names not on the drum are skipped: lane 2 lists Tip, Side, Open, Stomp, so a drum
    // with only Open and Side shows Side, Open.
    struct Case
    {
        int lane;
        juce::StringArray names, expected;
    };
    const Case cases[] = {
        { 0, { "Default" }, { "Default" } },
        { 1, { "Drag", "Sidestick", "Single" }, { "Single", "Drag", "Sidestick" } },
        { 2, { "Open", "Side", "Stomp", "Tip" }, { "Tip", "Side", "Open", "Stomp" } },
        { 3, { "Drag", "Single" }, { "Single", "Drag" } },
        { 4, { "Drag", "Single" }, { "Single", "Drag" } },
        { 5, { "Bell", "Choke", "Normal" }, { "Normal", "Bell", "Choke" } },
        { 6, { "Choke", "Normal" }, { "Normal", "Choke" } },
        { 7, { "A", "B", "C" }, { "A", "B", "C" } },   // lanes without an order list in index order
        { 2, { "Open", "Side" }, { "Side", "Open" } }, // an order never names an articulation the drum lacks
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lane);
        // The menu items need neither a size nor callbacks, so a bare lane is enough.
        StepLane lane (c.lane, c.names);
        EXPECT_EQ (StepLaneTestAccess::menuNames (lane), c.expected);
    }
}

TEST (StepLaneArticulation, MenuShowsGlyphsAndTicksTheStepsArticulation)
{
    StepLane lane (1, { "Drag", "Sidestick", "Single" });
    // Index 1 in the names is Sidestick, which the menu lists last. The tick therefore has to
    // follow the articulation index and not the row.
    lane.setArticulation (3, 1);
    lane.setArticulation (4, 9); // not one of the drum's: nothing ticked

    const auto items = StepLaneTestAccess::menuItems (lane, 3);
    ASSERT_EQ (items.size(), 3u);
    // Text, symbol, id and tick. The id is the index in the drum's names, not the row: Single
    // stands first with id 2, and that id is what a choice writes into the step.
    const std::tuple<const char*, juce::String, int, bool> expected[] = {
        { "Single", StepLane::getArticSymbol ("Single"), 2, false },
        { "Drag", StepLane::getArticSymbol ("Drag"), 0, false },
        { "Sidestick", "=", 1, true },
    };
    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (items[i].text, std::get<0> (expected[i]));
        EXPECT_EQ (items[i].symbol, std::get<1> (expected[i]));
        EXPECT_EQ (items[i].id, std::get<2> (expected[i]));
        EXPECT_EQ (items[i].ticked, std::get<3> (expected[i]));
        EXPECT_TRUE (items[i].enabled);
        EXPECT_TRUE (items[i].subItems.empty());
    }
    for (const auto& item : StepLaneTestAccess::menuItems (lane, 4))
        EXPECT_FALSE (item.ticked);
}

/** Runs what the framework has posted (the modal manager deletes dismissed menus this way). */
void runPendingMessages()
{
    // Stops as soon as the queue is empty. The limit of 1000 keeps messages that post further
    // messages from hanging the test.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** A lane in a window that is not on the desktop, so screen and window coordinates agree, with a
    pointer of the test's own that the menu polls (buttons up, Shift as the test sets it). */
struct LaneInWindow
{
    LaneInWindow()
    {
        window.setBounds (0, 0, 1000, 400);
        window.setVisible (true);
        // The recorded lane is a member and so already exists here; the window does not own it,
        // which is what allows a test to destroy it early.
        window.addAndMakeVisible (recorded->lane);
        recorded->lane.setTopLeftPosition (100, 50);
    }

    ~LaneInWindow()
    {
        // A dismissed menu is deleted by a posted message, so the queue is run here, while the
        // window and the test pointer still exist. Members are destroyed only after this body.
        if (auto* menu = openMenu())
            menu->dismiss();
        runPendingMessages();
    }

    /** The menu the lane has opened in its window. */
    DropdownMenu* openMenu()
    {
        // Searches from the frontmost child back. Hidden menus are passed over because a dismissed
        // one can remain in the window until its posted deletion has run, and a second press must
        // find the new menu.
        for (int i = window.getNumChildComponents(); --i >= 0;)
            if (auto* menu = dynamic_cast<DropdownMenu*> (window.getChildComponent (i)); menu != nullptr && menu->isVisible())
                return menu;
        return nullptr;
    }

    /** Presses an articulation cell, with Shift as given, and returns the menu that opens. */
    DropdownMenu* press (float x, bool withShift)
    {
        // Shift has to be set in two places: the event carries it at the press, and the polled
        // pointer tells the open menu whether it is still held. If they disagreed, the menu could
        // change mode by itself.
        pointer.setShiftDown (withShift);
        // The menu opens on the press, so no release is sent. y 20 lies inside the articulation
        // row, 14..28.
        Mouse (recorded->lane).down (x, 20, withShift ? shift : none);
        return openMenu();
    }

    /** Clicks a row of the open menu (rows count from its first item). */
    static void clickRow (DropdownMenu& menu, int row)
    {
        // Row positions come from the menu itself, so the click still lands when scale or padding
        // changes.
        const auto centre = DropdownMenuTestAccess (menu).rowBounds (row).getCentre().toFloat();
        menu.mouseDown (UiEvents::mouseAt (menu, centre, UiEvents::leftButton()));
        menu.mouseUp (UiEvents::mouseAt (menu, centre));
    }

    // Members are destroyed in reverse order: the lane first, then the window that holds it, and
    // the pointer last.
    ScopedPointerState pointer;
    juce::Component window;
    // Held by pointer so that a test can delete the lane while its menu is open, and so that the
    // address captured by the callbacks stays fixed.
    std::unique_ptr<RecordedLane> recorded = std::make_unique<RecordedLane> (1, juce::StringArray { "Drag", "Sidestick", "Single" });
};

TEST (StepLaneArticulation, ThePressedStepTakesTheChosenArticulation)
{
    LaneInWindow w;
    // Set before the press, since the menu takes its scale when it opens. At 1.5 a row is 36
    // pixels high, and the panel 108 + 12 + 48 = 168.
    w.recorded->lane.uiScale = 1.5f;
    auto* menu = w.press (350, false); // step 3
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (menu->allModeLabel, "ALL STEPS");
    EXPECT_FALSE (DropdownMenuTestAccess (*menu).allMode());
    // Three rows of 24 x 1.5, the padding and the shadow ring at the lane's window scale.
    EXPECT_EQ (DropdownMenuTestAccess (*menu).panelBounds().getHeight(), 3 * 36 + 2 * 6 + 2 * 24);
    EXPECT_TRUE (w.recorded->log.empty()) << "nothing changes until the choice";

    // Row 0 is Single, whose index in the names is 2: hence "artic 3 2", step first and then
    // articulation. This edit sends no "finished".
    LaneInWindow::clickRow (*menu, 0); // Single
    EXPECT_EQ (w.recorded->log, (std::vector<std::string> { "artic 3 2" }));
    EXPECT_EQ (w.recorded->lane.steps[3].articulation, 2);
    EXPECT_EQ (w.openMenu(), nullptr);
}

TEST (StepLaneArticulation, ShiftAtThePressStartsInAllModeWhichFollowsTheShiftKey)
{
    LaneInWindow w;
    // Four steps make each 200 pixels wide: x 150 is then step 0 and x 650 step 3. It also shows
    // that all mode goes by the current step count, with four lines and not eight.
    w.recorded->lane.setNumSteps (4);
    auto* menu = w.press (150, true);
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (DropdownMenuTestAccess (*menu).allMode());
    LaneInWindow::clickRow (*menu, 2); // Sidestick
    EXPECT_EQ (w.recorded->log, (std::vector<std::string> { "artic 0 1", "artic 1 1", "artic 2 1", "artic 3 1" }));

    // Shift let go before choosing: only the pressed step.
    w.recorded->log.clear();
    menu = w.press (650, true); // step 3 of 4
    ASSERT_NE (menu, nullptr);
    // The order matters: the menu reads the polled pointer state when it is told of a key change,
    // so the state must be changed first. The call is made by hand because no real key event
    // arrives in a test.
    w.pointer.setShiftDown (false);
    DropdownMenuTestAccess (*menu).keyStateChanged (false);
    EXPECT_FALSE (DropdownMenuTestAccess (*menu).allMode());
    LaneInWindow::clickRow (*menu, 1); // Drag
    EXPECT_EQ (w.recorded->log, (std::vector<std::string> { "artic 3 0" }));
}

TEST (StepLaneArticulation, AMenuOutlivingItsLaneChangesNothing)
{
    LaneInWindow w;
    auto* menu = w.press (150, false);
    ASSERT_NE (menu, nullptr);
    // Deletes the lane while its menu is still open. The click that follows must close the menu
    // without reaching into the deleted lane, so the menu's callback may not rely on the lane
    // being alive.
    w.recorded.reset();
    LaneInWindow::clickRow (*menu, 0);
    EXPECT_EQ (w.openMenu(), nullptr);
}

TEST (StepLaneArticulation, SymbolsAndMajorBeats)
{
    // The middle dot lies outside ASCII. Its UTF-8 bytes are written out and wrapped in
    // CharPointer_UTF8, because a juce::String made from a plain char pointer expects ASCII.
    const juce::String twoDots (juce::CharPointer_UTF8 ("\xc2\xb7\xc2\xb7")), oneDot (juce::CharPointer_UTF8 ("\xc2\xb7"));
    const std::pair<const char*, juce::String> symbols[] = {
        { "Drag", twoDots },
        { "Bell", twoDots },
        { "Side", twoDots },
        { "Choke", "=" },
        { "Sidestick", "=" },
        { "Stomp", "=" },
        { "Open", "<" },
        { "Single", oneDot },
        { "Tip", oneDot },
        { "open", oneDot },
        { "", oneDot }
    };
    // Names are matched with letter case, so "open" gets the fallback dot and not "<". The empty
    // name gets the same fallback.
    for (const auto& [name, symbol] : symbols)
        EXPECT_EQ (StepLane::getArticSymbol (name), symbol) << name;

    // The marks split the lane evenly, leaving out step 0 and the end: 8 steps in quarters, 15 in
    // thirds. 7 steps get no marks, and neither does an empty lane.
    EXPECT_EQ (StepLane::getMajorBeats (8), (std::vector<int> { 2, 4, 6 }));
    EXPECT_EQ (StepLane::getMajorBeats (15), (std::vector<int> { 5, 10 }));
    EXPECT_TRUE (StepLane::getMajorBeats (7).empty());
    EXPECT_TRUE (StepLane::getMajorBeats (0).empty());
}

//==============================================================================
// Drawing, rendered over opaque black: a translucent colour is checked as what it makes there.

juce::Colour over (juce::Colour c) { return juce::Colours::black.overlaidWith (c); }

// The tolerance of 2 per channel absorbs rounding in blending. As a macro it reports the caller's
// line and lets a test append its own message with <<. Its arguments are evaluated more than once,
// so they must have no side effects.
#define EXPECT_PIXEL(image, x, y, colour) \
    EXPECT_LE (channelDistance ((image).getPixelAt ((x), (y)), (colour)), 2) << "pixel (" << (x) << ", " << (y) << ") is " << (image).getPixelAt ((x), (y)).toDisplayString (true) << ", expected " << (colour).toDisplayString (true)

const juce::Colour rule { 0x52ff69b4 }, major { 0xffff69b4 }, bar { 0xffff312f }, playingBar { 0xffff9291 };

TEST (StepLaneDrawing, SeparatorsMarkTheMajorBeatsInEveryRow)
{
    RecordedLane r (2, hiHatNames); // rows: count 0..14, articulation 14..28, values 28..70
    const auto image = render (r.lane);
    // One y inside each row, since a separator has to run through all three. With eight steps the
    // major beats are 2, 4 and 6, so x 200, 400 and 600 are strong and x 100 and 500 are faint.
    for (int y : { 2, 20, 50 })
    {
        EXPECT_PIXEL (image, 100, y, over (rule));
        EXPECT_PIXEL (image, 200, y, major);
        EXPECT_PIXEL (image, 400, y, major);
        EXPECT_PIXEL (image, 500, y, over (rule));
        EXPECT_PIXEL (image, 600, y, major);
        EXPECT_PIXEL (image, 0, y, juce::Colours::black) << "the first step has no separator";
    }
    // Each upper row ends with its rule on its last pixel line: y 13 for 0..14 and y 27 for
    // 14..28.
    EXPECT_PIXEL (image, 50, 13, over (rule));
    EXPECT_PIXEL (image, 50, 27, over (rule));
    EXPECT_PIXEL (image, 10, 20, juce::Colours::black) << "no hover fill";
    EXPECT_PIXEL (image, 10, 40, juce::Colours::black) << "no background";
}

TEST (StepLaneDrawing, BarsByStepTypeAndThePlayingStepLighter)
{
    // Velocity lane without articulation row: values 14..70, 56 high.
    RecordedLane r;
    // Step 0 has one bar and step 1 two unequal halves, 100..150 and 150..200, so x 120 and x 180
    // tell its substeps apart. Step 2 is set to zero outright and must look like a step never
    // touched.
    r.setHit (0, 0, 0.5f, 0.5f);
    r.lane.setSubstepCount (1, 2);
    r.setHit (1, 0, 0.25f, 0.25f);
    r.setHit (1, 1, 0.75f, 0.75f);
    r.setHit (2, 0, 0.0f, 0.0f);

    auto image = render (r.lane);
    EXPECT_PIXEL (image, 50, 60, bar);                              // bar of 0.5 from the bottom: y 42..70
    EXPECT_PIXEL (image, 50, 30, over (juce::Colour (0x26000000))); // the hit's shade above it
    EXPECT_PIXEL (image, 120, 60, bar);
    EXPECT_PIXEL (image, 120, 50, over (juce::Colour (0x26000000))); // 0.25: y 56..70
    EXPECT_PIXEL (image, 180, 30, bar);                              // 0.75: y 28..70
    EXPECT_PIXEL (image, 150, 20, over (rule)) << "substep separator";
    EXPECT_PIXEL (image, 250, 60, juce::Colours::black) << "no hit, no shade";

    // Substep 1 is the right half of step 1, so x 180 lights up and x 120 keeps the plain colour.
    r.lane.setPlayhead (1, 1);
    image = render (r.lane);
    EXPECT_PIXEL (image, 120, 60, bar) << "only the playing substep lights";
    EXPECT_PIXEL (image, 180, 60, playingBar);

    r.lane.setPlayhead (1, -1);
    image = render (r.lane);
    EXPECT_PIXEL (image, 120, 60, playingBar) << "substep -1 lights the whole step";
    EXPECT_PIXEL (image, 180, 60, playingBar);
    EXPECT_PIXEL (image, 50, 60, bar);

    // The playing colour is derived from the lane's own colour, not fixed: with the playhead still
    // on step 1, its bar becomes the new colour brightened by 0.9.
    r.lane.laneColour = juce::Colour (0xff204060);
    image = render (r.lane);
    EXPECT_PIXEL (image, 50, 60, juce::Colour (0xff204060));
    EXPECT_PIXEL (image, 120, 60, juce::Colour (0xff204060).brighter (0.9f));
}

TEST (StepLaneDrawing, AMovingPlayheadRepaintsOnlyTheValuesOfTheStepsItLeavesAndEnters)
{
    RecordedLane r;
    // A JUCE component that is not visible ignores repaint requests, so without this the counter
    // would stay at zero.
    r.lane.setVisible (true);
    // Each step needs a bar, because lighting an empty step would change no pixel and the last
    // check of the loop would fail.
    for (int step = 0; step < 8; ++step)
        r.setHit (step, 0, 0.6f, 0.6f);
    // Two substeps allow a move within one step, 2/0 to 2/1, which should ask for one repaint
    // instead of two.
    r.lane.setSubstepCount (2, 2);
    r.setHit (2, 1, 0.3f, 0.3f);

    RepaintCounter repaints;
    repaints.add (r.lane);

    // Each move: every pixel that changed lies in what was repainted, which is at most the value
    // area of the two steps (one step's width, and the separator's pixel, each).
    const juce::int64 column = (juce::int64) (std::ceil ((double) r.lane.getWidth() / 8.0) + 2) * r.lane.getHeight();
    // The rows build on each other, each starting where the last one ended, and the playhead
    // starts on no step. Entering from nowhere or leaving to step -1 touches one step, changing
    // steps touches two, and repeating a position asks for nothing.
    const struct
    {
        int step, substep, repaintsAsked;
    } moves[] = { { 0, -1, 1 }, { 0, -1, 0 }, { 1, -1, 2 }, { 2, 0, 2 }, { 2, 1, 1 }, { 7, -1, 2 }, { -1, -1, 1 } };
    for (const auto& move : moves)
    {
        const auto before = render (r.lane);
        // Reset after the first render and right before the move, so that only the requests made
        // by setPlayhead are counted.
        repaints.reset();
        r.lane.setPlayhead (move.step, move.substep);
        const auto after = render (r.lane);
        const auto region = repaints.regionOf (r.lane);
        SCOPED_TRACE (juce::String (move.step) + "/" + juce::String (move.substep));
        EXPECT_EQ (repaints.of (r.lane), move.repaintsAsked);
        EXPECT_LE (repaints.areaOf (r.lane), 2 * column);
        int changed = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                {
                    ++changed;
                    EXPECT_TRUE (region.containsPoint ({ x, y })) << x << ", " << y;
                }
        // Checks both directions: a repaint request must have changed something visible, and a
        // move without one must leave the picture as it was.
        EXPECT_EQ (changed > 0, move.repaintsAsked > 0);
    }
}

TEST (StepLaneDrawing, BipolarBarsGrowFromTheCentreLine)
{
    RecordedLane r;
    r.setMode (2); // centre line at 14 + 56 / 2 = 42
    // The velocity of 0.6 makes the substep a hit, while the shown value sets the bar: half of the
    // 28 pixels on one side of the centre, 14 up from 42 or 14 down.
    r.setHit (0, 0, 0.5f, 0.6f);
    r.setHit (1, 0, -0.5f, 0.6f);

    const auto image = render (r.lane);
    EXPECT_PIXEL (image, 50, 30, bar); // 0.5: y 28..42
    EXPECT_PIXEL (image, 50, 26, over (juce::Colour (0x26000000)));
    EXPECT_PIXEL (image, 50, 50, over (juce::Colour (0x26000000)));
    EXPECT_PIXEL (image, 150, 50, bar); // -0.5: y 42..56
    EXPECT_PIXEL (image, 150, 60, over (juce::Colour (0x26000000)));
    EXPECT_PIXEL (image, 250, 42, over (juce::Colour (0x4dffffff))) << "centre line of an empty step";
    EXPECT_PIXEL (image, 201, 42, over (juce::Colour (0x4dffffff)));
    EXPECT_PIXEL (image, 300, 42, over (rule));
    EXPECT_PIXEL (image, 299, 42, juce::Colours::black) << "the centre line stops one pixel short of the next step";
    EXPECT_PIXEL (image, 250, 41, juce::Colours::black);
}

/** The brightest pixel of a rectangle, by its green channel (white text on black raises it). */
int brightestGreen (const juce::Image& image, juce::Rectangle<int> area)
{
    // Returns 0 for an empty area as well as for a black one. Right and bottom edges are
    // exclusive, as in juce::Rectangle.
    int best = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, (int) image.getPixelAt (x, y).getGreen());
    return best;
}

TEST (StepLaneDrawing, CountsAndArticulationGlyphs)
{
    RecordedLane r (2, hiHatNames);
    // Index 3 is Tip, a single small dot, which is why the brightness wanted below is much lower
    // than for the count digits. Step 0 keeps the articulation it starts with.
    r.lane.setArticulation (1, 3);
    r.lane.setArticulation (2, 7); // not an articulation of the lane: no glyph
    r.lane.setSubstepCount (3, 4);

    auto image = render (r.lane);
    // Glyph boxes are (x, 14, 100, 11) and count boxes (x, 0, 100, 11), away from the separators.
    const auto glyphBox = [] (int step) { return juce::Rectangle<int> (step * 100 + 5, 14, 90, 11); };
    // Five pixels are cut off on either side to miss the separators, and the height of 11 ends
    // above the rule at y 13, so only text can raise the result above 0.
    const auto countBox = [] (int step) { return juce::Rectangle<int> (step * 100 + 5, 0, 90, 11); };
    EXPECT_GT (brightestGreen (image, glyphBox (1)), 0x30); // a small middle dot
    EXPECT_GT (brightestGreen (image, glyphBox (0)), 0x30);
    EXPECT_EQ (brightestGreen (image, glyphBox (2)), 0) << "an articulation outside the lane's draws nothing";
    EXPECT_GT (brightestGreen (image, countBox (3)), 0x60);
    EXPECT_LE (brightestGreen (image, countBox (3)), 0xac) << "count text is abffffff";
    EXPECT_LE (brightestGreen (image, glyphBox (1)), 0xac);

    // Taken before the pointer moves, as the reference for the hovered glyph. Text at alpha 0xab
    // over black reaches 0xab at most, and the limit of 0xac above leaves one level for rounding.
    const int unhovered = brightestGreen (image, glyphBox (1));
    Mouse (r.lane).move (150, 20);
    image = render (r.lane);
    EXPECT_GT (brightestGreen (image, glyphBox (1)), unhovered + 0x20) << "the hovered glyph is white";
    // Sampled near the cell's corner, away from the glyph, so the pixel shows the hover fill
    // alone. The same spot in step 0 must stay black, since only one cell is shaded.
    EXPECT_PIXEL (image, 103, 15, over (juce::Colour (0x18ffffff))) << "the hovered cell is shaded";
    EXPECT_PIXEL (image, 3, 15, juce::Colours::black);
}

// Each articulation's glyph, as drawn in its step's cell, against the glyph its name must show drawn
// alone in the same box (the default typeface at height 10, centred in (x, 14, step width, 11)).
TEST (StepLaneDrawing, EachArticulationShowsTheGlyphOfItsName)
{
    const juce::String oneDot (juce::CharPointer_UTF8 ("\xc2\xb7")), twoDots (juce::CharPointer_UTF8 ("\xc2\xb7\xc2\xb7"));
    const juce::Colour glyph { 0xabffffff };

    struct Case
    {
        juce::StringArray names;
        std::vector<juce::String> glyphs;
    };

    // Names and glyphs share their index. The last row differs from known names only in letter
    // case or a trailing space, so each entry falls back to the single dot.
    const Case cases[] = {
        { { "Drag", "Sidestick", "Single" }, { twoDots, "=", oneDot } },
        { { "Open", "Side", "Stomp", "Tip" }, { "<", twoDots, "=", oneDot } },
        { { "Bell", "Choke", "Normal" }, { twoDots, "=", oneDot } },
        { { "Choke", "Normal" }, { "=", oneDot } },
        { { "open", "Default", "drag", "Choke " }, { oneDot, oneDot, oneDot, oneDot } }, // names compare exactly
    };

    // Inside the step's separators and above the row's rule.
    const auto cell = [] (int step) { return juce::Rectangle<int> (step * 100 + 1, 14, 98, 13); };

    const auto alone = [&] (const juce::String& text, int step) {
        // Created without clearing, so the fill on the next line is required. It is opaque black
        // because the lane is also compared as rendered over black.
        juce::Image image (juce::Image::ARGB, laneWidth, laneHeight, false);
        image.clear (image.getBounds(), juce::Colours::black);
        juce::Graphics g (image);
        g.setColour (glyph);
        g.setFont (juce::Font (10.0f));
        // The final false turns off shortening with an ellipsis, so the glyph itself is drawn
        // whatever its width.
        g.drawText (text, juce::Rectangle<float> ((float) step * 100.0f, 14.0f, 100.0f, 11.0f), juce::Justification::centred, false);
        return image;
    };

    // The largest channel difference between two images over an area, and the ink in it.
    const auto difference = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area) {
        int worst = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                worst = juce::jmax (worst, channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));
        return worst;
    };

    // The four glyphs are told apart by this comparison.
    const juce::String all[] = { oneDot, twoDots, "=", "<" };
    // Shows that the comparison further down means something: two different glyphs differ by more
    // than 0x40 (64) somewhere in the cell, while a match there may be off by 8 at most. A wrong
    // glyph therefore cannot pass as rounding.
    for (const auto& a : all)
    {
        EXPECT_GT (difference (alone (a, 0), alone ("", 0), cell (0)), 0x40) << a << " leaves ink";
        for (const auto& b : all)
        {
            if (a != b)
            {
                EXPECT_GT (difference (alone (a, 0), alone (b, 0), cell (0)), 0x40) << a << " / " << b;
            }
        }
    }

    for (const auto& c : cases)
    {
        // Lane index 2 is used for all name lists, so the glyphs have to come from the names and
        // not from the lane's drum.
        RecordedLane r (2, c.names);
        const int count = c.names.size();

        // Never the step's own index, so a glyph taken by step rather than by articulation shows.
        for (int step = 0; step < 8; ++step)
            r.lane.setArticulation (step, (step + 1) % count);

        const auto image = render (r.lane);

        for (int step = 0; step < 8; ++step)
        {
            // Must repeat the formula used when the articulations were set. With four names step 3
            // has articulation (3 + 1) % 4 = 0, so each name is drawn at least once over the eight
            // steps.
            const int articulation = (step + 1) % count;
            SCOPED_TRACE ("step " + std::to_string (step) + ", " + c.names[articulation].toStdString());
            EXPECT_LE (difference (image, alone (c.glyphs[(size_t) articulation], step), cell (step)), 8);
        }
    }
}

TEST (StepLaneDrawing, AnEmptyLaneDrawsNothing)
{
    RecordedLane r;
    // Stored before the steps are removed: a full hit left over in step 0 must not be drawn once
    // the lane has no steps.
    r.setHit (0, 0, 1.0f, 1.0f);
    r.lane.setNumSteps (0);
    const auto image = render (r.lane);
    // A grid of 24 x 115 samples is enough to catch a bar, a row rule or text. ASSERT ends the
    // test at the first stray pixel instead of reporting thousands.
    for (int y = 0; y < laneHeight; y += 3)
        for (int x = 0; x < laneWidth; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0xff000000u) << x << ", " << y;
}
} // namespace
