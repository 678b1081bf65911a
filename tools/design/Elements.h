#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zorv::design
{
/** One element of the UI description as we author it. Only what is set is written. */
struct Element
{
    juce::String name;
    double x = 0, y = 0;
    int width = 0, height = 0;
    int numFrames = 1;
    bool isHorizontal = false;
    juce::String imgFile;
    juce::String textContent;
    bool dynamicText = false;
    bool isBg = false;
    bool isVector = false;

    // visuals
    juce::String bg; // "#rrggbb" (opaque) or "#aarrggbb"
    juce::String stroke;
    float strokeWeight = 0.0f;
    float radius = 0.0f;

    // text
    juce::String colour; // "#rrggbb"
    float fontSize = 0.0f;
    int fontWeight = 400;
    juce::String align; // "", "LEFT", "CENTER" or "RIGHT"
    float letterSpacing = 0.0f;
    bool hasTextRect = false;
    double textX = 0, textY = 0, textW = 0, textH = 0;

    std::vector<Element> children;

    Element& add (Element child)
    {
        children.push_back (std::move (child));
        return children.back();
    }
};

/** The whole description: 1000 x 918 design pixels, the top-level elements back to front. */
struct Description
{
    int width = 1000, height = 918;
    std::vector<Element> elements;
};

juce::var toJson (const Description&);

/** Depth-first visit of every element with its parent's name ("" at the top). */
template <typename Fn>
void forEachElement (const std::vector<Element>& list, Fn&& fn, const juce::String& parent = {})
{
    for (const auto& e : list)
    {
        fn (e, parent);
        forEachElement (e.children, fn, e.name);
    }
}
} // namespace zorv::design
