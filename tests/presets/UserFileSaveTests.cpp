// Saving the user's files when the disk says no, over links the user made, and what a killed save
// leaves behind; lists and look-ups through folders the user controls stay bounded.

#include <gtest/gtest.h>

#include "common/FolderWalk.h"
#include "common/SafeXml.h"
#include "engine/PluginProcessor.h"
#include "presets/UserSettings.h"
#include "support/ParameterAccess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedPresetsRoot.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace
{
using StateChangeType = PluginProcessor::StateChangeType;

struct RecordingListener final : PluginProcessor::StateListener
{
    void stateChanged (StateChangeType type) override { received.push_back (type); }
    std::vector<StateChangeType> received;
};

class UserFileSaves : public ::testing::Test
{
protected:
    UserFileSaves() { p.addStateListener (&listener); }
    ~UserFileSaves() override { p.removeStateListener (&listener); }

    /** Runs a save under a file-size limit far below any of our files: it must fail, say so, and
        leave the old file and everything else in the presets root exactly as they were. */
    void expectFailedSaveChangesNoFile (const char* what, const juce::File& file, const std::function<bool()>& save)
    {
        ASSERT_TRUE (file.existsAsFile()) << what;
        const auto before = bytesOf (file);
        const auto entries = entriesUnder (root.getFolder());

        bool saved = true;
        {
            ScopedFileSizeLimit limit (100);
            saved = save();
        }

        EXPECT_FALSE (saved) << what;
        EXPECT_TRUE (bytesOf (file) == before) << what << ": now " << bytesOf (file).getSize() << " bytes";
        EXPECT_EQ (entriesUnder (root.getFolder()), entries) << what;
    }

    ScopedPresetsRoot root;
    PluginProcessor p;
    RecordingListener listener;
};
} // namespace

//==============================================================================
TEST_F (UserFileSaves, AFailedSaveKeepsTheOldFileByteForByteAndIsReportedForEveryKind)
{
    ASSERT_TRUE (p.saveKit ("Old"));
    ASSERT_TRUE (p.saveBeat ("Old"));
    ASSERT_TRUE (p.saveMapping ("Old"));

    const auto kitFile = p.getKitsDirectory().getChildFile ("User Kits/Old.kit");
    const auto beatFile = p.getBeatsDirectory().getChildFile ("User Beats/Old.beat");
    const auto mappingFile = p.getMappingsDirectory().getChildFile ("Old.mapping");

    // What is unsaved stays unsaved, under its old name, and no one is told of a save.
    setParam (p, "punch", 0.9f);
    p.currentKitName = juce::String ("Edited kit");
    p.currentBeatName = juce::String ("Edited beat");
    p.midiMapping.name = "Edited mapping";
    p.kitModified.store (true);
    p.beatModified.store (true);
    listener.received.clear();

    expectFailedSaveChangesNoFile ("kit", kitFile, [this] { return p.saveKit ("Old"); });
    expectFailedSaveChangesNoFile ("beat", beatFile, [this] { return p.saveBeat ("Old"); });
    expectFailedSaveChangesNoFile ("mapping", mappingFile, [this] { return p.saveMapping ("Old"); });

    EXPECT_EQ (p.currentKitName.get(), "Edited kit");
    EXPECT_EQ (p.currentBeatName.get(), "Edited beat");
    EXPECT_EQ (p.midiMapping.name, "Edited mapping");
    EXPECT_TRUE (p.kitModified.load());
    EXPECT_TRUE (p.beatModified.load());
    EXPECT_TRUE (listener.received.empty());

    UserSettings settings;
    settings.file = p.getSettingsDirectory().getChildFile ("user_settings.xml");
    ASSERT_TRUE (settings.save());
    settings.windowWidth = 1234;
    settings.midiMappingName = "Pads/Live";
    expectFailedSaveChangesNoFile ("user settings", settings.file, [&settings] { return settings.save(); });
    settings.file = juce::File();
}

TEST_F (UserFileSaves, ASaveOverALinkWritesThroughItAndTheLinkStays)
{
    const auto elsewhere = root.getFolder().getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    struct Case
    {
        const char* what;
        juce::File link;
        const char* rootTag;
        std::function<bool()> save;
    };

    UserSettings settings;
    settings.file = p.getSettingsDirectory().getChildFile ("user_settings.xml");

    const Case cases[] = {
        { "kit", p.getKitsDirectory().getChildFile ("User Kits/Linked.kit"), "Kit", [this] { return p.saveKit ("Linked"); } },
        { "beat", p.getBeatsDirectory().getChildFile ("User Beats/Linked.beat"), "Beat", [this] { return p.saveBeat ("Linked"); } },
        { "mapping", p.getMappingsDirectory().getChildFile ("Linked.mapping"), "MidiMapping",
          [this] { return p.saveMapping ("Linked"); } },
        { "user settings", settings.file, "UserSettings", [&settings] { return settings.save(); } },
    };

    for (const auto& c : cases)
    {
        const auto real = elsewhere.getChildFile (juce::String (c.what) + ".xml");
        ASSERT_TRUE (real.replaceWithText ("old"));
        ASSERT_TRUE (c.link.getParentDirectory().createDirectory());
        ASSERT_TRUE (juce::File::createSymbolicLink (c.link, real.getFullPathName(), false));

        ASSERT_TRUE (c.save()) << c.what;

        EXPECT_TRUE (c.link.isSymbolicLink()) << c.what;
        const auto xml = SafeXml::parseFile (real);
        ASSERT_NE (xml, nullptr) << c.what;
        EXPECT_EQ (xml->getTagName(), c.rootTag) << c.what;
    }

    EXPECT_EQ (entriesUnder (elsewhere), juce::StringArray ("beat.xml", "kit.xml", "mapping.xml", "user settings.xml"));
    settings.file = juce::File();

    // A kit folder that is itself a link (kept on another drive) is listed, found and saved into.
    const auto drive = root.getFolder().getChildFile ("Drive/Kits");
    ASSERT_TRUE (drive.createDirectory());
    ASSERT_TRUE (p.getKitsDirectory().deleteRecursively());
    ASSERT_TRUE (juce::File::createSymbolicLink (p.getKitsDirectory(), drive.getFullPathName(), false));

    ASSERT_TRUE (p.saveKit ("Rock/Heavy"));
    EXPECT_TRUE (drive.getChildFile ("Rock/Heavy.kit").existsAsFile());
    EXPECT_EQ (p.getAvailableKits(), juce::StringArray ("Rock/Heavy"));
    EXPECT_EQ (PluginProcessor::findKitFile (p.getKitsDirectory(), "Heavy"), p.getKitsDirectory().getChildFile ("Rock/Heavy.kit"));
}

TEST_F (UserFileSaves, ASaveKilledMidWayLeavesTheOldKitAndNoListedFileAndItsLeftoverGoesOnceStale)
{
    ASSERT_TRUE (p.saveKit ("Old"));
    const auto kitFile = p.getKitsDirectory().getChildFile ("User Kits/Old.kit");
    const auto before = bytesOf (kitFile);
    const auto entries = entriesUnder (root.getFolder());
    setParam (p, "punch", 0.9f);

    // A file-size limit with the signal at its default ends the saving process at the write that
    // crosses it: the kill lands between the temporary file and the rename.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::alarm (30); // never outlive the test, whatever the save waits for
        std::signal (SIGXFSZ, SIG_DFL);
        rlimit limit {};
        ::getrlimit (RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        ::setrlimit (RLIMIT_FSIZE, &limit);
        ::_exit (p.saveKit ("Old") ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGXFSZ)
        << "the save was not killed at its write: exited " << (WIFEXITED (status) ? WEXITSTATUS (status) : -1);

    EXPECT_TRUE (bytesOf (kitFile) == before);

    // The leftover is hidden from every list, and kept while it may still be another save's.
    juce::StringArray leftovers;
    for (const auto& name : entriesUnder (root.getFolder()))
        if (! entries.contains (name))
            leftovers.add (name);

    ASSERT_EQ (leftovers.size(), 1) << leftovers.joinIntoString (", ");
    const auto leftover = root.getFolder().getChildFile (leftovers[0]);

    EXPECT_EQ (p.getAvailableKits(), juce::StringArray ("User Kits/Old"));
    EXPECT_TRUE (leftover.existsAsFile());

    // Once it is older than any save takes, the next list removes it.
    ASSERT_TRUE (leftover.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2)));
    EXPECT_EQ (p.getAvailableKits(), juce::StringArray ("User Kits/Old"));
    EXPECT_FALSE (leftover.exists());
    EXPECT_EQ (entriesUnder (root.getFolder()), entries);

    // No list walks the settings folder: the next save of the same file removes its stale leftovers.
    UserSettings settings;
    settings.file = p.getSettingsDirectory().getChildFile ("user_settings.xml");
    ASSERT_TRUE (settings.save());
    const auto stale = settings.file.getSiblingFile (".user_settings.xml.zorv-0badf00d.tmp");
    const auto fresh = settings.file.getSiblingFile (".user_settings.xml.zorv-0000beef.tmp");
    ASSERT_TRUE (stale.replaceWithText ("<Us"));
    ASSERT_TRUE (fresh.replaceWithText ("<Us"));
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2)));

    ASSERT_TRUE (settings.save());
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (fresh.exists());
    settings.file = juce::File();
}

//==============================================================================
TEST_F (UserFileSaves, ListsAndLookupsThroughAHugeLinkedTreeStopAtTheWalkLimits)
{
    // A tree with more entries than a walk may visit, linked into the kits folder as a link to a
    // system folder would be; every file in it looks like a kit.
    const auto huge = uniqueTempFolder ("zorv-huge-tree");
    const struct Remove
    {
        juce::File folder;
        ~Remove() { folder.deleteRecursively(); }
    } removeHuge { huge };
    constexpr int folders = 100, filesPerFolder = FolderWalk::maxEntries / folders + 10;

    for (int d = 0; d < folders; ++d)
    {
        const auto sub = huge.getChildFile ("d" + juce::String (d));
        ASSERT_TRUE (sub.createDirectory());

        for (int f = 0; f < filesPerFolder; ++f)
        {
            const int fd = ::open (sub.getChildFile ("k" + juce::String (f) + ".kit").getFullPathName().toRawUTF8(),
                                   O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            ASSERT_GE (fd, 0);
            ::close (fd);
        }
    }

    const auto kits = p.getKitsDirectory();
    ASSERT_TRUE (kits.getChildFile ("Rock").createDirectory());
    ASSERT_TRUE (kits.getChildFile ("Mine.kit").replaceWithText ("<Kit/>"));
    ASSERT_TRUE (kits.getChildFile ("Rock/Heavy.kit").replaceWithText ("<Kit/>"));
    ASSERT_TRUE (juce::File::createSymbolicLink (kits.getChildFile ("System"), huge.getFullPathName(), false));
    ASSERT_TRUE (juce::File::createSymbolicLink (kits.getChildFile ("Rock/Back"), "..", false)); // a loop

    // A chain of folders: one deeper than a walk goes, one just within.
    auto deep = kits;
    for (int level = 1; level <= FolderWalk::maxDepth + 1; ++level)
    {
        deep = deep.getChildFile (juce::String (level));
        if (level == FolderWalk::maxDepth)
        {
            ASSERT_TRUE (deep.createDirectory());
            ASSERT_TRUE (deep.getChildFile ("Within.kit").replaceWithText ("<Kit/>"));
        }
    }
    ASSERT_TRUE (deep.createDirectory());
    ASSERT_TRUE (deep.getChildFile ("TooDeep.kit").replaceWithText ("<Kit/>"));

    const auto list = p.getAvailableKits();
    huge.deleteRecursively(); // the chain below is then within the budget

    // The user's own kits, shallow, come first; the walk stops short of the whole tree.
    EXPECT_TRUE (list.contains ("Mine"));
    EXPECT_TRUE (list.contains ("Rock/Heavy"));
    EXPECT_LT (list.size(), FolderWalk::maxEntries);
    EXPECT_FALSE (list.contains ("Rock/Back/Mine"));

    // The look-up by base name goes no deeper than the list does.
    EXPECT_NE (PluginProcessor::findKitFile (kits, "Within"), juce::File());
    EXPECT_EQ (PluginProcessor::findKitFile (kits, "TooDeep"), juce::File());
}
