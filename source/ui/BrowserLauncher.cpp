#include "ui/BrowserLauncher.h"

#if ! JUCE_WINDOWS

    #include <cerrno>
    #include <chrono>
    #include <cstdlib>
    #include <memory>
    #include <system_error>
    #include <thread>

    #include <fcntl.h>
    #include <signal.h>
    #include <spawn.h>
    #include <sys/wait.h>
    #include <unistd.h>

extern char** environ;

namespace BrowserLauncher
{
namespace
{
using Callback = std::function<void (bool)>;

/** Hands the answer to the message thread. When no message loop takes it any more (the program is
    closing), it is dropped. */
void answer (std::shared_ptr<Callback> onResult, bool opened)
{
    juce::MessageManager::callAsync ([onResult = std::move (onResult), opened] {
        if (*onResult)
            (*onResult) (opened);
    });
}

/** Starts the launcher in a session of its own, with no standard input and none of this process's
    other files open. Returns its process id, or -1. */
pid_t spawn (const juce::File& launcher, const juce::String& address)
{
    const auto path = launcher.getFullPathName();
    const auto path8 = path.toStdString();
    const auto address8 = address.toStdString();
    char* const argv[] = { const_cast<char*> (path8.c_str()), const_cast<char*> (address8.c_str()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    if (posix_spawn_file_actions_init (&actions) != 0)
        return -1;

    if (posix_spawnattr_init (&attributes) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        return -1;
    }

    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
    #endif

    // The launcher outlives nothing of ours: its own session, default signal handling, nothing blocked.
    sigset_t noSignals, defaults;
    sigemptyset (&noSignals);
    sigfillset (&defaults);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    #ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
    #endif
    posix_spawnattr_setflags (&attributes, flags);

    pid_t pid = -1;
    const int error = posix_spawn (&pid, path8.c_str(), &actions, &attributes, argv, environ);

    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return error == 0 ? pid : -1;
}

/** The launcher's run: found, started and waited for. Runs on the launch thread; answers once. */
void run (const juce::String& address, const juce::String& searchPath, std::shared_ptr<Callback> onResult)
{
    const auto launcher = findOnPath (searchPath, launcherName);
    const pid_t pid = launcher == juce::File() ? -1 : spawn (launcher, address);

    if (pid < 0)
    {
        answer (std::move (onResult), false);
        return;
    }

    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds (settleMilliseconds);
    bool answered = false;

    for (;;)
    {
        int status = 0;
        const pid_t done = waitpid (pid, &status, answered ? 0 : WNOHANG);

        if (done == pid)
        {
            if (! answered)
                answer (std::move (onResult), WIFEXITED (status) && WEXITSTATUS (status) == 0);

            return;
        }

        if (done < 0 && errno != EINTR)
        {
            // Reaped elsewhere (children ignored): it ran, and how it ended is not known.
            if (! answered)
                answer (std::move (onResult), true);

            return;
        }

        if (! answered && std::chrono::steady_clock::now() >= settled)
        {
            // A launcher that waits for the browser it opened: the browser is open. It is still
            // reaped when it ends.
            answer (onResult, true);
            answered = true;
        }

        if (! answered)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}
} // namespace

juce::File findOnPath (const juce::String& searchPath, const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return {};

    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto file = juce::File (folder).getChildFile (name);

        if (file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
            return file;
    }

    return {};
}

void open (const juce::String& address, const juce::String& searchPath, std::function<void (bool)> onResult)
{
    auto callback = std::make_shared<Callback> (std::move (onResult));

    try
    {
        std::thread (run, address, searchPath, callback).detach();
    }
    catch (const std::system_error&)
    {
        answer (std::move (callback), false);
    }
}

juce::String processSearchPath()
{
    const char* path = std::getenv ("PATH");
    return path != nullptr ? juce::String::fromUTF8 (path) : juce::String();
}
} // namespace BrowserLauncher

#endif
