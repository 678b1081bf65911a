#pragma once

#include "engine/DrumConstants.h"
#include "presets/PatternXml.h"
#include "presets/PresetWriters.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

/** Kit and beat files written by the instrument's own writers (presets/PresetWriters), so a factory
    preset is the same bytes the instrument's save writes for that state; this adds the authoring
    defaults and the fill beat's bar names. */
namespace zorv::content
{
/** One drum-details "Lane": fifteen parameter values in their own ranges, the output bus, the variation. */
struct LaneDetails
{
    float punch = 0.5f, grit = 0.5f, bloom = 0.5f, pan = 0.0f, tune = 0.0f;
    float eqLow = 0.0f, eqMid = 0.0f, eqHi = 0.0f;
    float eqLowFreq = 0.1464f, eqMidFreq = 0.5073f, eqHiFreq = 0.9484f;
    float attack = 0.5f, sustain = 0.5f, tighten = 0.0f, reverb = 0.0f;
    int output = 0;
    juce::String variation;
};

using DrumDetails = std::array<LaneDetails, DrumConstants::NUM_LANES>;
using Variations = std::array<const char*, DrumConstants::NUM_LANES>;

/** Every lane at its parameter defaults (pans from DrumConstants::DEFAULT_PAN) with the given drums. */
DrumDetails makeDefaultDrumDetails (const Variations& variations);

/** The global values a beat carries; defaults are the parameter defaults. */
struct SoundDesign
{
    float punch = 0.5f, grit = 0.5f, bloom = 0.5f;
    float distress = 0.0f, saturation = 0.0f, flanger = 0.0f, reverb = 0.0f;
    juce::String reverbIRName { "Flutter" }; // one of getImpulseNames()
    float swingAmount = 0.0f;
    int swingDivision = 2;
    float playbackSpeed = 1.0f;
};

/** Display names of the embedded impulse responses in the order the instrument lists them
    (code-point order), so a name's position is its "reverbType". */
const juce::StringArray& getImpulseNames();

std::unique_ptr<juce::XmlElement> makeKit (const juce::String& name, const DrumDetails& details);

/** A "Beat" with "SoundDesign", "DrumDetails" and "Pattern". Bars whose entry in barNames is not empty
    also get a "name" (only the fill beat uses that). */
std::unique_ptr<juce::XmlElement> makeBeat (const juce::String& name, const juce::String& kit,
                                            const SoundDesign& soundDesign, const DrumDetails& details,
                                            const PatternXml::Bars& bars, const juce::StringArray& barNames = {});

/** Writes the element in the framework's default text form, creating parent folders. */
bool writeXmlFile (const juce::XmlElement& xml, const juce::File& file, juce::String& error);

/** Rounds to three decimals, so authored values stay short and exact in the files. */
float roundTo3 (double value) noexcept;
} // namespace zorv::content
