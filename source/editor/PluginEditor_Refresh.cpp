#include "editor/PluginEditor.h"

void PluginEditor::updateDisplays() {}
void PluginEditor::updateReadout (const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                                  juce::String (*) (float)) {}
void PluginEditor::updatePlayheads() {}
void PluginEditor::updateLevelMeter() {}
void PluginEditor::updateLoadingBar() {}
