// The first-run installer, run as the user runs it, on a small fixture: a pack of a few hundred
// kilobytes, a few factory presets and a mapping.

#include <gtest/gtest.h>

#include "presets/HelpPages.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TempFolder.h"

namespace
{
class Installer : public ::testing::Test
{
protected:
    Installer()
    {
        juce::MemoryBlock pack (600 * 1024 + 3);
        juce::Random (7).fillBitsRandomly (pack.getData(), pack.getSize());
        source.getChildFile ("Samples").createDirectory();
        packFile.replaceWithData (pack.getData(), pack.getSize());

        write (presets.getChildFile ("Kits/Demo/Demo Kit.kit"), "<?xml version=\"1.0\"?>\r\n<Kit name=\"Demo Kit\"/>\r\n");
        write (presets.getChildFile ("Beats/Demo/Demo Beat.beat"), "<?xml version=\"1.0\"?>\r\n<Beat name=\"Demo Beat\"/>\r\n");
        write (mappings.getChildFile ("Pads.mapping"), "<MidiMapping name=\"Pads\"/>");
    }

    ~Installer() override { folder.deleteRecursively(); }

    static void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }

    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    Run run (const juce::StringArray& extra = {}) const
    {
        juce::ChildProcess process;
        juce::StringArray args { ZORV_INSTALLER, packFile.getFullPathName(), presets.getFullPathName(),
                                 "--mappings", mappings.getFullPathName(), "--root", root.getFullPathName() };
        args.addArray (extra);
        Run result;

        if (! process.start (args))
            return result;

        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    juce::File folder = uniqueTempFolder ("zorv-installer");
    juce::File source = folder.getChildFile ("source");
    juce::File packFile = source.getChildFile ("Samples/samples.kpak");
    juce::File presets = source.getChildFile ("presets");
    juce::File mappings = source.getChildFile ("mappings");
    juce::File root = folder.getChildFile ("root");
    juce::File installedPack = root.getChildFile ("Samples/samples.kpak");
};
} // namespace

//==============================================================================
TEST_F (Installer, EmptyAndCutFilesAreInstalledAgainAndTheUsersOwnAreKept)
{
    const auto pack = bytesOf (packFile);
    const auto kit = root.getChildFile ("Kits/Demo/Demo Kit.kit");
    const auto beat = root.getChildFile ("Beats/Demo/Demo Beat.beat");
    const auto mapping = root.getChildFile ("Mappings/Pads.mapping");

    // What a full disk leaves: a pack cut short, a preset cut short, empty files.
    ASSERT_TRUE (installedPack.getParentDirectory().createDirectory());
    ASSERT_TRUE (installedPack.replaceWithData (pack.getData(), 200 * 1024));
    write (kit, "");
    write (beat, bytesOf (presets.getChildFile ("Beats/Demo/Demo Beat.beat")).toString().substring (0, 20));
    write (mapping, "");

    auto result = run();
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (bytesOf (installedPack) == pack);
    EXPECT_TRUE (bytesOf (kit) == bytesOf (presets.getChildFile ("Kits/Demo/Demo Kit.kit")));
    EXPECT_TRUE (bytesOf (beat) == bytesOf (presets.getChildFile ("Beats/Demo/Demo Beat.beat")));
    EXPECT_TRUE (mapping.loadFileAsString().contains ("factory=\"1\"")) << mapping.loadFileAsString();

    // The user's own files (an edited kit, another pack, a mapping of theirs) are never replaced,
    // even where they are shorter than ours.
    const juce::String usersKit ("<Kit name=\"Mine\"/>");
    write (kit, usersKit);
    write (mapping, "<MidiMapping name=\"Mine\"/>");
    ASSERT_TRUE (installedPack.replaceWithText ("a pack of the user's own"));
    write (beat, "");

    result = run();
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (kit.loadFileAsString(), usersKit);
    EXPECT_EQ (mapping.loadFileAsString(), "<MidiMapping name=\"Mine\"/>");
    EXPECT_EQ (installedPack.loadFileAsString(), "a pack of the user's own");
    EXPECT_TRUE (bytesOf (beat) == bytesOf (presets.getChildFile ("Beats/Demo/Demo Beat.beat")));
    EXPECT_FALSE (entriesUnder (root).joinIntoString (" ").contains (".tmp"));
}

TEST_F (Installer, AWriteThatFailsExitsNonZeroWithOneLineAndLeavesNoCutFile)
{
    // The limit stops the pack's copy part way; the presets are small enough to fit.
    {
        ScopedFileSizeLimit limit (100 * 1024);
        const auto result = run();
        EXPECT_NE (result.exitCode, 0) << result.output;

        const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("zorv_install: ")) << result.output;
        EXPECT_TRUE (lines[lines.size() - 1].contains ("samples.kpak")) << result.output;
        EXPECT_FALSE (result.output.contains ("demo pack installed")) << result.output;
    }

    EXPECT_FALSE (installedPack.exists());
    EXPECT_EQ (entriesUnder (root.getChildFile ("Samples")), juce::StringArray());

    // A cut pack from an earlier run stays as it was when the repair fails too; a later run mends it.
    const auto pack = bytesOf (packFile);
    ASSERT_TRUE (installedPack.replaceWithData (pack.getData(), 1000));
    {
        ScopedFileSizeLimit limit (100 * 1024);
        EXPECT_NE (run().exitCode, 0);
    }
    EXPECT_EQ (installedPack.getSize(), 1000);
    EXPECT_EQ (entriesUnder (root.getChildFile ("Samples")), juce::StringArray ("samples.kpak"));

    const auto result = run();
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (bytesOf (installedPack) == pack);
}

TEST_F (Installer, TheManualGoesWhereTheWindowOpensItAndIsReplacedWhenItDiffers)
{
    const auto manual = source.getChildFile ("manual.html");
    write (manual, "<html>first</html>");

    // Where the window's help entries look, under the same root.
    const auto previousRoot = PresetPaths::setRootOverrideForTests (root);
    const auto installed = HelpPages::fileOf (HelpPages::addresses.manual);
    PresetPaths::setRootOverrideForTests (previousRoot);
    ASSERT_TRUE (installed.isAChildOf (root));

    auto result = run ({ "--manual", manual.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (installed.loadFileAsString(), "<html>first</html>");

    result = run ({ "--manual", manual.getFullPathName() });
    EXPECT_TRUE (result.output.contains ("User manual: up to date")) << result.output;

    // A newer manual replaces the old one: it is the program's page, not the user's.
    write (manual, "<html>second</html>");
    result = run ({ "--manual", manual.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (installed.loadFileAsString(), "<html>second</html>");

    result = run ({ "--manual", source.getChildFile ("missing.html").getFullPathName() });
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("No user manual at")) << result.output;
}
