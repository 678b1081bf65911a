// The selected drum: its fifteen detail knobs (rebound, not rebuilt, when another drum is chosen),
// the punch/grit/bloom link, the drum tabs with their mute and solo gestures, and the page on view.
#include "editor/PluginEditor.h"

#include "editor/EditorTables.h"

#include <cmath>

namespace
{
/** The linked microphone levels: parameter bases and their knobs, punch, grit, bloom. */
constexpr const char* linkBases[3] = { "punch", "grit", "bloom" };
constexpr const char* linkKnobs[3] = { "drum_punch", "drum_grit", "drum_bloom" };

juce::String laneParameterID (const char* base, int lane) { return juce::String (base) + "_" + juce::String (lane); }
} // namespace

//==============================================================================
void PluginEditor::rebindDrumKnobs()
{
    if (renderer == nullptr)
        return;

    // The attachments set the knobs to the new drum's levels: that is no drag, so nothing links.
    const juce::ScopedValueSetter<bool> quiet (macroGuard, true);

    while (! drumAttachments.empty())
        drumAttachments.pop_back();

    for (const auto& row : EditorTables::drumKnobs)
    {
        auto* knob = renderer->getSlider (row.knob);
        auto* parameter = processor.parameters.getParameter (laneParameterID (row.parameterBase, selectedDrum));

        if (knob == nullptr || parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        knob->setRange (range.start, range.end, range.interval);
        knob->setDoubleClickReturnValue (true, range.start + parameter->getDefaultValue() * (range.end - range.start));
        drumAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, parameter->paramID, *knob));
        componentToParamIndex[knob] = parameter->getParameterIndex();
    }

    for (int i = 0; i < 3; ++i)
    {
        if (auto* knob = renderer->getSlider (linkKnobs[i]))
            knob->onValueChange = [this, i] { macroLinkChanged (i); };

        if (auto* parameter = processor.parameters.getParameter (laneParameterID (linkBases[i], selectedDrum)))
            lastMacroValues[i] = parameter->getValue();
    }
}

void PluginEditor::macroLinkChanged (int linkIndex)
{
    if (renderer == nullptr || macroGuard || ! juce::isPositiveAndBelow (linkIndex, 3))
        return;

    auto* knob = renderer->getSlider (linkKnobs[linkIndex]);
    auto* parameter = processor.parameters.getParameter (laneParameterID (linkBases[linkIndex], selectedDrum));

    if (knob == nullptr || parameter == nullptr)
        return;

    // The attachment has already written the knob's new level. Every change is remembered, so the
    // first step of a drag measures from the level the knob had when the drag started, whatever
    // moved it meanwhile (a preset, a reset, automation, a drag while the link was off).
    const float level = parameter->getValue();
    const float delta = level - lastMacroValues[linkIndex];
    lastMacroValues[linkIndex] = level;

    // Only the user's own drag of this knob moves the other two.
    if (! processor.micLinkEnabled.load() || ! isHeldByMouse (*knob) || std::abs (delta) < 1.0e-6f)
        return;

    const juce::ScopedValueSetter<bool> writing (macroGuard, true);

    for (int other = 0; other < 3; ++other)
    {
        if (other == linkIndex)
            continue;

        auto* linked = processor.parameters.getParameter (laneParameterID (linkBases[other], selectedDrum));

        if (linked == nullptr)
            continue;

        // Moved by the same amount, so the offsets between the levels hold until one meets a bound.
        const float moved = juce::jlimit (0.0f, 1.0f, linked->getValue() + delta);
        linked->beginChangeGesture();
        linked->setValueNotifyingHost (moved);
        linked->endChangeGesture();
        lastMacroValues[other] = moved;
    }
}

void PluginEditor::showSelectedDrum (int lane)
{
    selectedDrum = lane;
    processor.selectedDrumLane.store (lane);
    rebindDrumKnobs();

    if (renderer == nullptr)
        return;

    for (int tabLane = 0; tabLane < DrumConstants::NUM_LANES; ++tabLane)
    {
        if (auto* tab = renderer->findElement (EditorTables::drumTabs[tabLane]))
        {
            tab->toggled = tabLane == lane;
            tab->updateFrameFromState();
        }
    }

    if (auto* output = renderer->findElement ("output"))
    {
        const auto label = EditorTables::outputLabelForLane (processor, lane);

        if (output->textContent != label)
        {
            output->textContent = label;
            output->repaint();
        }
    }
}

//==============================================================================
juce::RangedAudioParameter* PluginEditor::getMuteParam (int lane) const
{
    if (! juce::isPositiveAndBelow (lane, DrumConstants::NUM_LANES))
        return nullptr;

    return processor.parameters.getParameter ("mute_" + juce::String (lane));
}

void PluginEditor::setMute (int lane, bool muted)
{
    if (auto* mute = getMuteParam (lane))
    {
        mute->beginChangeGesture();
        mute->setValueNotifyingHost (muted ? 1.0f : 0.0f);
        mute->endChangeGesture();
    }
}

void PluginEditor::drumTabClicked (int lane)
{
    // Choosing a silenced drum brings every drum back, so the one chosen is heard.
    if (auto* mute = getMuteParam (lane); mute != nullptr && mute->getValue() > 0.5f)
        for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
            setMute (i, false);

    showSelectedDrum (lane);
}

void PluginEditor::drumTabDoubleClicked (int lane)
{
    const auto isMuted = [this] (int i) {
        auto* mute = getMuteParam (i);
        return mute != nullptr && mute->getValue() > 0.5f;
    };

    // The only drum playing: the solo ends.
    if (! isMuted (lane))
    {
        int muted = 0;

        for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
            muted += isMuted (i) ? 1 : 0;

        if (muted == DrumConstants::NUM_LANES - 1)
        {
            for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
                setMute (i, false);
            return;
        }
    }

    for (int i = 0; i < DrumConstants::NUM_LANES; ++i)
        setMute (i, i != lane);
}

void PluginEditor::linkToggled (bool on)
{
    processor.micLinkEnabled.store (on);
    notifyHostOfStateChange();
}

void PluginEditor::pageChanged (const juce::String& page)
{
    hideAllSaveDialogs();
    processor.currentPage = page;
}

void PluginEditor::notifyHostOfStateChange()
{
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
