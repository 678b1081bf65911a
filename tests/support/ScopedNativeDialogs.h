#pragma once

#include "ui/BrowserLauncher.h"
#include "ui/NativeDialogs.h"

#include <memory>
#include <optional>
#include <vector>

/** Takes the native dialogs' place for the lifetime of the object: every box, chooser and browser
    launch the code asks for is recorded instead of shown, and the test answers it (or not). Puts
    back whatever was in force before. Message thread only. */
class ScopedNativeDialogs final : public NativeDialogs::Handler
{
public:
    struct Chooser
    {
        juce::FileChooser* chooser = nullptr; // owned by the code that launched it
        int flags = 0;
        std::function<void (const juce::File&)> onResult;
    };

    ScopedNativeDialogs() { previous = NativeDialogs::setOverrideForTests (this); }
    ~ScopedNativeDialogs() override { NativeDialogs::setOverrideForTests (previous); }

    void showAsync (NativeDialogs::MessageBox box) override { boxes.push_back (std::move (box)); }

    void launchAsync (juce::FileChooser& chooser, int flags, std::function<void (const juce::File&)> onResult) override
    {
        choosers.push_back ({ &chooser, flags, std::move (onResult) });
    }

    //==============================================================================
    // The web browser: the addresses asked for are recorded; browserStarts is the answer, given at
    // once. With a launcherSearchPath the real launcher runs instead, looked up on that search path
    // (a stand-in for the process's PATH), and answers later; its answers are recorded in order.
    void openInBrowser (const juce::URL& address, std::function<void (bool)> onResult) override
    {
        browserAddresses.add (address.toString (true));

        if (launcherSearchPath.has_value())
        {
            BrowserLauncher::open (address.toString (true), *launcherSearchPath,
                                   [answers = launcherAnswers, onResult = std::move (onResult)] (bool opened) {
                                       answers->push_back (opened);
                                       if (onResult)
                                           onResult (opened);
                                   });
            return;
        }

        if (onResult)
            onResult (browserStarts);
    }

    juce::StringArray browserAddresses;
    bool browserStarts = true;
    std::optional<juce::String> launcherSearchPath;
    std::shared_ptr<std::vector<bool>> launcherAnswers = std::make_shared<std::vector<bool>>();

    //==============================================================================
    /** The titles of the boxes asked for, in order. */
    juce::StringArray boxTitles() const
    {
        juce::StringArray titles;
        for (const auto& box : boxes)
            titles.add (box.title);
        return titles;
    }

    /** Closes a recorded box as the user would: 1 OK, 0 Cancel. */
    void close (size_t index, int result)
    {
        if (index < boxes.size() && boxes[index].onClose)
            boxes[index].onClose (result);
    }

    std::vector<NativeDialogs::MessageBox> boxes;
    std::vector<Chooser> choosers;

    ScopedNativeDialogs (const ScopedNativeDialogs&) = delete;
    ScopedNativeDialogs& operator= (const ScopedNativeDialogs&) = delete;

private:
    NativeDialogs::Handler* previous = nullptr;
};
