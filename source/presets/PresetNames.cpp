#include "PresetNames.h"

namespace PresetNames
{
int naturalCompare (const juce::String& a, const juce::String& b) { return a.compare (b); }
juce::String presetNameFor (const juce::File&, const juce::File&, int) { return {}; }
bool isSafePresetName (const juce::String&) { return false; }
juce::Array<juce::File> findFilesRecursively (const juce::File&, const juce::String&) { return {}; }
juce::File findPresetFile (const juce::File&, const juce::String&, const juce::String&) { return {}; }
int findIndexByFile (const juce::StringArray&, const juce::File&, const juce::File&, int) { return -1; }
juce::StringArray listPresets (const juce::File&, const juce::String&, int) { return {}; }
} // namespace PresetNames
