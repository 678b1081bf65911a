#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

/** One "ZRV2" sample-pack file: a 32-byte header, a table of named entries, and raw interleaved
    16-bit sample data that the entries point at.

    The table is read once by open(); sample frames are read on demand by readSampleData(), each call
    on its own stream. After open() returns the object is never written again, so any number of
    threads may read from it at once. Packs are shared (SamplePack::Ptr) by the library and by every
    sound made from them, so replacing the pack set never leaves a sound pointing at a closed pack. */
class SamplePack final
{
public:
    using Ptr = std::shared_ptr<const SamplePack>;

    static constexpr std::uint32_t MAGIC = 0x3256525au; // "ZRV2" read little-endian
    static constexpr std::uint32_t MAX_FORMAT_VERSION = 1;
    static constexpr std::uint32_t MAX_NAME_LENGTH = 1024;
    static constexpr int HEADER_SIZE = 32;
    static constexpr int RECORD_FIXED_SIZE = 36; // a record without its name bytes
    static constexpr int FLAG_SCRAMBLED = 1;

    /** The single-precision value of 1/32767 (exactly 32769 x 2^-30): 32767 reads as 1.0. */
    static constexpr float INT16_TO_FLOAT = 32769.0f / 1073741824.0f;

    struct Entry
    {
        juce::String name;
        std::int32_t sampleRate = 0; // the stored unsigned value; convert as unsigned
        std::int64_t numFrames = 0;
        std::uint8_t numChannels = 0;
        std::int64_t dataOffset = 0;
        std::int64_t dataLength = 0;

        double getSampleRate() const noexcept { return (double) (std::uint32_t) sampleRate; }
    };

    SamplePack() = default;

    /** Loader thread, once per object. Reads the header and the entry table; true when the pack is
        usable. A table that the file cannot hold, or that ends early, fails the open. Entries whose
        frame count is negative, whose sample rate is zero or whose data lies outside the file are
        dropped; the rest of the pack stays usable. */
    bool open (const juce::File& file);

    /** Any thread (the audio thread only when rendering offline: it opens a file).
        Reads frames [startFrame, startFrame + numFrames) of the entry into the destination, one
        buffer channel per entry channel, from sample 0. A negative count, or one past the end, reads
        to the end of the entry. Returns the whole frames read, 0 on any failure. The destination is
        resized (keeping its memory when large enough); samples past those read are not written. */
    int readSampleData (const Entry& entry, juce::AudioBuffer<float>& destination,
                        std::int64_t startFrame, int numFrames) const;

    /** Any thread. The index of the entry named exactly so, else of the first one whose name matches
        ignoring case, else -1. */
    int findEntry (const juce::String& entryName) const;

    bool isScrambled() const noexcept { return (flags & FLAG_SCRAMBLED) != 0; }
    std::uint8_t getScrambleByte() const noexcept { return keyBlock[0]; }

    juce::File packFile;
    std::vector<Entry> entries;
    std::array<std::uint8_t, 16> keyBlock {};
    std::int32_t flags = 0;
    bool isOpen = false;

    /** Entries dropped by the last open() because their fields could not be right. */
    int numRejectedEntries = 0;

private:
    bool readTable (juce::InputStream& stream, std::int64_t fileSize);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePack)
};
