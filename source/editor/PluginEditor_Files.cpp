// Files dropped on the window and bars dragged out of it as MIDI files.
#include "editor/PluginEditor.h"

bool PluginEditor::isInterestedInFileDrag (const juce::StringArray&) { return false; }

void PluginEditor::filesDropped (const juce::StringArray&, int, int) {}

void PluginEditor::performMidiDragDrop() { pendingMidiDragFile = {}; }
