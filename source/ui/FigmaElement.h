#pragma once

#include "ui/ArtCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** One element of the window's design: a rectangle that draws its background, its art (one picture,
    one frame of a picture strip or one frame of an SVG frame set), its text and, over its children,
    its outline. Elements of 2, 3, 4 or 6 frames pick their frame from hover, press and toggle flags;
    elements of 128 frames or more turn a vertical drag into a value from 0 to 1.

    The renderer fills the public members while it builds the tree; the editor writes some of them
    later (toggle state, frame, text, colour) and repaints. Gestures are reported through the callback
    members. Message thread only. */
class FigmaElement final : public juce::Component
{
public:
    FigmaElement();
    ~FigmaElement() override;

    //==============================================================================
    /** Recomputes currentFrame from the flags for elements of 2, 3, 4 or 6 frames and repaints when
        it changed; other frame counts keep their frame. Message thread. */
    void updateFrameFromState();

    /** The frame the state rule gives for these flags, or -1 when the frame count has no state rule. */
    static int frameForState (int numFrames, bool toggled, bool pressed, bool hovered) noexcept;

    /** True when the element has art given to it, decoded or waiting in the art cache. */
    bool hasArt() const noexcept { return image.isValid() || ! frames.isEmpty() || ! svgFrames.empty() || art.isSet(); }

    /** The rectangle the text is drawn in, in element coordinates: the padded text rectangle for
        dynamic text, else the text rectangle or the whole element, widened by ceil(fontSize / 2) when
        the font is at least as tall as the element. */
    juce::Rectangle<int> getTextArea() const;

    //==============================================================================
    // Frame of the element in its parent, in design pixels, as the description gives it; width and
    // height are also the size picture art is drawn at.
    int x = 0, y = 0, width = 0, height = 0;
    juce::String name;

    juce::Colour bg;
    float cornerRadius = 0.0f;
    juce::Colour stroke;
    float strokeWeight = 0.0f;
    float opacity = 1.0f; // applies to everything the element paints

    juce::Image image;
    juce::Array<juce::Image> frames;
    int numFrames = 1;
    bool isHorizontal = false;
    int currentFrame = 0; // may lie outside the art; drawing clamps it
    std::vector<std::unique_ptr<juce::Drawable>> svgFrames;
    ArtRef art; // picture art drawn from the cache, when none of the above is given

    juce::String textContent;
    juce::Colour textColour { 0xffffffff };
    float fontSize = 0.0f; // 0: no text
    juce::String fontFamily;
    int fontWeight = 400;
    int justification = juce::Justification::centredLeft;
    float kerning = 0.0f;
    bool dynamicText = false;
    juce::Typeface::Ptr typeface;
    int textX = 0, textY = 0, textW = 0, textH = 0;
    bool hasTextRect = false;

    bool hovered = false;
    bool pressed = false;
    bool toggled = false;
    bool momentary = false; // never flips toggled by itself

    std::function<void (FigmaElement*, float)> onValueChange;
    std::function<void (FigmaElement*, const juce::MouseEvent&)> onDoubleClick;
    std::function<void (FigmaElement*, const juce::MouseEvent&)> onMouseDown;
    std::function<void (FigmaElement*, const juce::MouseEvent&)> onClick;
    std::function<void (FigmaElement*, const juce::MouseEvent&)> onMouseDrag;
    std::function<bool (int x, int y)> hitTestFn;

    float dragStartValue = 0.0f;
    int dragStartY = 0;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override {}

private:
    void setFrame (int frame);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FigmaElement)
};
