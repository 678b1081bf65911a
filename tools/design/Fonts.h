#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zorv::design
{
/** The five faces of the design's one font family, read from the packaged font files.

    The files are embedded under the family's file names; the typefaces are made from the same bytes
    with juce::Typeface::createSystemTypefaceFor, exactly as the instrument makes them at run time.
*/
struct Fonts
{
    struct Face
    {
        int weight = 400;          // the family key's weight: 300, 400, 700, 410 (italic), 710
        juce::String embeddedName; // file name inside the resource table
        juce::File source;         // packaged font file
        juce::MemoryBlock data;
        juce::Typeface::Ptr typeface;
    };

    std::vector<Face> faces;

    /** Reads the five files given in table order (light, roman, bold, italic, bold italic). */
    bool load (const juce::StringArray& sourcePaths, juce::String& error);

    juce::Typeface::Ptr typeface (int weight) const;

    /** A font of the family at the given height, as the design element draws it. */
    juce::Font font (int weight, float height, float kerning = 0.0f) const;

    static constexpr const char* family = "Helvetica Neue LT Com";
};

/** Outline of one line of text, its left end of the baseline at (x, baselineY). */
juce::Path textOutline (const juce::Font& font, const juce::String& text, float x, float baselineY);

/** Top of the text line box that centres the capitals of a font of this height in a box of boxHeight. */
int capCentredTop (const juce::Font& font, float boxTop, float boxHeight);
} // namespace zorv::design
