// The short choice lists on the wired editor: the selected drum's variation (arrows and menu) with
// the demo pack, each lane's step type, the output bus, the swing division and the reverb impulse.
#include "editor/EditorTables.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/OpenMenu.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
using Content = EditorFixture::Content;

// A press without a release is enough, because the menus under test open on mouse down.
void press (FigmaElement& element, juce::ModifierKeys mods = WidgetHarness::none)
{
    WidgetHarness::Mouse (element).down (4.0f, 4.0f, mods);
}

void click (FigmaElement& element) { WidgetHarness::Mouse (element).click (4.0f, 4.0f); }

/** Opens the element's menu with a press; null when none opened. */
DropdownMenu* pressForMenu (FigmaElement& element, juce::ModifierKeys mods = WidgetHarness::none)
{
    // The open menu is asked for straight after the press, with no messages run between, so the
    // element has to open it within its mouse handler.
    press (element, mods);
    return openMenu();
}

/** Chooses the item at index in the open menu and lets the dismissed menu go. */
void choose (DropdownMenu& menu, int index)
{
    // Takes the position in the list, not the item's id, which is one higher in most of these
    // menus. The reference must not be used after the messages have run.
    DropdownMenuTestAccess (menu).choose (index);
    EditorFixture::runMessages (0);
}

/** Counts the host notices that only non-parameter state changed. */
struct HostNotices final : private juce::AudioProcessorListener
{
    // Joins on construction and leaves on destruction, so its scope sets what is counted. Tests
    // create it after their set-up and directly before the action.
    explicit HostNotices (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotices() override { processor.removeListener (this); }

    int count = 0;

private:
    // The listener interface demands this one, but parameter changes are not what is counted.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // A notice that also reports new parameter info, a program or a latency is ignored, so a
        // count of 1 means one pure state notice.
        if (details.nonParameterStateChanged && ! details.parameterInfoChanged && ! details.programChanged
            && ! details.latencyChanged)
            ++count;
    }

    juce::AudioProcessor& processor;
};
} // namespace

//==============================================================================
class VariationTest : public ::testing::Test
{
protected:
    // One editor with the demo pack serves the whole suite. The loaded variations therefore carry
    // over between tests, and each test sets its own start with makeCurrent.
    static void SetUpTestSuite() { fixture = new EditorFixture (Content::demo); }
    static void TearDownTestSuite()
    {
        delete fixture;
        fixture = nullptr;
    }

    void SetUp() override
    {
        auto& library = p().sampleManager;

        // A lane with at least three variations to step through.
        for (lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            if (library.getAvailableVariations (lane).size() >= 3)
                break;

        // If no lane qualifies, the loop ends with lane equal to NUM_LANES. The fatal failure
        // stops here, before that is used as an index, and GoogleTest then skips the test body.
        // Three entries are needed because the tests use index 2 and a middle entry with
        // neighbours on both sides.
        ASSERT_LT (lane, DrumConstants::NUM_LANES) << "the demo pack has no lane with three variations";
        list = library.getAvailableVariations (lane);
        fixture->editor().showSelectedDrum (lane);
    }

    static PluginProcessor& p() { return fixture->processor(); }

    /** Makes entry index of the lane's list its variation, as the kit holds it (-1: a name the list lacks). */
    void makeCurrent (int index)
    {
        auto& library = p().sampleManager;

        // Sets the name alone, without loading a sound, which is how a kit can name a variation
        // that the list does not hold.
        if (index < 0)
            library.setVariationNameOnly (lane, "No Such Drum");
        else
            ASSERT_TRUE (library.loadVariation (lane, list[index], true));

        // The kit counts as modified when its variations differ from these reference names. Making
        // the current name the reference and checking again clears the flag, so a test can see its
        // own action set it. The array is copied, changed for one lane and stored back whole.
        auto reference = p().kitReferenceVariations.get();
        reference[(size_t) lane] = library.getCurrentVariationName (lane);
        p().kitReferenceVariations = reference;
        p().checkKitModified();
    }

    static EditorFixture* fixture;
    int lane = 0;
    juce::StringArray list;
};

EditorFixture* VariationTest::fixture = nullptr;

TEST_F (VariationTest, ArrowsStepBackUpAndForwardDownWrappingAndMarkTheKitModified)
{
    struct Case
    {
        int current; // position in the list; -1 not in it; -2 the last
        const char* arrow;
        int expected;
    };

    // The list runs downwards, so drum_dec goes to the next entry and drum_inc to the one before:
    // from 2 up is 1, and from 0 up wraps to the last. With a current name outside the list, down
    // enters at the first entry and up at the last.
    const Case cases[] = {
        { 0, "drum_dec", 1 },
        { 2, "drum_inc", 1 },
        { 0, "drum_inc", -2 },
        { -2, "drum_dec", 0 },
        { -1, "drum_dec", 0 },
        { -1, "drum_inc", -2 },
    };

    // Turns the -2 code into a real index, 4 for a list of five, and passes everything else
    // through, -1 included, for makeCurrent to handle.
    const auto position = [this] (int index) { return index == -2 ? list.size() - 1 : index; };

    for (const auto& c : cases)
    {
        makeCurrent (position (c.current));
        // The starting point for the check after the click; without it a flag left by the previous
        // case would pass.
        ASSERT_FALSE (p().kitModified.load());
        HostNotices notices (p());

        click (fixture->element (c.arrow));

        EXPECT_EQ (p().sampleManager.getCurrentVariationName (lane), list[position (c.expected)]) << c.arrow << " from " << c.current;
        EXPECT_TRUE (p().kitModified.load());
        EXPECT_EQ (notices.count, 1);
    }
}

TEST_F (VariationTest, MenuListsDisplayNamesTicksTheCurrentOneAndLoadsTheChoiceWithAllRoundRobins)
{
    // Entry 1 is neither the first nor the one chosen later, so both the tick and the load are
    // told apart from defaults.
    makeCurrent (1);
    auto& selectDrum = fixture->element ("select_drum");
    auto* menu = pressForMenu (selectDrum);
    ASSERT_NE (menu, nullptr);
    // A reference into the menu, so the items are compared before choose dismisses it.
    const auto& items = DropdownMenuTestAccess (*menu).items();

    EXPECT_EQ (menu->minWidth, selectDrum.width);
    EXPECT_EQ (menu->maxHeight, 400);
    EXPECT_FALSE (menu->openUpwards);
    ASSERT_EQ ((int) items.size(), list.size());

    const auto& names = p().sampleManager.displayNames;

    for (int i = 0; i < list.size(); ++i)
    {
        // A variation without a display name is listed under its plain name.
        const auto found = names.find (list[i]);
        EXPECT_EQ (items[(size_t) i].text, found != names.end() ? found->second : list[i]);
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_EQ (items[(size_t) i].ticked, i == 1);
    }

    choose (*menu, 2);

    auto& library = p().sampleManager;
    EXPECT_EQ (library.getCurrentVariationName (lane), list[2]);
    EXPECT_TRUE (p().kitModified.load());

    // Every round robin is there at once (the arrows' set-up loaded only the first).
    const juce::ScopedLock sl (library.lock);
    // Counting starts at round robin 1, since slot 0 is filled by the first load as well. Anything
    // above zero shows that the later ones were loaded. The lock stays held to the end of the
    // test, while the slots are read.
    int roundRobins = 0;
    for (const auto& articulation : library.lanes[lane].articulations)
        for (const auto& layer : articulation.slots)
            for (int rr = 1; rr < SampleManager::MAX_ROUND_ROBINS; ++rr)
                roundRobins += layer[rr].sound != nullptr ? 1 : 0;
    EXPECT_GT (roundRobins, 0);
}

TEST (VariationEmpty, WithoutSamplesTheArrowsAndMenuDoNothing)
{
    EditorFixture f (Content::presets);
    HostNotices notices (f.processor());

    click (f.element ("drum_inc"));
    click (f.element ("drum_dec"));
    // The press must open no menu at all, rather than an empty one.
    EXPECT_EQ (pressForMenu (f.element ("select_drum")), nullptr);
    EXPECT_EQ (notices.count, 0);
}

//==============================================================================
class LaneMenuTest : public ::testing::Test
{
protected:
    EditorFixture f { Content::presets };
    // Declared after the fixture because members are built in order and this reference is taken
    // from it.
    PluginProcessor& p = f.processor();
};

TEST_F (LaneMenuTest, StepTypeMenuSetsOneLaneOrWithShiftAllLanes)
{
    // Gives neighbouring lanes different types: lanes 0 to 5 get 0, 1, 2, 3, 0, 1. A menu that
    // reads the wrong neighbour's type then ticks the wrong entry.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        p.laneStepType[lane].set (lane % 4);

    // Each lane's menu ticks its type; the two lowest lanes open above their element.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto* menu = pressForMenu (f.element (EditorTables::laneElement (lane, "param_menu")));
        ASSERT_NE (menu, nullptr);
        juce::String expected;
        // Matches the text of describeItems: label, colon, id, and a star on the ticked entry. The
        // ids here are the types themselves and start at 0; for lane 5 the star is on type 1.
        for (int type = 0; type < 4; ++type)
            expected << (type > 0 ? " | " : "") << EditorTables::stepTypeLabels[type] << ":" << type << (type == lane % 4 ? "*" : "");

        EXPECT_EQ (describeItems (DropdownMenuTestAccess (*menu).items()), expected.toStdString());
        EXPECT_EQ (menu->openUpwards, lane >= 8) << lane;
        EXPECT_EQ (menu->allModeLabel, "ALL LANES");
        EXPECT_FALSE (DropdownMenuTestAccess (*menu).allMode());
        // Dismissed and cleared away before the next lane is pressed, so that openMenu cannot
        // return this one.
        menu->dismiss();
        EditorFixture::runMessages (0);
    }

    {
        HostNotices notices (p);
        auto* menu = pressForMenu (f.element (EditorTables::laneElement (4, "param_menu")));
        ASSERT_NE (menu, nullptr);
        choose (*menu, 3);

        // Lane 4 goes from 0 to 3, and the others must still have the pattern from above.
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            EXPECT_EQ (p.laneStepType[lane].get(), lane == 4 ? 3 : lane % 4) << lane;

        EXPECT_EQ (f.element (EditorTables::laneElement (4, "param_menu")).textContent, "TUNE");
        ASSERT_NE (f.editor().getStepLane (4), nullptr);
        // The choice has to reach the label and the lane's step display as well as the stored
        // type.
        EXPECT_EQ (f.editor().getStepLane (4)->paramMode, 3);
        EXPECT_EQ (notices.count, 1);
    }

    {
        HostNotices notices (p);
        // Shift at the moment of the press opens the menu with the all-lanes mode already on; the
        // choice itself is made without a modifier.
        auto* menu = pressForMenu (f.element (EditorTables::laneElement (6, "param_menu")), WidgetHarness::shift);
        ASSERT_NE (menu, nullptr);
        EXPECT_TRUE (DropdownMenuTestAccess (*menu).allMode());
        choose (*menu, 2);

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            EXPECT_EQ (p.laneStepType[lane].get(), 2) << lane;
            EXPECT_EQ (f.element (EditorTables::laneElement (lane, "param_menu")).textContent, "SPREAD") << lane;
            ASSERT_NE (f.editor().getStepLane (lane), nullptr);
            EXPECT_EQ (f.editor().getStepLane (lane)->paramMode, 2) << lane;
            EXPECT_TRUE (f.editor().getStepLane (lane)->bipolar) << lane;
        }
        // One notice comes for each lane, even for lanes 2 and 6, which had type 2 before the
        // choice.
        EXPECT_EQ (notices.count, DrumConstants::NUM_LANES);
    }
}

TEST_F (LaneMenuTest, OutputMenuOffersEightBusesAndLabelsTheChoice)
{
    const int lane = 3;
    f.editor().showSelectedDrum (lane);

    struct Case
    {
        int routing;
        int chooseIndex;
        int expectedRouting;
        const char* expectedLabel;
    };

    // The tick follows the routing; buses 8 and 9 are not offered, so nothing is ticked for them.
    const Case cases[] = { { 2, 0, 0, "MAIN" }, { 9, 7, 7, "15/16" }, { 8, 4, 4, "9/10" }, { 0, 1, 1, "3/4" } };

    // The routing is stored directly, so the menu has to read it when it opens. Index 7 then gives
    // outputs 2 * 7 + 1 and the next, "15/16".
    for (const auto& c : cases)
    {
        p.outputRouting[(size_t) lane].store (c.routing);
        auto* menu = pressForMenu (f.element ("output"));
        ASSERT_NE (menu, nullptr);

        juce::String expected;
        // Bus 0 reads "Main" in the list but "MAIN" on the element. The ids are one above the bus.
        // With a routing of 8 or 9 the loop meets no match, and no star is written.
        for (int bus = 0; bus < 8; ++bus)
            expected << (bus > 0 ? " | " : "") << (bus == 0 ? "Main" : EditorTables::outputLabels[bus]) << ":" << (bus + 1)
                     << (bus == c.routing ? "*" : "");
        EXPECT_EQ (describeItems (DropdownMenuTestAccess (*menu).items()), expected.toStdString());

        HostNotices notices (p);
        choose (*menu, c.chooseIndex);

        EXPECT_EQ (p.outputRouting[(size_t) lane].load(), c.expectedRouting);
        EXPECT_EQ (f.element ("output").textContent, c.expectedLabel);
        EXPECT_EQ (notices.count, 1);

        // Just the selected lane may be routed; the others keep the 0 they started with.
        for (int other = 0; other < DrumConstants::NUM_LANES; ++other)
            if (other != lane)
                EXPECT_EQ (p.outputRouting[(size_t) other].load(), 0) << other;
    }
}

TEST_F (LaneMenuTest, SwingMenuSetsTheDivisionAndItsLabel)
{
    // Division 2 is the third entry, hence the star at id 3. Setting it directly leaves the beat
    // unmodified, as the assertion before the choice confirms, so the flag seen later comes from
    // the menu.
    p.swingDivision.set (2);
    auto* menu = pressForMenu (f.element ("swing_menu"));
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (describeItems (DropdownMenuTestAccess (*menu).items()), "1/4:1 | 1/8:2 | 1/16:3* | 1/32:4");

    ASSERT_FALSE (p.beatModified.load());
    HostNotices notices (p);
    choose (*menu, 3);

    EXPECT_EQ (p.swingDivision.get(), 3);
    EXPECT_EQ (f.element ("swing_menu").textContent, "1/32");
    EXPECT_TRUE (p.beatModified.load());
    EXPECT_EQ (notices.count, 1);
}

TEST_F (LaneMenuTest, ReverbMenuListsTheImpulsesAndSetsTheParameterInOneGesture)
{
    auto* reverbType = p.parameters.getParameter ("reverbType");
    ASSERT_NE (reverbType, nullptr);
    // The test chooses index 3, so at least four impulses have to exist.
    ASSERT_GE (p.irList.size(), 4u);
    // The parameter takes normalised values, so index 1 is converted first. It is the entry
    // expected to be ticked.
    reverbType->setValueNotifyingHost (reverbType->convertTo0to1 (1.0f));

    auto* menu = pressForMenu (f.element ("reverb_menu"));
    ASSERT_NE (menu, nullptr);
    const auto& items = DropdownMenuTestAccess (*menu).items();
    // Fatal on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ (items.size(), p.irList.size());

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].text, p.irList[i].displayName);
        EXPECT_EQ (items[i].id, (int) i + 1);
        EXPECT_EQ (items[i].ticked, i == 1);
    }

    struct GestureLog final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { events.add ("set"); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray events;
    } log;

    // Added after the start value is set and removed before the log goes out of scope, so it hears
    // the choice alone. One "set" between "begin" and "end" means the parameter goes to index 3
    // directly, without passing through 2.
    reverbType->addListener (&log);
    choose (*menu, 3);
    reverbType->removeListener (&log);

    EXPECT_EQ (log.events.joinIntoString (" "), "begin set end");
    EXPECT_EQ ((int) reverbType->convertFrom0to1 (reverbType->getValue()), 3);
}
