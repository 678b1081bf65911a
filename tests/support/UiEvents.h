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
} // namespace UiEvents
