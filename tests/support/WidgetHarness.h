#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Driving widgets headless: synthesised mouse gestures, and rendering into images to read pixels.
    Mouse events come from the main mouse source. Positions are in the component's own
    coordinates; the press position and time are kept across a gesture as the framework keeps them. */
namespace WidgetHarness
{
inline const juce::ModifierKeys none {};
inline const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys alt { juce::ModifierKeys::altModifier };
inline const juce::ModifierKeys ctrlAlt { juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier };
inline const juce::ModifierKeys shiftCtrl { juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier };

inline juce::MouseEvent makeEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                   juce::Point<float> downPosition, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, 1, dragged);
}

/** One mouse on one component: down, drag and up share the press position, and the left button is
    held between down and up. */
class Mouse
{
public:
    explicit Mouse (juce::Component& c) : target (c) {}

    void move (float x, float y, juce::ModifierKeys mods = none)
    {
        target.mouseMove (makeEvent (target, { x, y }, mods, { x, y }, false));
    }

    void exit (float x, float y)
    {
        target.mouseExit (makeEvent (target, { x, y }, none, { x, y }, false));
    }

    void down (float x, float y, juce::ModifierKeys mods = none)
    {
        downPosition = { x, y };
        target.mouseDown (makeEvent (target, downPosition, held (mods), downPosition, false));
    }

    void drag (float x, float y, juce::ModifierKeys mods = none)
    {
        target.mouseDrag (makeEvent (target, { x, y }, held (mods), downPosition, true));
    }

    void up (float x, float y, juce::ModifierKeys mods = none)
    {
        target.mouseUp (makeEvent (target, { x, y }, mods, downPosition, downPosition != juce::Point<float> (x, y)));
    }

    void click (float x, float y, juce::ModifierKeys mods = none)
    {
        down (x, y, mods);
        up (x, y, mods);
    }

private:
    static juce::ModifierKeys held (juce::ModifierKeys mods)
    {
        return mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    }

    juce::Component& target;
    juce::Point<float> downPosition;
};

/** Renders a component's own paint into an image of its size filled first with an opaque ground, so
    translucent colours can be checked as what they make over that ground (ground.overlaidWith). */
inline juce::Image render (juce::Component& c, juce::Colour ground = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), false);
    image.clear (image.getBounds(), ground);
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

/** The largest difference of one channel between two colours, alpha included. */
inline int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getAlpha() - (int) b.getAlpha()), std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()), std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

/** A click, and a double click, in the middle of a component. */
inline void clickCentre (juce::Component& c, juce::ModifierKeys mods = none)
{
    Mouse (c).click ((float) c.getWidth() * 0.5f, (float) c.getHeight() * 0.5f, mods);
}

inline void doubleClickCentre (juce::Component& c)
{
    const juce::Point<float> centre ((float) c.getWidth() * 0.5f, (float) c.getHeight() * 0.5f);
    c.mouseDoubleClick (makeEvent (c, centre, none, centre, false));
}
} // namespace WidgetHarness
