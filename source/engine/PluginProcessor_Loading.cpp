/*
 * Both loads return at once and start nothing, whatever they are given.
 */
#include "PluginProcessor.h"

void PluginProcessor::loadKitAsync (const juce::String&) {}
void PluginProcessor::loadBeatAsync (const juce::String&) {}
