#include "editor/PluginEditor.h"

void PluginEditor::syncStepLaneData (int) {}
