/*
 * Runs UserSettings against real files in a throwaway folder, first alone and then inside a
 * PluginProcessor. A settings object is pointed at a path through its file field, filled by read()
 * and written by save(). It is also written when it goes out of scope, so tests that are done with
 * a path assign an empty juce::File to stop that last write. The processor test follows the same
 * data through three processor lifetimes, where each start depends on what the previous shutdown
 * left on disk.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/ScopedPresetsRoot.h"
#include "support/TempFolder.h"
#include "presets/UserSettings.h"

#include <climits>

namespace
{
class UserSettingsTest : public ::testing::Test
{
protected:
    UserSettingsTest() { folder.createDirectory(); }
    ~UserSettingsTest() override { folder.deleteRecursively(); }

    // Must stay declared before file, whose initialiser uses it. Nothing creates the settings file
    // itself, so each test starts without one.
    juce::File folder = uniqueTempFolder ("zorv-user-settings");
    juce::File file = folder.getChildFile ("user_settings.xml");
};

// Exact bytes expected when the defaults are saved: CRLF line ends, a blank line after the
// declaration, and no MidiMapping element because the name is empty.
const char* const firstSave = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                              "\r\n"
                              "<UserSettings>\r\n"
                              "  <WindowSize width=\"1000\"/>\r\n"
                              "  <TopBar keyboardVisible=\"1\"/>\r\n"
                              "</UserSettings>\r\n";
} // namespace

//==============================================================================
TEST_F (UserSettingsTest, ReadTable)
{
    struct Case
    {
        const char* text; // null: no file
        int width;
        bool keyboard;
        const char* mapping;
    };

    // The root tag must match in case, while child tags may differ; attribute names must match, so
    // Width is ignored and the width stays 1000. A width that is present but not numeric gives 0,
    // not the default. Leading blanks and trailing text are skipped, so "  -12px" gives -12, and
    // 99999999999 is capped at INT_MAX. Of two WindowSize elements the first wins, giving 700.
    const Case cases[] = {
        { nullptr, 1000, true, "" },
        { "<UserSettings><WindowSize width=\"1234\"/><TopBar keyboardVisible=\"0\"/>"
          "<MidiMapping name=\"Pads/Live\"/></UserSettings>",
          1234, false, "Pads/Live" },
        { "<usersettings><WindowSize width=\"500\"/><TopBar keyboardVisible=\"0\"/></usersettings>", 1000, true, "" },
        { "<UserSettings><windowSIZE width=\"800\"/><topbar keyboardVisible=\"n\"/>"
          "<MIDIMAPPING name=\"x\"/></UserSettings>",
          800, false, "x" },
        { "<UserSettings><WindowSize/><TopBar/><MidiMapping/></UserSettings>", 1000, true, "" },
        { "<UserSettings><WindowSize width=\"abc\"/></UserSettings>", 0, true, "" },
        { "<UserSettings><WindowSize width=\"  -12px\"/></UserSettings>", -12, true, "" },
        { "<UserSettings><WindowSize width=\"99999999999\"/></UserSettings>", INT_MAX, true, "" },
        { "<UserSettings><WindowSize Width=\"800\"/><TopBar KeyboardVisible=\"0\"/></UserSettings>", 1000, true, "" },
        { "<UserSettings><WindowSize width=\"700\"/><WindowSize width=\"900\"/></UserSettings>", 700, true, "" },
        { "<UserSettings><TopBar keyboardVisible=\"Yes\"/></UserSettings>", 1000, true, "" },
        { "<UserSettings><TopBar keyboardVisible=\" no\"/></UserSettings>", 1000, false, "" },
        { "<UserSettings><WindowSize width=\"1200\"/>", 1000, true, "" },                                                  // does not parse
        { "<!DOCTYPE u [<!ENTITY w \"1200\">]><UserSettings><WindowSize width=\"&w;\"/></UserSettings>", 1000, true, "" }, // entities are refused
        { "", 1000, true, "" },
    };

    for (const auto& c : cases)
    {
        // Removes the previous row's text, so a null row really reads a missing file.
        file.deleteFile();
        if (c.text != nullptr)
        {
            ASSERT_TRUE (file.replaceWithText (c.text));
        }

        UserSettings settings;
        // These three values differ from the defaults, so rows expecting 1000, true and an empty
        // name pass only if read() resets the fields instead of leaving them alone.
        settings.windowWidth = 1;
        settings.keyboardVisible = false;
        settings.midiMappingName = "stale";
        settings.file = file;
        settings.read();

        const auto what = c.text != nullptr ? c.text : "no file";
        EXPECT_EQ (settings.windowWidth, c.width) << what;
        EXPECT_EQ (settings.keyboardVisible, c.keyboard) << what;
        EXPECT_EQ (settings.midiMappingName, c.mapping) << what;

        settings.file = juce::File(); // keep the case's file as it was
    }
}

TEST_F (UserSettingsTest, SaveWritesTheDefaultTextFormAndReadsBack)
{
    // Neither a nor b exists yet, so the first save has to create both folders.
    const auto nested = folder.getChildFile ("a/b/user_settings.xml");

    {
        UserSettings settings;
        settings.file = nested;
        settings.read();
        EXPECT_TRUE (settings.save());
        EXPECT_EQ (nested.loadFileAsString(), juce::String (firstSave));

        settings.windowWidth = 1337;
        settings.keyboardVisible = false;
        // The ampersand and quotes need escaping in an XML attribute, so getting the same name
        // back checks both writing and parsing.
        settings.midiMappingName = "Pads/Live & \"Loud\"";
        EXPECT_TRUE (settings.save());
    }

    UserSettings reread;
    reread.file = nested;
    reread.read();
    EXPECT_EQ (reread.windowWidth, 1337);
    EXPECT_FALSE (reread.keyboardVisible);
    EXPECT_EQ (reread.midiMappingName, "Pads/Live & \"Loud\"");

    // The mapping element goes away with the name.
    reread.midiMappingName = {};
    EXPECT_TRUE (reread.save());
    EXPECT_FALSE (nested.loadFileAsString().contains ("MidiMapping"));

    // Nothing to write to.
    UserSettings detached;
    EXPECT_FALSE (detached.save());

    // A parent that is a file: the failure is reported, nothing thrown.
    UserSettings blocked;
    ASSERT_TRUE (folder.getChildFile ("blocker").replaceWithText ("x"));
    blocked.file = folder.getChildFile ("blocker/user_settings.xml");
    EXPECT_FALSE (blocked.save());
    // Detached so that the destructor does not try the impossible path again.
    blocked.file = juce::File();
}

TEST_F (UserSettingsTest, GoingOutOfScopeWritesTheFile)
{
    {
        // save() is never called here; leaving the scope is the only thing that can put 1200 on
        // disk.
        UserSettings settings;
        settings.file = file;
        settings.windowWidth = 1200;
    }

    UserSettings reread;
    reread.file = file;
    reread.read();
    EXPECT_EQ (reread.windowWidth, 1200);
    reread.file = juce::File();
}

TEST (UserSettingsProcessor, StartUpReadsTheFileAndShutDownWritesIt)
{
    // Declared before every processor, so it is destroyed after them and their shutdown writes
    // still happen inside the temporary root.
    ScopedPresetsRoot root;
    juce::File settingsFile;

    {
        PluginProcessor p;
        // Copied out because the path is checked after this processor is gone.
        settingsFile = p.userSettings.file;
        EXPECT_EQ (settingsFile.getFileName(), "user_settings.xml");
        p.midiMapping.slots[0].note = 65;
        // Stores note 65 in the mapping's own file; the settings keep just its name, which the
        // next processor uses to find it.
        ASSERT_TRUE (p.saveMapping ("Pads/Live"));

        p.userSettings.windowWidth = 1111;
        p.userSettings.keyboardVisible = false;
        p.userSettings.midiMappingName = "Pads/Live";
    }

    ASSERT_TRUE (settingsFile.existsAsFile());

    {
        PluginProcessor p;
        EXPECT_EQ (p.userSettings.windowWidth, 1111);
        EXPECT_FALSE (p.keyboardVisible.load());
        EXPECT_EQ (p.midiMapping.name, "Pads/Live");
        EXPECT_EQ (p.midiMapping.slots[0].note.load(), 65);

        // The mapping is already loaded, so this affects only the next start. This processor's
        // shutdown still writes the name, leaving settings that refer to a deleted mapping.
        p.getMappingsDirectory().getChildFile ("Pads/Live.mapping").deleteFile();
    }

    // A start-up mapping whose file is gone: the built-in mapping, and the name stays stored.
    PluginProcessor p;
    EXPECT_EQ (p.midiMapping.name, "Default");
    EXPECT_EQ (p.userSettings.midiMappingName, "Pads/Live");
}
