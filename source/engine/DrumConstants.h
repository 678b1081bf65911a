#pragma once

#include <array>

/** The ten-lane vocabulary every part of the instrument indexes by. */
namespace DrumConstants
{
constexpr int NUM_LANES = 10;
constexpr int NUM_BARS = 8;
constexpr int MAX_STEPS = 16;
constexpr int MAX_SUBSTEPS = 4;
constexpr int MAX_ARTICULATIONS = 4;
constexpr int DEFAULT_NUM_STEPS = 8;

/** The lanes by name, in lane order (the order of DRUM_NAMES). */
enum Lane
{
    kick,
    snare,
    hiHat,
    tom1,
    tom2,
    ride,
    crash,
    perc1,
    perc2,
    perc3
};

extern const char* const DRUM_NAMES[NUM_LANES];
extern const float DEFAULT_PAN[NUM_LANES];
extern const int DEFAULT_ARTICULATIONS[NUM_LANES];
extern const int NUM_LANE_ARTICULATIONS[NUM_LANES];

/** Four name slots per lane; slots past the lane's count are null. */
extern const char* const LANE_ARTICULATION_NAMES[NUM_LANES][MAX_ARTICULATIONS];

/** Decimal digit of a lane, the suffix of its parameter identifiers. */
inline constexpr char laneDigit (int lane) noexcept { return static_cast<char> ('0' + lane); }

inline constexpr bool isValidLane (int lane) noexcept { return lane >= 0 && lane < NUM_LANES; }
inline constexpr bool isValidBar (int bar) noexcept { return bar >= 0 && bar < NUM_BARS; }

static_assert (perc3 == NUM_LANES - 1, "one name per lane");
} // namespace DrumConstants
