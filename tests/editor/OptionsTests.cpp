// The options menu on the wired editor with the factory presets: its entries, the save dialogs
// (typed names, refusals, a write that fails), the favourite copy, initialise and the resets, zoom,
// the mapping page and the user manual.
#include "presets/HelpPages.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/OpenMenu.h"
#include "support/ParameterAccess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedNativeDialogs.h"
#include "support/StandInLauncher.h"
#include "support/TempFolder.h"
#include "support/WidgetHarness.h"

#include <functional>

#include <gtest/gtest.h>

namespace
{
using Content = EditorFixture::Content;

// Each id is the number after the entry's colon in the menu text that
// EntriesForTheStandaloneAppAndForAHost expects, so the two must change together. Most tests hand
// an id straight to optionChosen; ChoosingFromTheMenuReachesTheEntry is the one that picks an
// entry in the opened menu.
constexpr int initialiseId = 1, resetSoundDesignId = 2, resetDrumDetailsId = 3, saveBeatAsId = 4, saveKitAsId = 5,
              manualId = 6, mappingPageId = 7, favouriteId = 8;

void click (FigmaElement& element) { WidgetHarness::Mouse (element).click (4.0f, 4.0f); }

// Joins the loader thread first and runs the messages second. In the other order, whatever the
// thread posts just before it ends would still be queued when the checks run.
void waitForLoad (EditorFixture& f)
{
    // A null pointer means there is no thread to wait for. The wait is bounded at 60 seconds, so a
    // load that hangs cannot block the run for good.
    if (f.processor().loaderThread != nullptr)
        f.processor().loaderThread->waitForThreadToExit (60000);

    EditorFixture::runMessages (0);
}

/** A parameter's default in its own range. */
float defaultOf (PluginProcessor& p, const char* id)
{
    // The cast is needed because getParameter returns the base class, which has no conversion from
    // the normalised range.
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id));
    // The default comes normalised to 0..1 and is mapped back: 0.5 in a linear range of 0 to 2
    // gives 1.0. An id that names no ranged parameter gives -100 instead of a null access.
    return parameter != nullptr ? parameter->convertFrom0to1 (parameter->getDefaultValue()) : -100.0f;
}

/** A key press as the text editor takes it from the keyboard; it hands Return and Escape on
    through a posted message. */
void press (juce::TextEditor& field, int key)
{
    // The key goes straight to the field's handler, so the field needs no keyboard focus. Without
    // the message run that follows, Return or Escape would not have reached the dialog when this
    // returns.
    field.keyPressed (juce::KeyPress (key));
    EditorFixture::runMessages (0);
}

// Counts the notices whatever their type. The count is atomic so that a notice from a thread other
// than the test's is still counted correctly.
struct RecordingListener final : PluginProcessor::StateListener
{
    void stateChanged (PluginProcessor::StateChangeType) override { ++notices; }
    std::atomic<int> notices { 0 };
};

/** Dialogs first, so even the samples prompt of the construction is recorded, not shown. */
class OptionsTest : public ::testing::Test
{
protected:
    // Lets the load begun by the fixture finish and then forgets the boxes recorded so far. Each
    // test therefore starts with an empty list and may expect an exact number of boxes.
    OptionsTest()
    {
        waitForLoad (f);
        dialogs.boxes.clear();
    }

    ScopedNativeDialogs dialogs;
    EditorFixture f { Content::presets };
    // This reference and the access object below are taken from the fixture, so both have to be
    // declared after it: members are constructed in the order of declaration.
    PluginProcessor& p = f.processor();
    // Bound to the editor that exists at construction. A test that closes the editor must make its
    // calls through this object first.
    EditorTestAccess access { f.editor() };

    juce::TextEditor& field (const char* name)
    {
        auto* editor = f.design().getTextEditor (name);
        EXPECT_NE (editor, nullptr) << name;
        return *editor;
    }

    bool visible (const char* name) { return f.element (name).isVisible(); }
    juce::File beats() const { return p.getBeatsDirectory(); }
};
} // namespace

//==============================================================================
TEST (OptionsMenu, EntriesForTheStandaloneAppAndForAHost)
{
    // Each entry reads as label, colon, id; a separator is an empty label with id 0, and a submenu
    // puts its entries in brackets. The ids are not in menu order: 8 comes before 7, and 7 before
    // 6.
    const std::string common = "Initialize:1 | Reset Sound Design:2 | Reset All Drum Details:3 | :0 | Save Beat As...:4 | "
                               "Save Kit As...:5 | Favorite Beat:8 | :0 | MIDI Mapping...:7 | User Manual:6 | "
                               "Zoom[75%:101 | 100%:102 | 125%:103 | 150%:104]";

    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        EditorFixture f (Content::none, wrapper);
        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;

        // Pressing the button is enough to open the menu; no release is sent.
        WidgetHarness::Mouse (f.element ("options")).down (4.0f, 4.0f);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        DropdownMenuTestAccess m (*menu);

        // The standalone app has one more group with id 20 for the audio devices, which in a
        // plugin are the host's business.
        EXPECT_EQ (describeItems (m.items()), common + (standalone ? " | :0 | Audio/MIDI Settings...:20" : ""));

        for (const auto& item : m.items())
            EXPECT_TRUE (item.enabled && ! item.ticked && ! item.bold) << item.text;

        EXPECT_EQ (menu->minWidth, 0);
        EXPECT_EQ (menu->maxHeight, 0);
        EXPECT_EQ (menu->yOffset, 3.0f);
        EXPECT_EQ (menu->rightMargin, 3);
        EXPECT_FALSE (menu->openUpwards);
        // The menu is closed and its messages are run while this pass's fixture still lives, so
        // that nothing of it is left when the next pass looks for an open menu.
        menu->dismiss();
        EditorFixture::runMessages (0);
    }
}

TEST_F (OptionsTest, ChoosingFromTheMenuReachesTheEntry)
{
    WidgetHarness::Mouse (f.element ("options")).down (4.0f, 4.0f);
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);
    DropdownMenuTestAccess (*menu).choose (5); // Save Kit As...
    EditorFixture::runMessages (0);

    EXPECT_TRUE (visible ("save_kit_as_dialog"));
    EXPECT_FALSE (visible ("save_beat_as_dialog"));
    // This flag tells which kind Return will save, so it has to follow the dialog that was opened.
    EXPECT_FALSE (access.saveDialogIsBeat());
}

TEST_F (OptionsTest, ZoomSizesTheWindowFromTheDesignAtTheDrawerState)
{
    // The sizes come from a design 1000 wide and 918 high with the drawer open, or 798 high with
    // it closed. Id 103 is 125 %, hence 1250 wide; id 101 with the drawer closed gives 798 x 0.75
    // = 598.5, which rounds to the even 598.
    struct Case
    {
        int id;
        bool drawerOpen;
        int width, height;
    };

    // Heights round half to even: 918 x 1.25 = 1147.5, 798 x 1.25 = 997.5, 918 x 0.75 = 688.5.
    const Case cases[] = {
        { 103, true, 1250, 1148 },
        { 103, false, 1250, 998 },
        { 101, true, 750, 688 },
        { 104, true, 1500, 1377 },
        { 102, false, 1000, 798 },
        { 101, false, 750, 598 },
    };

    for (const auto& c : cases)
    {
        // The drawer state is stored before the zoom is chosen, because the height is worked out
        // from it at that moment.
        p.keyboardVisible.store (c.drawerOpen);
        access.optionChosen (c.id);
        EXPECT_EQ (f.editor().getWidth(), c.width) << c.id << (c.drawerOpen ? " open" : " closed");
        EXPECT_EQ (f.editor().getHeight(), c.height) << c.id << (c.drawerOpen ? " open" : " closed");
        // The scale is the width over the design's 1000, so 1250 gives 1.25. It does not depend on
        // the drawer.
        EXPECT_NEAR (f.design().uiScale, c.width / 1000.0f, 1e-6f);
    }

    // Ids outside the menu change nothing.
    for (const int id : { 0, 9, 100, 105, 21 })
        access.optionChosen (id);

    // The last case left the window at 75 %, which is 750 wide. Had one of these ids been taken as
    // another zoom step, the width would differ.
    EXPECT_EQ (f.editor().getWidth(), 750);
}

//==============================================================================
TEST_F (OptionsTest, TheDialogOffersTheCurrentNameWithoutItsFolderAndReturnSavesIntoTheUserFolder)
{
    // The name carries a folder so that the test can tell what becomes of it: the dialog offers
    // the part after the slash, and the save goes to User Beats instead of Rock.
    p.currentBeatName = juce::String ("Rock/Groove");
    access.optionChosen (saveBeatAsId);

    EXPECT_TRUE (visible ("save_beat_as_dialog"));
    auto& input = field ("save_beat_as_text_input");
    EXPECT_EQ (input.getText(), "Groove");
    // The whole name is selected, so the first key typed replaces it.
    EXPECT_EQ (input.getHighlightedText(), "Groove");
    EXPECT_EQ (input.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (input.getJustificationType(), juce::Justification::centred);

    press (input, juce::KeyPress::returnKey);

    EXPECT_TRUE (beats().getChildFile ("User Beats/Groove.beat").existsAsFile());
    EXPECT_FALSE (beats().getChildFile ("Rock/Groove.beat").exists());
    // The current beat becomes the saved copy, under its new folder and without the file
    // extension.
    EXPECT_EQ (p.currentBeatName.get(), "User Beats/Groove");
    EXPECT_FALSE (visible ("save_beat_as_dialog"));
    EXPECT_FALSE (visible ("save_kit_as_dialog"));
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (OptionsTest, EscapeAndCancelLeaveWithoutSaving)
{
    // A listing of the whole presets folder catches a stray file of either kind, wherever it
    // lands.
    const auto before = entriesUnder (f.presetsRoot());

    access.optionChosen (saveKitAsId);
    // The typed name is one that would show up in the listing if Escape saved it.
    field ("save_kit_as_text_input").setText ("Never");
    press (field ("save_kit_as_text_input"), juce::KeyPress::escapeKey);
    EXPECT_FALSE (visible ("save_kit_as_dialog"));

    // Both dialogs are checked after each cancel, so a button wired to the wrong dialog leaves one
    // visible and fails.
    for (const auto& [id, cancel] : { std::pair (saveBeatAsId, "cancel_beat"), std::pair (saveKitAsId, "cancel_kit") })
    {
        access.optionChosen (id);
        click (f.element (cancel));
        EXPECT_FALSE (visible ("save_beat_as_dialog")) << cancel;
        EXPECT_FALSE (visible ("save_kit_as_dialog")) << cancel;
    }

    EXPECT_EQ (entriesUnder (f.presetsRoot()), before);
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (OptionsTest, TypedNamesAreSavedInsideThePresetsFolderOrRefusedWithTheDialogKeptOpen)
{
    struct Case
    {
        const char* typed;
        const char* savedAs; // relative to Beats; null: refused
    };

    // Outer spaces are trimmed, a name without a folder goes to User Beats, and a typed folder,
    // nested or new, is used as it stands. Refused are blank names, paths that climb out with
    // "..", absolute paths, a folder with no name after it, and a name made of nothing but
    // question marks.
    const Case cases[] = {
        { "  Fresh  ", "User Beats/Fresh.beat" },
        { "Rock/Fresh Take", "Rock/Fresh Take.beat" },
        { "Live/Sets/Opener", "Live/Sets/Opener.beat" },
        { "", nullptr },
        { "   ", nullptr },
        { "../../outside", nullptr },
        { "Rock/../../outside", nullptr },
        { "/tmp/absolute", nullptr },
        { "Live/", nullptr },
        { "???", nullptr },
    };

    const auto outside = f.presetsRoot().getParentDirectory();
    // Counts the beats lying directly beside the presets folder, without descending. A name that
    // climbs out of the folder would raise this number.
    const auto outsideBefore = outside.findChildFiles (juce::File::findFiles, false, "*.beat").size();

    // Return and the button are separate ways to save, so every name is tried through both.
    for (const bool viaButton : { false, true })
    {
        for (const auto& c : cases)
        {
            const auto where = juce::String (c.typed).quoted() + (viaButton ? " (button)" : " (Return)");
            // Taken anew for each case, because deleting a saved beat further down leaves the
            // folder made for it, such as Live/Sets.
            const auto before = entriesUnder (beats());
            dialogs.boxes.clear();

            access.optionChosen (saveBeatAsId);
            auto& input = field ("save_beat_as_text_input");
            input.setText (c.typed);

            if (viaButton)
                click (f.element ("save_beat"));
            else
                press (input, juce::KeyPress::returnKey);

            if (c.savedAs != nullptr)
            {
                EXPECT_TRUE (beats().getChildFile (c.savedAs).existsAsFile()) << where;
                EXPECT_FALSE (visible ("save_beat_as_dialog")) << where;
                EXPECT_TRUE (dialogs.boxes.empty()) << where;
                // Without this the second pass would find the file of the first and pass even if
                // the button saved nothing.
                beats().getChildFile (c.savedAs).deleteFile();
                continue;
            }

            EXPECT_EQ (entriesUnder (beats()), before) << where;
            EXPECT_TRUE (visible ("save_beat_as_dialog")) << where;
            // The text stays exactly as typed, outer spaces included, so the user can correct it.
            EXPECT_EQ (input.getText(), c.typed) << where;
            ASSERT_EQ (dialogs.boxes.size(), 1u) << where;
            EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon) << where;
            EXPECT_EQ (dialogs.boxes[0].title, "Beat Not Saved") << where;
            EXPECT_TRUE (dialogs.boxes[0].message.isNotEmpty()) << where;
            // The refusal left the dialog open. Choosing the entry again and cancelling closes it,
            // so the next case starts from a closed dialog.
            access.optionChosen (saveBeatAsId);
            click (f.element ("cancel_beat"));
        }
    }

    // Checked once after both passes, so it covers every refused name by either way of saving.
    EXPECT_EQ (outside.findChildFiles (juce::File::findFiles, false, "*.beat").size(), outsideBefore);
    EXPECT_FALSE (outside.getChildFile ("outside.beat").exists());
}

TEST_F (OptionsTest, AWriteThatFailsKeepsTheDialogOpenSaysWhyAndChangesNothing)
{
    for (const bool beat : { true, false })
    {
        const char* what = beat ? "beat" : "kit";
        dialogs.boxes.clear();
        // Both flags are set beforehand, so that a failed save which wrongly cleared one would be
        // noticed. The names are copied below for the same reason.
        p.beatModified.store (true);
        p.kitModified.store (true);
        const auto beatName = p.currentBeatName.get(), kitName = p.currentKitName.get();
        const auto before = entriesUnder (f.presetsRoot());

        access.optionChosen (beat ? saveBeatAsId : saveKitAsId);
        auto& input = field (beat ? "save_beat_as_text_input" : "save_kit_as_text_input");
        input.setText ("Full Disk");

        {
            // The limit holds for this key press alone and ends with the block. The retry further
            // down then writes the same name without it.
            ScopedFileSizeLimit limit (100);
            press (input, juce::KeyPress::returnKey);
        }

        EXPECT_TRUE (visible (beat ? "save_beat_as_dialog" : "save_kit_as_dialog")) << what;
        ASSERT_EQ (dialogs.boxes.size(), 1u) << what;
        EXPECT_EQ (dialogs.boxes[0].title, beat ? "Beat Not Saved" : "Kit Not Saved");
        EXPECT_TRUE (dialogs.boxes[0].message.contains ("Full Disk")) << dialogs.boxes[0].message;
        // The unchanged listing also rules out a partly written file left behind by the failed
        // write.
        EXPECT_EQ (entriesUnder (f.presetsRoot()), before) << what;
        EXPECT_EQ (p.currentBeatName.get(), beatName) << what;
        EXPECT_EQ (p.currentKitName.get(), kitName) << what;
        EXPECT_TRUE (p.beatModified.load()) << what;
        EXPECT_TRUE (p.kitModified.load()) << what;

        // The same name saves once the disk has room again.
        press (input, juce::KeyPress::returnKey);
        EXPECT_FALSE (visible (beat ? "save_beat_as_dialog" : "save_kit_as_dialog")) << what;
        // Still one box, the one from the failure: the retry succeeds without a message.
        EXPECT_EQ (dialogs.boxes.size(), 1u) << what;
    }
}

TEST_F (OptionsTest, EachSaveButtonSavesItsOwnKindAndReturnFollowsTheDialogShownLast)
{
    // Nothing else is open here, so this part shows the kit button saving a kit. The mixed case,
    // with both dialogs opened in turn, follows.
    access.optionChosen (saveKitAsId);
    field ("save_kit_as_text_input").setText ("Button Kit");
    click (f.element ("save_kit"));
    EXPECT_TRUE (p.getKitsDirectory().getChildFile ("User Kits/Button Kit.kit").existsAsFile());
    EXPECT_EQ (p.currentKitName.get(), "User Kits/Button Kit");

    access.optionChosen (saveKitAsId);
    // The kit dialog was opened just before and has not been closed. Opening the beat dialog now
    // makes a beat the kind that Return saves.
    access.optionChosen (saveBeatAsId);
    EXPECT_TRUE (access.saveDialogIsBeat());
    field ("save_kit_as_text_input").setText ("Typed In The Kit Field");
    press (field ("save_kit_as_text_input"), juce::KeyPress::returnKey);
    // The text comes from the field in which Return was pressed, the kind from the dialog shown
    // last: a name typed in the kit field ends up as a .beat file in User Beats.
    EXPECT_TRUE (beats().getChildFile ("User Beats/Typed In The Kit Field.beat").existsAsFile());
    EXPECT_FALSE (visible ("save_kit_as_dialog"));
}

//==============================================================================
TEST_F (OptionsTest, FavoriteWritesACopyAndLeavesTheCurrentBeatAsItWas)
{
    RecordingListener listener;
    p.addStateListener (&listener);

    const auto name = p.currentBeatName.get();
    const auto file = p.currentBeatFile.get();
    // The copy's name is the part after the last slash, so the name has to have one for the test
    // to show that the folder is dropped: Rock/Groove becomes Favorites/Groove.beat.
    ASSERT_TRUE (name.contains ("/")) << name;

    // An unsaved edit: the beat shows as changed.
    p.pattern[0].lanes[9].steps[0][0].velocity = 0.8f;
    p.checkBeatModified();
    ASSERT_TRUE (p.beatModified.load());
    const bool kitModified = p.kitModified.load();

    access.optionChosen (favouriteId);

    const auto copy = beats().getChildFile ("Favorites").getChildFile (name.fromLastOccurrenceOf ("/", false, false) + ".beat");
    EXPECT_TRUE (copy.existsAsFile()) << copy.getFullPathName();
    // The copy holds the unsaved edit made above, so it must differ from the file the beat came
    // from.
    EXPECT_FALSE (copy.hasIdenticalContentTo (file));
    EXPECT_EQ (p.currentBeatName.get(), name);
    EXPECT_EQ (p.currentBeatFile.get(), file);
    EXPECT_TRUE (p.beatModified.load());
    EXPECT_EQ (p.kitModified.load(), kitModified);
    // No listener is told, since neither the pattern nor the current beat has changed.
    EXPECT_EQ (listener.notices.load(), 0);

    // Checked again against the reference, the edit is still unsaved.
    p.checkBeatModified();
    // The comparison is run again because the flag alone could be stale. If the copy had become
    // the reference, the edit would now count as saved.
    EXPECT_TRUE (p.beatModified.load());
    EXPECT_TRUE (dialogs.boxes.empty());
    p.removeStateListener (&listener);
}

TEST_F (OptionsTest, FavoriteWithoutABeatDoesNothingAndAFailedOneSaysSo)
{
    const auto before = entriesUnder (f.presetsRoot());
    // With no current beat there is nothing to name the copy after, so the entry leaves the folder
    // alone and shows no message.
    p.currentBeatName = juce::String();
    access.optionChosen (favouriteId);
    EXPECT_EQ (entriesUnder (f.presetsRoot()), before);
    EXPECT_TRUE (dialogs.boxes.empty());

    p.currentBeatName = juce::String ("Rock/Groove");
    {
        ScopedFileSizeLimit limit (100);
        access.optionChosen (favouriteId);
    }

    // The failed write leaves no truncated copy among the favourites, and the user gets one box.
    EXPECT_FALSE (beats().getChildFile ("Favorites/Groove.beat").exists());
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Favorite Not Saved");
}

//==============================================================================
TEST_F (OptionsTest, InitializeIsRefusedWhileAKitOrBeatLoads)
{
    // These three settings are among those that initialise resets, so a refusal that came too
    // late, after part of the work, would show here.
    setParam (p, "masterVolume", 0.1f);
    p.kitLocked.store (true);
    p.outputRouting[3].store (4);
    const auto beatName = p.currentBeatName.get();

    // The loading state is faked by its flag, with no thread behind it, and put back before the
    // checks.
    p.isLoading.store (true);
    access.optionChosen (initialiseId);
    p.isLoading.store (false);

    EXPECT_NEAR (rawParam (p, "masterVolume"), 0.1f, 1e-6f);
    EXPECT_TRUE (p.kitLocked.load());
    EXPECT_EQ (p.outputRouting[3].load(), 4);
    EXPECT_EQ (p.currentBeatName.get(), beatName);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Initialize");
}

TEST_F (OptionsTest, InitializeLoadsTheInitBeatAfterResettingTheRest)
{
    // Initialise takes a different path when this file is missing; OptionsInitialize below covers
    // that one.
    ASSERT_TRUE (beats().getChildFile ("init.beat").existsAsFile());
    setParam (p, "masterVolume", 0.1f);
    // Each of these is moved away from its initial value first, since a setting already there
    // would pass the checks without any reset.
    p.soundDesignLocked.store (true);
    p.kitLocked.store (true);
    p.syncMode.store (true);
    p.micLinkEnabled.store (true);
    p.laneStepType[2] = 3;
    p.outputRouting[2].store (5);
    f.editor().showSelectedDrum (4);
    setParam (p, "mute_6", 1.0f);

    access.optionChosen (initialiseId);
    // The init beat goes through the loader, so the results are read after the thread has ended
    // and its messages have run.
    waitForLoad (f);

    EXPECT_EQ (p.currentBeatName.get(), "init");
    EXPECT_NEAR (rawParam (p, "masterVolume"), defaultOf (p, "masterVolume"), 1e-6f);
    EXPECT_FALSE (p.soundDesignLocked.load());
    EXPECT_FALSE (p.kitLocked.load());
    EXPECT_FALSE (p.syncMode.load()); // the desktop app keeps its own tempo
    EXPECT_FALSE (p.micLinkEnabled.load());
    EXPECT_EQ (p.laneStepType[2].get(), 0);
    EXPECT_EQ (p.outputRouting[2].load(), 0);
    // The selection is kept by the processor and by the editor, and both have to go back to the
    // first drum.
    EXPECT_EQ (p.selectedDrumLane.load(), 0);
    EXPECT_EQ (f.editor().getSelectedDrum(), 0);
    EXPECT_LT (rawParam (p, "mute_6"), 0.5f);
    // The lane's menu has to follow the step type, which went from 3 back to 0; otherwise the
    // label would name a parameter the lane no longer edits.
    EXPECT_EQ (f.element ("lane2_param_menu").textContent, "VELOCITY");
}

TEST (OptionsInitialize, WithoutTheInitBeatEverythingGoesToDefaultsAndInAHostSyncGoesOn)
{
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        ScopedNativeDialogs dialogs;
        EditorFixture f (Content::presets, wrapper);
        waitForLoad (f);
        auto& p = f.processor();
        // Removing the file forces the path on which the defaults are set without loading a beat.
        p.getBeatsDirectory().getChildFile ("init.beat").deleteFile();

        ASSERT_TRUE (p.currentBeatName.get().isNotEmpty());
        setParam (p, "punch", 0.9f);
        setParam (p, "swing", 0.7f);
        p.swingDivision = 0;
        p.playbackSpeed = 2.0f;
        p.beatModified.store (true);

        EditorTestAccess { f.editor() }.optionChosen (initialiseId);
        EditorFixture::runMessages (0);

        EXPECT_TRUE (p.currentBeatName.get().isEmpty());
        // With no file behind the state there is no beat or kit name to show, and the current file
        // is the empty juce::File.
        EXPECT_TRUE (p.currentKitName.get().isEmpty());
        EXPECT_EQ (p.currentBeatFile.get(), juce::File());
        EXPECT_FALSE (p.beatModified.load());
        EXPECT_FALSE (p.kitModified.load());
        EXPECT_FALSE (p.presetLoadInProgress.load());
        EXPECT_NEAR (rawParam (p, "punch"), defaultOf (p, "punch"), 1e-6f);
        EXPECT_NEAR (rawParam (p, "swing"), 0.0f, 1e-6f);
        EXPECT_EQ (p.swingDivision.get(), 2);
        EXPECT_EQ (p.playbackSpeed.get(), 1.0f);
        // In a host the sync must be on, since the host sets the tempo; in the standalone app it
        // must be off.
        EXPECT_EQ (p.syncMode.load(), wrapper != juce::AudioProcessor::wrapperType_Standalone);

        // Looks at the first step of every lane in every bar; a velocity of 0 means that the step
        // is silent.
        for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
            for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
                EXPECT_EQ (p.getStepData (bar, lane, 0, 0).velocity, 0.0f) << bar << " " << lane;

        // The defaults are the reference now: nothing shows as changed.
        p.checkBeatModified();
        // If the old reference had been kept, this comparison would set the flag again, and the
        // cleared pattern would show as an unsaved change.
        EXPECT_FALSE (p.beatModified.load());
    }
}

TEST_F (OptionsTest, TheResetsTouchOnlyWhatTheyName)
{
    // One value from each group: the sound design, the master volume, the swing and a single
    // drum's tuning. Each reset must move its own and leave the others.
    setParam (p, "punch", 0.9f);
    setParam (p, "masterVolume", 0.2f);
    setParam (p, "swing", 0.6f);
    setParam (p, "tune_3", 0.9f);
    p.micLinkEnabled.store (true);
    p.outputRouting[4].store (4);

    access.optionChosen (resetSoundDesignId);
    EXPECT_NEAR (rawParam (p, "punch"), defaultOf (p, "punch"), 1e-6f);
    EXPECT_NEAR (rawParam (p, "masterVolume"), 0.2f, 1e-6f);
    EXPECT_NEAR (rawParam (p, "swing"), 0.6f, 1e-6f);
    EXPECT_NEAR (rawParam (p, "tune_3"), 0.9f, 1e-6f);
    // The sound design reset also drops the microphone link and all output routing, although
    // neither is among the parameters checked above.
    EXPECT_FALSE (p.micLinkEnabled.load());
    EXPECT_EQ (p.outputRouting[4].load(), 0);

    // All drum details: drum 4, routed to 9/10, shows MAIN afterwards.
    p.outputRouting[4].store (4);
    // The drum is shown after its routing is stored, and the label is asserted first, so that MAIN
    // further down is a real change and not the label it had all along.
    f.editor().showSelectedDrum (4);
    ASSERT_EQ (f.element ("output").textContent, "9/10");
    access.optionChosen (resetDrumDetailsId);
    EXPECT_EQ (f.element ("output").textContent, "MAIN");
    EXPECT_EQ (p.outputRouting[4].load(), 0);
    // The drum on show is number 4, so this checks that the reset also reaches a drum that is not
    // selected.
    EXPECT_NEAR (rawParam (p, "tune_3"), defaultOf (p, "tune_3"), 1e-6f);
    EXPECT_NEAR (rawParam (p, "masterVolume"), 0.2f, 1e-6f);
}

//==============================================================================
TEST_F (OptionsTest, TheMappingEntryShowsTheMappingPage)
{
    ASSERT_FALSE (visible ("midi_mapping"));
    access.optionChosen (mappingPageId);
    EXPECT_TRUE (visible ("midi_mapping"));
}

TEST_F (OptionsTest, APageOpenedOverASaveDialogClosesItSoHiddenTypingSavesNothing)
{
    const auto before = entriesUnder (f.presetsRoot());
    // The two pages are reached in different ways, one from the options menu and one by pressing
    // the logo, and each has to close the dialog.
    const std::function<void()> openers[] = {
        [&] { access.optionChosen (mappingPageId); },
        [&] { WidgetHarness::Mouse (f.element ("logo")).down (4.0f, 4.0f); },
    };

    for (const auto& open : openers)
    {
        access.optionChosen (saveBeatAsId);
        ASSERT_TRUE (visible ("save_beat_as_dialog"));
        open();
        EXPECT_FALSE (visible ("save_beat_as_dialog"));
        // A field that is not showing cannot take the keyboard, so Return typed on the new page
        // does not save a beat.
        EXPECT_FALSE (field ("save_beat_as_text_input").isShowing());
    }

    EXPECT_EQ (entriesUnder (f.presetsRoot()), before);
}

TEST_F (OptionsTest, TheManualOpensInTheBrowserFromTheInstalledFileOrTheUserIsTold)
{
    const auto manual = HelpPages::fileOf (HelpPages::addresses.manual);
    // The tests write to this path, so it must lie in the fixture's own presets folder and not in
    // a real installation.
    ASSERT_TRUE (manual.isAChildOf (f.presetsRoot()));

    // Not installed: the user hears where it belongs, and no browser starts.
    access.optionChosen (manualId);
    EXPECT_TRUE (dialogs.browserAddresses.isEmpty());
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_TRUE (dialogs.boxes[0].message.contains (manual.getFullPathName())) << dialogs.boxes[0].message;

    ASSERT_TRUE (manual.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (manual.replaceWithText ("<html></html>"));
    dialogs.boxes.clear();
    access.optionChosen (manualId);

    ASSERT_EQ (dialogs.browserAddresses.size(), 1);
    const juce::URL address (dialogs.browserAddresses[0]);
    EXPECT_TRUE (dialogs.browserAddresses[0].startsWith ("file:///")) << dialogs.browserAddresses[0];
    // The address is turned back into a file before comparing, because characters such as spaces
    // are escaped in a URL.
    EXPECT_EQ (address.getLocalFile(), manual);
    EXPECT_FALSE (dialogs.browserAddresses[0].contains ("#"));
    EXPECT_TRUE (dialogs.boxes.empty());

    // A browser that does not start is reported too.
    dialogs.browserStarts = false;
    access.optionChosen (manualId);
    // The boxes were cleared before the manual opened without one, so this single box belongs to
    // the browser that did not start.
    EXPECT_EQ (dialogs.boxes.size(), 1u);
}

TEST_F (OptionsTest, TheBrowserLaunchersExitStatusDecidesWhetherTheUserIsToldWhereTheManualIs)
{
    const auto manual = HelpPages::fileOf (HelpPages::addresses.manual);
    ASSERT_TRUE (manual.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (manual.replaceWithText ("<html></html>"));

    struct Entry
    {
        const char* what;
        std::function<void()> open;
        // The anchor is what the address must have after .html: nothing for the manual itself,
        // #about for the entry on the about page.
        const char* anchor;
    };

    const Entry entries[] = {
        { "User Manual", [&] { access.optionChosen (manualId); }, "" },
        { "the about page's account entry",
          [&] {
              WidgetHarness::Mouse (f.element ("logo")).down (4.0f, 4.0f);
              click (f.element ("my_kestrune"));
          },
          "#about" },
    };

    struct Launcher
    {
        const char* what;
        int exitStatus; // < 0: none on the search path
        bool opened;
    };

    const Launcher launchers[] = {
        { "a launcher that opens the page", 0, true },
        { "a launcher that finds no browser", 3, false },
        { "no launcher at all", -1, false },
    };

    for (const auto& entry : entries)
    {
        for (const auto& l : launchers)
        {
            SCOPED_TRACE (juce::String (entry.what) + ", " + l.what);
            const StandInLauncher launcher (l.exitStatus);
            dialogs.launcherSearchPath = launcher.searchPath();
            dialogs.launcherAnswers->clear();
            dialogs.boxes.clear();

            entry.open();
            // The launcher reports through its exit status, which arrives later, so a box at this
            // point would be a guess.
            EXPECT_TRUE (dialogs.boxes.empty()) << "told before the launcher answered";
            // Waits for the answer itself, then runs the messages once more so that a box caused
            // by it has been recorded before the checks.
            ASSERT_TRUE (StandInLauncher::runMessagesUntil ([&] { return ! dialogs.launcherAnswers->empty(); }));
            EditorFixture::runMessages (0);

            // A negative status stands for no launcher on the search path, so there are no
            // arguments to look at.
            if (l.exitStatus >= 0)
            {
                // The launcher is run with the page's address as its argument.
                ASSERT_EQ (launcher.arguments().size(), 1);
                // The addresses are not cleared between cases, so the newest one is the last in
                // the list.
                EXPECT_EQ (launcher.arguments()[0], dialogs.browserAddresses[dialogs.browserAddresses.size() - 1]);
                EXPECT_TRUE (launcher.arguments()[0].endsWith (juce::String (".html") + entry.anchor)) << launcher.arguments()[0];
            }

            if (l.opened)
            {
                EXPECT_TRUE (dialogs.boxes.empty());
                continue;
            }

            // A launcher that fails and one that is missing end the same way, with one warning
            // that gives the manual's path so the user can open it by hand.
            ASSERT_EQ (dialogs.boxes.size(), 1u);
            EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_TRUE (dialogs.boxes[0].message.contains (manual.getFullPathName())) << dialogs.boxes[0].message;
        }
    }
}

TEST_F (OptionsTest, ABrowserAnswerThatComesAfterTheWindowClosedIsDropped)
{
    const auto manual = HelpPages::fileOf (HelpPages::addresses.manual);
    ASSERT_TRUE (manual.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (manual.replaceWithText ("<html></html>"));

    // Exit status 3 is a failure, which would bring up a warning if the editor were still open.
    const StandInLauncher launcher (3);
    dialogs.launcherSearchPath = launcher.searchPath();
    access.optionChosen (manualId);
    // Closed before any messages are run, so the answer finds its editor gone.
    f.closeEditor();

    ASSERT_TRUE (StandInLauncher::runMessagesUntil ([&] { return ! dialogs.launcherAnswers->empty(); }));
    EditorFixture::runMessages (0);
    // Shows that the failing answer did arrive. Without this check, the empty list of boxes could
    // just mean that nothing had been reported yet.
    EXPECT_FALSE (dialogs.launcherAnswers->front());
    EXPECT_TRUE (dialogs.boxes.empty());
}
