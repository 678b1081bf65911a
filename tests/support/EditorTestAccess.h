#pragma once

#include "editor/PluginEditor.h"

#include <vector>

/** Reaches the editor's private state and handlers from tests (and benchmarks). */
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
    // Window size
    /** A size change is waiting for the quiet moment that writes the user settings. */
    bool settingsSavePending() const { return editor.settingsSaver.isPending(); }
    /** What the quiet moment after the last size change does. */
    void settleWindowSize() { editor.settingsSaver.saveIfPending(); }
    /** The corner's release (null when the window has no resize corner). */
    juce::Component* resizeCorner() const { return editor.resizableCorner.get(); }

    /** While it lives, editors fit their windows to these displays instead of the desktop's. */
    struct ScopedDisplays
    {
        explicit ScopedDisplays (const std::vector<juce::Displays::Display>& list) : displays (list.data(), (int) list.size())
        {
            PluginEditor::setDisplaysForTests (&displays);
        }

        ~ScopedDisplays() { PluginEditor::setDisplaysForTests (nullptr); }

        juce::Array<juce::Displays::Display> displays;

        ScopedDisplays (const ScopedDisplays&) = delete;
        ScopedDisplays& operator= (const ScopedDisplays&) = delete;
    };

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

    /** While it lives, new editors read their design's files through `finder` instead of the
        embedded tables. */
    struct ScopedDesignFinder
    {
        explicit ScopedDesignFinder (ResourceTables::Finder f) : finder (std::move (f)) { PluginEditor::setDesignFinderForTests (&finder); }
        ~ScopedDesignFinder() { PluginEditor::setDesignFinderForTests (nullptr); }

        ResourceTables::Finder finder;

        ScopedDesignFinder (const ScopedDesignFinder&) = delete;
        ScopedDesignFinder& operator= (const ScopedDesignFinder&) = delete;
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
    // Lane tools
    void seedLaneRandom (juce::int64 seed) { editor.laneRandom.setSeed (seed); }
    void useStepfillBeat (std::unique_ptr<juce::XmlElement> beat) { editor.stepfillsBeat = std::move (beat); }
    const juce::XmlElement* stepfillBeat() const { return editor.stepfillsBeat.get(); }
    bool laneSweepActive() const { return editor.laneSweep.active; }
    bool nameDragActive() const { return editor.nameDrag.active; }

    //==============================================================================
    // Samples folder
    void checkForMissingSamples() { editor.checkForMissingSamples(); }
    void samplesFolderChosen (const juce::File& folder) { editor.samplesFolderChosen (folder); }
    juce::FileChooser* samplesFolderChooser() const { return editor.samplesFolderChooser.get(); }

    //==============================================================================
    // Display refresh

    /** Stops the editor's own timer, so that only the test's ticks refresh it. */
    void stopTimer() { static_cast<juce::Timer&> (editor).stopTimer(); }
    void setSelectedDrum (int lane) { editor.selectedDrum = lane; }
    std::unique_ptr<juce::TextEditor>& bpmEditor() { return editor.bpmEditor; }

    /** Destroys a lane's step-lane widget (it leaves its host element as it goes). */
    void dropStepLane (int lane) { editor.stepLanes[(size_t) lane].reset(); }

    //==============================================================================
    // Kit and beat browsing
    static std::vector<DropdownMenu::Item> buildHierarchicalItems (const juce::StringArray& names, const juce::String& current)
    {
        return PluginEditor::buildHierarchicalItems (names, current);
    }

    //==============================================================================
    // MIDI mapping page
    void showMappingPage() { editor.showMappingPage(); }
    bool noteHeld (int note) const { return ((editor.heldNotes[note >> 6] >> (note & 63)) & 1u) != 0; }

    //==============================================================================
    // Options menu, save dialogs and the about page
    std::vector<DropdownMenu::Item> optionsMenuItems() const { return editor.optionsMenuItems(); }
    void optionChosen (int id) { editor.optionChosen (id); }
    bool saveDialogIsBeat() const { return editor.saveDialogIsBeat; }
    static juce::String versionText() { return PluginEditor::versionText; }

    //==============================================================================
    // Top bar and bars
    void exportShownBarForDrag() { editor.exportShownBarForDrag(); }
    juce::MidiMessageSequence shownBarAsMidi() const { return editor.shownBarAsMidi(); }
    bool midiDragBusy() const { return editor.midiDragBusy.load(); }
    juce::String pendingMidiDragFile() const { return editor.pendingMidiDragFile; }

    /** While it lives, dragged bars are written to `folder` and their drags are recorded (with the
        file's bytes at the moment the drag starts) instead of reaching the platform. */
    struct ScopedMidiDrag
    {
        explicit ScopedMidiDrag (const juce::File& folder)
        {
            hooks.folder = folder;
            hooks.startDrag = [this] (const juce::String& path) {
                juce::MemoryBlock bytes;
                juce::File (path).loadFileAsData (bytes);
                drags.push_back ({ path, bytes });
            };
            PluginEditor::setMidiDragHooksForTests (&hooks);
        }

        ~ScopedMidiDrag() { PluginEditor::setMidiDragHooksForTests (nullptr); }

        struct Drag
        {
            juce::String path;
            juce::MemoryBlock bytes;
        };

        std::vector<Drag> drags;

        ScopedMidiDrag (const ScopedMidiDrag&) = delete;
        ScopedMidiDrag& operator= (const ScopedMidiDrag&) = delete;

    private:
        PluginEditor::MidiDragHooks hooks;
    };
};
