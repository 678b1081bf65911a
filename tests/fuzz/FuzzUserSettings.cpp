// libFuzzer target: reading "user_settings.xml". The input is the file's content; whatever it holds,
// reading must end, and what was read must survive a save and a read unchanged.

#include "support/TempFolder.h"
#include "presets/UserSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
/** One folder per fuzzing process, removed when the process ends. */
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder = uniqueTempFolder ("zorv-fuzz-user-settings");
};

const juce::File& scratchFolder()
{
    static const ScratchFolder scratch;
    return scratch.folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto input = scratchFolder().getChildFile ("input.xml");
    const auto output = scratchFolder().getChildFile ("output.xml");

    if (! input.replaceWithData (data, size))
        return 0;

    UserSettings read;
    read.file = input;
    read.read();
    read.file = output; // saving on destruction must not touch the input

    if (! read.save())
        std::abort();

    UserSettings back;
    back.file = output;
    back.read();
    back.file = juce::File();

    if (back.windowWidth != read.windowWidth || back.keyboardVisible != read.keyboardVisible
        || back.midiMappingName != read.midiMappingName)
        std::abort();

    return 0;
}
