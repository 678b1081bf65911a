#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/*  The demo kit: which drums the demo sample pack holds, what they are called on screen, and how each
    one is synthesised. The pack, the display-name table and the velocity mappings are all written from
    these tables, so the three always agree.
*/
namespace zorv::demopack
{
constexpr double SAMPLE_RATE = 44100.0;
constexpr int NUM_CHANNELS = 6; // punch L/R, grit L/R, bloom L/R
constexpr int NUM_LAYERS = 5;
constexpr int NUM_ROUND_ROBINS = 3;

/** The engine starts every sample 95 ms in and fades it in over 5 ms; the attack comes right after
    that fade, so playback starts on silence and the transient arrives whole. */
constexpr int ATTACK_FRAME = 4410;

/** Samples end where every channel has fallen below -80 dBFS (about 3.3 steps of 16 bits). */
constexpr int TAIL_THRESHOLD = 4;

/** Peak of the loudest layer of every articulation: -1 dBFS, so nothing reaches full scale. */
constexpr double PEAK_CEILING_DB = -1.0;

enum class Instrument
{
    kick,
    snare,
    hat,
    tom,
    ride,
    crash,
    clap,
    cowbell,
    tambourine
};

/** One drum of the demo kit: a variation folder in the pack. */
struct Variation
{
    const char* folder;      // the variation's folder name in the pack; kits and beats use it
    const char* displayName; // how the editor shows it
    Instrument instrument;
    double pitchHz;     // fundamental of a drum, base of a cymbal's partials, tone of a cowbell
    double brightness;  // 0 dark .. 1 bright
    double decayScale;  // stretches the ring of the drum (not the sample lengths)
    std::uint64_t seed; // the physical drum: partial frequencies, room position
};

/** A lane folder of the pack and the drums in it. Lanes that share a folder share its drums. */
struct LaneFolder
{
    const char* folder;     // "1 Kick" ...
    const char* heading;    // comment heading in the display-name table
    int lane;               // first lane that reads this folder; its articulations are the folder's
    bool hasRideThresholds; // every articulation of every variation gets RIDE_THRESHOLDS
    std::vector<Variation> variations;
};

/** The seven lane folders in lane order. */
const std::vector<LaneFolder>& getLaneFolders();

/** Upper velocity (inclusive) of layers 1 to 5 for the ride's articulations. */
constexpr std::array<int, 5> RIDE_THRESHOLDS { 36, 73, 111, 121, 127 };

/** The articulation names of a folder's entries, in the lane's order. A lane with a single
    articulation gives one empty name: its leaves carry no articulation. */
juce::StringArray getArticulations (const LaneFolder& folder);

/** The drum word at the start of every leaf of a variation ("Kick", "Snare", ... or the percussion
    instrument's own name). */
juce::String getDrumWord (const Variation& variation);

/** "<folder>/<variation>/<drum>[_<articulation>]_V<layer>_RR<rr>", layer and round robin from 1. */
juce::String makeEntryName (const LaneFolder& folder, const Variation& variation,
                            const juce::String& articulation, int layer, int roundRobin);

//==============================================================================
/** The display-name table (sample_names.tsv): one line per variation in lane order. */
juce::String makeSampleNamesText();

/** The velocity mappings (velocity_mappings.xml): every variation listed under its lane folder, the
    ride's articulations with their thresholds. */
juce::String makeVelocityMappingsText();
} // namespace zorv::demopack
