// The save dialogs (beat, kit, mapping) against everything that opens over them, with the editor in
// a window that can hold the keyboard focus: whatever opens closes every dialog, and keys typed
// afterwards reach no hidden name field, so nothing is saved and no name changes unseen.
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/HeadlessWindow.h"
#include "support/OpenMenu.h"
#include "support/ScopedNativeDialogs.h"
#include "support/TempFolder.h"
#include "support/WidgetHarness.h"

#include <functional>

#include <gtest/gtest.h>

namespace
{
constexpr int saveBeatAsId = 4, saveKitAsId = 5, mappingPageId = 7;

const juce::String saveMappingAs = juce::String::fromUTF8 ("Save as new preset\xe2\x80\xa6");

constexpr const char* dialogNames[] = { "save_beat_as_dialog", "save_kit_as_dialog", "save_mapping_as_dialog" };
constexpr const char* fieldNames[] = { "save_beat_as_text_input", "save_kit_as_text_input", "save_mapping_as_text_input" };

/** The editor with the factory presets, in a window; the dialogs' boxes are recorded. */
struct WindowedEditor
{
    ScopedNativeDialogs dialogs;
    EditorFixture f { EditorFixture::Content::presets };
    HeadlessWindow window { f.editor() };
    EditorTestAccess access { f.editor() };

    WindowedEditor()
    {
        EditorFixture::runMessages (0);
        dialogs.boxes.clear(); // the samples prompt of the construction
    }

    PluginProcessor& p() { return f.processor(); }
    juce::TextEditor* field (const char* name) { return f.design().getTextEditor (name); }

    /** Chooses the entry with this text in the open menu. */
    void choose (const juce::String& text)
    {
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        DropdownMenuTestAccess m (*menu);

        for (size_t i = 0; i < m.items().size(); ++i)
            if (m.items()[i].text == text)
            {
                m.choose ((int) i);
                EditorFixture::runMessages (0);
                return;
            }

        ADD_FAILURE() << "no entry " << text;
        menu->dismiss();
    }

    /** The names a hidden field could change unseen. */
    juce::StringArray names() { return { p().currentBeatName.get(), p().currentKitName.get(), p().midiMapping.name.get() }; }
};

struct Dialog
{
    const char* what;
    int index; // into dialogNames and fieldNames
    std::function<void (WindowedEditor&)> open;
};

struct Hider
{
    const char* what;
    std::function<void (WindowedEditor&)> hide;
};
} // namespace

TEST (SaveDialogFocus, WhateverOpensOverADialogClosesEveryDialogAndHiddenTypingSavesNothing)
{
    const Dialog dialogs[] = {
        { "beat", 0, [] (WindowedEditor& w) { w.access.optionChosen (saveBeatAsId); } },
        { "kit", 1, [] (WindowedEditor& w) { w.access.optionChosen (saveKitAsId); } },
        { "mapping", 2,
          [] (WindowedEditor& w) {
              WidgetHarness::Mouse (w.f.element ("mapping_selection")).down (4.0f, 4.0f);
              w.choose (saveMappingAs);
          } },
    };

    const Hider hiders[] = {
        { "the about page (logo)", [] (WindowedEditor& w) { WidgetHarness::Mouse (w.f.element ("logo")).down (4.0f, 4.0f); } },
        { "the options menu, dismissed",
          [] (WindowedEditor& w) {
              WidgetHarness::Mouse (w.f.element ("options")).down (4.0f, 4.0f);
              ASSERT_NE (openMenu(), nullptr);
              openMenu()->dismiss();
              EditorFixture::runMessages (0);
          } },
        { "the kit menu, dismissed",
          [] (WindowedEditor& w) {
              WidgetHarness::Mouse (w.f.element ("kit_selection")).down (4.0f, 4.0f);
              ASSERT_NE (openMenu(), nullptr);
              openMenu()->dismiss();
              EditorFixture::runMessages (0);
          } },
        { "the mapping page opened", [] (WindowedEditor& w) { w.access.optionChosen (mappingPageId); } },
        { "the mapping page closed", [] (WindowedEditor& w) { WidgetHarness::clickCentre (w.f.element ("midi_mapping_close")); } },
        { "the other page tab", [] (WindowedEditor& w) { WidgetHarness::clickCentre (w.f.element ("beatmaker")); } },
    };

    for (const auto& dialog : dialogs)
    {
        for (const auto& hider : hiders)
        {
            SCOPED_TRACE (juce::String (dialog.what) + " dialog, then " + hider.what);
            WindowedEditor w;
            const auto files = entriesUnder (w.f.presetsRoot());
            const auto names = w.names();

            // The mapping dialog lives on the mapping page; the page is open for every dialog, so
            // closing it is a way out for each.
            w.access.optionChosen (mappingPageId);
            dialog.open (w);
            auto* field = w.field (fieldNames[dialog.index]);
            ASSERT_NE (field, nullptr);
            ASSERT_TRUE (w.f.element (dialogNames[dialog.index]).isVisible());
            ASSERT_EQ (HeadlessWindow::focused(), field) << "the dialog takes the keyboard when it opens";

            hider.hide (w);

            for (auto* name : dialogNames)
                EXPECT_FALSE (w.f.element (name).isVisible()) << name;

            auto* focused = HeadlessWindow::focused();
            EXPECT_TRUE (focused == nullptr || focused->isShowing()) << "a hidden component keeps the keyboard";

            for (auto* name : fieldNames)
                EXPECT_NE (focused, w.field (name)) << name;

            w.window.type ("Typed Unseen");
            w.window.type (juce::KeyPress (juce::KeyPress::returnKey));
            EditorFixture::runMessages (0);

            EXPECT_EQ (entriesUnder (w.f.presetsRoot()), files);
            EXPECT_EQ (w.names(), names);
            EXPECT_TRUE (w.dialogs.boxes.empty()) << w.dialogs.boxTitles().joinIntoString (", ");
        }
    }
}

TEST (SaveDialogFocus, AnOpenDialogTakesTheTypedNameAndReturnSavesIt)
{
    // The counterpart of the table above: the same keys reach a dialog that shows.
    WindowedEditor w;
    w.access.optionChosen (mappingPageId);
    WidgetHarness::Mouse (w.f.element ("mapping_selection")).down (4.0f, 4.0f);
    w.choose (saveMappingAs);

    w.window.type ("Typed In View");
    w.window.type (juce::KeyPress (juce::KeyPress::returnKey));
    EditorFixture::runMessages (0);

    EXPECT_TRUE (w.p().getMappingsDirectory().getChildFile ("Typed In View.mapping").existsAsFile());
    EXPECT_EQ (w.p().midiMapping.name.get(), "Typed In View");
    EXPECT_FALSE (w.f.element ("save_mapping_as_dialog").isVisible());
}
