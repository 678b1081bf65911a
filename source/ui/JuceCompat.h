#pragma once

#include <juce_graphics/juce_graphics.h>

/** Small stand-ins for JUCE 8 facilities that JUCE 7.0.5 lacks, with the JUCE 8 behaviour. */
namespace JuceCompat
{
/** The font JUCE 8 makes from FontOptions: the given height, plain style, the typeface when there is
    one (the framework's default sans-serif otherwise), and an extra kerning factor when it is not 0. */
inline juce::Font makeFont (float height, const juce::Typeface::Ptr& typeface = nullptr, float kerningFactor = 0.0f)
{
    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    font = font.withHeight (height);
    if (kerningFactor != 0.0f)
        font.setExtraKerningFactor (kerningFactor);
    return font;
}
} // namespace JuceCompat
