#pragma once

#include <csignal>
#include <functional>
#include <vector>

/** Turns the signals that a session, a service manager or a terminal sends to end a program
    (SIGTERM, SIGINT, SIGHUP) into a quit request on the message thread, so the app can save and
    close as it does for its close button.

    The handler is async-signal-safe: it only writes the signal's number to a non-blocking pipe
    (a full pipe drops the byte; one waiting byte is enough to quit). The message loop watches the
    pipe's other end and calls `onSignal` there, once per signal read. While an instance lives, those
    signals no longer end the process at once; destroying it puts the previous handlers back. There
    is one instance at a time (the handler has no other way to find its pipe).

    Create, use and destroy it on the message thread. */
class QuitSignals final
{
public:
    explicit QuitSignals (std::function<void (int signal)> onSignal,
                          std::vector<int> signals = { SIGTERM, SIGINT, SIGHUP });
    ~QuitSignals();

    /** False when the pipe could not be made; the signals then keep their previous handling. */
    bool isActive() const noexcept { return readEnd >= 0; }

    /** Reads every signal waiting in the pipe and calls `onSignal` for each; returns how many.
        The message loop calls this when the pipe becomes readable. */
    int dispatchPending();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void (int)> onSignal;
    std::vector<int> signals;
    std::vector<struct sigaction> previous;
    int readEnd = -1, writeEnd = -1;
    bool watched = false;
};
