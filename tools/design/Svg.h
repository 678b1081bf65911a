#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zorv::design
{
/** Path data in SVG syntax ("M x y L ... Z"), coordinates with at most two decimals. */
juce::String svgPathData (const juce::Path& path);

/** One frame of an SVG frame set, built element by element in the frame's own coordinates.

    Gradients and other definitions live inside the frame (a frame set keeps only each frame's own
    children), with ids made unique by a per-frame prefix.
*/
class SvgFrame
{
public:
    SvgFrame (int width, int height, juce::String idPrefix);

    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    /** Fills a path with a colour. */
    void fill (const juce::Path& path, juce::Colour colour);
    /** Fills a path with a vertical linear gradient between y0 and y1. */
    void fillVertical (const juce::Path& path, juce::Colour top, juce::Colour bottom, float y0, float y1);
    /** Strokes a path: an SVG stroke with round joins, and round or butt caps. */
    void strokePath (const juce::Path& path, juce::Colour colour, float lineWidth, bool roundCaps);

    /** The frame's children, ready to be placed inside an <svg> element. */
    juce::String body() const;

private:
    int width, height;
    juce::String prefix;
    juce::String defs, shapes;
    int nextId = 0;
};

/** A whole file: frames stacked top to bottom, each a nested <svg> of the frame size. */
juce::String svgFrameSet (const std::vector<SvgFrame>& frames);

/** A single picture without nested frames. */
juce::String svgSingle (const SvgFrame& frame);
} // namespace zorv::design
