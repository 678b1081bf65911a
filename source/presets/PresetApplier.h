#pragma once

#include "engine/DrumConstants.h"

#include <juce_core/juce_core.h>

#include <array>

class PluginProcessor;

/** Applies what a kit, a beat or a state block holds to the processor, through the parameter tree
    (parameters tell the host). Message or loader thread, never the audio thread. */
class PresetApplier final
{
public:
    using LaneNames = std::array<juce::String, DrumConstants::NUM_LANES>;

    explicit PresetApplier (PluginProcessor& p) noexcept : processor (p) {}

    /** Sets the global sound design, swing, swing division and playback speed from a beat's
        "SoundDesign" element. */
    void applySoundDesign (const juce::XmlElement& soundDesign);

    /** Sets each listed lane's fifteen details from a beat's "DrumDetails" element; a non-empty
        "variation" is loaded at once (first round robin), or, when variationsOut is given, stored
        there instead. */
    void applyDrumDetails (const juce::XmlElement& drumDetails, LaneNames* variationsOut);

    /** Resets the whole pattern for a load and reads the beat's first "Pattern" child into it. */
    void applyBeatPattern (const juce::XmlElement& beat);

    /** Records a kit that cannot be applied: its name marked missing (once), no file, modified. */
    void markKitMissing (const juce::String& kitName);

    /** Makes a kit file found in the kits folder the current kit (its preset name and the file). */
    void setCurrentKitFile (const juce::File& kitFile);

private:
    PluginProcessor& processor;
};
