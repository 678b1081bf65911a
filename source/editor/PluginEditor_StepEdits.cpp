#include "editor/PluginEditor.h"

void PluginEditor::wireStepLane (StepLane&, int) {}
void PluginEditor::stepValueChanged (int, int, int, float) {}
void PluginEditor::substepCountChanged (int, int, int) {}
void PluginEditor::articulationChanged (int, int, int) {}
void PluginEditor::stepEditFinished() {}
void PluginEditor::previewStep (int, int, int) {}
void PluginEditor::checkModifiedAndNotifyHost() {}
