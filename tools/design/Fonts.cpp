/*
 * Loads the five font faces, hands out fonts by weight and measures text by its glyph outlines.
 * load must succeed before typeface or font is used, since both look faces up in the list it
 * fills. Vertical placement rests on the drawn height of a capital, not on the line box.
 */
#include "Fonts.h"

namespace zorv::design
{
bool Fonts::load (const juce::StringArray& sourcePaths, juce::String& error)
{
    // The order matters: sourcePaths is matched to it by index alone, and typeface relies on roman
    // being second.
    static const std::pair<int, const char*> table[] = {
        { 300, "HelveticaNeueLTCom-Lt.ttf" },
        { 400, "HelveticaNeueLTCom-Roman.ttf" },
        { 700, "HelveticaNeueLTCom-Bd.ttf" },
        { 410, "HelveticaNeueLTCom-It.ttf" },
        { 710, "HelveticaNeueLTCom-BdIt.ttf" },
    };

    if (sourcePaths.size() != (int) std::size (table))
    {
        error = "expected five font files";
        return false;
    }

    // A wrong path count returns before this and keeps the earlier faces; a failure in the loop
    // leaves those read so far.
    faces.clear();
    for (size_t i = 0; i < std::size (table); ++i)
    {
        Face face;
        face.weight = table[i].first;
        face.embeddedName = table[i].second;
        face.source = juce::File (sourcePaths[(int) i]);
        if (! face.source.loadFileAsData (face.data) || face.data.getSize() == 0)
        {
            error = "cannot read font " + face.source.getFullPathName();
            return false;
        }
        face.typeface = juce::Typeface::createSystemTypefaceFor (face.data.getData(), face.data.getSize());
        if (face.typeface == nullptr)
        {
            error = "JUCE makes no typeface from " + face.source.getFullPathName();
            return false;
        }
        faces.push_back (std::move (face));
    }
    return true;
}

juce::Typeface::Ptr Fonts::typeface (int weight) const
{
    for (const auto& face : faces)
        if (face.weight == weight)
            return face.typeface;
    // An unlisted weight, such as 500, gets the roman face.
    return faces.empty() ? nullptr : faces[1].typeface;
}

juce::Font Fonts::font (int weight, float height, float kerning) const
{
    juce::Font f (typeface (weight));
    f = f.withHeight (height);
    // The factor is a share of the font height: 0.1 at height 12 adds 1.2 per character.
    if (kerning != 0.0f)
        f.setExtraKerningFactor (kerning);
    return f;
}

juce::Path textOutline (const juce::Font& font, const juce::String& text, float x, float baselineY)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, x, baselineY);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

// With boxTop 0, boxHeight 34, capitals 8 high and an ascent of 10, the baseline is 21 and the
// result 11, leaving 13 above and below the capitals. A boxHeight of 0 centres them on boxTop
// itself.
int capCentredTop (const juce::Font& font, float boxTop, float boxHeight)
{
    // Cap height from the outline of "H"; the line box starts an ascent above the baseline.
    const auto capHeight = textOutline (font, "H", 0.0f, 0.0f).getBounds().getHeight();
    const auto baseline = boxTop + (boxHeight + capHeight) * 0.5f;
    return juce::roundToInt (baseline - font.getAscent());
}
} // namespace zorv::design
