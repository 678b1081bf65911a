#include "editor/PluginEditor.h"

// The step lanes report every edit here; the pattern of the bar on show is written one 32-bit field
// at a time (the audio thread reads it meanwhile without a lock), and the lane keeps showing what
// it reported, so nothing is copied back into it.

namespace
{
/** The lane pattern an edit of (lane, step) writes to in the bar on show, or null when an index is
    out of range (the edit is then dropped, the check that follows it still runs). */
LanePattern* editedLane (PluginProcessor& processor, int lane, int step)
{
    const int bar = processor.currentBar.get();

    if (! DrumConstants::isValidLane (lane) || ! juce::isPositiveAndBelow (step, DrumConstants::MAX_STEPS)
        || ! DrumConstants::isValidBar (bar))
        return nullptr;

    return &processor.pattern[bar].lanes[lane];
}
} // namespace

void PluginEditor::wireStepLane (StepLane& lane, int laneIndex)
{
    lane.onValueChanged = [this, laneIndex] (int step, int substep, float value) {
        stepValueChanged (laneIndex, step, substep, value);
    };
    lane.onSubstepCountChanged = [this, laneIndex] (int step, int count) { substepCountChanged (laneIndex, step, count); };
    lane.onArticulationChanged = [this, laneIndex] (int step, int articulation) {
        articulationChanged (laneIndex, step, articulation);
    };
    lane.onEditFinished = [this] { stepEditFinished(); };
    lane.onMenuOpening = [this] { hideAllSaveDialogs(); };
    lane.onPreview = [this] (int previewLane, int step, int substep) { previewStep (previewLane, step, substep); };
}

void PluginEditor::stepValueChanged (int lane, int step, int substep, float value)
{
    // No check here: a drag reports many values, and the lane's edit-finished ends the gesture.
    auto* target = editedLane (processor, lane, step);

    if (target == nullptr || ! juce::isPositiveAndBelow (substep, DrumConstants::MAX_SUBSTEPS))
        return;

    auto& data = target->steps[step][substep];

    switch (processor.laneStepType[lane].get())
    {
        case 0:
            data.velocity = clampFinite (value, 0.0f, 1.0f);
            break;
        case 1:
            data.feel = clampFinite (value, -1.0f, 1.0f);
            break;
        case 2:
            data.spread = clampFinite (value, -1.0f, 1.0f);
            break;
        case 3:
            data.tune = clampFinite (value, -1.0f, 1.0f);
            break;
        default:
            break;
    }
}

void PluginEditor::substepCountChanged (int lane, int step, int count)
{
    if (auto* target = editedLane (processor, lane, step))
        target->numSubsteps[step] = juce::jlimit (1, DrumConstants::MAX_SUBSTEPS, count);

    checkModifiedAndNotifyHost();
}

void PluginEditor::articulationChanged (int lane, int step, int articulation)
{
    // The lane's menu offers only the drum's articulations; the pattern field keeps itself in range.
    if (auto* target = editedLane (processor, lane, step))
        target->articulation[step] = juce::jmax (0, articulation);

    checkModifiedAndNotifyHost();
}

void PluginEditor::stepEditFinished() { checkModifiedAndNotifyHost(); }

void PluginEditor::previewStep (int lane, int step, int substep)
{
    // While the sequencer runs the click only edits: the beat itself plays the lane.
    if (processor.isPlaying.load())
        return;

    const int bar = processor.currentBar.get();

    // Read from the pattern, not the lane: the hit's velocity whatever field the lane shows.
    const auto& data = processor.getStepData (bar, lane, step, substep);
    const float velocity = data.velocity.get();

    if (! (velocity > 0.001f))
        return;

    AuditionQueue::Hit hit;
    hit.lane = lane;
    hit.velocity = juce::jlimit (1, 127, (int) (velocity * 127.0f));
    hit.articulation = processor.pattern[bar].lanes[lane].articulation[step].get();
    hit.spread = data.spread.get();
    hit.tune = data.tune.get();

    // A full ring drops the audition: the ones waiting are already more than anyone hears.
    processor.auditionQueue.push (hit);
}

void PluginEditor::checkModifiedAndNotifyHost()
{
    processor.checkBeatModified();
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
