#pragma once

#include <array>
#include <cstddef>

/** The identifiers of the global parameters and the names of a lane's drum details, each written
    once: the processor's tracking and defaults, the editor and the kit and beat files all read
    them from here. Plain constants (the build-time tools include this too). */
namespace ParameterIds
{
/** The twelve global parameters: the sound design (its seven levels, then the reverb's impulse
    response), the master controls, and swing. */
inline constexpr const char* global[] = { "punch", "grit", "bloom", "distress", "saturation", "flanger",
                                          "reverb", "reverbType", "masterVolume", "masterTune", "masterPan",
                                          "swing" };

constexpr std::size_t numSoundDesignLevels = 7; // also the attributes of a beat's "SoundDesign", in file order
constexpr std::size_t numSoundDesign = 8;       // the levels and "reverbType"
constexpr std::size_t numWithMaster = 11;       // the sound design and the master controls

/** The first n of the global identifiers, in order. */
template <std::size_t n>
constexpr std::array<const char*, n> firstGlobal() noexcept
{
    static_assert (n <= std::size (global));
    std::array<const char*, n> ids {};

    for (std::size_t i = 0; i < n; ++i)
        ids[i] = global[i];

    return ids;
}

/** The seven sound-design levels. */
inline constexpr auto soundDesignLevels = firstGlobal<numSoundDesignLevels>();

/** The sound design, which Initialize and Reset Sound Design put back and the beats carry. */
inline constexpr auto soundDesign = firstGlobal<numSoundDesign>();

/** The sound design and the master controls: what a fresh start puts back to defaults. */
inline constexpr auto soundDesignAndMaster = firstGlobal<numWithMaster>();

/** A lane's fifteen drum details in file order: the attribute each is stored under in kit and beat
    files ("reverb" holds the lane's reverb send). */
constexpr int numDrumDetails = 15;
inline constexpr const char* drumDetailAttributes[numDrumDetails] = {
    "punch", "grit", "bloom", "pan", "tune", "eqLow", "eqMid", "eqHi", "eqLowFreq",
    "eqMidFreq", "eqHiFreq", "attack", "sustain", "tighten", "reverb"
};
} // namespace ParameterIds
