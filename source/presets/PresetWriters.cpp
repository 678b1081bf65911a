/*
 * Builds kit and beat XML trees in memory from plain values, leaving the writing to disk to the
 * caller. Both kinds share addLanes, so a lane looks the same in a kit as in a beat's drum
 * details. Attribute names come from the tables the readers use, which keeps both sides in step.
 */
#include "presets/PresetWriters.h"

namespace PresetWriters
{
namespace
{
void addLanes (juce::XmlElement& parent, const Lanes& lanes)
{
    for (int index = 0; index < DrumConstants::NUM_LANES; ++index)
    {
        const auto& lane = lanes[(size_t) index];
        auto* laneXml = parent.createNewChildElement ("Lane");
        // Readers place a lane by this number, not by its position, and skip a "Lane" without it.
        laneXml->setAttribute ("index", index);

        // Widened to double: the files keep the float's exact value.
        for (int i = 0; i < numDrumDetails; ++i)
            laneXml->setAttribute (drumDetailAttributes[i], (double) lane.details[(size_t) i]);

        laneXml->setAttribute ("output", lane.output);
        laneXml->setAttribute ("variation", lane.variation);
    }
}
} // namespace

std::unique_ptr<juce::XmlElement> makeKit (const juce::String& name, const Lanes& lanes)
{
    auto kit = std::make_unique<juce::XmlElement> ("Kit");
    kit->setAttribute ("name", name);
    addLanes (*kit, lanes);
    return kit;
}

std::unique_ptr<juce::XmlElement> makeBeat (const juce::String& name, const juce::String& kitName,
                                            const SoundDesign& soundDesign, const Lanes& lanes,
                                            const PatternXml::Bars& pattern)
{
    auto beat = std::make_unique<juce::XmlElement> ("Beat");
    beat->setAttribute ("name", name);
    beat->setAttribute ("kit", kitName);

    // The parent element owns the child, so this raw pointer stays valid while beat lives and must
    // not be deleted.
    auto* sound = beat->createNewChildElement ("SoundDesign");

    for (int i = 0; i < PresetXml::NUM_SOUND_DESIGN; ++i)
        sound->setAttribute (PresetXml::SOUND_DESIGN_ATTRIBUTES[i], (double) soundDesign.levels[(size_t) i]);

    // Written even when there is an IR name, since PresetApplier falls back to this number if the
    // name isn't found.
    sound->setAttribute ("reverbType", soundDesign.reverbType);

    if (soundDesign.reverbIRName.isNotEmpty())
        sound->setAttribute ("reverbIRName", soundDesign.reverbIRName);

    sound->setAttribute ("swingAmount", (double) soundDesign.swingAmount);
    sound->setAttribute ("swingDivision", soundDesign.swingDivision);
    sound->setAttribute ("playbackSpeed", (double) soundDesign.playbackSpeed);

    addLanes (*beat->createNewChildElement ("DrumDetails"), lanes);
    PatternXml::write (*beat->createNewChildElement ("Pattern"), pattern);
    return beat;
}
} // namespace PresetWriters
