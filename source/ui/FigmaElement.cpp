/*
 * Turns mouse gestures into a frame number and callbacks, and paints the frame, colours and text
 * the element holds. The frame count picks the behaviour: up to 1 is a plain button, 128 or more a
 * vertical-drag knob, and counts between work from the hover, press and toggle flags. Handlers set
 * the flags, frameForState maps them to a frame and setFrame repaints. A knob drag relies on the
 * press before it, which stores the start position and value.
 */
#include "ui/FigmaElement.h"

#include "ui/JuceCompat.h"

namespace
{
/** Pixels of vertical drag that cover a knob element's whole range, and with Shift held. */
constexpr float knobDragRange = 200.0f;
constexpr float knobFineDragRange = 800.0f;

/** A colour with its alpha scaled by the element's opacity. JUCE's setColour replaces the context's
    opacity, so every layer carries the opacity in its own colour instead. */
juce::Colour withOpacity (juce::Colour colour, float opacity)
{
    if (opacity >= 1.0f)
        return colour;
    // Scales the colour's own alpha instead of replacing it: alpha 128 at opacity 0.5 gives 64.
    // Callers clamp the opacity to 0..1 first, so the cast to 8 bits gets no negative value.
    return colour.withAlpha ((juce::uint8) std::min (255, juce::roundToInt (opacity * (float) colour.getAlpha())));
}
} // namespace

FigmaElement::FigmaElement()
{
    // JUCE then sets no clip to the element's bounds before paint, so text in a rectangle that
    // getTextArea widened past the edge isn't cut off there.
    setPaintingIsUnclipped (true);
}

FigmaElement::~FigmaElement() = default;

//==============================================================================
int FigmaElement::frameForState (int n, bool toggled, bool pressed, bool hovered) noexcept
{
    const int t = toggled ? 1 : 0;
    // Toggled is the lowest step where it counts, so off and on frames alternate: with 6 frames,
    // toggled and hovered gives 1 + 4 = 5. Press wins over hover. Three frames ignore toggled, and
    // four ignore pressed.
    switch (n)
    {
        case 2:
            return t;
        case 3:
            return pressed ? 1 : (hovered ? 2 : 0);
        case 4:
            return t + (hovered ? 2 : 0);
        case 6:
            return t + (pressed ? 2 : (hovered ? 4 : 0));
        default:
            return -1;
    }
}

void FigmaElement::setFrame (int frame)
{
    if (frame != currentFrame)
    {
        currentFrame = frame;
        repaint();
    }
}

void FigmaElement::updateFrameFromState()
{
    // A count without a state rule gives -1, which must not reach setFrame, or a knob would lose
    // its position on hover.
    const int frame = frameForState (numFrames, toggled, pressed, hovered);
    if (frame >= 0)
        setFrame (frame);
}

//==============================================================================
void FigmaElement::mouseEnter (const juce::MouseEvent&)
{
    if (numFrames < 2)
        return;
    hovered = true;
    updateFrameFromState();
}

void FigmaElement::mouseExit (const juce::MouseEvent&)
{
    if (numFrames < 2)
        return;
    hovered = false;
    pressed = false;
    updateFrameFromState();
}

void FigmaElement::mouseDown (const juce::MouseEvent& e)
{
    if (numFrames <= 1)
    {
        if (onMouseDown)
            onMouseDown (this, e);
        return;
    }
    if (numFrames >= 128)
    {
        pressed = true;
        dragStartY = e.y;
        // The start value comes from the frame shown, so frame 64 of 128 starts the drag at 64 /
        // 127, about 0.504.
        dragStartValue = (float) currentFrame / (float) (numFrames - 1);
        return;
    }
    pressed = true;
    // The pressed frame is set before the callback, so the handler sees the element in its new
    // state.
    updateFrameFromState();
    if (onMouseDown)
        onMouseDown (this, e);
}

void FigmaElement::mouseDrag (const juce::MouseEvent& e)
{
    if (numFrames >= 128)
    {
        const float range = e.mods.isShiftDown() ? knobFineDragRange : knobDragRange;
        // Measured from the press, not from the last event, and y grows downwards, so dragging up
        // raises the value. 50 pixels up adds 0.25, or 0.0625 with Shift.
        const float value = juce::jlimit (0.0f, 1.0f, dragStartValue + (float) (dragStartY - e.y) / range);
        const int frame = juce::roundToInt ((float) (numFrames - 1) * value);
        // Movement within one frame reports nothing. When the frame does change, the callback gets
        // the unrounded value, not the frame's own.
        if (frame != currentFrame)
        {
            setFrame (frame);
            if (onValueChange)
                onValueChange (this, value);
        }
        return;
    }
    if (onMouseDrag)
        onMouseDrag (this, e);
}

void FigmaElement::mouseUp (const juce::MouseEvent& e)
{
    if (numFrames <= 1)
    {
        // onClick takes precedence, and onValueChange is called only when it is unset. With one
        // frame there is no toggle state, so the value is 0.
        if (onClick)
            onClick (this, e);
        else if (onValueChange)
            onValueChange (this, 0.0f);
        return;
    }
    if (numFrames >= 128)
    {
        pressed = false;
        return;
    }
    pressed = false;
    // Three-frame elements have no toggled art and so never flip here.
    if (! momentary && (numFrames == 2 || numFrames == 4 || numFrames == 6))
        toggled = ! toggled;
    updateFrameFromState();
    if (onClick)
        onClick (this, e);
    else if (onValueChange)
        onValueChange (this, toggled ? 1.0f : 0.0f);
}

void FigmaElement::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onDoubleClick)
        onDoubleClick (this, e);
}

bool FigmaElement::hitTest (int hx, int hy)
{
    // A custom test replaces JUCE's completely, including its check of the mouse-intercept flags
    // and the children.
    if (hitTestFn)
        return hitTestFn (hx, hy);
    return Component::hitTest (hx, hy);
}

//==============================================================================
juce::Rectangle<int> FigmaElement::getTextArea() const
{
    if (hasTextRect && dynamicText)
    {
        // The box is at least one font size tall plus a fifth for descenders. Font size 20 in a
        // text height of 16 gives 24, and with art the top moves up by (20 - 16) / 2 = 2.
        const int m = std::max ((int) fontSize, textH);
        const int top = textY - (hasArt() ? (m - textH) / 2 : 0);
        return { textX, top, textW, (int) std::ceil (0.2f * fontSize) + m };
    }
    auto area = hasTextRect ? juce::Rectangle<int> (textX, textY, textW, textH) : getLocalBounds();
    if (fontSize >= (float) height)
        area.setWidth (area.getWidth() + (int) std::ceil (fontSize * 0.5f));
    return area;
}

void FigmaElement::paint (juce::Graphics& g)
{
    const float alpha = juce::jlimit (0.0f, 1.0f, opacity);
    const auto bounds = getLocalBounds().toFloat();

    if (! bg.isTransparent())
    {
        g.setColour (withOpacity (bg, alpha));
        if (cornerRadius > 0.0f)
            g.fillRoundedRectangle (bounds, cornerRadius);
        else
            g.fillRect (bounds);
    }

    const juce::Rectangle<float> artArea (0.0f, 0.0f, (float) width, (float) height);
    bool drewArt = true;
    // The first kind of art present wins. An SVG set, a strip or a single picture leaves drewArt
    // true, while the cache branches report whether they drew.
    if (! svgFrames.empty())
    {
        const auto index = juce::jlimit (0, (int) svgFrames.size() - 1, currentFrame);
        if (art.isSet() && art.vector)
            art.cache->drawVector (g, art, index, *svgFrames[(size_t) index], {}, { width, height }, alpha,
                                   ArtCache::onWholeDevicePixel (g, *this, {}));
        else
            svgFrames[(size_t) index]->draw (g, alpha);
    }
    else if (! frames.isEmpty())
    {
        // Pictures are drawn at the context's opacity, which the background's colour has just replaced.
        g.setOpacity (alpha);
        g.drawImage (frames.getReference (juce::jlimit (0, frames.size() - 1, currentFrame)), artArea);
    }
    else if (image.isValid())
    {
        g.setOpacity (alpha);
        g.drawImage (image, artArea);
    }
    else if (art.isSet() && art.vector)
    {
        drewArt = art.cache->drawVectorFrame (g, art, currentFrame, {}, { width, height }, alpha, ArtCache::onWholeDevicePixel (g, *this, {}));
    }
    else
    {
        // Art that cannot be decoded leaves the text to show, as no art does.
        drewArt = art.isSet() && art.cache->drawFrame (g, art, currentFrame, artArea, alpha, ArtCache::onWholeDevicePixel (g, *this, {}));
    }

    // Static text only stands in for art that wasn't drawn; dynamic text is drawn over the art as
    // well.
    if (textContent.isNotEmpty() && fontSize > 0.0f && (dynamicText || ! drewArt))
    {
        g.setColour (withOpacity (textColour, alpha));
        g.setFont (JuceCompat::makeFont (fontSize, typeface, kerning));
        g.drawText (textContent, getTextArea(), juce::Justification (justification), true);
    }
}

void FigmaElement::paintOverChildren (juce::Graphics& g)
{
    if (stroke.isTransparent() || ! (strokeWeight > 0.0f))
        return;

    g.setColour (withOpacity (stroke, juce::jlimit (0.0f, 1.0f, opacity)));
    const auto bounds = getLocalBounds().toFloat();
    if (cornerRadius > 0.0f)
    {
        // JUCE centres a rounded outline on its path, so the path moves in by half the weight to
        // stay within the bounds: weight 2 on a width of 100 runs from 1 to 99. drawRect already
        // draws inwards.
        const auto inset = strokeWeight * 0.5f;
        const juce::Rectangle<float> outline (bounds.getX() + inset, bounds.getY() + inset, std::max (0.0f, bounds.getWidth() - strokeWeight),
                                              std::max (0.0f, bounds.getHeight() - strokeWeight));
        g.drawRoundedRectangle (outline, cornerRadius, strokeWeight);
    }
    else
    {
        g.drawRect (bounds, strokeWeight);
    }
}
