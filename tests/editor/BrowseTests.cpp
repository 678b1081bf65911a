// Kit and beat browsing on the wired editor with the factory presets: the arrows' directions and
// wrapping, the menus built from the lists and their choices.
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/OpenMenu.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
using Content = EditorFixture::Content;

juce::StringArray names (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (auto* s : items)
        result.add (s);
    return result;
}

void press (FigmaElement& element, juce::ModifierKeys mods = WidgetHarness::none)
{
    WidgetHarness::Mouse (element).down (4.0f, 4.0f, mods);
}

void click (FigmaElement& element) { WidgetHarness::Mouse (element).click (4.0f, 4.0f); }

void waitForLoad (EditorFixture& f)
{
    auto& p = f.processor();

    if (p.loaderThread != nullptr)
        p.loaderThread->waitForThreadToExit (60000);

    EditorFixture::runMessages (0);
}

/** The two preset lists as the arrows and menus see them. */
struct Side
{
    const char* name;
    const char* inc;
    const char* dec;
    const char* field;
    bool kits;
};

constexpr Side kitSide { "kits", "kit_inc", "kit_dec", "kit_selection", true };
constexpr Side beatSide { "beats", "beat_inc", "beat_dec", "beat_selection", false };

juce::StringArray listOf (PluginProcessor& p, const Side& side) { return side.kits ? p.getAvailableKits() : p.getAvailableBeats(); }

juce::File fileOf (PluginProcessor& p, const Side& side, const juce::String& name)
{
    return side.kits ? PluginProcessor::findKitFile (p.getKitsDirectory(), name)
                     : PluginProcessor::findBeatFile (p.getBeatsDirectory(), name);
}

juce::String currentName (PluginProcessor& p, const Side& side)
{
    return side.kits ? p.currentKitName.get() : p.currentBeatName.get();
}
} // namespace

//==============================================================================
TEST (PresetMenuItems, FoldersBecomeSubmenusInFolderOrderAndIdsAreListPositions)
{
    const auto list = names ({ "2 Latin/Clave", "10 Funk/Slap", "Demo", "init", "Jazz/Brush", "Rock/Fill", "Rock/Groove 1",
                               "Rock/Live/Take 2" });

    EXPECT_EQ (describeItems (EditorTestAccess::buildHierarchicalItems (list, "Rock/Fill")),
               "2 Latin[Clave:1] | 10 Funk[Slap:2] | Jazz[Brush:5] | Rock[Fill:6* | Groove 1:7 | Live/Take 2:8] | Demo:3 | init:4");

    // Only an exact name ticks; a folder holding the current preset is never ticked itself.
    EXPECT_EQ (describeItems (EditorTestAccess::buildHierarchicalItems (list, "rock/fill")),
               "2 Latin[Clave:1] | 10 Funk[Slap:2] | Jazz[Brush:5] | Rock[Fill:6 | Groove 1:7 | Live/Take 2:8] | Demo:3 | init:4");

    // A leading "/" makes an empty folder; folders group by exact text, though folders that differ
    // only in case are equivalent in the order.
    const auto split = describeItems (EditorTestAccess::buildHierarchicalItems (names ({ "/Odd", "rock/a", "Rock/b" }), "/Odd"));
    EXPECT_TRUE (split == "[Odd:1*] | rock[a:2] | Rock[b:3]" || split == "[Odd:1*] | Rock[b:3] | rock[a:2]") << split;
}

TEST (PresetMenuItems, FolderOrderTable)
{
    struct Case
    {
        std::initializer_list<const char*> folders; // in list order
        const char* expected;                       // folder order
    };

    // Each folder holds one preset "x"; the list order is the order of first appearance.
    const Case cases[] = {
        { { "Ballads", "10 Funk", "2 Jazz" }, "2 Jazz | 10 Funk | Ballads" },
        // Leading numbers longer than any integer type still go by their value.
        { { "300000000000000000000 C", "200000000000000000000 B", "100000000000000000000 A", "9 Small" },
          "9 Small | 100000000000000000000 A | 200000000000000000000 B | 300000000000000000000 C" },
        { { "18446744073709551617 Wrap", "4294967298 Wrap", "3 Small" }, "3 Small | 4294967298 Wrap | 18446744073709551617 Wrap" },
        // Leading zeros add nothing; white space before the number is skipped.
        { { "0000000000000000000000000008 Z", "7 Y", " 9 Spaced" }, "7 Y | 0000000000000000000000000008 Z |  9 Spaced" },
        // Text compares on lower-case forms: "_" (95) before "a" (97), though after "A" (65).
        { { "Zed", "_under", "apple", "-5 Dash" }, "-5 Dash | _under | apple | Zed" },
    };

    for (const auto& c : cases)
    {
        juce::StringArray list;
        for (auto* folder : c.folders)
            list.add (juce::String (folder) + "/x");

        juce::StringArray order;
        for (const auto& item : EditorTestAccess::buildHierarchicalItems (list, {}))
            order.add (item.text);

        EXPECT_EQ (order.joinIntoString (" | ").toStdString(), c.expected);
    }
}

//==============================================================================
class BrowseTest : public ::testing::Test
{
protected:
    EditorFixture f { Content::presets };
    PluginProcessor& p = f.processor();

    /** Makes entry `index` of the list current (-1: no current file). */
    void makeCurrent (const Side& side, const juce::StringArray& list, int index)
    {
        const auto file = index >= 0 ? fileOf (p, side, list[index]) : juce::File();
        ASSERT_TRUE (index < 0 || file.existsAsFile());
        (side.kits ? p.currentKitFile : p.currentBeatFile) = file;
    }
};

TEST_F (BrowseTest, ArrowsStepBackUpAndForwardDownWrappingAtBothEnds)
{
    struct Case
    {
        int current; // position in the list; -1 none; -2 the last
        bool upper;  // the upper arrow (inc) or the lower (dec)
        int expected;
    };

    const Case cases[] = {
        { 0, false, 1 },  // down: the next entry
        { 3, true, 2 },   // up: the previous one
        { 0, true, -2 },  // up from the first: the last
        { -2, false, 0 }, // down from the last: the first
        { -1, false, 0 }, // no current file: down gives the first
        { -1, true, -2 }, //                  and up the last
    };

    for (const auto* side : { &kitSide, &beatSide })
    {
        const auto list = listOf (p, *side);
        ASSERT_GE (list.size(), 4) << side->name;

        const auto position = [&] (int index) { return index == -2 ? list.size() - 1 : index; };

        for (const auto& c : cases)
        {
            makeCurrent (*side, list, position (c.current));
            click (f.element (c.upper ? side->inc : side->dec));
            waitForLoad (f);

            EXPECT_EQ (currentName (p, *side), list[position (c.expected)])
                << side->name << " from " << c.current << (c.upper ? " up" : " down");
        }
    }
}

TEST_F (BrowseTest, AFileNotInTheListCountsAsNoCurrentPreset)
{
    const auto list = p.getAvailableKits();
    const auto stray = f.presetsRoot().getChildFile ("Elsewhere/Stray.kit");
    stray.getParentDirectory().createDirectory();
    ASSERT_TRUE (stray.replaceWithText ("<Kit/>"));

    p.currentKitFile = stray;
    click (f.element ("kit_inc"));
    waitForLoad (f);
    EXPECT_EQ (p.currentKitName.get(), list[list.size() - 1]);
}

TEST_F (BrowseTest, NameFieldsOpenTheWholeListBelowThemAndAChoiceLoadsIt)
{
    for (const auto* side : { &kitSide, &beatSide })
    {
        const auto list = listOf (p, *side);
        const auto before = currentName (p, *side);
        auto& field = f.element (side->field);

        press (field);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr) << side->name;
        DropdownMenuTestAccess access (*menu);

        EXPECT_EQ (describeItems (access.items()), describeItems (EditorTestAccess::buildHierarchicalItems (list, before)));
        EXPECT_EQ (menu->minWidth, side->kits ? field.width : 175);
        EXPECT_EQ (menu->maxHeight, 500);
        EXPECT_FALSE (menu->openUpwards);
        EXPECT_TRUE (menu->allModeLabel.isEmpty());
        EXPECT_EQ (access.scale(), f.design().uiScale);

        // The panel hangs from the field's bottom-left corner.
        const auto panel = access.panelBounds().reduced (DropdownMenu::getSharedTheme().shadowMargin);
        const auto anchor = f.editor().getLocalPoint (&field, juce::Point<int> (0, field.getHeight()));
        EXPECT_EQ (panel.getX(), anchor.x);
        EXPECT_NEAR (panel.getY(), anchor.y, 3);

        // Pick the last entry of the last folder: not the current preset.
        int folderIndex = -1;
        for (int i = 0; i < (int) access.items().size(); ++i)
            if (! access.items()[(size_t) i].subItems.empty())
                folderIndex = i;

        ASSERT_GE (folderIndex, 0);
        const auto& leaves = access.items()[(size_t) folderIndex].subItems;
        const auto chosen = list[leaves.back().id - 1];
        ASSERT_NE (chosen, before);

        access.openSubmenu (folderIndex);
        auto* submenu = access.submenu();
        ASSERT_NE (submenu, nullptr);
        DropdownMenuTestAccess (*submenu).choose ((int) leaves.size() - 1);
        waitForLoad (f);

        EXPECT_EQ (openMenu(), nullptr);
        EXPECT_EQ (currentName (p, *side), chosen) << side->name;
    }
}

TEST_F (BrowseTest, ADismissedMenuLoadsNothing)
{
    const auto before = p.currentKitName.get();
    press (f.element ("kit_selection"));
    auto* menu = openMenu();
    ASSERT_NE (menu, nullptr);

    menu->dismiss();
    waitForLoad (f);

    EXPECT_EQ (openMenu(), nullptr);
    EXPECT_FALSE (p.isLoading.load());
    EXPECT_EQ (p.currentKitName.get(), before);
}

TEST_F (BrowseTest, AKitChoiceTakesTheBeatsModifiedFlagFirstAndABeatChoiceDoesNot)
{
    // An edit the flag has not caught up with yet; a load in progress refuses the choices' loads.
    auto& step = p.pattern[p.currentBar.get()].lanes[0].steps[5][0];
    step.velocity.set (step.velocity.get() > 0.5f ? 0.1f : 0.9f);
    ASSERT_FALSE (p.beatModified.load());
    p.isLoading.store (true);

    for (const auto* side : { &beatSide, &kitSide })
    {
        press (f.element (side->field));
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        DropdownMenuTestAccess access (*menu);
        access.openSubmenu (0);
        ASSERT_NE (access.submenu(), nullptr);
        DropdownMenuTestAccess (*access.submenu()).choose (0);
        EditorFixture::runMessages (0);

        EXPECT_EQ (p.beatModified.load(), side->kits) << side->name;
    }

    p.isLoading.store (false);
}

//==============================================================================
TEST (BrowseEmpty, WithoutPresetsTheArrowsAndNameFieldsDoNothing)
{
    EditorFixture f (Content::none);
    auto& p = f.processor();
    ASSERT_TRUE (p.getAvailableKits().isEmpty());
    ASSERT_TRUE (p.getAvailableBeats().isEmpty());

    for (auto name : { "kit_inc", "kit_dec", "beat_inc", "beat_dec" })
        click (f.element (name));

    for (auto name : { "kit_selection", "beat_selection" })
    {
        press (f.element (name));
        EXPECT_EQ (openMenu(), nullptr) << name;
    }

    EXPECT_FALSE (p.isLoading.load());
    EXPECT_TRUE (p.currentKitName.get().isEmpty());
}
