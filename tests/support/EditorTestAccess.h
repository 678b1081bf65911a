#pragma once

#include "editor/PluginEditor.h"

/** Reaches the editor's private state and handlers from tests. */
struct EditorTestAccess
{
    PluginEditor& editor;

    void tick() { editor.timerCallback(); }
    void runAsyncUpdate() { editor.handleAsyncUpdate(); }
    bool soundDesignDirty() const { return editor.soundDesignDirty.load(); }
    bool laneParamsDirty() const { return editor.laneParamsDirty.load(); }
    bool isReady() const { return editor.editorReady; }
    int lastShownBar() const { return editor.lastShownBar; }
    int modifiedChecks() const { return editor.modifiedChecks; }
    void parameterChanged (const juce::String& id) { editor.parameterChanged (id, 0.0f); }
    void stateChanged (PluginProcessor::StateChangeType type) { editor.stateChanged (type); }

    //==============================================================================
    // Wiring
    void bindButton (const juce::String& name, std::function<void()> action) { editor.bindButton (name, std::move (action)); }

    /** Records the names the wiring looks up while it lives (elements and knobs apart). */
    struct WiredNamesLog
    {
        WiredNamesLog() { PluginEditor::logWiredNamesForTests (&elements, &knobs); }
        ~WiredNamesLog() { PluginEditor::logWiredNamesForTests (nullptr, nullptr); }

        juce::StringArray elements, knobs;
    };

    //==============================================================================
    // Drum tabs
    void drumTabClicked (int lane) { editor.drumTabClicked (lane); }

    //==============================================================================
    // Step lanes
    void stepValueChanged (int lane, int step, int substep, float value) { editor.stepValueChanged (lane, step, substep, value); }
    void substepCountChanged (int lane, int step, int count) { editor.substepCountChanged (lane, step, count); }
    void articulationChanged (int lane, int step, int articulation) { editor.articulationChanged (lane, step, articulation); }
    void previewStep (int lane, int step, int substep) { editor.previewStep (lane, step, substep); }

    //==============================================================================
    // Keyboard and wheels
    void keyboardNoteOn (int note, int velocity) { editor.keyboardNoteOn (note, velocity); }
    void keyboardNoteOff (int note) { editor.keyboardNoteOff (note); }
    void pitchWheelMoved (double value) { editor.pitchWheelMoved (value); }
    void modWheelMoved (double value) { editor.modWheelMoved (value); }
    void updateNoteActivity() { editor.updateNoteActivity(); }

    //==============================================================================
    // Samples folder
    void checkForMissingSamples() { editor.checkForMissingSamples(); }
    void samplesFolderChosen (const juce::File& folder) { editor.samplesFolderChosen (folder); }
    juce::FileChooser* samplesFolderChooser() const { return editor.samplesFolderChooser.get(); }
};
