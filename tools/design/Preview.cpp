/*
 * Renders every preview page to PNG at scales 1.0 and 1.5, working from the description and
 * pictures already written to the design folder. For each picture writePreviews() has Scene build
 * a fresh tree of nodes from the JSON, lets applyPreviewState() change that tree and the widget
 * data through SceneState, and then has Painter draw it. The tree is painted in design units under
 * a scale transform, while the options menu is drawn afterwards in window pixels by MenuPaint.
 * Decoded pictures live in two caches shared by all scenes; everything else belongs to one
 * picture, so no page's state reaches the next.
 */
#include "Preview.h"
#include "Layout.h"
#include "PreviewState.h"
#include "ui/widgets/StepLane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace zorv::design
{
namespace
{
//==============================================================================
// The description read back and built the way the instrument builds it.
juce::Colour parseHexColour (const juce::String& text, float alpha)
{
    // Empty text means no colour at all: transparent black, which the painter skips as a
    // background or stroke.
    if (text.isEmpty())
        return {};
    // The "ff" in front makes six digits opaque. With eight digits there are ten in all, and the
    // shifts below push the extra two out of the 32 bits: "#80ffffff" ends as 80ffffff and keeps
    // its own alpha.
    auto digits = "ff" + text.trimCharactersAtStart ("#");
    juce::uint32 value = 0;
    for (auto c : digits)
        if (juce::CharacterFunctions::getHexDigitValue (c) >= 0)
            value = (value << 4) | (juce::uint32) juce::CharacterFunctions::getHexDigitValue (c);
    auto colour = juce::Colour (value);
    // An alpha of 1 or more leaves the colour's own alpha alone. Anything less replaces it rather
    // than scaling it, so 0.2 gives 51 whatever the text said.
    if (alpha >= 1.0f)
        return colour;
    if (alpha <= 0.0f)
        return colour.withAlpha ((juce::uint8) 0);
    return colour.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));
}

// Set by build() from a node's frame count and name for knobs and text editors. paintWidget()
// recognises step lanes, the keyboard and the meter by node name.
enum class Widget
{
    none,
    knob,
    textEditor,
    stepLane,
    keyboard,
    meter
};

// One element of the description with its children, which it owns. build() fills it, SceneState
// changes it for a page, and Painter only reads it.
struct Node
{
    juce::String name;
    // Relative to the parent's top left corner. Text fitting can make it taller than the
    // description says and move it up.
    juce::Rectangle<int> bounds;
    // The size as described, untouched by text fitting; pictures are drawn at this size so that
    // they don't stretch with the bounds.
    int width = 0, height = 0;
    // Fades this node's own picture and text only. Compare alpha, which fades the node together
    // with its children.
    float opacity = 1.0f;
    int numFrames = 1;
    bool isHorizontal = false;
    juce::String imgFile;
    juce::Colour bg, stroke, textColour { 0xffffffff };
    float strokeWeight = 0, cornerRadius = 0;
    juce::String text;
    float fontSize = 0;
    juce::Justification justification { 33 };
    float kerning = 0;
    bool dynamicText = false;
    // Set when the "text" object gives all four of x, y, width and height. Without it the text is
    // laid out in the whole bounds.
    bool hasTextRect = false;
    int textX = 0, textY = 0, textW = 0, textH = 0;
    // Null selects JUCE's default typeface in Painter::font().
    juce::Typeface::Ptr typeface;
    // A whole raster picture goes here, a raster strip into frames and an SVG into svgFrames.
    // build() fills at most one of the three.
    juce::Image image;
    juce::Array<juce::Image> frames;
    std::vector<std::unique_ptr<juce::Drawable>> svgFrames;
    // May lie outside the frames the node really has; the painter clamps it when drawing.
    int currentFrame = 0;
    bool toggled = false;
    bool visible = true;
    // Set by the preview state. Below 1 the node and its whole subtree are drawn through a
    // transparency layer.
    float alpha = 1.0f;
    Widget widget = Widget::none;
    float value = 0.0f; // knob position 0..1
    std::vector<std::unique_ptr<Node>> children;

    // Decides whether static text is painted: a node with art shows text only when it is marked as
    // dynamic.
    bool hasArt() const { return image.isValid() || ! frames.isEmpty() || ! svgFrames.empty(); }
};

// The node tree of one picture, together with the loaders that fill it. The fonts and caches are
// borrowed and must be set before build() is called and outlive the scene.
struct Scene
{
    std::vector<std::unique_ptr<Node>> top;
    // Points into the tree owned by top. Nodes are held by unique_ptr, so their addresses stay put
    // while the vectors grow. When a name occurs twice, the node built later wins.
    std::map<juce::String, Node*> byName;
    const Fonts* fonts = nullptr;
    juce::File folder;
    std::map<juce::String, juce::Image>* imageCache = nullptr;
    std::map<juce::String, std::vector<std::unique_ptr<juce::Drawable>>>* svgCache = nullptr;

    // Null for an unknown name, which the callers in SceneState treat as nothing to do.
    Node* find (const juce::String& name) const
    {
        auto it = byName.find (name);
        return it == byName.end() ? nullptr : it->second;
    }

    juce::Image loadImage (const juce::String& file)
    {
        auto it = imageCache->find (file);
        if (it != imageCache->end())
            return it->second;
        // The result is cached even when loading fails, so a missing or unreadable file is tried
        // once and then stays an invalid image.
        auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (file));
        (*imageCache)[file] = image;
        return image;
    }

    // Cuts a strip into n frames of equal whole-pixel size, side by side or stacked. The division
    // drops the remainder: 1290 px with 128 frames gives 10 px each and leaves the last 10 px
    // unused.
    static juce::Array<juce::Image> split (const juce::Image& strip, int n, bool horizontal)
    {
        juce::Array<juce::Image> result;
        for (int j = 0; j < n; ++j)
        {
            const auto area = horizontal ? juce::Rectangle<int> (j * (strip.getWidth() / n), 0, strip.getWidth() / n, strip.getHeight())
                                         : juce::Rectangle<int> (0, j * (strip.getHeight() / n), strip.getWidth(), strip.getHeight() / n);
            // The clipped image only refers to the strip's pixels; the copy gives each frame its
            // own.
            result.add (strip.getClippedImage (area).createCopy());
        }
        return result;
    }

    // Returns copies, because a node owns its drawables while the cached originals must stay for
    // later nodes, pages and scales.
    std::vector<std::unique_ptr<juce::Drawable>> splitSvg (const juce::String& file, int n)
    {
        // The frame count is part of the key, since the same file cut into another number of
        // frames gives a different result.
        const auto key = file + "|" + juce::String (n);
        auto cached = svgCache->find (key);
        if (cached == svgCache->end())
            cached = svgCache->emplace (key, parseSvg (file, n)).first;
        std::vector<std::unique_ptr<juce::Drawable>> copies;
        for (const auto& d : cached->second)
            copies.push_back (d->createCopy());
        return copies;
    }

    // Expects frames as svg elements directly inside the root. The result is empty for a file that
    // does not parse and can hold fewer than n entries, so painters clamp to its real size and not
    // to numFrames.
    std::vector<std::unique_ptr<juce::Drawable>> parseSvg (const juce::String& file, int n)
    {
        std::vector<std::unique_ptr<juce::Drawable>> result;
        auto xml = juce::parseXML (folder.getChildFile (file));
        if (xml == nullptr)
            return result;
        juce::Array<juce::XmlElement*> nested;
        for (auto* child : xml->getChildIterator())
            if (child->getTagName() == "svg")
                nested.add (child);
        // With too few nested frames the whole document becomes the single frame. An ordinary SVG
        // with no nested svg and numFrames 1 takes this path.
        if (nested.size() < n)
        {
            if (auto d = juce::Drawable::createFromSVG (*xml))
                result.push_back (std::move (d));
            return result;
        }
        for (int i = 0; i < n; ++i)
        {
            // Rebuilds the nested frame as a document of its own. Only size, viewBox and fill are
            // carried over; leaving out x and y drops the frame's place in the strip, so it draws
            // at its own origin.
            juce::XmlElement frame ("svg");
            frame.setAttribute ("xmlns", "http://www.w3.org/2000/svg");
            frame.setAttribute ("width", nested[i]->getStringAttribute ("width", "0"));
            frame.setAttribute ("height", nested[i]->getStringAttribute ("height", "0"));
            if (nested[i]->getStringAttribute ("viewBox").isNotEmpty())
                frame.setAttribute ("viewBox", nested[i]->getStringAttribute ("viewBox"));
            if (nested[i]->getStringAttribute ("fill").isNotEmpty())
                frame.setAttribute ("fill", nested[i]->getStringAttribute ("fill"));
            // Deep copies, because the new element takes ownership of its children while the
            // originals still belong to the parsed file.
            for (auto* child : nested[i]->getChildIterator())
                frame.addChildElement (new juce::XmlElement (*child));
            if (auto d = juce::Drawable::createFromSVG (frame))
                result.push_back (std::move (d));
        }
        return result;
    }

    // Takes over just the properties that are present, so a second call refines the first. build()
    // passes "visuals" and then "text", and the latter wins where both set a value. The flag keeps
    // a position found in "visuals" from being taken as a text rectangle.
    void applyText (Node& n, const juce::var& t, bool visuals)
    {
        if (t.hasProperty ("color"))
            n.textColour = parseHexColour (t["color"].toString(), 1.0f);
        if (t.hasProperty ("fontSize"))
            n.fontSize = (float) t["fontSize"];
        juce::String family;
        if (t.hasProperty ("fontFamily"))
            family = t["fontFamily"].toString();
        // A weight given without the design's family name in the same object drops any earlier
        // typeface, and the text falls back to the default font.
        if (t.hasProperty ("fontWeight"))
            n.typeface = nullptr;
        // The family must be named in this same object; a missing weight counts as 400.
        if (family == Fonts::family)
            n.typeface = fonts->typeface ((int) t.getProperty ("fontWeight", 400));
        if (t.hasProperty ("textAlignHorizontal"))
        {
            // Any other value aligns left. All three choices sit at the top of the rectangle, so
            // vertical placement comes from the rectangle itself.
            const auto a = t["textAlignHorizontal"].toString();
            n.justification = a == "CENTER"  ? juce::Justification::centredTop
                              : a == "RIGHT" ? juce::Justification::topRight
                                             : juce::Justification::topLeft;
        }
        // JUCE wants the spacing as a share of the font height, so 1.2 px at size 12 becomes 0.1.
        // The size has to be read first, here or in the earlier call.
        if (t.hasProperty ("letterSpacing") && n.fontSize > 0)
            n.kerning = (float) t["letterSpacing"] / n.fontSize;
        if (! visuals && t.hasProperty ("x") && t.hasProperty ("y") && t.hasProperty ("width") && t.hasProperty ("height"))
        {
            n.hasTextRect = true;
            n.textX = (int) t["x"];
            n.textY = (int) t["y"];
            n.textW = (int) t["width"];
            n.textH = (int) t["height"];
        }
    }

    // Builds one element and, through recursion, its children, and enters each named one in
    // byName. The order inside matters: pictures and text properties are read before the text
    // fitting, and the widget choice needs the pictures.
    std::unique_ptr<Node> build (const juce::var& e)
    {
        auto n = std::make_unique<Node>();
        n->name = e["name"].toString();
        const int x = (int) e["x"], y = (int) e["y"];
        n->width = (int) e["width"];
        n->height = (int) e["height"];
        n->bounds = { x, y, n->width, n->height };
        if (e.hasProperty ("opacity"))
            n->opacity = (float) e["opacity"];
        if (e.hasProperty ("numFrames"))
            n->numFrames = (int) e["numFrames"];
        n->isHorizontal = (bool) e.getProperty ("isHorizontal", false);
        n->imgFile = e["imgFile"].toString();
        if (n->imgFile.isNotEmpty())
        {
            if (n->imgFile.endsWithIgnoreCase (".svg"))
                n->svgFrames = splitSvg (n->imgFile, n->numFrames);
            else
            {
                auto picture = loadImage (n->imgFile);
                // A picture that failed to load leaves the frames empty, so the node counts as
                // having no art.
                if (n->numFrames < 2)
                    n->image = picture;
                else if (picture.isValid())
                    n->frames = split (picture, n->numFrames, n->isHorizontal);
            }
        }
        n->text = e["textContent"].toString();
        n->dynamicText = (bool) e.getProperty ("dynamicText", false);
        if (auto* v = e["visuals"].getDynamicObject())
        {
            const juce::var visuals (v);
            // Without bgOpacity the default of 1 keeps whatever alpha the colour text carries.
            if (visuals.hasProperty ("bg"))
                n->bg = parseHexColour (visuals["bg"].toString(), (float) visuals.getProperty ("bgOpacity", 1.0f));
            // Only the first stroke of the list is used.
            if (auto* strokes = visuals["strokes"].getArray(); strokes != nullptr && ! strokes->isEmpty())
                n->stroke = parseHexColour ((*strokes)[0]["color"].toString(), 1.0f);
            if (visuals.hasProperty ("strokeWeight"))
                n->strokeWeight = (float) visuals["strokeWeight"];
            if (visuals.hasProperty ("radius"))
                n->cornerRadius = (float) visuals["radius"];
            applyText (*n, visuals, true);
        }
        if (e["text"].isObject())
            applyText (*n, e["text"], false);

        // Text fitting.
        if (n->fontSize > 0 && n->hasTextRect)
        {
            // A fifth of the font size, rounded up, is the spare room around the line: size 12
            // gives 3.
            const int pad = (int) std::ceil (0.2f * n->fontSize);
            const int m = std::max (n->textH, (int) std::ceil (n->fontSize));
            // Only a node with no picture, background or stroke may grow upwards, as nothing of
            // its own shows the larger box. The text moves down by the same amount and stays where
            // it was: y 100, height 14 and textY 0 become 97, 17 and 3 at size 12.
            if (n->imgFile.isEmpty() && n->bg.getAlpha() == 0 && (n->stroke.getAlpha() == 0 || n->strokeWeight <= 0) && pad > 0)
            {
                n->bounds = { n->bounds.getX(), n->bounds.getY() - pad, n->bounds.getWidth(), n->bounds.getHeight() + pad };
                n->textY += pad;
            }
            // Makes room for the line and the spare space below it. In the same example, with a
            // text height of 14, 14 + 3 + 3 = 20 exceeds 17, so the height becomes 20.
            if (m + pad + n->textY > n->bounds.getHeight())
                n->bounds.setHeight (m + pad + n->textY);
        }
        // Entered before the children are built, so a descendant with the same name replaces this
        // entry.
        if (n->name.isNotEmpty())
            byName[n->name] = n.get();

        // The order in the description is kept and becomes the painting order, later children over
        // earlier ones.
        if (auto* children = e["children"].getArray())
            for (const auto& child : *children)
                if (child.isObject())
                    n->children.push_back (build (child));

        // Widgets.
        if (n->name.isNotEmpty())
        {
            // A strip of 128 or more frames is taken for a knob, and so is a step count field by
            // its name, with or without frames.
            if ((n->numFrames >= 128 && n->hasArt()) || n->name.endsWith ("_numsteps"))
                n->widget = Widget::knob;
            else if (n->name.endsWith ("_text_input"))
                n->widget = Widget::textEditor;
            if (n->widget != Widget::none)
            {
                // The widget replaces the element's plain picture and text. The frames stay,
                // because paintWidget() draws the knob from them.
                n->image = {};
                if (n->widget == Widget::textEditor)
                    n->text.clear();
                else
                    n->text = {};
            }
        }
        return n;
    }
};

//==============================================================================
// Painting, as the design element, the knob and the editor's widgets paint.
struct Painter
{
    // Draws a scene's nodes. The two references come first so that writePreviews() can
    // brace-initialise them; the remaining members keep their defaults until SceneState fills
    // them.
    Scene& scene;
    float scale;

    // Per-preview data for the widgets the editor hosts.
    std::map<juce::String, PreviewLane> lanes;
    // MIDI note numbers; the keyboard shows 36 to 72 and ignores others.
    std::set<int> mappedNotes, litNotes;
    // Only the keys count here, as the notes to draw as bar keys.
    std::map<int, int> barKeys;
    // Linear values, not decibels; a gain of 1 means no reduction and draws no strip.
    float meterL = 0, meterR = 0, gain = 1;
    // One text for the whole picture: each visible text editor shows it.
    juce::String selectedText;

    // Paints in the node's own coordinates, in a fixed order: background, picture, text, widget,
    // children, and the stroke last so that children cannot cover it. A hidden node hides its
    // whole subtree.
    void paintNode (juce::Graphics& g, const Node& n)
    {
        if (! n.visible)
            return;
        // Undoes the translation on return, so the next sibling starts from the parent's origin
        // again.
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::translation ((float) n.bounds.getX(), (float) n.bounds.getY()));
        // Paired with the endTransparencyLayer() at the end under the same condition; a return
        // between the two would leave the layer open.
        if (n.alpha < 1.0f)
            g.beginTransparencyLayer (n.alpha);

        const auto w = (float) n.bounds.getWidth(), h = (float) n.bounds.getHeight();
        if (n.opacity < 1.0f)
            g.setOpacity (n.opacity);
        if (! n.bg.isTransparent())
        {
            g.setColour (n.bg);
            if (n.cornerRadius > 0)
                g.fillRoundedRectangle (0, 0, w, h, n.cornerRadius);
            else
                g.fillRect (0.0f, 0.0f, w, h);
        }
        // Knobs are left out of both frame branches, since paintWidget() picks their frame from
        // the value instead of currentFrame.
        const int frame = n.currentFrame;
        if (! n.svgFrames.empty() && n.widget != Widget::knob)
            n.svgFrames[(size_t) juce::jlimit (0, (int) n.svgFrames.size() - 1, frame)]->draw (g, n.opacity);
        else if (! n.frames.isEmpty() && n.widget != Widget::knob)
            g.drawImage (n.frames[juce::jlimit (0, n.frames.size() - 1, frame)], juce::Rectangle<float> (0, 0, (float) n.width, (float) n.height));
        else if (n.image.isValid())
            g.drawImage (n.image, juce::Rectangle<float> (0, 0, (float) n.width, (float) n.height));

        // Static text on a node with art is not painted; dynamic text goes on top of the art.
        if (n.text.isNotEmpty() && n.fontSize > 0 && (n.dynamicText || ! n.hasArt()))
        {
            auto colour = n.textColour;
            // setColour() below replaces the opacity set earlier, so it is worked into the text's
            // alpha here: 0.4 on an opaque colour gives 102.
            if (n.opacity < 1.0f)
                colour = colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (n.opacity * colour.getAlpha())));
            g.setColour (colour);
            g.setFont (font (n));
            juce::Rectangle<int> r;
            if (n.hasTextRect && n.dynamicText)
            {
                // The line gets at least the font's height plus a fifth. Over art, the extra
                // height is split so that the text keeps its centre: size 16 in a 12 px rectangle
                // gives m = 16, moves up by 2 and is 20 high.
                const int m = std::max ((int) n.fontSize, n.textH);
                const int shift = n.hasArt() ? (m - n.textH) / 2 : 0;
                r = { n.textX, n.textY - shift, n.textW, (int) std::ceil (0.2f * n.fontSize) + m };
            }
            else
            {
                r = n.hasTextRect ? juce::Rectangle<int> (n.textX, n.textY, n.textW, n.textH) : juce::Rectangle<int> (0, 0, n.bounds.getWidth(), n.bounds.getHeight());
                // Text as tall as its node or taller gets half a font size more width, 6 px at
                // size 12, which leaves more room before drawText() shortens it with an ellipsis.
                if (n.fontSize >= (float) n.height)
                    r.setWidth (r.getWidth() + (int) std::ceil (n.fontSize * 0.5f));
            }
            g.drawText (n.text, r, n.justification, true);
        }
        // Full opacity again before the widget and the children, which do not inherit this node's
        // value.
        if (n.opacity < 1.0f)
            g.setOpacity (1.0f);

        paintWidget (g, n);
        for (const auto& child : n.children)
            paintNode (g, *child);

        // A stroke is centred on its path, so the rounded outline is pulled in by half its weight
        // to stay inside the bounds. drawRect() already draws inwards and needs no such step.
        if (! n.stroke.isTransparent() && n.strokeWeight > 0)
        {
            g.setColour (n.stroke);
            if (n.cornerRadius > 0)
                g.drawRoundedRectangle (juce::Rectangle<float> (0, 0, w, h).reduced (n.strokeWeight * 0.5f), n.cornerRadius, n.strokeWeight);
            else
                g.drawRect (juce::Rectangle<float> (0, 0, w, h), n.strokeWeight);
        }
        if (n.alpha < 1.0f)
            g.endTransparencyLayer();
    }

    // The size is in design units; the graphics transform scales it. Kerning is set after the
    // height because it is a share of it.
    juce::Font font (const Node& n) const
    {
        juce::Font f = n.typeface != nullptr ? juce::Font (n.typeface) : juce::Font();
        f = f.withHeight (n.fontSize);
        if (n.kerning != 0)
            f.setExtraKerningFactor (n.kerning);
        return f;
    }

    // The widget kind is tested before the names. Names ending in "_numsteps" do not match
    // "_steps", so a step count field is never taken for a lane.
    void paintWidget (juce::Graphics& g, const Node& n)
    {
        const auto w = (float) n.bounds.getWidth(), h = (float) n.bounds.getHeight();
        if (n.widget == Widget::knob)
        {
            // Spreads 0 to 1 over the frames: with 128 of them, 0.25 gives 31.75 and so frame 32,
            // and 1 gives 127. The second limit when drawing covers a strip that yielded fewer
            // frames than numFrames says.
            const int index = juce::jlimit (0, std::max (0, n.numFrames - 1), juce::roundToInt ((float) (n.numFrames - 1) * n.value));
            if (! n.svgFrames.empty())
                n.svgFrames[(size_t) juce::jmin (index, (int) n.svgFrames.size() - 1)]->draw (g, 1.0f);
            else if (! n.frames.isEmpty())
                g.drawImage (n.frames[juce::jmin (index, n.frames.size() - 1)], juce::Rectangle<float> (0, 0, w, h));
        }
        else if (n.widget == Widget::textEditor)
            paintTextEditor (g, n);
        else if (n.name.endsWith ("_steps"))
            paintLane (g, n);
        else if (n.name == "keyboard")
            paintKeyboard (g, w, h);
        else if (n.name == "master_level")
            paintMeter (g, w, h);
    }

    // Shows an open editor with all its text selected: a white box, 4 px in from the sides and 2
    // px from top and bottom, and white text on a blue highlight.
    void paintTextEditor (juce::Graphics& g, const Node& n)
    {
        if (selectedText.isEmpty() && ! n.visible)
            return;
        const auto r = juce::Rectangle<float> (4, 2, (float) n.bounds.getWidth() - 8, (float) n.bounds.getHeight() - 4);
        g.setColour (juce::Colours::white);
        g.fillRect (r);
        const auto f = font (n);
        g.setFont (f);
        // The highlight is exactly as wide as the text, so an empty text leaves just the white
        // box.
        const auto tw = f.getStringWidthFloat (selectedText);
        const auto textArea = juce::Rectangle<float> (r.getCentreX() - tw * 0.5f, r.getCentreY() - f.getHeight() * 0.5f, tw, f.getHeight());
        g.setColour (juce::Colour (0xff007aff));
        g.fillRect (textArea);
        g.setColour (juce::Colours::white);
        g.drawText (selectedText, textArea, juce::Justification::centred, false);
    }

    // Draws a lane from top to bottom as a 14 px row of substep counts, a second 14 px row of
    // articulation glyphs where the drum has several, and the value bars in the rest. A lane the
    // page has no data for stays empty.
    void paintLane (juce::Graphics& g, const Node& n)
    {
        auto it = lanes.find (n.name);
        if (it == lanes.end())
            return;
        const auto& d = it->second;
        const int count = d.numSteps;
        const float W = (float) n.bounds.getWidth(), H = (float) n.bounds.getHeight();
        const float stepWidth = W / (float) count;
        // For a step count, the steps whose left separator is drawn in full colour: 16 steps
        // stress 4, 8 and 12. A count not listed has only faint separators.
        static const std::map<int, std::vector<int>> majors { { 2, { 1 } }, { 4, { 2 } }, { 6, { 3 } }, { 8, { 2, 4, 6 } }, { 9, { 3, 6 } }, { 10, { 5 } }, { 12, { 4, 8 } }, { 14, { 7 } }, { 15, { 5, 10 } }, { 16, { 4, 8, 12 } } };
        auto isMajor = [&] (int i) {
            auto m = majors.find (count);
            return m != majors.end() && std::find (m->second.begin(), m->second.end(), i) != m->second.end();
        };
        const juce::Colour rule (0x52ff69b4), major (0xffff69b4);
        g.setFont (juce::Font (10.0f));
        for (int i = 0; i < count; ++i)
        {
            const float x = (float) i * stepWidth;
            g.setColour (rule);
            g.fillRect (x, 13.0f, stepWidth, 1.0f);
            // The first step has no separator, since its left edge is the lane's own.
            if (i >= 1)
            {
                g.setColour (isMajor (i) ? major : rule);
                g.fillRect (x, 0.0f, 1.0f, 14.0f);
            }
            g.setColour (juce::Colour (0xabffffff));
            g.drawText (juce::String (d.substeps[i]), juce::Rectangle<float> (x, 0, stepWidth, 11), juce::Justification::centredBottom, false);
        }
        // With a single articulation the glyph row is left out and its 14 px go to the value bars.
        const bool hasArtic = d.articulations >= 2;
        if (hasArtic)
        {
            for (int i = 0; i < count; ++i)
            {
                const float x = (float) i * stepWidth;
                g.setColour (rule);
                g.fillRect (x, 27.0f, stepWidth, 1.0f);
                if (i >= 1)
                {
                    g.setColour (isMajor (i) ? major : rule);
                    g.fillRect (x, 14.0f, 1.0f, 14.0f);
                }
                // The step lane's glyph for the articulation's name.
                const auto* name = DrumConstants::LANE_ARTICULATION_NAMES[juce::jlimit (0, DrumConstants::NUM_LANES - 1, d.drum)]
                                                                         [juce::jlimit (0, DrumConstants::MAX_ARTICULATIONS - 1, d.artic[i])];
                g.setColour (juce::Colour (0xabffffff));
                // An empty table entry is passed on as an empty string. The indices were clamped
                // above, so out-of-range data picks the nearest name.
                g.drawText (StepLane::getArticSymbol (name != nullptr ? name : ""), juce::Rectangle<float> (x, 14, stepWidth, 11),
                            juce::Justification::centred, false);
            }
        }
        // T is the top of the bar area and Hv its height: a lane 100 high leaves 72 below two
        // rows, or 86 below one.
        const float T = hasArtic ? 28.0f : 14.0f, Hv = H - T;
        // Mode 0 fills bars up from the bottom; any other mode fills them up or down from a middle
        // line.
        const bool bipolar = d.mode != 0;
        for (int i = 0; i < count; ++i)
        {
            const float x = (float) i * stepWidth;
            // At least one substep, so a count of 0 does not divide by zero and still draws the
            // step.
            const int c = std::max (1, d.substeps[i]);
            const float sw = stepWidth / (float) c;
            for (int j = 0; j < c; ++j)
            {
                const float xj = x + (float) j * sw;
                // Darkens the full height behind a substep with a velocity, even when its value is
                // too small for a bar.
                if (d.velocity[i][j] > 0)
                {
                    g.setColour (juce::Colour (0x26000000));
                    g.fillRect (xj, T, sw, Hv);
                }
                const auto colour = i == d.playStep ? juce::Colour (0xffff9291) : juce::Colour (0xffff312f);
                const float v = d.values[i][j];
                g.setColour (colour);
                if (! bipolar)
                {
                    // H minus the bar's height is its top edge: with H 100 and Hv 86, a value of
                    // 0.5 runs from 57 down to 100.
                    if (v > 0.001f)
                        g.fillRect (xj, H - v * Hv, sw, v * Hv);
                }
                else
                {
                    // Half of the area serves each sign. With T 28 and Hv 72 the middle is 64, and
                    // -0.5 fills from 64 down to 82; the height is negated there to stay positive.
                    const float m = T + Hv / 2;
                    if (std::abs (v) > 0.001f)
                    {
                        if (v >= 0)
                            g.fillRect (xj, m - v * Hv / 2, sw, v * Hv / 2);
                        else
                            g.fillRect (xj, m, sw, -v * Hv / 2);
                    }
                    // Painted after the bar so that the middle line stays visible, and 1 px short
                    // at both ends to keep substeps apart.
                    g.setColour (juce::Colour (0x4dffffff));
                    g.fillRect (xj + 1, m, sw - 2, 1.0f);
                }
                if (j >= 1)
                {
                    g.setColour (rule);
                    g.fillRect (xj, T, 1.0f, Hv);
                }
            }
            // Comes after the substeps, because the first bar starts at the same x and would cover
            // the line.
            if (i >= 1)
            {
                g.setColour (isMajor (i) ? major : rule);
                g.fillRect (x, T, 1.0f, Hv);
            }
        }
    }

    // Draws notes 36 to 72 in two passes, white keys first, because the black ones lie over their
    // edges. That range holds 22 white keys, three octaves of seven and the closing C, so the
    // range and the divisor below must change together.
    void paintKeyboard (juce::Graphics& g, float W, float H)
    {
        struct Palette
        {
            juce::uint32 fill, active, border;
        };
        const Palette whiteManual { 0xffb67172, 0xffd98a8b, 0xff9e5c5d }, blackManual { 0xff4d292a, 0xffff4d4d, 0xff3a1e1f };
        const Palette whiteBar { 0xff727db0, 0xff5a68a0, 0xff5f6a9a }, blackBar { 0xff3d4470, 0xff2e3560, 0xff2e3460 };
        const Palette whiteInactive { 0xff909090, 0xffb0b0b0, 0xff777777 }, blackInactive { 0xff323232, 0xff525252, 0xff222222 };
        auto isBlack = [] (int note) { const int p = note % 12; return p == 1 || p == 3 || p == 6 || p == 8 || p == 10; };
        const float ww = W / 22.0f;
        juce::Font label (scene.fonts->typeface (700));
        label = label.withHeight (9.0f);
        int k = 0;
        for (int note = 36; note <= 72; ++note)
        {
            if (isBlack (note))
                continue;
            // A mapped note wins over a bar key when a note is both; a note in neither set gets
            // the grey inactive colours.
            const int role = mappedNotes.count (note) ? 0 : barKeys.count (note) ? 1
                                                                                 : 2;
            const auto& p = role == 0 ? whiteManual : role == 1 ? whiteBar
                                                                : whiteInactive;
            const float x = (float) k * ww;
            g.setColour (juce::Colour (litNotes.count (note) ? p.active : p.fill));
            g.fillRect (x + 0.5f, 0.5f, ww - 1, H - 1);
            g.setColour (juce::Colour (p.border));
            g.drawRect (x, 0.0f, ww, H, 1.0f);
            // Only the Cs are labelled. Note 36 gives 36 / 12 - 2 = 1 and so "C1", note 72 "C4".
            if (note % 12 == 0)
            {
                g.setColour (juce::Colour (role == 0 ? 0x99ffffff : role == 1 ? 0xccffffff
                                                                              : 0xff444444));
                g.setFont (label);
                g.drawText ("C" + juce::String (note / 12 - 2), juce::Rectangle<float> (x + 3, H - 20, ww - 3, 16), juce::Justification::bottomLeft, false);
            }
            ++k;
        }
        // Starts over so that k is the number of white keys to the left of the current black one.
        k = 0;
        for (int note = 36; note <= 72; ++note)
        {
            if (! isBlack (note))
            {
                ++k;
                continue;
            }
            const int role = mappedNotes.count (note) ? 0 : barKeys.count (note) ? 1
                                                                                 : 2;
            const auto& p = role == 0 ? blackManual : role == 1 ? blackBar
                                                                : blackInactive;
            // Centres the black key, 0.6 of a white key wide, on the edge between its neighbours:
            // with white keys of 20 px, note 37 has k = 1 and spans 14 to 26.
            const float x = (float) k * ww - 0.3f * ww;
            g.setColour (juce::Colour (litNotes.count (note) ? p.active : p.fill));
            g.fillRoundedRectangle (x, 0, 0.6f * ww, 0.6f * H, 2.0f);
            g.setColour (juce::Colour (p.border));
            g.drawRoundedRectangle (x + 0.5f, 0.5f, 0.6f * ww - 1, 0.6f * H - 1, 2.0f, 1.0f);
        }
    }

    // Two equal bars, one per channel, over a 2 px gap. A height of 14 gives bars of 6 px at 0 and
    // 8.
    void paintMeter (juce::Graphics& g, float W, float H)
    {
        const float b = (H - 2) * 0.5f, r = b * 0.5f, t = std::min (H, b), gap = std::min (H - t, 2.0f);
        g.setColour (juce::Colour (0xff3f3f3f));
        g.fillRoundedRectangle (0, 0, W, t, r);
        g.fillRoundedRectangle (0, t + gap, W, H - t - gap, r);
        // Turns a linear level into a share of the width on the same -60 to 0 dB scale as
        // topBar::meterProportion(), so the bars agree with its ticks: 0.5 is about -6 dB and
        // gives 0.9. Zero is tested first to keep it out of the logarithm.
        auto proportion = [] (float level) { return level > 0 && 20 * std::log10 (level) > -60 ? (60 + 20 * std::log10 (level)) / 60 : 0.0f; };
        g.setColour (juce::Colours::white);
        // A channel at 2 percent of the width or less shows only its track.
        if (proportion (meterL) > 0.02f)
            g.fillRoundedRectangle (0, 1, std::max (proportion (meterL) * W, 0.0f), std::max (t - 2, 0.0f), r);
        if (proportion (meterR) > 0.02f)
            g.fillRoundedRectangle (0, t + gap + 1, std::max (proportion (meterR) * W, 0.0f), std::max (H - t - gap - 2, 0.0f), r);
        if (gain < 0.999f)
        {
            // The reduction uses the same 60 dB scale but grows from the right edge: a gain of 0.5
            // covers about a tenth of the width. The cap stops it at full width, even for a gain
            // of 0.
            const float L = std::min (1.0f, -20 * std::log10 (gain) / 60) * W;
            if (L > 1)
            {
                g.setColour (juce::Colour (0xffe8a030));
                g.fillRect (W - L, H - 1, L, 1.0f);
            }
        }
    }
};

//==============================================================================
// The popup menu, laid out and painted as the menu does, in window pixels.
struct MenuItem
{
    juce::String text;
    // A separator has no text, tick or highlight. A tick shows only on an item without a submenu.
    bool separator = false, ticked = false, hasSub = false;
};

// Measures and paints a menu. All metrics are scaled and rounded to whole pixels up front, so it
// must be used without the scale transform, which would enlarge it twice.
struct MenuPaint
{
    const Fonts& fonts;
    float s;
    int itemHeight, separatorHeight, padding, leftPad, cornerRadius, shadow;
    juce::Font regular;

    MenuPaint (const Fonts& f, float scale) : fonts (f), s (scale), regular (f.font (400, 12.0f * scale))
    {
        // Each metric is rounded by itself, so rows add up exactly in pixels: at 1.5 an item is 36
        // and a separator 14.
        auto r = [&] (int v) { return juce::roundToInt ((float) v * scale); };
        itemHeight = r (24);
        separatorHeight = r (9);
        padding = r (4);
        leftPad = r (18);
        cornerRadius = r (6);
        shadow = r (16);
    }

    // Width of the visible panel, without the shadow but with the row padding. At scale 1 a 120 px
    // text gives 154: less two paddings of 4, the left pad of 18 and the 8 px right margin,
    // exactly 120 remain. A submenu adds room for its arrow.
    int width (const std::vector<MenuItem>& items, int minWidth) const
    {
        int w = std::max (juce::roundToInt (100 * s), juce::roundToInt ((float) minWidth * s));
        for (const auto& item : items)
            if (! item.separator)
                w = std::max (w, juce::roundToInt (regular.getStringWidthFloat (item.text)) + juce::roundToInt (16 * s) + leftPad
                                     + (item.hasSub ? juce::roundToInt (12 * s) : 0));
        return w;
    }

    // Height of the rows alone; callers add padding and shadow at both ends.
    int contentHeight (const std::vector<MenuItem>& items) const
    {
        int h = 0;
        for (const auto& item : items)
            h += item.separator ? separatorHeight : itemHeight;
        return h;
    }

    // Finds a row's top by adding the heights before it. panelY is the top of the box with its
    // shadow: at scale 1, a fourth row below three items starts at 16 + 4 + 72 = 92. paint() and
    // the submenu's placement both use it, which keeps them aligned.
    int rowTop (const std::vector<MenuItem>& items, int index, int panelY) const
    {
        int y = panelY + shadow + padding;
        for (int i = 0; i < index; ++i)
            y += items[(size_t) i].separator ? separatorHeight : itemHeight;
        return y;
    }

    // The box includes the shadow margin on all sides; the visible panel is what remains inside.
    // hovered is an index into items.
    void paint (juce::Graphics& g, const std::vector<MenuItem>& items, juce::Rectangle<int> box, int hovered) const
    {
        const auto S = (float) shadow, R = (float) cornerRadius;
        const juce::Rectangle<float> inner ((float) box.getX() + S, (float) box.getY() + S, (float) box.getWidth() - 2 * S, (float) box.getHeight() - 2 * S);
        // Stacks translucent rectangles from the widest inwards. They overlap near the panel,
        // where the shadow is therefore darkest, and the outermost has an alpha of zero. The 1 px
        // offset lets it fall slightly downwards.
        for (int i = shadow; i >= 1; --i)
        {
            const float a = 0.04f * std::pow (1.0f - (float) i / S, 2.0f);
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) juce::roundToInt (a * 255)));
            g.fillRoundedRectangle (inner.getX() - (float) i, inner.getY() - (float) i + 1, inner.getWidth() + 2.0f * (float) i,
                                    inner.getHeight() + 2.0f * (float) i, R + (float) i);
        }
        g.setColour (juce::Colour (0xffd4d4d4));
        g.fillRoundedRectangle (inner, R);
        g.setColour (juce::Colour (0xffc2c1c1));
        g.drawRoundedRectangle (inner.reduced (0.5f), R, 1.0f);

        const int rowWidth = box.getWidth() - 2 * shadow - 2 * padding;
        for (size_t i = 0; i < items.size(); ++i)
        {
            const int top = rowTop (items, (int) i, box.getY());
            const int x = box.getX() + shadow + padding;
            if (items[i].separator)
            {
                g.setColour (juce::Colour (0xffc2c1c1));
                g.fillRect (box.getX() + shadow + juce::roundToInt (4 * s), top + separatorHeight / 2,
                            box.getWidth() - 2 * shadow - juce::roundToInt (8 * s), 1);
                continue;
            }
            auto textColour = juce::Colour (0xff1d1d1f);
            // A ticked item that opens a submenu gets neither the tick nor the selected colours.
            const bool tickedLeaf = items[i].ticked && ! items[i].hasSub;
            if ((int) i == hovered || tickedLeaf)
            {
                // hoverBg; a ticked leaf takes selectedBg, brightened while hovered, and selectedText.
                g.setColour (! tickedLeaf ? juce::Colour (0x59007aff) : (int) i == hovered ? juce::Colour (0xff2a90ff)
                                                                                           : juce::Colour (0xff007aff));
                g.fillRoundedRectangle ((float) x, (float) top, (float) rowWidth, (float) itemHeight, 4 * s);
                if (tickedLeaf)
                {
                    textColour = juce::Colours::white;
                    g.setColour (textColour);
                    g.setFont (regular);
                    g.drawText (juce::String::fromUTF8 ("\xe2\x9c\x93"), juce::Rectangle<int> (x, top, leftPad, itemHeight),
                                juce::Justification::centred, false);
                }
            }
            if (items[i].hasSub)
            {
                // The arrow's size follows the font's ascent. Its left edge lies 12 scaled pixels
                // from the row's end, the room width() reserves for it.
                const float A = regular.getAscent();
                const float ax = (float) (x + rowWidth - juce::roundToInt (12 * s)), cy = (float) (top + itemHeight / 2);
                juce::Path chevron;
                chevron.startNewSubPath (ax, cy - A / 4);
                chevron.lineTo (ax + 0.3f * A, cy);
                chevron.lineTo (ax, cy + A / 4);
                g.setColour (textColour);
                g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            }
            // Set again because the highlight and the arrow leave other colours behind; white for
            // a ticked leaf, dark otherwise.
            g.setColour (textColour);
            g.setFont (regular);
            g.drawText (items[i].text,
                        juce::Rectangle<int> (x + leftPad, top + juce::roundToInt (regular.getDescent() / 2),
                                              std::max (0, std::max (0, rowWidth - leftPad) - juce::roundToInt (8 * s)), itemHeight),
                        juce::Justification::centredLeft, false);
        }
    }
};

//==============================================================================
/** A preview's state written into the scene and the painter's widget data. */
struct SceneState final : PreviewStateSink
{
    // Both must outlive this object. Node changes go to the scene, while lane, keyboard, meter and
    // selection data go to the painter.
    Scene& scene;
    Painter& painter;

    SceneState (Scene& s, Painter& p) : scene (s), painter (p) {}

    // A name the scene does not have is ignored, here and in the other setters that look up a
    // node.
    void show (const juce::String& name, bool visible) override
    {
        if (auto* n = scene.find (name))
            n->visible = visible;
    }

    // Replaces the text after build() has fitted the bounds, and they are not fitted again.
    void setText (const juce::String& name, const juce::String& text) override
    {
        if (auto* n = scene.find (name))
            n->text = text;
    }

    void setToggle (const juce::String& name, bool on) override
    {
        if (auto* n = scene.find (name))
        {
            n->toggled = on;
            const int t = on ? 1 : 0;
            // With 2, 4 or 6 frames, frame 1 is the "on" picture; with any other count the first
            // frame stays. A page that needs another frame uses setFrame().
            n->currentFrame = n->numFrames == 2 || n->numFrames == 4 || n->numFrames == 6 ? t : 0;
        }
    }

    void setFrame (const juce::String& name, bool toggled, int frame) override
    {
        if (auto* n = scene.find (name))
        {
            n->toggled = toggled;
            n->currentFrame = frame;
        }
    }

    // The position runs from 0 to 1 and selects the knob's frame.
    void setValue (const juce::String& name, float position) override
    {
        if (auto* n = scene.find (name))
            n->value = position;
    }

    void setBackground (const juce::String& name, juce::Colour colour) override
    {
        if (auto* n = scene.find (name))
            n->bg = colour;
    }

    // The text is then laid out in the whole bounds, including any height that text fitting added.
    void dropTextRect (const juce::String& name) override
    {
        if (auto* n = scene.find (name))
            n->hasTextRect = false;
    }

    void setAlpha (const juce::String& name, float alpha) override
    {
        if (auto* n = scene.find (name))
            n->alpha = alpha;
    }

    void setMeter (float left, float right, float gainReduction) override
    {
        painter.meterL = left;
        painter.meterR = right;
        painter.gain = gainReduction;
    }

    void setKeyboard (const std::set<int>& mapped, const std::map<int, int>& barKeys, const std::set<int>& lit) override
    {
        painter.mappedNotes = mapped;
        painter.barKeys = barKeys;
        painter.litNotes = lit;
    }

    // The name must be that of the lane's node, as paintLane() looks it up by it. A second call
    // for the same lane replaces the first.
    void setLane (const juce::String& hostName, const PreviewLane& lane) override { painter.lanes[hostName] = lane; }

    void setSelectedText (const juce::String& text) override { painter.selectedText = text; }
};

// Draws the open options menu with its Zoom submenu. It works in window pixels, so design
// positions are multiplied by the scale here.
void paintOptionsMenu (juce::Graphics& g, const Fonts& fonts, float scale, int parentWidth)
{
    MenuPaint menu (fonts, scale);
    const std::vector<MenuItem> items {
        { "Initialize" },
        { "Reset Sound Design" },
        { "Reset All Drum Details" },
        { {}, true },
        { "Save Beat As..." },
        { "Save Kit As..." },
        { "Favorite Beat" },
        { {}, true },
        { "MIDI Mapping..." },
        { "User Manual" },
        { "Zoom", false, false, true },
        { {}, true },
        { "Audio/MIDI Settings..." },
    };
    const int S = menu.shadow, P = menu.padding;
    const int W = menu.width (items, 0);
    const int H = menu.contentHeight (items) + 2 * S + 2 * P;
    const juce::Point<int> anchor (juce::roundToInt (954 * scale), juce::roundToInt (36 * scale));
    const int m = juce::roundToInt (3 * scale);
    int x = anchor.x - S;
    // Keeps the panel 3 scaled pixels from the right edge while its shadow may run past it. At
    // scale 1 in a 1000 px window, a 170 px panel has x limited to 811, so the panel itself spans
    // 827 to 997.
    x = std::max (0, std::min (x, parentWidth - (W + 2 * S) + S - m));
    const int y = anchor.y + juce::roundToInt (3 * scale) - S;
    const juce::Rectangle<int> box (x, y, W + 2 * S, H);
    // Index 10 is the Zoom item, counting separators from 0. The submenu's rowTop() call uses the
    // same number, so both must follow a change of the list.
    menu.paint (g, items, box, 10);

    // The Zoom submenu, opened to the left where the right edge leaves no room.
    // The current zoom is ticked; the pointer rests on the next one.
    const std::vector<MenuItem> zoom { { "75%" }, { "100%", false, true }, { "125%" }, { "150%" } };
    const int subW = menu.width (zoom, 0);
    const int subH = menu.contentHeight (zoom) + 2 * S + 2 * P;
    // ax is the left edge of the submenu's panel, not of its box; the shadow is taken off when the
    // box is made.
    int ax = box.getRight() - S;
    if (ax + subW > parentWidth)
        ax = box.getX() + S - subW;
    const int ay = menu.rowTop (items, 10, box.getY());
    // Places the panel 2 scaled pixels below the top of the Zoom row, with the shadow around it.
    const juce::Rectangle<int> subBox (ax - S, ay - S + juce::roundToInt (2 * scale), subW + 2 * S, subH);
    menu.paint (g, zoom, subBox, 2);
}
} // namespace

// Lists the names writePreviews() produces, in the same order. The suffixes repeat its scales and
// number format, so a new scale has to be added in both places.
juce::StringArray previewFileNames()
{
    juce::StringArray names;
    for (const auto& spec : previewPages())
        for (auto suffix : { "x1.0", "x1.5" })
            names.add (spec.name + "_" + suffix + ".png");
    return names;
}

// Needs the description and its pictures in the design folder already, since it reads them from
// disk and not from memory. Stops at the first file it cannot write, leaving earlier previews in
// place.
bool writePreviews (const juce::File& designFolder, const Fonts& fonts, const juce::File& previewFolder, juce::String& error)
{
    const auto json = juce::JSON::parse (designFolder.getChildFile ("figma-elements.json"));
    if (! json.isObject() || ! json["elements"].isArray())
    {
        error = "the written description does not parse";
        return false;
    }
    previewFolder.createDirectory();

    // Declared outside the loops so that each file is read and decoded once for all pages and both
    // scales.
    std::map<juce::String, juce::Image> imageCache;
    std::map<juce::String, std::vector<std::unique_ptr<juce::Drawable>>> svgCache;
    for (const auto& spec : previewPages())
    {
        for (const float scale : { 1.0f, 1.5f })
        {
            // A new tree for each picture, because applyPreviewState() changes nodes in place and
            // nothing resets them.
            Scene scene;
            scene.imageCache = &imageCache;
            scene.svgCache = &svgCache;
            scene.fonts = &fonts;
            scene.folder = designFolder;
            for (const auto& e : *json["elements"].getArray())
                if (e.isObject())
                    scene.top.push_back (scene.build (e));

            Painter painter { scene, scale };
            SceneState state (scene, painter);
            // Runs after the whole tree is built, since it finds nodes by name and unknown names
            // are passed over.
            applyPreviewState (spec.name, state);

            // An open drawer makes the window 120 units taller. At 1.5 the pictures are 1500 by
            // 1197, or 1500 by 1377 with the drawer.
            const int height = spec.drawerOpen ? 918 : 798;
            // The software image type draws with JUCE's own renderer rather than the platform's
            // native one.
            juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * scale), juce::roundToInt ((float) height * scale), true,
                               juce::SoftwareImageType());
            {
                juce::Graphics g (image);
                g.fillAll (juce::Colour (0xff0d0d1a));
                {
                    // Limits the scale transform to the nodes; the options menu below is painted
                    // after it is undone.
                    juce::Graphics::ScopedSaveState state (g);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    // Dialogs are brought to the front when shown.
                    std::vector<const Node*> order, front;
                    // Splits off the dialogs without changing the order within either group, so
                    // they cover the rest wherever they stand in the description.
                    for (const auto& n : scene.top)
                        (n->name.endsWith ("_dialog") ? front : order).push_back (n.get());
                    for (auto* n : order)
                        painter.paintNode (g, *n);
                    for (auto* n : front)
                        painter.paintNode (g, *n);
                }
                if (spec.name == "options_menu")
                    paintOptionsMenu (g, fonts, scale, image.getWidth());
            }
            const auto file = previewFolder.getChildFile (spec.name + "_x" + juce::String (scale, 1) + ".png");
            // A FileOutputStream on an existing file appends to it, so an old preview has to go
            // first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
            {
                error = "cannot write " + file.getFullPathName();
                return false;
            }
        }
    }
    return true;
}
} // namespace zorv::design
