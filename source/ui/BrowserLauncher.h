#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/** Opens a web address through the desktop's launcher and finds out whether it worked.

    The framework's own call only forks a shell and reports true whenever the fork succeeds, even on
    a machine with no browser at all. Here the launcher the framework tries first on Linux is looked
    up on the search path and run with the address as its only argument, and its exit status is the
    answer. Running and waiting happen on a thread of their own, never on the message thread: some
    launchers wait for the browser they start. */
namespace BrowserLauncher
{
/** The launcher's program name. */
inline constexpr const char* launcherName = "xdg-open";

/** A launcher still running after this long has started a browser that stays open: counted as opened. */
inline constexpr int settleMilliseconds = 10000;

/** Any thread. The first executable file of that name in a search path as PATH writes it (folders
    separated by ':'; empty entries and relative folders are skipped), or no file. */
juce::File findOnPath (const juce::String& searchPath, const juce::String& name);

/** Message thread. Runs the launcher found on searchPath with the address, waits for it on another
    thread, and calls onResult on the message thread afterwards: true when the launcher exited with
    status 0 (or was still running after settleMilliseconds), false when there is none, it could not
    be started or it failed. The answer always comes asynchronously, and may come after the caller
    is gone: onResult must hold no pointer that could dangle by then. */
void open (const juce::String& address, const juce::String& searchPath, std::function<void (bool opened)> onResult);

/** The search path of this process (its PATH), empty when it has none. */
juce::String processSearchPath();
} // namespace BrowserLauncher
