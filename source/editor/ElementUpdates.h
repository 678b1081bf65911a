#pragma once

#include "ui/FigmaElement.h"

/** The two ways the editor changes what a design element shows: its toggle state (the frame
    follows) and its text (assigned and repainted only when it differs). Message thread. */
namespace ElementUpdates
{
inline void showToggled (FigmaElement& element, bool on)
{
    element.toggled = on;
    element.updateFrameFromState();
}

inline void showText (FigmaElement& element, const juce::String& text)
{
    if (element.textContent == text)
        return;

    element.textContent = text;
    element.repaint();
}
} // namespace ElementUpdates
