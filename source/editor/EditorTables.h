#pragma once

#include "engine/DrumConstants.h"
#include "engine/PluginProcessor.h"

#include <juce_core/juce_core.h>

/** Names and labels the editor shares between its files: element names that come in tables, and
    the label texts of the step types, swing divisions and output buses. */
namespace EditorTables
{
/** The drum tab of each lane, in lane order. */
inline constexpr const char* drumTabs[DrumConstants::NUM_LANES] = { "kick_tab", "snare_tab", "hat_tab", "tom1_tab", "tom2_tab",
                                                                    "ride_tab", "crash_tab", "perc1_tab", "perc2_tab", "perc3_tab" };

/** What a lane's steps show: velocity, feel, spread or tune. */
inline constexpr const char* stepTypeLabels[4] = { "VELOCITY", "FEEL", "SPREAD", "TUNE" };

/** The swing grid: quarter, eighth, sixteenth or thirty-second notes. */
inline constexpr const char* swingDivisionLabels[4] = { "1/4", "1/8", "1/16", "1/32" };

/** One label for each of the processor's ten output buses: the main pair, then the stereo pairs
    that follow it. */
inline constexpr const char* outputLabels[PluginProcessor::NUM_OUTPUT_BUSES] = { "MAIN", "3/4", "5/6", "7/8", "9/10",
                                                                                 "11/12", "13/14", "15/16", "17/18", "19/20" };

/** The fifteen drum-detail knobs, their readout labels, parameter bases (the lane's digit follows
    "_") and the name each readout shows while its knob is idle. */
struct DrumKnob
{
    const char* knob;
    const char* label;
    const char* parameterBase;
    const char* idleText;
};

inline constexpr DrumKnob drumKnobs[PluginProcessor::NUM_DRUM_DETAILS] = {
    { "drum_punch", "drum_punch_label", "punch", "PUNCH" },
    { "drum_grit", "drum_grit_label", "grit", "GRIT" },
    { "drum_bloom", "drum_bloom_label", "bloom", "BLOOM" },
    { "drum_pan", "drum_pan_label", "pan", "PAN" },
    { "drum_tune", "drum_tune_label", "tune", "TUNE" },
    { "drum_low_db", "drum_low_db_label", "eqLow", "LF dB" },
    { "drum_mid_db", "drum_mid_db_label", "eqMid", "MF dB" },
    { "drum_high_db", "drum_high_db_label", "eqHi", "HF dB" },
    { "drum_low_freq", "drum_low_freq_label", "eqLowFreq", "FREQ" },
    { "drum_mid_freq", "drum_mid_freq_label", "eqMidFreq", "FREQ" },
    { "drum_hi_freq", "drum_hi_freq_label", "eqHiFreq", "FREQ" },
    { "drum_attack", "drum_attack_label", "attack", "ATTACK" },
    { "drum_sustain", "drum_sustain_label", "sustain", "SUSTAIN" },
    { "drum_tighten", "drum_tighten_label", "tighten", "TIGHTEN" },
    { "drum_reverb", "drum_reverb_label", "reverbLane", "REVERB" },
};

inline juce::String stepTypeLabel (int stepType) { return stepTypeLabels[juce::jlimit (0, 3, stepType)]; }

inline juce::String swingDivisionLabel (int division) { return swingDivisionLabels[juce::jlimit (0, 3, division)]; }

/** The label of an output bus; a bus outside 0..9 shows as the main one. */
inline juce::String outputLabel (int bus)
{
    return outputLabels[juce::isPositiveAndBelow (bus, PluginProcessor::NUM_OUTPUT_BUSES) ? bus : 0];
}

/** The output label of a lane's bus; a lane outside 0..9 shows the main bus. */
inline juce::String outputLabelForLane (const PluginProcessor& processor, int lane)
{
    if (! juce::isPositiveAndBelow (lane, DrumConstants::NUM_LANES))
        return outputLabel (0);

    return outputLabel (processor.outputRouting[(size_t) lane].load());
}

/** The three playback speed buttons and the speed each stands for: normal, half and double. */
struct SpeedButton
{
    const char* element;
    float speed;
};

inline constexpr int numSpeeds = 3;
inline constexpr SpeedButton speedButtons[numSpeeds] = { { "time_original", 1.0f }, { "time_half", 0.5f }, { "time_double", 2.0f } };

/** "lane<N>_<suffix>" for lane N. */
inline juce::String laneElement (int lane, const char* suffix) { return "lane" + juce::String (lane) + "_" + suffix; }
} // namespace EditorTables
