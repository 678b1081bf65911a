#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Synthesised mouse events for driving components headless. Positions are in the component's own
    coordinates; the event comes from the main mouse source. */
namespace UiEvents
{
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::ModifierKeys modifiers = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             position,
             now,
             clicks,
             false };
}

inline juce::ModifierKeys leftButton (juce::ModifierKeys extra = {})
{
    return juce::ModifierKeys (extra.getRawFlags() | juce::ModifierKeys::leftButtonModifier);
}

//==============================================================================
// Gestures on a design element or knob: the press position is kept in every event of a gesture.
inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys ctrlLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

/** An event on the component at pos (its own coordinates), pressed at downPos. */
inline juce::MouseEvent at (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {}, juce::Point<float> downPos = {},
                            int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now,
                             clicks, pos != downPos);
}

/** A press, drags through the given points and a release, as the framework delivers them to one component. */
inline void drag (juce::Component& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> through,
                  juce::ModifierKeys mods = left)
{
    c.mouseDown (at (c, from, mods, from));
    auto last = from;
    for (auto p : through)
    {
        c.mouseDrag (at (c, p, mods, from));
        last = p;
    }
    c.mouseUp (at (c, last, mods.withoutMouseButtons(), from));
}
} // namespace UiEvents
