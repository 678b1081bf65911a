#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What the window's save dialogs (a name field, Save and Cancel) share: the name field made ready
    for typing, and the one way a typed name is saved. A dialog closes only on a save that wrote its
    file; a blank name, a name the processor refuses or a write that fails leaves it open, with the
    name as typed, and a warning box says why. Message thread. */
namespace SaveDialogs
{
/** A white field, black centred text, all of it selected, keyboard focus; Return and Escape call
    the given actions. */
void readyNameField (juce::TextEditor& field, const juce::String& text, std::function<void()> onReturn,
                     std::function<void()> onEscape);

/** What the save did: written, or why not (a sentence for the user). */
using SaveAction = std::function<bool (const juce::String& name, juce::String& whyNot)>;

/** Saves a typed name: trims it and hands it to the action. True when the file was written (close
    the dialog); false after a warning box titled `title` (keep it open). A blank name asks for a
    name and never reaches the action. */
bool trySave (const juce::String& typed, const juce::String& title, const SaveAction& save);
} // namespace SaveDialogs
