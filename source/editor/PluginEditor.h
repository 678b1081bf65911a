#pragma once

#include "editor/LaneEdits.h"
#include "engine/PluginProcessor.h"
#include "ui/DropdownMenu.h"
#include "ui/FigmaRenderer.h"
#include "ui/widgets/LevelMeter.h"
#include "ui/widgets/LoadingBar.h"
#include "ui/widgets/PianoKeyboard.h"
#include "ui/widgets/StepLane.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/** The instrument's window: the design built by FigmaRenderer, given its behaviour here.

    The editor finds every element of the design by name and binds it to a parameter or a
    handler, hosts its own widgets (the ten step lanes, the keyboard, the level meter, the loading
    bar) inside design elements, and keeps every display in step with the processor through a
    33 ms poll. It hears the processor in two ways: as listener of every parameter (any thread;
    only flags and an async update) and as the processor's state listener (any thread, the audio
    thread included; only atomic flags there, posted from other threads).

    One class, split by behaviour:
        PluginEditor.cpp              construction, teardown, timer, listeners, painting
        PluginEditor_Window.cpp       size limits, zoom, the keyboard drawer
        PluginEditor_Wiring.cpp       binding every element by name
        PluginEditor_SamplesFolder.cpp the "Samples Not Found" prompt and folder picker
        PluginEditor_Refresh.cpp      the 33 ms display refresh
        PluginEditor_LaneSync.cpp     copying the pattern of the bar on show into the step lanes
        PluginEditor_StepEdits.cpp    step-lane edits written to the pattern, auditioning
        PluginEditor_DrumKnobs.cpp    the selected drum's knobs, the punch/grit/bloom link, drum tabs
        PluginEditor_Keyboard.cpp     on-screen keyboard, wheels, note lights and drum selection
        PluginEditor_Transport.cpp    the top bar: play, tempo, sync, locks, resets, the drawer button
        PluginEditor_Bars.cpp         bar buttons, measure clear/copy/paste, playback speed
        PluginEditor_Files.cpp        bars dragged out of the window as MIDI files
        PluginEditor_Import.cpp       MIDI files dropped on a bar
        PluginEditor_Browse.cpp       kit and beat arrows and menus
        PluginEditor_DrumMenus.cpp    variation arrows and menu, step-type, output, swing and reverb menus
        PluginEditor_LaneTools.cpp    lane names (mute, solo), copy, paste, reset, dice, step fills, step counts
        PluginEditor_Mapping.cpp      the MIDI mapping page: learn, mapping presets, its refresh
        PluginEditor_Options.cpp      the options menu, the save-as dialogs, favourites, zoom, the manual
        PluginEditor_About.cpp        the about page
    The tables of names and labels are in EditorTables.h, the readout texts in Readouts.h.

    Message thread only, except parameterChanged and stateChanged. */
class PluginEditor final : public juce::AudioProcessorEditor,
                           public juce::FileDragAndDropTarget,
                           private juce::Timer,
                           private juce::AsyncUpdater,
                           private juce::AudioProcessorValueTreeState::Listener,
                           private PluginProcessor::StateListener
{
public:
    explicit PluginEditor (PluginProcessor&);
    ~PluginEditor() override;

    //==============================================================================
    // Component and host interface
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    int getControlParameterIndex (juce::Component&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // Window size (PluginEditor_Window.cpp)
    static constexpr int minWidth = 750, maxWidth = 1500;
    static constexpr int designWidth = 1000, designHeightOpen = 918, designHeightClosed = 798;

    /** A width read from a saved state or the user settings, made safe to open a window with:
        zero or negative gives the normal width (1000); anything else is limited to 750..1500. */
    static int usableWindowWidth (int storedWidth) noexcept;

    /** Width / height of the window for the drawer state (single precision, as the limits use). */
    static double aspectRatioFor (bool drawerOpen) noexcept;

    /** What fitting the window to its screen decides. */
    struct ScreenFit
    {
        float scale;      // the editor's scale: the one asked for, or smaller so the window fits
        int moveUp = 0;   // how far the window moves up to end at the bottom of the screen's usable area
        int moveLeft = 0; // how far it moves left to end at the usable area's right edge
        bool fits = true; // the window fits the usable area at the scale asked for (or there is no display)
    };

    /** Fits a window (its screen bounds, outer edge; frame: everything around the editor in it, the
        native frame, title bar and borders) showing designHeight design pixels at scale to its
        display: the one that holds the window's centre, else the one whose centre is nearest (the
        later one on a tie). A window taller or wider than the display's usable area shrinks, never
        below scale 0.75; in a direction where it fits but reaches past the usable area's bottom or
        right edge, it moves up or left. Without any display nothing changes. */
    static ScreenFit fitToScreen (const juce::Array<juce::Displays::Display>& displays, juce::Rectangle<int> windowScreenBounds,
                                  juce::BorderSize<int> frame, int designHeight, float scale);

    /** Applies the drawer state to the size limits, the aspect ratio and the window's size (and,
        standalone, keeps the window on its screen). */
    void updateWindowForKeyboardDrawer (bool open);

    /** Standalone, once the app's window is on screen: a window restored larger than its screen, or
        reaching past it, is fitted to it as the drawer fits it (a host places its own windows). */
    void keepWindowOnItsScreen() { updateWindowForKeyboardDrawer (processor.keyboardVisible.load()); }

    /** Sets the window to a zoom factor of the design (0.75, 1.0, 1.25, 1.5) at the drawer state
        (and, standalone, keeps the window on its screen as the drawer does). */
    void setZoomFactor (float factor);

    //==============================================================================
    // Pieces tests and the other editor files reach.
    FigmaRenderer* getRenderer() const noexcept { return renderer.get(); }
    StepLane* getStepLane (int lane) const noexcept;
    PianoKeyboard* getKeyboard() const noexcept { return keyboard.get(); }
    LevelMeter* getLevelMeter() const noexcept { return levelMeter.get(); }
    LoadingBar* getLoadingBar() const noexcept { return loadingBar.get(); }
    int getSelectedDrum() const noexcept { return selectedDrum; }
    const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }

    /** One pass of the display refresh (the timer calls it every 33 ms). */
    void updateDisplays();

    /** Copies one lane of the bar on show from the pattern into its step lane. */
    void syncStepLaneData (int lane);

    /** Attaches the fifteen drum knobs to the selected drum's parameters and installs the link. */
    void rebindDrumKnobs();

    /** Recolours the keyboard's keys from the MIDI mapping (drum notes and bar keys, 36..72). */
    void refreshKeyboardMapping();

    /** True while the mouse button is down on this component itself (not a child): readouts show
        live values then, and only such a drag of a mic level moves the linked ones. */
    static bool isHeldByMouse (const juce::Component& component);

    /** Test support only: from now on isHeldByMouse answers true for this component alone (null:
        for none), until called with active false, which reads the real mouse again. */
    static void setHeldComponentForTests (const juce::Component* component, bool active);

    /** Makes a lane the selected drum as a tab click shows it: the processor's selected lane, the
        drum knobs, the ten tabs and the output label. Does not touch mutes. */
    void showSelectedDrum (int lane);

private:
    friend struct EditorTestAccess;

    //==============================================================================
    // Listeners and timer (PluginEditor.cpp)
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;
    void stateChanged (PluginProcessor::StateChangeType type) override;

    /** Message thread: the work a state notice asks for. */
    void refreshForStateChange (PluginProcessor::StateChangeType type);

    /** Message thread: takes the notices the audio thread left as flags. */
    void takeAudioThreadNotices();

    //==============================================================================
    // Wiring (PluginEditor_Wiring.cpp)
    void registerNumstepsFactories();
    void wireControls();
    void attachKnob (const juce::String& elementName, const juce::String& parameterID,
                     std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>>& into);
    void bindButton (const juce::String& elementName, std::function<void()> action);
    void createWidgets();
    void restoreEditorState();

    /** The element and knob look-ups of the wiring: every name it binds goes through these. */
    FigmaElement* wiredElement (const juce::String& name) const;
    juce::Slider* wiredSlider (const juce::String& name) const;

    /** Test support only: while set (non-null), the names the wiring looks up are added to these
        lists, elements and knobs apart. */
    static void logWiredNamesForTests (juce::StringArray* elementNames, juce::StringArray* knobNames);

    /** The transport and drawer toggles: play or stop, following the host tempo, the keyboard drawer. */
    void wireTransportToggles();

    //==============================================================================
    // Top bar and transport (PluginEditor_Transport.cpp)
    void playOrStop();
    void toggleTempoSync();
    void toggleKeyboardDrawer();
    void stepFreeTempo (int delta);
    void tempoMouseDown (const juce::MouseEvent& event);
    void tempoDragged (const juce::MouseEvent& event);
    void showBpmEditor();
    void hideBpmEditor (bool commit);
    void toggleLock (std::atomic<bool>& lock, const char* elementName);
    void resetEngine();
    void resetDrumDetails();

    /** Stores a free tempo as every tempo control does: rounded to a whole number (halves to even),
        limited to 10..960; then tells the host. */
    void setFreeTempo (float bpm);

    //==============================================================================
    // Bar buttons, measure tools and playback speed (PluginEditor_Bars.cpp)
    void barButtonClicked (int bar);
    void clearShownBar();
    void clearAllBars();
    void copyShownBar();
    void pasteOverShownBar();
    void setPlaybackSpeed (int index);

    //==============================================================================
    // MIDI files dropped on a bar (PluginEditor_Import.cpp)
    /** The bar whose button, on the page in view, holds the point (editor coordinates); else the
        bar on show. */
    int dropTargetBar (juce::Point<int> position) const;

    /** Reads the file into the bar and brings the lanes, the modified check and the host up to date;
        a file too large, unreadable or not a regular file (a folder, a pipe, a device) changes
        nothing and says why in a warning box. */
    void importMidiFileToBar (const juce::File& file, int bar);

    //==============================================================================
    // Bars dragged out of the window (PluginEditor_Files.cpp)
    void performMidiDragDrop();

    /** The drag handler of the MIDI handle: writes the bar on show as a MIDI file and starts its drag. */
    void exportShownBarForDrag();

    /** The bar on show as the exported file's one track, in ticks of 960 per quarter note. */
    juce::MidiMessageSequence shownBarAsMidi() const;

public:
    /** Where a dragged bar is written and how its external drag starts. Production: the user's
        private folder (AtomicFile::privateFolder) and the external file drag (our own XDND source on
        X11, the framework's elsewhere or when ours cannot start). The folder given here stands for
        the private one: it is made and checked the same way. */
    struct MidiDragHooks
    {
        juce::File folder;
        std::function<void (const juce::String& path)> startDrag;
    };

    /** Test support only: these hooks (null: production again) for every later export. */
    static void setMidiDragHooksForTests (const MidiDragHooks* hooks);

    /** Test support only: where the next editors' designs read their files (null: the embedded
        tables again). The caller keeps it alive while it is in force. */
    static void setDesignFinderForTests (const ResourceTables::Finder* finder);

    /** Test support only: whether the next editors prepare their pictures as for a screen (by
        default: the page on show drawn once as they open, the pictures for a new zoom decoded in the
        background) or only decode a picture when a paint first draws it, on the message thread. */
    static void setArtPreparedAsOnScreenForTests (bool asOnScreen);

    /** Test support only: the displays the window is fitted to, in place of the desktop's (null:
        the desktop's again). The caller keeps the list alive while it is in force. */
    static void setDisplaysForTests (const juce::Array<juce::Displays::Display>* displays);

private:
    //==============================================================================
    // Samples folder (PluginEditor_SamplesFolder.cpp)
    void checkForMissingSamples();
    void showSamplesFolderPicker();

    /** The folder chooser's result: a folder holding the pack (or one inside it) becomes the
        samples-folder pointer and the pack is loaded again; otherwise a box says what went wrong. */
    void samplesFolderChosen (const juce::File& result);

    //==============================================================================
    // Step-lane edits (PluginEditor_StepEdits.cpp)
    void wireStepLane (StepLane& lane, int laneIndex);
    void stepValueChanged (int lane, int step, int substep, float value);
    void substepCountChanged (int lane, int step, int count);
    void articulationChanged (int lane, int step, int articulation);
    void stepEditFinished();
    void previewStep (int lane, int step, int substep);

    /** Re-evaluates the beat's modified flag and tells the host that non-parameter state changed. */
    void checkModifiedAndNotifyHost();

    //==============================================================================
    // Drum tabs and link (PluginEditor_DrumKnobs.cpp)
    void macroLinkChanged (int linkIndex);
    void drumTabClicked (int lane);
    void drumTabDoubleClicked (int lane);
    void linkToggled (bool on);
    juce::RangedAudioParameter* getMuteParam (int lane) const;
    void setMute (int lane, bool muted);
    void pageChanged (const juce::String& page);

    /** Tells the host that state other than a parameter changed. */
    void notifyHostOfStateChange();

    //==============================================================================
    // Keyboard and wheels (PluginEditor_Keyboard.cpp)
    void keyboardNoteOn (int note, int velocity);
    void keyboardNoteOff (int note);
    void pitchWheelMoved (double value);
    void modWheelMoved (double value);

    /** Lights and unlights the keyboard from the processor's note masks and, when stopped on the
        kit page, selects the drum of a played note. */
    void updateNoteActivity();

    //==============================================================================
    // Refresh pieces (PluginEditor_Refresh.cpp)

    /** What the refresh reads and writes, looked up by name once (the renderer owns the elements
        and knobs for the editor's life), so that a tick builds no names and allocates nothing. */
    struct RefreshTargets;
    struct RefreshTargetsDeleter
    {
        void operator() (RefreshTargets*) const noexcept;
    };
    using RefreshTargetsPtr = std::unique_ptr<RefreshTargets, RefreshTargetsDeleter>;
    RefreshTargetsPtr refreshTargets; // kept once the editor is ready

    RefreshTargetsPtr findRefreshTargets() const;
    void updateReadout (FigmaElement* label, juce::Slider* knob, juce::RangedAudioParameter* parameter,
                        const char* idleText, juce::String (*format) (float));
    void updateTopBar (const RefreshTargets&);
    void updateBarButtons (const RefreshTargets&, int bar);
    void updateNames (const RefreshTargets&);
    void updateWheels (const RefreshTargets&);
    void updatePlayheads();
    void updateLaneStepCounts (const RefreshTargets&);
    void updateLevelMeter();
    void updateLoadingBar();
    void updateMuteDimming (const RefreshTargets&);

    //==============================================================================
    // Kit and beat browsing (PluginEditor_Browse.cpp)
    enum class PresetList
    {
        kits,
        beats
    };

    /** The menu of a preset list: one submenu per first-level folder (in folder order, entries in
        list order, deeper folders as "sub/name"), then the names outside any folder. An entry's id
        is its list position + 1; only the entry equal to current is ticked. */
    static std::vector<DropdownMenu::Item> buildHierarchicalItems (const juce::StringArray& names,
                                                                   const juce::String& current);

    /** Loads the neighbouring kit or beat of the sorted list, wrapping at both ends. */
    void stepPreset (PresetList list, bool next);
    void showPresetMenu (PresetList list, FigmaElement& element);

    /** Opens a menu below the element (above it when the menu opens upwards) at the UI scale, inside
        the editor; the framework's modal manager owns it from then on. */
    void showMenu (DropdownMenu* menu, FigmaElement& element, const std::vector<DropdownMenu::Item>& items,
                   bool startInAllMode);

    //==============================================================================
    // Variation and lane menus (PluginEditor_DrumMenus.cpp)
    void stepVariation (bool next);
    void showVariationMenu (FigmaElement& element);
    void showStepTypeMenu (int lane, FigmaElement& element, bool allLanes);
    void showOutputMenu (FigmaElement& element);
    void showSwingMenu (FigmaElement& element);
    void showReverbMenu (FigmaElement& element);
    void stepTypeChosen (int lane, int stepType, bool allLanes);

    /** After the editor changed a lane's variation: the modified checks, the kit notice, the host. */
    void variationChangedFollowUp();

    //==============================================================================
    // Lane tools, dice and step fills (PluginEditor_LaneTools.cpp)
    enum class LaneButtonAction
    {
        none,
        reset,
        dice
    };

    /** Binds lane N's name, copy, paste, reset, dice and step-fill elements and its step-count knob. */
    void wireLaneTools (int lane);

    void laneNamePressed (int lane, const juce::MouseEvent&);
    void laneNameDragged (const juce::MouseEvent&);
    void copyLane (int lane);
    void pasteLane (int lane);
    void laneButtonPressed (LaneButtonAction action, int lane, const juce::MouseEvent&);
    void handleLaneButtonDrag (const juce::MouseEvent&, const std::array<FigmaElement*, DrumConstants::NUM_LANES>& buttons);

    /** Resets or dices one lane of the bar on show, then shows it, checks the beat and tells the host. */
    void executeLaneButtonAction (LaneButtonAction action, int lane);
    void diceLane (int bar, int lane);
    void stepCountChanged (int lane, int count);
    void showStepfillMenu (int lane, juce::Component* element);
    void applyStepfill (int lane, int id);
    bool isLaneMuted (int lane) const;

    struct NameDrag
    {
        bool active = false, paintMode = false, paintValue = false;
        int lastLane = -1;
    };

    struct LaneSweep
    {
        bool active = false;
        LaneButtonAction action = LaneButtonAction::none;
        int lastLane = -1;
        float lastScreenY = 0.0f;
    };

    std::unique_ptr<LaneEdits::LaneClipboard> laneClipboard;
    NameDrag nameDrag;
    LaneSweep laneSweep;
    std::unique_ptr<juce::XmlElement> stepfillsBeat;
    juce::Random laneRandom; // the dice's; tests seed it

    //==============================================================================
    // MIDI mapping page and MIDI learn (PluginEditor_Mapping.cpp)

    /** Shows the mapping page over the window, its art loaded on first show. */
    void showMappingPage();

    /** Binds the page's learn buttons, preset menu, arrows, close button and save dialog. */
    void wireMappingPage();

    void learnButtonClicked (const char* slotId);
    void closeMappingPage();
    void stepMapping (bool next);
    void showMappingMenu (FigmaElement& element);
    void mappingMenuChosen (int id, int presetEntries, const juce::StringArray& presets);
    void saveCurrentMapping();
    void setMappingAsStartupDefault();
    void confirmMappingDelete();
    void deleteMappingPreset (const juce::String& name);
    void showMappingSaveDialog();
    void saveMappingFromDialog (juce::TextEditor* input);
    void hideMappingSaveDialog();

    /** Saves the mapping under a name, refusing factory mappings; a refusal or a failed write is
        told in a warning box. True when the file was written. */
    bool saveMappingChecked (const juce::String& name);

    /** The preset file of a mapping name, or no file for a name that could leave its folder. */
    juce::File mappingFileFor (const juce::String& name) const;

    /** True for the built-in mapping ("Default" or no name) and for factory presets. */
    bool isMappingProtected (const juce::String& name) const;

    /** The mapping page's part of the display refresh: rows, learn buttons, name, key pills. The
        held notes follow the note masks on every tick, shown or not. */
    void updateMappingPage();

    /** The page's elements, found once by the wiring (the renderer owns them). */
    struct MappingPageElements
    {
        FigmaElement* page = nullptr;
        FigmaElement* selection = nullptr;
        std::array<FigmaElement*, MidiMapping::NUM_SLOTS> keys {}, learns {};
    };

    MappingPageElements mappingPage;

    //==============================================================================
    // Options menu and save dialogs (PluginEditor_Options.cpp)
    std::vector<DropdownMenu::Item> optionsMenuItems() const;
    void showOptionsMenu (FigmaElement& element);
    void optionChosen (int id);
    void initialise();
    void resetSoundDesign();
    void resetAllDrumDetails();
    void showSaveDialog (bool isBeat);
    void hideSaveDialog();

    /** Hides every save dialog, the beat's, the kit's and the mapping's. Whatever opens over the
        window (a page, a menu, the other tab) calls it first: a dialog out of sight must not keep
        the keyboard, where typing and Return would save unseen. */
    void hideAllSaveDialogs();

    /** The Save button of a dialog: saves the name in that dialog's field. */
    void saveFromDialog (bool isBeat);

    /** Saves the name typed into the field as a beat or a kit; the dialogs close only when it was written. */
    void saveFromField (bool isBeat, juce::TextEditor& field);
    void favouriteBeat();

    /** Opens the user manual, or its page about the product, in the web browser. */
    void openHelpPage (bool account);
    void showAudioSettings();

    //==============================================================================
    // Window size (PluginEditor_Window.cpp)

    /** fitToScreen for the window the editor is in, against the desktop's displays. */
    ScreenFit fitWindowToScreen (int designHeight, float scale) const;

    /** Standalone: fits the window to its screen for the editor at this scale, moves it up or left
        as that says and returns the scale to use. Inside a host (the host owns the window) the
        scale as given. */
    float keepWindowOnScreen (int designHeight, float scale);

    /** Whether the window at this zoom factor and the drawer state fits the usable area of the
        display it is on (always, without a display to go by). */
    bool zoomFitsScreen (float factor) const;

    //==============================================================================
    // About page (PluginEditor_About.cpp)
    static const char* const versionText;
    void showAboutPage();
    void hideAboutPage();

    //==============================================================================
    // Data. The declaration order is the teardown order in reverse: widgets hosted in design
    // elements and the attachments to the renderer's knobs go before the renderer.
    juce::ComponentBoundsConstrainer constrainer;
    std::atomic<bool> soundDesignDirty { false };
    std::atomic<bool> laneParamsDirty { false };
    int modifiedChecks = 0; // async updates that ran the modified checks, for diagnostics

    // Notices from the audio thread, taken on the timer.
    std::atomic<bool> patternNoticePending { false };
    std::atomic<bool> everythingNoticePending { false };
    std::atomic<bool> parameterNoticePending { false }; // a dirty flag above was set there

    PluginProcessor& processor;
    bool editorReady = false;
    std::unique_ptr<juce::FileChooser> samplesFolderChooser;
    juce::String pendingMidiDragFile;
    std::atomic<bool> midiDragBusy { false };
    int timerTicks = 0;
    int ticksSinceShownCheck = 0;
    bool hiddenFromUser = false; // in a window that is minimised or not shown: nothing is refreshed
    std::unique_ptr<FigmaRenderer> renderer;
    int selectedDrum = 0;
    int lastShownBar = -1;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> globalAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> drumAttachments;
    std::unordered_map<juce::Component*, int> componentToParamIndex;
    bool macroGuard = false;
    float lastMacroValues[3] {};
    std::unique_ptr<PianoKeyboard> keyboard;
    std::array<std::unique_ptr<StepLane>, DrumConstants::NUM_LANES> stepLanes;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<LoadingBar> loadingBar;
    std::uint64_t heldNotes[2] {};
    std::array<FigmaElement*, DrumConstants::NUM_LANES> resetButtons {}, diceButtons {}, stepfillButtons {};
    std::unique_ptr<juce::TextEditor> bpmEditor;
    int bpmDragStartY = 0;
    float bpmDragStartValue = 120.0f;
    bool saveDialogIsBeat = false;

    /** Writes the user settings once the window's size has settled, not on every step of a
        resize: after a quiet moment with no further change, or at once when the resize corner is
        let go. The editor's destructor writes them in any case. */
    struct SettingsSaver final : private juce::Timer,
                                 public juce::MouseListener
    {
        static constexpr int quietMs = 500;

        explicit SettingsSaver (UserSettings& s) noexcept : settings (s) {}
        ~SettingsSaver() override { stopTimer(); }

        /** The size changed: the write waits for the next quiet moment. */
        void sizeChanged() { startTimer (quietMs); }
        bool isPending() const noexcept { return isTimerRunning(); }
        /** Writes now when a change is waiting, else does nothing. */
        void saveIfPending();
        /** Forgets a waiting change (its write is made by someone else). */
        void cancel() { stopTimer(); }

        void mouseUp (const juce::MouseEvent&) override { saveIfPending(); }

    private:
        void timerCallback() override { saveIfPending(); }

        UserSettings& settings;
    };

    SettingsSaver settingsSaver { processor.userSettings };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
