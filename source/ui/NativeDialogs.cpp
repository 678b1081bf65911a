/*
 * Routes each dialog or browser request to the installed handler, or to JUCE when there is none.
 * The entry points share one handler pointer and test it before anything else; showWarning only
 * fills a box and passes through showAsync, so it follows the same switch.
 */
#include "ui/NativeDialogs.h"

#include "ui/BrowserLauncher.h"

namespace NativeDialogs
{
namespace
{
Handler* overrideHandler = nullptr;
}

void showAsync (MessageBox box)
{
    if (overrideHandler != nullptr)
    {
        // Handed over before the empty callback is filled in below, so the handler sees onClose
        // just as the caller left it.
        overrideHandler->showAsync (std::move (box));
        return;
    }

    // With a callback the OK/Cancel box never runs a modal loop of its own.
    if (box.withCancel && ! box.onClose)
        box.onClose = [] (int) {};

    // JUCE takes ownership of the callback object and deletes it after use. A plain box without
    // onClose passes null.
    auto* callback = box.onClose ? juce::ModalCallbackFunction::create (std::move (box.onClose)) : nullptr;

    if (box.withCancel)
        juce::NativeMessageBox::showOkCancelBox (box.icon, box.title, box.message, nullptr, callback);
    else
        juce::NativeMessageBox::showMessageBoxAsync (box.icon, box.title, box.message, nullptr, callback);
}

void showWarning (const juce::String& title, const juce::String& message)
{
    MessageBox box;
    box.icon = juce::MessageBoxIconType::WarningIcon;
    box.title = title;
    box.message = message;
    showAsync (std::move (box));
}

void launchAsync (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> onResult)
{
    if (overrideHandler != nullptr)
    {
        overrideHandler->launchAsync (chooser, flags, std::move (onResult));
        return;
    }

    // The lambda owns onResult, because the chooser answers after this function has returned.
    chooser.launchAsync (flags, [onResult = std::move (onResult)] (const juce::FileChooser& c) {
        if (onResult)
            onResult (c.getResult());
    });
}

//==============================================================================
void openInBrowser (const juce::URL& address, std::function<void (bool)> onResult)
{
    if (overrideHandler != nullptr)
    {
        overrideHandler->openInBrowser (address, std::move (onResult));
        return;
    }

#if JUCE_LINUX
    // The framework's call reports success whenever it could fork, browser or not: the launcher it
    // would run is run here, and its exit status is the answer.
    BrowserLauncher::open (address.toString (true), BrowserLauncher::processSearchPath(), std::move (onResult));
#else
    const bool opened = address.launchInDefaultBrowser();
    // The outcome is already known, but posting it keeps onResult from running before
    // openInBrowser returns.
    juce::MessageManager::callAsync ([onResult = std::move (onResult), opened] {
        if (onResult)
            onResult (opened);
    });
#endif
}

//==============================================================================
Handler* setOverrideForTests (Handler* handler)
{
    // Returning the old handler lets a caller restore it, so overrides can be nested.
    auto* previous = overrideHandler;
    overrideHandler = handler;
    return previous;
}
} // namespace NativeDialogs
