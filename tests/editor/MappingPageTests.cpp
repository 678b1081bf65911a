// The MIDI mapping page on the wired editor with the mapping presets: learning from the on-screen
// keyboard and from MIDI input, the rows, learn buttons and key pills the refresh draws, the preset
// menu and arrows, saving (refusals and failed writes told, never passed off as saved), deleting
// only after the user confirms, and factory presets never replaced or deleted.
#include "editor/MappingRows.h"
#include "support/AllocationCounter.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/OpenMenu.h"
#include "support/RepaintCounter.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedNativeDialogs.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

using WidgetHarness::clickCentre;

namespace
{
// The two pill colours hang together through keyPillBrightness: 0xd4 is 212, 212 times 0.9 is
// 190.8, and 0xbe is 190. A change of either the idle grey or the factor needs a new heldPill.
constexpr juce::uint32 idlePill = 0xffd4d4d4, heldPill = 0xffbebebe;

// Looks the learn button's name up in the row table, because it can't be built from the slot id:
// "snare" has "snare_learn", but "ride" has "ride_key_learn".
juce::String learnElementOf (const char* slotId)
{
    for (const auto& row : MappingRows::rows)
        if (juce::String (row.slotId) == slotId)
            return row.learnElement;

    // An id that no row has ends here as an empty name.
    return {};
}

/** The items as "text:id", "*" when ticked, "(off)" when disabled, "--" for a separator. */
juce::String describe (const std::vector<DropdownMenu::Item>& items)
{
    // The order of the parts matters to the expected strings: text, id, tick, then "(off)". A
    // separator prints no id, so the numbers run on across it, as in "Roland V-Drums:3 | -- |
    // Save:4".
    juce::StringArray parts;

    for (const auto& item : items)
        parts.add (item.isSeparator ? juce::String ("--")
                                    : item.text + ":" + juce::String (item.id) + (item.ticked ? "*" : "")
                                          + (item.enabled ? "" : "(off)"));

    return parts.joinIntoString (" | ");
}

// Each test gets its own object, and with it its own editor and presets. The page is already open
// and drawn once when a test body starts. From then on the tests change state through clicks, the
// keyboard or the mapping itself, and call tick() before they look at what the page draws.
class MappingPage : public ::testing::Test
{
protected:
    MappingPage()
    {
        // With the timer stopped, the display refreshes when a test calls tick(). Otherwise a
        // refresh could slip in while messages run, and the checks on what happens before or after
        // a tick would mean nothing.
        access().stopTimer();
        access().showMappingPage();
        tick();
    }

    PluginProcessor& p() { return f.processor(); }
    MidiMapping& mapping() { return p().midiMapping; }
    EditorTestAccess access() { return { f.editor() }; }
    PianoKeyboard& keyboard() { return *f.editor().getKeyboard(); }
    FigmaElement& element (const juce::String& name) { return f.element (name); }
    // The tests find a preset's file by its name alone: "Studio" is "Studio.mapping" in the
    // processor's mappings directory.
    juce::File mappingFile (const juce::String& name) { return p().getMappingsDirectory().getChildFile (name + ".mapping"); }
    juce::TextEditor& saveInput() { return *f.design().getTextEditor ("save_mapping_as_text_input"); }
    bool dialogShown() { return element ("save_mapping_as_dialog").isVisible(); }

    // Stands in for one timer callback by calling the refresh directly.
    void tick() { f.editor().updateDisplays(); }
    void clickLearn (const char* slotId) { clickCentre (element (learnElementOf (slotId))); }
    // The id must be that of an existing slot, as the index is used without a check. The same
    // holds for setNote.
    int noteOf (const char* slotId) { return mapping().slots[mapping().getSlotIndexForId (slotId)].note.load(); }
    // Writes the slot directly, without learning or loading, so the mapping keeps its name and the
    // page shows the new note after the next tick.
    void setNote (const char* slotId, int note) { mapping().slots[mapping().getSlotIndexForId (slotId)].note = note; }
    // Reads the background last given to the slot's "_key" element, so a tick must come between a
    // key press and this check.
    juce::uint32 pillOf (const char* slotId) { return element (juce::String (slotId) + "_key").bg.getARGB(); }

    /** Opens the mapping menu with a press on the mapping's name. */
    DropdownMenu& openMappingMenu()
    {
        // A press without a release is enough to open the menu. The caller must then choose an
        // entry or dismiss the menu before opening another.
        WidgetHarness::Mouse (element ("mapping_selection")).down (4.0f, 4.0f);
        auto* menu = openMenu();
        EXPECT_NE (menu, nullptr);
        return *menu;
    }

    /** Chooses the entry with this text in the open menu. */
    void choose (DropdownMenu& menu, const juce::String& text)
    {
        // Finds the entry by its text and passes on its position in the list, not its id. The two
        // differ: with three presets, "Reset to factory defaults" has id 8 but stands at index 9,
        // since the list counts from 0 and holds two separators. Whether the entry is enabled is
        // not looked at here.
        DropdownMenuTestAccess access (menu);
        const auto& items = access.items();

        for (size_t i = 0; i < items.size(); ++i)
        {
            if (items[i].text == text)
            {
                access.choose ((int) i);
                // Runs the messages that are waiting, so that the test sees the state after the
                // choice has been dealt with.
                EditorFixture::runMessages (0);
                return;
            }
        }

        // The failure is recorded but doesn't stop the test, so the menu is closed here and
        // doesn't stay open over the steps that follow.
        ADD_FAILURE() << "no entry " << text;
        menu.dismiss();
    }

    void chooseFromMenu (const juce::String& text) { choose (openMappingMenu(), text); }

    /** A factory preset, as the installer writes one: the flag on the root. */
    juce::File writeFactoryMapping (const juce::String& name, int kickNote)
    {
        // Starts from a fresh default mapping, changes the first slot's note and writes the file
        // past the processor. An existing preset of that name is replaced, which lets a test turn
        // a user preset into a factory one behind the editor's back.
        MidiMapping source;
        source.slots[0].note = kickNote;
        auto xml = source.toXml();
        xml->setAttribute ("factory", 1);
        const auto file = mappingFile (name);
        EXPECT_TRUE (xml->writeTo (file));
        return file;
    }

    // Built before the constructor's body runs, which already needs the editor. This content
    // supplies the three presets that the menu test lists.
    EditorFixture f { EditorFixture::Content::presets };
};
} // namespace

//==============================================================================
TEST_F (MappingPage, LearningFromTheOnScreenKeyboard)
{
    // Clicking arms the slot, and the tick is what turns the button's text to "Listening". The
    // note then goes in through the keyboard's own callback, without any audio being rendered.
    clickLearn ("snare");
    tick();
    EXPECT_EQ (mapping().learnSlot.load(), mapping().getSlotIndexForId ("snare"));
    EXPECT_EQ (element ("snare_learn").textContent, "Listening");

    // A key of the drawer, played while the page is open: the page lets the keyboard take clicks.
    keyboard().onNoteOn (61, 100);
    tick();

    EXPECT_EQ (noteOf ("snare"), 61);
    EXPECT_EQ (mapping().learnSlot.load(), -1);
    EXPECT_EQ (element ("snare_key").textContent, "C#3");
    EXPECT_EQ (element ("snare_learn").textContent, "Learn");
    EXPECT_FALSE (mapping().learnDone.load()) << "the refresh took it";
    EXPECT_EQ (keyboard().mappedNotes.count (61), 1u) << "the keys follow the learned note";
}

// The same learning as from the on-screen keyboard, but the note arrives in the MIDI buffer of a
// rendered block. The processor's audio path has to catch it, and the next tick brings it to the
// page and the keys.
TEST_F (MappingPage, LearningFromMidiInput)
{
    clickLearn ("ride");
    tick();
    ASSERT_EQ (element ("ride_key_learn").textContent, "Listening");
    // Note 70 must be unmapped at the start, or finding it among the mapped notes at the end would
    // prove nothing.
    ASSERT_EQ (keyboard().mappedNotes.count (70), 0u);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100), 0);
    f.offline().renderBlock (512, midi);
    tick();

    EXPECT_EQ (noteOf ("ride"), 70);
    EXPECT_EQ (element ("ride_key").textContent, "A#3");
    EXPECT_EQ (element ("ride_key_learn").textContent, "Learn");
    EXPECT_EQ (keyboard().mappedNotes.count (70), 1u);
}

// The steps build on each other: every click acts on the state left by the one before. After each
// click all rows are checked, so a button that stays lit when the learning moves on is caught too.
TEST_F (MappingPage, LearnButtonsArmCancelAndMove)
{
    struct Step
    {
        const char* clicked;
        const char* listening; // null: none
    };

    const Step steps[] = {
        { "ride", "ride" },        // arms
        { "ride", nullptr },       // the listening slot's own button cancels
        { "kick", "kick" },        //
        { "measure8", "measure8" } // another button moves the learning
    };

    for (const auto& step : steps)
    {
        clickLearn (step.clicked);
        tick();

        for (const auto& row : MappingRows::rows)
        {
            // The null check has to come first, as a step without a listening slot has no text to
            // compare with. For such a step every row must be back at "Learn", frame 0 and not
            // toggled.
            const bool listening = step.listening != nullptr && juce::String (row.slotId) == step.listening;
            auto& learn = element (row.learnElement);
            EXPECT_EQ (learn.textContent, listening ? "Listening" : "Learn") << step.clicked << " then " << row.slotId;
            EXPECT_EQ (learn.currentFrame, listening ? 1 : 0) << step.clicked << " then " << row.slotId;
            EXPECT_EQ (learn.toggled, listening) << step.clicked << " then " << row.slotId;
        }
    }

    // Closing the page ends the learning.
    clickCentre (element ("midi_mapping_close"));
    // The last step left "measure8" listening, so there was a learning for the close button to
    // end.
    EXPECT_EQ (mapping().learnSlot.load(), -1);
    EXPECT_FALSE (element ("midi_mapping").isVisible());
}

TEST_F (MappingPage, KeyElementsShowTheNoteNames)
{
    // The octave is the note divided by 12, less 2: 60 gives 5 - 2, so C3, and 127 gives 10 - 2
    // with 7 semitones left over, so G8. Notes 11 and 12 sit on both sides of an octave change. An
    // unassigned slot, -1, shows dashes, and 130, beyond the MIDI range of 0 to 127, shows
    // nothing.
    const std::pair<int, const char*> cases[] = { { 60, "C3" }, { 61, "C#3" }, { 36, "C1" }, { 0, "C-2" }, { 11, "B-2" }, { 12, "C-1" }, { 127, "G8" }, { -1, "---" }, { 130, "" } };

    for (const auto& [note, text] : cases)
    {
        setNote ("tom_2", note);
        tick();
        EXPECT_EQ (element ("tom_2_key").textContent, text) << note;
    }
}

TEST_F (MappingPage, KeyPillsDarkenWhileTheirNoteIsHeld)
{
    // heldPill was worked out for this factor, so the test stops here if the design changes it,
    // rather than failing on colours further down.
    ASSERT_FLOAT_EQ (f.design().keyPillBrightness, 0.9f);
    const int snare = noteOf ("snare");

    keyboard().onNoteOn (snare, 100);
    tick();
    EXPECT_EQ (pillOf ("snare"), heldPill);
    EXPECT_EQ (pillOf ("kick"), idlePill);

    keyboard().onNoteOff (snare);
    tick();
    EXPECT_EQ (pillOf ("snare"), idlePill);

    // Pressed and let go within one tick: not held.
    keyboard().onNoteOn (snare, 100);
    keyboard().onNoteOff (snare);
    tick();
    EXPECT_EQ (pillOf ("snare"), idlePill);
    EXPECT_FALSE (access().noteHeld (snare));
}

// The page must not keep the held state it had when it was closed. The release comes while the
// page is hidden, and the ticks before it is shown again are part of the case.
TEST_F (MappingPage, ANoteLetGoWhileThePageIsHiddenIsNotHeldWhenItShowsAgain)
{
    const int snare = noteOf ("snare");
    keyboard().onNoteOn (snare, 100);
    tick();
    ASSERT_EQ (pillOf ("snare"), heldPill);

    clickCentre (element ("midi_mapping_close"));
    keyboard().onNoteOff (snare);
    tick();
    tick();

    access().showMappingPage();
    tick();
    EXPECT_EQ (pillOf ("snare"), idlePill);
    EXPECT_FALSE (access().noteHeld (snare));

    // And a note pressed while hidden shows held when the page opens.
    clickCentre (element ("midi_mapping_close"));
    keyboard().onNoteOn (snare, 100);
    tick();
    access().showMappingPage();
    tick();
    EXPECT_EQ (pillOf ("snare"), heldPill);
}

TEST_F (MappingPage, ThePageTakesClicksOnlyBetweenTheTopBarAndTheDrawer)
{
    auto& page = element ("midi_mapping");
    ASSERT_TRUE (page.isVisible());

    // The band runs from y = 48 up to and including y = 797. The four checks take the last row
    // outside and the first row inside at either edge, where an off-by-one would show.
    EXPECT_FALSE (page.hitTest (500, 47));
    EXPECT_TRUE (page.hitTest (500, 48));
    EXPECT_TRUE (page.hitTest (500, 797));
    EXPECT_FALSE (page.hitTest (500, 798));

    // Below the band the keyboard gets the click; inside it the page does.
    auto* atKeyboard = f.design().root.getComponentAt (juce::Point<int> (500, 880));
    // The hit may land on the keyboard itself or on a component inside it, so both are accepted.
    // The page is treated the same way below.
    EXPECT_TRUE (atKeyboard == &keyboard() || keyboard().isParentOf (atKeyboard));
    auto* onPage = f.design().root.getComponentAt (juce::Point<int> (500, 400));
    EXPECT_TRUE (onPage == &page || page.isParentOf (onPage));
}

// The refresh runs over and over while the editor is open, so it must compare before it sets text,
// colours or frames. Ten idle ticks are measured, then one real change shows that the repaint
// counter was working.
TEST_F (MappingPage, ATickThatChangesNothingAllocatesNothingAndRepaintsNothing)
{
    // Something in every part of the page: a preset's name, a held note, a listening slot.
    p().loadMapping (p().getAvailableMappings()[0]);
    keyboard().onNoteOn (noteOf ("snare"), 100);
    clickLearn ("perc2");
    // JUCE doesn't repaint a component that isn't visible, so with a hidden editor a count of zero
    // would say nothing.
    f.editor().setVisible (true);
    // These ticks draw the changes made above, so that the counted ones start from a settled page.
    tick();
    tick();

    RepaintCounter repaints;
    repaints.addTree (element ("midi_mapping"));
    std::size_t allocations = 0;
    {
        // The scope holds nothing but the ticks. The count is copied out before it ends and
        // checked afterwards, so that the test's own checks and reports are not counted.
        AllocationCounter::Scope counting;

        for (int i = 0; i < 10; ++i)
            tick();

        allocations = counting.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (repaints.total(), 0) << repaints.report();

    // Ending the learning changes the button's text, so this tick has to repaint it. Without this
    // check, a counter that never counted would pass the zero above.
    mapping().cancelLearn();
    tick();
    EXPECT_GT (repaints.of (element ("perc2_learn")), 0);
}

//==============================================================================
TEST_F (MappingPage, MenuEntriesAndTheirIdsFollowThePresets)
{
    // The expected ids rest on this list: presets are numbered from 1 in this order, and the
    // commands take the numbers after them.
    const auto presets = p().getAvailableMappings();
    ASSERT_EQ (presets, juce::StringArray ({ "8-Pad Drums", "Alesis E-Drums", "Roland V-Drums" }));
    const auto saveAs = juce::String::fromUTF8 ("Save as new preset\xe2\x80\xa6");

    // Opens a fresh menu for each look, as the entries are put together on opening, and closes it
    // again before returning the text.
    const auto menuText = [&] {
        auto& menu = openMappingMenu();
        const auto text = describe (DropdownMenuTestAccess (menu).items());
        EXPECT_EQ (DropdownMenuTestAccess (menu).scale(), f.design().uiScale);
        EXPECT_FALSE (menu.openUpwards);
        menu.dismiss();
        EditorFixture::runMessages (0);
        return text;
    };

    // The built-in mapping: no file to save into or delete.
    EXPECT_EQ (menuText(), "8-Pad Drums:1 | Alesis E-Drums:2 | Roland V-Drums:3 | -- | Save:4(off) | " + saveAs
                               + ":5 | Set as default:6 | Delete:7(off) | -- | Reset to factory defaults:8");

    p().loadMapping ("Alesis E-Drums");
    EXPECT_EQ (menuText(), "8-Pad Drums:1 | Alesis E-Drums:2* | Roland V-Drums:3 | -- | Save:4 | " + saveAs
                               + ":5 | Set as default:6 | Delete:7 | -- | Reset to factory defaults:8");

    // A factory preset, and a preset saved under the built-in name, are protected as well.
    writeFactoryMapping ("Factory Pads", 41);
    p().loadMapping ("Factory Pads");
    // The fourth preset moves each command up by one, so Save goes from 4 to 5 and Delete from 7
    // to 8.
    EXPECT_TRUE (menuText().contains ("Save:5(off)"));
    EXPECT_TRUE (menuText().contains ("Delete:8(off)"));

    ASSERT_TRUE (p().saveMapping ("Default"));
    // "Default" now has a file and is a fifth preset, which puts Delete at 9. It stays disabled
    // all the same, since the name is that of the built-in mapping.
    EXPECT_TRUE (menuText().contains ("Delete:9(off)"));

    // No presets at all: the built-in mapping alone, ticked.
    p().getMappingsDirectory().deleteRecursively();
    // With the directory gone the built-in mapping takes id 1 itself, so Save moves down to 2 and
    // Delete to 5.
    EXPECT_EQ (menuText(), "Default:1* | -- | Save:2(off) | " + saveAs
                               + ":3 | Set as default:4 | Delete:5(off) | -- | Reset to factory defaults:6");
}

TEST_F (MappingPage, AMenuEntryLoadsItsPresetAndTheKeysFollow)
{
    ASSERT_EQ (keyboard().mappedNotes.count (41), 1u); // the built-in mapping's tom 2

    chooseFromMenu ("Roland V-Drums");

    EXPECT_EQ (mapping().name.get(), "Roland V-Drums");
    EXPECT_EQ (noteOf ("tight_hat_2"), 22);
    // No tick has run since the choice, so the keyboard's mapped keys must follow the load itself.
    // The name on the page, by contrast, is checked after a tick.
    EXPECT_EQ (keyboard().mappedNotes.count (41), 0u);
    tick();
    EXPECT_EQ (element ("mapping_selection").textContent, "Roland V-Drums");
}

TEST_F (MappingPage, ArrowsStepThroughThePresetsWrappingAtBothEnds)
{
    const auto presets = p().getAvailableMappings();
    const int last = presets.size() - 1;

    struct Case
    {
        int current; // -1: the built-in mapping
        const char* arrow;
        int expected;
    };

    // The built-in mapping has no place in the list, so the arrows enter it at its ends. Plain
    // wrapping wouldn't do for the last row: from -1 one step down among three presets would give
    // (-1 - 1 + 3) % 3 = 1, not 2.
    const Case cases[] = {
        { 1, "mapping_inc", 2 },
        { 1, "mapping_dec", 0 },
        { last, "mapping_inc", 0 },
        { 0, "mapping_dec", last },
        { -1, "mapping_inc", 0 },
        { -1, "mapping_dec", last },
    };

    for (const auto& c : cases)
    {
        if (c.current < 0)
            mapping().resetToDefaults();
        else
            p().loadMapping (presets[c.current]);

        clickCentre (element (c.arrow));
        EXPECT_EQ (mapping().name.get(), presets[c.expected]) << c.current << " " << c.arrow;
    }
}

TEST_F (MappingPage, ResetAndSetAsDefault)
{
    p().loadMapping ("8-Pad Drums");
    chooseFromMenu ("Set as default");

    EXPECT_EQ (p().userSettings.midiMappingName, "8-Pad Drums");
    // Reads the settings file back, as the value in memory alone wouldn't show that the choice was
    // written to disk.
    const auto written = juce::parseXML (p().userSettings.file);
    ASSERT_NE (written, nullptr);
    ASSERT_NE (written->getChildByName ("MidiMapping"), nullptr);
    EXPECT_EQ (written->getChildByName ("MidiMapping")->getStringAttribute ("name"), "8-Pad Drums");

    // A slot is left listening on purpose, so that the reset has a learning to cancel.
    clickLearn ("kick");
    chooseFromMenu ("Reset to factory defaults");

    EXPECT_EQ (mapping().name.get(), "Default");
    EXPECT_EQ (mapping().learnSlot.load(), -1);
    for (int i = 0; i < MidiMapping::NUM_SLOTS; ++i)
        EXPECT_EQ (mapping().slots[i].note.load(), MidiMapping::DEFAULT_SLOTS[i].defaultNote) << i;
    // The reset touches the current mapping and nothing else: the preset's file and the start-up
    // setting that names it both stay.
    EXPECT_TRUE (mappingFile ("8-Pad Drums").existsAsFile());
    EXPECT_EQ (p().userSettings.midiMappingName, "8-Pad Drums");
}

//==============================================================================
TEST_F (MappingPage, SaveAsOpensTheDialogAndSavesTheCleanedName)
{
    ScopedNativeDialogs dialogs;

    struct Case
    {
        const char* typed;
        const char* saved; // null: nothing saved
    };

    // Slashes go, as do leading dots and the spaces around the name, so what is typed can't lead
    // out of the mappings directory. "a...b" keeps one of its three dots, and a space inside a
    // name stays. If nothing but spaces was typed, the dialog closes without saving.
    const Case cases[] = {
        { "  ../my/map  ", "mymap" },
        { "a...b", "a.b" },
        { "Live Set", "Live Set" },
        { "   ", nullptr },
    };

    for (const auto& c : cases)
    {
        mapping().resetToDefaults();
        setNote ("kick", 35);
        chooseFromMenu (juce::String::fromUTF8 ("Save as new preset\xe2\x80\xa6"));

        ASSERT_TRUE (dialogShown()) << c.typed;
        EXPECT_EQ (saveInput().getText(), "") << "the built-in mapping offers no name";

        saveInput().setText (c.typed);
        saveInput().onReturnKey();

        EXPECT_FALSE (dialogShown()) << c.typed;

        if (c.saved == nullptr)
        {
            EXPECT_EQ (mapping().name.get(), "Default") << c.typed;
            continue;
        }

        EXPECT_EQ (mapping().name.get(), c.saved) << c.typed;
        // Resetting first drops the edited note from memory, so the check below reads what the
        // saved file holds.
        mapping().resetToDefaults();
        p().loadMapping (c.saved);
        EXPECT_EQ (noteOf ("kick"), 35) << c.typed;
    }

    // The blank name was turned down quietly too: none of the four cases brought up a message box.
    EXPECT_TRUE (dialogs.boxes.empty());

    // A preset's own name is offered; the save button saves, Escape and Cancel close without saving.
    p().loadMapping ("8-Pad Drums");
    chooseFromMenu (juce::String::fromUTF8 ("Save as new preset\xe2\x80\xa6"));
    EXPECT_EQ (saveInput().getText(), "8-Pad Drums");
    saveInput().setText ("Pads Copy");
    clickCentre (element ("save_mapping"));
    EXPECT_FALSE (dialogShown());
    EXPECT_TRUE (mappingFile ("Pads Copy").existsAsFile());

    // 0 leaves by Escape, 1 by the Cancel button.
    for (auto leave : { 0, 1 })
    {
        chooseFromMenu (juce::String::fromUTF8 ("Save as new preset\xe2\x80\xa6"));
        saveInput().setText ("Never Saved");

        if (leave == 0)
            saveInput().onEscapeKey();
        else
            clickCentre (element ("cancel_mapping"));

        EXPECT_FALSE (dialogShown());
        EXPECT_FALSE (mappingFile ("Never Saved").exists());
    }
}

TEST_F (MappingPage, ARefusedOrFailedSaveKeepsTheDialogOpenAndSaysSo)
{
    ScopedNativeDialogs dialogs;
    const auto factory = writeFactoryMapping ("Factory Pads", 41);
    // The content is kept for comparison, since a file that merely still exists could have been
    // overwritten.
    const auto factoryBytes = factory.loadFileAsString();

    p().loadMapping ("8-Pad Drums");
    setNote ("kick", 35);

    // Typed over a factory preset: refused.
    chooseFromMenu (juce::String::fromUTF8 ("Save as new preset\xe2\x80\xa6"));
    saveInput().setText ("Factory Pads");
    saveInput().onReturnKey();

    EXPECT_TRUE (dialogShown());
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_TRUE (dialogs.boxes[0].message.contains ("Factory Pads"));
    EXPECT_EQ (factory.loadFileAsString(), factoryBytes);
    // The mapping must not take the refused name, or a later Save would aim at the factory preset.
    EXPECT_EQ (mapping().name.get(), "8-Pad Drums");

    // A write the disk refuses: the old file stays, the name too.
    const auto pads = mappingFile ("8-Pad Drums");
    const auto padsBytes = pads.loadFileAsString();
    // The dialog is still open from the refusal, so a new name can be typed straight away.
    saveInput().setText ("8-Pad Drums");
    {
        // While this lives, a file can't grow past 100 bytes, too few for the preset, so the write
        // fails partway. The limit ends with the block, and the old content must have survived.
        ScopedFileSizeLimit limit (100);
        clickCentre (element ("save_mapping"));
    }

    EXPECT_TRUE (dialogShown());
    EXPECT_EQ (dialogs.boxes.size(), 2u);
    EXPECT_EQ (pads.loadFileAsString(), padsBytes);
    EXPECT_EQ (mapping().name.get(), "8-Pad Drums");

    // The menu's Save says so too.
    saveInput().onEscapeKey();
    {
        ScopedFileSizeLimit limit (100);
        chooseFromMenu ("Save");
    }

    EXPECT_EQ (dialogs.boxes.size(), 3u);
    EXPECT_EQ (pads.loadFileAsString(), padsBytes);

    // And it works once the disk takes it.
    chooseFromMenu ("Save");
    // Still three boxes: a save that works shows none. The reset and load that follow prove that
    // the edited kick reached the file.
    EXPECT_EQ (dialogs.boxes.size(), 3u);
    mapping().resetToDefaults();
    p().loadMapping ("8-Pad Drums");
    EXPECT_EQ (noteOf ("kick"), 35);
}

//==============================================================================
TEST_F (MappingPage, DeletingAPresetAsksFirst)
{
    ScopedNativeDialogs dialogs;
    const auto file = mappingFile ("Alesis E-Drums");
    p().loadMapping ("Alesis E-Drums");
    // The preset about to be deleted is also the one loaded and the one named for start-up, so one
    // deletion has to deal with all three.
    p().userSettings.midiMappingName = "Alesis E-Drums";

    // Cancel: nothing happens.
    chooseFromMenu ("Delete");
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_TRUE (dialogs.boxes[0].withCancel);
    EXPECT_TRUE (dialogs.boxes[0].message.contains ("Alesis E-Drums"));
    EXPECT_TRUE (file.existsAsFile()) << "nothing goes before the answer";

    // The first argument picks the box by its place in the list, the second is the answer: 0 for
    // Cancel, 1 for OK. Earlier boxes stay listed, so the next ones are closed as 1 and 2.
    dialogs.close (0, 0);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (mapping().name.get(), "Alesis E-Drums");
    EXPECT_EQ (p().userSettings.midiMappingName, "Alesis E-Drums");

    // OK: the file goes, the start-up setting naming it is cleared, the built-in mapping returns.
    chooseFromMenu ("Delete");
    ASSERT_EQ (dialogs.boxes.size(), 2u);
    dialogs.close (1, 1);

    EXPECT_FALSE (file.exists());
    EXPECT_EQ (p().userSettings.midiMappingName, "");
    EXPECT_EQ (mapping().name.get(), "Default");
    // 41 is the built-in note of this slot, so the notes have returned as well as the name, and
    // the keyboard's keys with them.
    EXPECT_EQ (noteOf ("tom_2"), 41);
    EXPECT_EQ (keyboard().mappedNotes.count (41), 1u);

    // A start-up setting naming another preset stays.
    p().userSettings.midiMappingName = "8-Pad Drums";
    p().loadMapping ("Roland V-Drums");
    chooseFromMenu ("Delete");
    dialogs.close (2, 1);
    EXPECT_FALSE (mappingFile ("Roland V-Drums").exists());
    EXPECT_EQ (p().userSettings.midiMappingName, "8-Pad Drums");
}

TEST_F (MappingPage, FactoryPresetsAreNeverDeletedOrReplaced)
{
    // What a preset is must be asked again at the moment of acting, because the file can change
    // between opening a menu, choosing and confirming. Each of the three parts swaps in a factory
    // preset at one of these gaps.
    ScopedNativeDialogs dialogs;
    const auto file = mappingFile ("Studio");
    ASSERT_TRUE (p().saveMapping ("Studio"));
    p().loadMapping ("Studio");

    // The menu opened while "Studio" was a user preset; before the choice, it became a factory one.
    auto& menu = openMappingMenu();
    // The open menu was built for a user preset, so its Delete entry is still enabled and the
    // refusal has to come from the command itself.
    writeFactoryMapping ("Studio", 44);
    const auto bytes = file.loadFileAsString();
    choose (menu, "Delete");

    EXPECT_TRUE (dialogs.boxes.empty()) << "nothing to confirm";
    EXPECT_EQ (file.loadFileAsString(), bytes);

    // Confirmed for a user preset, which became a factory one before the answer.
    ASSERT_TRUE (p().saveMapping ("Other"));
    chooseFromMenu ("Delete");
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    // The swap happens while the question is open, so the answer of OK below must lead to a second
    // look at the file before anything is deleted.
    writeFactoryMapping ("Other", 44);
    dialogs.close (0, 1);
    EXPECT_TRUE (mappingFile ("Other").existsAsFile());

    // The menu's Save on a menu opened before the change.
    p().loadMapping ("8-Pad Drums");
    auto& stale = openMappingMenu();
    writeFactoryMapping ("8-Pad Drums", 44);
    const auto padsBytes = mappingFile ("8-Pad Drums").loadFileAsString();
    // The edit makes the mapping differ from the file, so a save that went through would show in
    // the comparison.
    setNote ("kick", 35);
    choose (stale, "Save");
    EXPECT_EQ (mappingFile ("8-Pad Drums").loadFileAsString(), padsBytes);
}
