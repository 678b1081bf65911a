/*
 * Runs the atomic file writer against real files and links in a temporary folder that is new for
 * each test, and compares the bytes, modes and directory entries left behind. Most tests are
 * tables of cases: a loop plants a known starting state, makes one write, then checks the target
 * and lists its folder, where a leftover temporary would show up as an extra name. Ordinary writes
 * are expected to keep the target's mode and follow links, while private writes replace a link and
 * insist on a folder only the user can enter. Failures come from a file-size limit, an obstructed
 * path or an injected failing call, each held in a scope that ends before the results are checked.
 */
#include <gtest/gtest.h>

#include "common/AtomicFile.h"
#include "support/ScopedAtomicFileFailure.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TempFolder.h"

#include <functional>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// GoogleTest builds a new fixture object for each test, so no test sees files from another. The
// folder is removed in the destructor, which also runs when an ASSERT has left the test body
// early.
class AtomicFileTest : public ::testing::Test
{
protected:
    AtomicFileTest() { folder.createDirectory(); }
    ~AtomicFileTest() override { folder.deleteRecursively(); }

    /** Every entry in a folder (hidden ones too), by name, sorted. */
    static juce::StringArray namesIn (const juce::File& dir)
    {
        juce::StringArray names;
        // The search does not go into subfolders, so a test that cares about a nested folder has
        // to list that folder itself.
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // The order of a directory search is not fixed, so the names are sorted before comparing.
        // The sort is case-sensitive by character code: "Kit.kit" comes before "source.bin", and
        // "victim folder" before "victim.txt" because a space sorts before a dot. Expected lists
        // must be written in that order.
        names.sort (false);
        return names;
    }

    juce::File folder = uniqueTempFolder ("zorv-atomic-file");
};

/** MemoryBlock's own comparison hands null to memcmp for empty blocks. */
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // The sizes are compared first, so two empty blocks are equal and an empty block never equals
    // a filled one.
    return a.getSize() == b.getSize() && (a.isEmpty() || a == b);
}

// The same seed gives the same bytes on every run, so a failure can be repeated. Within a test,
// the old and new contents use different seeds so that one cannot pass for the other.
juce::MemoryBlock pseudoRandomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

/** What lstat says of a path (all zero when there is nothing there). */
struct stat entryInfo (const juce::File& file)
{
    struct stat info = {};
    // lstat describes a link itself instead of what it points to. On failure the zeroed mode is
    // neither a regular file nor a folder, so S_ISREG and S_ISDIR are both false for a missing
    // entry.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        info = {};
    return info;
}

bool makeFolder (const juce::File& folder, mode_t mode)
{
    // mkdir takes the umask's bits out of the mode, so chmod sets it again exactly: under umask
    // 022, a wish for 0770 would otherwise give 0750. The result is false when the folder already
    // exists, because mkdir then fails.
    return ::mkdir (folder.getFullPathName().toRawUTF8(), mode) == 0 && ::chmod (folder.getFullPathName().toRawUTF8(), mode) == 0;
}
} // namespace

//==============================================================================
TEST_F (AtomicFileTest, EachWayOfWritingGivesExactlyItsBytesAndLeavesNoTemporary)
{
    const auto target = folder.getChildFile ("Kit.kit");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // 0640 differs from the 0644 a new file usually gets, so a replacement that forgot to carry
    // the mode over would be noticed.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    // The size is 3145745 bytes, an odd number, so copying in chunks of any even size ends with a
    // partial chunk.
    const auto data = pseudoRandomBytes (3 * 1024 * 1024 + 17, 1); // more than one copy chunk
    const auto source = folder.getChildFile ("source.bin");
    ASSERT_TRUE (source.replaceWithData (data.getData(), data.getSize()));

    juce::XmlElement xml ("Kit");
    // The ampersand and the quotes have to be escaped in the XML, so the case covers more than
    // plain text.
    xml.setAttribute ("name", "A & \"B\"");
    xml.createNewChildElement ("Lane")->setAttribute ("index", 3);
    juce::MemoryOutputStream xmlBytes;
    xml.writeTo (xmlBytes, {});

    // Mixed line ends and a two-byte character make any conversion visible: these 13 characters
    // must become exactly 14 bytes in the file.
    const auto text = juce::String (juce::CharPointer_UTF8 ("line 1\r\nz\xc3\xa9ro\n"));

    struct Case
    {
        const char* what;
        std::function<bool (juce::String&)> write;
        juce::MemoryBlock expected;
    };

    // The cases share one target and run in this order, each replacing the bytes of the one
    // before. The copy comes after the XML case, so the file does not already hold the copied
    // data, and the empty write has to shrink a large file to nothing.
    const Case cases[] = {
        { "bytes", [&] (juce::String& e) { return AtomicFile::write (target, data.getData(), data.getSize(), &e); }, data },
        { "text", [&] (juce::String& e) { return AtomicFile::writeText (target, text, &e); },
          juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) },
        { "xml", [&] (juce::String& e) { return AtomicFile::writeXml (target, xml, {}, &e); }, xmlBytes.getMemoryBlock() },
        { "copy", [&] (juce::String& e) { return AtomicFile::copy (source, target, &e); }, data },
        { "empty", [&] (juce::String& e) { return AtomicFile::write (target, nullptr, 0, &e); }, {} },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_TRUE (c.write (error)) << c.what << ": " << error;
        EXPECT_TRUE (sameBytes (bytesOf (target), c.expected)) << c.what;
        EXPECT_EQ (namesIn (folder), juce::StringArray ("Kit.kit", "source.bin")) << c.what;

        struct stat info = {};
        ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
        // The mask drops the file type from st_mode and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ (info.st_mode & 07777, 0640u) << c.what << ": the old file's permissions stay";
    }

    // The XML form is the one the framework's own file writer gives (CR LF line ends, header).
    const auto viaFramework = folder.getChildFile ("framework.kit");
    ASSERT_TRUE (xml.writeTo (viaFramework));
    // Leaves out the format and the error text, so this also covers the default arguments.
    ASSERT_TRUE (AtomicFile::writeXml (target, xml));
    EXPECT_TRUE (bytesOf (target) == bytesOf (viaFramework));

    // A name near the file-name limit still has room for its temporary.
    const auto longName = folder.getChildFile (juce::String::repeatedString ("n", 250) + ".kit");
    juce::String error;
    // The name is 254 bytes long, one less than the 255 that common Linux file systems allow, so a
    // temporary named by adding a longer suffix to the whole name could not be created.
    EXPECT_TRUE (AtomicFile::writeText (longName, "long", &error)) << error;
    EXPECT_EQ (longName.loadFileAsString(), "long");
}

TEST_F (AtomicFileTest, AFailedWriteKeepsTheOldBytesRemovesItsTemporaryAndSaysWhy)
{
    const auto target = folder.getChildFile ("Kit.kit");
    const auto old = pseudoRandomBytes (1000, 2);
    // 200000 bytes go well past the 50000 limit used below, so the write fails partway, while the
    // 1000 old bytes fit under it.
    const auto bigger = pseudoRandomBytes (200000, 3);
    const auto source = folder.getChildFile ("source.bin");
    ASSERT_TRUE (source.replaceWithData (bigger.getData(), bigger.getSize()));
    // A folder already stands at this name, and a file cannot be renamed over a folder.
    folder.getChildFile ("folder.kit").createDirectory();

    struct Case
    {
        const char* what;
        // The path this case writes to. The checks below still look at Kit.kit in every case, so a
        // failed write elsewhere must leave it alone too.
        juce::File target;
        rlim_t limit; // 0: none
        std::function<bool (const juce::File&, juce::String&)> write;
    };

    const auto writeBigger = [&] (const juce::File& t, juce::String& e) { return AtomicFile::write (t, bigger.getData(), bigger.getSize(), &e); };

    const Case cases[] = {
        { "write past a file-size limit", target, 50000, writeBigger },
        { "copy past a file-size limit", target, 50000,
          [&] (const juce::File& t, juce::String& e) { return AtomicFile::copy (source, t, &e); } },
        { "copy of a missing source", target, 0,
          [&] (const juce::File& t, juce::String& e) { return AtomicFile::copy (folder.getChildFile ("gone"), t, &e); } },
        { "a folder in the way", folder.getChildFile ("folder.kit"), 0, writeBigger },
        { "a missing folder", folder.getChildFile ("missing/Kit.kit"), 0, writeBigger },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (target.replaceWithData (old.getData(), old.getSize()));
        // Taken after the target is restored, so the list holds the same entries the folder should
        // have after the failed write.
        const auto before = namesIn (folder);

        juce::String error;
        // Starts as true so that only a false returned by the write itself can satisfy the check.
        bool written = true;
        {
            // The pointer lets a case go without a limit. A limit that was made is destroyed at
            // the closing brace, before the checks and before the next round writes its files.
            std::unique_ptr<ScopedFileSizeLimit> limit;
            if (c.limit > 0)
                limit = std::make_unique<ScopedFileSizeLimit> (c.limit);
            written = c.write (c.target, error);
        }

        EXPECT_FALSE (written) << c.what;
        EXPECT_TRUE (error.isNotEmpty()) << c.what;
        EXPECT_FALSE (error.containsAnyOf ("\r\n")) << c.what << ": one line";
        EXPECT_TRUE (bytesOf (target) == old) << c.what;
        // Besides a temporary, this would reveal a "missing" folder created along the way.
        EXPECT_EQ (namesIn (folder), before) << c.what;
    }

    // The reason names what failed.
    juce::String error;
    {
        ScopedFileSizeLimit limit (50000);
        EXPECT_FALSE (writeBigger (target, error));
    }
    EXPECT_TRUE (error.contains (target.getFullPathName())) << error;
    // This is the system's own wording for EFBIG, "File too large", so the cause must reach the
    // message and not just the path.
    EXPECT_TRUE (error.containsIgnoreCase ("too large")) << error;
}

TEST_F (AtomicFileTest, ALinkIsWrittenThroughAndStaysALink)
{
    const auto real = folder.getChildFile ("store/Real.kit");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_TRUE (real.replaceWithText ("old"));

    // A chain: a relative link to a second link (absolute) to the file, each in its own folder.
    const auto middle = folder.getChildFile ("middle/Middle.kit");
    ASSERT_TRUE (middle.getParentDirectory().createDirectory());
    ASSERT_TRUE (juce::File::createSymbolicLink (middle, real.getFullPathName(), false));
    const auto link = folder.getChildFile ("kits/Linked.kit");
    ASSERT_TRUE (link.getParentDirectory().createDirectory());
    // A relative link counts from the folder that holds it: kits/../middle/Middle.kit is
    // middle/Middle.kit. Resolving it from the working directory would miss the file.
    ASSERT_TRUE (juce::File::createSymbolicLink (link, "../middle/Middle.kit", false));

    juce::String error;
    ASSERT_TRUE (AtomicFile::writeText (link, "new", &error)) << error;

    // Renaming a temporary over the link's own name would turn the link into a regular file and
    // leave Real.kit with its old text.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (middle.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "new");
    // The folders at both ends of the chain are listed, since a temporary could have been left
    // beside the file or beside the link.
    EXPECT_EQ (namesIn (folder.getChildFile ("store")), juce::StringArray ("Real.kit"));
    EXPECT_EQ (namesIn (folder.getChildFile ("kits")), juce::StringArray ("Linked.kit"));

    // A link whose file is gone: the file is made where the link points.
    const auto dangling = folder.getChildFile ("kits/Dangling.kit");
    ASSERT_TRUE (juce::File::createSymbolicLink (dangling, "../store/New.kit", false));
    ASSERT_TRUE (AtomicFile::writeText (dangling, "made", &error)) << error;
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (folder.getChildFile ("store/New.kit").loadFileAsString(), "made");

    // A link to itself is refused, not followed for ever.
    const auto loop = folder.getChildFile ("kits/Loop.kit");
    ASSERT_TRUE (juce::File::createSymbolicLink (loop, "Loop.kit", false));
    // There is no file at the end of this link, so the call has to give up by itself; a resolver
    // without a bound would never return here.
    EXPECT_FALSE (AtomicFile::writeText (loop, "x", &error));
    EXPECT_TRUE (loop.isSymbolicLink());
}

//==============================================================================
TEST_F (AtomicFileTest, EachFinishingCallThatFailsIsReportedAndUndone)
{
    const auto privateFolder = folder.getChildFile ("private");
    const auto old = pseudoRandomBytes (1000, 4);
    const auto data = pseudoRandomBytes (3000, 5);

    struct Writer
    {
        const char* what;
        juce::File target;
        std::function<bool (juce::String&)> write;
    };

    const Writer writers[] = {
        { "a user file", folder.getChildFile ("Kit.kit"),
          [&] (juce::String& e) { return AtomicFile::write (folder.getChildFile ("Kit.kit"), data.getData(), data.getSize(), &e); } },
        { "a private file", privateFolder.getChildFile ("Bar.mid"),
          [&] (juce::String& e) { return AtomicFile::writePrivate (privateFolder, "Bar.mid", data.getData(), data.getSize(), &e); } },
    };

    // These calls can fail after all the bytes have been handed over, so a writer that checked
    // only its write calls would report success.
    const std::pair<ScopedAtomicFileFailure::Call, const char*> calls[] = {
        { ScopedAtomicFileFailure::Call::sync, "sync" },
        { ScopedAtomicFileFailure::Call::close, "close" },
        { ScopedAtomicFileFailure::Call::rename, "rename" },
    };

    for (const auto& writer : writers)
    {
        for (const auto& [call, callName] : calls)
        {
            const auto what = juce::String (writer.what) + ", failing " + callName;
            // The private folder does not exist until its first round makes it with mode 0700,
            // which a private write requires. In later rounds the first half of the condition is
            // true and skips makeFolder, which would fail on an existing folder.
            ASSERT_TRUE (writer.target.getParentDirectory().isDirectory() || makeFolder (writer.target.getParentDirectory(), 0700));
            ASSERT_TRUE (writer.target.replaceWithData (old.getData(), old.getSize()));
            const auto before = namesIn (writer.target.getParentDirectory());

            juce::String error;
            bool written = true;
            int failures = 0;
            {
                ScopedAtomicFileFailure failure (call);
                written = writer.write (error);
                // The count is copied out because the failure object is gone after the brace.
                failures = failure.failures;
            }

            // Zero would mean that the write failed earlier for some other reason, and the checks
            // below would then prove nothing about this call.
            EXPECT_EQ (failures, 1) << what << ": the write got as far as the call";
            EXPECT_FALSE (written) << what;
            EXPECT_TRUE (error.contains (writer.target.getFullPathName())) << what << ": " << error;
            EXPECT_TRUE (bytesOf (writer.target) == old) << what;
            EXPECT_EQ (namesIn (writer.target.getParentDirectory()), before) << what << ": no temporary left";
        }
    }

    // Without a failure the same writes go through.
    for (const auto& writer : writers)
    {
        // Success with the same arguments shows that the failures above came from the injected
        // call, and that they left nothing behind that blocks a later write.
        juce::String error;
        EXPECT_TRUE (writer.write (error)) << writer.what << ": " << error;
        EXPECT_TRUE (bytesOf (writer.target) == data) << writer.what;
    }
}

//==============================================================================
TEST_F (AtomicFileTest, APrivateWriteReplacesALinkAtItsNameWithoutWritingThroughIt)
{
    const auto privateFolder = folder.getChildFile ("private");
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (makeFolder (privateFolder, 0700));
    ASSERT_TRUE (elsewhere.createDirectory());

    const auto victim = elsewhere.getChildFile ("victim.txt");
    const auto victimFolder = elsewhere.getChildFile ("victim folder");
    const auto nowhere = elsewhere.getChildFile ("planted.txt");
    const auto victimBytes = pseudoRandomBytes (500, 6);
    ASSERT_TRUE (victim.replaceWithData (victimBytes.getData(), victimBytes.getSize()));
    // 0644 differs from the 0600 of a private file, so a mode change that went through the link
    // would show on the victim.
    ASSERT_EQ (::chmod (victim.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (victimFolder.createDirectory());

    const auto data = pseudoRandomBytes (2000, 7);
    const auto target = privateFolder.getChildFile ("Bar.mid");

    const std::pair<const char*, juce::String> links[] = {
        { "a link to another file", victim.getFullPathName() },
        { "a relative link to another file", "../elsewhere/victim.txt" },
        { "a dangling link", nowhere.getFullPathName() },
        { "a link to a folder", victimFolder.getFullPathName() },
    };

    for (const auto& [what, linkText] : links)
    {
        // Removes the regular file the previous round put in place of its link. In the first round
        // there is nothing to delete, which also counts as success.
        ASSERT_TRUE (target.deleteFile());
        ASSERT_TRUE (juce::File::createSymbolicLink (target, linkText, false)) << what;

        juce::String error;
        EXPECT_TRUE (AtomicFile::writePrivate (privateFolder, "Bar.mid", data.getData(), data.getSize(), &error)) << what << ": " << error;

        const auto info = entryInfo (target);
        // The entry is read without following links, so a link that survived would fail here even
        // if it led to a regular file.
        EXPECT_TRUE (S_ISREG (info.st_mode)) << what << ": the link itself is replaced";
        EXPECT_EQ (info.st_mode & 07777, 0600u) << what;
        EXPECT_TRUE (bytesOf (target) == data) << what;

        EXPECT_TRUE (bytesOf (victim) == victimBytes) << what;
        EXPECT_EQ (entryInfo (victim).st_mode & 07777, 0644u) << what;
        EXPECT_FALSE (nowhere.exists()) << what << ": nothing made where a link points";
        // With a link to a folder, the new file must take the link's place and not land inside the
        // folder.
        EXPECT_EQ (namesIn (victimFolder), juce::StringArray()) << what;
        EXPECT_EQ (namesIn (elsewhere), juce::StringArray ("victim folder", "victim.txt")) << what;
        EXPECT_EQ (namesIn (privateFolder), juce::StringArray ("Bar.mid")) << what;
    }
}

TEST_F (AtomicFileTest, APrivateWriteMakesItsFolderForTheUserAlone)
{
    // Deliberately not created here: the write has to make the folder itself.
    const auto privateFolder = folder.getChildFile ("private");
    const auto data = pseudoRandomBytes (100, 8);

    juce::String error;
    ASSERT_TRUE (AtomicFile::writePrivate (privateFolder, "Bar.mid", data.getData(), data.getSize(), &error)) << error;

    const auto info = entryInfo (privateFolder);
    EXPECT_TRUE (S_ISDIR (info.st_mode));
    EXPECT_EQ (info.st_mode & 07777, 0700u);
    EXPECT_EQ (info.st_uid, ::geteuid());
    EXPECT_TRUE (AtomicFile::isPrivateFolder (privateFolder));
    EXPECT_EQ (entryInfo (privateFolder.getChildFile ("Bar.mid")).st_mode & 07777, 0600u);
    EXPECT_TRUE (bytesOf (privateFolder.getChildFile ("Bar.mid")) == data);

    // A name that is a path is refused: it would leave the checked folder.
    for (const auto* name : { "../Bar.mid", "sub/Bar.mid", "..", ".", "" })
    {
        // Names with a slash lead to another folder, and the dot names stand for folders, so none
        // of them is a plain file name.
        EXPECT_FALSE (AtomicFile::writePrivate (privateFolder, name, data.getData(), data.getSize(), &error)) << name;
        EXPECT_TRUE (error.isNotEmpty()) << name;
    }

    // "../Bar.mid" would have put a file next to the private folder, where this list would show
    // it.
    EXPECT_EQ (namesIn (folder), juce::StringArray ("private"));
    EXPECT_EQ (namesIn (privateFolder), juce::StringArray ("Bar.mid"));
}

TEST_F (AtomicFileTest, AFolderNotTheUsersAloneIsRefusedAndLeftAsItIs)
{
    const auto privateFolder = folder.getChildFile ("private");
    const auto realFolder = folder.getChildFile ("real");
    const auto data = pseudoRandomBytes (100, 9);

    struct Case
    {
        const char* what;
        std::function<bool()> plant; // false: this case cannot be set up here (said so in the output)
    };

    // The modes each open a single door: 0755 lets others read, 0770 lets the group in, and 0701
    // gives others only the right to pass through. In the link case the folder behind it is a
    // proper 0700 one, so the link alone must cause the refusal.
    const Case cases[] = {
        { "others may read it", [&] { return makeFolder (privateFolder, 0755); } },
        { "the group may write it", [&] { return makeFolder (privateFolder, 0770); } },
        { "others may pass through it", [&] { return makeFolder (privateFolder, 0701); } },
        { "it is the user's own link to a private folder",
          [&] { return makeFolder (realFolder, 0700) && juce::File::createSymbolicLink (privateFolder, realFolder.getFullPathName(), false); } },
        { "it is a file", [&] { return privateFolder.replaceWithText ("not a folder"); } },
        { "another user owns it",
          [&] {
              // Needs the right to give a folder away: run as root, as the suite's containers do.
              return makeFolder (privateFolder, 0700) && ::lchown (privateFolder.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1) == 0;
          } },
    };

    for (const auto& c : cases)
    {
        // Each case plants its own entry at the same path, and makeFolder fails if something is
        // already there.
        ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory());

        // Giving the folder to another user needs privileges. Without them it stays the user's own
        // 0700 folder, which would be accepted, so the case is skipped instead of failing.
        if (! c.plant())
        {
            std::cout << "[ NOTE ] not checked here: " << c.what << std::endl;
            continue;
        }

        // In the link case this describes the link, so the comparison below is of the link and not
        // of the folder behind it.
        const auto before = entryInfo (privateFolder);
        const auto namesBefore = namesIn (folder);
        juce::String error;

        EXPECT_FALSE (AtomicFile::writePrivate (privateFolder, "Bar.mid", data.getData(), data.getSize(), &error)) << c.what;
        EXPECT_TRUE (error.contains (privateFolder.getFullPathName())) << c.what << ": " << error;
        EXPECT_FALSE (AtomicFile::isPrivateFolder (privateFolder)) << c.what;

        const auto after = entryInfo (privateFolder);
        // The folder must be turned down as found: tightening 0755 to 0700 would make the write
        // succeed but change something the caller did not ask to change.
        EXPECT_EQ (after.st_mode, before.st_mode) << c.what << ": not changed to fit";
        EXPECT_EQ (after.st_uid, before.st_uid) << c.what;
        EXPECT_EQ (namesIn (folder), namesBefore) << c.what;

        // This follows a link, so the link case looks inside the real folder. The case with a file
        // at that path has nothing to list.
        if (privateFolder.isDirectory())
        {
            EXPECT_EQ (namesIn (privateFolder), juce::StringArray()) << c.what << ": nothing written in it";
        }
    }
}

TEST_F (AtomicFileTest, ThePrivateFolderIsInTheRuntimeFolderOnlyWhenThatIsTheUsersAlone)
{
    const auto temporary = folder.getChildFile ("tmp");
    const auto runtime = folder.getChildFile ("run");
    // The fallback name carries the effective user id, so users sharing a temporary folder get
    // different paths: user 1000 gets tmp/zorv-1000.
    const auto inTemporary = temporary.getChildFile ("zorv-" + juce::String ((juce::uint64) geteuid()));

    struct Case
    {
        const char* what;
        std::function<bool()> plant;
        // The runtime folder as text, since it may be unset or relative, which a File could not
        // express.
        juce::String runtimeText;
        juce::File expected;
    };

    const Case cases[] = {
        { "a private runtime folder", [&] { return makeFolder (runtime, 0700); }, runtime.getFullPathName(), runtime.getChildFile ("zorv") },
        { "no runtime folder set", [] { return true; }, {}, inTemporary },
        { "a relative runtime folder", [&] { return makeFolder (runtime, 0700); }, "run", inTemporary },
        { "a missing runtime folder", [] { return true; }, runtime.getFullPathName(), inTemporary },
        { "a runtime folder others may read", [&] { return makeFolder (runtime, 0755); }, runtime.getFullPathName(), inTemporary },
        { "a runtime folder that is a link",
          [&] {
              // The folder behind the link is private itself, so being a link is the only ground
              // for falling back.
              const auto real = folder.getChildFile ("real");
              return makeFolder (real, 0700) && juce::File::createSymbolicLink (runtime, real.getFullPathName(), false);
          },
          runtime.getFullPathName(), inTemporary },
    };

    for (const auto& c : cases)
    {
        // The missing-folder case depends on this: without it, the runtime folder from the case
        // before would still exist.
        ASSERT_TRUE (folder.deleteRecursively() && folder.createDirectory());
        ASSERT_TRUE (c.plant()) << c.what;
        EXPECT_EQ (AtomicFile::privateFolderFor (c.runtimeText, temporary).getFullPathName(), c.expected.getFullPathName()) << c.what;
    }
}
