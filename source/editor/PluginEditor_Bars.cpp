// The beatmaker page's bar tools: the eight bar buttons, clearing, copying and pasting whole bars,
// and the playback speed. The audio thread reads the pattern meanwhile without a lock, so a bar is
// copied one 32-bit field at a time (each a single store), never as one struct assignment.
#include "editor/PluginEditor.h"

#include "editor/ElementUpdates.h"

#include "editor/EditorTables.h"

using ElementUpdates::showText;
using ElementUpdates::showToggled;

namespace
{

/** Copies a bar field by field: counts, articulations and every substep's four values. A block
    running meanwhile may see part of the old bar and part of the new one, never a torn field. */
void copyBar (const BarPattern& from, BarPattern& to) noexcept
{
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto& source = from.lanes[lane];
        auto& target = to.lanes[lane];

        for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
        {
            target.numSubsteps[step].set (source.numSubsteps[step].get());
            target.articulation[step].set (source.articulation[step].get());

            for (int substep = 0; substep < DrumConstants::MAX_SUBSTEPS; ++substep)
            {
                const auto& in = source.steps[step][substep];
                auto& out = target.steps[step][substep];
                out.velocity.set (in.velocity.get());
                out.feel.set (in.feel.get());
                out.spread.set (in.spread.get());
                out.tune.set (in.tune.get());
            }
        }

        target.numSteps.set (source.numSteps.get());
    }
}
} // namespace

//==============================================================================
void PluginEditor::barButtonClicked (int bar)
{
    processor.currentBar.set (bar);
    processor.notifyStateListeners (PluginProcessor::StateChangeType::everything);

    // While playing, the engine switches to the bar at its next block.
    if (processor.isPlaying.load())
        processor.playRequestBar.exchange (bar);

    if (renderer == nullptr)
        return;

    for (int k = 0; k < DrumConstants::NUM_BARS; ++k)
        if (auto* button = renderer->findElement ("btn_bar" + juce::String (k + 1)))
            showToggled (*button, k == bar);
}

//==============================================================================
void PluginEditor::clearShownBar()
{
    // The processor re-checks the beat and notifies the pattern change itself.
    processor.clearBar (processor.currentBar.get());

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        syncStepLaneData (lane);

    notifyHostOfStateChange();
}

void PluginEditor::clearAllBars()
{
    processor.clearAllSteps();

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        syncStepLaneData (lane);

    notifyHostOfStateChange();
}

void PluginEditor::copyShownBar()
{
    const int bar = processor.currentBar.get();

    if (! juce::isPositiveAndBelow (bar, DrumConstants::NUM_BARS))
        return;

    copyBar (processor.pattern[bar], processor.barClipboard);
    processor.barClipboardValid = true;
}

void PluginEditor::pasteOverShownBar()
{
    const int bar = processor.currentBar.get();

    if (juce::isPositiveAndBelow (bar, DrumConstants::NUM_BARS) && processor.barClipboardValid)
    {
        copyBar (processor.barClipboard, processor.pattern[bar]);
        processor.checkBeatModified();
        processor.notifyStateListeners (PluginProcessor::StateChangeType::pattern);
    }

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        syncStepLaneData (lane);

    notifyHostOfStateChange();
}

//==============================================================================
void PluginEditor::setPlaybackSpeed (int index)
{
    if (! juce::isPositiveAndBelow (index, EditorTables::numSpeeds))
        return;

    processor.playbackSpeed.set (juce::jmin (2.0f, EditorTables::speedButtons[index].speed));
    processor.checkBeatModified();
    notifyHostOfStateChange();

    if (renderer == nullptr)
        return;

    for (int i = 0; i < EditorTables::numSpeeds; ++i)
        if (auto* button = renderer->findElement (EditorTables::speedButtons[i].element))
            showToggled (*button, i == index);
}
