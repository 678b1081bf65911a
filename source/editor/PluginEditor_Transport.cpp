// The top bar and the home page's state buttons: play and stop, the tempo (host sync, arrows, a
// vertical drag and typed entry), the two locks, the keyboard drawer, the engine reset and the
// selected drum's details reset. The processor's flags are the state; the buttons copy them back.
#include "editor/PluginEditor.h"

#include "editor/ElementUpdates.h"

#include "editor/EditorTables.h"

#include <cmath>

using ElementUpdates::showText;
using ElementUpdates::showToggled;

namespace
{
constexpr int minimumTempo = 10, maximumTempo = 960;

/** The inline tempo editor is at least about this high, centred on the readout. */
constexpr int tempoEditorMinimumHeight = 22;

/** The tempo in use as the readout shows it. */
juce::String tempoText (const PluginProcessor& processor)
{
    return juce::String (juce::roundToInt (processor.currentBpm.load())) + " bpm";
}

/** Flips a flag in one atomic step and returns its new value. */
bool flip (std::atomic<bool>& flag)
{
    bool was = flag.load();

    while (! flag.compare_exchange_weak (was, ! was))
    {
    }

    return ! was;
}
} // namespace

//==============================================================================
void PluginEditor::playOrStop()
{
    // The display refresh shows the play state once the audio callback has taken the request.
    if (processor.isPlaying.load())
        processor.stopRequest.store (true);
    else
        processor.playRequestBar.store (processor.currentBar.get());
}

void PluginEditor::setFreeTempo (float bpm)
{
    if (! std::isfinite (bpm))
        return;

    // The limits are whole numbers, so limiting first rounds the same and never overflows.
    const float limited = juce::jlimit ((float) minimumTempo, (float) maximumTempo, bpm);
    processor.freeBpm.set ((float) juce::roundToInt (limited));
    notifyHostOfStateChange();
}

void PluginEditor::toggleTempoSync()
{
    const bool wasSynced = processor.syncMode.load();

    // Leaving the host tempo: the free tempo starts at the one that was playing.
    if (wasSynced)
        setFreeTempo ((float) processor.currentBpm.load());

    const bool synced = ! wasSynced;
    processor.syncMode.store (synced);
    notifyHostOfStateChange();

    if (renderer == nullptr)
        return;

    if (auto* sync = renderer->findElement ("tempo_sync"))
        showToggled (*sync, synced);

    if (auto* bpm = renderer->findElement ("bpm"))
        bpm->setAlpha (synced ? 0.35f : 1.0f);

    // The host's tempo rules now: a typed one is dropped.
    if (synced && bpmEditor != nullptr && bpmEditor->isVisible())
        hideBpmEditor (false);
}

void PluginEditor::stepFreeTempo (int delta)
{
    // The arrows act whether or not the host tempo rules; the free tempo waits for sync to go off.
    setFreeTempo (processor.freeBpm.get() + (float) delta);
}

void PluginEditor::tempoMouseDown (const juce::MouseEvent& event)
{
    if (processor.syncMode.load())
        return;

    bpmDragStartY = event.getScreenY();
    bpmDragStartValue = processor.freeBpm.get();
}

void PluginEditor::tempoDragged (const juce::MouseEvent& event)
{
    if (processor.syncMode.load())
        return;

    // From the start of the drag, not the last event: a drag back to the start restores the tempo.
    const int upwards = bpmDragStartY - event.getScreenY();
    const float step = event.mods.isShiftDown() ? 0.1f : 0.5f;
    setFreeTempo (bpmDragStartValue + (float) upwards * step);
}

//==============================================================================
void PluginEditor::showBpmEditor()
{
    if (processor.syncMode.load() || renderer == nullptr)
        return;

    auto* bpm = renderer->findElement ("bpm");

    if (bpm == nullptr)
        return;

    if (bpmEditor == nullptr)
    {
        bpmEditor = std::make_unique<juce::TextEditor>();
        auto& e = *bpmEditor;
        e.setJustification (juce::Justification::centred);
        e.setInputFilter (new juce::TextEditor::LengthAndCharacterRestriction (3, "0123456789"), true);

        const float size = bpm->fontSize > 0.0f ? bpm->fontSize : 10.0f;
        e.setFont (bpm->typeface != nullptr ? juce::Font (bpm->typeface).withHeight (size) : juce::Font (size));

        e.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff1a1a2e));
        e.setColour (juce::TextEditor::textColourId, juce::Colours::white);
        e.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        e.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff4488ff));
        e.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff4488ff));
        e.setIndents (0, 0);
        e.setBorder (juce::BorderSize<int> (0));
        e.setScrollbarsShown (false);

        e.onReturnKey = [this] { hideBpmEditor (true); };
        e.onEscapeKey = [this] { hideBpmEditor (false); };
        e.onFocusLost = [this] { hideBpmEditor (true); };
        bpm->addChildComponent (e);
    }

    // The tempo in use, which may be the host's rather than the free one.
    bpmEditor->setText (juce::String (juce::roundToInt (processor.currentBpm.load())), true);

    const int half = juce::jmax (0, tempoEditorMinimumHeight - bpm->getHeight()) / 2;
    bpmEditor->setBounds (0, -half, bpm->getWidth(), bpm->getHeight() + 2 * half);
    bpmEditor->setVisible (true);
    bpmEditor->selectAll();
    bpmEditor->grabKeyboardFocus();

    // Only the editor's digits show meanwhile; the refresh leaves the readout alone.
    showText (*bpm, {});
}

void PluginEditor::hideBpmEditor (bool commit)
{
    // Hiding takes the focus away, which calls back here: the editor is already hidden then.
    if (bpmEditor == nullptr || ! bpmEditor->isVisible())
        return;

    if (commit)
    {
        const auto typed = bpmEditor->getText().trim();

        if (typed.isNotEmpty() && typed.containsOnly ("0123456789"))
        {
            // More than three digits past the leading zeros is above any tempo, however many.
            const auto digits = typed.trimCharactersAtStart ("0");
            setFreeTempo (digits.length() > 3 ? (float) maximumTempo : (float) digits.getIntValue());
        }
    }

    bpmEditor->setVisible (false);

    if (renderer != nullptr)
        if (auto* bpm = renderer->findElement ("bpm"))
            showText (*bpm, tempoText (processor));
}

//==============================================================================
void PluginEditor::toggleLock (std::atomic<bool>& lock, const char* elementName)
{
    const bool locked = flip (lock);
    notifyHostOfStateChange();

    if (renderer != nullptr)
        if (auto* element = renderer->findElement (elementName))
            showToggled (*element, locked);
}

void PluginEditor::toggleKeyboardDrawer()
{
    const bool open = ! processor.keyboardVisible.load();
    processor.keyboardVisible.store (open);
    processor.userSettings.keyboardVisible = open;
    processor.userSettings.save();

    if (renderer != nullptr)
    {
        if (auto* button = renderer->findElement ("keyboard_drawer_btn"))
            showToggled (*button, open);

        if (auto* drawer = renderer->findElement ("keyboard_drawer"))
            drawer->setVisible (open);
    }

    updateWindowForKeyboardDrawer (open);
}

void PluginEditor::resetEngine()
{
    // Requests only: the audio callback stops, silences every voice and rewinds at its next block,
    // so nothing it owns is written from here while a block may be running.
    processor.stopRequest.store (true);
    processor.requestEngineReset();
    processor.reloadSamples();
}

void PluginEditor::resetDrumDetails()
{
    processor.resetDrumDetailDefaults (selectedDrum);

    if (renderer != nullptr)
        if (auto* output = renderer->findElement ("output"))
            showText (*output, EditorTables::outputLabelForLane (processor, selectedDrum));
}
