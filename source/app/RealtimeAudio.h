#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

/** What the system allows a thread of this process in the real-time scheduling class. */
struct RealtimeLimits
{
    static constexpr long long unlimited = -1;

    long long rtprio = 0;        // RLIMIT_RTPRIO's soft limit, or `unlimited`
    bool mayIgnoreLimit = false; // the process holds CAP_SYS_NICE (root does)
    int maxPriority = 0;         // sched_get_priority_max (SCHED_FIFO); below 1 when there is none
};

/** The real-time priority to ask for, 0 to keep the normal class, and then why. */
struct RealtimePlan
{
    int priority = 0;
    juce::String reason;
};

/** Moderate on purpose: above every normal thread and the desktop's own audio servers' helpers,
    below the servers and the kernel's watchdogs at the top of the range. */
constexpr int preferredRealtimePriority = 70;

/** The priority for the audio thread under the given limits (pure). */
RealtimePlan planRealtime (const RealtimeLimits& limits, int wanted = preferredRealtimePriority);

/** What this process may do now (reads the resource limit and the capability set). */
RealtimeLimits currentRealtimeLimits();

//==============================================================================
/** Moves the device's audio thread into the real-time class (SCHED_FIFO) where the system allows
    it, once per start of the device: the decision is made on the thread that starts the device,
    the first audio callback after it makes the one system call. Its outputs stay silent; add it to
    the device manager beside the real callback.

    What happened is said once per process on standard error, from the message thread: the priority
    the audio thread got, or why it keeps the normal class. The audio thread itself never logs,
    allocates or locks for this. */
class RealtimeAudioThread final : public juce::AudioIODeviceCallback,
                                  private juce::Timer
{
public:
    /** `limits` is asked on every device start (tests give fixed limits). */
    explicit RealtimeAudioThread (std::function<RealtimeLimits()> limits = currentRealtimeLimits);
    ~RealtimeAudioThread() override;

    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;

    /** Message thread: writes the pending note, if any, to standard error now (the timer does it
        otherwise). */
    void reportNow();

private:
    void timerCallback() override;
    void report (const juce::String& line);

    std::function<RealtimeLimits()> limits;
    std::atomic<int> requested { 0 };
    // The first callback's outcome: 0 nothing yet, > 0 the priority it got, < 0 minus the error.
    std::atomic<int> outcome { 0 };
    juce::CriticalSection noteLock; // what the starting thread decided, for the message thread's note
    int asked = 0;
    juce::String refusal;
    bool reported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RealtimeAudioThread)
};
