/*
 * Checks the processor from the host's side: its fixed answers and bus layouts, how state
 * notifications travel, and that the audio callback stays silent until ready and does not
 * allocate. Much of it concerns the listener list, whose passes may nest, change the list they
 * walk and run on several threads at once. The rules are checked first on one thread, with hooks
 * that add, remove or notify from inside a call, then with threads that overlap passes and
 * removals. Listeners are registered by address, so the tests on the processor remove them before
 * they are destroyed.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/OfflineRender.h"
#include "engine/PluginProcessor.h"
#include "engine/StateListenerList.h"
#include "common/RealtimeThread.h"

#include <thread>

using Type = PluginProcessor::StateChangeType;

namespace
{

// Logs the call before running the hook, so the log is right even when the hook removes this
// listener or starts a nested pass.
struct RecordingListener final : PluginProcessor::StateListener
{
    void stateChanged (Type type) override
    {
        calls.push_back (type);
        if (onCall)
            onCall (*this);
    }

    std::vector<Type> calls;
    std::function<void (RecordingListener&)> onCall;
};
} // namespace

//==============================================================================
TEST (HostInterface, FixedAnswers)
{
    PluginProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("ZORV"));
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.5);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (3);
    p.changeProgramName (0, "x");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_TRUE (p.getProgramName (-7).isEmpty());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
}

TEST (HostInterface, OutputBusesAndLayoutRule)
{
    PluginProcessor p;
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 10);

    const char* names[] = { "Main", "3/4", "5/6", "7/8", "9/10", "11/12", "13/14", "15/16", "17/18", "19/20" };
    for (int i = 0; i < 10; ++i)
    {
        auto* bus = p.getBus (false, i);
        EXPECT_EQ (bus->getName(), juce::String (names[i]));
        EXPECT_EQ (bus->isEnabledByDefault(), i == 0);
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }

    auto layoutWith = [] (std::vector<juce::AudioChannelSet> outs) {
        juce::AudioProcessor::BusesLayout layout;
        for (auto& s : outs)
            layout.outputBuses.add (s);
        return layout;
    };
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto off = juce::AudioChannelSet::disabled();

    // Bus 0 is the main pair and must be stereo. The nine others may be off or stereo, so a mono
    // bus is refused even when the main pair is right, and so is a layout with no buses.
    std::vector<juce::AudioChannelSet> mainOnly (10, off);
    mainOnly[0] = stereo;
    std::vector<juce::AudioChannelSet> allStereo (10, stereo);
    std::vector<juce::AudioChannelSet> monoMain = mainOnly;
    monoMain[0] = mono;
    std::vector<juce::AudioChannelSet> monoSecond = mainOnly;
    monoSecond[1] = mono;

    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (mainOnly)));
    EXPECT_TRUE (p.isBusesLayoutSupported (layoutWith (allStereo)));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (monoMain)));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith (monoSecond)));
    EXPECT_FALSE (p.isBusesLayoutSupported (layoutWith ({})));
}

//==============================================================================
TEST (StateListeners, PassRules)
{
    PluginProcessor p;
    p.notifyStateListeners (Type::kit); // empty list: nothing happens

    RecordingListener a, b, c;
    p.addStateListener (&a);
    p.addStateListener (&a); // duplicate ignored
    p.addStateListener (&b);
    p.notifyStateListeners (Type::pattern);
    EXPECT_EQ (a.calls, std::vector<Type> { Type::pattern });
    EXPECT_EQ (b.calls, std::vector<Type> { Type::pattern });

    // A listener removing itself: not called again; the others of the pass still once each.
    a.calls.clear();
    b.calls.clear();
    a.onCall = [&] (RecordingListener& self) { p.removeStateListener (&self); };
    p.addStateListener (&c);
    p.notifyStateListeners (Type::kit);
    p.notifyStateListeners (Type::kit);
    EXPECT_EQ (a.calls.size(), 1u);
    EXPECT_EQ (b.calls.size(), 2u);
    EXPECT_EQ (c.calls.size(), 2u);

    // Removal of a listener not yet reached skips it; one added mid-pass waits for the next pass.
    RecordingListener d, e;
    b.calls.clear();
    c.calls.clear();
    // b runs before c because it was added first, so c is still ahead in this pass when the hook
    // removes it.
    b.onCall = [&] (RecordingListener&) {
        p.removeStateListener (&c);
        p.addStateListener (&d);
    };
    p.notifyStateListeners (Type::everything);
    EXPECT_EQ (b.calls.size(), 1u);
    EXPECT_TRUE (c.calls.empty());
    EXPECT_TRUE (d.calls.empty());
    // Without this the hook would run again in the next pass, whose only purpose is to show that d
    // is now reached.
    b.onCall = nullptr;
    p.notifyStateListeners (Type::everything);
    EXPECT_EQ (d.calls.size(), 1u);

    // A nested pass runs completely before the outer pass goes on.
    std::vector<std::string> order;
    RecordingListener outer, inner;
    p.removeStateListener (&b);
    p.removeStateListener (&d);
    p.addStateListener (&outer);
    p.addStateListener (&inner);
    // The size check starts just one nested pass; otherwise outer would call itself without end.
    // The pattern pass calls outer, whose transport pass calls outer and inner, and only then does
    // the pattern pass reach inner. So inner sees transport before pattern.
    outer.onCall = [&] (RecordingListener&) {
        order.push_back ("outer");
        if (order.size() == 1)
            p.notifyStateListeners (Type::transport);
    };
    inner.onCall = [&] (RecordingListener&) { order.push_back ("inner"); };
    p.notifyStateListeners (Type::pattern);
    EXPECT_EQ (order, (std::vector<std::string> { "outer", "outer", "inner", "inner" }));
    EXPECT_EQ (inner.calls, (std::vector<Type> { Type::transport, Type::pattern }));

    p.removeStateListener (&outer);
    p.removeStateListener (&inner);
    p.removeStateListener (&e); // not registered: nothing
}

TEST (StateListeners, NoListenerIsLeftOutHoweverManyThereAre)
{
    PluginProcessor p;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    std::vector<RecordingListener*> order;

    const auto addListeners = [&] (int count) {
        for (int i = 0; i < count; ++i)
        {
            listeners.push_back (std::make_unique<RecordingListener>());
            listeners.back()->onCall = [&order] (RecordingListener& self) { order.push_back (&self); };
            p.addStateListener (listeners.back().get());
        }
    };

    // Slots emptied by a removal are skipped but not erased, so what remains is the order of
    // adding.
    const auto registered = [&] {
        std::vector<RecordingListener*> result;
        for (auto& l : listeners)
            if (l != nullptr)
                result.push_back (l.get());
        return result;
    };

    addListeners (100);
    p.notifyStateListeners (Type::kit);
    EXPECT_EQ (order, registered());

    // Holes from removals, then more than the list had room for: the order of adding still holds.
    for (size_t i = 0; i < listeners.size(); i += 2)
    {
        // Removal comes before destruction, since the list was given the bare address. The even
        // positions go, leaving 50; with the 150 added next, 200 listeners must be called in
        // order.
        p.removeStateListener (listeners[i].get());
        listeners[i].reset();
    }

    addListeners (150);
    order.clear();
    p.notifyStateListeners (Type::kit);
    EXPECT_EQ (order, registered());

    for (auto& l : listeners)
        if (l != nullptr)
            p.removeStateListener (l.get());
}

TEST (StateListeners, APassGoesOnOverTheListItStartedWithWhenTheListGrows)
{
    PluginProcessor p;
    RecordingListener a, b, c;
    std::vector<std::unique_ptr<RecordingListener>> added;

    // a adds enough listeners to move the list to a bigger block, then removes c: the pass still
    // walks the old block, where c is not reached and must be skipped.
    a.onCall = [&] (RecordingListener&) {
        // The second pass calls a again; this stops it from adding another hundred and spoiling
        // the counts.
        if (! added.empty())
            return;
        for (int i = 0; i < 100; ++i)
        {
            added.push_back (std::make_unique<RecordingListener>());
            p.addStateListener (added.back().get());
        }
        p.removeStateListener (&c);
    };

    p.addStateListener (&a);
    p.addStateListener (&b);
    p.addStateListener (&c);
    p.notifyStateListeners (Type::pattern);
    EXPECT_EQ (a.calls.size(), 1u);
    EXPECT_EQ (b.calls.size(), 1u);
    EXPECT_TRUE (c.calls.empty());
    const auto addedCalled = [&added] (size_t times) {
        return std::count_if (added.begin(), added.end(), [times] (auto& l) { return l->calls.size() == times; });
    };
    EXPECT_EQ (addedCalled (0), 100) << "added during the pass";

    p.notifyStateListeners (Type::pattern);
    EXPECT_EQ (b.calls.size(), 2u);
    EXPECT_TRUE (c.calls.empty());
    EXPECT_EQ (addedCalled (1), 100);

    for (auto* l : { &a, &b })
        p.removeStateListener (l);
    for (auto& l : added)
        p.removeStateListener (l.get());
}

TEST (StateListeners, CallsBeyondTheTrackedNestingAreCountedAsDropped)
{
    // Nested passes on one thread, each inside the last one's call: only this many can be marked
    // for remove() to wait on; the next is dropped and counted, never made unmarked.
    struct Nester
    {
        // Counts itself first, then starts another pass on the same list from inside the running
        // call. Nothing here ends the recursion; it stops when the list refuses a call. With a
        // limit of N, the outer pass makes call 1, the pass inside it call 2, and so on up to call
        // N, whose own pass would make N + 1. That one is dropped, so calls ends at N and the
        // dropped count at 1.
        void call()
        {
            ++calls;
            list.call ([this] (Nester&) { call(); });
        }

        StateListenerList<Nester> list;
        int calls = 0;
    } nester;

    nester.list.add (&nester);
    nester.list.call ([&] (Nester& n) { n.call(); });

    EXPECT_EQ (nester.calls, StateListenerList<Nester>::maxCallsInFlight);
    EXPECT_EQ (nester.list.getNumDroppedCalls(), 1);
}

TEST (StateListeners, RemoveWaitsForARunningCallButTheAudioThreadDoesNot)
{
    PluginProcessor p;

    struct SlowListener final : PluginProcessor::StateListener
    {
        std::atomic<int> calls { 0 };
        std::atomic<bool> inFirstCall { false }, release { false };
        void stateChanged (Type) override
        {
            // Only the first call blocks. The atomic post-increment picks exactly one caller, and
            // later calls, such as those from the audio-thread passes below, return at once.
            if (calls++ == 0)
            {
                inFirstCall = true;
                while (! release.load())
                    std::this_thread::yield();
            }
        }
    } slow;
    p.addStateListener (&slow);

    std::thread sender ([&] { p.notifyStateListeners (Type::pattern); });
    // Removal must not start until the sender is known to be inside the listener, or there might
    // be no running call to wait for.
    while (! slow.inFirstCall.load())
        std::this_thread::yield();

    std::atomic<bool> removed { false };
    std::thread remover ([&] {
        p.removeStateListener (&slow);
        removed = true;
    });

    // While the message thread is inside remove, an audio-thread pass still returns at once.
    for (int i = 0; i < 100; ++i)
    {
        const RealtimeThread::Scope realtime;
        p.notifyStateListeners (Type::transport);
    }

    // Gives a removal that does not wait time to return and be caught.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (removed.load()) << "remove returned while a call to the listener was still running";

    // The release has to come before the joins: the sender spins until it is set and the remover
    // waits for the sender's call, so joining first would hang.
    slow.release = true;
    sender.join();
    remover.join();
    EXPECT_TRUE (removed.load());

    // The audio-thread passes may or may not have reached the listener, so the later count is
    // compared with this one rather than with a fixed number.
    const int callsAtRemoval = slow.calls.load();
    p.notifyStateListeners (Type::everything);
    EXPECT_EQ (slow.calls.load(), callsAtRemoval);
}

TEST (StateListenerStress, NoCallAfterRemoveReturns)
{
    PluginProcessor p;

    struct GuardedListener final : PluginProcessor::StateListener
    {
        std::atomic<bool> removed { false };
        std::atomic<int> lateCalls { 0 };
        void stateChanged (Type) override
        {
            if (removed.load())
                ++lateCalls;
        }
    };

    std::atomic<bool> stop { false };
    auto notifier = [&] (bool realtime) {
        // Declared outside the if so that the scope, once created, lasts for the whole loop. The
        // loader thread leaves it empty and notifies as an ordinary thread.
        std::optional<RealtimeThread::Scope> scope;
        if (realtime)
            scope.emplace();
        while (! stop.load())
            p.notifyStateListeners (Type::transport);
    };
    std::thread audio (notifier, true);
    std::thread loader (notifier, false);

    int late = 0;
    for (int i = 0; i < 500; ++i)
    {
        auto listener = std::make_unique<GuardedListener>();
        p.addStateListener (listener.get());
        std::this_thread::yield();
        p.removeStateListener (listener.get());
        // Set only after removal has returned, so a call still finishing during the removal is not
        // counted as late, while one that starts afterwards is.
        listener->removed = true;
        std::this_thread::yield();
        late += listener->lateCalls.load();
        // Destroying it right away is safe only if no pass can still be inside it.
    }

    stop = true;
    audio.join();
    loader.join();
    EXPECT_EQ (late, 0);
}

TEST (StateListenerStress, AudioThreadPassesReachEveryListenerWhileTheListChanges)
{
    PluginProcessor p;

    struct CountingListener final : PluginProcessor::StateListener
    {
        std::atomic<int> calls { 0 };
        void stateChanged (Type) override { ++calls; }
    } steady;

    p.addStateListener (&steady);

    std::atomic<bool> stop { false };
    std::atomic<int> passes { 0 };
    std::thread audio ([&] {
        const RealtimeThread::Scope realtime;
        while (! stop.load())
        {
            p.notifyStateListeners (Type::transport);
            // Counted after the pass has finished, so this total can be compared with the
            // listener's calls only once the thread is joined.
            ++passes;
        }
    });

    // Makes sure the audio thread is already passing over the list when the changes begin.
    while (passes.load() == 0)
        std::this_thread::yield();

    // The message thread adds and removes many listeners meanwhile, growing and shrinking the list.
    std::vector<std::unique_ptr<CountingListener>> churn;
    for (int round = 0; round < 300; ++round)
    {
        for (int i = 0; i < 40; ++i)
        {
            churn.push_back (std::make_unique<CountingListener>());
            p.addStateListener (churn.back().get());
        }

        for (auto& l : churn)
            p.removeStateListener (l.get());

        churn.clear();
    }

    stop = true;
    audio.join();
    // Equality catches a repeated call as well as a missed one, over 12000 additions and as many
    // removals.
    EXPECT_EQ (steady.calls.load(), passes.load()) << "every pass reaches a listener that stays";
    p.removeStateListener (&steady);
}

//==============================================================================
TEST (AudioCallback, SilentWhenNotReadyAndNoAllocation)
{
    OfflineRenderer renderer;
    auto& p = renderer.getProcessor();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // A nonzero sample and a waiting note go in, so silence and an empty MIDI buffer can only come
    // from processBlock clearing them.
    buffer.setSample (0, 10, 0.5f);
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);

    p.processorReady = false;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_TRUE (midi.isEmpty());
    p.processorReady = true;

    renderer.renderBlock (256); // warm up
    // Counting starts after the warm-up block, so allocations on first use stay out of it. midi
    // was emptied by the call above, so the eight measured calls are given no events.
    AllocationCounter::Scope allocations;
    for (int i = 0; i < 8; ++i)
        p.processBlock (buffer, midi);
    EXPECT_EQ (allocations.count(), 0u);
}
