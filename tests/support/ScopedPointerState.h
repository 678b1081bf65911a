#pragma once

#include "ui/PointerState.h"

/** Puts a pointer of the test's own in place of the real mouse and keyboard for the lifetime of the
    object: what widgets poll (position, buttons, modifier keys) is what the test sets here. Puts back
    whatever was in force before. */
class ScopedPointerState
{
public:
    ScopedPointerState() { previous = PointerState::setOverrideForTests (&state); }
    ~ScopedPointerState() { PointerState::setOverrideForTests (previous); }

    void moveTo (juce::Point<float> screenPosition) { state.screenPosition = screenPosition; }

    void setLeftButtonDown (bool down) { setFlag (juce::ModifierKeys::leftButtonModifier, down); }
    void setShiftDown (bool down) { setFlag (juce::ModifierKeys::shiftModifier, down); }

    juce::ModifierKeys getModifiers() const noexcept { return state.modifiers; }

    ScopedPointerState (const ScopedPointerState&) = delete;
    ScopedPointerState& operator= (const ScopedPointerState&) = delete;

private:
    void setFlag (int flag, bool on)
    {
        const auto flags = state.modifiers.getRawFlags();
        state.modifiers = juce::ModifierKeys (on ? (flags | flag) : (flags & ~flag));
    }

    PointerState::Snapshot state;
    const PointerState::Snapshot* previous = nullptr;
};
