#pragma once

#include "engine/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** Reading rules shared by the kit, beat and settings readers: pure functions of a parsed tree. */
namespace PresetXml
{
/** The global sound design in a beat's "SoundDesign" element, in file order, and the value each
    takes when its attribute is absent. */
constexpr int NUM_SOUND_DESIGN = (int) ParameterIds::numSoundDesignLevels;
inline constexpr const auto& SOUND_DESIGN_ATTRIBUTES = ParameterIds::soundDesignLevels;
constexpr float SOUND_DESIGN_DEFAULTS[NUM_SOUND_DESIGN] = { 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f };

/** First child whose tag equals the name ignoring letter case, or null. */
const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, juce::StringRef tag);

/** A float attribute; the fallback when it is absent or not finite. */
float readFloatAttribute (const juce::XmlElement& e, const char* name, float fallback);

/** The lane a "Lane" element names by its "index" attribute, or -1 when absent or not 0..9. */
int laneIndexOf (const juce::XmlElement& laneXml);

/** The kit reading rule: (lane, variation) of each "Lane" child with an "index" 0..9, in file
    order; the variation is empty when absent. */
std::vector<std::pair<int, juce::String>> readKitLanes (const juce::XmlElement& kit);
} // namespace PresetXml
