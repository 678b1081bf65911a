/*
 * Saves no state to the host and ignores any it returns.
 */
#include "PluginProcessor.h"

void PluginProcessor::getStateInformation (juce::MemoryBlock&) {}
void PluginProcessor::setStateInformation (const void*, int) {}
