#pragma once

#include <juce_core/juce_core.h>

/** Where the instrument keeps its files. Every folder derives from one root:
    Linux: the user's documents folder / "Kestrune Audio" / "ZORV" (the shared documents folder
    there is not writable by ordinary users); Windows and macOS: the shared documents folder /
    "Kestrune Audio" / "ZORV". */
namespace PresetPaths
{
/** Any thread. The presets root. */
juce::File getPresetsRoot();

/** Test support only: moves the root while a test runs (see tests/support/ScopedPresetsRoot.h).
    Pass an empty File to restore the real root. Returns the override that was in force before.
    Not for production code. */
juce::File setRootOverrideForTests (const juce::File& root);
} // namespace PresetPaths
