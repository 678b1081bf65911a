#include "PluginProcessor.h"

void PluginProcessor::captureKitReference() {}
void PluginProcessor::checkKitModified() {}
void PluginProcessor::captureBeatReference() {}
void PluginProcessor::captureBeatReferenceFromXml (const juce::XmlElement&) {}
void PluginProcessor::checkBeatModified() {}
