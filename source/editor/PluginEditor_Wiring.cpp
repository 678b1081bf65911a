// Binding the design's elements by name: knobs to parameters, buttons and menus to handlers, and the
// editor's own widgets hosted inside their elements. Runs once, right after the design is built.
// A name the design lacks skips that binding alone.
#include "editor/PluginEditor.h"

#include "editor/ElementUpdates.h"

#include "editor/EditorTables.h"
#include "ui/widgets/FilmstripSlider.h"

using ElementUpdates::showText;
using ElementUpdates::showToggled;

namespace
{
// Set by logWiredNamesForTests and null otherwise. Being file-level, both lists are shared by
// every editor in the process. They are not owned here, so whoever passes an array must keep it
// alive until the pointer is changed or set back to null.
juce::StringArray* elementLog = nullptr;
juce::StringArray* knobLog = nullptr;

using Attachments = std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>>;

// One row of a binding table: the knob's element name in the design, then the ID of the parameter
// it drives. attachKnob skips a row when either of the two cannot be found.
struct KnobBinding
{
    const char* knob;
    const char* parameterID;
};

/** The sound-design and master knobs; the swing knob follows with the beatmaker page. */
constexpr KnobBinding globalKnobs[] = {
    { "sd_punch", "punch" },
    { "sd_grit", "grit" },
    { "sd_bloom", "bloom" },
    { "sd_distress", "distress" },
    { "sd_saturation", "saturation" },
    { "sd_flanger", "flanger" },
    { "sd_reverb", "reverb" },
    { "master_vol", "masterVolume" },
    { "master_tune", "masterTune" },
    { "master_pan", "masterPan" },
};

constexpr const char* fontFamily = "Helvetica Neue LT Com";

/** Clicks reach the element and none of its children. */
void takeClicksSelfOnly (FigmaElement& element) { element.setInterceptsMouseClicks (true, false); }

/** Clicks reach the element and its children. */
void takeClicksWithChildren (FigmaElement& element) { element.setInterceptsMouseClicks (true, true); }

/** The step-count knob of a lane, in place of its element; none for art of fewer than 2 frames. */
juce::Component* makeNumstepsKnob (FigmaElement* element)
{
    // A null result means no knob is made for this element. The frame count is tested first
    // because the slider below is built straight from the element's frames.
    if (element == nullptr || element->numFrames < 2)
        return nullptr;

    // Handed back as a bare pointer. Nothing here keeps or deletes it, so ownership passes to the
    // caller of the factory.
    auto* knob = new FilmstripSlider (element->frames, element->numFrames);
    knob->art = element->art;

    // Whole steps from 1 to 16. wireControls sets the same range again when it fills in the stored
    // count, so the two places must change together.
    knob->setRange (1.0, 16.0, 1.0);
    return knob;
}
} // namespace

//==============================================================================
void PluginEditor::logWiredNamesForTests (juce::StringArray* elementNames, juce::StringArray* knobNames)
{
    // The pointers are kept, not copies of the arrays, so names appear in the caller's lists as
    // wiring goes on. Passing null for either one stops that log.
    elementLog = elementNames;
    knobLog = knobNames;
}

FigmaElement* PluginEditor::wiredElement (const juce::String& name) const
{
    // Logged before the lookup, so a name is recorded even when the design lacks it or no renderer
    // exists. Repeated requests for a name leave one entry.
    if (elementLog != nullptr)
        elementLog->addIfNotAlreadyThere (name);

    // Null stands for both no renderer and no such element, which is why callers test the result
    // before using it.
    return renderer != nullptr ? renderer->findElement (name) : nullptr;
}

// The slider counterpart of wiredElement, with a log of its own, so knob names and element names
// can be checked apart.
juce::Slider* PluginEditor::wiredSlider (const juce::String& name) const
{
    if (knobLog != nullptr)
        knobLog->addIfNotAlreadyThere (name);

    return renderer != nullptr ? renderer->getSlider (name) : nullptr;
}

//==============================================================================
void PluginEditor::registerNumstepsFactories()
{
    if (renderer == nullptr)
        return;

    // Each lane registers the same factory under its own element name. wireControls later asks
    // wiredSlider for the knob by that same name, so both sides must build it with laneElement.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        renderer->registerWidget (EditorTables::laneElement (lane, "numsteps"), makeNumstepsKnob);
}

// Ties a knob to a parameter and stores the attachment in the caller's list. The list owns the
// link: clearing it ends the binding, and it has to be cleared before the knob itself is
// destroyed, since an attachment refers to its slider.
void PluginEditor::attachKnob (const juce::String& elementName, const juce::String& parameterID, Attachments& into)
{
    auto* knob = wiredSlider (elementName);
    auto* parameter = processor.parameters.getParameter (parameterID);

    // Both lookups come first, so the knob's name is logged even if the parameter is missing.
    // Nothing is changed unless both exist.
    if (knob == nullptr || parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    knob->setRange (range.start, range.end, range.interval);
    // getDefaultValue is a proportion from 0 to 1, so it is scaled in a straight line onto the
    // range. With a range of -12 to 12 and a default of 0.5, a double click returns to -12 + 24 *
    // 0.5 = 0.
    knob->setDoubleClickReturnValue (true, range.start + (range.end - range.start) * parameter->getDefaultValue());
    into.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, parameterID, *knob));
    // Keyed by the component's address, so a parameter can be looked up from the knob alone. The
    // entry is valid for as long as the knob exists.
    componentToParamIndex[knob] = parameter->getParameterIndex();
}

// Makes an element act as a push button. The FigmaElement and value that come with the callback
// are dropped, so the action has to capture whatever it needs, such as a lane number.
void PluginEditor::bindButton (const juce::String& elementName, std::function<void()> action)
{
    auto* element = wiredElement (elementName);

    // A one-frame element has no pressed look: it stays inert.
    if (element == nullptr || element->numFrames < 2)
        return;

    // Set before the action is tested, so a button bound without an action still becomes
    // momentary.
    element->momentary = true;

    // Without an action the element keeps the handler it has (the renderer's own dialog closers).
    if (action != nullptr)
        element->onValueChange = [action = std::move (action)] (FigmaElement*, float) { action(); };
}

//==============================================================================
void PluginEditor::wireControls()
{
    // With no renderer there is nothing to bind, and the helpers called from here, createWidgets
    // above all, rely on this test and use the renderer without one of their own.
    if (renderer == nullptr)
        return;

    // Readouts; the display refresh keeps them current.
    if (auto* voices = wiredElement ("num_voices"))
    {
        voices->hasTextRect = false;
        showText (*voices, juce::String (processor.activeVoiceCount.load()));
    }

    if (auto* memory = wiredElement ("mem"))
    {
        // The cast below drops any fraction: 12.9 would read 12 MB.
        memory->hasTextRect = false;
        showText (*memory, juce::String ((int) processor.loadedMemoryMB.load()) + " MB");
    }

    // Assigned early so that the handler is in place when restoreEditorState navigates to the
    // stored page at the end of this method.
    renderer->onPageChanged = [this] (const juce::String& page) { pageChanged (page); };

    // Old links go before new ones are made, so a knob is not left with two attachments. The swing
    // knob joins this same list further down and therefore has to be attached after this line.
    globalAttachments.clear();

    for (const auto& binding : globalKnobs)
        attachKnob (binding.knob, binding.parameterID, globalAttachments);

    rebindDrumKnobs();

    // Each readout label spans its knob's width, one text line high.
    for (const auto& row : EditorTables::drumKnobs)
    {
        // Fetched as an element, not a slider, because just its position and width are wanted.
        // Both names are looked up before the test, so both reach the log.
        auto* knob = wiredElement (row.knob);
        auto* label = wiredElement (row.label);

        if (knob == nullptr || label == nullptr)
            continue;

        // The horizontal position and width come from the knob, while the label keeps its own
        // height on the page. A knob at x 40 and 60 wide gives a label from 40 to 100.
        label->setBounds (knob->getX(), label->getY(), knob->getWidth(), 15);
        label->hasTextRect = false;
    }

    //==============================================================================
    // Home page and top bar.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        if (auto* tab = wiredElement (EditorTables::drumTabs[lane]))
        {
            // The lane is captured by value, so each tab keeps its own number after the loop has
            // ended.
            tab->onValueChange = [this, lane] (FigmaElement*, float) { drumTabClicked (lane); };
            tab->onDoubleClick = [this, lane] (FigmaElement*, const juce::MouseEvent&) { drumTabDoubleClicked (lane); };
        }
    }

    if (auto* link = wiredElement ("link"))
    {
        showToggled (*link, processor.micLinkEnabled.load());
        // Passes on the state the element holds when clicked. The play, sync and lock buttons work
        // the other way round: their handlers ignore the element and act on the processor's flag.
        link->onValueChange = [this] (FigmaElement* element, float) { linkToggled (element->toggled); };
    }

    if (auto* reverbMenu = wiredElement ("reverb_menu"))
    {
        takeClicksSelfOnly (*reverbMenu);
        // The menu opens on the press, not on the release. The element is passed along to the menu
        // method, as with the other menus below.
        reverbMenu->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showReverbMenu (*element); };
    }

    if (auto* swingMenu = wiredElement ("swing_menu"))
    {
        takeClicksSelfOnly (*swingMenu);
        showText (*swingMenu, EditorTables::swingDivisionLabel (processor.swingDivision.get()));
        swingMenu->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showSwingMenu (*element); };
    }

    if (auto* output = wiredElement ("output"))
    {
        takeClicksSelfOnly (*output);
        output->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showOutputMenu (*element); };
    }

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        if (auto* menu = wiredElement (EditorTables::laneElement (lane, "param_menu")))
        {
            takeClicksSelfOnly (*menu);
            // The label shows the lane's stored type at wiring time. The handler below also
            // reports whether shift was held at the press.
            showText (*menu, EditorTables::stepTypeLabel (processor.laneStepType[lane].get()));
            menu->onMouseDown = [this, lane] (FigmaElement* element, const juce::MouseEvent& e) {
                showStepTypeMenu (lane, *element, e.mods.isShiftDown());
            };
        }
    }

    if (auto* variation = wiredElement ("select_drum"))
    {
        takeClicksSelfOnly (*variation);
        variation->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showVariationMenu (*element); };
    }

    // The upper arrows step back through their lists, the lower ones forward.
    bindButton ("drum_inc", [this] { stepVariation (false); });
    bindButton ("drum_dec", [this] { stepVariation (true); });

    if (auto* kits = wiredElement ("kit_selection"))
    {
        takeClicksSelfOnly (*kits);
        kits->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showPresetMenu (PresetList::kits, *element); };
    }

    bindButton ("kit_inc", [this] { stepPreset (PresetList::kits, false); });
    bindButton ("kit_dec", [this] { stepPreset (PresetList::kits, true); });

    if (auto* beats = wiredElement ("beat_selection"))
    {
        takeClicksSelfOnly (*beats);
        beats->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showPresetMenu (PresetList::beats, *element); };
    }

    bindButton ("beat_inc", [this] { stepPreset (PresetList::beats, false); });
    bindButton ("beat_dec", [this] { stepPreset (PresetList::beats, true); });

    if (auto* options = wiredElement ("options"))
    {
        takeClicksSelfOnly (*options);
        options->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showOptionsMenu (*element); };
    }

    //==============================================================================
    // Beatmaker page and transport.
    for (int index = 0; index < EditorTables::numSpeeds; ++index)
    {
        if (auto* element = wiredElement (EditorTables::speedButtons[index].element))
        {
            // Speeds are floats, so they are matched within 0.01 and not for equality: a stored
            // 0.995 still lights the button for 1.0. If no speed is that close, no button is lit.
            showToggled (*element, std::abs (processor.playbackSpeed.get() - EditorTables::speedButtons[index].speed) < 0.01f);
            element->onValueChange = [this, index] (FigmaElement*, float) { setPlaybackSpeed (index); };
        }
    }

    bindButton ("measure_clear", [this] { clearShownBar(); });
    bindButton ("measure_clear_all", [this] { clearAllBars(); });
    bindButton ("measure_copy", [this] { copyShownBar(); });
    bindButton ("measure_paste", [this] { pasteOverShownBar(); });

    if (auto* drag = wiredElement ("midi_drag"))
    {
        drag->momentary = true;
        // Bound to the drag and not to the press, so a plain click exports nothing.
        drag->onMouseDrag = [this] (FigmaElement*, const juce::MouseEvent&) { exportShownBarForDrag(); };
    }

    // Attached apart from the table but kept in the same list, so it is released together with the
    // other global knobs.
    attachKnob ("swing_amount", "swing", globalAttachments);

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
    {
        // Element names count from 1 and bars from 0: bar 0 is btn_bar1. The handler gets the
        // number counted from 0.
        if (auto* button = wiredElement ("btn_bar" + juce::String (bar + 1)))
        {
            showToggled (*button, processor.currentBar.get() == bar);
            button->onValueChange = [this, bar] (FigmaElement*, float) { barButtonClicked (bar); };
        }
    }

    wireTransportToggles();

    if (auto* bpm = wiredElement ("bpm"))
    {
        // Dimmed while the host's tempo rules. toggleTempoSync sets the same two alpha values on
        // each change, so they must be kept equal in both places.
        bpm->setAlpha (processor.syncMode.load() ? 0.35f : 1.0f);
        takeClicksWithChildren (*bpm);
        // The press records the starting height and tempo that tempoDragged measures from, so the
        // two handlers belong together. From 120, dragging up 20 pixels gives 120 + 20 * 0.5 =
        // 130, or 122 with shift held.
        bpm->onMouseDown = [this] (FigmaElement*, const juce::MouseEvent& e) { tempoMouseDown (e); };
        bpm->onMouseDrag = [this] (FigmaElement*, const juce::MouseEvent& e) { tempoDragged (e); };
        bpm->onDoubleClick = [this] (FigmaElement*, const juce::MouseEvent&) { showBpmEditor(); };
    }

    // One bpm per press, through the limits in setFreeTempo: at 960 the up arrow leaves the tempo
    // at 960, and at 10 the down arrow leaves it at 10.
    bindButton ("bpm_arrow_up", [this] { stepFreeTempo (1); });
    bindButton ("bpm_arrow_down", [this] { stepFreeTempo (-1); });
    bindButton ("reset", [this] { resetEngine(); });

    if (auto* lock = wiredElement ("sd_lock"))
    {
        showToggled (*lock, processor.soundDesignLocked.load());
        // The element's name is passed as well as the flag, because toggleLock flips the flag
        // first and then looks the button up again to copy the new value into it.
        lock->onValueChange = [this] (FigmaElement*, float) { toggleLock (processor.soundDesignLocked, "sd_lock"); };
    }

    if (auto* lock = wiredElement ("kit_lock"))
    {
        showToggled (*lock, processor.kitLocked.load());
        lock->onValueChange = [this] (FigmaElement*, float) { toggleLock (processor.kitLocked, "kit_lock"); };
    }

    // The drum is read when the button is pressed, so it is the one selected then, not the one
    // selected during wiring.
    bindButton ("drum_details_reset", [this] { resetDrumDetails(); });

    //==============================================================================
    // Lane tools.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        if (auto* steps = wiredSlider (EditorTables::laneElement (lane, "numsteps")))
        {
            // The range is set before the value, because a slider limits a new value to the range
            // it has at that moment.
            steps->setRange (1.0, 16.0, 1.0);
            steps->setDoubleClickReturnValue (true, 8.0);
            // The count comes from the bar being shown. Displaying a stored value is not an edit,
            // so no change is announced.
            steps->setValue (processor.pattern[processor.currentBar.get()].lanes[lane].numSteps.get(), juce::dontSendNotification);
        }

        // Pairs each button's name suffix with the member array that keeps its pointer, indexed by
        // lane. The arrays do not own the elements.
        const std::pair<const char*, std::array<FigmaElement*, DrumConstants::NUM_LANES>*> pushButtons[] = {
            { "reset", &resetButtons },
            { "stepfill", &stepfillButtons },
            { "dice", &diceButtons }
        };

        for (const auto& [suffix, store] : pushButtons)
        {
            // The same two-frame rule as in bindButton. A button that fails it leaves its array
            // entry as it was, so readers of the arrays cannot assume every lane has one.
            if (auto* button = wiredElement (EditorTables::laneElement (lane, suffix)); button != nullptr && button->numFrames >= 2)
            {
                // No click action is given here; the button is made momentary and its pointer
                // stored.
                button->momentary = true;
                (*store)[(size_t) lane] = button;
            }
        }

        bindButton (EditorTables::laneElement (lane, "copy"), [this, lane] { copyLane (lane); });
        bindButton (EditorTables::laneElement (lane, "paste"), [this, lane] { pasteLane (lane); });

        if (auto* name = wiredElement (EditorTables::laneElement (lane, "name")))
            takeClicksWithChildren (*name);

        // Called after this lane's step knob and push buttons are set up, so the three arrays
        // already hold what the design offers for the lane.
        wireLaneTools (lane);
    }

    if (auto* wheel = wiredSlider ("pitchwheel"))
    {
        // An interval of 0 makes the wheel continuous. It spans -1 to 1 with its rest position in
        // the middle, where a double click returns it.
        wheel->setRange (-1.0, 1.0, 0.0);
        wheel->setDoubleClickReturnValue (true, 0.0);
        wheel->setValue (processor.pitchwheel.get(), juce::dontSendNotification);
        // Assigned after the stored value is shown. The wheel owns this callback, so the pointer
        // captured in it cannot outlive the wheel.
        wheel->onValueChange = [this, wheel] { pitchWheelMoved (wheel->getValue()); };
    }

    if (auto* wheel = wiredSlider ("modwheel"))
    {
        // Unlike the pitch wheel this one runs from 0 to 1, so a double click takes it to the
        // bottom of its travel.
        wheel->setRange (0.0, 1.0, 0.0);
        wheel->setDoubleClickReturnValue (true, 0.0);
        wheel->setValue (processor.modwheel.get(), juce::dontSendNotification);
        wheel->onValueChange = [this, wheel] { modWheelMoved (wheel->getValue()); };
    }

    // Has to come before restoreEditorState, so the widgets exist when the stored page and drum
    // are shown.
    createWidgets();

    //==============================================================================
    // Dialogs, the mapping page and the about page.
    for (auto name : { "save_beat_as_dialog", "save_kit_as_dialog" })
        if (auto* dialog = wiredElement (name))
            dialog->setVisible (false);

    // The argument tells the two dialogs apart: true saves a beat, false a kit. Both cancel
    // buttons share one handler.
    bindButton ("save_beat", [this] { saveFromDialog (true); });
    bindButton ("save_kit", [this] { saveFromDialog (false); });
    bindButton ("cancel_beat", [this] { hideSaveDialog(); });
    bindButton ("cancel_kit", [this] { hideSaveDialog(); });

    wireMappingPage();

    if (auto* logo = wiredElement ("logo"))
    {
        takeClicksSelfOnly (*logo);
        logo->onMouseDown = [this] (FigmaElement*, const juce::MouseEvent&) { showAboutPage(); };
    }

    // A press on the page outside its window closes it; the window keeps its own presses.
    for (auto name : { "about", "about_window" })
        if (auto* page = wiredElement (name))
            takeClicksWithChildren (*page);

    if (auto* about = wiredElement ("about"))
        about->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent& e) {
            // Compares the component the event was reported for with the page itself, so a press
            // that reaches this handler from a child does not close the page.
            if (e.eventComponent == element)
                hideAboutPage();
        };

    bindButton ("about_close", [this] { hideAboutPage(); });

    if (auto* account = wiredElement ("my_kestrune"))
    {
        // Wired directly and not through bindButton, so art with a single frame still responds to
        // a click.
        account->momentary = true;
        account->onValueChange = [this] (FigmaElement*, float) { openHelpPage (true); };
    }

    // Last on purpose: it changes what is shown, and by now every handler and widget is in place.
    restoreEditorState();
}

//==============================================================================
void PluginEditor::createWidgets()
{
    // Expects a renderer, which wireControls has already checked. Each widget is owned by a member
    // of the editor; its host element just displays it, since adding a child by reference does not
    // hand over ownership.
    if (auto* host = wiredElement ("keyboard"))
    {
        takeClicksSelfOnly (*host);
        keyboard = std::make_unique<PianoKeyboard>();
        keyboard->labelTypeface = renderer->getTypeface (fontFamily, 700);
        keyboard->setBounds (host->getLocalBounds());
        // Called once the keyboard exists and before it is shown.
        refreshKeyboardMapping();
        keyboard->onNoteOn = [this] (int note, int velocity) { keyboardNoteOn (note, velocity); };
        keyboard->onNoteOff = [this] (int note) { keyboardNoteOff (note); };
        host->addAndMakeVisible (*keyboard);
    }

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto* host = wiredElement (EditorTables::laneElement (lane, "steps"));

        // A lane without a host gets no StepLane here, so its entry can stay null; resized tests
        // each entry for that reason.
        if (host == nullptr)
            continue;

        takeClicksSelfOnly (*host);

        juce::StringArray articulations;
        // Limited to the table's width, so the index below stays inside the name table whatever
        // count a lane declares. A count of 0 gives an empty list.
        const int count = juce::jlimit (0, DrumConstants::MAX_ARTICULATIONS, DrumConstants::NUM_LANE_ARTICULATIONS[lane]);

        for (int a = 0; a < count; ++a)
            if (const char* name = DrumConstants::LANE_ARTICULATION_NAMES[lane][a])
                articulations.add (name);

        auto& stepLane = stepLanes[(size_t) lane];
        stepLane = std::make_unique<StepLane> (lane, articulations);
        stepLane->setBounds (host->getLocalBounds());
        // Copied now because resized updates just the lanes that exist when it runs; a lane
        // created later would otherwise keep its own default scale until the next resize.
        stepLane->uiScale = renderer->uiScale;

        const int stepType = processor.laneStepType[lane].get();
        stepLane->setParamMode (stepType);
        // Type 0 is the one type that is not bipolar.
        stepLane->setBipolar (stepType != 0);

        // The pattern data is loaded before the handlers are wired and before the lane becomes
        // visible.
        syncStepLaneData (lane);
        wireStepLane (*stepLane, lane);
        host->addAndMakeVisible (*stepLane);
    }

    if (auto* host = wiredElement ("master_level"))
    {
        host->bg = juce::Colours::transparentBlack;
        levelMeter = std::make_unique<LevelMeter>();
        levelMeter->levelL = levelMeter->levelR = 0.0f;
        levelMeter->gainReduction = 1.0f;
        levelMeter->setBounds (host->getLocalBounds());
        host->addAndMakeVisible (*levelMeter);
    }

    // Over the whole design, whatever page shows.
    loadingBar = std::make_unique<LoadingBar>();
    loadingBar->progress = 0.0f;
    // In design pixels: the full width and 2 high. As a child of the root it is scaled along with
    // the rest of the design in resized.
    loadingBar->setBounds (0, 0, renderer->designWidth, 2);
    renderer->root.addAndMakeVisible (*loadingBar);
    // Puts the bar above what the root holds so far; false means it does not take the keyboard
    // focus.
    loadingBar->toFront (false);
}

void PluginEditor::restoreEditorState()
{
    const auto page = processor.currentPage.get();

    // An empty name or home causes no navigation, so the page already showing stays.
    if (page.isNotEmpty() && page != "home")
        renderer->navigateTo (page);

    // Runs whichever page was restored, so the selected drum is shown even when no navigation took
    // place.
    showSelectedDrum (processor.selectedDrumLane.load());
}

//==============================================================================
// The transport and the drawer: the processor's flags are the state, copied back into the buttons.
void PluginEditor::wireTransportToggles()
{
    if (auto* play = wiredElement ("play"))
    {
        // None of the toggles in this method is made momentary, as they display a lasting state.
        // The play handler reads isPlaying at the click and posts a request, so this button
        // follows later, once playback has really changed.
        showToggled (*play, processor.isPlaying.load());
        play->onValueChange = [this] (FigmaElement*, float) { playOrStop(); };
    }

    if (auto* sync = wiredElement ("tempo_sync"))
    {
        showToggled (*sync, processor.syncMode.load());
        sync->onValueChange = [this] (FigmaElement*, float) { toggleTempoSync(); };
    }

    if (auto* drawerButton = wiredElement ("keyboard_drawer_btn"))
    {
        // Read once, so the button and the drawer start out in agreement.
        const bool open = processor.keyboardVisible.load();
        showToggled (*drawerButton, open);

        // Looked up inside the button's branch: without the button the drawer's visibility is left
        // alone. The window's size is not touched here, whereas toggleKeyboardDrawer also resizes
        // it.
        if (auto* drawer = wiredElement ("keyboard_drawer"))
            drawer->setVisible (open);

        drawerButton->onValueChange = [this] (FigmaElement*, float) { toggleKeyboardDrawer(); };
    }
}
