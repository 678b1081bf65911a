#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The one front through which the window opens native dialogs: message boxes, file choosers and
    the web browser.
    Production always reaches the framework's native ones; a test puts a handler of its own in place
    (tests/support/ScopedNativeDialogs.h) to see which box or chooser would open and to answer it.
    Message thread only. */
namespace NativeDialogs
{
/** An asynchronous box without an owner component, with the framework's default button texts. */
struct MessageBox
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::WarningIcon;
    juce::String title;
    juce::String message;
    bool withCancel = false;                  // OK and Cancel, else OK alone
    std::function<void (int result)> onClose; // 1 for OK, 0 for Cancel or a closed box; may be empty
};

/** Shows the box and returns at once. */
void showAsync (MessageBox box);

/** The standard warning box with OK alone: what went wrong, and why. */
void showWarning (const juce::String& title, const juce::String& message);

/** Launches the chooser asynchronously with the framework's FileBrowserComponent flags. The handler
    gets the chosen file or folder, or a file with no path when the user cancelled. The caller keeps
    the chooser alive; destroying it closes the dialog. */
void launchAsync (juce::FileChooser& chooser, int flags, std::function<void (const juce::File& result)> onResult);

//==============================================================================
// The web browser

/** Opens the address in the user's default web browser. Whether that worked is known only later
    (see BrowserLauncher): onResult gets it on the message thread, always asynchronously, false when
    no browser could be started. It may come after the caller is gone: onResult must hold no
    pointer that could dangle by then (a SafePointer, say). */
void openInBrowser (const juce::URL& address, std::function<void (bool opened)> onResult);

//==============================================================================
/** What receives the requests instead of the framework while a test runs. */
class Handler
{
public:
    virtual ~Handler() = default;
    virtual void showAsync (MessageBox box) = 0;
    virtual void launchAsync (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> onResult) = 0;

    // The web browser: onResult may be called at once or later.
    virtual void openInBrowser (const juce::URL& address, std::function<void (bool opened)> onResult) = 0;
};

/** Test support only: the handler to use instead of the framework, or null for the framework again.
    The caller keeps it alive while it is in force. Returns the one in force before. */
Handler* setOverrideForTests (Handler* handler);
} // namespace NativeDialogs
