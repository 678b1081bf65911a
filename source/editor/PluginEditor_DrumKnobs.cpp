#include "editor/PluginEditor.h"

void PluginEditor::rebindDrumKnobs() {}
void PluginEditor::showSelectedDrum (int) {}
void PluginEditor::macroLinkChanged (int) {}
void PluginEditor::drumTabClicked (int) {}
void PluginEditor::drumTabDoubleClicked (int) {}
void PluginEditor::linkToggled (bool) {}
juce::RangedAudioParameter* PluginEditor::getMuteParam (int) const { return nullptr; }
void PluginEditor::setMute (int, bool) {}
