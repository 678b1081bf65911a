#include "SamplePack.h"

#include <limits>

namespace
{
// Fixed-width little-endian fields. A field that cannot be read in full is a failure: a damaged
// file must not open as a pack full of zeros.
bool readBytes (juce::InputStream& stream, void* dest, int numBytes)
{
    return stream.read (dest, numBytes) == numBytes;
}

bool readUInt32 (juce::InputStream& stream, std::uint32_t& value)
{
    std::uint8_t b[4];

    if (! readBytes (stream, b, 4))
        return false;

    value = (std::uint32_t) b[0] | ((std::uint32_t) b[1] << 8) | ((std::uint32_t) b[2] << 16)
          | ((std::uint32_t) b[3] << 24);
    return true;
}

bool readInt64 (juce::InputStream& stream, std::int64_t& value)
{
    std::uint8_t b[8];

    if (! readBytes (stream, b, 8))
        return false;

    std::uint64_t v = 0;

    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];

    value = (std::int64_t) v;
    return true;
}

/** True when the entry's frames lie wholly inside a file of the given size. */
bool dataLiesInFile (const SamplePack::Entry& e, std::int64_t fileSize)
{
    if (e.dataOffset < 0 || e.dataOffset > fileSize)
        return false;

    const auto bytesPerFrame = (std::int64_t) e.numChannels * 2;

    if (bytesPerFrame == 0)
        return true;

    // numFrames * bytesPerFrame <= fileSize - dataOffset, without overflowing.
    return e.numFrames <= (fileSize - e.dataOffset) / bytesPerFrame;
}
} // namespace

//==============================================================================
bool SamplePack::open (const juce::File& file)
{
    entries.clear();
    packFile = file;
    keyBlock.fill (0);
    flags = 0;
    isOpen = false;
    numRejectedEntries = 0;

    if (! file.existsAsFile())
        return false;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    isOpen = readTable (stream, stream.getTotalLength());
    return isOpen;
}

bool SamplePack::readTable (juce::InputStream& stream, std::int64_t fileSize)
{
    std::uint32_t magic = 0, version = 0, entryCount = 0, rawFlags = 0;

    if (! readUInt32 (stream, magic) || magic != MAGIC)
        return false;

    if (! readUInt32 (stream, version) || version > MAX_FORMAT_VERSION)
        return false;

    if (! readUInt32 (stream, entryCount) || ! readUInt32 (stream, rawFlags)
        || ! readBytes (stream, keyBlock.data(), (int) keyBlock.size()))
        return false;

    flags = (std::int32_t) rawFlags;

    // Every record needs at least its fixed fields, so a count the file cannot hold is damage; refuse
    // it before reserving anything.
    if ((std::int64_t) entryCount > (fileSize - HEADER_SIZE) / RECORD_FIXED_SIZE)
        return false;

    entries.reserve (entryCount);

    const auto scramble = isScrambled();
    const auto key = keyBlock[0];
    juce::HeapBlock<char> nameBytes (MAX_NAME_LENGTH + 1);

    for (std::uint32_t i = 0; i < entryCount; ++i)
    {
        std::uint32_t nameLength = 0;

        if (! readUInt32 (stream, nameLength) || nameLength > MAX_NAME_LENGTH)
            return false;

        if (! readBytes (stream, nameBytes.get(), (int) nameLength))
            return false;

        if (scramble)
            for (std::uint32_t b = 0; b < nameLength; ++b)
                nameBytes[b] = (char) ((std::uint8_t) nameBytes[b] ^ key);

        // The terminator stops decoding at the first zero byte and keeps a malformed UTF-8
        // sequence at the end from reading past the name.
        nameBytes[nameLength] = 0;

        Entry e;
        e.name = juce::String (juce::CharPointer_UTF8 (nameBytes.get()));

        std::uint32_t rate = 0;
        std::uint8_t channelsAndReserved[4];

        if (! readUInt32 (stream, rate) || ! readInt64 (stream, e.numFrames)
            || ! readBytes (stream, channelsAndReserved, 4) || ! readInt64 (stream, e.dataOffset)
            || ! readInt64 (stream, e.dataLength))
            return false;

        e.sampleRate = (std::int32_t) rate;
        e.numChannels = channelsAndReserved[0];

        if (e.numFrames < 0 || rate == 0 || ! dataLiesInFile (e, fileSize))
        {
            ++numRejectedEntries;
            continue;
        }

        entries.push_back (std::move (e));
    }

    return true;
}

//==============================================================================
int SamplePack::readSampleData (const Entry& entry, juce::AudioBuffer<float>& destination,
                                std::int64_t startFrame, int numFrames) const
{
    if (! isOpen || startFrame < 0 || startFrame >= entry.numFrames)
        return 0;

    const auto framesLeft = entry.numFrames - startFrame;
    const auto frameCount = (numFrames < 0 || (std::int64_t) numFrames > framesLeft)
                                ? (int) juce::jmin (framesLeft, (std::int64_t) std::numeric_limits<int>::max())
                                : numFrames;
    const int channels = entry.numChannels;

    destination.setSize (channels, frameCount, false, false, true);

    if (channels == 0 || frameCount == 0)
        return 0;

    const auto bytesPerFrame = (std::int64_t) channels * 2;
    const auto bytesWanted = (std::int64_t) frameCount * bytesPerFrame;

    if (bytesWanted > std::numeric_limits<int>::max())
        return 0;

    juce::FileInputStream stream (packFile);

    if (! stream.openedOk() || ! stream.setPosition (entry.dataOffset + startFrame * bytesPerFrame))
        return 0;

    juce::HeapBlock<std::uint8_t> raw ((size_t) bytesWanted, true);
    const auto bytesRead = stream.read (raw.get(), (int) bytesWanted);

    if (bytesRead <= 0)
        return 0;

    if (isScrambled())
    {
        const auto key = keyBlock[0];

        for (int i = 0; i < bytesRead; ++i)
            raw[i] ^= key;
    }

    const auto framesRead = (int) (bytesRead / bytesPerFrame);

    for (int c = 0; c < channels; ++c)
    {
        auto* dest = destination.getWritePointer (c);
        const auto* src = raw.get() + c * 2;

        for (int i = 0; i < framesRead; ++i, src += bytesPerFrame)
        {
            const auto sample = (std::int16_t) (std::uint16_t) (src[0] | (src[1] << 8));
            dest[i] = (float) sample * INT16_TO_FLOAT;
        }
    }

    return framesRead;
}

int SamplePack::findEntry (const juce::String& entryName) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == entryName)
            return (int) i;

    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name.equalsIgnoreCase (entryName))
            return (int) i;

    return -1;
}
