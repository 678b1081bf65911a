/*
 * Turns JUCE paths and colours into SVG text. Each drawing call on an SvgFrame appends to its
 * shapes string, and gradients also append to defs; body() joins the two, and svgFrameSet() or
 * svgSingle() wraps the result in a complete document. Shapes are painted in the order of the
 * calls, so later ones cover earlier ones. Coordinates, widths and opacities all pass through
 * number(), which keeps the text short and uniform.
 */
#include "Svg.h"

namespace zorv::design
{
namespace
{
juce::String number (float v)
{
    // Tiny values are set to plain zero so that -0.001 does not come out as "-0".
    auto rounded = std::round (v * 100.0f) / 100.0f;
    if (std::abs (rounded) < 0.005f)
        rounded = 0.0f;
    auto text = juce::String (rounded, 2);
    // Trims only while a decimal point remains: "12.50" becomes "12.5" and "100.00" becomes "100",
    // with its own zeros kept.
    while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
        text = text.dropLastCharacters (1);
    return text;
}

juce::String colourText (juce::Colour c)
{
    // Leaves out the alpha, which opacityAttribute() writes separately: half-transparent red gives
    // "#ff0000" plus an opacity of "0.5".
    return "#" + c.toDisplayString (false).toLowerCase();
}

juce::String opacityAttribute (const char* name, juce::Colour c)
{
    // SVG treats a missing opacity as 1, so opaque colours need no attribute. Otherwise the text
    // starts with a space and can be appended straight after another attribute.
    if (c.getAlpha() == 255)
        return {};
    return juce::String (" ") + name + "=\"" + number (c.getFloatAlpha()) + "\"";
}
} // namespace

juce::String svgPathData (const juce::Path& path)
{
    juce::String d;
    juce::Path::Iterator it (path);
    auto point = [] (float x, float y) { return number (x) + " " + number (y); };
    while (it.next())
    {
        // The command letters separate the segments, so a triangle reads "M0 0L10 0L5 8Z". For
        // curves the control points come first and the end point last, in JUCE as in SVG.
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                d << "M" << point (it.x1, it.y1);
                break;
            case juce::Path::Iterator::lineTo:
                d << "L" << point (it.x1, it.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                d << "Q" << point (it.x1, it.y1) << " " << point (it.x2, it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                d << "C" << point (it.x1, it.y1) << " " << point (it.x2, it.y2) << " " << point (it.x3, it.y3);
                break;
            case juce::Path::Iterator::closePath:
                d << "Z";
                break;
            default:
                break;
        }
    }
    return d;
}

SvgFrame::SvgFrame (int w, int h, juce::String idPrefix) : width (w), height (h), prefix (std::move (idPrefix)) {}

void SvgFrame::fill (const juce::Path& path, juce::Colour colour)
{
    // Skips shapes that would show nothing, keeping the file small.
    if (path.isEmpty() || colour.isTransparent())
        return;
    shapes << "<path d=\"" << svgPathData (path) << "\" fill=\"" << colourText (colour) << "\""
           << opacityAttribute ("fill-opacity", colour)
           << (path.isUsingNonZeroWinding() ? "" : " fill-rule=\"evenodd\"") << "/>";
}

void SvgFrame::fillVertical (const juce::Path& path, juce::Colour top, juce::Colour bottom, float y0, float y1)
{
    if (path.isEmpty())
        return;
    // The counter separates gradients within a frame and the prefix separates frames. Ids are
    // shared by the whole document, so frames placed in one set need different prefixes.
    const auto id = prefix + "g" + juce::String (nextId++);
    // userSpaceOnUse makes y0 and y1 frame coordinates instead of fractions of the shape's bounds.
    // Beyond them the end colours continue.
    defs << "<linearGradient id=\"" << id << "\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"" << number (y0)
         << "\" x2=\"0\" y2=\"" << number (y1) << "\">"
         << "<stop offset=\"0\" stop-color=\"" << colourText (top) << "\"" << opacityAttribute ("stop-opacity", top) << "/>"
         << "<stop offset=\"1\" stop-color=\"" << colourText (bottom) << "\"" << opacityAttribute ("stop-opacity", bottom) << "/>"
         << "</linearGradient>";
    shapes << "<path d=\"" << svgPathData (path) << "\" fill=\"url(#" << id << ")\""
           << (path.isUsingNonZeroWinding() ? "" : " fill-rule=\"evenodd\"") << "/>";
}

void SvgFrame::strokePath (const juce::Path& path, juce::Colour colour, float lineWidth, bool roundCaps)
{
    if (path.isEmpty() || colour.isTransparent())
        return;
    // The fill must be "none" because SVG fills a path with black by default.
    shapes << "<path d=\"" << svgPathData (path) << "\" fill=\"none\" stroke=\"" << colourText (colour) << "\""
           << opacityAttribute ("stroke-opacity", colour) << " stroke-width=\"" << number (lineWidth)
           << "\" stroke-linejoin=\"round\" stroke-linecap=\"" << (roundCaps ? "round" : "butt") << "\"/>";
}

juce::String SvgFrame::body() const
{
    juce::String text;
    if (defs.isNotEmpty())
        text << "<defs>" << defs << "</defs>";
    text << shapes;
    return text;
}

juce::String svgFrameSet (const std::vector<SvgFrame>& frames)
{
    // The first frame sets the cell size for the whole set, so all frames should have equal
    // dimensions. An empty list gives a 0 by 0 document.
    const int w = frames.empty() ? 0 : frames.front().getWidth();
    const int h = frames.empty() ? 0 : frames.front().getHeight();
    const int total = h * (int) frames.size();
    juce::String text;
    text << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << total
         << "\" viewBox=\"0 0 " << w << " " << total << "\">\n";
    // Frame i starts at i * h: three frames 20 high sit at 0, 20 and 40 in a picture 60 high. The
    // nested viewBox lets each keep its own coordinates from 0.
    for (size_t i = 0; i < frames.size(); ++i)
        text << "<svg x=\"0\" y=\"" << (int) i * h << "\" width=\"" << w << "\" height=\"" << h
             << "\" viewBox=\"0 0 " << w << " " << h << "\">" << frames[i].body() << "</svg>\n";
    text << "</svg>\n";
    return text;
}

juce::String svgSingle (const SvgFrame& frame)
{
    juce::String text;
    text << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << frame.getWidth() << "\" height=\"" << frame.getHeight()
         << "\" viewBox=\"0 0 " << frame.getWidth() << " " << frame.getHeight() << "\">\n"
         << frame.body() << "\n</svg>\n";
    return text;
}
} // namespace zorv::design
