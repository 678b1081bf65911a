/*
 * Turns the element tree into a juce::var tree ready to be written as JSON. The root holds the
 * size and the top-level elements, and each element converts its children by recursion, so list
 * order, which is back to front, survives. Properties at their default are mostly left out, so a
 * reader of the JSON has to assume the same defaults as Element.
 */
#include "Elements.h"

namespace zorv::design
{
namespace
{
// Stores whole values as int so that they print without a decimal part: 12.0 becomes 12, while
// 79.5 stays a double. Whole values must fit an int.
juce::var numberVar (double v)
{
    if (v == std::floor (v))
        return juce::var ((int) v);
    return juce::var (v);
}

juce::var elementVar (const Element& e)
{
    auto* o = new juce::DynamicObject();
    // The var takes a counted reference to the new object, which keeps the raw pointer valid while
    // properties are added.
    juce::var result (o);
    o->setProperty ("name", e.name);
    o->setProperty ("x", numberVar (e.x));
    o->setProperty ("y", numberVar (e.y));
    o->setProperty ("width", e.width);
    o->setProperty ("height", e.height);
    if (e.numFrames != 1)
        o->setProperty ("numFrames", e.numFrames);
    if (e.isHorizontal)
        o->setProperty ("isHorizontal", true);
    o->setProperty ("imgFile", e.imgFile);
    if (e.textContent.isNotEmpty())
        o->setProperty ("textContent", e.textContent);
    if (e.dynamicText)
        o->setProperty ("dynamicText", true);
    if (e.isBg)
        o->setProperty ("isBg", true);
    if (e.isVector)
        o->setProperty ("vector", true);

    if (e.bg.isNotEmpty() || e.stroke.isNotEmpty() || e.radius > 0.0f)
    {
        auto* v = new juce::DynamicObject();
        if (e.bg.isNotEmpty())
            v->setProperty ("bg", e.bg);
        if (e.stroke.isNotEmpty())
        {
            auto* s = new juce::DynamicObject();
            s->setProperty ("color", e.stroke);
            v->setProperty ("strokes", juce::Array<juce::var> { juce::var (s) });
            // The weight goes out only together with a stroke colour; on its own it is dropped.
            v->setProperty ("strokeWeight", e.strokeWeight);
        }
        if (e.radius > 0.0f)
            v->setProperty ("radius", e.radius);
        o->setProperty ("visuals", juce::var (v));
    }

    // Font size is the switch for the whole text block: at 0 the colour, alignment and text
    // rectangle are dropped even if set.
    if (e.fontSize > 0.0f)
    {
        auto* t = new juce::DynamicObject();
        if (e.colour.isNotEmpty())
            t->setProperty ("color", e.colour);
        t->setProperty ("fontSize", e.fontSize);
        // Same string as Fonts::family, so the two must change together.
        t->setProperty ("fontFamily", "Helvetica Neue LT Com");
        t->setProperty ("fontWeight", e.fontWeight);
        if (e.align.isNotEmpty())
            t->setProperty ("textAlignHorizontal", e.align);
        if (e.letterSpacing != 0.0f)
            t->setProperty ("letterSpacing", e.letterSpacing);
        if (e.hasTextRect)
        {
            t->setProperty ("x", numberVar (e.textX));
            t->setProperty ("y", numberVar (e.textY));
            t->setProperty ("width", numberVar (e.textW));
            t->setProperty ("height", numberVar (e.textH));
        }
        o->setProperty ("text", juce::var (t));
    }

    if (! e.children.empty())
    {
        juce::Array<juce::var> children;
        for (const auto& child : e.children)
            children.add (elementVar (child));
        o->setProperty ("children", children);
    }
    return result;
}
} // namespace

juce::var toJson (const Description& d)
{
    auto* root = new juce::DynamicObject();
    juce::var result (root);
    root->setProperty ("width", d.width);
    root->setProperty ("height", d.height);
    juce::Array<juce::var> list;
    for (const auto& e : d.elements)
        list.add (elementVar (e));
    root->setProperty ("elements", list);
    return result;
}
} // namespace zorv::design
