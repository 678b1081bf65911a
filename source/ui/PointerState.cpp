/*
 * Answers both pointer queries from an installed snapshot, or from JUCE when there is none; the
 * snapshot is read through its pointer on each call, so changes made to it show at once.
 */
#include "ui/PointerState.h"

namespace PointerState
{
namespace
{
const Snapshot* overrideState = nullptr;
}

juce::Point<float> getScreenPosition()
{
    if (overrideState != nullptr)
        return overrideState->screenPosition;

    return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
}

juce::ModifierKeys getModifiers()
{
    if (overrideState != nullptr)
        return overrideState->modifiers;

    return juce::ModifierKeys::getCurrentModifiersRealtime();
}

const Snapshot* setOverrideForTests (const Snapshot* snapshot)
{
    auto* previous = overrideState;
    overrideState = snapshot;
    return previous;
}
} // namespace PointerState
