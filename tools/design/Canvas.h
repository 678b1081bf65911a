/*
 * Lets one piece of drawing code paint into a juce::Graphics context or record into an SVG frame,
 * depending on the Canvas it is handed. An output must supply the two fills; strokes fall back to
 * a fill. Both outputs hold their target by reference, so it must outlive them.
 */
#pragma once

#include "Svg.h"

namespace zorv::design
{
/** The few drawing operations the art uses, so each picture is written once for PNG and SVG. */
class Canvas
{
public:
    virtual ~Canvas() = default;
    virtual void fill (const juce::Path& path, juce::Colour colour) = 0;
    virtual void fillVertical (const juce::Path& path, juce::Colour top, juce::Colour bottom, float y0, float y1) = 0;

    // Fills the outline of the stroked line, so an output needs no stroke of its own: a width of 2
    // gives a band reaching 1 to each side of the path.
    virtual void stroke (const juce::Path& path, juce::Colour colour, float width, bool roundCaps = true)
    {
        juce::Path outline;
        juce::PathStrokeType (width, juce::PathStrokeType::curved,
                              roundCaps ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt)
            .createStrokedPath (outline, path);
        fill (outline, colour);
    }
};

class GraphicsCanvas final : public Canvas
{
public:
    explicit GraphicsCanvas (juce::Graphics& graphics) : g (graphics) {}

    void fill (const juce::Path& path, juce::Colour colour) override
    {
        g.setColour (colour);
        g.fillPath (path);
    }

    void fillVertical (const juce::Path& path, juce::Colour top, juce::Colour bottom, float y0, float y1) override
    {
        // Both gradient points have x 0, so the colour changes with y alone.
        g.setGradientFill (juce::ColourGradient (top, 0.0f, y0, bottom, 0.0f, y1, false));
        g.fillPath (path);
    }

private:
    juce::Graphics& g;
};

class SvgCanvas final : public Canvas
{
public:
    explicit SvgCanvas (SvgFrame& f) : frame (f) {}
    void fill (const juce::Path& path, juce::Colour colour) override { frame.fill (path, colour); }
    void fillVertical (const juce::Path& path, juce::Colour top, juce::Colour bottom, float y0, float y1) override
    {
        frame.fillVertical (path, top, bottom, y0, y1);
    }
    // Hands over the path and width unexpanded, unlike the base. The default argument must match
    // the base's, as C++ picks it by the static type.
    void stroke (const juce::Path& path, juce::Colour colour, float width, bool roundCaps = true) override
    {
        frame.strokePath (path, colour, width, roundCaps);
    }

private:
    SvgFrame& frame;
};
} // namespace zorv::design
