/*
 * Tests the reader of sample pack files: what open accepts, drops or refuses, and which frames
 * readSampleData returns. Packs come from a writer or are laid out by hand, are damaged where a
 * case needs it, and are then opened from disk. Damage to the header or to the structure of the
 * table refuses the whole file, while an entry with impossible values is dropped and counted.
 * Sample values follow from entry, frame and channel, so a read can be checked value by value. The
 * stress tests read one pack from several threads, in one case while its file is rewritten.
 */
#include "samples/SamplePack.h"
#include "packwriter/SamplePackWriter.h"
#include "support/AllocationCounter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace
{
// Writes the lowest byte first, over what stands there. The offset is not checked, so all four
// bytes must lie inside the block; cases that also shorten the block patch it first.
void putUInt32At (juce::MemoryBlock& block, std::int64_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        block[(size_t) offset + (size_t) i] = (char) ((v >> (8 * i)) & 0xff);
}

void putInt64At (juce::MemoryBlock& block, std::int64_t offset, std::int64_t v)
{
    // The cast to unsigned keeps the two's complement bits of a negative value, so -1 becomes
    // eight bytes of 0xff.
    for (int i = 0; i < 8; ++i)
        block[(size_t) offset + (size_t) i] = (char) (((std::uint64_t) v >> (8 * i)) & 0xff);
}

// Lays out one table record: name length, name, sample rate, frame count, channel count and two
// 64-bit fields, the first being the data offset. The length is passed apart from the name, so the
// caller must make them agree. With 0 frames the entry needs no sample data.
juce::MemoryBlock recordWithName (std::uint32_t nameLength, const juce::String& name)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) nameLength);
    out.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
    out.writeInt (44100);
    out.writeInt64 (0);
    out.writeInt (1);
    out.writeInt64 (0);
    out.writeInt64 (0);
    return out.getMemoryBlock();
}

// Record field offsets relative to the record start for a name of n bytes.
std::int64_t rateAt (int n) { return 4 + n; }
// With the 20-byte names used below, 4 length bytes and 4 rate bytes put the frame count at 28,
// the channel count at 36 and the data offset at 40.
std::int64_t framesAt (int n) { return 8 + n; }
std::int64_t channelsAt (int n) { return 16 + n; }
std::int64_t offsetAt (int n) { return 20 + n; }

struct OpenCase
{
    const char* what;
    std::function<void (juce::MemoryBlock&)> damage;
    bool opens;
    int entries;         // when it opens
    const char* problem; // a part of the reason given; "" when there is none
};

/** Nothing the table claims may make the open ask for much memory. */
constexpr std::size_t maxOpenAllocation = 1 << 20;

/** A header claiming `count` entries in a file of `size` bytes whose rest is a hole: no disk is used. */
bool writeSparsePack (const juce::File& file, std::uint32_t count, std::int64_t size)
{
    // A JUCE file stream adds to an existing file, so an old one has to go first. The test of huge
    // counts calls this twice with the same path.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    // Magic, version and count take 12 bytes, and 20 zeros fill the header up to its 32.
    out.writeInt ((int) SamplePack::MAGIC);
    out.writeInt (1);
    out.writeInt ((int) count);
    out.writeRepeatedByte (0, 20);
    // One byte written at the last position gives the file its full length. The flush has to come
    // before the status and size are checked, because a write error may only appear when buffered
    // bytes reach the disk.
    return out.setPosition (size - 1) && out.writeByte (0) && (out.flush(), out.getStatus().wasOk())
           && file.getSize() == size;
}

class SamplePackOpen : public ::testing::Test
{
protected:
    // Three 6-channel entries of 100 frames, the first named "1 Kick/A/Kick_V1_RR1" (20 bytes).
    static SamplePackWriter makeWriter()
    {
        // Each entry holds 1200 bytes of samples: 100 frames of 6 channels at 2 bytes. The cases
        // below count on these sizes and on all names having the same length.
        SamplePackWriter w;
        w.setFormatVersion (0);
        w.addEntry ("1 Kick/A/Kick_V1_RR1", 100);
        w.addEntry ("1 Kick/A/Kick_V2_RR1", 100);
        w.addEntry ("1 Kick/A/Kick_V3_RR1", 100);
        return w;
    }

    bool openBlock (const juce::MemoryBlock& block, SamplePack& pack)
    {
        // Every block goes to the same file, so a pack opened from an earlier block must not be
        // read after this.
        const auto file = folder.getFile ("p.kpak");
        file.replaceWithData (block.getData(), block.getSize());
        return pack.open (file);
    }

    ScopedPackFolder folder;
};
} // namespace

TEST_F (SamplePackOpen, CraftedHeadersAndRecords)
{
    const auto writer = makeWriter();
    const auto r0 = writer.getRecordOffset (0);
    const auto r2 = writer.getRecordOffset (2);
    // The byte length of each name from makeWriter. If those names change, this has to follow, or
    // the patches land in the wrong fields.
    constexpr int n = 20;

    // Returns a damage function that sets one byte of the same field in all three records. Both
    // lambdas capture by copy, so the function keeps its own writer. One byte is enough for a
    // small number, as the field's higher bytes are already 0.
    const auto setAll = [=] (std::int64_t fieldAt, std::uint8_t value) {
        return [=] (juce::MemoryBlock& b) {
            for (int i = 0; i < 3; ++i)
                b[(size_t) (writer.getRecordOffset (i) + fieldAt)] = (char) value;
        };
    };

    // A bad version, count or cut record refuses the file; a bad rate, channel count or data range
    // drops only its entry. When no entry is left the file is refused, yet a pack written with
    // none opens. The case of 301 frames asks for one more than the three entries hold together,
    // so the first runs past the end. INT64_MAX frames of 12 bytes would overflow a plain
    // multiplication, so the range check must not rely on one.
    const OpenCase cases[] = {
        { "valid pack", [] (juce::MemoryBlock&) {}, true, 3, "" },
        { "version 1", [] (juce::MemoryBlock& b) { putUInt32At (b, 4, 1); }, true, 3, "" },
        { "version 2", [] (juce::MemoryBlock& b) { putUInt32At (b, 4, 2); }, false, 0, "version 2" },
        { "version with top bit", [] (juce::MemoryBlock& b) { putUInt32At (b, 4, 0x80000000u); }, false, 0, "version" },
        { "wrong magic", [] (juce::MemoryBlock& b) { b[3] = '3'; }, false, 0, "ZRV2" },
        { "header only, no entries", [] (juce::MemoryBlock& b) { putUInt32At (b, 8, 0); b.setSize (32); }, true, 0, "" },
        { "only the magic", [] (juce::MemoryBlock& b) { b.setSize (4); }, false, 0, "header" },
        { "header cut in the key block", [] (juce::MemoryBlock& b) { b.setSize (20); }, false, 0, "header" },
        { "count larger than the file holds", [] (juce::MemoryBlock& b) { putUInt32At (b, 8, 0xffffffffu); }, false, 0, "4294967295 entries" },
        { "count above the entry limit", [] (juce::MemoryBlock& b) { putUInt32At (b, 8, SamplePack::MAX_ENTRIES + 1); }, false, 0, "at most 1048576" },
        { "count one more than written", [] (juce::MemoryBlock& b) { putUInt32At (b, 8, 4); }, false, 0, "entry 3" },
        // Refused for the count, before any record is read.
        { "one entry in a header-only file", [] (juce::MemoryBlock& b) { putUInt32At (b, 8, 1); b.setSize (32); }, false, 0, "claims 1 entries but the file has room for 0" },
        { "the entry limit in a small file", [] (juce::MemoryBlock& b) { putUInt32At (b, 8, SamplePack::MAX_ENTRIES); }, false, 0, "claims 1048576 entries but the file has room for" },
        { "name length 1025", [=] (juce::MemoryBlock& b) { putUInt32At (b, r0, 1025); }, false, 0, "1025 bytes" },
        { "name length with top bit", [=] (juce::MemoryBlock& b) { putUInt32At (b, r0, 0x80000014u); }, false, 0, "entry 0" },
        { "name cut by end of file", [=] (juce::MemoryBlock& b) { b.setSize ((size_t) r2 + 10); }, false, 0, "entry 2 is cut short" },
        { "file ends inside fixed fields", [=] (juce::MemoryBlock& b) { b.setSize ((size_t) (r2 + framesAt (n) + 3)); }, false, 0, "entry 2 is cut short" },
        { "negative frame count drops entry", [=] (juce::MemoryBlock& b) { putInt64At (b, r0 + framesAt (n), -1); }, true, 2, "1 with a negative frame count" },
        { "zero sample rate drops entry", [=] (juce::MemoryBlock& b) { putUInt32At (b, r0 + rateAt (n), 0); }, true, 2, "sample rate" },
        { "sample rate 999 drops entry", [=] (juce::MemoryBlock& b) { putUInt32At (b, r0 + rateAt (n), 999); }, true, 2, "sample rate" },
        { "sample rate 768001 drops entry", [=] (juce::MemoryBlock& b) { putUInt32At (b, r0 + rateAt (n), 768001); }, true, 2, "sample rate" },
        { "sample rate with top bit drops entry", [=] (juce::MemoryBlock& b) { putUInt32At (b, r0 + rateAt (n), 0xffffffffu); }, true, 2, "sample rate" },
        { "zero channels drops entry", [=] (juce::MemoryBlock& b) { b[(size_t) (r0 + channelsAt (n))] = 0; }, true, 2, "channel count" },
        { "nine channels drops entry", [=] (juce::MemoryBlock& b) { b[(size_t) (r0 + channelsAt (n))] = 9; }, true, 2, "channel count" },
        { "255 channels drops entry", [=] (juce::MemoryBlock& b) { b[(size_t) (r0 + channelsAt (n))] = (char) 255; }, true, 2, "channel count" },
        { "one channel is fine", [=] (juce::MemoryBlock& b) { b[(size_t) (r0 + channelsAt (n))] = 1; }, true, 3, "" },
        { "data past the end drops entry", [=] (juce::MemoryBlock& b) { putInt64At (b, r0 + framesAt (n), 101 + 200); }, true, 2, "data outside the file" },
        { "negative data offset drops entry", [=] (juce::MemoryBlock& b) { putInt64At (b, r0 + offsetAt (n), -2); }, true, 2, "data outside the file" },
        { "huge frame count drops entry", [=] (juce::MemoryBlock& b) { putInt64At (b, r0 + framesAt (n), INT64_MAX); }, true, 2, "the first is \"1 Kick/A/Kick_V1_RR1\"" },
        { "every entry unusable", setAll (channelsAt (n), 0), false, 0, "no entry is usable" },
        { "every entry lies differently", [=] (juce::MemoryBlock& b) {
             // Each record gets another kind of fault, a rate, a channel count and an offset, so
             // the reason has to add them up across kinds.
             putUInt32At (b, r0 + rateAt (n), 0);
             b[(size_t) (writer.getRecordOffset (1) + channelsAt (n))] = 9;
             putInt64At (b, r2 + offsetAt (n), -1);
         },
          false, 0, "3 of 3 entries dropped" },
        { "overlapping data is fine", [=] (juce::MemoryBlock& b) { putInt64At (b, r0 + offsetAt (n), writer.getTableSize() + 600); }, true, 3, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Built anew for every case, so that damage does not pile up.
        auto block = writer.build();
        c.damage (block);

        SamplePack pack;
        // Measuring starts before the block is written and opened, so the limit covers both.
        AllocationCounter::Scope allocations;
        const auto opened = openBlock (block, pack);
        EXPECT_LT (allocations.largest(), maxOpenAllocation);
        EXPECT_EQ (opened, c.opens);
        EXPECT_EQ (pack.isOpen, c.opens);

        // A search for an empty text would succeed whatever the reason says, so that case asks for
        // equality.
        if (*c.problem == 0)
            EXPECT_EQ (pack.problem, juce::String());
        else
            EXPECT_TRUE (pack.problem.contains (c.problem)) << pack.problem;

        if (opened)
        {
            EXPECT_EQ ((int) pack.entries.size(), c.entries);
            // The pack without entries has dropped nothing, although 3 - 0 would say three; an
            // empty problem therefore means 0.
            EXPECT_EQ (pack.numRejectedEntries, *c.problem == 0 ? 0 : 3 - c.entries);

            for (const auto& e : pack.entries)
            {
                EXPECT_EQ (e.getSampleRate(), 44100.0);
                EXPECT_GE (e.numChannels, 1);
                EXPECT_GE (e.numFrames, 0);
            }
        }
        else
        {
            juce::AudioBuffer<float> buffer;
            // The entry agrees with itself, as 10 frames of one 2-byte channel are 20 bytes, so
            // nothing in its own numbers is a reason to return 0.
            const auto anyEntry = SamplePack::Entry { "x", 44100, 10, 1, 32, 20 };
            EXPECT_EQ (pack.readSampleData (anyEntry, buffer, 0, -1), 0) << "a refused pack serves no reads";
        }
    }
}

// A header whose entry count is the largest there is, in a file that does have room for that many
// records (a hole, using no disk): refused for the count before anything is reserved for it.
TEST_F (SamplePackOpen, HugeCountInAFileWithRoomIsRefusedWithoutAllocating)
{
    const auto file = folder.getFile ("sparse.kpak");
    // The cast makes the product 64 bits wide, since it is far above what 32 bits can hold.
    const std::int64_t size = SamplePack::HEADER_SIZE + (std::int64_t) 0xffffffffu * SamplePack::RECORD_FIXED_SIZE;

    // A file system without holes, or with a lower size limit, says nothing about the reader, so
    // the test is skipped there.
    if (! writeSparsePack (file, 0xffffffffu, size))
        GTEST_SKIP() << "this file system cannot hold a sparse file of " << size << " bytes";

    SamplePack pack;
    AllocationCounter::Scope allocations;
    EXPECT_FALSE (pack.open (file));
    EXPECT_LT (allocations.largest(), maxOpenAllocation);
    EXPECT_TRUE (pack.problem.contains ("4294967295 entries")) << pack.problem;

    // The largest count allowed, in a file all holes: every record reads as zeros and is dropped,
    // so the pack is refused, and the list never grew for them.
    const auto allowed = SamplePack::MAX_ENTRIES;
    // A zeroed record has an empty name and a sample rate of 0, which is enough to drop it. The
    // same pack object is opened again, so the reason from the first refusal has to be replaced.
    ASSERT_TRUE (writeSparsePack (file, allowed, SamplePack::HEADER_SIZE + (std::int64_t) allowed * SamplePack::RECORD_FIXED_SIZE));
    // A new scope, so that the second open is measured by itself.
    AllocationCounter::Scope second;
    EXPECT_FALSE (pack.open (file));
    EXPECT_LT (second.largest(), maxOpenAllocation);
    EXPECT_TRUE (pack.problem.contains ("no entry is usable")) << pack.problem;
}

TEST_F (SamplePackOpen, NameLengthLimitAndOddNames)
{
    juce::MemoryOutputStream out;
    // Four numbers and 16 zero bytes make up the 32-byte header. The count of 5 must match the
    // records written below.
    out.writeInt (0x3256525a);
    out.writeInt (1);
    out.writeInt (5);
    out.writeInt (0);
    out.writeRepeatedByte (0, 16);
    // 1024 bytes is the longest name accepted; the crafted cases show 1025 refused. The empty name
    // after it is kept too.
    out << recordWithName (1024, juce::String::repeatedString ("x", 1024));
    out << recordWithName (0, {});

    // Bytes that are not UTF-8 (a lone lead byte, a cut sequence) are read one character per byte.
    for (const auto& bytes : { juce::MemoryBlock ("a\xff"
                                                  "b",
                                                  3),
                               juce::MemoryBlock ("ab\xe2\x82", 4) })
    {
        // A juce::String holds valid text, so these names cannot go through recordWithName; the
        // same fields are written here in the same order.
        out.writeInt ((int) bytes.getSize());
        out.write (bytes.getData(), bytes.getSize());
        out.writeInt (44100);
        out.writeInt64 (0);
        out.writeInt (1);
        out.writeInt64 (0);
        out.writeInt64 (0);
    }

    // The size is given because the text begins with a zero byte. The record stores 4 name bytes,
    // but the string read from them ends at that zero and is empty.
    juce::MemoryBlock zeroFirst ("\0abc", 4);
    out.writeInt (4);
    out.write (zeroFirst.getData(), 4);
    out.writeInt (44100);
    out.writeInt64 (0);
    out.writeInt (1);
    out.writeInt64 (0);
    out.writeInt64 (0);

    SamplePack pack;
    ASSERT_TRUE (openBlock (out.getMemoryBlock(), pack));
    ASSERT_EQ (pack.entries.size(), 5u);
    EXPECT_EQ (pack.entries[0].name.length(), 1024);
    EXPECT_TRUE (pack.entries[1].name.isEmpty());
    EXPECT_EQ (pack.entries[2].name, juce::String ("a") + juce::String::charToString (0xff) + "b");
    EXPECT_EQ (pack.entries[3].name, juce::String ("ab") + juce::String::charToString (0xe2) + juce::String::charToString (0x82));
    EXPECT_TRUE (pack.entries[4].name.isEmpty());

    SamplePack missing;
    // A path with no file and a path to a folder both have to fail by returning false.
    EXPECT_FALSE (missing.open (folder.getFile ("nothing.kpak")));
    EXPECT_FALSE (missing.open (folder.getFolder()));
}

TEST_F (SamplePackOpen, ScrambleRoundTripIgnoresUnusedKeyBytes)
{
    for (const std::uint8_t key : { (std::uint8_t) 0x5a, (std::uint8_t) 0xff })
    {
        SCOPED_TRACE ((int) key);
        auto writer = makeWriter();
        // The accented letter takes two bytes in UTF-8, so the name comes out right only if its
        // bytes are unscrambled before they are decoded as text.
        writer.getEntry (1).name = juce::CharPointer_UTF8 ("2 Snare/B\xc3\xa9/Snare_Drag_V1_RR2");
        writer.setScrambleKey (key).setUnusedKeyBytes (0xc3);

        const auto block = writer.build();
        // The stored name bytes really are scrambled.
        EXPECT_EQ ((std::uint8_t) block[(size_t) writer.getRecordOffset (0) + 4], (std::uint8_t) ('1' ^ key));

        SamplePack pack;
        ASSERT_TRUE (openBlock (block, pack));
        EXPECT_TRUE (pack.isScrambled());
        ASSERT_EQ (pack.entries.size(), 3u);
        EXPECT_EQ (pack.entries[1].name, writer.getEntries()[1].name);

        juce::AudioBuffer<float> buffer;
        // A count of -1 reads to the end of the entry. XOR with the same key gives back the very
        // bytes written, so the values are compared exactly.
        ASSERT_EQ (pack.readSampleData (pack.entries[1], buffer, 0, -1), 100);

        for (int f = 0; f < 100; ++f)
            for (int c = 0; c < 6; ++c)
                ASSERT_EQ (buffer.getSample (c, f), SamplePackWriter::encodedSampleAsFloat (1, f, c));
    }
}

//==============================================================================
TEST (SamplePackRead, WindowsReturnTheFramesAsked)
{
    ScopedPackFolder folder;
    SamplePackWriter writer;
    writer.addEntry ("a/b/c", 10000);
    writer.addEntry ("a/b/d", 300, 2);
    // This entry has a name of its own but uses the samples of entry 0.
    writer.addSharedEntry ("a/b/shared", 0);
    ASSERT_TRUE (writer.writeTo (folder.getFile ("p.kpak")));

    SamplePack pack;
    ASSERT_TRUE (pack.open (folder.getFile ("p.kpak")));

    struct Window
    {
        int entry;
        std::int64_t start;
        int count;
        int expected;
    };

    // A window is cut at the end of the entry: 100 frames from 9990 give 10. A negative count
    // reads to the end, so -5 from 9999 gives the last frame. A start before 0 or at the end, or a
    // count of 0, reads nothing.
    const Window windows[] = {
        { 0, 0, -1, 10000 },
        { 0, 0, 8192, 8192 },
        { 0, 9990, 100, 10 },
        { 0, 9999, -5, 1 },
        { 0, 10000, 5, 0 },
        { 0, -1, 5, 0 },
        { 0, 4000, 0, 0 },
        { 1, 17, 50, 50 },
        { 2, 5000, 10, 10 },
    };

    juce::AudioBuffer<float> buffer;

    for (const auto& w : windows)
    {
        SCOPED_TRACE (juce::String (w.entry) + " @" + juce::String (w.start) + " x" + juce::String (w.count));
        const auto& entry = pack.entries[(size_t) w.entry];
        ASSERT_EQ (pack.readSampleData (entry, buffer, w.start, w.count), w.expected);

        // Nothing was read, so what the buffer holds says nothing about this window.
        if (w.expected == 0)
            continue;

        EXPECT_EQ (buffer.getNumChannels(), entry.numChannels);
        // Entry 2 is compared under number 0, whose samples it shares.
        const auto contentId = w.entry == 2 ? 0 : w.entry;

        for (int f = 0; f < w.expected; ++f)
            for (int c = 0; c < entry.numChannels; ++c)
                ASSERT_EQ (buffer.getSample (c, f), SamplePackWriter::encodedSampleAsFloat (contentId, w.start + f, c))
                    << "frame " << f << " channel " << c;
    }
}

TEST (SamplePackRead, Int16ConversionIsExact)
{
    ScopedPackFolder folder;
    SamplePackWriter writer;
    writer.addEntryWithSamples ("a/b/c", { 32767, -32768, 1, 0, -1, 16384 }, 1);
    ASSERT_TRUE (writer.writeTo (folder.getFile ("p.kpak")));

    SamplePack pack;
    ASSERT_TRUE (pack.open (folder.getFile ("p.kpak")));
    juce::AudioBuffer<float> buffer;
    ASSERT_EQ (pack.readSampleData (pack.entries[0], buffer, 0, -1), 6);

    // The factor is 32769 / 2^30. 32767 times 32769 is 2^30 - 1, and that divided by 2^30 is so
    // close to 1 that a float rounds it to exactly 1.
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    // The negative end lands just beyond -1, at -32769 / 32768, and is not clamped, so code that
    // uses these values must allow for it.
    EXPECT_EQ (buffer.getSample (0, 1), -1.0000305f);
    EXPECT_EQ (buffer.getSample (0, 1), (float) (-32768.0 * 32769.0 / 1073741824.0));
    // One step is 32769 / 2^30, which a float holds exactly, so equality is a fair test here.
    EXPECT_EQ (buffer.getSample (0, 2), std::ldexp (32769.0f, -30));
    EXPECT_NEAR (buffer.getSample (0, 2), 0.0000305185, 1.0e-10);
    EXPECT_EQ (buffer.getSample (0, 3), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 4), -std::ldexp (32769.0f, -30));
    EXPECT_EQ (buffer.getSample (0, 5), 16384.0f * SamplePack::INT16_TO_FLOAT);

    auto noChannels = pack.entries[0];
    noChannels.numChannels = 0;
    EXPECT_EQ (pack.readSampleData (noChannels, buffer, 0, -1), 0) << "zero channels read nothing";

    // The entry is valid in the pack above, but a pack that was never opened returns 0 frames for
    // it.
    SamplePack closed;
    EXPECT_EQ (closed.readSampleData (pack.entries[0], buffer, 0, -1), 0);
}

TEST (SamplePackRead, FindEntryPrefersExactCase)
{
    ScopedPackFolder folder;
    SamplePackWriter writer;
    writer.addEntry ("1 Kick/big/Kick_V1_RR1", 10);
    writer.addEntry ("1 Kick/Big/Kick_V1_RR1", 10);
    ASSERT_TRUE (writer.writeTo (folder.getFile ("p.kpak")));

    SamplePack pack;
    ASSERT_TRUE (pack.open (folder.getFile ("p.kpak")));
    // An exact match wins over position: Big is found at 1 although big comes first.
    EXPECT_EQ (pack.findEntry ("1 Kick/Big/Kick_V1_RR1"), 1);
    EXPECT_EQ (pack.findEntry ("1 Kick/big/Kick_V1_RR1"), 0);
    // No name matches exactly, so case is ignored and the first such entry in pack order is
    // returned.
    EXPECT_EQ (pack.findEntry ("1 KICK/BIG/KICK_V1_RR1"), 0);
    EXPECT_EQ (pack.findEntry ("1 Kick/Big/Kick_V1_RR2"), -1);
}

TEST (SamplePackStress, ConcurrentReadersSeeTheirOwnWindows)
{
    ScopedPackFolder folder;
    SamplePackWriter writer;
    writer.setScrambleKey (0x33);

    for (int i = 0; i < 4; ++i)
        writer.addEntry ("a/b/" + juce::String (i), 20000);

    ASSERT_TRUE (writer.writeTo (folder.getFile ("p.kpak")));
    SamplePack pack;
    ASSERT_TRUE (pack.open (folder.getFile ("p.kpak")));

    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> readers;

    for (int t = 0; t < 4; ++t)
    {
        // t is captured by copy because the loop variable changes while the threads run. It also
        // seeds the generator, so every run of the test asks for the same windows.
        readers.emplace_back ([&, t] {
            std::mt19937 rng ((unsigned) t);
            juce::AudioBuffer<float> buffer;

            for (int i = 0; i < 50; ++i)
            {
                const auto e = (int) (rng() % 4);
                const auto start = (std::int64_t) (rng() % 20000);
                const auto got = pack.readSampleData (pack.entries[(size_t) e], buffer, start, 500);

                // Near the end a window is shorter: from 19800 only 200 of the 500 frames are
                // left.
                if (got != (int) juce::jmin ((std::int64_t) 500, 20000 - start))
                    ++mismatches;

                // 37 is one more than a multiple of 6, so each step moves to the next channel:
                // frame 0 checks channel 0, frame 37 channel 1, frame 74 channel 2.
                for (int f = 0; f < got; f += 37)
                    if (buffer.getSample (f % 6, f) != SamplePackWriter::encodedSampleAsFloat (e, start + f, f % 6))
                        ++mismatches;
            }
        });
    }

    // The readers use the pack and the counter by reference, so they must end before these go out
    // of scope and before the result is read.
    for (auto& r : readers)
        r.join();

    EXPECT_EQ (mismatches.load(), 0);
}

// Readers keep reading while the file is rewritten in place with other bytes: a read returns the
// opened file's frames or nothing, never the new file's bytes, whenever the rewrite lands.
TEST (SamplePackStress, RewriteInPlaceWhileReadingNeverYieldsOtherBytes)
{
    ScopedPackFolder folder;
    SamplePackWriter writer;

    for (int i = 0; i < 4; ++i)
        writer.addEntry ("a/b/" + juce::String (i), 20000, 2);

    const auto originalBytes = writer.build();
    // The same entries and size with other scrambled bytes, so the length of the finished file
    // does not give the rewrite away, and reading it with the old key would give wrong samples.
    auto other = writer;
    other.setScrambleKey (0x77);
    const auto otherBytes = other.build();
    const auto file = folder.getFile ("p.kpak");

    // Repeated because the moment at which the rewrite meets a read differs from round to round.
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        // Puts the first version back, since the round before left the other bytes in the file.
        ASSERT_TRUE (file.replaceWithData (originalBytes.getData(), originalBytes.getSize()));
        // Installed a while ago, so the rewrite carries another modification time.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

        SamplePack pack;
        ASSERT_TRUE (pack.open (file));

        std::atomic<bool> stop { false };
        std::atomic<int> wrong { 0 }, framesRead { 0 };
        std::vector<std::thread> readers;

        for (int t = 0; t < 4; ++t)
        {
            readers.emplace_back ([&, t] {
                std::mt19937 rng ((unsigned) (round * 4 + t));
                juce::AudioBuffer<float> buffer;

                while (! stop.load())
                {
                    const auto e = (int) (rng() % 4);
                    // A start below 19000 leaves room for all 1000 frames, so a shorter result
                    // cannot come from the end of the entry.
                    const auto start = (std::int64_t) (rng() % 19000);
                    const auto got = pack.readSampleData (pack.entries[(size_t) e], buffer, start, 1000);
                    framesRead += got;

                    // When a read returns 0 there is nothing to compare; whatever it does return
                    // must match in every sample.
                    for (int f = 0; f < got; ++f)
                        for (int c = 0; c < 2; ++c)
                            if (buffer.getSample (c, f) != SamplePackWriter::encodedSampleAsFloat (e, start + f, c))
                                ++wrong;
                }
            });
        }

        // Waits until some frames have been read, so the rewrite meets readers at work and not
        // threads that are still starting.
        while (framesRead.load() == 0)
            std::this_thread::yield();

        {
            // A copy over the file: cut to nothing, then written again, on the same file.
            juce::FileOutputStream out (file);
            // The stream opens at the end of an existing file and truncate cuts at the current
            // position, so it has to go back to 0 first.
            ASSERT_TRUE (out.openedOk() && out.setPosition (0) && out.truncate().wasOk());
            // The stream writes out what it still buffers and closes at the end of this block, so
            // the new bytes are in the file before the checks below.
            out.write (otherBytes.getData(), otherBytes.getSize());
        }

        // Gives the readers time to run into the new bytes before they are stopped.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        stop = true;

        for (auto& r : readers)
            r.join();

        EXPECT_EQ (wrong.load(), 0);
        // On a loaded machine the readers may not have run since the rewrite: the next read sees it.
        juce::AudioBuffer<float> buffer;
        EXPECT_EQ (pack.readSampleData (pack.entries[0], buffer, 0, 10), 0);
        // Lets a caller tell this 0 from the 0 of an empty window.
        EXPECT_TRUE (pack.hasChangedOnDisk());
    }
}
