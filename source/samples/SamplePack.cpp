#include "samples/SamplePack.h"

#include <cstring>
#include <limits>
#include <map>
#include <vector>

#if JUCE_WINDOWS
    #include <mutex>
#else
    #include <cerrno>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

//==============================================================================
/** The pack's file, open from open() to the pack's destruction. Reads are positioned and share no
    file position, so they may run on any number of threads at once. */
class SamplePack::OpenFile final
{
public:
#if JUCE_WINDOWS
    // No positioned reads here: one stream, read under a lock. The path's size and modification time
    // stand for the file's.
    static std::unique_ptr<OpenFile> open (const juce::File& file, juce::String& error)
    {
        if (file.isDirectory() || ! file.existsAsFile())
        {
            error = "no such file";
            return {};
        }

        std::unique_ptr<OpenFile> f (new OpenFile());
        f->file = file;
        f->stream = std::make_unique<juce::FileInputStream> (file);

        if (! f->stream->openedOk())
        {
            error = "cannot open the file: " + f->stream->getStatus().getErrorMessage();
            return {};
        }

        f->size = f->stream->getTotalLength();
        f->modified = file.getLastModificationTime();
        return f;
    }

    std::int64_t readAt (std::int64_t offset, void* dest, std::int64_t numBytes) const
    {
        const std::lock_guard<std::mutex> g (lock);

        if (numBytes > std::numeric_limits<int>::max() || ! stream->setPosition (offset))
            return -1;

        return stream->read (dest, (int) numBytes);
    }

    bool isUnchanged() const
    {
        return file.getSize() == size && file.getLastModificationTime() == modified;
    }

    std::int64_t getSize() const noexcept { return size; }

private:
    OpenFile() = default;

    juce::File file;
    std::unique_ptr<juce::FileInputStream> stream;
    mutable std::mutex lock;
    std::int64_t size = 0;
    juce::Time modified;
#else
    static std::unique_ptr<OpenFile> open (const juce::File& file, juce::String& error)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
        {
            error = "cannot open the file: " + juce::String (std::strerror (errno));
            return {};
        }

        std::unique_ptr<OpenFile> f (new OpenFile (fd));
        struct stat info
        {};

        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            error = "not a regular file";
            return {};
        }

        f->opened = Stamp::of (info);
        return f;
    }

    ~OpenFile() { ::close (fd); }

    std::int64_t readAt (std::int64_t offset, void* dest, std::int64_t numBytes) const
    {
        auto* out = static_cast<char*> (dest);
        std::int64_t done = 0;

        while (done < numBytes)
        {
            const auto n = ::pread (fd, out + done, (size_t) (numBytes - done), (off_t) (offset + done));

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
                return -1;

            if (n == 0)
                break;

            done += n;
        }

        return done;
    }

    bool isUnchanged() const
    {
        struct stat info
        {};
        return ::fstat (fd, &info) == 0 && Stamp::of (info) == opened;
    }

    std::int64_t getSize() const noexcept { return opened.size; }

private:
    /** What a rewrite in place changes: the size, or the modification time (to the nanosecond where
        the file system keeps it). A rename over the path or a delete changes neither. */
    struct Stamp
    {
        std::int64_t size = 0, seconds = 0, nanoseconds = 0;

        static Stamp of (const struct stat& info)
        {
    #if JUCE_MAC || JUCE_IOS
            const auto& t = info.st_mtimespec;
    #else
            const auto& t = info.st_mtim;
    #endif
            return { (std::int64_t) info.st_size, (std::int64_t) t.tv_sec, (std::int64_t) t.tv_nsec };
        }

        bool operator== (const Stamp& o) const noexcept
        {
            return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
        }
    };

    explicit OpenFile (int descriptor) : fd (descriptor) {}

    const int fd;
    Stamp opened;
#endif
};

namespace
{
/** The pack's open file as a stream for the table read, at its own position. */
class OpenFileStream final : public juce::InputStream
{
public:
    explicit OpenFileStream (const SamplePack::OpenFile& f) : file (f) {}

    juce::int64 getTotalLength() override { return file.getSize(); }
    bool isExhausted() override { return position >= file.getSize(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, (juce::int64) file.getSize(), newPosition);
        return true;
    }

    int read (void* dest, int numBytes) override
    {
        const auto n = numBytes > 0 ? file.readAt (position, dest, numBytes) : 0;

        if (n <= 0)
            return 0;

        position += n;
        return (int) n;
    }

private:
    const SamplePack::OpenFile& file;
    juce::int64 position = 0;
};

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
    float* dest[SamplePack::MAX_CHANNELS];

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

/** Why an entry cannot be used, or null when it can. */
const char* entryFault (const SamplePack::Entry& e, std::int64_t fileSize)
{
    const auto rate = (std::uint32_t) e.sampleRate;

    if (e.numChannels < SamplePack::MIN_CHANNELS || e.numChannels > SamplePack::MAX_CHANNELS)
        return "a channel count outside 1..8";

    if (rate < SamplePack::MIN_SAMPLE_RATE || rate > SamplePack::MAX_SAMPLE_RATE)
        return "a sample rate outside 1000..768000 Hz";

    if (e.numFrames < 0)
        return "a negative frame count";

    if (! dataLiesInFile (e, fileSize))
        return "data outside the file";

    return nullptr;
}
} // namespace

//==============================================================================
SamplePack::SamplePack() = default;
SamplePack::~SamplePack() = default;

bool SamplePack::open (const juce::File& file)
{
    entries.clear();
    packFile = file;
    keyBlock.fill (0);
    flags = 0;
    isOpen = false;
    numRejectedEntries = 0;
    problem = {};
    openFile.reset();
    fileSize = 0;
    changedOnDisk = false;

    if (! file.existsAsFile())
    {
        problem = "no such file";
        return false;
    }

    openFile = OpenFile::open (file, problem);

    if (openFile == nullptr)
        return false;

    fileSize = openFile->getSize();

    // The table is many small fields; reading them through a buffer keeps it to a few system calls.
    OpenFileStream stream (*openFile);
    juce::BufferedInputStream buffered (stream, 1 << 16);
    isOpen = readTable (buffered);

    if (! isOpen)
        openFile.reset();

    return isOpen;
}

bool SamplePack::readTable (juce::InputStream& stream)
{
    std::uint32_t magic = 0, version = 0, entryCount = 0, rawFlags = 0;

    if (! readUInt32 (stream, magic) || magic != MAGIC)
    {
        problem = "not a sample pack (no \"ZRV2\" at the start)";
        return false;
    }

    if (! readUInt32 (stream, version) || ! readUInt32 (stream, entryCount) || ! readUInt32 (stream, rawFlags)
        || ! readBytes (stream, keyBlock.data(), (int) keyBlock.size()))
    {
        problem = "the header is cut short";
        return false;
    }

    if (version > MAX_FORMAT_VERSION)
    {
        problem = "format version " + juce::String (version) + " is not supported";
        return false;
    }

    flags = (std::int32_t) rawFlags;

    // Every record needs at least its fixed fields, so a count the file cannot hold is damage; so is
    // one past the limit. Both are refused before anything is reserved for the table.
    if (entryCount > MAX_ENTRIES)
    {
        problem = "the table claims " + juce::String (entryCount) + " entries; at most "
                  + juce::String (MAX_ENTRIES) + " are allowed";
        return false;
    }

    const auto room = (fileSize - HEADER_SIZE) / RECORD_FIXED_SIZE;

    if ((std::int64_t) entryCount > room)
    {
        problem = "the table claims " + juce::String (entryCount) + " entries but the file has room for "
                  + juce::String (juce::jmax ((std::int64_t) 0, room));
        return false;
    }

    // Only what the records really hold grows the list past this.
    entries.reserve (juce::jmin ((size_t) entryCount, (size_t) 4096));

    const auto scramble = isScrambled();
    const auto key = keyBlock[0];
    juce::HeapBlock<char> nameBytes (MAX_NAME_LENGTH + 1);
    std::int64_t tableBytes = HEADER_SIZE;
    std::map<juce::String, int> dropped; // reason -> count
    juce::String firstDropped;

    for (std::uint32_t i = 0; i < entryCount; ++i)
    {
        std::uint32_t nameLength = 0;

        if (! readUInt32 (stream, nameLength))
        {
            problem = "entry " + juce::String (i) + " is cut short";
            return false;
        }

        if (nameLength > MAX_NAME_LENGTH)
        {
            problem = "entry " + juce::String (i) + " has a name of " + juce::String (nameLength)
                      + " bytes; at most " + juce::String (MAX_NAME_LENGTH) + " are allowed";
            return false;
        }

        tableBytes += RECORD_FIXED_SIZE + (std::int64_t) nameLength;

        if (tableBytes > MAX_TABLE_BYTES)
        {
            problem = "the table is longer than " + juce::String (MAX_TABLE_BYTES >> 20) + " MB";
            return false;
        }

        if (! readBytes (stream, nameBytes.get(), (int) nameLength))
        {
            problem = "entry " + juce::String (i) + " is cut short";
            return false;
        }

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
        {
            problem = "entry " + juce::String (i) + " is cut short";
            return false;
        }

        e.sampleRate = (std::int32_t) rate;
        e.numChannels = channelsAndReserved[0];

        if (const auto* fault = entryFault (e, fileSize))
        {
            ++dropped[fault];
            ++numRejectedEntries;

            if (firstDropped.isEmpty())
                firstDropped = "\"" + e.name + "\"";

            continue;
        }

        entries.push_back (std::move (e));
    }

    if (numRejectedEntries > 0)
    {
        juce::StringArray reasons;

        for (const auto& [reason, count] : dropped)
            reasons.add (juce::String (count) + " with " + reason);

        problem = juce::String (numRejectedEntries) + " of " + juce::String (entryCount) + " entries dropped ("
                  + reasons.joinIntoString (", ") + "; the first is " + firstDropped + ")";

        // A table of which nothing can be played is damage, not an empty pack.
        if (entries.empty())
        {
            problem = "no entry is usable: " + problem;
            return false;
        }
    }

    return true;
}

//==============================================================================
bool SamplePack::isFileUnchanged() const
{
    if (changedOnDisk.load (std::memory_order_relaxed))
        return false;

    if (openFile != nullptr && openFile->isUnchanged())
        return true;

    changedOnDisk.store (true, std::memory_order_relaxed);
    return false;
}

int SamplePack::readSampleData (const Entry& entry, juce::AudioBuffer<float>& destination,
                                std::int64_t startFrame, int numFrames) const
{
    if (! isOpen || openFile == nullptr || hasChangedOnDisk() || startFrame < 0 || startFrame >= entry.numFrames)
        return 0;

    const auto framesLeft = entry.numFrames - startFrame;
    const auto frameCount = (numFrames < 0 || (std::int64_t) numFrames > framesLeft)
                                ? (int) juce::jmin (framesLeft, (std::int64_t) std::numeric_limits<int>::max())
                                : numFrames;
    const int channels = entry.numChannels;

    if (channels < MIN_CHANNELS || channels > MAX_CHANNELS || frameCount == 0)
        return 0;

    const auto bytesPerFrame = (std::int64_t) channels * 2;
    const auto bytesWanted = (std::int64_t) frameCount * bytesPerFrame;

    if (bytesWanted > std::numeric_limits<int>::max())
        return 0;

    destination.setSize (channels, frameCount, false, false, true);

    // Raw bytes go through a per-thread scratch block that is reused, so a read does not pay for
    // fresh pages on every call. Only the bytes actually read are used.
    thread_local std::vector<std::uint8_t> scratch;

    if (scratch.size() < (size_t) bytesWanted)
        scratch.resize ((size_t) bytesWanted);

    auto* raw = scratch.data();
    const auto bytesRead = openFile->readAt (entry.dataOffset + startFrame * bytesPerFrame, raw, bytesWanted);

    // A rewrite in place changes the size or the time before its bytes land, so checking after the
    // read tells whether these bytes can be another file's.
    if (! isFileUnchanged() || bytesRead <= 0)
        return 0;

    if (isScrambled())
    {
        const auto key = keyBlock[0];

        for (std::int64_t i = 0; i < bytesRead; ++i)
            raw[i] ^= key;
    }

    const auto framesRead = (int) (bytesRead / bytesPerFrame);

    switch (channels)
    {
        case 1:
            convertFrames<1> (raw, destination, 1, framesRead);
            break;
        case 2:
            convertFrames<2> (raw, destination, 2, framesRead);
            break;
        case 6:
            convertFrames<6> (raw, destination, 6, framesRead);
            break;
        default:
            convertFrames<0> (raw, destination, channels, framesRead);
            break;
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

//==============================================================================
bool SamplePack::reservePreload (std::int64_t bytes) const noexcept
{
    if (bytes < 0)
        return false;

    const auto limit = fileSize > std::numeric_limits<std::int64_t>::max() / PRELOAD_BYTES_PER_FILE_BYTE
                           ? std::numeric_limits<std::int64_t>::max()
                           : fileSize * PRELOAD_BYTES_PER_FILE_BYTE;
    auto current = preloadReserved.load();

    do
    {
        if (bytes > limit - current)
            return false;
    }
    while (! preloadReserved.compare_exchange_weak (current, current + bytes));

    return true;
}

void SamplePack::releasePreload (std::int64_t bytes) const noexcept
{
    preloadReserved.fetch_sub (bytes);
}
