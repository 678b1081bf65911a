// libFuzzer target: the sample-pack reader and the streaming built on it. The input is written to a
// file and opened; every entry that survives the checks must be one the file can back, reads must
// stay inside what was asked, and sounds made from the entries preload, stream and read offline
// within their budgets, which they give back when they go.

#include "samples/SampleManager.h"
#include "samples/SamplePack.h"
#include "samples/StreamingManager.h"
#include "FuzzChecks.h"

#include <cstddef>
#include <cstdint>

namespace
{
/** Every sample is finite and within what a 16-bit value converts to. */
bool chunkIsSane (const StreamingManager::SampleChunk& chunk, int channels)
{
    if (chunk.buffer.getNumChannels() != channels || chunk.endFrame <= chunk.startFrame)
        return false;

    const auto frames = (int) (chunk.endFrame - chunk.startFrame);

    for (int c = 0; c < channels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (chunk.buffer.getReadPointer (c), frames);

        if (! FuzzChecks::within (range.getStart(), -1.0000306f, 1.0f)
            || ! FuzzChecks::within (range.getEnd(), -1.0000306f, 1.0f))
            return false;
    }

    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using FuzzChecks::check;

    // One scratch file per process, removed when the process ends.
    struct ScratchFile
    {
        ~ScratchFile() { file.deleteFile(); }
        juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("zorv_fuzz_pack_" + juce::String (juce::Random().nextInt64()) + ".kpak");
    };

    static const ScratchFile scratch;
    static StreamingManager streaming;
    const auto& file = scratch.file;

    {
        // Rewritten in place: cheaper than a new file per input, and no pack holds it by now.
        juce::FileOutputStream out (file);

        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk()
            || (size > 0 && ! out.write (data, size)))
            return 0;
    }

    auto pack = std::make_shared<SamplePack>();

    if (! pack->open (file))
    {
        check (pack->entries.empty() || ! pack->isOpen);
        check (pack->problem.isNotEmpty());
        return 0;
    }

    check (pack->entries.size() <= SamplePack::MAX_ENTRIES);
    check ((pack->numRejectedEntries > 0) == pack->problem.isNotEmpty());

    juce::AudioBuffer<float> buffer;
    int entriesLeftToRead = 64; // entries sharing their data repeat the same reads

    for (const auto& entry : pack->entries)
    {
        const auto bytesPerFrame = (std::int64_t) entry.numChannels * 2;
        check (entry.numChannels >= SamplePack::MIN_CHANNELS && entry.numChannels <= SamplePack::MAX_CHANNELS);
        check ((std::uint32_t) entry.sampleRate >= SamplePack::MIN_SAMPLE_RATE
               && (std::uint32_t) entry.sampleRate <= SamplePack::MAX_SAMPLE_RATE);
        check (entry.numFrames >= 0 && entry.dataOffset >= 0
               && entry.numFrames <= ((std::int64_t) size - entry.dataOffset) / bytesPerFrame);

        SampleManager::ParsedName parsed;
        SampleManager::parseEntryName (entry.name, parsed);

        if (--entriesLeftToRead < 0)
            continue;

        // The reader must keep every read inside the entry, whatever the window asked for.
        check (pack->readSampleData (entry, buffer, 0, 4096) == (int) juce::jmin (entry.numFrames, (std::int64_t) 4096));
        check (pack->readSampleData (entry, buffer, entry.numFrames / 2, -1) == (int) (entry.numFrames - entry.numFrames / 2));
        check (pack->readSampleData (entry, buffer, entry.numFrames - 1, 3) == (entry.numFrames > 0 ? 1 : 0));
    }

    pack->findEntry ("1 Kick/Big/Kick_V1_RR1");

    // Sounds on the first entries: preload from a third of the way in, stream the end, read the
    // middle as offline rendering does.
    {
        std::vector<StreamingManager::SoundPtr> sounds;

        for (int i = 0; i < juce::jmin (16, (int) pack->entries.size()); ++i)
        {
            auto sound = streaming.createStreamingSoundFromPack (pack, i);
            const auto total = sound->totalFrames;
            sound->loadInitialChunk (total / 3);
            sound->requestChunk (total - 1);
            streaming.serveAllRequests();

            for (const auto frame : { (std::int64_t) 0, total / 2, total - 1 })
            {
                if (const auto chunk = sound->loadAndGetChunk (frame))
                {
                    check (chunk->startFrame <= frame && frame < chunk->endFrame && chunk->endFrame <= total);
                    check (chunkIsSane (*chunk, sound->numChannels));
                }
            }

            sounds.push_back (std::move (sound));
        }

        check (pack->getPreloadReserved() <= SamplePack::PRELOAD_BYTES_PER_FILE_BYTE * (std::int64_t) size);
    }

    streaming.releaseUnused();
    check (pack->getPreloadReserved() == 0);
    check (streaming.getPreloadBytesReserved() == 0);
    return 0;
}
