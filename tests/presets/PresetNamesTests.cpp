#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "presets/PresetNames.h"
#include "support/ScopedPresetsRoot.h"

namespace
{
juce::File touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText ("<Kit/>")) << file.getFullPathName();
    return file;
}

juce::StringArray strings (std::initializer_list<const char*> items)
{
    juce::StringArray result;
    for (auto* s : items)
        result.add (juce::CharPointer_UTF8 (s));
    return result;
}
} // namespace

//==============================================================================
TEST (PresetNames, NaturalCompareTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };

    const Case cases[] = {
        { "Kit 2", "Kit 10", -1 },
        { "Kit 10", "Kit 010", -1 }, // leading zeros make the run longer
        { "x10", "x010", -1 },
        { "x007", "x10", 1 },
        { "abc", "ABC", 0 },
        { "a", "ab", -1 },
        { "", "", 0 },
        { "", "a", -1 },
        { "Kit 2b", "Kit 2a", 1 }, // equal digit runs go on to what follows
        { "a9", "a10b", -1 },
        { "_", "B", -1 },               // B compares as b (98), after _ (95)
        { "\xc3\x89", "\xc3\xa9", -1 }, // E acute is not lowered: U+00C9 before U+00E9
        { "\xc3\xa9", "z", 1 },
        { "a\xef\xbc\x91", "a2", 1 }, // a full-width one is not a digit: U+FF11 after '2'
        { "a\xd9\xa1", "a10", 1 },    // nor is an Arabic-Indic one (U+0661)
        // Runs longer than any integer type compare by value all the same.
        { "Kit 99999999999999999999", "Kit 100000000000000000000", -1 },
        { "Kit 18446744073709551617", "Kit 18446744073709551616", 1 },
        { "Kit 4294967298", "Kit 3", 1 },
    };

    for (const auto& c : cases)
    {
        const auto a = juce::String (juce::CharPointer_UTF8 (c.a));
        const auto b = juce::String (juce::CharPointer_UTF8 (c.b));
        EXPECT_EQ (PresetNames::naturalCompare (a, b), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ (PresetNames::naturalCompare (b, a), -c.expected) << c.b << " vs " << c.a;
    }
}

/** Checks that `less` is a strict weak order over the names (what std::sort needs): irreflexive,
    transitive, and with transitive equivalence (asymmetry follows from the first two). */
template <typename Less>
void expectStrictWeakOrder (const juce::StringArray& pool, Less less, const char* what)
{
    const auto equivalent = [&] (const juce::String& a, const juce::String& b) { return ! less (a, b) && ! less (b, a); };
    int faults = 0;

    for (const auto& a : pool)
    {
        if (less (a, a))
            ++faults;

        for (const auto& b : pool)
            for (const auto& c : pool)
                if ((less (a, b) && less (b, c) && ! less (a, c)) || (equivalent (a, b) && equivalent (b, c) && ! equivalent (a, c)))
                    if (++faults < 5)
                        ADD_FAILURE() << what << ": '" << a << "', '" << b << "', '" << c << "'";
    }

    EXPECT_EQ (faults, 0) << what;
}

TEST (PresetNames, NaturalAndFolderOrdersAreStrictWeakOrdersWithLongDigitRuns)
{
    // Names made of pieces that meet at digit boundaries: long runs, leading zeros, letter case,
    // white space and signs (fixed seed).
    const char* pieces[] = { "0", "00", "7", "9", "10", "4294967298", "18446744073709551617",
                             "999999999999999999999999999999999999", "a", "A", "b", " ", "_", "-", "/", "Kit " };
    juce::Random random (1616);
    juce::StringArray pool;

    for (int i = 0; i < 70; ++i)
    {
        juce::String name;
        for (int n = 1 + random.nextInt (4); --n >= 0;)
            name += pieces[random.nextInt ((int) std::size (pieces))];
        pool.add (name);
    }

    expectStrictWeakOrder (
        pool, [] (const juce::String& a, const juce::String& b) { return PresetNames::naturalCompare (a, b) < 0; }, "natural order");
    expectStrictWeakOrder (pool, PresetNames::folderBefore, "folder order");
}

//==============================================================================
TEST (PresetNames, ListsWalkSubFoldersAndSortNaturally)
{
    ScopedPresetsRoot root;
    PluginProcessor p;

    for (auto folder : { p.getKitsDirectory(), p.getBeatsDirectory() })
    {
        folder.deleteRecursively();
        const bool isKits = folder == p.getKitsDirectory();

        // A missing folder is created and lists nothing.
        EXPECT_TRUE ((isKits ? p.getAvailableKits() : p.getAvailableBeats()).isEmpty());
        EXPECT_TRUE (folder.isDirectory());

        const juce::String ext = isKits ? ".kit" : ".beat";
        for (auto* name : { "Kit 10", "Kit 2", "kit 1", "Rock/Heavy", "Rock/Deep/Kit 1", ".Hidden",
                            "Folder" })
            touch (folder.getChildFile (juce::String (name) + ext));

        // A folder named like a preset is not one; files inside it are.
        folder.getChildFile ("Folder" + ext).deleteFile();
        touch (folder.getChildFile ("Folder" + ext).getChildFile ("Inner" + ext));
        touch (folder.getChildFile ("notes.txt"));
        touch (folder.getChildFile ("Rock/Heavy" + ext + ".bak"));

        const auto folderName = "Folder" + ext + "/Inner";
        EXPECT_EQ (isKits ? p.getAvailableKits() : p.getAvailableBeats(),
                   strings ({ ".Hidden", folderName.toRawUTF8(), "kit 1", "Kit 2", "Kit 10", "Rock/Deep/Kit 1",
                              "Rock/Heavy" }));
    }
}

TEST (PresetNames, PresetNameCutsTheExtensionAndUsesSlashes)
{
    const auto folder = juce::File ("/presets/Kits");
    EXPECT_EQ (PresetNames::presetNameFor (folder.getChildFile ("Rock/Heavy.kit"), folder, 4), "Rock/Heavy");
    EXPECT_EQ (PresetNames::presetNameFor (folder.getChildFile ("a.kit"), folder, 5), "");
    EXPECT_EQ (PresetNames::presetNameFor (folder.getChildFile (".kit"), folder, 4), "");
}

//==============================================================================
class PresetFindTest : public ::testing::Test
{
protected:
    ScopedPresetsRoot root;
    juce::File kits = root.getFolder().getChildFile ("Kits");
};

TEST_F (PresetFindTest, DirectPathFirstThenBaseName)
{
    const auto heavy = touch (kits.getChildFile ("Rock/Heavy.kit"));
    const auto dupA = touch (kits.getChildFile ("A/Dup.kit"));
    const auto dupB = touch (kits.getChildFile ("B/Dup.kit"));
    const auto top = touch (kits.getChildFile ("Heavy Top.kit"));

    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Rock/Heavy"), heavy);
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Heavy"), heavy);      // by base name
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Jazz/Heavy"), heavy); // moved to another folder
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Heavy Top"), top);
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "B/Dup"), dupB);
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "A/Dup"), dupA);

    const auto anyDup = PluginProcessor::findKitFile (kits, "Dup");
    EXPECT_TRUE (anyDup == dupA || anyDup == dupB);

    EXPECT_EQ (PluginProcessor::findKitFile (kits, "heavy"), juce::File()); // letter case counts
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Rock/"), juce::File()); // trailing slash
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Missing"), juce::File());
    EXPECT_EQ (PluginProcessor::findKitFile (kits.getChildFile ("Nowhere"), "Heavy"), juce::File());
    EXPECT_EQ (PluginProcessor::findKitFile (juce::File(), "Heavy"), juce::File());
    EXPECT_EQ (PluginProcessor::findBeatFile (kits, "Heavy"), juce::File()); // other extension

    const auto beats = root.getFolder().getChildFile ("Beats");
    const auto groove = touch (beats.getChildFile ("Funk/Groove.beat"));
    EXPECT_EQ (PluginProcessor::findBeatFile (beats, "Funk/Groove"), groove);
    EXPECT_EQ (PluginProcessor::findBeatFile (beats, "Groove"), groove);
}

TEST_F (PresetFindTest, AFolderNamedLikeAKitIsNeverReturned)
{
    kits.getChildFile ("Solo.kit").createDirectory();
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Solo"), juce::File());

    const auto real = touch (kits.getChildFile ("Other/Solo.kit"));
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "Solo"), real);
}

TEST_F (PresetFindTest, FindIndexByFileTable)
{
    const auto list = strings ({ "kit 1", "Kit 2", "Rock/Heavy" });
    const auto kit2 = touch (kits.getChildFile ("Kit 2.kit"));
    const auto kit1Upper = touch (kits.getChildFile ("Kit 1.kit"));
    const auto heavy = touch (kits.getChildFile ("Rock/Heavy.kit"));
    const auto outside = touch (root.getFolder().getChildFile ("Kit 2.kit"));
    kits.getChildFile ("Dir.kit").createDirectory();

    struct Case
    {
        juce::File file;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        { juce::File(), -1, "empty file" },
        { kits.getChildFile ("Gone.kit"), -1, "missing file" },
        { kits.getChildFile ("Dir.kit"), -1, "folder" },
        { kit1Upper, -1, "other letter case" },
        { outside, -1, "outside the folder" },
        { kit2, 1, "listed" },
        { heavy, 2, "listed in a sub-folder" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetNames::findIndexByFile (list, c.file, kits, 4), c.expected) << c.what;
}

TEST_F (PresetFindTest, NamesNeverLeaveTheirFolder)
{
    // Targets that the names below would reach if they were resolved.
    touch (root.getFolder().getChildFile ("x.kit"));
    kits.getChildFile ("a").createDirectory();
    touch (kits.getChildFile ("x.kit")); // the base-name search must not rescue them either

    for (auto* name : { "../x", "a/../../x", "..", "../Kits/x", "/etc/passwd", "C:\\x", "c:/x", "./x", "a/./x",
                        "..\\x", "a\\..\\..\\x", "\\x", "~/../x" })
    {
        EXPECT_FALSE (PresetNames::isSafePresetName (name)) << name;
        EXPECT_EQ (PluginProcessor::findKitFile (kits, name), juce::File()) << name;
    }

    // A leading "~" or drive-like "c:" is part of the name: the file stays inside the folder.
    for (auto* name : { "", "x", "Rock/Heavy", "a..b", "..x", "x..", "...x", "Rock/", "Kit ~2", "Kit:2", "~", "~x",
                        "~/x", "c:x", "C:Rock/x" })
    {
        EXPECT_TRUE (PresetNames::isSafePresetName (name)) << name;
        EXPECT_TRUE (PresetNames::childFile (kits, juce::String (name) + ".kit").isAChildOf (kits)) << name;
    }
}

TEST_F (PresetFindTest, LinksAreFollowedButNeverBackUpTheTree)
{
    // A link to a folder elsewhere (a kits folder on another drive) lists and finds its kits; a
    // link back to an ancestor would make the walk endless and is not followed.
    const auto heavy = touch (kits.getChildFile ("Rock/Heavy.kit"));
    const auto elsewhere = root.getFolder().getChildFile ("Elsewhere");
    touch (elsewhere.getChildFile ("Ext.kit"));
    ASSERT_TRUE (elsewhere.createSymbolicLink (kits.getChildFile ("Linked"), false));
    ASSERT_TRUE (kits.createSymbolicLink (kits.getChildFile ("Rock/Loop"), false));

    EXPECT_EQ (PresetNames::listPresets (kits, "*.kit", 4), strings ({ "Linked/Ext", "Rock/Heavy" }));
    EXPECT_EQ (PresetNames::findPresetFile (kits, "Ext", ".kit"), kits.getChildFile ("Linked/Ext.kit"));
    EXPECT_EQ (PresetNames::findPresetFile (kits, "Jazz/Heavy", ".kit"), heavy);
    EXPECT_EQ (PresetNames::findPresetFile (kits, "Missing", ".kit"), juce::File());
}
