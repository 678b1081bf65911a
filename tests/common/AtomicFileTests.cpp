#include <gtest/gtest.h>

#include "common/AtomicFile.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TempFolder.h"

#include <functional>
#include <sys/stat.h>

namespace
{
class AtomicFileTest : public ::testing::Test
{
protected:
    AtomicFileTest() { folder.createDirectory(); }
    ~AtomicFileTest() override { folder.deleteRecursively(); }

    /** Every entry in a folder (hidden ones too), by name, sorted. */
    static juce::StringArray namesIn (const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder = uniqueTempFolder ("zorv-atomic-file");
};

/** MemoryBlock's own comparison hands null to memcmp for empty blocks. */
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || a == b);
}

juce::MemoryBlock pseudoRandomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}
} // namespace

//==============================================================================
TEST_F (AtomicFileTest, EachWayOfWritingGivesExactlyItsBytesAndLeavesNoTemporary)
{
    const auto target = folder.getChildFile ("Kit.kit");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);

    const auto data = pseudoRandomBytes (3 * 1024 * 1024 + 17, 1); // more than one copy chunk
    const auto source = folder.getChildFile ("source.bin");
    ASSERT_TRUE (source.replaceWithData (data.getData(), data.getSize()));

    juce::XmlElement xml ("Kit");
    xml.setAttribute ("name", "A & \"B\"");
    xml.createNewChildElement ("Lane")->setAttribute ("index", 3);
    juce::MemoryOutputStream xmlBytes;
    xml.writeTo (xmlBytes, {});

    const auto text = juce::String (juce::CharPointer_UTF8 ("line 1\r\nz\xc3\xa9ro\n"));

    struct Case
    {
        const char* what;
        std::function<bool (juce::String&)> write;
        juce::MemoryBlock expected;
    };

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
        EXPECT_EQ (info.st_mode & 07777, 0640u) << c.what << ": the old file's permissions stay";
    }

    // The XML form is the one the framework's own file writer gives (CR LF line ends, header).
    const auto viaFramework = folder.getChildFile ("framework.kit");
    ASSERT_TRUE (xml.writeTo (viaFramework));
    ASSERT_TRUE (AtomicFile::writeXml (target, xml));
    EXPECT_TRUE (bytesOf (target) == bytesOf (viaFramework));

    // A name near the file-name limit still has room for its temporary.
    const auto longName = folder.getChildFile (juce::String::repeatedString ("n", 250) + ".kit");
    juce::String error;
    EXPECT_TRUE (AtomicFile::writeText (longName, "long", &error)) << error;
    EXPECT_EQ (longName.loadFileAsString(), "long");
}

TEST_F (AtomicFileTest, AFailedWriteKeepsTheOldBytesRemovesItsTemporaryAndSaysWhy)
{
    const auto target = folder.getChildFile ("Kit.kit");
    const auto old = pseudoRandomBytes (1000, 2);
    const auto bigger = pseudoRandomBytes (200000, 3);
    const auto source = folder.getChildFile ("source.bin");
    ASSERT_TRUE (source.replaceWithData (bigger.getData(), bigger.getSize()));
    folder.getChildFile ("folder.kit").createDirectory();

    struct Case
    {
        const char* what;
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
        const auto before = namesIn (folder);

        juce::String error;
        bool written = true;
        {
            std::unique_ptr<ScopedFileSizeLimit> limit;
            if (c.limit > 0)
                limit = std::make_unique<ScopedFileSizeLimit> (c.limit);
            written = c.write (c.target, error);
        }

        EXPECT_FALSE (written) << c.what;
        EXPECT_TRUE (error.isNotEmpty()) << c.what;
        EXPECT_FALSE (error.containsAnyOf ("\r\n")) << c.what << ": one line";
        EXPECT_TRUE (bytesOf (target) == old) << c.what;
        EXPECT_EQ (namesIn (folder), before) << c.what;
    }

    // The reason names what failed.
    juce::String error;
    {
        ScopedFileSizeLimit limit (50000);
        EXPECT_FALSE (writeBigger (target, error));
    }
    EXPECT_TRUE (error.contains (target.getFullPathName())) << error;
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
    ASSERT_TRUE (juce::File::createSymbolicLink (link, "../middle/Middle.kit", false));

    juce::String error;
    ASSERT_TRUE (AtomicFile::writeText (link, "new", &error)) << error;

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (middle.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "new");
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
    EXPECT_FALSE (AtomicFile::writeText (loop, "x", &error));
    EXPECT_TRUE (loop.isSymbolicLink());
}
