/*
 * Checks how the processor lists, saves, loads and protects mapping files on disk. Each test gets
 * a fresh fixture with its own processor, and a listener counts the full-state notifications the
 * processor sends. The tests write files or call the processor, then compare three things: the
 * mapping's name, its first slot's note, and that count. A successful save or load must set the
 * name and notify once, while a refused one must leave all three alone. Distinct note numbers show
 * which file, if any, a value came from.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/ScopedPresetsRoot.h"

using Type = PluginProcessor::StateChangeType;

namespace
{
struct CountingListener final : PluginProcessor::StateListener
{
    void stateChanged (Type type) override
    {
        // Other kinds of state change are ignored, so the count stands for whole-state
        // notifications alone.
        if (type == Type::everything)
            ++everything;
    }

    std::atomic<int> everything { 0 };
};

juce::File write (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // The fatal ASSERT macros need a function returning void, so a failed write is reported with
    // its path and the test goes on.
    EXPECT_TRUE (file.replaceWithText (text)) << file.getFullPathName();
    return file;
}

/** A mapping file whose first slot plays the given note. */
juce::String mappingText (int firstNote, const juce::String& rootTag = "MidiMapping",
                          const juce::String& nameAttribute = "Whatever")
{
    // The arguments go in unescaped, so they must hold no quotes, ampersands or angle brackets.
    return "<" + rootTag + " name=\"" + nameAttribute + "\"><Slot id=\"" + MidiMapping::DEFAULT_SLOTS[0].id
           + "\" note=\"" + juce::String (firstNote) + "\"/></" + rootTag + ">";
}

class MappingPresetTest : public ::testing::Test
{
protected:
    MappingPresetTest()
    {
        processor.addStateListener (&listener);
        mappings.createDirectory();
    }

    // The listener is declared after the processor and so destroyed before it. Removing it here
    // keeps the processor from holding a dangling pointer during its own destruction.
    ~MappingPresetTest() override { processor.removeStateListener (&listener); }

    int firstNote() const { return processor.midiMapping.slots[0].note.load(); }

    // Declaration order matters: the root is constructed before the processor and outlives it, and
    // the mappings folder is asked of a processor that already exists.
    ScopedPresetsRoot root;
    PluginProcessor processor;
    CountingListener listener;
    juce::File mappings = processor.getMappingsDirectory();
};
} // namespace

//==============================================================================
TEST_F (MappingPresetTest, ListIsSortedIgnoringCaseAndSkipsFolders)
{
    // With the folder gone, listing must return nothing and also create the folder again.
    mappings.deleteRecursively();
    EXPECT_TRUE (processor.getAvailableMappings().isEmpty());
    EXPECT_TRUE (mappings.isDirectory());

    for (auto* name : { "b.mapping", "A.mapping", "Sub/c.mapping", "notes.txt", "Sub/d.mapping.bak" })
        write (mappings.getChildFile (name), mappingText (40));

    // A folder whose name ends in the right extension must not be listed as a mapping.
    mappings.getChildFile ("x.mapping").createDirectory();

    // Ordering by raw character codes would give A, Sub/c, b, since S (83) comes before b (98).
    EXPECT_EQ (processor.getAvailableMappings(), juce::StringArray ("A", "b", "Sub/c"));
}

TEST_F (MappingPresetTest, SaveNameTable)
{
    struct Case
    {
        const char* name;
        const char* expectedName; // null: nothing written, name unchanged
        const char* expectedFile;
    };

    // Only the part after the last slash is cleaned: "Sub/My:Pads" loses its colon, while
    // "C:Pads/x" keeps the one in its folder. A name with nothing legal left, or one that leads
    // out of the folder, is refused.
    const Case cases[] = {
        { "Sub/My:Pads", "Sub/MyPads", "Sub/MyPads.mapping" },
        { "Plain", "Plain", "Plain.mapping" },
        { "Deep/er/Kit #1?", "Deep/er/Kit 1", "Deep/er/Kit 1.mapping" },
        { "???", nullptr, nullptr },
        { "New/???", nullptr, nullptr },
        { "Sub/.?.", nullptr, nullptr }, // the legal base is ".."
        { "../Escape", nullptr, nullptr },
        { "a/../../Escape", nullptr, nullptr },
        { "/tmp/Escape", nullptr, nullptr },
        { "C:\\Escape", nullptr, nullptr },
        { "C:/Escape", nullptr, nullptr },
        { "~/Pads", "~/Pads", "~/Pads.mapping" }, // names, not home folders
        { "~Pads", "~Pads", "~Pads.mapping" },
        { "C:Pads/x", "C:Pads/x", "C:Pads/x.mapping" },
    };

    processor.midiMapping.slots[0].note = 61;

    for (const auto& c : cases)
    {
        // Name and count are set again for each row, so one case's result can't hide another's.
        processor.midiMapping.name = "Before";
        listener.everything = 0;

        const bool written = processor.saveMapping (c.name);

        if (c.expectedName == nullptr)
        {
            EXPECT_FALSE (written) << c.name;
            EXPECT_EQ (processor.midiMapping.name, "Before") << c.name;
            EXPECT_EQ (listener.everything.load(), 0) << c.name;
            continue;
        }

        EXPECT_TRUE (written) << c.name;
        EXPECT_EQ (processor.midiMapping.name, c.expectedName) << c.name;
        EXPECT_EQ (listener.everything.load(), 1) << c.name;

        // The path is joined as text because getChildFile takes a leading "~" as an absolute path
        // and would look in the home folder for "~/Pads.mapping".
        const juce::File file (mappings.getFullPathName() + "/" + c.expectedFile);
        ASSERT_TRUE (file.existsAsFile()) << c.name;

        // The framework's default text form, and the name the mapping took.
        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << c.name;
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("name"), c.expectedName);
        // A saved file marked as factory could not be saved over again.
        EXPECT_FALSE (xml->hasAttribute ("factory"));
    }

    EXPECT_FALSE (mappings.getChildFile ("New").exists());
    EXPECT_FALSE (root.getFolder().getChildFile ("Escape.mapping").exists());

    // What was saved loads back.
    processor.midiMapping.resetToDefaults();
    processor.loadMapping ("Sub/MyPads");
    EXPECT_EQ (firstNote(), 61);

    processor.midiMapping.resetToDefaults();
    processor.loadMapping ("~Pads");
    EXPECT_EQ (firstNote(), 61);
    EXPECT_EQ (processor.midiMapping.name, "~Pads");
}

TEST_F (MappingPresetTest, FailedWriteKeepsTheName)
{
    // A plain file stands where the folder would have to be, so a legal name passes the name rules
    // and fails at the write. Name and notification must therefore wait for the write to succeed.
    write (mappings.getChildFile ("Blocker"), "not a folder");
    processor.midiMapping.name = "Before";

    EXPECT_FALSE (processor.saveMapping ("Blocker/Pads"));
    EXPECT_EQ (processor.midiMapping.name, "Before");
    EXPECT_EQ (listener.everything.load(), 0);
}

TEST_F (MappingPresetTest, LoadTakesOnlyTheExactFile)
{
    write (mappings.getChildFile ("Sub/Only.mapping"), mappingText (70, "MidiMapping", "Stale Name"));

    processor.midiMapping.name = "Before";
    processor.loadMapping ("Only"); // no search by base name
    EXPECT_EQ (processor.midiMapping.name, "Before");
    EXPECT_EQ (listener.everything.load(), 0);

    processor.loadMapping ("Sub/Only");
    EXPECT_EQ (processor.midiMapping.name, "Sub/Only"); // the path, not the file's name attribute
    EXPECT_EQ (firstNote(), 70);
    EXPECT_EQ (listener.everything.load(), 1);
}

TEST_F (MappingPresetTest, UnusableFilesChangeNothing)
{
    write (mappings.getChildFile ("Foreign.mapping"), mappingText (71, "Other"));
    write (mappings.getChildFile ("Broken.mapping"), "<MidiMapping name=\"x\"><Slot");
    // If the entity were expanded, this would be a usable mapping with note 70.
    write (mappings.getChildFile ("Entity.mapping"),
           "<!DOCTYPE MidiMapping [<!ENTITY n \"70\">]><MidiMapping><Slot id=\"kick\" note=\"&n;\"/></MidiMapping>");
    write (root.getFolder().getChildFile ("Outside.mapping"), mappingText (72));
    mappings.getChildFile ("Dir.mapping").createDirectory();

    // 62 differs from the notes 70, 71 and 72 in the files, so a load that wrongly took effect
    // would show.
    processor.midiMapping.slots[0].note = 62;
    processor.midiMapping.name = "Before";

    const auto absolute = root.getFolder().getChildFile ("Outside").getFullPathName();

    for (auto name : { juce::String ("Foreign"), juce::String ("Broken"), juce::String ("Entity"),
                       juce::String ("Missing"), juce::String ("Dir"), juce::String ("../Outside"),
                       juce::String ("a/../../Outside"), juce::String ("~/Outside"), juce::String ("C:\\Outside"),
                       absolute })
    {
        processor.loadMapping (name);
        EXPECT_EQ (processor.midiMapping.name, "Before") << name;
        EXPECT_EQ (firstNote(), 62) << name;
    }

    // The count is never reset in the loop, so zero here covers all ten names.
    EXPECT_EQ (listener.everything.load(), 0);
}

TEST_F (MappingPresetTest, FactoryFlagTable)
{
    struct Case
    {
        const char* text;
        bool expected;
    };

    const Case cases[] = {
        { "<MidiMapping factory=\"1\"/>", true },
        { "<MidiMapping factory=\"true\"/>", true },
        { "<MidiMapping factory=\"Yes\"/>", true },
        { "<MidiMapping factory=\" yes\"/>", true },
        { "<Other factory=\"T\"/>", true }, // the root's name is not looked at
        { "<MidiMapping factory=\"0\"/>", false },
        { "<MidiMapping factory=\"false\"/>", false },
        { "<MidiMapping factory=\"\"/>", false },
        { "<MidiMapping Factory=\"1\"/>", false }, // attribute names are exact
        { "<MidiMapping/>", false },
        { "factory=\"1\"", false },                                                  // not XML
        { "<!DOCTYPE m [<!ENTITY t \"1\">]><MidiMapping factory=\"&t;\"/>", false }, // entities are refused
    };

    const auto file = mappings.getChildFile ("Flag.mapping");

    for (const auto& c : cases)
    {
        // The same path is rewritten for each row, so an answer remembered per path would fail
        // where the expected value changes.
        write (file, c.text);
        EXPECT_EQ (PluginProcessor::isMappingFactory (file), c.expected) << c.text;
    }

    // A file that doesn't exist is not a factory file, nor is an empty path.
    EXPECT_FALSE (PluginProcessor::isMappingFactory (mappings.getChildFile ("Missing.mapping")));
    EXPECT_FALSE (PluginProcessor::isMappingFactory (juce::File()));
}

TEST_F (MappingPresetTest, AFactoryFileIsNeverReplaced)
{
    const juce::String factoryText = "<MidiMapping factory=\"1\" name=\"Studio\"><Slot id=\"kick\" note=\"40\"/></MidiMapping>";
    const auto factory = write (mappings.getChildFile ("Sub/Studio.mapping"), factoryText);
    const auto user = write (mappings.getChildFile ("Sub/Mine.mapping"), mappingText (40));

    processor.midiMapping.slots[0].note = 61;
    processor.midiMapping.name = "Before";

    // The legal-name rule would turn "Stu:dio" into the same file.
    for (auto name : { "Sub/Studio", "Sub/Stu:dio" })
    {
        EXPECT_FALSE (processor.saveMapping (name)) << name;
        // Comparing the whole text also catches a rewrite that keeps the factory flag.
        EXPECT_EQ (factory.loadFileAsString(), factoryText) << name;
    }

    EXPECT_EQ (processor.midiMapping.name, "Before");
    EXPECT_EQ (listener.everything.load(), 0);

    // A user's file of the same kind is replaced as ever.
    EXPECT_TRUE (processor.saveMapping ("Sub/Mine"));
    // The file held note 40 before the save, so reading 61 after a reset proves its content was
    // replaced.
    processor.midiMapping.resetToDefaults();
    processor.loadMapping ("Sub/Mine");
    EXPECT_EQ (firstNote(), 61);
    EXPECT_TRUE (user.existsAsFile());
}
