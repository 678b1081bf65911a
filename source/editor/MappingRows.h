#pragma once

#include "samples/MidiMapping.h"

/** The rows of the MIDI mapping page, in slot order: the mapping's slot id, the element that shows
    the slot's note (its key pill) and the slot's learn button. The ride's learn button is named
    "ride_key_learn" in the design. */
namespace MappingRows
{
struct Row
{
    const char* slotId;
    const char* keyElement;
    const char* learnElement;
};

inline constexpr Row rows[MidiMapping::NUM_SLOTS] = {
    { "kick", "kick_key", "kick_learn" },
    { "sidestick", "sidestick_key", "sidestick_learn" },
    { "snare", "snare_key", "snare_learn" },
    { "snare_roll", "snare_roll_key", "snare_roll_learn" },
    { "snare_2", "snare_2_key", "snare_2_learn" },
    { "tight_hat", "tight_hat_key", "tight_hat_learn" },
    { "tight_hat_2", "tight_hat_2_key", "tight_hat_2_learn" },
    { "loose_hat", "loose_hat_key", "loose_hat_learn" },
    { "open_hat", "open_hat_key", "open_hat_learn" },
    { "stomp_hat", "stomp_hat_key", "stomp_hat_learn" },
    { "tom_1", "tom_1_key", "tom_1_learn" },
    { "tom_1_roll", "tom_1_roll_key", "tom_1_roll_learn" },
    { "tom_2", "tom_2_key", "tom_2_learn" },
    { "tom_2_roll", "tom_2_roll_key", "tom_2_roll_learn" },
    { "ride", "ride_key", "ride_key_learn" },
    { "ride_bell", "ride_bell_key", "ride_bell_learn" },
    { "ride_choke", "ride_choke_key", "ride_choke_learn" },
    { "crash", "crash_key", "crash_learn" },
    { "crash_choke", "crash_choke_key", "crash_choke_learn" },
    { "perc1", "perc1_key", "perc1_learn" },
    { "perc2", "perc2_key", "perc2_learn" },
    { "perc3", "perc3_key", "perc3_learn" },
    { "measure1", "measure1_key", "measure1_learn" },
    { "measure2", "measure2_key", "measure2_learn" },
    { "measure3", "measure3_key", "measure3_learn" },
    { "measure4", "measure4_key", "measure4_learn" },
    { "measure5", "measure5_key", "measure5_learn" },
    { "measure6", "measure6_key", "measure6_learn" },
    { "measure7", "measure7_key", "measure7_learn" },
    { "measure8", "measure8_key", "measure8_learn" },
};
} // namespace MappingRows
