#include "PluginProcessor.h"

#include "PresetPaths.h"

juce::File PluginProcessor::getPresetsDirectory() const { return PresetPaths::getPresetsRoot(); }
juce::File PluginProcessor::getSettingsDirectory() const { return getPresetsDirectory().getChildFile ("Settings"); }
juce::File PluginProcessor::getSamplesDirectory() const { return getPresetsDirectory().getChildFile ("Samples"); }
bool PluginProcessor::validateSamplesDirectory (const juce::File&) { return false; }
void PluginProcessor::reloadSamples() {}
void PluginProcessor::loadSamplesFromPack (const juce::File&) {}
void PluginProcessor::updateLoadedMemory() {}
void PluginProcessor::startLoaderThread (std::function<void()>) {}
