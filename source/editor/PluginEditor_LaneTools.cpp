// The tools beside each step lane: the lane name mutes and solos (and paints mutes by dragging),
// copy and paste move a whole lane, reset and dice rewrite one lane or sweep across several, the
// step-fill menu copies a lane from the embedded fill beat, and the knob sets the step count.
// Every tool edits the bar on show and ends with the beat's modified check.
#include "editor/PluginEditor.h"

#include "common/SafeXml.h"
#include "editor/EditorTables.h"
#include "ui/PointerState.h"
#include "ui/ResourceTables.h"

namespace
{
/** An embedded engine file parsed as XML, or null when it is missing or does not parse. */
std::unique_ptr<juce::XmlElement> parseEmbedded (const char* fileName)
{
    const auto text = ResourceTables::findByFileName (ResourceTables::engineTable(), fileName).asText();
    // Callers take null as nothing to use: dice falls back to random values and the fill menu does
    // not open.
    return text.isNotEmpty() ? SafeXml::parse (text) : nullptr;
}

using DrumConstants::isValidBar;
} // namespace

//==============================================================================
void PluginEditor::wireLaneTools (int lane)
{
    const auto index = (size_t) lane;

    if (auto* name = wiredElement (EditorTables::laneElement (lane, "name")))
    {
        // The press does the work. The click only ends the gesture, so a later drag cannot go on
        // painting with this press's state.
        name->onMouseDown = [this, lane] (FigmaElement*, const juce::MouseEvent& e) { laneNamePressed (lane, e); };
        name->onMouseDrag = [this] (FigmaElement*, const juce::MouseEvent& e) { laneNameDragged (e); };
        name->onClick = [this] (FigmaElement*, const juce::MouseEvent&) { nameDrag.active = false; };
    }

    // Shared by both button rows, since only one sweep is held at a time.
    const auto endSweep = [this] (FigmaElement*, const juce::MouseEvent&) { laneSweep = {}; };

    if (auto* reset = resetButtons[index])
    {
        reset->onMouseDown = [this, lane] (FigmaElement*, const juce::MouseEvent& e) {
            laneButtonPressed (LaneButtonAction::reset, lane, e);
        };
        // Each row passes its own buttons, so the drag is tested against that row only; which
        // action runs comes from the sweep begun at the press.
        reset->onMouseDrag = [this] (FigmaElement*, const juce::MouseEvent& e) { handleLaneButtonDrag (e, resetButtons); };
        reset->onClick = endSweep;
    }

    if (auto* dice = diceButtons[index])
    {
        dice->onMouseDown = [this, lane] (FigmaElement*, const juce::MouseEvent& e) {
            laneButtonPressed (LaneButtonAction::dice, lane, e);
        };
        dice->onMouseDrag = [this] (FigmaElement*, const juce::MouseEvent& e) { handleLaneButtonDrag (e, diceButtons); };
        dice->onClick = endSweep;
    }

    if (auto* fill = stepfillButtons[index])
        fill->onMouseDown = [this, lane] (FigmaElement* element, const juce::MouseEvent&) { showStepfillMenu (lane, element); };

    // Runs only for changes that send a notification. Code that moves this knob to follow the
    // pattern must pass dontSendNotification, or it ends up here as if the user had turned it.
    if (auto* steps = wiredSlider (EditorTables::laneElement (lane, "numsteps")))
        steps->onValueChange = [this, lane, steps] { stepCountChanged (lane, (int) steps->getValue()); };
}

//==============================================================================
// Mute and solo by name.
bool PluginEditor::isLaneMuted (int lane) const
{
    auto* mute = getMuteParam (lane);
    // A lane without a mute parameter counts as audible.
    return mute != nullptr && mute->getValue() > 0.5f;
}

// With shift the press toggles one lane and starts painting that state; without it the press sets
// the mutes of all lanes at once, as a solo or the end of one.
void PluginEditor::laneNamePressed (int lane, const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown())
    {
        // Toggles this lane and paints its new state over every name the drag then enters.
        const bool muted = ! isLaneMuted (lane);
        setMute (lane, muted);
        nameDrag = { true, true, muted, lane };
        return;
    }

    // Read before any mute is changed, because the choice below depends on the state at the press.
    bool anyMuted = false;

    for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
        anyMuted = anyMuted || isLaneMuted (i);

    // A muted lane, or the first press on an all-audible beat, solos; otherwise the solo ends.
    const bool solo = isLaneMuted (lane) || ! anyMuted;

    // From an all-audible beat, pressing lane 2 mutes every lane but 2. Pressing lane 5 then moves
    // the solo there, since 5 is muted; pressing 5 again finds it audible with others muted, so
    // solo is false and every mute is cleared, including those painted by hand.
    for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
        setMute (i, solo && i != lane);

    // Paint mode is off, so a plain drag unmutes each further name it enters and adds those lanes
    // to the solo.
    nameDrag = { true, false, false, lane };
}

void PluginEditor::laneNameDragged (const juce::MouseEvent& e)
{
    if (! nameDrag.active || renderer == nullptr)
        return;

    // The event's position is relative to the component it came from, so it is mapped to the root,
    // where the names' areas are compared with it.
    const auto point = renderer->root.getLocalPoint (e.eventComponent, e.position).toInt();

    for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
    {
        // The lane handled last is left alone while the pointer stays on its name. Going from 3 to
        // 4 and back sets 3 again, because 4 was the last by then.
        if (i == nameDrag.lastLane)
            continue;

        auto* name = renderer->findElement (EditorTables::laneElement (i, "name"));

        if (name == nullptr || ! renderer->root.getLocalArea (name, name->getLocalBounds()).contains (point))
            continue;

        nameDrag.lastLane = i;
        setMute (i, nameDrag.paintMode && nameDrag.paintValue);
        return;
    }
}

//==============================================================================
// Copy and paste.
void PluginEditor::copyLane (int lane)
{
    const int bar = processor.currentBar.get();
    const int stepType = DrumConstants::isValidLane (lane) ? processor.laneStepType[lane].get() : 0;

    if (isValidBar (bar) && DrumConstants::isValidLane (lane))
    {
        laneClipboard = std::make_unique<LaneEdits::LaneClipboard> (
            LaneEdits::copyLane (processor.pattern[bar].lanes[lane], lane, stepType));
    }
    else
    {
        // A copy that has no lane to read still replaces the clipboard, so a later paste never
        // brings back an older copy.
        laneClipboard = std::make_unique<LaneEdits::LaneClipboard>();
        laneClipboard->sourceLane = lane;
        laneClipboard->stepType = stepType;
    }
}

// Pastes into the bar on show, which may differ from the bar copied from. The step count goes
// through the processor first, then the steps are written, and the lane's copy is refreshed last.
void PluginEditor::pasteLane (int lane)
{
    if (laneClipboard == nullptr)
        return;

    const int bar = processor.currentBar.get();
    processor.setNumSteps (bar, lane, laneClipboard->content.numSteps);

    // The direct indexing below needs both values in range.
    if (! isValidBar (bar) || ! DrumConstants::isValidLane (lane))
    {
        checkModifiedAndNotifyHost();
        return;
    }

    LaneEdits::pasteLane (processor.pattern[bar].lanes[lane], lane, *laneClipboard);

    // The lane now shows and edits the field that was pasted.
    const int stepType = juce::jlimit (0, 3, laneClipboard->stepType);
    // Must be stored before the sync, which reads the step type to choose the field the lane
    // shows.
    processor.laneStepType[lane] = stepType;
    notifyHostOfStateChange();
    syncStepLaneData (lane);

    if (renderer != nullptr)
    {
        // The sync refreshes only the step lane, so the menu's label has to be changed here.
        if (auto* menu = renderer->findElement (EditorTables::laneElement (lane, "param_menu")))
        {
            menu->textContent = EditorTables::stepTypeLabel (stepType);
            menu->repaint();
        }
    }

    checkModifiedAndNotifyHost();
}

//==============================================================================
// Reset and dice, on one lane or swept across several.
void PluginEditor::laneButtonPressed (LaneButtonAction action, int lane, const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown())
    {
        // Every lane is done at once, so no sweep is left active for a following drag to repeat
        // the action.
        laneSweep = {};

        for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
            executeLaneButtonAction (action, i);

        return;
    }

    executeLaneButtonAction (action, lane);
    // The pressed lane counts as already done. The height is kept in screen coordinates because
    // the drag compares it with the buttons' screen bounds.
    laneSweep = { true, action, lane, (float) e.getScreenY() };
}

void PluginEditor::handleLaneButtonDrag (const juce::MouseEvent& e,
                                         const std::array<FigmaElement*, DrumConstants::NUM_LANES>& buttons)
{
    if (! laneSweep.active)
        return;

    // Every button the pointer passed over since the last event, even when it moved fast.
    const auto y = (float) e.getScreenY();
    const float low = juce::jmin (laneSweep.lastScreenY, y);
    const float high = juce::jmax (laneSweep.lastScreenY, y);
    laneSweep.lastScreenY = y;

    for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
    {
        auto* button = buttons[(size_t) i];

        if (i == laneSweep.lastLane || button == nullptr)
            continue;

        const auto bounds = button->getScreenBounds();

        // Only the height counts, so the pointer may stray sideways. A move from 300 to 420 in one
        // event takes in buttons at 320 to 340 and 360 to 380, and both lanes get the action.
        if ((float) bounds.getBottom() >= low && (float) bounds.getY() <= high)
        {
            laneSweep.lastLane = i;
            executeLaneButtonAction (laneSweep.action, i);
        }
    }
}

// The bar is read anew on each call, so a sweep that goes on after the bar on show has changed
// edits the new bar.
void PluginEditor::executeLaneButtonAction (LaneButtonAction action, int lane)
{
    const int bar = processor.currentBar.get();

    if (isValidBar (bar) && DrumConstants::isValidLane (lane))
    {
        if (action == LaneButtonAction::reset)
            LaneEdits::resetLane (processor.pattern[bar].lanes[lane], lane, processor.laneStepType[lane].get());
        else if (action == LaneButtonAction::dice)
            diceLane (bar, lane);
    }

    syncStepLaneData (lane);
    checkModifiedAndNotifyHost();
}

// Needs a valid bar and lane, which the caller has checked. A lane from the pool is preferred;
// without a pool or a matching lane, the values are randomised for the lane's step type.
void PluginEditor::diceLane (int bar, int lane)
{
    // Parsed once per processor: a reopened editor dices from the same tree.
    if (processor.dicePool == nullptr)
        processor.dicePool = parseEmbedded ("dice_pool.xml");

    auto& target = processor.pattern[bar].lanes[lane];
    LaneEdits::DicePick pick;

    if (processor.dicePool != nullptr)
        pick = LaneEdits::pickDiceLane (*processor.dicePool, lane, processor.lastDicedBeat, laneRandom);

    if (pick.lane != nullptr)
    {
        LaneEdits::storeLane (target, LaneEdits::readLane (*pick.lane, lane, true), true);
        // Handed to the next pick. It lives in the processor, so it carries over from lane to lane
        // in a sweep and to a reopened editor.
        processor.lastDicedBeat = pick.beatName;
    }
    else
    {
        LaneEdits::randomiseLane (target, processor.laneStepType[lane].get(), laneRandom);
    }

    processor.notifyStateListeners (PluginProcessor::StateChangeType::pattern);
}

//==============================================================================
// Step counts.
void PluginEditor::stepCountChanged (int lane, int count)
{
    const int bar = processor.currentBar.get();

    // The slider's callback brings no mouse event, so the modifier is read from the pointer state
    // at this moment.
    if (PointerState::getModifiers().isShiftDown())
    {
        // Shift sets every lane and moves the other knobs along, without their handlers.
        for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
        {
            const int current = isValidBar (bar) ? processor.pattern[bar].lanes[i].numSteps.get() : DrumConstants::DEFAULT_NUM_STEPS;

            // Lanes that already have this count are neither written nor redrawn.
            if (count != current)
            {
                processor.setNumSteps (bar, i, count);
                syncStepLaneData (i);
            }

            // The turned knob already shows the count. Notifying the others would call this method
            // again for each of them with shift still held.
            if (i != lane && renderer != nullptr)
                if (auto* knob = renderer->getSlider (EditorTables::laneElement (i, "numsteps")))
                    knob->setValue (count, juce::dontSendNotification);
        }
    }
    else
    {
        // The pattern is changed before the sync, which reads the count back from it.
        processor.setNumSteps (bar, lane, count);
        syncStepLaneData (lane);
    }

    checkModifiedAndNotifyHost();
}

//==============================================================================
// Step fills.
void PluginEditor::showStepfillMenu (int lane, juce::Component* element)
{
    // Kept after the first successful parse; a failed one is tried again the next time the menu is
    // asked for.
    if (stepfillsBeat == nullptr)
        stepfillsBeat = parseEmbedded ("Stepfills.beat");

    if (stepfillsBeat == nullptr || element == nullptr || renderer == nullptr)
        return;

    auto items = LaneEdits::stepfillItems (*stepfillsBeat);

    if (items.empty())
        return;

    hideAllSaveDialogs();

    // The modal manager owns the menu once it is shown.
    auto* menu = new DropdownMenu();
    menu->openUpwards = true;
    // The menu can outlive the editor, so the handler holds a pointer that turns null when the
    // editor is deleted.
    menu->onSelect = [editor = juce::Component::SafePointer<PluginEditor> (this), lane] (int id, bool) {
        if (editor != nullptr)
            editor->applyStepfill (lane, id);
    };
    menu->showAt (element->getScreenBounds().getTopLeft(), items, renderer->uiScale, false, this);
}

// The id is looked up again in the fill beat, and one that names no bar changes nothing.
void PluginEditor::applyStepfill (int lane, int id)
{
    const auto* fillBar = stepfillsBeat != nullptr ? LaneEdits::stepfillBar (*stepfillsBeat, id) : nullptr;

    if (fillBar == nullptr)
        return;

    // The bar on show when the choice is made, whatever played meanwhile.
    const int bar = processor.currentBar.get();

    // A fill bar without this lane leaves the pattern as it is; the knob and the lane are still
    // refreshed below.
    if (const auto* laneXml = LaneEdits::laneOfBar (*fillBar, lane))
    {
        const auto content = LaneEdits::readLane (*laneXml, lane, false);
        processor.setNumSteps (bar, lane, content.numSteps);

        if (isValidBar (bar) && DrumConstants::isValidLane (lane))
            LaneEdits::storeLane (processor.pattern[bar].lanes[lane], content, false);
    }

    if (renderer != nullptr)
    {
        if (auto* knob = renderer->getSlider (EditorTables::laneElement (lane, "numsteps")))
        {
            const bool inRange = isValidBar (bar) && DrumConstants::isValidLane (lane);
            // Shows the count the pattern now holds, not the one the fill asked for, and sends no
            // notification, so stepCountChanged does not run and, with shift held, spread the
            // count to every lane.
            knob->setValue (inRange ? processor.pattern[bar].lanes[lane].numSteps.get() : DrumConstants::DEFAULT_NUM_STEPS,
                            juce::dontSendNotification);
        }
    }

    syncStepLaneData (lane);
    checkModifiedAndNotifyHost();
}
