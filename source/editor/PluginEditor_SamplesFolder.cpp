#include "editor/PluginEditor.h"

void PluginEditor::checkForMissingSamples() {}
void PluginEditor::showSamplesFolderPicker() {}
void PluginEditor::samplesFolderChosen (const juce::File&) {}
