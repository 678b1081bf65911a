#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/** One "ZRV2" sample-pack file: a 32-byte header, a table of named entries, and raw interleaved
    16-bit sample data that the entries point at.

    open() opens the file once and keeps it open until the pack is destroyed; the table and every
    sample frame are read through that one open file with positioned reads, so any number of threads
    may read at once. Replacing the file by a rename, or deleting it, therefore never changes what the
    pack reads: it keeps reading the file it opened. A rewrite of that same file in place (a copy over
    it) is seen by its size or modification time differing from those at the open: from then on the
    pack reads nothing, so its sounds fall silent rather than play other bytes.

    After open() returns the object is never written again (the change flag and the preload count
    are atomics), and packs are shared (SamplePack::Ptr) by the library and by every sound made from
    them, so replacing the pack set never leaves a sound pointing at a closed pack.

    Everything the file says is checked against the file and the limits below before anything is
    allocated for it: a table that cannot be right refuses the whole pack, an entry that cannot be
    right is dropped, and `problem` says which and why. */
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

    /** Limits of what a pack may claim. A larger entry count, or a table longer than the table
        budget, refuses the pack; an entry outside the channel or rate range is dropped. */
    static constexpr std::uint32_t MAX_ENTRIES = 1u << 20;
    static constexpr std::int64_t MAX_TABLE_BYTES = (std::int64_t) 128 << 20;
    static constexpr int MIN_CHANNELS = 1;
    static constexpr int MAX_CHANNELS = 8;
    static constexpr std::uint32_t MIN_SAMPLE_RATE = 1000;
    static constexpr std::uint32_t MAX_SAMPLE_RATE = 768000;
    /** Preloaded float bytes that the sounds of one pack may hold at once, per byte of the file:
        every stored 16-bit sample preloaded up to four times (three lanes share the percussion
        folder, and a replaced sound may still be alive). Entries that share their data cannot
        make the preload outgrow the file beyond this. */
    static constexpr std::int64_t PRELOAD_BYTES_PER_FILE_BYTE = 8;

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

    SamplePack();
    ~SamplePack();

    /** Loader thread, before the pack is shared. Opens the file (closing one opened before) and
        reads the header and the entry table; true when the pack is usable. A table that the file
        cannot hold, that ends early, that claims more than MAX_ENTRIES entries or MAX_TABLE_BYTES,
        or whose every entry is unusable fails the open. Entries whose frame count is negative, whose
        sample rate or channel count is outside the limits, or whose data lies outside the file are
        dropped; the rest of the pack stays usable. */
    bool open (const juce::File& file);

    /** Any thread (the audio thread only when rendering offline: it reads the disk).
        Reads frames [startFrame, startFrame + numFrames) of the entry into the destination, one
        buffer channel per entry channel, from sample 0. A negative count, or one past the end, reads
        to the end of the entry. Returns the whole frames read, 0 on any failure and once the file
        has been rewritten in place. The destination is resized (keeping its memory when large
        enough); samples past those read are not written. */
    int readSampleData (const Entry& entry, juce::AudioBuffer<float>& destination,
                        std::int64_t startFrame, int numFrames) const;

    /** Any thread. The index of the entry named exactly so, else of the first one whose name matches
        ignoring case, else -1. */
    int findEntry (const juce::String& entryName) const;

    bool isScrambled() const noexcept { return (flags & FLAG_SCRAMBLED) != 0; }
    std::uint8_t getScrambleByte() const noexcept { return keyBlock[0]; }

    /** Any thread. The file's size when it was opened (0 when not open). */
    std::int64_t getFileSize() const noexcept { return fileSize; }

    /** Any thread. True once a read has seen the opened file rewritten in place; it stays true. */
    bool hasChangedOnDisk() const noexcept { return changedOnDisk.load (std::memory_order_relaxed); }

    /** Any thread. Books preloaded bytes against this pack's limit (PRELOAD_BYTES_PER_FILE_BYTE x
        the file size); false, booking nothing, when they do not fit. */
    bool reservePreload (std::int64_t bytes) const noexcept;
    /** Any thread. Gives back bytes booked by reservePreload. */
    void releasePreload (std::int64_t bytes) const noexcept;
    std::int64_t getPreloadReserved() const noexcept { return preloadReserved.load(); }

    juce::File packFile;
    std::vector<Entry> entries;
    std::array<std::uint8_t, 16> keyBlock {};
    std::int32_t flags = 0;
    bool isOpen = false;

    /** Entries dropped by the last open() because their fields could not be right. */
    int numRejectedEntries = 0;

    /** Why the last open() failed, or which entries it dropped and why; empty when all was well. */
    juce::String problem;

    class OpenFile;

private:
    bool readTable (juce::InputStream& stream);
    bool isFileUnchanged() const;

    std::unique_ptr<OpenFile> openFile;
    std::int64_t fileSize = 0;
    mutable std::atomic<bool> changedOnDisk { false };
    mutable std::atomic<std::int64_t> preloadReserved { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePack)
};
