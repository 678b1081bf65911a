#include "editor/PluginEditor.h"

void PluginEditor::keyboardNoteOn (int, int) {}
void PluginEditor::keyboardNoteOff (int) {}
void PluginEditor::pitchWheelMoved (double) {}
void PluginEditor::modWheelMoved (double) {}
void PluginEditor::updateNoteActivity() {}
void PluginEditor::refreshKeyboardMapping() {}
