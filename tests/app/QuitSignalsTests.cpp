#include "app/QuitSignals.h"

#include "support/EditorFixture.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Received
{
    std::vector<int> signals;
    bool allOnMessageThread = true;
};

/** Runs the message loop (fd callbacks included) until `done` or about two seconds pass. */
template <typename Done>
void runMessagesUntil (Done done)
{
    for (int i = 0; i < 200 && ! done(); ++i)
        EditorFixture::runMessages (10);
}

std::atomic<int> previousHandlerCalls { 0 };
extern "C" void countingHandler (int) { previousHandlerCalls.fetch_add (1); }
} // namespace

// Each of the signals that end a session, a service or a terminal's program reaches the message
// loop as one request, instead of ending the process at once.
TEST (QuitSignals, EachEndOfSessionSignalBecomesOneRequestOnTheMessageThread)
{
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (signal);
        Received received;
        QuitSignals quitSignals ([&received] (int s) {
            received.signals.push_back (s);
            received.allOnMessageThread = received.allOnMessageThread
                                          && juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        ASSERT_TRUE (quitSignals.isActive());

        std::raise (signal);
        runMessagesUntil ([&] { return ! received.signals.empty(); });

        EXPECT_EQ (received.signals, std::vector<int> { signal });
        EXPECT_TRUE (received.allOnMessageThread);
    }
}

// A stream of signals faster than the message loop reads them fills the pipe: the handler must
// drop what does not fit rather than wait (a full blocking pipe would hang the process inside
// the handler), and the requests that fitted still arrive.
TEST (QuitSignals, AFullPipeNeverBlocksTheHandler)
{
    int handled = 0;
    QuitSignals quitSignals ([&handled] (int) { ++handled; });
    ASSERT_TRUE (quitSignals.isActive());

    auto finished = std::make_shared<std::promise<void>>();
    auto flood = finished->get_future();
    std::thread ([finished] {
        // More signals than a pipe holds bytes (64 KiB by default).
        for (int i = 0; i < 100000; ++i)
            std::raise (SIGTERM);
        finished->set_value();
    }).detach();

    ASSERT_EQ (flood.wait_for (std::chrono::seconds (30)), std::future_status::ready) << "the signal handler blocked";

    const int drained = quitSignals.dispatchPending();
    EXPECT_GT (drained, 0);
    EXPECT_LT (drained, 100000);

    // Emptied, the pipe takes the next one.
    std::raise (SIGHUP);
    EXPECT_EQ (quitSignals.dispatchPending(), 1);
}

// Destroying the instance puts back the handlers that were there before it; while it lives they
// are not called.
TEST (QuitSignals, DestructionPutsThePreviousHandlersBack)
{
    struct sigaction counting = {};
    struct sigaction saved = {};
    counting.sa_handler = countingHandler;
    sigemptyset (&counting.sa_mask);
    ASSERT_EQ (::sigaction (SIGHUP, &counting, &saved), 0);
    previousHandlerCalls = 0;

    {
        int handled = 0;
        QuitSignals quitSignals ([&handled] (int) { ++handled; });
        std::raise (SIGHUP);
        EXPECT_EQ (quitSignals.dispatchPending(), 1);
        EXPECT_EQ (previousHandlerCalls.load(), 0);
    }

    std::raise (SIGHUP);
    EXPECT_EQ (previousHandlerCalls.load(), 1);

    ::sigaction (SIGHUP, &saved, nullptr);
}
