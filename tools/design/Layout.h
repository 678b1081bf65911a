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
        raised,    // a panel: restrained vertical gradient, 1 px top highlight, border
        inset,     // a recessed well (name fields, step fields)
        drumField, // the red drum field
        rule,      // a 1 px divider
        whiteField // a light text field
    };

    Kind kind;
    juce::Rectangle<float> area;
    float radius = 0.0f;
};

/** The designed window: the UI description and the shapes its page pictures are drawn from. */
struct DesignLayout
{
    Description description;
    std::map<juce::String, std::vector<Panel>> pictures; // picture file name -> shapes
};

DesignLayout buildLayout (const Fonts& fonts);

/** Names of the lane rows' drums, the mapping slots and their captions, shared with the previews. */
extern const char* const laneNames[10];
extern const char* const mappingSlots[30];
} // namespace zorv::design
