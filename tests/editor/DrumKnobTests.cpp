// The selected drum's knobs, the punch/grit/bloom link and the drum tabs, on the wired editor.
#include "editor/EditorTables.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Content = EditorFixture::Content;

/** What the host hears of some parameters: gesture starts and ends and value changes, in order. */
class HostLog final : private juce::AudioProcessorParameter::Listener
{
public:
    // An id that names no parameter is skipped, so it adds no events and nothing is stored for it.
    // The log hears what happens from here on, so tests build it after their set-up writes.
    HostLog (PluginProcessor& p, juce::StringArray ids) : processor (p)
    {
        for (const auto& id : ids)
            if (auto* parameter = processor.parameters.getParameter (id))
            {
                parameter->addListener (this);
                watched.push_back (parameter);
            }
    }

    // Leaves exactly the parameters joined in the constructor. They belong to the processor, so
    // the log has to go first; as a local in a test whose fixture is a member, it does.
    ~HostLog() override
    {
        for (auto* parameter : watched)
            parameter->removeListener (this);
    }

    // Reads like "begin grit_2", "set grit_2", "end grit_2". No lock guards it, so the watched
    // parameters must be written from the test's own thread.
    juce::StringArray events;

private:
    // The callbacks carry just the parameter's index, so the id is looked up among the watched
    // parameters. A "?" in the events would show an index that is not among them.
    juce::String idOf (int index) const
    {
        for (auto* parameter : watched)
            if (parameter->getParameterIndex() == index)
                return parameter->paramID;
        return "?";
    }

    // The value is left out because the tests compare order, not amounts. DrumTabs searches for
    // this "set " prefix.
    void parameterValueChanged (int index, float) override { events.add ("set " + idOf (index)); }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.add ((starting ? "begin " : "end ") + idOf (index));
    }

    PluginProcessor& processor;
    std::vector<juce::RangedAudioParameter*> watched;
};

/** A drag step of a knob by the user: the knob is held while its value moves. */
void dragKnobTo (juce::Slider& knob, float normalised)
{
    // The hold has to surround the value change: the link tests expect the other levels to follow
    // a knob the user holds. The release afterwards keeps later parameter writes from counting as
    // part of the drag.
    PluginEditor::setHeldComponentForTests (&knob, true);
    // The level is a position from 0 to 1 along the knob, turned into the knob's own units. The
    // synchronous notification makes the listeners run before the hold ends on the next line.
    knob.setValue (knob.proportionOfLengthToValue (normalised), juce::sendNotificationSync);
    PluginEditor::setHeldComponentForTests (nullptr, false);
}

void clickTab (FigmaElement& tab)
{
    WidgetHarness::Mouse (tab).click (10.0f, 10.0f);
}

/** A double click as the framework reports it: press, release, press, release, double click. */
void doubleClickTab (FigmaElement& tab)
{
    // Both clicks take their full effect before the double click arrives. On a muted drum the
    // first one already unmutes everything, as the click cases of DrumTabs show, and the double
    // click must still end in a solo.
    clickTab (tab);
    clickTab (tab);
    const juce::Point<float> at (10.0f, 10.0f);
    tab.mouseDoubleClick (WidgetHarness::makeEvent (tab, at, WidgetHarness::none, at, false));
}

// Builds a lane's parameter id: "mute" and 3 give "mute_3".
juce::String laneID (const char* base, int lane) { return juce::String (base) + "_" + juce::String (lane); }

/** Bit i set: lane i muted. */
int muteMask (EditorFixture& f)
{
    // Lanes 2 and 5 muted give 4 + 32 = 36, written 0b0000100100 in the cases. A switch counts as
    // on above the middle of its normalised range.
    int mask = 0;
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        if (f.normalised (laneID ("mute", lane)) > 0.5f)
            mask |= 1 << lane;
    return mask;
}

void setMutes (EditorFixture& f, int mask)
{
    // Every lane is written, the clear bits too, so the result does not depend on the mutes
    // before.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        f.setNormalised (laneID ("mute", lane), (mask >> lane) & 1 ? 1.0f : 0.0f);
}

// Base of the plain tests and of the three parameterised suites below, which add their case type
// through WithParamInterface.
class DrumKnobs : public ::testing::Test
{
protected:
    // The held component is set through a static function and is not tied to this fixture's
    // editor, so it is cleared here, where GoogleTest comes even after a fatal assertion.
    void TearDown() override { PluginEditor::setHeldComponentForTests (nullptr, false); }

    /** Sets a drum's three mic levels, then selects it as a tab click does. */
    void startOnLane (int lane, float punch, float grit, float bloom)
    {
        // The levels are in place before the tab is selected, so the knobs take them over on
        // selection. Callers that need the link switch it on afterwards, or these writes would
        // happen under an active link.
        f.setNormalised (laneID ("punch", lane), punch);
        f.setNormalised (laneID ("grit", lane), grit);
        f.setNormalised (laneID ("bloom", lane), bloom);
        EditorTestAccess { f.editor() }.drumTabClicked (lane);
    }

    // A member, so each test gets its own editor and processor and no level, mute or selection
    // carries over.
    EditorFixture f { Content::none };
};
} // namespace

//==============================================================================
TEST_F (DrumKnobs, AnotherDrumTakesOverTheKnobs)
{
    // One knob serves all drums; selecting a lane changes the parameter behind it, so this
    // reference stays valid through the test.
    auto& tune = f.knob ("drum_tune");
    f.processor().micLinkEnabled.store (true);
    f.setNormalised ("tune_6", 0.25f);

    EditorTestAccess { f.editor() }.drumTabClicked (6);
    EXPECT_DOUBLE_EQ (tune.getValue(), tune.proportionOfLengthToValue (0.25)) << "the knob shows the new drum at once";

    // On a range of -1 to 1 the value 0.5 sits at (0.5 + 1) / 2 = 0.75, which is what tune_6 must
    // hold.
    tune.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (f.normalised ("tune_6"), 0.75f);
    EXPECT_FLOAT_EQ (f.normalised ("tune_0"), 0.5f) << "the previous drum is no longer written";

    // The opposite direction: a change of the old lane's parameter must not move the knob, which
    // keeps the 0.5 set above.
    f.setNormalised ("tune_0", 1.0f);
    EXPECT_DOUBLE_EQ (tune.getValue(), 0.5) << "nor followed";

    // The previous drum's levels are no longer linked either.
    const float grit0 = f.normalised ("grit_0");
    // Punch and grit of lane 6 start level, so a linked move by the same amount takes grit_6 to
    // 0.9 as well, while grit_0 keeps the value read before the drag.
    dragKnobTo (f.knob ("drum_punch"), 0.9f);
    EXPECT_FLOAT_EQ (f.normalised ("grit_0"), grit0);
    EXPECT_FLOAT_EQ (f.normalised ("grit_6"), 0.9f);

    // The index the editor reports for a knob has to change with the lane too, or the host would
    // be pointed at the previous drum's parameter.
    for (const auto& row : EditorTables::drumKnobs)
        EXPECT_EQ (f.editor().getControlParameterIndex (f.knob (row.knob)),
                   f.processor().parameters.getParameter (laneID (row.parameterBase, 6))->getParameterIndex())
            << row.knob;
}

TEST_F (DrumKnobs, PanReturnsToItsDefault)
{
    auto& pan = f.knob ("drum_pan");
    EXPECT_DOUBLE_EQ (pan.getMinimum(), -1.0);
    EXPECT_DOUBLE_EQ (pan.getMaximum(), 1.0);

    auto* parameter = f.processor().parameters.getParameter ("pan_0");
    // Stretches the normalised default over -1 to 1, so a default of 0.5 would be 0. Taking it
    // from the parameter keeps the test valid if the default changes.
    const double expected = -1.0 + 2.0 * (double) parameter->getDefaultValue();

    // Moved to the far right first, so that a reset which does nothing cannot pass. The same is
    // done before the Alt-click.
    pan.setValue (1.0, juce::sendNotificationSync);
    const juce::Point<float> at (10.0f, 10.0f);
    pan.mouseDoubleClick (WidgetHarness::makeEvent (pan, at, WidgetHarness::none, at, false));
    EXPECT_NEAR (pan.getValue(), expected, 1.0e-6);

    pan.setValue (1.0, juce::sendNotificationSync);
    WidgetHarness::Mouse (pan).click (10.0f, 10.0f, WidgetHarness::alt);
    EXPECT_NEAR (pan.getValue(), expected, 1.0e-6);
    EXPECT_NEAR (f.normalised ("pan_0"), parameter->getDefaultValue(), 1.0e-6);
}

//==============================================================================
struct LinkCase
{
    const char* what;
    bool linkOn;
    float punch, grit, bloom;
    std::vector<float> punchDrag; // successive levels of one drag
    float gritAfter, bloomAfter;
};

// GoogleTest finds this function by its name and prints the case's description instead of its raw
// bytes.
void PrintTo (const LinkCase& c, std::ostream* os) { *os << c.what; }

class MicLink : public DrumKnobs, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P (MicLink, MovesTheOtherLevelsByTheDraggedChange)
{
    const auto& c = GetParam();
    startOnLane (2, c.punch, c.grit, c.bloom);
    // Set after startOnLane, so the starting levels are written before the case's link state
    // applies.
    f.processor().micLinkEnabled.store (c.linkOn);

    // Each step starts from the levels the one before it left, clamped ones included.
    for (float level : c.punchDrag)
        dragKnobTo (f.knob ("drum_punch"), level);

    EXPECT_NEAR (f.normalised ("grit_2"), c.gritAfter, 1.0e-5) << c.what;
    EXPECT_NEAR (f.normalised ("bloom_2"), c.bloomAfter, 1.0e-5) << c.what;
    EXPECT_NEAR (f.normalised ("grit_0"), 0.5f, 1.0e-6) << "another drum's levels stay";
}

// The dragged change is added to each level and clamped to 0 and 1. From 0.5 to 0.6 adds 0.1, so
// 0.3 becomes 0.4. Pinned, 0.95 stops at 1.0, and the way back takes 0.1 from there: 0.9, not the
// original 0.95. At the bottom, minus 0.2 turns 0.05 into 0 and 0.5 into 0.3.
INSTANTIATE_TEST_SUITE_P (
    Cases, MicLink,
    ::testing::Values (LinkCase { "link on", true, 0.5f, 0.3f, 0.7f, { 0.6f }, 0.4f, 0.8f },
                       LinkCase { "link off", false, 0.5f, 0.3f, 0.7f, { 0.6f }, 0.3f, 0.7f },
                       LinkCase { "pinned at the top", true, 0.5f, 0.95f, 0.2f, { 0.6f }, 1.0f, 0.3f },
                       LinkCase { "pinned, then back down", true, 0.5f, 0.95f, 0.2f, { 0.6f, 0.5f }, 0.9f, 0.2f },
                       LinkCase { "pinned at the bottom", true, 0.5f, 0.05f, 0.5f, { 0.3f }, 0.0f, 0.3f },
                       LinkCase { "a change below a millionth", true, 0.5f, 0.3f, 0.7f, { 0.5000004f }, 0.3f, 0.7f }));

TEST_F (DrumKnobs, EachLinkedWriteIsItsOwnGesture)
{
    startOnLane (2, 0.5f, 0.3f, 0.7f);
    f.processor().micLinkEnabled.store (true);

    // Punch is not watched, so its own events stay out of the expected text, which also fixes the
    // order: grit is finished before bloom begins.
    HostLog log (f.processor(), { "grit_2", "bloom_2" });
    dragKnobTo (f.knob ("drum_punch"), 0.6f);

    EXPECT_EQ (log.events.joinIntoString (", "), "begin grit_2, set grit_2, end grit_2, begin bloom_2, set bloom_2, end bloom_2");
}

TEST_F (DrumKnobs, TurningTheLinkOnMovesNothing)
{
    startOnLane (1, 0.5f, 0.3f, 0.7f);
    // Punch moves by 0.4 with the link off. Were that difference caught up when the link goes on,
    // grit would jump to 0.7 and bloom to 1.0.
    f.setNormalised ("punch_1", 0.9f);
    clickTab (f.element ("link"));
    ASSERT_TRUE (f.processor().micLinkEnabled.load());

    EXPECT_FLOAT_EQ (f.normalised ("grit_1"), 0.3f);
    EXPECT_FLOAT_EQ (f.normalised ("bloom_1"), 0.7f);
}

/** Levels changed between drags: the next drag measures from where the knob stood when it began. */
struct ChangedMeanwhile
{
    const char* what;
    // A plain function pointer, so the lambdas in the cases capture nothing and get the fixture
    // and the punch knob as arguments.
    void (*change) (EditorFixture&, juce::Slider& punch);
};

void PrintTo (const ChangedMeanwhile& c, std::ostream* os) { *os << c.what; }

class MicLinkAfterOutsideChange : public DrumKnobs, public ::testing::WithParamInterface<ChangedMeanwhile>
{
};

TEST_P (MicLinkAfterOutsideChange, FirstStepMeasuresFromTheDragsStart)
{
    startOnLane (3, 0.8f, 0.3f, 0.4f);
    f.processor().micLinkEnabled.store (true);
    auto& punch = f.knob ("drum_punch");

    GetParam().change (f, punch);
    // Two of the changes switch the link off, so it goes on again here for all of them before the
    // drag.
    f.processor().micLinkEnabled.store (true);
    // Read after the change, since each one leaves punch elsewhere. From 0.2 the drag goes to
    // 0.15, which takes 0.05 from grit and bloom. Measured from the old 0.8 it would be 0.65, and
    // both would drop to 0.
    const float start = f.normalised ("punch_3");
    // Without a clear distance from 0.8, a stale starting point and the right one would give
    // nearly the same result and the test would prove little.
    ASSERT_GT (std::abs (start - 0.8f), 0.05f) << "the change moved the level";
    ASSERT_NEAR (f.normalised ("grit_3"), 0.3f, 1.0e-6) << "nothing linked yet";

    dragKnobTo (punch, start - 0.05f);

    EXPECT_NEAR (f.normalised ("grit_3"), 0.25f, 1.0e-5) << GetParam().what;
    EXPECT_NEAR (f.normalised ("bloom_3"), 0.35f, 1.0e-5) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P (
    Changes, MicLinkAfterOutsideChange,
    ::testing::Values (
        ChangedMeanwhile { "automation", [] (EditorFixture& f, juce::Slider&) { f.setNormalised ("punch_3", 0.2f); } },
        ChangedMeanwhile { "automation from another thread",
                           [] (EditorFixture& f, juce::Slider&) {
                               // The join makes sure the write is done; running the messages then
                               // delivers updates that were posted to the message thread because
                               // the write came from another one.
                               std::thread ([&f] { f.setNormalised ("punch_3", 0.2f); }).join();
                               EditorFixture::runMessages (0);
                           } },
        ChangedMeanwhile { "a reset to the default by Ctrl-click while the link was off",
                           [] (EditorFixture& f, juce::Slider& punch) {
                               f.processor().micLinkEnabled.store (false);
                               // The link is off, so the reset moves punch alone. The assertion on
                               // grit in the test body relies on that.
                               WidgetHarness::Mouse (punch).click (10.0f, 10.0f, WidgetHarness::ctrl);
                           } },
        ChangedMeanwhile { "a drag while the link was off",
                           [] (EditorFixture& f, juce::Slider& punch) {
                               f.processor().micLinkEnabled.store (false);
                               // A drag that moves nothing else must still count as the knob's
                               // latest position when the link is used next.
                               dragKnobTo (punch, 0.2f);
                           } }));

//==============================================================================
enum class Gesture
{
    click,
    doubleClick
};

struct TabCase
{
    const char* what;
    int mutedBefore; // bit per lane
    Gesture gesture;
    int lane;
    int mutedAfter;
};

void PrintTo (const TabCase& c, std::ostream* os) { *os << c.what; }

class DrumTabs : public DrumKnobs, public ::testing::WithParamInterface<TabCase>
{
};

// One bit for each lane. Taking a single bit out, as in allLanes & ~(1 << 4), means every drum but
// lane 4 is muted: lane 4 is soloed.
constexpr int allLanes = (1 << DrumConstants::NUM_LANES) - 1;

TEST_P (DrumTabs, SelectMuteAndSolo)
{
    const auto& c = GetParam();
    setMutes (f, c.mutedBefore);

    // Built after setMutes, so the log holds what the click writes and not the set-up.
    HostLog log (f.processor(), { "mute_0", "mute_1", "mute_2", "mute_3", "mute_4", "mute_5", "mute_6", "mute_7", "mute_8", "mute_9" });
    auto& tab = f.element (EditorTables::drumTabs[c.lane]);

    if (c.gesture == Gesture::click)
        clickTab (tab);
    else
        doubleClickTab (tab);

    EXPECT_EQ (muteMask (f), c.mutedAfter) << c.what;
    // The selection is kept in both the editor and the processor, and the two have to agree.
    EXPECT_EQ (f.editor().getSelectedDrum(), c.lane) << c.what;
    EXPECT_EQ (f.processor().selectedDrumLane.load(), c.lane) << c.what;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        EXPECT_EQ (f.element (EditorTables::drumTabs[lane]).toggled, lane == c.lane) << c.what << ", tab " << lane;

    // Every mute write is one gesture of its own.
    for (int i = 0; i < log.events.size(); ++i)
    {
        if (log.events[i].startsWith ("set "))
        {
            const auto id = log.events[i].fromFirstOccurrenceOf (" ", false, false);
            // Guards the look at both neighbours. A write needs its own begin directly before it
            // and its own end directly after it, so one gesture around several mutes would fail.
            ASSERT_GT (i, 0);
            ASSERT_LT (i + 1, log.events.size());
            EXPECT_EQ (log.events[i - 1], "begin " + id) << c.what;
            EXPECT_EQ (log.events[i + 1], "end " + id) << c.what;
        }
    }
}

// A click on lane 5 with lanes 2 and 5 muted clears both mutes; on lane 3, which plays, it leaves
// them alone. For the last case lane 0 plays alone and lane 6 is double clicked: the first click
// unmutes all, and the double click leaves lane 6 as the one that plays.
INSTANTIATE_TEST_SUITE_P (
    Cases, DrumTabs,
    ::testing::Values (TabCase { "click on a muted drum unmutes all", 0b0000100100, Gesture::click, 5, 0 },
                       TabCase { "click on a playing drum changes no mute", 0b0000100100, Gesture::click, 3, 0b0000100100 },
                       TabCase { "click on the selected drum keeps it on", 0, Gesture::click, 0, 0 },
                       TabCase { "double click solos a playing drum", 0b0000000010, Gesture::doubleClick, 4,
                                 allLanes & ~(1 << 4) },
                       TabCase { "double click on the only playing drum unmutes all", allLanes & ~(1 << 7),
                                 Gesture::doubleClick, 7, 0 },
                       TabCase { "double click on a muted drum solos it", 0b0000001000, Gesture::doubleClick, 3,
                                 allLanes & ~(1 << 3) },
                       TabCase { "double click with nine muted, this one among them, solos it", allLanes & ~(1 << 0),
                                 Gesture::doubleClick, 6, allLanes & ~(1 << 6) }));

TEST_F (DrumKnobs, SelectingADrumShowsItsOutput)
{
    // Stored before the selection, so the label has to come from selecting the drum. Bus n covers
    // outputs 2n + 1 and 2n + 2: 3 reads "7/8" and 9 reads "19/20".
    f.processor().outputRouting[4].store (3);
    f.processor().outputRouting[8].store (9);

    // The keyboard and a played note select drums through the same path as a tab click.
    f.editor().showSelectedDrum (4);
    EXPECT_EQ (f.element ("output").textContent, "7/8");
    EXPECT_TRUE (f.element ("tom2_tab").toggled);
    EXPECT_EQ (f.processor().selectedDrumLane.load(), 4);

    f.editor().showSelectedDrum (8);
    EXPECT_EQ (f.element ("output").textContent, "19/20");
    EXPECT_FALSE (f.element ("tom2_tab").toggled);
    EXPECT_EQ (f.editor().getControlParameterIndex (f.knob ("drum_punch")),
               f.processor().parameters.getParameter ("punch_8")->getParameterIndex());
}

TEST_F (DrumKnobs, TheLinkSwitchStoresItsState)
{
    auto& link = f.element ("link");
    // The link is off in a fresh processor, so the first click turns it on and the second off
    // again.
    clickTab (link);
    EXPECT_TRUE (f.processor().micLinkEnabled.load());
    clickTab (link);
    EXPECT_FALSE (f.processor().micLinkEnabled.load());
}
