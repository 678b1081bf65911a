/*
 * Lists kits and beats by name and looks a name's file up again, adding only the extension to the
 * shared PresetNames helpers.
 */
#include "engine/PluginProcessor.h"

#include "presets/PresetNames.h"

juce::StringArray PluginProcessor::getAvailableKits() const
{
    // 4 is the length of ".kit", as 5 below is of ".beat"; keep count and pattern in step.
    return PresetNames::listPresets (getKitsDirectory(), "*.kit", 4);
}

juce::StringArray PluginProcessor::getAvailableBeats() const
{
    return PresetNames::listPresets (getBeatsDirectory(), "*.beat", 5);
}

juce::File PluginProcessor::findKitFile (const juce::File& folder, const juce::String& name)
{
    return PresetNames::findPresetFile (folder, name, ".kit");
}

// The result may not exist on disk, so callers check existsAsFile before reading it.
juce::File PluginProcessor::findBeatFile (const juce::File& folder, const juce::String& name)
{
    return PresetNames::findPresetFile (folder, name, ".beat");
}
