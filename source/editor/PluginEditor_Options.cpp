// The options menu at the right of the top bar (initialise, the two resets, save beat or kit as, a
// favourite copy of the beat, the mapping page, the user manual, zoom and, standalone, the audio
// and MIDI settings) and the two save dialogs it opens. Every save goes through the processor's
// checked writer; a dialog closes only when its file was written, otherwise a warning box says why.
#include "editor/PluginEditor.h"

#include "editor/EditorTables.h"
#include "editor/ElementUpdates.h"
#include "editor/SaveDialogs.h"
#include "engine/ParameterIds.h"
#include "presets/HelpPages.h"
#include "ui/NativeDialogs.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The standalone host's holder, which owns the audio and MIDI settings dialog (its header is not
// self-contained: the device classes come first).
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iterator>

using ElementUpdates::showText;
using ElementUpdates::showToggled;

namespace
{
namespace OptionIds
{
// Ids travel from optionsMenuItems() to optionChosen(), which tests the fixed ones first and
// treats what is left as a zoom entry. The four zoom entries take 101 to 104, so a new action must
// stay out of that range, or the zoom entry sharing its id would run the action instead.
constexpr int initialise = 1, resetSoundDesign = 2, resetDrumDetails = 3, saveBeatAs = 4, saveKitAs = 5, manual = 6,
              mappingPage = 7, favouriteBeat = 8, audioSettings = 20, firstZoom = 101;
}

/** The zoom entries: menu id firstZoom + index. */
constexpr float zoomFactors[] = { 0.75f, 1.0f, 1.25f, 1.5f };
// Matched to zoomFactors by index. The menu loop is bounded by zoomFactors alone, so a factor
// added without a label would read past the end of this array.
constexpr const char* zoomLabels[] = { "75%", "100%", "125%", "150%" };

// The trailing slash matters: the beat's name is appended to this directly to form the path of the
// copy.
constexpr const char* favouritesFolder = "Favorites/";

struct DialogNames
{
    const char* dialog;
    const char* input;
    const char* what; // for the warning box's title
};

constexpr DialogNames beatDialog { "save_beat_as_dialog", "save_beat_as_text_input", "Beat" };
constexpr DialogNames kitDialog { "save_kit_as_dialog", "save_kit_as_text_input", "Kit" };

const DialogNames& dialogFor (bool isBeat) { return isBeat ? beatDialog : kitDialog; }

DropdownMenu::Item item (const char* text, int id)
{
    DropdownMenu::Item i;
    i.text = text;
    i.id = id;
    return i;
}

DropdownMenu::Item separator()
{
    DropdownMenu::Item i;
    i.isSeparator = true;
    return i;
}

// Both calls work in the normalised 0 to 1 range, so the default needs no conversion. Going
// through the host notification lets the host see the change; an id the tree does not know is
// skipped.
void setToDefault (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

} // namespace

//==============================================================================
std::vector<DropdownMenu::Item> PluginEditor::optionsMenuItems() const
{
    std::vector<DropdownMenu::Item> items {
        item ("Initialize", OptionIds::initialise),
        item ("Reset Sound Design", OptionIds::resetSoundDesign),
        item ("Reset All Drum Details", OptionIds::resetDrumDetails),
        separator(),
        item ("Save Beat As...", OptionIds::saveBeatAs),
        item ("Save Kit As...", OptionIds::saveKitAs),
        item ("Favorite Beat", OptionIds::favouriteBeat),
        separator(),
        item ("MIDI Mapping...", OptionIds::mappingPage),
        item ("User Manual", OptionIds::manual),
    };

    // The parent entry carries id 0, which optionChosen() ignores: 0 - 101 is negative, so no zoom
    // factor is picked.
    auto zoom = item ("Zoom", 0);

    // A size the screen cannot hold is not offered; the smallest always is, as the size a window
    // too large for its screen shrinks to anyway.
    for (int i = 0; i < (int) std::size (zoomFactors); ++i)
    {
        // The index is folded into the id and recovered in optionChosen(): "125%" is index 2, gets
        // id 103, and 103 - 101 gives zoomFactors[2], which is 1.25.
        auto entry = item (zoomLabels[i], OptionIds::firstZoom + i);
        entry.enabled = i == 0 || zoomFitsScreen (zoomFactors[i]);
        zoom.subItems.push_back (std::move (entry));
    }

    items.push_back (std::move (zoom));

    // The settings dialog belongs to the standalone holder, which does not exist when a host runs
    // the plug-in, so the entry is offered only in the standalone app.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        items.push_back (separator());
        items.push_back (item ("Audio/MIDI Settings...", OptionIds::audioSettings));
    }

    return items;
}

void PluginEditor::showOptionsMenu (FigmaElement& element)
{
    auto* menu = new DropdownMenu();
    menu->minWidth = 0;
    menu->maxHeight = 0;
    menu->yOffset = 3.0f;
    menu->rightMargin = 3;
    // The choice arrives later, through a callback. The safe pointer turns null when the editor is
    // destroyed, so a late choice does nothing instead of reaching a dead object.
    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this)] (int id, bool) {
        if (editor != nullptr)
            editor->optionChosen (id);
    };

    showMenu (menu, element, optionsMenuItems(), false);
}

void PluginEditor::optionChosen (int id)
{
    switch (id)
    {
        case OptionIds::initialise:
            initialise();
            return;
        case OptionIds::resetSoundDesign:
            resetSoundDesign();
            return;
        case OptionIds::resetDrumDetails:
            resetAllDrumDetails();
            return;
        case OptionIds::saveBeatAs:
            showSaveDialog (true);
            return;
        case OptionIds::saveKitAs:
            showSaveDialog (false);
            return;
        case OptionIds::favouriteBeat:
            favouriteBeat();
            return;
        case OptionIds::mappingPage:
            showMappingPage();
            return;
        case OptionIds::manual:
            openHelpPage (false);
            return;
        case OptionIds::audioSettings:
            showAudioSettings();
            return;
        default:
            break;
    }

    // Ids below the zoom range give a negative index and larger ones an index past the table; both
    // are dropped by the range check.
    const int zoom = id - OptionIds::firstZoom;

    if (zoom >= 0 && zoom < (int) std::size (zoomFactors))
        setZoomFactor (zoomFactors[zoom]);
}

//==============================================================================
void PluginEditor::initialise()
{
    // A load applies its values on the loader thread; defaults written meanwhile would mix with
    // them, and the init beat's own load would be refused half way through.
    if (processor.isLoading.load())
    {
        NativeDialogs::showWarning ("Initialize", "A kit or beat is loading. Try again when it has loaded.");
        return;
    }

    auto& p = processor;
    // The locks are released before loadBeatAsync() is called further down, so the init beat's
    // load starts with neither set.
    p.soundDesignLocked.store (false);
    p.kitLocked.store (false);

    // Looked up once, because it picks between two ways of finishing: with an init beat on disk
    // the load supplies the rest of the state, without one the else branch writes it by hand.
    const auto initBeat = PluginProcessor::findBeatFile (p.getBeatsDirectory(), "init");

    for (auto id : { "masterVolume", "masterTune", "masterPan" })
        setToDefault (p.parameters, id);

    // True inside a host, false in the standalone app.
    p.syncMode.store (p.wrapperType != juce::AudioProcessor::wrapperType_Standalone);
    p.currentBar = 0;
    p.playingBar = 0;
    p.selectedDrumLane.store (0);
    p.micLinkEnabled.store (false);
    p.modwheel = 0.0f;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        p.laneStepType[lane] = 0;
        p.outputRouting[(size_t) lane].store (0);
        setMute (lane, false);
    }

    if (initBeat.existsAsFile())
    {
        p.loadBeatAsync ("init");
    }
    else
    {
        // The flag stays up for the whole batch of writes and drops just before the listeners are
        // told, so they are notified once, when the values are complete. A reset added to this
        // branch belongs between the two stores.
        p.presetLoadInProgress.store (true);
        p.clearAllSteps();

        for (auto id : ParameterIds::soundDesign)
            setToDefault (p.parameters, id);

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            p.resetDrumDetailDefaults (lane);

        // Written as normalised 0, the bottom of the parameter's range, and not as its default,
        // unlike the parameters reset through setToDefault().
        if (auto* swing = p.parameters.getParameter ("swing"))
            swing->setValueNotifyingHost (0.0f);

        p.swingDivision = 2;
        p.playbackSpeed = 1.0f;
        p.currentBeatName = juce::String();
        p.currentKitName = juce::String();
        p.currentBeatFile = juce::File();
        p.currentKitFile = juce::File();
        // The modified flags are cleared and the two references captured only after the steps,
        // parameters, drum details, names and files have been reset. Capturing earlier would take
        // the references from a half-reset state.
        p.kitModified.store (false);
        p.beatModified.store (false);
        p.captureKitReference();
        p.captureBeatReference();
        p.presetLoadInProgress.store (false);
        p.notifyStateListeners (PluginProcessor::StateChangeType::everything);
    }

    notifyHostOfStateChange();

    // The editor's own view of what was reset: the first drum, the link, the locks, the lanes.
    showSelectedDrum (0);

    if (renderer != nullptr)
    {
        if (auto* link = renderer->findElement ("link"))
            showToggled (*link, false);

        // The label is read back from the processor. When an init beat is loading on its own
        // thread, this may still be the division from before the load.
        if (auto* swingMenu = renderer->findElement ("swing_menu"))
            showText (*swingMenu, EditorTables::swingDivisionLabel (p.swingDivision.get()));
    }

    refreshForStateChange (PluginProcessor::StateChangeType::everything);
}

// Narrower than initialise(): steps, master controls, mutes, locks and preset names keep their
// values. Besides the sound design parameters it turns the link off and sends each lane back to
// output 0.
void PluginEditor::resetSoundDesign()
{
    for (auto id : ParameterIds::soundDesign)
        setToDefault (processor.parameters, id);

    processor.micLinkEnabled.store (false);
    notifyHostOfStateChange();

    if (renderer != nullptr)
        if (auto* link = renderer->findElement ("link"))
            showToggled (*link, false);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        processor.outputRouting[(size_t) lane].store (0);
        notifyHostOfStateChange();
    }

    // The label shows the selected drum's routing only, so it is refreshed after the loop has
    // stored the new outputs.
    if (renderer != nullptr)
        if (auto* output = renderer->findElement ("output"))
            showText (*output, EditorTables::outputLabelForLane (processor, selectedDrum));
}

// Makes the same per-lane call as initialise() does without an init beat, then redraws the output
// label for the selected drum, leaving the sound design parameters alone.
void PluginEditor::resetAllDrumDetails()
{
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        processor.resetDrumDetailDefaults (lane);

    if (renderer != nullptr)
        if (auto* output = renderer->findElement ("output"))
            showText (*output, EditorTables::outputLabelForLane (processor, selectedDrum));
}

//==============================================================================
void PluginEditor::showSaveDialog (bool isBeat)
{
    if (renderer == nullptr)
        return;

    saveDialogIsBeat = isBeat;
    const auto& names = dialogFor (isBeat);
    renderer->loadDeferredImages (names.dialog);

    auto* dialog = renderer->findElement (names.dialog);

    if (dialog == nullptr)
        return;

    dialog->setVisible (true);
    dialog->toFront (false);

    auto* field = renderer->getTextEditor (names.input);

    // Without a text field the dialog stays visible but gets no name and no key handlers.
    if (field == nullptr)
        return;

    // Only the last part of the name is offered: "Favorites/Groove" appears as "Groove", and the
    // folder is not carried into the save.
    auto name = isBeat ? processor.currentBeatName.get() : processor.currentKitName.get();

    if (name.containsChar ('/'))
        name = name.fromLastOccurrenceOf ("/", false, false);

    SaveDialogs::readyNameField (
        *field, name, [this, field] { saveFromField (saveDialogIsBeat, *field); }, [this] { hideSaveDialog(); });
}

void PluginEditor::hideSaveDialog()
{
    if (renderer == nullptr)
        return;

    // Hides both dialogs whichever one was opened, so callers need not know which is showing.
    for (const auto* names : { &beatDialog, &kitDialog })
        if (auto* dialog = renderer->findElement (names->dialog))
            dialog->setVisible (false);
}

// The mapping page calls this on opening and closing. A new save dialog has to be added here, or
// it could keep the keyboard focus underneath that page.
void PluginEditor::hideAllSaveDialogs()
{
    hideSaveDialog();
    hideMappingSaveDialog();
}

// Reads the field by name and then shares saveFromField() with the Return key, so both routes save
// alike. With no field there is no name to save, and the dialog is just closed.
void PluginEditor::saveFromDialog (bool isBeat)
{
    if (renderer == nullptr)
        return;

    if (auto* field = renderer->getTextEditor (dialogFor (isBeat).input))
        saveFromField (isBeat, *field);
    else
        hideSaveDialog();
}

void PluginEditor::saveFromField (bool isBeat, juce::TextEditor& field)
{
    const auto title = juce::String (dialogFor (isBeat).what) + " Not Saved";
    // The lambda picks the beat or kit writer and passes on the address of whyNot, through which
    // the writer can report its reason for refusing.
    const bool saved = SaveDialogs::trySave (field.getText(), title, [this, isBeat] (const juce::String& name, juce::String& whyNot) {
        return isBeat ? processor.saveBeat (name, &whyNot) : processor.saveKit (name, &whyNot);
    });

    if (saved)
        hideSaveDialog();
}

void PluginEditor::favouriteBeat()
{
    const auto name = processor.currentBeatName.get();

    // A beat without a name, as after initialise() with no init beat, has nothing to call its
    // copy, so the request is dropped silently.
    if (name.isEmpty())
        return;

    // A copy only: the beat the user is on stays current, and unsaved edits still show as unsaved.
    const auto copy = favouritesFolder + name.fromLastOccurrenceOf ("/", false, false);

    // The name's own folder is replaced, not nested: "Funk/Groove" becomes "Favorites/Groove".
    // Beats with the same last part in different folders therefore share one copy name.
    if (juce::String whyNot; ! processor.saveBeatCopy (copy, &whyNot))
        NativeDialogs::showWarning ("Favorite Not Saved", whyNot);
}

//==============================================================================
void PluginEditor::openHelpPage (bool account)
{
    const auto& address = account ? HelpPages::addresses.account : HelpPages::addresses.manual;
    const auto file = HelpPages::fileOf (address);

    // Checked before the launch, since a browser that starts successfully would still report
    // success for a page that is not there.
    if (! file.existsAsFile())
    {
        NativeDialogs::showWarning ("User Manual", "The user manual is not installed. It belongs at " + file.getFullPathName()
                                                       + "; the app's run command installs it.");
        return;
    }

    // The answer comes once the browser launcher has run, perhaps after the window has closed.
    NativeDialogs::openInBrowser (HelpPages::urlOf (address),
                                  [editor = juce::Component::SafePointer<PluginEditor> (this), path = file.getFullPathName()] (bool opened) {
                                      if (! opened && editor != nullptr)
                                          NativeDialogs::showWarning ("User Manual", "No web browser could be started. The user manual is at " + path + ".");
                                  });
}

void PluginEditor::showAudioSettings()
{
    // The instance is null outside the standalone app, so the call then does nothing.
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        holder->showAudioSettingsDialog();
}
