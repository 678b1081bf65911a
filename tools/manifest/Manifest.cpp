/*
 * Lists the files under a folder with size and 64-bit hash, one tab-separated line each, and
 * writes the list to manifest.txt there. Paths are relative, use forward slashes and are sorted,
 * so neither the folder's location nor the scan order changes the text.
 */
#include "manifest/Manifest.h"

#include "common/AtomicFile.h"

#include <cstdint>

namespace GeneratorManifest
{
namespace
{
// An empty file hashes to the start value, cbf29ce484222325.
std::uint64_t fnv1a64 (const void* data, std::size_t size) noexcept
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}
} // namespace

bool write (const juce::File& folder, juce::String& error)
{
    const auto manifest = folder.getChildFile ("manifest.txt");

    juce::StringArray paths;
    // The manifest itself is skipped, or a second run would list the first run's output.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (entry.getFile() != manifest)
            paths.add (entry.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/'));
    paths.sort (false);

    juce::String text;
    for (const auto& path : paths)
    {
        juce::MemoryBlock bytes;
        if (! folder.getChildFile (path).loadFileAsData (bytes))
        {
            error = "cannot read " + path;
            return false;
        }
        text << path << "\t" << (juce::int64) bytes.getSize() << "\t"
             << juce::String::toHexString ((juce::int64) fnv1a64 (bytes.getData(), bytes.getSize())) << "\n";
    }

    return AtomicFile::writeText (manifest, text, &error);
}
} // namespace GeneratorManifest
