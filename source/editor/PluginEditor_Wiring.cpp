#include "editor/PluginEditor.h"

void PluginEditor::registerNumstepsFactories() {}
void PluginEditor::wireControls() {}
void PluginEditor::attachKnob (const juce::String&, const juce::String&,
                               std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>>&) {}
void PluginEditor::bindButton (const juce::String&, std::function<void()>) {}
void PluginEditor::createWidgets() {}
void PluginEditor::restoreEditorState() {}
