// The MIDI mapping page: which note plays each of the thirty slots, taught by MIDI learn from the
// controller or the on-screen keyboard, and the mapping presets: a menu and arrows to choose one,
// saving under the same or a new name, the mapping loaded at start-up, deleting (after the user
// confirms) and the built-in notes. Factory presets are never overwritten or deleted, and a save
// that did not happen is never passed off as one.
//
// Its refresh runs in the 33 ms display refresh: the note of each row, the learn buttons, the
// mapping's name, and the key pills that darken while their note is held.
#include "editor/PluginEditor.h"
#include "editor/ElementUpdates.h"

#include "common/ListStep.h"
#include "editor/MappingRows.h"
#include "presets/PresetNames.h"
#include "ui/NativeDialogs.h"

#include <charconv>
#include <cstring>

namespace
{
constexpr const char* builtInName = "Default";
constexpr const char* saveDialogName = "save_mapping_as_dialog";
constexpr const char* saveInputName = "save_mapping_as_text_input";

// The page takes clicks only between the top bar and the keyboard drawer, so both stay usable
// while it shows: the user teaches a slot by playing the on-screen keyboard.
constexpr int pageTop = 48, pageBottom = 798;

constexpr int idlePillGrey = 212;

/** The actions of the mapping menu, after the preset entries. */
enum MenuAction
{
    save,
    saveAsNew,
    setAsDefault,
    deletePreset,
    resetToBuiltIn,
    numActions
};

/** A typed name made a plain file name: trimmed, then every "/" and "\" removed, then every ".."
    (left to right, without overlap). Each step runs once. */
juce::String cleanTypedName (const juce::String& typed)
{
    return typed.trim().removeCharacters ("/\\").replace ("..", "");
}

/** The note's name with sharps and octave note / 12 - 2 (60 is "C3"), written into `out`. */
void noteName (int note, char (&out)[8])
{
    static constexpr const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    char* p = out;

    for (const char* n = names[note % 12]; *n != 0; ++n)
        *p++ = *n;

    p = std::to_chars (p, out + sizeof (out) - 1, note / 12 - 2).ptr;
    *p = 0;
}

using ElementUpdates::showFrame;
using ElementUpdates::showText;

void setBackground (FigmaElement* element, juce::Colour colour)
{
    if (element != nullptr && element->bg != colour)
    {
        element->bg = colour;
        element->repaint();
    }
}

bool isHeld (const std::uint64_t (&held)[2], int note) noexcept
{
    return juce::isPositiveAndBelow (note, 128) && ((held[note >> 6] >> (note & 63)) & 1u) != 0;
}
} // namespace

//==============================================================================
void PluginEditor::wireMappingPage()
{
    if (auto* page = wiredElement ("midi_mapping"))
    {
        page->setInterceptsMouseClicks (true, true);
        page->hitTestFn = [] (int, int y) { return y >= pageTop && y < pageBottom; };
        mappingPage.page = page;
    }

    for (size_t i = 0; i < std::size (MappingRows::rows); ++i)
    {
        const auto& row = MappingRows::rows[i];
        mappingPage.keys[i] = wiredElement (row.keyElement);

        if (auto* learn = wiredElement (row.learnElement))
        {
            learn->momentary = false;
            learn->onValueChange = [this, id = row.slotId] (FigmaElement*, float) { learnButtonClicked (id); };
            mappingPage.learns[i] = learn;
        }
    }

    if (auto* selection = wiredElement ("mapping_selection"))
    {
        selection->setInterceptsMouseClicks (true, true);
        selection->onMouseDown = [this] (FigmaElement* element, const juce::MouseEvent&) { showMappingMenu (*element); };
        mappingPage.selection = selection;
    }

    bindButton ("mapping_inc", [this] { stepMapping (true); });
    bindButton ("mapping_dec", [this] { stepMapping (false); });
    bindButton ("midi_mapping_close", [this] { closeMappingPage(); });
    bindButton ("save_mapping", [this] { saveMappingFromDialog (renderer->getTextEditor (saveInputName)); });
    bindButton ("cancel_mapping", [this] { hideMappingSaveDialog(); });
}

void PluginEditor::showMappingPage()
{
    if (renderer == nullptr)
        return;

    renderer->loadDeferredImages ("midi_mapping");

    // A save dialog left open under the page would keep the keyboard: typing and Return there
    // would save a beat, kit or mapping the user cannot see.
    hideAllSaveDialogs();

    if (auto* page = renderer->findElement ("midi_mapping"))
    {
        page->setVisible (true);
        page->toFront (false);
    }
}

void PluginEditor::closeMappingPage()
{
    processor.midiMapping.cancelLearn();

    // Its save dialog goes with it, and does not come back when the page opens again.
    hideAllSaveDialogs();

    if (auto* page = renderer != nullptr ? renderer->findElement ("midi_mapping") : nullptr)
        page->setVisible (false);
}

//==============================================================================
void PluginEditor::learnButtonClicked (const char* slotId)
{
    auto& mapping = processor.midiMapping;
    const int armed = mapping.learnSlot.load();

    // The listening slot's own button cancels; any other moves the learning there. The display
    // refresh puts back the button states the click flipped.
    if (juce::isPositiveAndBelow (armed, MidiMapping::NUM_SLOTS) && std::strcmp (mapping.slots[armed].id, slotId) == 0)
    {
        mapping.cancelLearn();
        return;
    }

    if (const int slot = mapping.getSlotIndexForId (slotId); slot >= 0)
        mapping.armLearn (slot);
}

void PluginEditor::stepMapping (bool next)
{
    const auto list = processor.getAvailableMappings();
    const int n = list.size();

    if (n > 0)
    {
        // Not in the list (the built-in mapping, say): next gives the first entry, previous the last.
        processor.loadMapping (list[ListStep::neighbour (list.indexOf (processor.midiMapping.name.get()), n, next)]);
    }

    refreshKeyboardMapping();
}

//==============================================================================
juce::File PluginEditor::mappingFileFor (const juce::String& name) const
{
    if (name.isEmpty() || ! PresetNames::isSafePresetName (name))
        return {};

    return PresetNames::childFile (processor.getMappingsDirectory(), name + ".mapping");
}

bool PluginEditor::isMappingProtected (const juce::String& name) const
{
    if (name.isEmpty() || name == builtInName)
        return true;

    const auto file = mappingFileFor (name);
    return file.existsAsFile() && PluginProcessor::isMappingFactory (file);
}

void PluginEditor::showMappingMenu (FigmaElement& element)
{
    const auto presets = processor.getAvailableMappings();
    const auto name = processor.midiMapping.name.get();
    const bool editable = name != builtInName && ! isMappingProtected (name);

    std::vector<DropdownMenu::Item> items;
    const auto add = [&items] (const juce::String& text, int id, bool ticked = false, bool enabled = true) {
        DropdownMenu::Item item;
        item.text = text;
        item.id = id;
        item.ticked = ticked;
        item.enabled = enabled;
        items.push_back (std::move (item));
    };
    const auto separator = [&items] {
        DropdownMenu::Item item;
        item.isSeparator = true;
        items.push_back (std::move (item));
    };

    for (int i = 0; i < presets.size(); ++i)
        add (presets[i], i + 1, presets[i] == name);

    if (presets.isEmpty())
        add (builtInName, 1, true);

    // The actions follow the preset entries: K = entries + 1.
    const int entries = juce::jmax (1, presets.size());
    const int first = entries + 1;

    separator();
    add ("Save", first + save, false, editable);
    add (juce::String::fromUTF8 ("Save as new preset\xe2\x80\xa6"), first + saveAsNew);
    add ("Set as default", first + setAsDefault);
    add ("Delete", first + deletePreset, false, editable);
    separator();
    add ("Reset to factory defaults", first + resetToBuiltIn);

    auto* menu = new DropdownMenu();
    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this), entries, presets] (int id, bool) {
        if (editor != nullptr)
            editor->mappingMenuChosen (id, entries, presets);
    };

    showMenu (menu, element, items, false);
}

void PluginEditor::mappingMenuChosen (int id, int presetEntries, const juce::StringArray& presets)
{
    auto& mapping = processor.midiMapping;

    if (id >= 1 && id <= presetEntries)
    {
        // With no presets the one entry is the built-in mapping, which no file holds: nothing loads.
        processor.loadMapping (presets.isEmpty() ? juce::String (builtInName) : presets[id - 1]);
        refreshKeyboardMapping();
        return;
    }

    switch (id - (presetEntries + 1))
    {
        case save:
            saveCurrentMapping();
            break;
        case saveAsNew:
            showMappingSaveDialog();
            break;
        case setAsDefault:
            setMappingAsStartupDefault();
            break;
        case deletePreset:
            confirmMappingDelete();
            break;
        case resetToBuiltIn:
            mapping.resetToDefaults();
            mapping.cancelLearn();
            refreshKeyboardMapping();
            break;
        default:
            break;
    }
}

//==============================================================================
bool PluginEditor::saveMappingChecked (const juce::String& name)
{
    // The file the processor would write: the name's last part made a legal file name.
    const int slash = name.lastIndexOfChar ('/');
    const auto legalName = name.substring (0, slash + 1) + juce::File::createLegalFileName (name.substring (slash + 1));

    if (const auto file = mappingFileFor (legalName); file.existsAsFile() && PluginProcessor::isMappingFactory (file))
    {
        NativeDialogs::showWarning ("Mapping Not Saved", "\"" + legalName + "\" is a factory mapping and cannot be replaced.\n\n"
                                                                            "Save your mapping under another name.");
        return false;
    }

    if (! processor.saveMapping (name))
    {
        NativeDialogs::showWarning ("Mapping Not Saved", "The mapping could not be saved as \"" + name + "\".\n\n"
                                                                                                         "Check that the name is usable and that the presets folder can be written to.");
        return false;
    }

    return true;
}

void PluginEditor::saveCurrentMapping()
{
    // Decided now, not when the menu opened: the file may have changed meanwhile.
    const auto name = processor.midiMapping.name.get();

    if (name.isNotEmpty() && name != builtInName)
        saveMappingChecked (name);
}

void PluginEditor::setMappingAsStartupDefault()
{
    auto& settings = processor.userSettings;
    settings.midiMappingName = processor.midiMapping.name.get();

    if (! settings.save())
        NativeDialogs::showWarning ("Settings Not Saved", "The start-up mapping could not be stored: the settings file could not be written.");
}

void PluginEditor::confirmMappingDelete()
{
    const auto name = processor.midiMapping.name.get();
    const auto file = mappingFileFor (name);

    if (isMappingProtected (name) || ! file.existsAsFile())
    {
        refreshKeyboardMapping();
        return;
    }

    NativeDialogs::MessageBox box;
    box.icon = juce::MessageBoxIconType::QuestionIcon;
    box.title = "Delete Mapping";
    box.message = "Delete the mapping \"" + name + "\"? This cannot be undone.";
    box.withCancel = true;

    // The box may outlive the editor: an answer after it closed deletes nothing.
    box.onClose = [editor = juce::Component::SafePointer<PluginEditor> (this), name] (int result) {
        if (editor != nullptr && result == 1)
            editor->deleteMappingPreset (name);
    };

    NativeDialogs::showAsync (std::move (box));
}

void PluginEditor::deleteMappingPreset (const juce::String& name)
{
    // Checked again: the file may have changed while the box was open.
    const auto file = mappingFileFor (name);

    if (isMappingProtected (name) || ! file.existsAsFile())
    {
        refreshKeyboardMapping();
        return;
    }

    if (! file.deleteFile())
    {
        NativeDialogs::showWarning ("Mapping Not Deleted", "The mapping \"" + name + "\" could not be deleted.");
        refreshKeyboardMapping();
        return;
    }

    auto& settings = processor.userSettings;

    if (settings.midiMappingName == name)
    {
        settings.midiMappingName = {};

        if (! settings.save())
            NativeDialogs::showWarning ("Settings Not Saved", "The start-up mapping could not be cleared: the settings file could not be written.");
    }

    // The deleted preset's notes go with it, unless another mapping was chosen meanwhile.
    if (processor.midiMapping.name.get() == name)
        processor.midiMapping.resetToDefaults();

    refreshKeyboardMapping();
}

//==============================================================================
void PluginEditor::showMappingSaveDialog()
{
    if (renderer == nullptr)
        return;

    renderer->loadDeferredImages (saveDialogName);
    auto* dialog = renderer->findElement (saveDialogName);

    if (dialog == nullptr)
        return;

    dialog->setVisible (true);
    dialog->toFront (false);

    auto* input = renderer->getTextEditor (saveInputName);

    if (input == nullptr)
        return;

    input->onReturnKey = [this, input] { saveMappingFromDialog (input); };
    input->onEscapeKey = [this] { hideMappingSaveDialog(); };

    input->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    input->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    input->setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff007aff));
    input->setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffffff));

    if (input->getJustificationType() != juce::Justification::centred)
        input->setJustification (juce::Justification::centred);

    const auto name = processor.midiMapping.name.get();
    input->setText (name == builtInName ? juce::String() : name, true);
    input->selectAll();
    input->grabKeyboardFocus();
}

void PluginEditor::saveMappingFromDialog (juce::TextEditor* input)
{
    if (input == nullptr)
    {
        hideMappingSaveDialog();
        return;
    }

    const auto name = cleanTypedName (input->getText());

    // A refused or failed save keeps the dialog open with the name, so the user can try another.
    if (name.isNotEmpty() && ! saveMappingChecked (name))
        return;

    hideMappingSaveDialog();
}

void PluginEditor::hideMappingSaveDialog()
{
    if (auto* dialog = renderer != nullptr ? renderer->findElement (saveDialogName) : nullptr)
        dialog->setVisible (false);
}

//==============================================================================
void PluginEditor::updateMappingPage()
{
    // Held notes follow every tick, before the note activity step empties the masks: a note let go
    // while the page is hidden is not held when it shows again. On and off in one tick: not held.
    for (int w = 0; w < 2; ++w)
        heldNotes[w] = (heldNotes[w] | processor.noteOnMask[w].load()) & ~processor.noteOffMask[w].load();

    auto* page = mappingPage.page;

    if (page == nullptr || ! page->isVisible())
        return;

    auto& mapping = processor.midiMapping;
    const int armed = mapping.learnSlot.load();
    const char* learningId = juce::isPositiveAndBelow (armed, MidiMapping::NUM_SLOTS) ? mapping.slots[armed].id : "";
    const float brightness = renderer != nullptr ? renderer->keyPillBrightness : 1.0f;
    const int heldGrey = juce::jlimit (0, 255, (int) ((float) idlePillGrey * brightness));

    for (size_t i = 0; i < std::size (MappingRows::rows); ++i)
    {
        const auto& row = MappingRows::rows[i];
        const int slot = mapping.getSlotIndexForId (row.slotId);
        const int note = slot >= 0 ? mapping.slots[slot].note.load() : MidiMapping::UNMAPPED;
        auto* key = mappingPage.keys[i];

        if (note < 0)
        {
            showText (key, "---");
        }
        else if (note < 128)
        {
            char name[8];
            noteName (note, name);
            showText (key, name);
        }
        else
        {
            showText (key, "");
        }

        if (auto* learn = mappingPage.learns[i])
        {
            const bool listening = std::strcmp (row.slotId, learningId) == 0;
            showText (learn, listening ? "Listening" : "Learn");
            learn->toggled = listening;
            showFrame (learn, listening ? 1 : 0);
        }

        const auto grey = (juce::uint8) (isHeld (heldNotes, note) ? heldGrey : idlePillGrey);
        setBackground (key, juce::Colour (grey, grey, grey));
    }

    showText (mappingPage.selection, mapping.name.get());

    if (mapping.takeLearnDone())
        refreshKeyboardMapping();
}
