// The editor's binding of the real embedded design: every name it binds exists, knobs follow their
// parameters, the first states come from the processor, and the transport and drawer toggles work.
#include "editor/EditorTables.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

using WidgetHarness::clickCentre;
using WidgetHarness::doubleClickCentre;

namespace
{
using Content = EditorFixture::Content;

// Reads the parameter's normalised 0 to 1 value and converts it to the parameter's own range. An
// ID that doesn't exist gives -100, which lies far outside the values compared here, so a mistyped
// ID fails the check instead of crashing the run.
float plainValue (PluginProcessor& p, const juce::String& id)
{
    auto* parameter = p.parameters.getParameter (id);
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getValue()) : -100.0f;
}
} // namespace

//==============================================================================
TEST (EditorWiring, EveryNameTheWiringBindsIsInTheDesign)
{
    // The log has to exist before the fixture, because the fixture's constructor opens the editor
    // and the names are recorded while its bindings run.
    EditorTestAccess::WiredNamesLog log;
    EditorFixture f (Content::presets);

    // Names are gathered first and reported together, so one run lists each missing name rather
    // than stopping at the first.
    juce::StringArray missing;

    for (const auto& name : log.elements)
        if (f.design().findElement (name) == nullptr)
            missing.add (name);

    // A knob must be found as a slider: a design element of the same name would not be enough to
    // turn or attach to.
    for (const auto& name : log.knobs)
        if (f.design().getSlider (name) == nullptr)
            missing.add (name + " (knob)");

    EXPECT_TRUE (missing.isEmpty()) << "bound by the wiring, missing from the design: " << missing.joinIntoString (", ");

    // The log covers every group of the wiring, not just some of it.
    for (auto name : { "num_voices", "kick_tab", "perc3_tab", "link", "lane9_param_menu", "options", "time_double",
                       "btn_bar8", "play", "keyboard_drawer_btn", "keyboard_drawer", "drum_details_reset", "lane9_name",
                       "drum_reverb_label", "keyboard", "lane9_steps", "master_level", "save_kit_as_dialog",
                       "cancel_mapping", "ride_key_learn", "measure8_key", "about_close", "my_kestrune" })
        EXPECT_TRUE (log.elements.contains (name)) << name;

    // The missing-name loops would pass on an empty log, so these samples also prove that knobs
    // were recorded at all.
    for (auto name : { "sd_punch", "master_pan", "swing_amount", "lane9_numsteps", "pitchwheel", "modwheel" })
        EXPECT_TRUE (log.knobs.contains (name)) << name;
}

//==============================================================================
struct KnobReset
{
    const char* knob;
    const char* parameterID;
    // All three are in the parameter's plain units, not normalised. The test moves the knob to end
    // before each gesture, so returnValue must differ from end or the reset would prove nothing.
    double start, end, returnValue;
};

// GoogleTest finds this overload by the argument's type and uses it to show the case by its knob
// name in place of raw bytes.
void PrintTo (const KnobReset& c, std::ostream* os) { *os << c.knob; }

class EditorKnobReset : public ::testing::TestWithParam<KnobReset>
{
};

// Runs both reset gestures on one knob and checks the knob and the processor's parameter after
// each, so a reset that only redraws the knob fails.
TEST_P (EditorKnobReset, DoubleClickAndAltClickReturnToTheDefault)
{
    const auto& c = GetParam();
    EditorFixture f (Content::presets);
    auto& knob = f.knob (c.knob);

    EXPECT_DOUBLE_EQ (knob.getMinimum(), c.start);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), c.end);

    for (int gesture = 0; gesture < 2; ++gesture)
    {
        // The synchronous notification runs the listeners before setValue returns, so the
        // parameter can be read on the next line. Repeating the move in each pass gives the
        // Alt-click something to undo after the double-click.
        knob.setValue (c.end, juce::sendNotificationSync);
        // Fatal on purpose: if the knob didn't drive the parameter to its end, the result of the
        // gesture would mean nothing.
        ASSERT_FLOAT_EQ (plainValue (f.processor(), c.parameterID), (float) c.end);

        if (gesture == 0)
            doubleClickCentre (knob);
        else
            clickCentre (knob, WidgetHarness::alt);

        EXPECT_DOUBLE_EQ (knob.getValue(), c.returnValue) << (gesture == 0 ? "double-click" : "Alt-click");
        // The parameter holds a float while the knob holds a double, so this comparison allows a
        // small difference where the knob's own is exact.
        EXPECT_NEAR (plainValue (f.processor(), c.parameterID), c.returnValue, 1.0e-6);
    }
}

// The cases cover a default in the middle of the range (0.5 of 0 to 1), one at the centre of a
// two-sided range (0 of -1 to 1) and one at the lower end (swing at 0).
INSTANTIATE_TEST_SUITE_P (GlobalKnobs, EditorKnobReset,
                          ::testing::Values (KnobReset { "master_vol", "masterVolume", 0.0, 1.0, 0.5 },
                                             KnobReset { "master_tune", "masterTune", -1.0, 1.0, 0.0 },
                                             KnobReset { "swing_amount", "swing", 0.0, 1.0, 0.0 },
                                             KnobReset { "sd_grit", "grit", 0.0, 1.0, 0.5 }));

// A host may ask about whichever component lies under the mouse, which can be a child of the knob.
// The lookup therefore has to climb from the child to the knob that is bound.
TEST (EditorWiring, HostFindsTheParameterOfAKnobFromItsInnerPart)
{
    EditorFixture f (Content::presets);
    auto& knob = f.knob ("master_vol");
    juce::Component inner;
    knob.addAndMakeVisible (inner);

    const int index = f.processor().parameters.getParameter ("masterVolume")->getParameterIndex();
    EXPECT_EQ (f.editor().getControlParameterIndex (inner), index);
    EXPECT_EQ (f.editor().getControlParameterIndex (knob), index);
    // -1 is JUCE's answer for a component that controls no parameter; the play button is a
    // transport action, not a parameter.
    EXPECT_EQ (f.editor().getControlParameterIndex (f.element ("play")), -1);

    // The knob doesn't own this local component, so it is detached before it goes out of scope.
    knob.removeChildComponent (&inner);
}

//==============================================================================
// Each knob and the parameter it must drive, written out here rather than taken from the editor's
// own tables: a knob bound to the wrong parameter fails below even though every name exists.
struct KnobWire
{
    const char* knob;
    // A complete ID in the global table, but only a base in the drum table: "grit" is used as it
    // stands for sd_grit and becomes "grit_7" for drum_grit when lane 7 is selected.
    const char* parameterID;
};

constexpr KnobWire globalKnobWiring[] = {
    { "sd_punch", "punch" },
    { "sd_grit", "grit" },
    { "sd_bloom", "bloom" },
    { "sd_distress", "distress" },
    { "sd_saturation", "saturation" },
    { "sd_flanger", "flanger" },
    { "sd_reverb", "reverb" },
    { "master_vol", "masterVolume" },
    { "master_tune", "masterTune" },
    { "master_pan", "masterPan" },
    { "swing_amount", "swing" },
};

// The selected drum's knobs: the parameter is the base, "_" and the lane.
constexpr KnobWire drumKnobWiring[] = {
    { "drum_punch", "punch" },
    { "drum_grit", "grit" },
    { "drum_bloom", "bloom" },
    { "drum_pan", "pan" },
    { "drum_tune", "tune" },
    { "drum_low_db", "eqLow" },
    { "drum_mid_db", "eqMid" },
    { "drum_high_db", "eqHi" },
    { "drum_low_freq", "eqLowFreq" },
    { "drum_mid_freq", "eqMidFreq" },
    { "drum_hi_freq", "eqHiFreq" },
    { "drum_attack", "attack" },
    { "drum_sustain", "sustain" },
    { "drum_tighten", "tighten" },
    { "drum_reverb", "reverbLane" },
};

// Checks the binding in both directions for each row. All parameters are compared before and after
// a turn, which also catches a knob that moves a second parameter besides its own.
TEST (EditorWiring, EachKnobDrivesExactlyItsParameterAndFollowsIt)
{
    // Any lane but 0 will do: with lane 0, a knob stuck on the first drum would pass unnoticed.
    constexpr int lane = 7;
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // Stored before openEditor, so the drum knobs are bound to this lane from the start.
    p.selectedDrumLane.store (lane);
    f.openEditor();

    std::vector<std::pair<juce::String, juce::String>> rows;

    for (const auto& w : globalKnobWiring)
        rows.emplace_back (w.knob, w.parameterID);

    // For lane 7 the row drum_low_db with eqLow becomes the ID "eqLow_7".
    for (const auto& w : drumKnobWiring)
        rows.emplace_back (w.knob, juce::String (w.parameterID) + "_" + juce::String (lane));

    const auto& all = p.getParameters();
    // Takes a fresh snapshot at each call, in the order of the processor's parameter list, so the
    // same index in two snapshots means the same parameter.
    const auto values = [&all] {
        std::vector<float> v;
        for (auto* parameter : all)
            v.push_back (parameter->getValue());
        return v;
    };

    for (const auto& [knobName, parameterID] : rows)
    {
        // Adds the knob and its parameter to each failure below, since the loop runs the same
        // lines for all rows.
        SCOPED_TRACE ((knobName + " -> " + parameterID).toStdString());
        auto& knob = f.knob (knobName);
        auto* parameter = p.parameters.getParameter (parameterID);
        ASSERT_NE (parameter, nullptr);
        // The ranges differ widely in size, so the tolerance is a ten-thousandth of the knob's own
        // range: 0.0002 for a knob from -1 to 1.
        const auto tolerance = 1.0e-4 * (knob.getMaximum() - knob.getMinimum());
        const auto plain = [parameter] { return (double) parameter->convertFrom0to1 (parameter->getValue()); };

        EXPECT_EQ (f.editor().getControlParameterIndex (knob), parameter->getParameterIndex());
        EXPECT_DOUBLE_EQ (knob.getMinimum(), parameter->getNormalisableRange().start);
        EXPECT_DOUBLE_EQ (knob.getMaximum(), parameter->getNormalisableRange().end);

        // Turning the knob moves its parameter and no other.
        const auto before = values();
        // Picks a target in the other half of the range, so the knob really has to move: 0.3 goes
        // to 0.8 and 0.5 goes to 0.2, a change of at least 0.3 in each case.
        const float target = parameter->getValue() < 0.5f ? 0.8f : 0.2f;
        // The knob works in plain units, so the normalised target is converted before it is set.
        knob.setValue (parameter->convertFrom0to1 (target), juce::sendNotificationSync);
        const auto after = values();

        // The margin of 0.02 leaves room for a value that snaps to a step near the target.
        EXPECT_NEAR (parameter->getValue(), target, 0.02f);
        EXPECT_NEAR (plain(), knob.getValue(), tolerance);

        for (int i = 0; i < all.size(); ++i)
        {
            if (all[i] != parameter)
            {
                // Exact equality is intended: the other parameters must not be written at all, not
                // even with a nearly equal value.
                EXPECT_EQ (after[(size_t) i], before[(size_t) i]) << "also moved: " << all[i]->getName (64);
            }
        }

        // The parameter, written by the host, moves the knob.
        parameter->setValueNotifyingHost (0.35f);
        // 0.35 is neither of the two targets used above, so the knob has to move again. It is read
        // straight away, so the update must have arrived by the time the parameter call returns.
        EXPECT_NEAR (knob.getValue(), plain(), tolerance);
        EXPECT_NEAR (parameter->getValue(), 0.35f, 0.02f);
    }
}

//==============================================================================
// The two wheels of the keyboard drawer: their ranges, first values, what moving them writes, and
// the return to 0.
struct WheelCase
{
    const char* wheel;
    double minimum, maximum;
    // Put into the processor before the editor opens; the wheel must show it without sending it
    // back.
    float startValue;
    // Selects which processor value belongs to the wheel and whether moving it must clear
    // midiPitchBendActive.
    bool pitch;
};

void PrintTo (const WheelCase& c, std::ostream* os) { *os << c.wheel; }

class EditorWheels : public ::testing::TestWithParam<WheelCase>
{
};

// The wheels write to plain processor values instead of parameters, so this test compares
// pitchwheel and modwheel directly and swaps their roles by case.
TEST_P (EditorWheels, RangeStartValueMovesAndReturnToZero)
{
    const auto& c = GetParam();
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // The wheel not under test gets a value away from zero, -0.5 or 0.5, so a stray write or reset
    // to it would show.
    p.pitchwheel = c.pitch ? c.startValue : -0.5f;
    p.modwheel = c.pitch ? 0.5f : c.startValue;
    // Starts as true so that a notification sent while the editor opens would be seen clearing it.
    p.midiPitchBendActive = true;
    f.openEditor();

    auto& wheel = f.knob (c.wheel);
    auto& mine = c.pitch ? p.pitchwheel : p.modwheel;
    auto& other = c.pitch ? p.modwheel : p.pitchwheel;
    const float otherValue = other.get();

    EXPECT_DOUBLE_EQ (wheel.getMinimum(), c.minimum);
    EXPECT_DOUBLE_EQ (wheel.getMaximum(), c.maximum);
    EXPECT_DOUBLE_EQ (wheel.getInterval(), 0.0) << "continuous";
    EXPECT_NEAR (wheel.getValue(), c.startValue, 1.0e-6) << "starts at the processor's value";
    EXPECT_TRUE (p.midiPitchBendActive.get()) << "setting the first value notifies nobody";

    // Moving it writes its own value, continuous, and leaves the other wheel alone.
    for (const double value : { 0.123, c.minimum, c.maximum, 0.77 })
    {
        // The odd values 0.123 and 0.77 would be rounded by a wheel with coarse steps. The last
        // one also leaves the wheel away from zero for the double-click below.
        wheel.setValue (value, juce::sendNotificationSync);
        EXPECT_NEAR (mine.get(), value, 1.0e-6);
        EXPECT_FLOAT_EQ (other.get(), otherValue);
    }

    // After the same four moves the flag is false for the pitch wheel and still true for the mod
    // wheel.
    EXPECT_EQ (p.midiPitchBendActive.get(), ! c.pitch) << "only the pitch wheel takes over from a MIDI bend";

    doubleClickCentre (wheel);
    EXPECT_DOUBLE_EQ (wheel.getValue(), 0.0);
    EXPECT_FLOAT_EQ (mine.get(), 0.0f);

    // Moved away from zero again, otherwise the Alt-click would pass without doing anything.
    wheel.setValue (0.6, juce::sendNotificationSync);
    clickCentre (wheel, WidgetHarness::alt);
    EXPECT_DOUBLE_EQ (wheel.getValue(), 0.0);
    EXPECT_FLOAT_EQ (mine.get(), 0.0f);
    EXPECT_FLOAT_EQ (other.get(), otherValue);
}

INSTANTIATE_TEST_SUITE_P (Wheels, EditorWheels,
                          ::testing::Values (WheelCase { "pitchwheel", -1.0, 1.0, -0.25f, true },
                                             WheelCase { "modwheel", 0.0, 1.0, 0.4f, false }));

//==============================================================================
TEST (EditorWiring, StepCountKnobsShowTheBarOnShowAndReturnToEight)
{
    EditorFixture f (Content::presets);
    auto& p = f.processor();
    // Bars count from zero, so this is the third bar. It is set before the editor opens, as are
    // the step counts.
    p.currentBar.set (2);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        // Each lane gets its own count, such as 3 for lane 0 and 12 for lane 9, while bar 0 holds
        // 16 throughout. A knob that reads the wrong lane or the first bar therefore shows a wrong
        // number.
        p.pattern[2].lanes[lane].numSteps.set (lane + 3);
        p.pattern[0].lanes[lane].numSteps.set (16);
    }

    f.openEditor();

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto& knob = f.knob (EditorTables::laneElement (lane, "numsteps"));
        EXPECT_DOUBLE_EQ (knob.getValue(), lane + 3) << lane;
        EXPECT_DOUBLE_EQ (knob.getMinimum(), 1.0);
        EXPECT_DOUBLE_EQ (knob.getMaximum(), 16.0);
        EXPECT_DOUBLE_EQ (knob.getInterval(), 1.0);
    }

    // Lane 3 shows 6 steps at this point, so a return to 8 is a real change.
    auto& lane3 = f.knob ("lane3_numsteps");
    doubleClickCentre (lane3);
    EXPECT_DOUBLE_EQ (lane3.getValue(), 8.0);
}

//==============================================================================
struct SavedPage
{
    const char* page;
    // Exactly one of the two pages may be visible, so the expected state of the home page is the
    // opposite of this flag.
    bool beatmakerShows;
};

void PrintTo (const SavedPage& c, std::ostream* os) { *os << '"' << c.page << '"'; }

class EditorSavedPage : public ::testing::TestWithParam<SavedPage>
{
};

TEST_P (EditorSavedPage, OpensOnTheSavedPage)
{
    const auto& c = GetParam();
    EditorFixture f (Content::presets);
    // The fixture has already opened one editor; the page is stored now and the editor opened
    // again so that it starts from this value.
    f.processor().currentPage = juce::String (c.page);
    f.openEditor();

    EXPECT_EQ (f.element ("beatmaker_page").isVisible(), c.beatmakerShows);
    EXPECT_EQ (f.element ("home_page").isVisible(), ! c.beatmakerShows);
    EXPECT_EQ (f.element ("beatmaker").toggled, c.beatmakerShows);
    EXPECT_EQ (f.processor().currentPage.get(), juce::String (c.page)) << "the saved page is kept as it was";
}

INSTANTIATE_TEST_SUITE_P (Pages, EditorSavedPage,
                          ::testing::Values (SavedPage { "beatmaker", true }, SavedPage { "", false }, SavedPage { "home", false }));

// Goes to the other page and back, so both stored names come from a click and not from the
// starting state.
TEST (EditorWiring, ThePageOnViewIsStoredInTheProcessor)
{
    EditorFixture f (Content::presets);
    clickCentre (f.element ("beatmaker"));
    EXPECT_EQ (f.processor().currentPage.get(), "beatmaker");
    clickCentre (f.element ("home"));
    EXPECT_EQ (f.processor().currentPage.get(), "home");
}

TEST (EditorWiring, OpensOnTheSavedDrum)
{
    EditorFixture f (Content::presets);
    f.processor().selectedDrumLane.store (4);
    // Routing values count output pairs from zero: 3 gives 3 * 2 + 1 = 7, so the label has to read
    // 7/8.
    f.processor().outputRouting[4].store (3);
    f.openEditor();

    EXPECT_EQ (f.editor().getSelectedDrum(), 4);

    // Checks each tab and not only the selected one, so a second lit tab fails too.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        EXPECT_EQ (f.element (EditorTables::drumTabs[lane]).toggled, lane == 4) << EditorTables::drumTabs[lane];

    EXPECT_EQ (f.element ("output").textContent, "7/8");

    auto& tune = f.knob ("drum_tune");
    EXPECT_EQ (f.editor().getControlParameterIndex (tune), f.processor().parameters.getParameter ("tune_4")->getParameterIndex());
    tune.setValue (0.5, juce::sendNotificationSync);
    // The knob must write to the saved drum's parameter and leave the first drum's at 0, which
    // shows the binding itself followed the selection and not just the tabs.
    EXPECT_FLOAT_EQ (plainValue (f.processor(), "tune_4"), 0.5f);
    EXPECT_FLOAT_EQ (plainValue (f.processor(), "tune_0"), 0.0f);
}

//==============================================================================
struct SpeedCase
{
    float speed;
    // At most one is true in the cases below, and none when the speed matches no button.
    bool original, half, twice;
};

void PrintTo (const SpeedCase& c, std::ostream* os) { *os << "speed " << c.speed; }

class EditorSpeedButtons : public ::testing::TestWithParam<SpeedCase>
{
};

// Speeds are matched with a tolerance: 0.505 is 0.005 from a half and lights that button, while
// 0.75 is 0.25 away from both neighbours and lights none.
TEST_P (EditorSpeedButtons, ShowTheSpeedWithinAHundredth)
{
    const auto& c = GetParam();
    EditorFixture f (Content::none);
    f.processor().playbackSpeed.set (c.speed);
    f.openEditor();

    EXPECT_EQ (f.element ("time_original").toggled, c.original);
    EXPECT_EQ (f.element ("time_half").toggled, c.half);
    EXPECT_EQ (f.element ("time_double").toggled, c.twice);
}

INSTANTIATE_TEST_SUITE_P (Speeds, EditorSpeedButtons,
                          ::testing::Values (SpeedCase { 1.0f, true, false, false }, SpeedCase { 0.5f, false, true, false },
                                             SpeedCase { 0.505f, false, true, false }, SpeedCase { 0.75f, false, false, false },
                                             SpeedCase { 2.0f, false, false, true }));

TEST (EditorWiring, FirstStatesComeFromTheProcessor)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // These values are set between the fixture's first editor and the one opened below, so the
    // checks can only pass if opening reads the processor.
    p.syncMode.store (true);
    p.currentBar.set (5);
    p.swingDivision.set (3);
    p.laneStepType[6].set (2);
    p.micLinkEnabled.store (true);
    p.kitLocked.store (true);
    f.openEditor();

    // JUCE keeps a component's alpha in 8 bits, so 0.35 is stored as 89/255, about 0.349. Half a
    // step of 1/255 is the most that rounding can add.
    EXPECT_NEAR (f.element ("bpm").getAlpha(), 0.35f, 0.5f / 255.0f);
    EXPECT_TRUE (f.element ("tempo_sync").toggled);
    EXPECT_TRUE (f.element ("link").toggled);
    EXPECT_TRUE (f.element ("kit_lock").toggled);
    // Left untouched in the processor, so it shows that locking the kit doesn't light the other
    // lock as well.
    EXPECT_FALSE (f.element ("sd_lock").toggled);
    EXPECT_EQ (f.element ("swing_menu").textContent, "1/32");
    EXPECT_EQ (f.element ("lane6_param_menu").textContent, "SPREAD");
    // Lane 5 was not changed, so its menu shows the name for the initial step type; a menu that
    // read lane 6 for every row would fail here.
    EXPECT_EQ (f.element ("lane5_param_menu").textContent, "VELOCITY");

    // The bar index counts from zero but the button names from one, so currentBar 5 lights
    // btn_bar6 alone.
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        EXPECT_EQ (f.element ("btn_bar" + juce::String (bar + 1)).toggled, bar == 5) << bar;

    // Opens once more with sync off to cover the undimmed state of the tempo display.
    p.syncMode.store (false);
    f.openEditor();
    EXPECT_NEAR (f.element ("bpm").getAlpha(), 1.0f, 0.5f / 255.0f);
}

TEST (EditorWiring, ReadoutLabelsSpanTheirKnobs)
{
    EditorFixture f (Content::none);

    // Walks the editor's own table, so a row added there is checked here without a change to this
    // test.
    for (const auto& row : EditorTables::drumKnobs)
    {
        const auto& knob = f.element (row.knob);
        const auto& label = f.element (row.label);
        EXPECT_EQ (label.getX(), knob.getX()) << row.label;
        EXPECT_EQ (label.getWidth(), knob.getWidth()) << row.label;
        EXPECT_EQ (label.getHeight(), 15) << row.label;
        EXPECT_FALSE (label.hasTextRect) << row.label;
    }
}

//==============================================================================
TEST (EditorWiring, APushButtonNeedsTwoFramesOfArt)
{
    EditorFixture f (Content::none);
    int presses = 0;

    auto& oneFrame = f.element ("drum_inc");
    // Reduces the element to one frame and clears what the editor's own binding left on it.
    // Anything seen after the click then comes from the bindButton call below.
    oneFrame.numFrames = 1;
    oneFrame.onValueChange = nullptr;
    oneFrame.momentary = false;
    EditorTestAccess { f.editor() }.bindButton ("drum_inc", [&presses] { ++presses; });
    clickCentre (oneFrame);
    EXPECT_EQ (presses, 0);
    EXPECT_FALSE (oneFrame.momentary);

    // Keeps its own art, so the same call now has to take effect: the count goes from 0 to 1 and
    // the element becomes momentary.
    auto& threeFrames = f.element ("kit_inc");
    EditorTestAccess { f.editor() }.bindButton ("kit_inc", [&presses] { ++presses; });
    clickCentre (threeFrames);
    EXPECT_EQ (presses, 1);
    EXPECT_TRUE (threeFrames.momentary);

    // A name that isn't in the design has to be ignored; reaching the end of the test without a
    // crash is the check.
    EditorTestAccess { f.editor() }.bindButton ("no_such_element", [&presses] { ++presses; });
}

TEST (EditorWiring, ABoundButtonWithoutActionKeepsTheDesignsOwnHandler)
{
    EditorFixture f (Content::none);
    auto& dialog = f.element ("save_kit_as_dialog");
    EXPECT_FALSE (dialog.isVisible());

    // Shown directly rather than through a menu, so only the click on cancel_kit can hide it
    // again.
    dialog.setVisible (true);
    clickCentre (f.element ("cancel_kit"));
    EXPECT_FALSE (dialog.isVisible());
}

TEST (EditorWiring, TheLoadingBarLiesOverTheWholeDesign)
{
    EditorFixture f (Content::none);
    auto* bar = f.editor().getLoadingBar();
    ASSERT_NE (bar, nullptr);

    auto& root = f.design().root;
    EXPECT_EQ (bar->getParentComponent(), &root);
    // JUCE draws children in order, so the last child lies in front. Adding another child to the
    // root after the bar would cover it and fail here.
    EXPECT_EQ (root.getChildComponent (root.getNumChildComponents() - 1), bar);
    // The bar is a child of the root, so its bounds are in design units: the full design width and
    // 2 units high, whatever the window's scale.
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 0, f.design().designWidth, 2));
    EXPECT_TRUE (bar->isVisible());
}

TEST (EditorWiring, WidgetsLiveInTheirElements)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // Only lane 2 gets another step type, so the loop below can tell it apart from the lanes that
    // stay at 0.
    p.laneStepType[2].set (3);
    f.openEditor();

    auto* keyboard = f.editor().getKeyboard();
    ASSERT_NE (keyboard, nullptr);
    EXPECT_EQ (keyboard->getParentComponent(), &f.element ("keyboard"));
    EXPECT_EQ (keyboard->getBounds(), f.element ("keyboard").getLocalBounds());
    EXPECT_EQ (keyboard->labelTypeface, f.design().getTypeface ("Helvetica Neue LT Com", 700));
    // Needed beside the comparison above, which would also hold if both typefaces were null.
    EXPECT_NE (keyboard->labelTypeface, nullptr);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto* stepLane = f.editor().getStepLane (lane);
        ASSERT_NE (stepLane, nullptr) << lane;
        auto& host = f.element (EditorTables::laneElement (lane, "steps"));
        EXPECT_EQ (stepLane->getParentComponent(), &host);
        EXPECT_EQ (stepLane->getBounds(), host.getLocalBounds());
        EXPECT_EQ (stepLane->laneIndex, lane);
        // A lane listed with no articulations still counts as having one, so the step lane never
        // gets a count of zero.
        EXPECT_EQ (stepLane->articulationCount, juce::jmax (1, DrumConstants::NUM_LANE_ARTICULATIONS[lane])) << lane;
        EXPECT_EQ (stepLane->paramMode, lane == 2 ? 3 : 0);
        // Among the step types used here, 3 is drawn as two-sided and 0 is not.
        EXPECT_EQ (stepLane->bipolar, lane == 2);
    }

    auto* meter = f.editor().getLevelMeter();
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->getParentComponent(), &f.element ("master_level"));
    EXPECT_EQ (f.element ("master_level").bg, juce::Colours::transparentBlack);
}

//==============================================================================
TEST (EditorWiring, PlayStartsAtTheBarOnShowAndStops)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    auto& play = f.element ("play");

    p.currentBar.set (2);
    clickCentre (play);
    // The click only posts a request holding the bar index; -1 means that no request is waiting.
    EXPECT_EQ (p.playRequestBar.load(), 2);
    EXPECT_FALSE (p.stopRequest.load());

    // Clears the first request and marks the transport as playing by hand, so the second click
    // takes the stop path and a wrongly repeated play request would show.
    p.playRequestBar.store (-1);
    p.isPlaying.store (true);
    clickCentre (play);
    EXPECT_TRUE (p.stopRequest.load());
    EXPECT_EQ (p.playRequestBar.load(), -1);
}

TEST (EditorWiring, TempoSyncTogglesAndTheFreeTempoStartsAtThePlayingOne)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    p.syncMode.store (true);
    f.openEditor();
    // Set after the editor has opened, so the click has to read the tempo at that moment.
    p.currentBpm.store (127.6);

    auto& sync = f.element ("tempo_sync");
    clickCentre (sync);
    EXPECT_FALSE (p.syncMode.load());
    EXPECT_FALSE (sync.toggled);
    // 127.6 is rounded to the nearest whole tempo; cutting off the fraction would give 127.
    EXPECT_FLOAT_EQ (p.freeBpm.get(), 128.0f);
    EXPECT_NEAR (f.element ("bpm").getAlpha(), 1.0f, 0.5f / 255.0f);

    // Differs from the stored 128, so a copy made while switching sync on would be noticed.
    p.currentBpm.store (90.0);
    clickCentre (sync);
    EXPECT_TRUE (p.syncMode.load());
    EXPECT_TRUE (sync.toggled);
    EXPECT_FLOAT_EQ (p.freeBpm.get(), 128.0f) << "switching sync on keeps the free tempo";
    EXPECT_NEAR (f.element ("bpm").getAlpha(), 0.35f, 0.5f / 255.0f);

    // Sync is on again here, so the next click switches it off and copies the tempo, this time
    // limited to the upper bound of 960.
    p.currentBpm.store (1000.0);
    clickCentre (sync);
    EXPECT_FLOAT_EQ (p.freeBpm.get(), 960.0f);
}

TEST (EditorWiring, TheDrawerButtonOpensAndClosesTheDrawer)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    // The steps below assume an open drawer; if it started closed, each expectation would be
    // reversed.
    ASSERT_TRUE (p.keyboardVisible.load());
    auto& button = f.element ("keyboard_drawer_btn");
    auto& drawer = f.element ("keyboard_drawer");
    EXPECT_TRUE (button.toggled);
    EXPECT_TRUE (drawer.isVisible());
    // Kept for both height checks: toggling the drawer changes the height that goes with this
    // width.
    const int width = f.editor().getWidth();

    clickCentre (button);
    EXPECT_FALSE (p.keyboardVisible.load());
    EXPECT_FALSE (p.userSettings.keyboardVisible);
    EXPECT_FALSE (button.toggled);
    EXPECT_FALSE (drawer.isVisible());
    // Heights follow from a design 1000 units wide: 798 high when closed and 918 when open, so the
    // drawer adds 120. At a width of 500 that gives 399 and 459.
    EXPECT_EQ (f.editor().getHeight(), juce::roundToInt (798.0f * (float) width / 1000.0f));

    // A second settings object reads the same file, so the check covers what was written to disk
    // and not the value in memory.
    UserSettings saved;
    saved.file = p.userSettings.file;
    saved.read();
    EXPECT_FALSE (saved.keyboardVisible) << "the settings file is written at once";

    clickCentre (button);
    EXPECT_TRUE (p.keyboardVisible.load());
    EXPECT_TRUE (button.toggled);
    EXPECT_TRUE (drawer.isVisible());
    EXPECT_EQ (f.editor().getHeight(), juce::roundToInt (918.0f * (float) width / 1000.0f));
}
