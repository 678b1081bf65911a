/*
 * Applies parsed beat data and kit identity to the processor. Levels, reverb type and lane details
 * go through tracked parameters, so the host hears of each change, while swing, playback speed,
 * kit fields and the pattern are set directly on the processor. Attribute reading is left to
 * PresetXml, so sound design and lane details share its fallback rules. The methods don't call
 * each other; the caller chooses which parts to apply.
 */
#include "presets/PresetApplier.h"

#include "engine/PluginProcessor.h"
#include "presets/PatternXml.h"
#include "presets/PresetNames.h"
#include "presets/PresetXml.h"
#include "common/TextNumbers.h"

namespace
{
// Must stay outside 0 to NUM_SOUND_DESIGN - 1, the slots the loop in applySoundDesign fills.
constexpr int reverbTypeIndex = 7; // in TrackedParams::global, after the sound design

/** Sets a parameter to a value in its own range (the parameter limits it), telling the host. */
void setTrackedParam (const PluginProcessor::TrackedParam& p, float value)
{
    if (p.parameter != nullptr)
        p.parameter->setValueNotifyingHost (p.parameter->convertTo0to1 (value));
}
} // namespace

void PresetApplier::applySoundDesign (const juce::XmlElement& soundDesign)
{
    auto& p = processor;
    const auto& params = p.getTrackedParams();

    for (int i = 0; i < PresetXml::NUM_SOUND_DESIGN; ++i)
        setTrackedParam (params.global[i], PresetXml::readFloatAttribute (soundDesign, PresetXml::SOUND_DESIGN_ATTRIBUTES[i],
                                                                          PresetXml::SOUND_DESIGN_DEFAULTS[i]));

    // The name takes precedence over the stored number, which is used only when the lookup gives a
    // negative index.
    int reverbType = p.findIRIndex (soundDesign.getStringAttribute ("reverbIRName"));
    if (reverbType < 0)
        reverbType = TextNumbers::parseLeadingInt (soundDesign.getStringAttribute ("reverbType"));

    setTrackedParam (params.global[reverbTypeIndex], (float) reverbType);

    p.setSwingAmount (PresetXml::readFloatAttribute (soundDesign, "swingAmount", 0.0f));

    // The division holds only 0..3; the stored value is clamped to that.
    p.swingDivision = soundDesign.hasAttribute ("swingDivision")
                          ? TextNumbers::parseLeadingInt (soundDesign.getStringAttribute ("swingDivision"))
                          : 2;

    // A stored 3.0 becomes 2.0 and an absent value gives 1.0; non-finite input has already become
    // the fallback before the limit is applied.
    p.playbackSpeed = juce::jlimit (0.5f, 2.0f, PresetXml::readFloatAttribute (soundDesign, "playbackSpeed", 1.0f));
}

void PresetApplier::applyDrumDetails (const juce::XmlElement& drumDetails, LaneNames* variationsOut)
{
    const auto& params = processor.getTrackedParams();

    for (const auto* laneXml : drumDetails.getChildIterator())
    {
        if (laneXml->getTagName() != "Lane")
            continue;

        const int lane = PresetXml::laneIndexOf (*laneXml);
        // This check must come before lane is used, as it indexes both params.drum and
        // variationsOut.
        if (lane < 0)
            continue;

        for (int i = 0; i < PluginProcessor::NUM_DRUM_DETAILS; ++i)
        {
            const auto& p = params.drum[lane][i];
            if (p.parameter == nullptr)
                continue;

            // Absent and non-finite values both give the parameter's default.
            const float fallback = p.parameter->convertFrom0to1 (p.parameter->getDefaultValue());
            setTrackedParam (p, PresetXml::readFloatAttribute (*laneXml, PluginProcessor::DRUM_DETAIL_ATTRIBUTES[i], fallback));
        }

        const auto variation = laneXml->getStringAttribute ("variation");

        // An empty variation leaves the lane's entry in variationsOut as the caller set it, so the
        // caller must fill the array with sensible starting values.
        if (variation.isEmpty())
            continue;

        if (variationsOut != nullptr)
            (*variationsOut)[(size_t) lane] = variation;
        else
            processor.sampleManager.loadVariation (lane, variation, true);
    }
}

void PresetApplier::applyBeatPattern (const juce::XmlElement& beat)
{
    // Resetting before the lookup means a beat without a "Pattern" child ends with the reset
    // pattern, not the previous beat's notes.
    PatternXml::resetForLoad (processor.pattern);

    if (const auto* patternXml = PresetXml::findChildIgnoringCase (beat, "Pattern"))
        PatternXml::read (*patternXml, processor.pattern);
}

void PresetApplier::markKitMissing (const juce::String& kitName)
{
    const auto& suffix = PluginProcessor::missingKitSuffix;
    // A name that already carries the suffix is kept, so marking the same kit twice doesn't
    // lengthen it.
    processor.currentKitName = kitName.endsWith (suffix) ? kitName : kitName + suffix;
    processor.currentKitFile = juce::File();
    processor.kitModified.store (true);
}

void PresetApplier::setCurrentKitFile (const juce::File& kitFile)
{
    // The 4 cuts ".kit": "Rock/Tight.kit" below the kits folder becomes "Rock/Tight".
    processor.currentKitName = PresetNames::presetNameFor (kitFile, processor.getKitsDirectory(), 4);
    processor.currentKitFile = kitFile;
}
