#pragma once

#include "support/EditorFixture.h"
#include "support/TempFolder.h"
#include "ui/BrowserLauncher.h"

#include <functional>

/** A folder to use as the search path for the browser launcher: empty, or holding a stand-in
    launcher script that writes down each address it is given and exits with a chosen status.
    Deleted at scope end. */
class StandInLauncher
{
public:
    /** exitStatus < 0: the folder holds no launcher at all. */
    explicit StandInLauncher (int exitStatus)
        : folder (uniqueTempFolder ("zorv_launcher"))
    {
        folder.createDirectory();

        if (exitStatus >= 0)
        {
            const auto script = folder.getChildFile (BrowserLauncher::launcherName);
            script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log().getFullPathName() + "'\nexit "
                                        + juce::String (exitStatus) + "\n",
                                    false, false, "\n");
            script.setExecutePermission (true);
        }
    }

    ~StandInLauncher() { folder.deleteRecursively(); }

    /** The search path: the stand-in folder alone. */
    juce::String searchPath() const { return folder.getFullPathName(); }

    /** The arguments the launcher was run with, one a line, all runs together. */
    juce::StringArray arguments() const
    {
        juce::StringArray lines;
        lines.addLines (log().loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    /** Runs the message loop until the condition holds (true) or a generous bound has passed (false). */
    static bool runMessagesUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000 && ! done(); ++i)
            EditorFixture::runMessages (10);

        return done();
    }

private:
    juce::File log() const { return folder.getChildFile ("launched.txt"); }

    juce::File folder;
};
