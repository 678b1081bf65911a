/*
 * Holds the per-lane tables, whose rows all follow the Lane enum, so reordering lanes means
 * reordering every table alike.
 */
#include "engine/DrumConstants.h"

namespace DrumConstants
{
const char* const DRUM_NAMES[NUM_LANES] = {
    "KICK", "SNARE", "HI HAT", "TOM 1", "TOM 2", "RIDE", "CRASH", "PERC 1", "PERC 2", "PERC 3"
};

const float DEFAULT_PAN[NUM_LANES] = { 0.0f, 0.0f, -0.33f, -0.33f, 0.33f, 0.33f, -0.33f, 0.0f, 0.0f, 0.0f };

// Indices into the lane's row of LANE_ARTICULATION_NAMES, each below the lane's count: snare 2 is
// "Single", hi-hat 3 is "Tip".
const int DEFAULT_ARTICULATIONS[NUM_LANES] = { 0, 2, 3, 1, 1, 2, 1, 0, 0, 0 };

// Equals the number of non-null names in the lane's row below; change both together.
const int NUM_LANE_ARTICULATIONS[NUM_LANES] = { 1, 3, 4, 2, 2, 3, 2, 1, 1, 1 };

const char* const LANE_ARTICULATION_NAMES[NUM_LANES][MAX_ARTICULATIONS] = {
    { "Default", nullptr, nullptr, nullptr },
    { "Drag", "Sidestick", "Single", nullptr },
    { "Open", "Side", "Stomp", "Tip" },
    { "Drag", "Single", nullptr, nullptr },
    { "Drag", "Single", nullptr, nullptr },
    { "Bell", "Choke", "Normal", nullptr },
    { "Choke", "Normal", nullptr, nullptr },
    { "Default", nullptr, nullptr, nullptr },
    { "Default", nullptr, nullptr, nullptr },
    { "Default", nullptr, nullptr, nullptr },
};
} // namespace DrumConstants
