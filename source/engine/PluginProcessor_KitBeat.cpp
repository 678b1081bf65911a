/*
 * None of these calls uses its arguments or changes any state: saving and loading report false,
 * the element search finds null, the lane list is empty, and the apply functions return at once.
 */
#include "PluginProcessor.h"

bool PluginProcessor::saveKit (const juce::String&) { return false; }
bool PluginProcessor::saveBeat (const juce::String&) { return false; }
bool PluginProcessor::loadBeat (const juce::String&) { return false; }
const juce::XmlElement* PluginProcessor::findChildIgnoringCase (const juce::XmlElement&, juce::StringRef) { return nullptr; }
std::vector<std::pair<int, juce::String>> PluginProcessor::readKitLanes (const juce::XmlElement&) { return {}; }
void PluginProcessor::applySoundDesign (const juce::XmlElement&) {}
void PluginProcessor::applyDrumDetails (const juce::XmlElement&, std::array<juce::String, DrumConstants::NUM_LANES>*) {}
void PluginProcessor::applyBeatPattern (const juce::XmlElement&) {}
