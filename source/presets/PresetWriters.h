#pragma once

#include "engine/DrumConstants.h"
#include "engine/ParameterIds.h"
#include "presets/PatternXml.h"
#include "presets/PresetXml.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** The kit and beat files as the program saves them, built from plain values. The program's own
    save and the factory-preset generator both build their files here, so the same state gives the
    same bytes. Needs juce_core only (the generator links nothing else). Any thread. */
namespace PresetWriters
{
/** A lane's fifteen drum details in file order, and the attribute each is stored under. */
constexpr int numDrumDetails = ParameterIds::numDrumDetails;
inline constexpr const auto& drumDetailAttributes = ParameterIds::drumDetailAttributes;

/** One lane of a kit, or of a beat's drum details. */
struct Lane
{
    std::array<float, numDrumDetails> details {}; // in drumDetailAttributes order, each in its own range
    int output = 0;                               // output bus, 0 the main one
    juce::String variation;
};

using Lanes = std::array<Lane, DrumConstants::NUM_LANES>;

/** A beat's global sound design. */
struct SoundDesign
{
    std::array<float, PresetXml::NUM_SOUND_DESIGN> levels {}; // in PresetXml::SOUND_DESIGN_ATTRIBUTES order
    int reverbType = 0;
    juce::String reverbIRName; // not written when empty
    float swingAmount = 0.0f;
    int swingDivision = 2;
    float playbackSpeed = 1.0f;
};

/** A "Kit": its name, then a "Lane" per lane. */
std::unique_ptr<juce::XmlElement> makeKit (const juce::String& name, const Lanes& lanes);

/** A "Beat": its name and kit, then "SoundDesign", "DrumDetails" (a "Lane" per lane) and "Pattern". */
std::unique_ptr<juce::XmlElement> makeBeat (const juce::String& name, const juce::String& kitName,
                                            const SoundDesign& soundDesign, const Lanes& lanes,
                                            const PatternXml::Bars& pattern);
} // namespace PresetWriters
