// The design element: its frame-state rules and callbacks under gesture sequences, the knob drag,
// and what it paints (art precedence, frame clamping, opacity on every layer, text placement).

#include "ui/FigmaElement.h"

#include "support/UiEvents.h"

#include <gtest/gtest.h>

namespace
{
/** Runs a gesture sequence on an element: E enter, D down, U up, X exit, R the editor's state refresh. */
struct GestureRun
{
    juce::String frames; // the frame after each step
    juce::StringArray calls;
};

GestureRun run (FigmaElement& e, const juce::String& steps, bool withOnClick)
{
    GestureRun result;
    e.onMouseDown = [&] (FigmaElement*, const juce::MouseEvent&) { result.calls.add ("down"); };
    if (withOnClick)
        e.onClick = [&] (FigmaElement*, const juce::MouseEvent&) { result.calls.add ("click"); };
    e.onValueChange = [&] (FigmaElement*, float v) { result.calls.add ("value " + juce::String (v, 1)); };

    const juce::Point<float> inside (5.0f, 5.0f);
    for (auto step : steps)
    {
        switch (step)
        {
            case 'E':
                e.mouseEnter (UiEvents::at (e, inside));
                break;
            case 'X':
                e.mouseExit (UiEvents::at (e, inside));
                break;
            case 'D':
                e.mouseDown (UiEvents::at (e, inside, UiEvents::left, inside));
                break;
            case 'U':
                e.mouseUp (UiEvents::at (e, inside, {}, inside));
                break;
            case 'R':
                e.updateFrameFromState();
                break;
            default:
                ADD_FAILURE() << "unknown step";
        }
        result.frames << juce::String (e.currentFrame);
    }
    return result;
}

juce::Image render (juce::Component& c, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

std::unique_ptr<juce::Drawable> solidDrawable (int width, int height, juce::Colour colour)
{
    auto rect = std::make_unique<juce::DrawableRectangle>();
    rect->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height)));
    rect->setFill (colour);
    return rect;
}

juce::Image solid (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}
} // namespace

//==============================================================================
TEST (FigmaElement, FrameStatesUnderGestures)
{
    const struct
    {
        int numFrames;
        bool momentary, startToggled, withOnClick;
        const char* steps;
        const char* frames;
        bool endToggled;
        const char* calls;
    } cases[] = {
        // 6 frames: 0/1 normal, 2/3 pressed, 4/5 hover, off/on.
        { 6, false, false, false, "EDUX", "4251", true, "down,value 1.0" },
        { 6, false, true, false, "EDUX", "5340", false, "down,value 0.0" },
        { 6, true, false, false, "EDUX", "4240", false, "down,value 0.0" },
        { 6, true, true, true, "EDUX", "5351", true, "down,click" },
        { 6, false, false, false, "EDXU", "4201", true, "down,value 1.0" }, // a release outside still toggles
        // 3 frames: 0 normal, 1 pressed, 2 hover; never toggles by itself.
        { 3, false, false, false, "EDUX", "2120", false, "down,value 0.0" },
        { 3, false, true, false, "EDUX", "2120", true, "down,value 1.0" },
        // 4 frames: 0 off, 1 on, 2 off+hover, 3 on+hover; press shows nothing.
        { 4, false, false, false, "EDUX", "2231", true, "down,value 1.0" },
        { 4, true, false, true, "EDUX", "2220", false, "down,click" },
        // 2 frames: off/on only; each release flips.
        { 2, false, false, false, "EDUXEDU", "0011110", false, "down,value 1.0,down,value 0.0" },
        // 5 frames (and 7 to 127): the frame never moves and nothing toggles.
        { 5, false, false, false, "EDUX", "0000", false, "down,value 0.0" },
        { 100, false, true, false, "EDUR", "0000", true, "down,value 1.0" },
        // 1 frame: no hover or press state; release reports 0.
        { 1, false, false, false, "EDUX", "0000", false, "down,value 0.0" },
        { 1, false, true, true, "DU", "00", true, "down,click" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numFrames) + " frames, " + c.steps + (c.momentary ? ", momentary" : "") + (c.startToggled ? ", on" : ""));
        FigmaElement e;
        e.setSize (20, 20);
        e.numFrames = c.numFrames;
        e.momentary = c.momentary;
        e.toggled = c.startToggled;
        e.updateFrameFromState();
        const auto result = run (e, c.steps, c.withOnClick);
        EXPECT_EQ (result.frames, juce::String (c.frames));
        EXPECT_EQ (e.toggled, c.endToggled);
        EXPECT_EQ (result.calls.joinIntoString (","), juce::String (c.calls));
        EXPECT_FALSE (e.pressed);
    }

    // The editor shows a state by writing toggled and refreshing; other counts keep their frame.
    FigmaElement tab;
    tab.numFrames = 6;
    tab.toggled = true;
    tab.updateFrameFromState();
    EXPECT_EQ (tab.currentFrame, 1);
    FigmaElement five;
    five.numFrames = 5;
    five.currentFrame = 3;
    five.toggled = true;
    five.updateFrameFromState();
    EXPECT_EQ (five.currentFrame, 3);
}

TEST (FigmaElement, KnobDrag)
{
    const struct
    {
        int numFrames, startFrame;
        std::vector<std::pair<float, bool>> drags; // y of each drag event (pressed at y 150) and whether Shift is held
        int endFrame;
        std::vector<float> values; // onValueChange, in order
    } cases[] = {
        { 128, 0, { { 50.0f, false } }, 64, { 0.5f } },                          // 127 x 0.5 = 63.5 rounds to the even 64
        { 128, 0, { { 50.0f, true } }, 16, { 0.125f } },                         // 15.875
        { 128, 0, { { -200.0f, false } }, 127, { 1.0f } },                       // clamped at 1
        { 128, 0, { { 400.0f, false } }, 0, {} },                                // clamped at 0: no frame change, no report
        { 128, 127, { { 250.0f, false } }, 64, { 0.5f } },                       // a written frame is where the drag starts
        { 128, 64, { { 149.0f, true } }, 64, {} },                               // within one frame: nothing fires
        { 128, 0, { { 50.0f, false }, { 50.0f, true } }, 16, { 0.5f, 0.125f } }, // Shift mid-drag rescales the whole drag
        { 129, 0, { { 50.0f, false } }, 64, { 0.5f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numFrames) + " frames from " + juce::String (c.startFrame));
        FigmaElement knob;
        knob.setSize (40, 300);
        knob.numFrames = c.numFrames;
        knob.currentFrame = c.startFrame;
        std::vector<float> values;
        int clicks = 0;
        knob.onValueChange = [&] (FigmaElement*, float v) { values.push_back (v); };
        knob.onClick = [&] (FigmaElement*, const juce::MouseEvent&) { ++clicks; };
        knob.onMouseDown = [&] (FigmaElement*, const juce::MouseEvent&) { ++clicks; };

        const juce::Point<float> start (20.0f, 150.0f);
        knob.mouseDown (UiEvents::at (knob, start, UiEvents::left, start));
        EXPECT_TRUE (knob.pressed);
        for (const auto& [y, shift] : c.drags)
            knob.mouseDrag (UiEvents::at (knob, { 20.0f, y }, shift ? UiEvents::shiftLeft : UiEvents::left, start));
        knob.mouseUp (UiEvents::at (knob, { 20.0f, c.drags.back().first }, {}, start));

        EXPECT_EQ (knob.currentFrame, c.endFrame);
        ASSERT_EQ (values.size(), c.values.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_FLOAT_EQ (values[i], c.values[i]);
        EXPECT_EQ (clicks, 0); // a knob's press and release report nothing
        EXPECT_FALSE (knob.pressed);
    }
}

TEST (FigmaElement, HitTestFunctionLetsClicksFallThrough)
{
    juce::Component parent;
    parent.setSize (50, 50);
    parent.setVisible (true);
    FigmaElement e;
    e.setBounds (0, 0, 50, 50);
    parent.addAndMakeVisible (e);
    EXPECT_EQ (parent.getComponentAt (10, 10), &e);
    e.hitTestFn = [] (int x, int) { return x < 20; };
    EXPECT_EQ (parent.getComponentAt (10, 10), &e);
    EXPECT_EQ (parent.getComponentAt (30, 10), &parent);
}

//==============================================================================
TEST (FigmaElement, ArtPrecedenceAndFrameClamping)
{
    FigmaElement e;
    e.setSize (10, 10);
    e.width = 10;
    e.height = 10;
    e.image = solid (4, 4, juce::Colours::red);
    auto centre = [&] { return render (e, 10, 10).getPixelAt (5, 5).getARGB(); };
    EXPECT_EQ (centre(), 0xffff0000);

    e.frames.add (solid (4, 4, juce::Colour (0xff000001)));
    e.frames.add (solid (4, 4, juce::Colour (0xff000002)));
    EXPECT_EQ (centre(), 0xff000001);
    e.currentFrame = 7; // past the end: the last frame
    EXPECT_EQ (centre(), 0xff000002);
    e.currentFrame = -3; // before the start: the first
    EXPECT_EQ (centre(), 0xff000001);

    e.svgFrames.push_back (solidDrawable (10, 10, juce::Colour (0xff0000a0)));
    e.svgFrames.push_back (solidDrawable (10, 10, juce::Colour (0xff0000b0)));
    EXPECT_EQ (centre(), 0xff0000a0);
    e.currentFrame = 9;
    EXPECT_EQ (centre(), 0xff0000b0);

    // Picture art is stretched to the description's size; SVG art keeps its own.
    e.svgFrames.clear();
    e.width = 5;
    const auto stretched = render (e, 10, 10);
    EXPECT_EQ (stretched.getPixelAt (2, 5).getARGB(), 0xff000002);
    EXPECT_EQ (stretched.getPixelAt (8, 5).getAlpha(), 0);
}

TEST (FigmaElement, OpacityAppliesToEveryLayer)
{
    // Each case draws one layer of an element at opacity 0.5 (or a translucent background under
    // picture art at opacity 1) over a transparent image; the sampled pixel's alpha shows the layer's.
    const struct
    {
        const char* layer;
        std::function<void (FigmaElement&)> setUp;
        juce::Point<int> sample;
        int alpha;
    } cases[] = {
        { "background", [] (FigmaElement& e) { e.bg = juce::Colours::red; }, { 10, 10 }, 128 },
        { "rounded background", [] (FigmaElement& e) { e.bg = juce::Colours::red; e.cornerRadius = 3.0f; }, { 10, 10 }, 128 },
        { "picture", [] (FigmaElement& e) { e.image = solid (20, 20, juce::Colours::green); }, { 10, 10 }, 128 },
        { "picture frame over a background", [] (FigmaElement& e) {
             e.bg = juce::Colour (0xff0000ff);
             e.frames.add (solid (20, 20, juce::Colour (0xff00ff00)));
         },
          { 10, 10 },
          128 + 64 },
        { "picture over a translucent background, opacity 1", [] (FigmaElement& e) {
             e.opacity = 1.0f;
             e.bg = juce::Colour (0x0dffffff);
             e.image = solid (20, 20, juce::Colours::green);
         },
          { 10, 10 },
          255 },
        { "SVG", [] (FigmaElement& e) { e.svgFrames.push_back (solidDrawable (20, 20, juce::Colours::blue)); }, { 10, 10 }, 128 },
        { "outline", [] (FigmaElement& e) { e.stroke = juce::Colours::white; e.strokeWeight = 4.0f; }, { 1, 10 }, 128 },
        { "outline over a background", [] (FigmaElement& e) {
             e.bg = juce::Colours::red;
             e.stroke = juce::Colours::white;
             e.strokeWeight = 4.0f;
         },
          { 1, 10 },
          128 + 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.layer);
        FigmaElement e;
        e.setSize (20, 20);
        e.width = e.height = 20;
        e.opacity = 0.5f;
        c.setUp (e);
        EXPECT_NEAR (render (e, 20, 20).getPixelAt (c.sample.x, c.sample.y).getAlpha(), c.alpha, 2);
    }

    // Text: the darkest ink of a glyph carries half the colour's alpha.
    FigmaElement text;
    text.setSize (60, 30);
    text.width = 60;
    text.height = 30;
    text.textContent = "IIII";
    text.fontSize = 24.0f;
    text.opacity = 0.5f;
    const auto image = render (text, 60, 30);
    int darkest = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            darkest = std::max (darkest, (int) image.getPixelAt (x, y).getAlpha());
    EXPECT_NEAR (darkest, 128, 2);
}

TEST (FigmaElement, TextDrawsOnlyWhereItShould)
{
    auto inked = [] (FigmaElement& e) {
        const auto image = render (e, 60, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x)
                if (image.getPixelAt (x, y).getGreen() > 0)
                    return true;
        return false;
    };
    FigmaElement e;
    e.setSize (60, 30);
    e.width = 60;
    e.height = 30;
    e.textColour = juce::Colours::lime;
    e.textContent = "Text";
    e.fontSize = 14.0f;
    EXPECT_TRUE (inked (e));
    e.fontSize = 0.0f;
    EXPECT_FALSE (inked (e));
    e.fontSize = 14.0f;
    e.textContent.clear();
    EXPECT_FALSE (inked (e));
    e.textContent = "Text";
    e.image = solid (2, 2, juce::Colours::black); // art without dynamic text hides the text
    EXPECT_FALSE (inked (e));
    e.dynamicText = true;
    EXPECT_TRUE (inked (e));
}

TEST (FigmaElement, TextArea)
{
    const struct
    {
        float fontSize;
        int height;
        bool dynamic, rect, art;
        juce::Rectangle<int> area;
    } cases[] = {
        { 10.0f, 30, false, false, false, { 0, 0, 40, 30 } },
        { 30.0f, 30, false, false, false, { 0, 0, 55, 30 } }, // font as tall as the element: widened by ceil (15)
        { 9.0f, 8, false, true, false, { 6, 2, 33 + 5, 6 } }, // ... also a text rectangle
        { 9.0f, 30, false, true, false, { 6, 2, 33, 6 } },
        { 9.0f, 30, true, true, false, { 6, 2, 33, 2 + 9 } },   // dynamic: height ceil (1.8) + max (9, 6)
        { 9.0f, 30, true, true, true, { 6, 1, 33, 2 + 9 } },    // ... over art, centred on the rectangle
        { 14.5f, 30, true, true, true, { 6, -2, 33, 3 + 14 } }, // int (14.5) = 14; (14 - 6) / 2 = 4 up
    };
    for (const auto& c : cases)
    {
        FigmaElement e;
        e.setSize (40, c.height);
        e.height = c.height;
        e.fontSize = c.fontSize;
        e.dynamicText = c.dynamic;
        e.hasTextRect = c.rect;
        e.textX = 6;
        e.textY = 2;
        e.textW = 33;
        e.textH = 6;
        if (c.art)
            e.image = solid (2, 2, juce::Colours::black);
        EXPECT_EQ (e.getTextArea(), c.area) << c.fontSize << (c.dynamic ? " dynamic" : "") << (c.rect ? " rect" : "") << (c.art ? " art" : "");
    }
}
