#include "app/RealtimeAudio.h"

#include "support/AllocationCounter.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace
{
constexpr long long unlimited = RealtimeLimits::unlimited;

RealtimeLimits limitsOf (long long rtprio, bool mayIgnoreLimit, int maxPriority)
{
    RealtimeLimits limits;
    limits.rtprio = rtprio;
    limits.mayIgnoreLimit = mayIgnoreLimit;
    limits.maxPriority = maxPriority;
    return limits;
}

/** What one audio callback on a fresh thread saw: the thread's class and priority after it, the
    allocations it made, and whether it left the outputs silent. */
struct CallbackRun
{
    int policy = -1, priority = -1;
    size_t allocations = 0;
    bool silent = false;
};

CallbackRun runCallbacksOnAFreshThread (RealtimeAudioThread& callback, int count)
{
    CallbackRun run;
    std::thread ([&] {
        float left[64], right[64];
        float* outputs[] = { left, right };
        const juce::AudioIODeviceCallbackContext context;
        bool silent = true;
        {
            AllocationCounter::Scope allocations;

            for (int i = 0; i < count; ++i)
            {
                std::fill (std::begin (left), std::end (left), 0.5f);
                std::fill (std::begin (right), std::end (right), -0.5f);
                callback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 64, context);
                silent = silent && std::all_of (std::begin (left), std::end (left), [] (float s) { return s == 0.0f; })
                         && std::all_of (std::begin (right), std::end (right), [] (float s) { return s == 0.0f; });
            }

            run.allocations = allocations.count();
        }
        run.silent = silent;
        sched_param param {};
        ::pthread_getschedparam (::pthread_self(), &run.policy, &param);
        run.priority = param.sched_priority;
    }).join();
    return run;
}

/** Whether this process may put a thread into SCHED_FIFO at all (tried on a thread of its own). */
bool systemAllowsFifo()
{
    bool allowed = false;
    std::thread ([&allowed] {
        sched_param param {};
        param.sched_priority = 1;
        allowed = ::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return allowed;
}
} // namespace

// The priority asked for follows the resource limit, the capability that lifts it and the range
// the system offers; without any the audio thread keeps the normal class and the plan says why.
TEST (RealtimeAudio, ThePlanFollowsTheSystemsLimits)
{
    struct Case
    {
        const char* what;
        RealtimeLimits limits;
        int expected;
        const char* reasonMentions;
    };

    const Case cases[] = {
        { "no rtprio allowance", limitsOf (0, false, 99), 0, "RLIMIT_RTPRIO" },
        { "CAP_SYS_NICE lifts a zero limit", limitsOf (0, true, 99), preferredRealtimePriority, nullptr },
        { "unlimited", limitsOf (unlimited, false, 99), preferredRealtimePriority, nullptr },
        { "a limit above the wish", limitsOf (95, false, 99), preferredRealtimePriority, nullptr },
        { "a limit below the wish", limitsOf (20, false, 99), 20, nullptr },
        { "the lowest allowance", limitsOf (1, false, 99), 1, nullptr },
        { "a system range below the wish", limitsOf (unlimited, false, 50), 50, nullptr },
        { "no FIFO class at all", limitsOf (unlimited, true, 0), 0, "SCHED_FIFO" },
        { "a broken limit reads as none", limitsOf (-5, false, 99), 0, "RLIMIT_RTPRIO" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto plan = planRealtime (c.limits);
        EXPECT_EQ (plan.priority, c.expected);

        if (c.reasonMentions != nullptr)
            EXPECT_TRUE (plan.reason.contains (c.reasonMentions)) << plan.reason;
        else
            EXPECT_TRUE (plan.reason.isEmpty()) << plan.reason;
    }
}

// Refused by the limits: the thread stays in the normal class, the callback stays silent and
// allocation-free, and the reason is written once however often the device starts.
TEST (RealtimeAudio, RefusedTheThreadKeepsTheNormalClassAndTheReasonIsSaidOnce)
{
    StderrCapture stderrCapture;
    RealtimeAudioThread callback ([] { return limitsOf (0, false, 99); });

    for (int start = 0; start < 3; ++start)
    {
        callback.audioDeviceAboutToStart (nullptr);
        const auto run = runCallbacksOnAFreshThread (callback, 4);
        callback.reportNow();
        callback.audioDeviceStopped();

        EXPECT_EQ (run.policy, SCHED_OTHER);
        EXPECT_TRUE (run.silent);
        EXPECT_EQ (run.allocations, 0u);
    }

    const auto lines = stderrCapture.lines();
    ASSERT_EQ (lines.size(), 1) << stderrCapture.text();
    EXPECT_TRUE (lines[0].contains ("normal scheduling class") && lines[0].contains ("RLIMIT_RTPRIO")) << lines[0];
}

// Allowed: the first callback after each device start moves its own thread into SCHED_FIFO at
// the planned priority, without allocating; the outcome is said once.
TEST (RealtimeAudio, AllowedTheFirstCallbackOfEachStartMovesItsThreadIntoTheRealtimeClass)
{
    if (! systemAllowsFifo())
        GTEST_SKIP() << "this system refuses SCHED_FIFO to the test process";

    StderrCapture stderrCapture;
    RealtimeAudioThread callback ([] { return limitsOf (2, false, 99); });

    for (int start = 0; start < 2; ++start)
    {
        callback.audioDeviceAboutToStart (nullptr);
        const auto run = runCallbacksOnAFreshThread (callback, 3);
        callback.reportNow();
        callback.audioDeviceStopped();

        EXPECT_EQ (run.policy, SCHED_FIFO);
        EXPECT_EQ (run.priority, 2);
        EXPECT_TRUE (run.silent);
        EXPECT_EQ (run.allocations, 0u);
    }

    // A thread that calls back before any device start is left alone.
    RealtimeAudioThread unstarted ([] { return limitsOf (2, false, 99); });
    EXPECT_EQ (runCallbacksOnAFreshThread (unstarted, 2).policy, SCHED_OTHER);

    const auto lines = stderrCapture.lines();
    ASSERT_EQ (lines.size(), 1) << stderrCapture.text();
    EXPECT_TRUE (lines[0].contains ("SCHED_FIFO, priority 2")) << lines[0];
}
