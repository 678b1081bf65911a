#pragma once

#include <juce_core/juce_core.h>

/** The user's choices that outlive every project: the editor's width, whether the keyboard drawer
    is open, and the MIDI mapping to load at start-up. Stored as "user_settings.xml" in the settings
    folder. Message thread only. */
class UserSettings final
{
public:
    UserSettings() = default;
    ~UserSettings();

    /** Fills the three values from `file`; anything unreadable keeps the defaults. */
    void read();

    /** Writes the three values to `file` (creating its folder); does nothing while `file` is empty.
        True when the file was written. */
    bool save();

    juce::File file;
    int windowWidth = 1000;
    bool keyboardVisible = true;
    juce::String midiMappingName;

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};
