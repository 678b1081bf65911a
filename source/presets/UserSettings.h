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

    /** Puts the three values back to their defaults, then fills them from `file` (root
        "UserSettings" exactly; child tags ignoring letter case; attribute names exactly). Anything
        missing or unreadable keeps its default. The width is stored as read: the editor limits it. */
    void read();

    /** Writes the three values to `file` in the framework's default XML text form through
        AtomicFile, creating its folder; does nothing while `file` is empty. True when the file was
        written; on false the file on disk is as it was. */
    bool save();

    juce::File file;
    int windowWidth = 1000;
    bool keyboardVisible = true;
    juce::String midiMappingName;

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};
