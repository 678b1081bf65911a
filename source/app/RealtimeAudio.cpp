/*
 * Works out which real-time priority the process may have, applies it on the audio thread and
 * reports the result elsewhere. A device start stores the plan's text under a lock and its
 * priority in an atomic; the next audio callback takes that priority, makes the system call and
 * leaves the result in a second atomic. A timer polls until there is a line to print, then stops.
 * The audio callback touches only the atomics, never the lock.
 */
#include "app/RealtimeAudio.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#if JUCE_LINUX
    #include <linux/capability.h>
    #include <pthread.h>
    #include <sched.h>
    #include <sys/resource.h>
    #include <sys/syscall.h>
    #include <unistd.h>
#endif

RealtimePlan planRealtime (const RealtimeLimits& limits, int wanted)
{
    if (limits.maxPriority < 1)
        return { 0, "the system offers no real-time scheduling class (SCHED_FIFO)" };

    // With a maximum of 99, a wanted 70 stays 70 and a wanted 120 becomes 99.
    const int ceiling = juce::jlimit (1, limits.maxPriority, wanted);

    if (limits.mayIgnoreLimit || limits.rtprio == RealtimeLimits::unlimited)
        return { ceiling, {} };

    // The limit caps the request rather than refusing it: a limit of 20 turns 70 into 20, while 95
    // leaves it at 70.
    if (limits.rtprio >= 1)
        return { (int) std::min<long long> (ceiling, limits.rtprio), {} };

    return { 0, "RLIMIT_RTPRIO is 0 for this user (a line such as \"@audio - rtprio 95\" in "
                "/etc/security/limits.d/, with the user in that group, allows the real-time class)" };
}

RealtimeLimits currentRealtimeLimits()
{
    // The defaults grant nothing, so where no query is compiled in or the maximum stays below 1,
    // the plan keeps the normal class.
    RealtimeLimits limits;

#if JUCE_LINUX
    rlimit rtprio {};

    if (::getrlimit (RLIMIT_RTPRIO, &rtprio) == 0)
        limits.rtprio = rtprio.rlim_cur == RLIM_INFINITY ? RealtimeLimits::unlimited : (long long) rtprio.rlim_cur;

    limits.maxPriority = ::sched_get_priority_max (SCHED_FIFO);

    __user_cap_header_struct header {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};

    // The capability set spans several 32-bit words, so one macro picks the word and the other the
    // bit within it.
    if (::syscall (SYS_capget, &header, data) == 0)
        limits.mayIgnoreLimit = ((data[CAP_TO_INDEX (CAP_SYS_NICE)].effective & CAP_TO_MASK (CAP_SYS_NICE)) != 0);
#endif

    return limits;
}

//==============================================================================
RealtimeAudioThread::RealtimeAudioThread (std::function<RealtimeLimits()> limitsToUse)
    : limits (std::move (limitsToUse))
{
    startTimer (250);
}

RealtimeAudioThread::~RealtimeAudioThread()
{
    stopTimer();
}

void RealtimeAudioThread::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    const auto plan = planRealtime (limits != nullptr ? limits() : RealtimeLimits {});

    {
        const juce::ScopedLock sl (noteLock);
        asked = plan.priority;
        refusal = plan.reason;
    }

    // Cleared before the request is published; the other way round, this reset could wipe out the
    // result of a fast first callback.
    outcome.store (0);
    requested.store (plan.priority);
}

void RealtimeAudioThread::audioDeviceStopped()
{
    // Withdraws a request that no callback has taken yet.
    requested.store (0);
}

void RealtimeAudioThread::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                            int numOutputs, int numSamples,
                                                            const juce::AudioIODeviceCallbackContext&)
{
    // The device manager adds this callback's outputs to the instrument's.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numSamples);

    // Nearly every block ends here after a plain read; the exchange below then takes the request,
    // so one callback acts on it per start.
    if (requested.load (std::memory_order_relaxed) == 0)
        return;

    if (const int priority = requested.exchange (0); priority > 0)
    {
#if JUCE_LINUX
        sched_param param {};
        param.sched_priority = priority;
        // pthread functions return the error number instead of setting errno, so it can be negated
        // and stored directly.
        const int error = ::pthread_setschedparam (::pthread_self(), SCHED_FIFO, &param);
        outcome.store (error == 0 ? priority : -error);
#else
        outcome.store (-ENOSYS);
#endif
    }
}

void RealtimeAudioThread::timerCallback()
{
    reportNow();
}

void RealtimeAudioThread::reportNow()
{
    if (reported)
        return;

    const int result = outcome.load();
    juce::String line;

    {
        const juce::ScopedLock sl (noteLock);

        if (result > 0)
            line = "the audio thread runs in the real-time class (SCHED_FIFO, priority " + juce::String (result) + ")";
        else if (result < 0)
            line = "the audio thread keeps the normal scheduling class: SCHED_FIFO priority " + juce::String (asked)
                   + " was refused (" + juce::String (std::strerror (-result)) + ")";
        else if (asked == 0 && refusal.isNotEmpty())
            line = "the audio thread keeps the normal scheduling class: " + refusal;
    }

    // The line is still empty before a device starts or while a request awaits its callback; the
    // timer then keeps polling.
    if (line.isNotEmpty())
        report (line);
}

void RealtimeAudioThread::report (const juce::String& line)
{
    // Stays set, so later device starts still ask for the priority but print nothing.
    reported = true;
    stopTimer();
    std::cerr << "ZORV: " << line << std::endl;
}
