#pragma once

#include <juce_core/juce_core.h>

/** The generators' manifest: "manifest.txt" in a generator's output folder lists every file below
    it (path, size, FNV-1a hash), sorted, so two runs can be compared byte for byte. */
namespace GeneratorManifest
{
/** Writes the folder's manifest; false with a reason when a file cannot be read or the manifest
    cannot be written. */
bool write (const juce::File& folder, juce::String& error);
} // namespace GeneratorManifest
