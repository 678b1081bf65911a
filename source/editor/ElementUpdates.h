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

//==============================================================================
// The same for elements that may be missing from the design (nothing happens then). They compare
// first, so a refresh in which nothing changed repaints nothing and allocates nothing.

inline void showText (FigmaElement* element, const juce::String& text)
{
    if (element != nullptr)
        showText (*element, text);
}

/** UTF-8 text that is not a String yet: compared without making one. */
inline void showText (FigmaElement* element, const char* utf8)
{
    if (element != nullptr && element->textContent != utf8)
    {
        element->textContent = juce::String (juce::CharPointer_UTF8 (utf8));
        element->repaint();
    }
}

/** Compared after clamping, so art with fewer frames than asked for is not repainted every tick. */
inline void showFrame (FigmaElement* element, int frame)
{
    if (element == nullptr)
        return;

    const int clamped = juce::jlimit (0, juce::jmax (1, element->numFrames) - 1, frame);

    if (clamped != element->currentFrame)
    {
        element->currentFrame = clamped;
        element->repaint();
    }
}
} // namespace ElementUpdates
