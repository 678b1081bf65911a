// Element building: one element object of the UI description becomes one FigmaElement, and for some
// elements a widget inside it (a registered factory's, a filmstrip knob or a text editor).

#include "ui/FigmaRenderer.h"
#include "ui/JuceCompat.h"
#include "ui/widgets/FilmstripSlider.h"

namespace
{
/** The style fields an element shares with its description. */
DesignJson::ElementDescription styleOf (const FigmaElement& e)
{
    DesignJson::ElementDescription d;
    d.bg = e.bg;
    d.stroke = e.stroke;
    d.strokeWeight = e.strokeWeight;
    d.cornerRadius = e.cornerRadius;
    d.textColour = e.textColour;
    d.fontSize = e.fontSize;
    d.fontFamily = e.fontFamily;
    d.fontWeight = e.fontWeight;
    d.justification = e.justification;
    d.kerning = e.kerning;
    d.hasTextRect = e.hasTextRect;
    d.textX = e.textX;
    d.textY = e.textY;
    d.textW = e.textW;
    d.textH = e.textH;
    return d;
}

// Has to mirror styleOf field for field: FigmaRenderer::applyVisuals copies a style out through
// one and back through the other, so a field missing from either would be lost on the way.
void applyStyle (FigmaElement& e, const DesignJson::ElementDescription& d)
{
    e.bg = d.bg;
    e.stroke = d.stroke;
    e.strokeWeight = d.strokeWeight;
    e.cornerRadius = d.cornerRadius;
    e.textColour = d.textColour;
    e.fontSize = d.fontSize;
    e.fontFamily = d.fontFamily;
    e.fontWeight = d.fontWeight;
    e.justification = d.justification;
    e.kerning = d.kerning;
    e.hasTextRect = d.hasTextRect;
    e.textX = d.textX;
    e.textY = d.textY;
    e.textW = d.textW;
    e.textH = d.textH;
}
} // namespace

void FigmaRenderer::applyVisuals (FigmaElement& element, const juce::var& visuals)
{
    // The element's present style goes in first, so whatever DesignJson leaves untouched comes
    // back unchanged.
    auto style = styleOf (element);
    DesignJson::applyVisuals (style, visuals);
    applyStyle (element, style);
}

// Leaves the component's bounds, typeface and art alone; buildElement sets those. The x, y, width
// and height stored here stay the description's frame even when text fitting later moves the
// component.
void FigmaRenderer::applyDescription (FigmaElement& e, const DesignJson::ElementDescription& d)
{
    e.name = d.name;
    e.x = d.x;
    e.y = d.y;
    e.width = d.width;
    e.height = d.height;
    e.opacity = d.opacity;
    e.numFrames = d.numFrames;
    e.isHorizontal = d.isHorizontal;
    e.textContent = d.textContent;
    e.dynamicText = d.dynamicText;
    applyStyle (e, d);
}

// Recursive: an element joins its parent first, then its children are built into it, and its own
// widget comes last, so the widget is added in front of the children.
void FigmaRenderer::buildElement (const juce::var& entry, juce::Component& parent, const juce::String& page)
{
    // An entry that is not an object is skipped together with anything below it.
    if (! DesignJson::isObject (entry))
        return;

    auto description = DesignJson::readElement (entry);
    auto* element = elements.add (new FigmaElement());
    applyDescription (*element, description);
    element->setBounds (description.x, description.y, description.width, description.height);
    // The element itself lets clicks through while its children still get them; with two or more
    // frames it keeps its own clicks for now.
    if (element->numFrames <= 1)
        element->setInterceptsMouseClicks (false, true);

    // Art: at once for elements outside any page, on the page's first visit otherwise.
    const auto& file = description.imgFile;
    if (file.isNotEmpty())
    {
        const bool svg = description.hasSvgArt();
        if (page.isNotEmpty())
        {
            // Just one of the two names is filled: a bitmap gives { element, file, "" }, an SVG
            // gives { element, "", file }.
            deferredImages[key (page)].push_back ({ element, svg ? juce::String() : file, svg ? file : juce::String() });
        }
        else if (svg)
        {
            // Named now, parsed when first drawn.
            if (artCache.isPresent (file))
                element->art = { &artCache, file, std::max (1, element->numFrames), element->isHorizontal, true };
        }
        else
        {
            // Named now, decoded when first drawn.
            picturesOutsidePages.insert (key (file));
            // A file the cache does not have leaves the art unset, and makeWidget then builds no
            // filmstrip knob for it. A frame count of 0 is raised to 1.
            if (artCache.isPresent (file))
                element->art = { &artCache, file, std::max (1, element->numFrames), element->isHorizontal };
        }
    }

    if (description.fontFamily.isNotEmpty())
        element->typeface = getTypeface (description.fontFamily, description.fontWeight);

    // Text fitting moves the component, never the description's own frame.
    element->setBounds (DesignJson::fitText (description));
    // Taken again because applyDescription copied the value from before the fitText call.
    element->textY = description.textY;

    // With equal keys the element built last wins, so a child replaces a parent of the same name.
    if (element->name.isNotEmpty())
        elementsByName[key (element->name)] = element;

    element->setVisible (true);
    parent.addAndMakeVisible (element);

    // A missing or non-array property gives null and ends the recursion. The page is passed down,
    // so art of nested elements waits for the same visit.
    if (const auto* children = entry.getProperty ("children", {}).getArray())
        for (const auto& child : *children)
            buildElement (child, *element, page);

    // Page art is not in element->art yet, so the flag tells makeWidget that some is expected.
    if (element->name.isNotEmpty())
        if (auto* widget = makeWidget (*element, page.isNotEmpty() && file.isNotEmpty()))
            placeWidget (*element, std::unique_ptr<juce::Component> (widget));
}

// Returns a new widget that the caller must take over, or null when the element needs none.
juce::Component* FigmaRenderer::makeWidget (FigmaElement& element, bool artWaitsForPage)
{
    // A registered name settles the matter: an empty factory, or one that returns null, means no
    // widget, with no fall-back to the knob or the editor below.
    if (const auto factory = widgetFactories.find (key (element.name)); factory != widgetFactories.end())
        return factory->second != nullptr ? factory->second (&element) : nullptr;

    if (element.numFrames >= 128)
    {
        if (element.art.isSet() || artWaitsForPage)
        {
            auto* slider = new FilmstripSlider ({}, element.numFrames);
            // Copies an unset art while the page's art is still waiting.
            slider->art = element.art;
            return slider;
        }
    }

    if (element.name.endsWith ("_text_input"))
    {
        auto* editor = new juce::TextEditor (juce::String(), 0);
        editor->setFont (JuceCompat::makeFont (element.fontSize > 0.0f ? element.fontSize : 14.0f, element.typeface));
        editor->setColour (juce::TextEditor::textColourId, element.textColour);
        // A default Colour is fully transparent, so the element's own background shows through the
        // editor.
        editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour());
        editor->setColour (juce::TextEditor::outlineColourId, juce::Colour());
        editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour());
        editor->setJustification (juce::Justification (element.justification));
        return editor;
    }
    return nullptr;
}

void FigmaRenderer::placeWidget (FigmaElement& element, std::unique_ptr<juce::Component> widget)
{
    const int w = element.getWidth(), h = element.getHeight();
    if (dynamic_cast<juce::TextEditor*> (widget.get()) != nullptr)
    {
        // At width 100 and textX 10 the editor gets x 10 and width 90; without a text rectangle it
        // gets x 4 and width 92. The clamps keep tiny elements from giving negative sizes.
        if (element.hasTextRect)
            widget->setBounds (element.textX, 0, std::max (0, w - element.textX), h);
        else
            widget->setBounds (4, 2, std::max (0, w - 8), std::max (0, h - 4));
    }
    else
    {
        widget->setBounds (0, 0, w, h);
    }
    widget->setVisible (true);
    element.addAndMakeVisible (widget.get());

    // The widget now shows the value and takes the gestures; the element keeps only what lies behind.
    element.textContent.clear();
    element.image = {};
    element.frames.clear();
    // Has to come after makeWidget, which copies this art into the knob.
    element.art = {};
    element.setInterceptsMouseClicks (false, true);

    // Must precede the release below, after which widget.get() is null. A repeated name redirects
    // the map to the newer widget, while the older one stays in ownedWidgets.
    widgets[key (element.name)] = widget.get();
    ownedWidgets.add (widget.release());
}
