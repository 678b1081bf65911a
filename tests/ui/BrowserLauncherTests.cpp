// Opening a web address: the launcher is looked up on the search path, run with the address off the
// message thread, and its exit status is the answer, given later on the message thread.
#include "support/ScopedNativeDialogs.h"
#include "support/StandInLauncher.h"
#include "ui/BrowserLauncher.h"
#include "ui/NativeDialogs.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

namespace
{
const juce::String address = "file:///tmp/zorv%20manual/ZORV%20Manual.html#about";

/** The answers of one launch, shared with the callback (which may outlive the test's scope). */
struct Answers
{
    std::shared_ptr<std::vector<bool>> got = std::make_shared<std::vector<bool>>();

    std::function<void (bool)> record() const
    {
        return [got = got] (bool opened) { got->push_back (opened); };
    }

    bool arrived() const
    {
        return StandInLauncher::runMessagesUntil ([this] { return ! got->empty(); });
    }
};

/** Sets this process's PATH while it lives. */
class ScopedSearchPath
{
public:
    explicit ScopedSearchPath (const juce::String& path)
    {
        if (const char* old = std::getenv ("PATH"))
            previous = old;

        ::setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~ScopedSearchPath()
    {
        if (previous.has_value())
            ::setenv ("PATH", previous->c_str(), 1);
        else
            ::unsetenv ("PATH");
    }

private:
    std::optional<std::string> previous;
};
} // namespace

TEST (BrowserLauncher, TheLauncherIsTheFirstExecutableOfItsNameOnTheSearchPath)
{
    const ScopedPackFolder root;
    const auto make = [&] (const juce::String& folder, bool executable) {
        const auto file = root.getFile (folder).getChildFile (BrowserLauncher::launcherName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n");
        file.setExecutePermission (executable);
        return file;
    };

    const auto plain = make ("plain", false);
    const auto first = make ("first", true);
    const auto second = make ("second", true);
    root.getFile ("folder").getChildFile (BrowserLauncher::launcherName).createDirectory();
    const auto path = [&] (const char* folder) { return root.getFile (folder).getFullPathName(); };

    struct Case
    {
        juce::String searchPath;
        juce::File expected;
    };

    const Case cases[] = {
        { path ("first"), first },
        { path ("first") + ":" + path ("second"), first },
        { path ("second") + ":" + path ("first"), second },
        { path ("plain") + ":" + path ("second"), second }, // not executable: passed over
        { path ("folder") + "::" + path ("first"), first }, // a folder of that name and an empty entry
        { "plain:first:" + path ("plain"), {} },            // relative folders are not searched
        { path ("plain"), {} },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BrowserLauncher::findOnPath (c.searchPath, BrowserLauncher::launcherName), c.expected) << c.searchPath;

    EXPECT_TRUE (plain.existsAsFile());
}

TEST (BrowserLauncher, TheAnswerIsTheLaunchersExitStatusGivenLaterOnTheMessageThread)
{
    struct Case
    {
        const char* what;
        int exitStatus; // < 0: no launcher on the search path
        bool opened;
    };

    const Case cases[] = {
        { "a launcher that succeeds", 0, true },
        { "a launcher that finds no browser", 3, false },
        { "a launcher that fails", 1, false },
        { "no launcher on the search path", -1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const StandInLauncher launcher (c.exitStatus);
        const Answers answers;

        BrowserLauncher::open (address, launcher.searchPath(), answers.record());
        EXPECT_TRUE (answers.got->empty()) << "answered before the message loop ran";

        ASSERT_TRUE (answers.arrived());
        ASSERT_EQ (answers.got->size(), 1u);
        EXPECT_EQ (answers.got->front(), c.opened);

        // The launcher gets the address whole, as its one argument.
        EXPECT_EQ (launcher.arguments(), c.exitStatus >= 0 ? juce::StringArray (address) : juce::StringArray());
    }
}

TEST (BrowserLauncher, TheProgramsBrowserCallRunsTheLauncherFoundOnItsOwnPath)
{
    // The test main records every dialog; here the program's own call runs.
    struct RealDialogs
    {
        NativeDialogs::Handler* previous = NativeDialogs::setOverrideForTests (nullptr);
        ~RealDialogs() { NativeDialogs::setOverrideForTests (previous); }
    } real;

    for (const int exitStatus : { 0, 3, -1 })
    {
        SCOPED_TRACE (exitStatus);
        const StandInLauncher launcher (exitStatus);
        const ScopedSearchPath path (launcher.searchPath());
        const Answers answers;

        NativeDialogs::openInBrowser (juce::URL (address), answers.record());

        ASSERT_TRUE (answers.arrived());
        EXPECT_EQ (answers.got->front(), exitStatus == 0);
        EXPECT_EQ (launcher.arguments().size(), exitStatus >= 0 ? 1 : 0);
    }
}
