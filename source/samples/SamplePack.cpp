#include "samples/SamplePack.h"

#include <limits>
#include <vector>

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

/** Interleaved little-endian 16-bit frames to float channels. Numbers of channels known at compile
    time (the engine's six, stereo, mono) let the compiler unroll the inner loop. */
template <int fixedChannels>
void convertFrames (const std::uint8_t* raw, juce::AudioBuffer<float>& destination, int channels, int numFrames)
{
    const int n = fixedChannels > 0 ? fixedChannels : channels;
    float* dest[256];

    for (int c = 0; c < n; ++c)
        dest[c] = destination.getWritePointer (c);

    for (int i = 0; i < numFrames; ++i)
    {
        for (int c = 0; c < n; ++c, raw += 2)
        {
            const auto sample = (std::int16_t) juce::ByteOrder::littleEndianShort (raw);
            dest[c][i] = (float) sample * SamplePack::INT16_TO_FLOAT;
        }
    }
}

/** A stored name: UTF-8 as it is. Bytes that are not valid UTF-8 (which the string class must never
    be given) are taken one character per byte instead. */
juce::String decodeName (const char* bytes, int numBytes)
{
    if (juce::CharPointer_UTF8::isValidString (bytes, numBytes))
        return juce::String (juce::CharPointer_UTF8 (bytes));

    juce::String name;

    for (int i = 0; i < numBytes && bytes[i] != 0; ++i)
        name += juce::String::charToString ((juce::juce_wchar) (std::uint8_t) bytes[i]);

    return name;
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

    // The table is many small fields; reading them through a buffer keeps it to a few system calls.
    juce::BufferedInputStream buffered (stream, 1 << 16);
    isOpen = readTable (buffered, stream.getTotalLength());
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

        nameBytes[nameLength] = 0; // a name ends at its first zero byte

        Entry e;
        e.name = decodeName (nameBytes.get(), (int) nameLength);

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

    // Raw bytes go through a per-thread scratch block that is reused, so a read does not pay for
    // fresh pages on every call. Only the bytes actually read are used.
    thread_local std::vector<std::uint8_t> scratch;

    if (scratch.size() < (size_t) bytesWanted)
        scratch.resize ((size_t) bytesWanted);

    auto* raw = scratch.data();
    const auto bytesRead = stream.read (raw, (int) bytesWanted);

    if (bytesRead <= 0)
        return 0;

    if (isScrambled())
    {
        const auto key = keyBlock[0];

        for (int i = 0; i < bytesRead; ++i)
            raw[i] ^= key;
    }

    const auto framesRead = (int) (bytesRead / bytesPerFrame);

    switch (channels)
    {
        case 1:  convertFrames<1> (raw, destination, 1, framesRead); break;
        case 2:  convertFrames<2> (raw, destination, 2, framesRead); break;
        case 6:  convertFrames<6> (raw, destination, 6, framesRead); break;
        default: convertFrames<0> (raw, destination, channels, framesRead); break;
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
