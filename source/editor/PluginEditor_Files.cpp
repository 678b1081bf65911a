// Bars dragged out of the window as MIDI files.
#include "editor/PluginEditor.h"

#include "common/AtomicFile.h"
#include "presets/MidiBar.h"
#include "ui/XdndDragSource.h"

namespace
{
const PluginEditor::MidiDragHooks* dragHooks = nullptr;
} // namespace

void PluginEditor::setMidiDragHooksForTests (const MidiDragHooks* hooks) { dragHooks = hooks; }

juce::MidiMessageSequence PluginEditor::shownBarAsMidi() const
{
    const int bar = processor.currentBar.get();
    MidiBar::ExportSettings settings;
    settings.timing = { processor.timeSigNumerator.get(), processor.timeSigDenominator.get(), processor.playbackSpeed.get() };
    settings.swing = processor.swingParam != nullptr ? processor.swingParam->load() : 0.0f;
    settings.swingDivision = processor.swingDivision.get();

    // A lane whose mute cannot be read counts as audible.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        if (auto* mute = getMuteParam (lane); mute != nullptr && mute->getValue() >= 0.5f)
            settings.audible[(size_t) lane] = false;

    const bool shown = juce::isPositiveAndBelow (bar, DrumConstants::NUM_BARS);
    return MidiBar::exportBar (shown ? &processor.pattern[bar] : nullptr, processor.midiMapping, settings);
}

void PluginEditor::exportShownBarForDrag()
{
    bool idle = false;

    if (! midiDragBusy.compare_exchange_strong (idle, true))
        return;

    // The user's own folder, not the shared temporary one, where anyone could plant a link under
    // the export's name; it is checked on every export and a folder that fails leaves no drag.
    const auto folder = dragHooks != nullptr ? dragHooks->folder : AtomicFile::privateFolder();
    const auto name = "ZORV Measure " + juce::String (processor.currentBar.get() + 1) + ".mid";

    // A fresh file each time, checked and renamed into place: a failure leaves no drag, and an
    // older export under that name (which another program may still hold) is never dragged.
    juce::MemoryBlock bytes;

    if (! MidiBar::writeFile (shownBarAsMidi(), bytes) || ! AtomicFile::writePrivate (folder, name, bytes.getData(), bytes.getSize()))
    {
        midiDragBusy.store (false);
        return;
    }

    pendingMidiDragFile = folder.getChildFile (name).getFullPathName();
    performMidiDragDrop();
}

void PluginEditor::performMidiDragDrop()
{
    if (pendingMidiDragFile.isEmpty())
    {
        midiDragBusy.store (false);
        return;
    }

    const juce::File file (pendingMidiDragFile);

    if (! file.existsAsFile())
    {
        pendingMidiDragFile = {};
        midiDragBusy.store (false);
        return;
    }

    // Elsewhere the asynchronous update tries again.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
        return;

    if (dragHooks != nullptr)
    {
        if (dragHooks->startDrag)
            dragHooks->startDrag (pendingMidiDragFile);
    }
    else
    {
        juce::Component::SafePointer<PluginEditor> editor (this);
        const auto bringBack = [editor] {
            // The drop target took the focus: the window comes back to the front.
            if (editor == nullptr)
                return;

            if (auto* window = editor->getTopLevelComponent(); window != nullptr && window->isOnDesktop())
                window->toFront (true);
        };

        // On X11 the framework's drag leaves targets that accept with move or link empty-handed: a
        // drag source of our own carries it there, and the framework's drag is what is left when
        // ours cannot start.
        if (! XdndDragSource::startFileDrag (file, *this, bringBack))
            juce::DragAndDropContainer::performExternalDragDropOfFiles ({ pendingMidiDragFile }, false, this, bringBack);
    }

    pendingMidiDragFile = {};
    midiDragBusy.store (false);
}
