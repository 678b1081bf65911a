#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The pointer as widgets poll it outside their mouse callbacks: where the main mouse source is on
    the screen, and which mouse buttons and modifier keys are down right now. Production reads the
    framework's current state; a test puts a state of its own in place for a while (see
    tests/support/ScopedPointerState.h) so hover, drag-release and Shift rules run deterministically.
    Message thread only. */
namespace PointerState
{
/** The main mouse source's position, in screen coordinates. */
juce::Point<float> getScreenPosition();

/** The mouse buttons and modifier keys that are down now (not as of the last event). */
juce::ModifierKeys getModifiers();

/** A state read instead of the framework's. */
struct Snapshot
{
    juce::Point<float> screenPosition;
    juce::ModifierKeys modifiers;
};

/** Test support only: the state to read instead of the framework's while a test runs, or null to
    read the framework again. The caller keeps the snapshot alive while it is in force. Returns the
    override that was in force before. */
const Snapshot* setOverrideForTests (const Snapshot* snapshot);
} // namespace PointerState
