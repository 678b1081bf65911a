/*
 * Both lists come back empty, and both searches return a default juce::File, whatever folder or
 * name is given.
 */
#include "PluginProcessor.h"

juce::StringArray PluginProcessor::getAvailableKits() const { return {}; }
juce::StringArray PluginProcessor::getAvailableBeats() const { return {}; }
juce::File PluginProcessor::findKitFile (const juce::File&, const juce::String&) { return {}; }
juce::File PluginProcessor::findBeatFile (const juce::File&, const juce::String&) { return {}; }
