#pragma once

#include "Elements.h"
#include "Fonts.h"

#include <map>

namespace zorv::design
{
/** A shape of a page or panel picture, in the picture's own design coordinates. */
struct Panel
{
    enum class Kind
    {
        raised,     // a panel: restrained vertical gradient, 1 px top highlight, border
        inset,      // a recessed well (name fields, step fields)
        drumField,  // the red drum field
        rule,       // a 1 px divider, in the divider colour or the shape's own colour
        whiteField, // a light text field
        header      // the header strip of a panel or well: a faint band closed by a rule
    };

    Kind kind;
    juce::Rectangle<float> area;
    float radius = 0.0f;
    juce::Colour colour {}; // rules: transparent means the divider colour
};

/** The designed window: the UI description and the shapes its page pictures are drawn from. */
struct DesignLayout
{
    Description description;
    std::map<juce::String, std::vector<Panel>> pictures; // picture file name -> shapes
};

DesignLayout buildLayout (const Fonts& fonts);

/** Lines of the about card (y in the 400 x 400 card), shared by its picture and its elements. */
namespace aboutCard
{
constexpr float wordmarkBaseline = 108.0f, tagBaseline = 140.0f, firstRule = 176.0f, madeBaseline = 202.0f;
constexpr int versionTop = 226;
constexpr float secondRule = 256.0f;
constexpr int accountTop = 280;
constexpr float creditsBaseline = 350.0f;
} // namespace aboutCard

/** The top bar's group dividers (x), shared by its picture and its elements. */
namespace topBar
{
constexpr float dividers[4] = { 190.0f, 436.0f, 734.0f, 898.0f };

/** The output meter's scale: levels marked by ticks under the meter, and their length. */
constexpr float meterTicks[] = { -48.0f, -24.0f, -12.0f, -6.0f, -3.0f, 0.0f };
constexpr int meterTickLength = 3;

/** Where the meter's bar ends for a level in dB, as a share of its width: the meter shows -60 to
    0 dB evenly along its width. */
inline float meterProportion (float decibels)
{
    return (60.0f + decibels) / 60.0f;
}
} // namespace topBar

/** Names of the lane rows' drums, the mapping slots and their captions, shared with the previews. */
extern const char* const laneNames[10];
inline const char* const mappingSlots[30] = {
    "kick", "sidestick", "snare", "snare_roll", "snare_2", "tom_1", "tom_1_roll", "tom_2", "tom_2_roll",
    "tight_hat", "tight_hat_2", "loose_hat", "open_hat", "stomp_hat", "crash", "crash_choke", "ride", "ride_bell",
    "ride_choke", "perc1", "perc2", "perc3", "measure1", "measure2", "measure3", "measure4", "measure5", "measure6",
    "measure7", "measure8"
};
} // namespace zorv::design
