#pragma once

#include "presets/PresetPaths.h"
#include "support/TempFolder.h"

/** Moves the presets root to a fresh temporary folder for the lifetime of the object, so every real
    folder rule (pointer file, fallback, folder creation) runs against it. Deletes the folder after
    and puts back the root that was in force before (the test main holds one for the whole run, so
    no test ever touches the user's real folders). */
class ScopedPresetsRoot
{
public:
    ScopedPresetsRoot()
        : folder (uniqueTempFolder ("zorv-test-root"))
    {
        folder.createDirectory();
        previous = PresetPaths::setRootOverrideForTests (folder);
    }

    ~ScopedPresetsRoot()
    {
        PresetPaths::setRootOverrideForTests (previous);
        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    /** Points the processor at a samples folder as the user's settings do: the folder's path as the
        whole text of Settings/samples_path.txt in this root. */
    bool pointSamplesAt (const juce::File& samplesFolder) const
    {
        const auto pointer = folder.getChildFile ("Settings").getChildFile ("samples_path.txt");
        return pointer.getParentDirectory().createDirectory() && pointer.replaceWithText (samplesFolder.getFullPathName());
    }

    ScopedPresetsRoot (const ScopedPresetsRoot&) = delete;
    ScopedPresetsRoot& operator= (const ScopedPresetsRoot&) = delete;

private:
    juce::File folder;
    juce::File previous;
};
