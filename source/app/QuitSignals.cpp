/*
 * Passes signals from an asynchronous handler to ordinary code through a pipe. The handler knows
 * the pipe only through one file-wide atomic, so the constructor fills it before installing the
 * handlers and the destructor restores the old handlers before clearing it. In between,
 * dispatchPending empties the read end and runs the callback outside signal context.
 */
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The write end of the live instance's pipe. A lock-free atomic int is safe to read in a handler.
std::atomic<int> signalPipe { -1 };
static_assert (std::atomic<int>::is_always_lock_free);

extern "C" void writeSignalToPipe (int signal)
{
    // write may change errno while the interrupted code is still about to read its own value, so
    // it is put back at the end.
    const int savedErrno = errno;

    if (const int fd = signalPipe.load(); fd >= 0)
    {
        const auto byte = (unsigned char) signal;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void (int)> onSignalToUse, std::vector<int> signalsToCatch)
    : onSignal (std::move (onSignalToUse)), signals (std::move (signalsToCatch))
{
    jassert (signalPipe.load() < 0); // one instance at a time

    int ends[2];

    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    signalPipe.store (writeEnd);

#if JUCE_LINUX || JUCE_BSD
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { dispatchPending(); });
    watched = true;
#endif

    struct sigaction action = {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    // Sized before the loop, because sigaction fills each slot in place and the destructor
    // restores by the same index.
    previous.resize (signals.size());

    for (size_t i = 0; i < signals.size(); ++i)
        ::sigaction (signals[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    // The old handlers first, so no handler of ours runs once the pipe is gone.
    for (size_t i = 0; i < signals.size(); ++i)
        ::sigaction (signals[i], &previous[i], nullptr);

    signalPipe.store (-1);

#if JUCE_LINUX || JUCE_BSD
    if (watched)
        juce::LinuxEventLoop::unregisterFdCallback (readEnd);
#endif

    ::close (writeEnd);
    ::close (readEnd);
}

int QuitSignals::dispatchPending()
{
    if (readEnd < 0)
        return 0;

    int handled = 0;
    unsigned char received[64];

    for (;;)
    {
        // With 70 bytes waiting, the reads return 64, then 6, then fail because the non-blocking
        // pipe is empty, which ends the loop.
        const auto count = ::read (readEnd, received, sizeof (received));

        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        for (ssize_t i = 0; i < count; ++i)
        {
            ++handled;

            if (onSignal)
                onSignal ((int) received[i]);
        }
    }

    return handled;
}
