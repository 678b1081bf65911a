/*
 * Prepares a text field for entering a name and runs one save attempt, in which every failed path
 * ends in a single warning box and a false result.
 */
#include "editor/SaveDialogs.h"

#include "ui/NativeDialogs.h"

namespace SaveDialogs
{
void readyNameField (juce::TextEditor& field, const juce::String& text, std::function<void()> onReturn,
                     std::function<void()> onEscape)
{
    field.onReturnKey = std::move (onReturn);
    field.onEscapeKey = std::move (onEscape);

    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xffffffff));
    field.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    field.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff007aff));
    field.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffffffff));

    if (field.getJustificationType() != juce::Justification::centred)
        field.setJustification (juce::Justification::centred);

    // Text already there takes the new colour only when it is set again.
    field.setText (text, true);
    field.applyColourToAllText (juce::Colour (0xff000000));
    // Selected last, once the text is in place, so the first key typed replaces the whole
    // suggested name.
    field.selectAll();

    // JUCE can give keyboard focus only to a component that is on screen, so a hidden field is
    // left without it.
    if (field.isShowing())
        field.grabKeyboardFocus();
}

bool trySave (const juce::String& typed, const juce::String& title, const SaveAction& save)
{
    const auto name = typed.trim();
    juce::String whyNot;

    // Tested after trimming, so "   " counts as blank. A reason given by the action is kept; the
    // general sentence only fills an empty one.
    if (name.isEmpty())
        whyNot = "Type a name to save under.";
    else if (save (name, whyNot))
        return true;
    else if (whyNot.isEmpty())
        whyNot = "The file could not be written.";

    NativeDialogs::showWarning (title, whyNot);
    return false;
}
} // namespace SaveDialogs
