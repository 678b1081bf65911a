#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

/** A temporary folder name no other test process can pick: ctest runs tests in parallel processes,
    and a name that is only "not existing yet" can be chosen by two of them at once (then one deletes
    the folder the other still reads). Process id plus a random suffix keeps them apart. */
inline juce::File uniqueTempFolder (const juce::String& prefix)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    for (;;)
    {
        const auto name = prefix + "-" + juce::String ((int) ::getpid()) + "-"
                          + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        const auto folder = base.getChildFile (name);
        if (! folder.exists())
            return folder;
    }
}

/** A file's bytes (empty when it cannot be read). */
inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** Every file and folder under a folder (hidden ones too, links not followed), relative, sorted. */
inline juce::StringArray entriesUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

/** A fresh folder under the temporary directory, deleted with everything in it at scope end. */
class ScopedPackFolder
{
public:
    ScopedPackFolder()
        : folder (uniqueTempFolder ("zorv_packs"))
    {
        folder.createDirectory();
    }

    ~ScopedPackFolder() { folder.deleteRecursively(); }

    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File& getFolder() const noexcept { return folder; }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScopedPackFolder)
};
