/*
 * Starts kit, beat and sample pack loads on a real processor and checks the state they leave
 * behind, as well as what can be seen while they run. The fixture gives the library one variation,
 * "Test", and puts presets in a private folder; most tests rename the lanes to "Other" first, so
 * that choosing "Test" has something to load. A test then requests a load, blocks in waitForLoad,
 * and compares names, parameters and progress. To look inside a running load, a state listener or
 * the start-offset hook records or holds the loader thread, and has to be let go before the wait.
 * Notices to the host travel as posted messages, so they arrive only while runMessages runs.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "support/ScopedPresetsRoot.h"
#include "support/ProcessorTestAccess.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace juce
{
// The framework's own dispatch step (Linux), used to run posted messages in a test.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Type = PluginProcessor::StateChangeType;

/** Runs posted messages on this (the message) thread for a while. */
void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    // Sleeps only when the queue was empty, so waiting messages run back to back. The time is
    // checked between messages, which means one slow message can overrun the limit.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Waits until the loader thread has ended its job and the round-robin loader is done. */
void waitForLoad (PluginProcessor& p)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;

    // Waits for the flag and the thread separately: the flag alone would not prove that the thread
    // has left its job, and tests read plain data the job wrote once this returns.
    while (juce::Time::getMillisecondCounter() < end
           && (p.isLoading.load() || (p.loaderThread != nullptr && p.loaderThread->isThreadRunning())))
        juce::Thread::sleep (1);

    // A fatal assertion in a helper ends only the helper. The calling test carries on, with the
    // failure recorded.
    ASSERT_FALSE (p.isLoading.load());
    ASSERT_TRUE (p.loaderThread == nullptr || ! p.loaderThread->isThreadRunning());
    ASSERT_TRUE (p.sampleManager.waitForRoundRobinLoader (10000));
}

/** Records each notification with the load progress at that moment; listeners are called on the
    loader thread. Optionally holds the job inside the first call until released. */
struct RecordingListener final : PluginProcessor::StateListener
{
    // Does not register itself: the test sets up holding first, then calls addStateListener. The
    // destructor does the removing, and also runs after a test has removed the listener itself, so
    // a second removal must be harmless.
    explicit RecordingListener (PluginProcessor& processor) : p (processor) {}

    // A test that stops early must not leave the job waiting in here.
    ~RecordingListener() override
    {
        release();
        p.removeStateListener (this);
    }

    void stateChanged (Type type) override
    {
        // Held while the call is recorded, but given up inside the wait below, so the test can
        // still call received(), waitUntilEntered() and release() while the job is stopped here.
        std::unique_lock<std::mutex> g (lock);
        calls.emplace_back (type, p.sampleManager.loadProgress.load());

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            // Taken inside this listener's own lock. Code that holds the sample manager's lock
            // must therefore not call into the listener's locked methods, or the two threads could
            // block each other.
            const juce::ScopedLock sl (p.sampleManager.lock);
            // Overwritten by each call, unlike the growing list of calls: after several
            // notifications these two arrays show the last one.
            namesAtCall[(size_t) lane] = p.sampleManager.lanes[lane].currentVariationName;
            soundsAtCall[(size_t) lane] = ! p.sampleManager.lanes[lane].articulations.empty();
        }

        entered = true;
        changed.notify_all();
        // With holding false the condition is true at once and the job passes straight through.
        // After a release, later calls are not held either.
        changed.wait (g, [this] { return ! holding; });
    }

    std::vector<std::pair<Type, float>> received()
    {
        const std::lock_guard<std::mutex> g (lock);
        return calls;
    }

    bool waitUntilEntered()
    {
        std::unique_lock<std::mutex> g (lock);
        // Gives false if no call came within 10 seconds. The flag is never cleared, so this can
        // wait for the first call only.
        return changed.wait_for (g, std::chrono::seconds (10), [this] { return entered; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> g (lock);
        holding = false;
        changed.notify_all();
    }

    // Used by the destructor, so the processor must outlive the listener.
    PluginProcessor& p;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<Type, float>> calls;
    std::array<juce::String, DrumConstants::NUM_LANES> namesAtCall;
    std::array<bool, DrumConstants::NUM_LANES> soundsAtCall {};
    bool holding = false, entered = false;
};

/** Counts the host notices that mark non-parameter state as changed. */
struct HostNoticeCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Other changes reported through the same callback, such as latency, are not counted.
        if (details.nonParameterStateChanged)
            ++count;
    }

    int count = 0;
};

// Takes a copy indexed by lane, so a later load does not alter a snapshot a test has kept.
std::array<juce::String, DrumConstants::NUM_LANES> currentVariations (PluginProcessor& p)
{
    std::array<juce::String, DrumConstants::NUM_LANES> names;
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        names[(size_t) lane] = p.sampleManager.getCurrentVariationName (lane);
    return names;
}

/** A fixture kit in the library ("Test" on every lane), presets in a private root. */
class BackgroundLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineFixture::KitSpec spec;
        // One second of sound at the engine's rate. After a block of 512 samples a hit still has
        // about 47,000 frames left, so silence in the fade test cannot come from the sample
        // running out.
        spec.numFrames = 48000;
        spec.sampleRate = 48000;
        fixture.loadKit (spec);
    }

    void TearDown() override
    {
        // Lets a load that is still running finish before the processor is destroyed. After a
        // fatal failure this is left out, so a load that hangs does not cost a second long wait.
        if (! HasFatalFailure())
            waitForLoad (p);
    }

    juce::File writePreset (const juce::String& relativePath, const juce::String& xml)
    {
        const auto file = root.getFolder().getChildFile (relativePath);
        // Expectations rather than assertions, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (xml));
        return file;
    }

    /** Every lane named "Other" with no sounds, so that loading "Test" really loads. */
    void emptyAllLanes()
    {
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            p.sampleManager.setVariationNameOnly (lane, "Other");
    }

    // Declared before the engine, so the private root is in place when the processor is built and
    // is removed only after the processor has gone.
    ScopedPresetsRoot root;
    EngineFixture fixture { 48000.0, 512 };
    PluginProcessor& p = fixture.processor();
};
} // namespace

//==============================================================================
TEST_F (BackgroundLoad, RequestsWhileLoadingAreRefusedThenTheSameRequestLoads)
{
    writePreset ("Kits/Two.kit", "<Kit><Lane index='3' variation='Other'/></Kit>");
    writePreset ("Beats/Groove.beat", "<Beat/>");

    const struct
    {
        std::function<void()> request;
        std::function<juce::String()> name;
        const char* expectedName;
    } cases[] = {
        { [this] { p.loadKitAsync ("Two"); }, [this] { return p.currentKitName.get(); }, "Two" },
        { [this] { p.loadBeatAsync ("Groove"); }, [this] { return p.currentBeatName.get(); }, "Groove" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedName);
        p.currentKitName = "Before";
        p.currentBeatName = "Before";
        p.sampleManager.loadProgress = 0.5f;
        // Setting the flag by hand stands for a running load without any thread, so the refusal
        // does not depend on timing.
        p.isLoading = true; // a load runs

        c.request();
        // A refused request must leave no trace: the name, the progress of the running load and
        // the preset flag stay as they were.
        EXPECT_EQ (c.name(), "Before");
        EXPECT_EQ (p.sampleManager.loadProgress.load(), 0.5f);
        EXPECT_FALSE (p.presetLoadInProgress.load());

        p.isLoading = false; // it ended: the same request now loads
        c.request();
        waitForLoad (p);
        EXPECT_EQ (c.name(), c.expectedName);
        EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);
    }
}

TEST_F (BackgroundLoad, KitLoadFollowsFileOrderThenNotifiesKit)
{
    // The lanes are deliberately out of order. Index 12 is beyond the last lane and must be
    // skipped without adding a progress step, and index 5 names no variation.
    const auto kitFile = writePreset ("Kits/Rock/Two.kit",
                                      "<Kit><Lane index='5'/><Lane index='2' variation='Test'/>"
                                      "<Lane index='12' variation='Test'/><Lane index='0' variation='Test'/></Kit>");
    emptyAllLanes();
    p.kitModified = true;

    // Each sound the library makes asks for the start offset: record the progress at that moment.
    std::mutex progressLock;
    std::vector<float> progressWhileLoading;
    p.sampleManager.getSampleStartOffsetMs = [&] {
        const std::lock_guard<std::mutex> g (progressLock);
        const float progress = p.sampleManager.loadProgress.load();
        // Repeated values are stored once, so the list shows the progress steps and does not
        // depend on how many sounds a lane makes.
        if (progressWhileLoading.empty() || progressWhileLoading.back() != progress)
            progressWhileLoading.push_back (progress);
        return 0;
    };

    RecordingListener listener (p);
    p.addStateListener (&listener);
    p.loadKitAsync ("Two");
    EXPECT_TRUE (p.isLoading.load());
    waitForLoad (p);
    p.removeStateListener (&listener);
    // The hook refers to locals of this test, so it is replaced before they go out of scope. The
    // same is done wherever a test installs one.
    p.sampleManager.getSampleStartOffsetMs = [] { return 0; };

    // Lane 5 (nothing to load) sets 0.6, lane 2 loads and sets 0.3, lane 0 loads and sets 0.1.
    EXPECT_EQ (progressWhileLoading, (std::vector<float> { 0.6f, 0.3f }));
    // A lane's sounds see the value left by the lane before it, so the 0.1 set after lane 0 is
    // missing from the list above. It shows up here, because a kit notifies after its lanes have
    // loaded and before the progress goes to 1.
    EXPECT_EQ (listener.received(), (std::vector<std::pair<Type, float>> { { Type::kit, 0.1f } }));
    EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);
    // The request gave only "Two"; the stored name is the path below "Kits" without the extension.
    EXPECT_EQ (p.currentKitName.get(), "Rock/Two");
    EXPECT_EQ (p.currentKitFile.get(), kitFile);
    EXPECT_FALSE (p.kitModified.load());
    EXPECT_FALSE (p.presetLoadInProgress.load());

    const auto names = currentVariations (p);
    EXPECT_EQ (names[0], "Test");
    EXPECT_EQ (names[2], "Test");
    EXPECT_EQ (names[1], "Other"); // not listed: unchanged
    EXPECT_EQ (names[5], "Other"); // listed without a variation: unchanged
    // After a kit load the reference covers the unlisted lanes too: lane 1 is in it as "Other".
    EXPECT_TRUE (p.kitReferenceVariations.get() == names);
}

TEST_F (BackgroundLoad, KitThatCannotBeReadIsMarkedMissingAndNothingElseChanges)
{
    writePreset ("Kits/Broken.kit", "this is no kit");
    writePreset ("Escape.kit", "<Kit><Lane index='0' variation='Test'/></Kit>"); // outside "Kits"

    // The cases are a missing file, an unreadable one, a path that leaves the "Kits" folder, and a
    // name that already carries the suffix, which must not be added twice.
    const struct
    {
        const char* name;
        const char* expectedName;
    } cases[] = {
        { "Nope", "Nope (missing)" },
        { "Broken", "Broken (missing)" },
        { "../Escape", "../Escape (missing)" },
        { "Nope (missing)", "Nope (missing)" },
    };

    emptyAllLanes();
    // Each lane is "Other" here, so if the kit outside the folder were read after all, lane 0
    // would turn to "Test" and the comparison would fail.
    const auto before = currentVariations (p);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts from a set file and a clear flag, the opposite of what is expected, so the checks
        // below prove that the load changed both.
        p.currentKitFile = root.getFolder();
        p.kitModified = false;
        RecordingListener listener (p);
        p.addStateListener (&listener);

        p.loadKitAsync (c.name);
        waitForLoad (p);
        p.removeStateListener (&listener);

        EXPECT_EQ (p.currentKitName.get(), c.expectedName);
        EXPECT_EQ (p.currentKitFile.get(), juce::File());
        EXPECT_TRUE (p.kitModified.load());
        EXPECT_TRUE (currentVariations (p) == before);
        EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);
        EXPECT_FALSE (p.presetLoadInProgress.load());
        // A failed kit load still notifies, and exactly once. The listener is new for each case,
        // so the count does not add up over the loop.
        EXPECT_EQ (listener.received().size(), 1u);
    }
}

//==============================================================================
TEST_F (BackgroundLoad, BeatNotifiesEverythingOnceBeforeItsSoundsLoad)
{
    const auto kitFile = writePreset ("Kits/Two.kit", "<Kit><Lane index='0' variation='Test'/><Lane index='4' variation='Test'/></Kit>");
    const auto beatFile = writePreset (
        "Beats/Funk/Groove.beat",
        "<Beat kit='Two'><sounddesign punch='0.25' swingAmount='0.5' swingDivision='1' playbackSpeed='1.5'/>"
        "<DrumDetails><Lane index='1' punch='0.2' variation='Test'/></DrumDetails>"
        "<Pattern><Bar index='3'><Lane index='2' numSteps='5'><Step index='1'><Substep index='0' velocity='1'/></Step></Lane></Bar></Pattern></Beat>");
    emptyAllLanes();
    // The beat file does not mention bar 0, so this hit shows whether the old pattern is cleared
    // or merely written over.
    p.pattern[0].lanes[0].steps[0][0].velocity = 1.0f;

    RecordingListener listener (p);
    p.addStateListener (&listener);
    p.loadBeatAsync ("Groove");
    EXPECT_TRUE (p.presetLoadInProgress.load());
    // Read before the wait: the beat's name, with its subfolder, is in place as soon as the
    // request returns, while the sounds follow on the loader thread.
    EXPECT_EQ (p.currentBeatName.get(), "Funk/Groove");
    waitForLoad (p);
    p.removeStateListener (&listener);

    // One notification covers the beat and the kit it brings in. Its progress is 0 because it
    // comes before the first lane loads, whereas a kit load notifies at the end.
    EXPECT_EQ (listener.received(), (std::vector<std::pair<Type, float>> { { Type::everything, 0.0f } }));
    // Names shown at once, sounds loaded after the notification.
    for (int lane : { 0, 1, 4 })
    {
        EXPECT_EQ (listener.namesAtCall[(size_t) lane], "Test") << lane;
        EXPECT_FALSE (listener.soundsAtCall[(size_t) lane]) << lane;
    }

    const auto names = currentVariations (p);
    // Lanes 0 and 4 come from the kit file and lane 1 from the beat's own drum details.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        EXPECT_EQ (names[(size_t) lane], lane == 0 || lane == 1 || lane == 4 ? "Test" : "Other") << lane;

    EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);
    EXPECT_EQ (p.currentBeatFile.get(), beatFile);
    EXPECT_EQ (p.currentKitName.get(), "Two");
    EXPECT_EQ (p.currentKitFile.get(), kitFile);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("punch")->load(), 0.25f);
    // The suffix is the lane index: this is the punch of lane 1 from the drum details, separate
    // from the overall punch above.
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("punch_1")->load(), 0.2f);
    EXPECT_EQ (p.swingDivision.get(), 1);
    EXPECT_EQ (p.playbackSpeed.get(), 1.5f);
    EXPECT_EQ (p.pattern[0].lanes[0].steps[0][0].velocity.get(), 0.0f);
    EXPECT_EQ (p.pattern[3].lanes[2].numSteps.get(), 5);
    EXPECT_EQ (p.pattern[3].lanes[2].steps[1][0].velocity.get(), 1.0f);
    EXPECT_FALSE (p.presetLoadInProgress.load());
    EXPECT_FALSE (p.beatModified.load());

    // The kit reference is the kit file's lanes; lane 1 took another drum from the beat.
    const auto reference = p.kitReferenceVariations.get();
    EXPECT_EQ (reference[0], "Test");
    // Lane 1 is not in the kit file, so its reference is empty while the lane now plays "Test".
    // That difference marks the kit as modified, although the beat itself counts as unmodified.
    EXPECT_EQ (reference[1], "");
    EXPECT_TRUE (p.kitModified.load());
}

TEST_F (BackgroundLoad, BeatLoadStepsItsProgressLaneByLane)
{
    // The lanes load in lane order, whatever the file order; each loaded lane sets (lane + 1) / 10.
    writePreset ("Beats/Groove.beat", "<Beat><DrumDetails><Lane index='5' variation='Test'/><Lane index='2' variation='Test'/>"
                                      "<Lane index='0' variation='Test'/><Lane index='7'/></DrumDetails></Beat>");
    emptyAllLanes();

    std::mutex progressLock;
    std::vector<float> progressWhileLoading;
    p.sampleManager.getSampleStartOffsetMs = [&] {
        const std::lock_guard<std::mutex> g (progressLock);
        const float progress = p.sampleManager.loadProgress.load();
        if (progressWhileLoading.empty() || progressWhileLoading.back() != progress)
            progressWhileLoading.push_back (progress);
        return 0;
    };

    p.loadBeatAsync ("Groove");
    waitForLoad (p);
    p.sampleManager.getSampleStartOffsetMs = [] { return 0; };

    // Lane 0 loads at the initial 0 and sets 0.1, lane 2 loads at 0.1 and sets 0.3, and lane 5
    // loads at 0.3. The 0.6 it then sets is seen by no further sound, since lane 7 names no
    // variation.
    EXPECT_EQ (progressWhileLoading, (std::vector<float> { 0.0f, 0.1f, 0.3f }));
    EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);
}

TEST_F (BackgroundLoad, BeatKitNamesAndLocks)
{
    writePreset ("Kits/Two.kit", "<Kit><Lane index='0' variation='Test'/></Kit>");
    writePreset ("Kits/Broken.kit", "not a kit");
    writePreset ("Escape.kit", "<Kit><Lane index='0' variation='Test'/></Kit>");
    // Shared by the five beats and ending with the closing tag, so the files differ only in the
    // kit named by their opening tag.
    const char* const body = "<SoundDesign punch='0.25' swingAmount='0.5' swingDivision='1' playbackSpeed='1.5'/>"
                             "<DrumDetails><Lane index='2' punch='0.2' variation='Test'/></DrumDetails></Beat>";
    writePreset ("Beats/Lost.beat", juce::String ("<Beat kit='Lost'>") + body);
    writePreset ("Beats/BrokenKit.beat", juce::String ("<Beat kit='Broken'>") + body);
    writePreset ("Beats/Escaping.beat", juce::String ("<Beat kit='../Escape'>") + body);
    writePreset ("Beats/NoKit.beat", juce::String ("<Beat>") + body);
    writePreset ("Beats/WithKit.beat", juce::String ("<Beat kit='Two'>") + body);

    // Names that no file contains, with the remaining lanes empty. A reference that was kept can
    // thus be told from one that was emptied or taken from a kit.
    const std::array<juce::String, DrumConstants::NUM_LANES> keptReference { "K0", "K1", "K2" };

    const struct
    {
        const char* beat;
        bool kitLocked, soundDesignLocked;
        const char* expectedKitName;
        bool expectKitModified;
        bool expectEmptyReference;
    } cases[] = {
        { "Lost", false, false, "Lost (missing)", true, true },
        { "BrokenKit", false, false, "Broken (missing)", true, true },
        { "Escaping", false, false, "../Escape (missing)", true, true },
        { "NoKit", false, false, "Kept", true, true },    // kit name stays, reference emptied
        { "WithKit", true, false, "Kept", false, false }, // the locked kit keeps everything
        { "WithKit", false, true, "Two", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.beat);
        // The state is set afresh for each case, since the load before it changed it. The starting
        // values differ from the beat's, so a value that was kept and one that was loaded cannot
        // be confused.
        emptyAllLanes();
        p.currentKitName = "Kept";
        p.currentKitFile = juce::File();
        p.kitModified = false;
        p.kitReferenceVariations = keptReference;
        p.kitLocked = c.kitLocked;
        p.soundDesignLocked = c.soundDesignLocked;
        fixture.setParameter ("punch", 0.5f);
        fixture.setParameter ("punch_2", 0.5f);
        fixture.setParameter ("swing", 0.0f);
        p.swingDivision = 2;
        p.playbackSpeed = 1.0f;

        p.loadBeatAsync (c.beat);
        waitForLoad (p);

        EXPECT_EQ (p.currentKitName.get(), c.expectedKitName);
        // With "Two" unlocked the kit still counts as modified: its file lists only lane 0, and
        // the beat then puts "Test" on lane 2.
        EXPECT_EQ (p.kitModified.load(), c.expectKitModified);

        const auto reference = p.kitReferenceVariations.get();
        if (c.expectEmptyReference)
            EXPECT_TRUE (reference == decltype (reference) {});
        else if (c.kitLocked)
            EXPECT_TRUE (reference == keptReference);
        else
            EXPECT_EQ (reference[0], "Test");

        // The beat's drum details choose lane 2 unless the kit is locked.
        EXPECT_EQ (p.sampleManager.getCurrentVariationName (2), c.kitLocked ? "Other" : "Test");
        // A lane's punch follows the kit lock, not the sound design lock: in the last case sound
        // design is locked and this still becomes 0.2.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("punch_2")->load(), c.kitLocked ? 0.5f : 0.2f);

        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("punch")->load(), c.soundDesignLocked ? 0.5f : 0.25f);
        // The file's swingAmount attribute ends up in the "swing" parameter.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("swing")->load(), c.soundDesignLocked ? 0.0f : 0.5f);
        EXPECT_EQ (p.swingDivision.get(), c.soundDesignLocked ? 2 : 1);
        EXPECT_EQ (p.playbackSpeed.get(), c.soundDesignLocked ? 1.0f : 1.5f);
    }

    p.kitLocked = false;
    p.soundDesignLocked = false;
}

TEST_F (BackgroundLoad, BeatThatCannotBeFoundOrReadChangesNothing)
{
    writePreset ("Beats/Broken.beat", "<Beat><unclosed></Beat>");
    writePreset ("Escape.beat", "<Beat/>");

    for (const char* name : { "Nope", "Broken", "../Escape", "" })
    {
        SCOPED_TRACE (name);
        p.currentBeatName = "Before";
        p.loadBeatAsync (name);
        // Checked right after the request, without waiting: a beat that cannot be read is expected
        // to start no load. A kit in the same position goes through and is marked "(missing)".
        EXPECT_FALSE (p.isLoading.load());
        EXPECT_FALSE (p.presetLoadInProgress.load());
        EXPECT_EQ (p.currentBeatName.get(), "Before");
    }
}

//==============================================================================
TEST_F (BackgroundLoad, SoundingVoicesFadeWithin128SamplesAndNoneStartsWhileLoading)
{
    writePreset ("Kits/Two.kit", "<Kit><Lane index='3' variation='Test'/></Kit>");

    // The lanes are not emptied in this test, because the hits need the fixture's sounds.
    ASSERT_TRUE (p.auditionQueue.push ({ 0, 127, 0, 0.0f, 0.0f }));
    fixture.renderLeft (512, 512);
    ASSERT_EQ (p.voicePool.countInUse(), 1);

    // The job waits inside its notification, so the load is still running while blocks render.
    RecordingListener listener (p);
    // Set before the listener is registered and the load starts, so no other thread can be reading
    // it yet.
    listener.holding = true;
    p.addStateListener (&listener);
    p.loadKitAsync ("Two");
    ASSERT_TRUE (listener.waitUntilEntered());
    ASSERT_TRUE (p.isLoading.load());

    // This hit arrives during the load and must be dropped. If it started a voice, the samples
    // from 128 on and the voice count would show it.
    ASSERT_TRUE (p.auditionQueue.push ({ 1, 127, 0, 0.0f, 0.0f }));
    const auto out = fixture.renderLeft (512, 512);
    // Still sounding at sample 64, so the voice fades instead of being cut off; from sample 128
    // the output must be exactly zero.
    EXPECT_NE (out[64], 0.0f);
    for (size_t i = 128; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;
    EXPECT_EQ (p.voicePool.countInUse(), 0);

    // Has to come before the wait: the job is stopped inside the listener and could not end
    // otherwise.
    listener.release();
    waitForLoad (p);
    p.removeStateListener (&listener);

    ASSERT_TRUE (p.auditionQueue.push ({ 1, 127, 0, 0.0f, 0.0f }));
    fixture.renderLeft (512, 512);
    EXPECT_EQ (p.voicePool.countInUse(), 1); // hits start again once the load has ended
}

//==============================================================================
TEST_F (BackgroundLoad, ProgressIsResetBeforeTheLoadingFlagIsSet)
{
    // The editor reads the flag, then the progress: no load may show the flag beside the full
    // progress the previous load left. A watcher samples both while each load starts; the load is
    // held inside its first sound until the watch ends, so its own end never counts.
    writePreset ("Kits/Two.kit", "<Kit><Lane index='0' variation='Test'/></Kit>");
    writePreset ("Beats/Groove.beat", "<Beat><DrumDetails><Lane index='0' variation='Test'/></DrumDetails></Beat>");
    SamplePackWriter pack;
    // The pack reload replaces the fixture's library, so the pack needs a "Test" sound as well for
    // the kit and beat rounds that follow it.
    pack.addEntry (SamplePackWriter::makeEntryName ("1 Kick", "Test", "Kick", "", 1, 1), 1000);
    ASSERT_TRUE (root.getFolder().getChildFile ("Samples").createDirectory());
    ASSERT_TRUE (pack.writeTo (root.getFolder().getChildFile ("Samples/samples.kpak")));

    // Stops a load at its first sound. Unlike the listener's hold it can be used again: arm it
    // before a load starts, wait until a sound has entered, then release; while not armed, sounds
    // pass without stopping.
    struct Gate
    {
        void pass()
        {
            std::unique_lock<std::mutex> g (lock);
            if (! armed)
                return;
            entered = true;
            changed.notify_all();
            changed.wait (g, [this] { return ! armed; });
        }

        void arm()
        {
            const std::lock_guard<std::mutex> g (lock);
            armed = true;
            // Without this, the next round would see the entry of the previous one and go on
            // before its own load had reached a sound.
            entered = false;
        }

        bool waitUntilEntered()
        {
            std::unique_lock<std::mutex> g (lock);
            return changed.wait_for (g, std::chrono::seconds (10), [this] { return entered; });
        }

        void release()
        {
            const std::lock_guard<std::mutex> g (lock);
            armed = false;
            changed.notify_all();
        }

        std::mutex lock;
        std::condition_variable changed;
        bool armed = false, entered = false;
    } gate;

    // Every sound a load makes asks for the start offset.
    p.sampleManager.getSampleStartOffsetMs = [&gate] { gate.pass(); return 0; };

    // Odd while a load's start is watched; both reads of a sighting must fall in one such span.
    std::atomic<std::uint64_t> watchSpan { 0 }, rounds { 0 };
    std::atomic<bool> stop { false };
    std::atomic<int> staleSightings { 0 };
    std::thread watcher ([&] {
        while (! stop.load())
        {
            // Read before the two samples and compared again after them, so a sighting that
            // straddles the opening or closing of a span is thrown away.
            const auto span = watchSpan.load();
            const bool loading = p.isLoading.load();
            const float progress = p.sampleManager.loadProgress.load();

            if ((span & 1) != 0 && loading && progress == 1.0f && watchSpan.load() == span)
                ++staleSightings;

            ++rounds;
        }
    });

    // Opens a span, and returns once the watcher is seen sampling in it.
    const auto startWatching = [&] {
        ++watchSpan;
        const auto from = rounds.load();
        // Waits for two rounds because the first to finish may have begun before the span opened.
        // With 10 rounds counted, round 11 may still have read the old span, but round 12 began
        // after the change.
        while (rounds.load() < from + 2)
            std::this_thread::yield();
    };

    const struct
    {
        const char* what;
        std::function<void()> start;
    } loads[] = {
        { "pack", [this] { p.reloadSamples(); } },
        { "kit", [this] { p.loadKitAsync ("Two"); } },
        { "beat", [this] { p.loadBeatAsync ("Groove"); } },
    };

    for (const auto& load : loads)
    {
        SCOPED_TRACE (load.what);
        staleSightings = 0;

        // The moment between setting the flag and resetting the progress would be short, so each
        // kind of load is started up to 200 times, stopping at the first sighting.
        for (int i = 0; i < 200 && staleSightings.load() == 0; ++i)
        {
            emptyAllLanes(); // so that every load makes sounds
            // Only a start from full progress can reveal a stale value; from a lower one the
            // watcher would have nothing to recognise.
            ASSERT_EQ (p.sampleManager.loadProgress.load(), 1.0f) << "as the previous load left it";
            gate.arm();
            startWatching();
            load.start();
            const bool entered = gate.waitUntilEntered();
            // The span closes before the job is released. Near its end a load may show full
            // progress with the flag still set, and that must not count. The first round takes the
            // counter from 0 to 1 and then to 2.
            ++watchSpan;
            gate.release();
            // Checked only after the release, so the job is not left waiting in the gate if this
            // fails.
            ASSERT_TRUE (entered);
            waitForLoad (p);
        }

        EXPECT_EQ (staleSightings.load(), 0);
    }

    stop = true;
    // The watcher uses locals of this test by reference, so it has to end before they do.
    watcher.join();
    p.sampleManager.getSampleStartOffsetMs = [] { return 0; };
}

//==============================================================================
TEST_F (BackgroundLoad, EveryLoadEndsWithAHostNotice)
{
    writePreset ("Kits/Two.kit", "<Kit/>");
    writePreset ("Beats/Groove.beat", "<Beat/>");
    // Runs what building the fixture may have posted, so that those messages do not reach the
    // counter.
    runMessages (20);

    HostNoticeCounter counter;
    p.addListener (&counter);
    p.loadKitAsync ("Two");
    waitForLoad (p);
    p.loadBeatAsync ("Groove");
    waitForLoad (p);
    // The waits above run no messages, so the notices of both loads are still queued and are
    // delivered here.
    runMessages (50);
    p.removeListener (&counter);

    // Neither preset lists a lane, so a load with nothing to do must send its notice too, and each
    // load exactly one.
    EXPECT_EQ (counter.count, 2);
}

TEST (BackgroundLoadNotice, RunsHarmlesslyAfterTheProcessorIsGone)
{
    ScopedPresetsRoot root;
    ASSERT_TRUE (root.getFolder().getChildFile ("Kits").createDirectory());
    ASSERT_TRUE (root.getFolder().getChildFile ("Kits/Two.kit").replaceWithText ("<Kit/>"));

    HostNoticeCounter counter;

    {
        // Held by pointer so that the test can destroy the processor at a chosen moment; the
        // counter is declared outside the block and outlives it.
        auto renderer = std::make_unique<OfflineRenderer>();
        auto& p = renderer->getProcessor();
        p.addListener (&counter); // still registered when the processor goes
        // Puts one notice in the queue directly. No messages are run before the processor is
        // destroyed, so this one and the one from the load below are both still waiting then.
        ProcessorTestAccess (p).postLoadFinishedNotice();
        p.loadKitAsync ("Two"); // its notice is posted as the job ends
        waitForLoad (p);
        renderer.reset();
    }

    // Both notices run after the processor is gone (a message posted later runs after them) and
    // find no processor: the host listener it had is never called.
    bool later = false;
    juce::MessageManager::callAsync ([&later] { later = true; });

    // Allows about one second in total and stops as soon as the marker message has run.
    for (int i = 0; i < 100 && ! later; ++i)
        runMessages (10);

    EXPECT_TRUE (later);
    EXPECT_EQ (counter.count, 0);
}
