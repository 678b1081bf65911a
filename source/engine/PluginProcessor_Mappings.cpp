/*
 * Offers no mappings: the list is empty, loading does nothing, and the two bool calls return
 * false.
 */
#include "PluginProcessor.h"

juce::StringArray PluginProcessor::getAvailableMappings() const { return {}; }
void PluginProcessor::loadMapping (const juce::String&) {}
bool PluginProcessor::saveMapping (const juce::String&) { return false; }
bool PluginProcessor::isMappingFactory (const juce::File&) { return false; }
