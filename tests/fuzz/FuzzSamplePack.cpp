// libFuzzer target: the sample-pack reader. The input is written to a file (the reader opens a
// stream per read, as in use), opened, and every entry is read and its name parsed.

#include "samples/SampleManager.h"
#include "samples/SamplePack.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One scratch file per process, removed when the process ends.
    struct ScratchFile
    {
        ~ScratchFile() { file.deleteFile(); }
        juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("zorv_fuzz_pack_" + juce::String (juce::Random().nextInt64()) + ".kpak");
    };

    static const ScratchFile scratch;
    const auto& file = scratch.file;

    if (! file.replaceWithData (data, size))
        return 0;

    SamplePack pack;

    if (pack.open (file))
    {
        juce::AudioBuffer<float> buffer;

        for (const auto& entry : pack.entries)
        {
            // The reader must keep every read inside the file, whatever the table claims.
            pack.readSampleData (entry, buffer, 0, 4096);
            pack.readSampleData (entry, buffer, entry.numFrames / 2, -1);
            pack.readSampleData (entry, buffer, entry.numFrames - 1, 3);

            SampleManager::ParsedName parsed;
            SampleManager::parseEntryName (entry.name, parsed);
        }

        pack.findEntry ("1 Kick/Big/Kick_V1_RR1");
    }

    return 0;
}
