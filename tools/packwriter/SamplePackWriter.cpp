/*
 * Builds a sample pack in one forward pass: a 32-byte header, a table with one record per entry,
 * then interleaved 16-bit sample data. Entries are queued first and known by the index that adding
 * them returned; write() then derives the data offsets from the sizes alone, so it needs no
 * seeking. build(), writeTo() and writeSplitSet() all go through write(). Entries without samples
 * of their own get a pattern computed by encodedSample(), which a reader's output can be compared
 * with.
 */
#include "packwriter/SamplePackWriter.h"

namespace
{
void putUInt32 (juce::OutputStream& out, std::uint32_t v)
{
    out.writeInt ((int) v); // JUCE writes little-endian
}

void putInt64 (juce::OutputStream& out, std::int64_t v)
{
    out.writeInt64 (v);
}

// An entry that shares data owns no bytes; otherwise each sample takes two, so 100 stereo frames
// make 400.
std::int64_t dataBytes (const SamplePackWriter::EntrySpec& e)
{
    return e.sharesDataWith >= 0 ? 0 : e.numFrames * e.numChannels * 2;
}
} // namespace

// Byte 0 of the key block is what write() XORs into names and sample bytes; bit 0 of the flags
// turns that on.
SamplePackWriter& SamplePackWriter::setScrambleKey (std::uint8_t key)
{
    flags |= 1;
    keyBlock[0] = key;
    return *this;
}

SamplePackWriter& SamplePackWriter::setFormatVersion (std::uint32_t version)
{
    formatVersion = version;
    return *this;
}

// Starts at 1 because byte 0 is the key. These bytes reach the header but do not affect names or
// samples.
SamplePackWriter& SamplePackWriter::setUnusedKeyBytes (std::uint8_t value)
{
    for (size_t i = 1; i < keyBlock.size(); ++i)
        keyBlock[i] = value;

    return *this;
}

int SamplePackWriter::addEntry (const juce::String& name, std::int64_t numFrames, int numChannels,
                                std::uint32_t sampleRate)
{
    EntrySpec e;
    e.name = name;
    e.numFrames = numFrames;
    e.numChannels = numChannels;
    e.sampleRate = sampleRate;
    e.contentId = (int) entries.size();
    entries.push_back (std::move (e));
    return (int) entries.size() - 1;
}

int SamplePackWriter::addEntryWithSamples (const juce::String& name, std::vector<std::int16_t> interleaved,
                                           int numChannels, std::uint32_t sampleRate)
{
    // Whole frames only: 5 samples in stereo count as 2 frames, and the fifth is not written.
    const auto index = addEntry (name, numChannels > 0 ? (std::int64_t) interleaved.size() / numChannels : 0,
                                 numChannels, sampleRate);
    entries.back().samples = std::move (interleaved);
    return index;
}

// otherIndex must name an existing entry. Its samples and contentId are copied too, so the same
// bytes can still be written if a split separates the two.
int SamplePackWriter::addSharedEntry (const juce::String& name, int otherIndex)
{
    auto e = entries[(size_t) otherIndex];
    e.name = name;
    e.sharesDataWith = otherIndex;
    entries.push_back (std::move (e));
    return (int) entries.size() - 1;
}

// The header is four 32-bit fields plus the key block, 32 bytes in all, and a record is 36 bytes
// plus its UTF-8 name. With names "a" and "bc", the records start at 32 and 69 and the table ends
// at 107. Any change to the fields in write() must be matched here, or the data offsets go wrong.
std::int64_t SamplePackWriter::getRecordOffset (int index) const
{
    std::int64_t offset = 32;

    for (int i = 0; i < index; ++i)
        offset += 36 + (std::int64_t) entries[(size_t) i].name.getNumBytesAsUTF8();

    return offset;
}

std::int64_t SamplePackWriter::getTableSize() const
{
    return getRecordOffset ((int) entries.size());
}

bool SamplePackWriter::write (juce::OutputStream& out) const
{
    const bool scramble = (flags & 1) != 0;
    const auto key = keyBlock[0];

    putUInt32 (out, 0x3256525au);
    putUInt32 (out, formatVersion);
    putUInt32 (out, (std::uint32_t) entries.size());
    putUInt32 (out, (std::uint32_t) flags);
    out.write (keyBlock.data(), keyBlock.size());

    std::vector<std::int64_t> offsets (entries.size());
    auto dataStart = getTableSize();

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        // A shared entry reuses an offset already worked out, so it must come after the entry it
        // refers to. The data loop below has to keep this same order.
        offsets[i] = e.sharesDataWith >= 0 ? offsets[(size_t) e.sharesDataWith] : dataStart;
        dataStart += dataBytes (e);

        juce::MemoryBlock name (e.name.toRawUTF8(), e.name.getNumBytesAsUTF8());

        if (scramble)
            for (size_t b = 0; b < name.getSize(); ++b)
                name[b] = (char) ((std::uint8_t) name[b] ^ key);

        putUInt32 (out, (std::uint32_t) name.getSize());
        out.write (name.getData(), name.getSize());
        putUInt32 (out, e.sampleRate);
        putInt64 (out, e.numFrames);
        const std::uint8_t channelsAndReserved[4] = { (std::uint8_t) e.numChannels, 0, 0, 0 };
        out.write (channelsAndReserved, 4);
        putInt64 (out, offsets[i]);
        putInt64 (out, dataBytes (e));
    }

    std::vector<std::uint8_t> block;

    for (const auto& e : entries)
    {
        if (e.sharesDataWith >= 0)
            continue;

        // Written a block of frames at a time so that large entries stream out.
        constexpr std::int64_t framesPerBlock = 8192;

        for (std::int64_t f0 = 0; f0 < e.numFrames; f0 += framesPerBlock)
        {
            // The last block may be shorter: 20000 frames go out as 8192, 8192 and 3616.
            const auto n = juce::jmin (framesPerBlock, e.numFrames - f0);
            block.resize ((size_t) (n * e.numChannels * 2));
            size_t pos = 0;

            for (std::int64_t f = f0; f < f0 + n; ++f)
            {
                for (int c = 0; c < e.numChannels; ++c)
                {
                    const auto s = e.samples.empty() ? encodedSample (e.contentId, f, c)
                                                     : e.samples[(size_t) (f * e.numChannels + c)];
                    const auto u = (std::uint16_t) s;
                    block[pos++] = (std::uint8_t) ((u & 0xff) ^ (scramble ? key : 0));
                    block[pos++] = (std::uint8_t) ((u >> 8) ^ (scramble ? key : 0));
                }
            }

            if (! out.write (block.data(), block.size()))
                return false;
        }
    }

    out.flush();
    return true;
}

juce::MemoryBlock SamplePackWriter::build() const
{
    juce::MemoryOutputStream out;
    write (out);
    return out.getMemoryBlock();
}

bool SamplePackWriter::writeTo (const juce::File& file) const
{
    // FileOutputStream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && write (out) && ! out.getStatus().failed();
}

juce::Array<juce::File> SamplePackWriter::writeSplitSet (const juce::File& folder, int numParts,
                                                         const juce::String& stem,
                                                         const juce::String& extension) const
{
    juce::Array<juce::File> files;
    const auto total = (int) entries.size();

    for (int part = 0; part < numParts; ++part)
    {
        SamplePackWriter writer;
        writer.formatVersion = formatVersion;
        writer.flags = flags;
        writer.keyBlock = keyBlock;

        // Multiplying before dividing spreads the remainder without gaps or overlaps: 10 entries
        // in 3 parts give 0-3, 3-6 and 6-10, each end exclusive.
        const int begin = total * part / numParts;
        const int end = total * (part + 1) / numParts;

        for (int i = begin; i < end; ++i)
        {
            auto e = entries[(size_t) i];

            if (e.sharesDataWith >= 0)
            {
                // Shared data only within a part; across parts the bytes are written again.
                if (e.sharesDataWith >= begin)
                    e.sharesDataWith -= begin;
                else
                    e.sharesDataWith = -1;
            }

            writer.entries.push_back (std::move (e));
        }

        const auto file = folder.getChildFile (stem + "_" + juce::String (part) + extension);
        writer.writeTo (file);
        files.add (file);
    }

    return files;
}

// A pure function of its arguments, so any sample can be recomputed without storing it. Unsigned
// arithmetic makes the overflow wrap predictably, and channel + 1 keeps channel 0 from
// contributing a zero term.
std::int16_t SamplePackWriter::encodedSample (int contentId, std::int64_t frame, int channel) noexcept
{
    auto h = (std::uint32_t) contentId * 0x9E3779B1u;
    h ^= (std::uint32_t) frame * 0x85EBCA77u + (std::uint32_t) (frame >> 32);
    h ^= (std::uint32_t) (channel + 1) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return (std::int16_t) (std::uint16_t) (h & 0xffffu);
}

float SamplePackWriter::encodedSampleAsFloat (int contentId, std::int64_t frame, int channel) noexcept
{
    return (float) encodedSample (contentId, frame, channel) * (32769.0f / 1073741824.0f);
}

// An empty articulation drops its underscore as well: "Snare" with "Rim", layer 1 and round robin
// 2 ends in "Snare_Rim_V1_RR2", without it in "Snare_V1_RR2".
juce::String SamplePackWriter::makeEntryName (const juce::String& laneFolder, const juce::String& variation,
                                              const juce::String& drum, const juce::String& articulation,
                                              int layer, int roundRobin)
{
    auto leaf = drum;

    if (articulation.isNotEmpty())
        leaf << "_" << articulation;

    leaf << "_V" << layer << "_RR" << roundRobin;
    return laneFolder + "/" + variation + "/" + leaf;
}
