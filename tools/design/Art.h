#pragma once

#include "Fonts.h"
#include "Layout.h"

namespace zorv::design
{
/** Where each picture file is used: the size of one frame in design pixels and the frame count. */
struct PictureUse
{
    int width = 0, height = 0, frames = 1;
    bool horizontal = false;
};

/** The UI table's picture files in table order: 58 PNG, then 36 SVG. */
const juce::StringArray& pictureFileNames();

/** Files carried in the table that no element names. */
const juce::StringArray& unreferencedPictureNames();

/** Draws every picture of the table into the folder. PNG art is drawn at twice the design size, SVG
    frames at the design size. Returns false with a message when a picture cannot be made. */
bool writePictures (const DesignLayout& layout, const Fonts& fonts, const juce::File& folder, juce::String& error);
} // namespace zorv::design
