/*
 * Checks how SampleManager turns a velocity into a velocity layer and a round robin, and how its
 * loader fills in the round robins that a first quick load leaves out. The tests either build a
 * lane by hand with empty slots, which suffices for layer and rotation arithmetic, or write a
 * small pack to a temporary folder, open it and load it into the library. A load then goes in two
 * steps: loadVariation puts the first round robins in place, and the remaining-round-robins load
 * adds the others, reporting each store through onRoundRobinLoaded. The threaded tests hold the
 * library lock or the loader at a known point with flags and events, so the order of events does
 * not depend on timing.
 */
#include "support/AllocationCounter.h"
#include "samples/SampleManager.h"
#include "packwriter/SamplePackWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::String entry (const char* folder, const char* variation, const char* drum, const char* articulation, int layer, int rr)
{
    return SamplePackWriter::makeEntryName (folder, variation, drum, articulation, layer, rr);
}

class SamplePick : public ::testing::Test
{
protected:
    SamplePick()
    {
        library.getSampleStartOffsetMs = [] { return 0; };
    }

    /** Gives lane 0 one articulation with the given layer and round-robin counts and no sounds. */
    SampleManager::ArticulationSamples& makeArticulation (int layers, int roundRobins, const char* name = "")
    {
        auto& lane = library.lanes[0];
        lane.currentVariationName = "Big";
        lane.articulations.clear();
        // Clearing first makes resize build a new element, so the rotation counter and slots of an
        // earlier case do not carry over. The returned reference lasts until the lane's
        // articulations are next replaced.
        lane.articulations.resize (1);
        auto& art = lane.articulations[0];
        art.name = name;
        art.numVelocityLayers = layers;
        art.numRoundRobins = roundRobins;
        return art;
    }

    /** A pack with lane 0 variations Big and Other (articulations Open and Closed, two layers, round
        robins 1 to 3) and lane 1 variation Main (one articulation, round robins 1 and 2). */
    SamplePack::Ptr makeKit()
    {
        SamplePackWriter writer;

        // Layers and round robins count from 1 in entry names but from 0 in the slots, so layer 2,
        // round robin 3 ends up in slots[1][2].
        for (const auto* variation : { "Big", "Other" })
            for (const auto* articulation : { "Open", "Closed" })
                for (int layer = 1; layer <= 2; ++layer)
                    for (int rr = 1; rr <= 3; ++rr)
                        writer.addEntry (entry ("1 Kick", variation, "Kick", articulation, layer, rr), 64, 1);

        for (int rr = 1; rr <= 2; ++rr)
            writer.addEntry (entry ("2 Snare", "Main", "Snare", "", 1, rr), 64, 1);

        const auto file = folder.getFile ("kit.kpak");
        // EXPECT rather than ASSERT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE (writer.writeTo (file));
        auto pack = std::make_shared<SamplePack>();
        EXPECT_TRUE (pack->open (file));
        return pack;
    }

    // Members are destroyed in reverse order: the library goes before the streaming manager it was
    // built with, and the folder holding the pack goes last.
    ScopedPackFolder folder;
    StreamingManager streaming;
    SampleManager library { streaming };
};
} // namespace

TEST_F (SamplePick, VelocityLayerTables)
{
    struct Case
    {
        const char* what;
        int layers;
        bool override;
        SampleManager::Thresholds thresholds;
        std::vector<std::pair<int, int>> velocityToLayer;
    };

    // The linear rows agree with velocity * layers / 128 rounded down: with five layers 25 gives
    // 125 / 128 = 0 and 26 gives 130 / 128 = 1. Override rows take the first threshold that is not
    // below the velocity, so 36 is still layer 0 and 37 is layer 1. With three layers, 115 matches
    // the fourth threshold and is held to the last layer, 2. In the unordered row, 60 passes 50
    // and 30 and stops at 100, giving 2, while 101 passes all five and falls to the last layer.
    const Case cases[] = {
        { "linear, five layers", 5, false, {}, { { 0, 0 }, { 25, 0 }, { 26, 1 }, { 51, 1 }, { 52, 2 }, { 76, 2 }, { 77, 3 }, { 102, 3 }, { 103, 4 }, { 127, 4 } } },
        { "linear, three layers", 3, false, {}, { { 0, 0 }, { 42, 0 }, { 43, 1 }, { 85, 1 }, { 86, 2 }, { 127, 2 } } },
        { "linear, one layer", 1, false, {}, { { 0, 0 }, { 127, 0 } } },
        { "linear, out-of-range velocity", 5, false, {}, { { -20, 0 }, { 500, 4 } } },
        { "override, five layers", 5, true, { 36, 73, 111, 121, 127 }, { { 0, 0 }, { 36, 0 }, { 37, 1 }, { 73, 1 }, { 74, 2 }, { 111, 2 }, { 112, 3 }, { 121, 3 }, { 122, 4 }, { 127, 4 } } },
        { "override, three layers", 3, true, { 36, 73, 111, 121, 127 }, { { 74, 2 }, { 115, 2 }, { 127, 2 } } },
        { "override, not increasing", 5, true, { 50, 30, 100, 100, 10 }, { { 40, 0 }, { 60, 2 }, { 100, 2 }, { 101, 4 } } },
    };

    std::vector<juce::String> seen;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeArticulation (c.layers, 1);
        // Both callbacks refer to the current element of cases, which outlives the loop. The last
        // case's pair therefore stays usable for the "Flam" pick further down, and that case has
        // its override on.
        library.hasVelocityOverride = [&] (const juce::String&, const juce::String&, const juce::String&) { return c.override; };
        library.getVelocityThresholds = [&] (const juce::String& f, const juce::String& v, const juce::String& a) {
            seen = { f, v, a };
            return c.thresholds;
        };

        for (const auto& [velocity, layer] : c.velocityToLayer)
        {
            EXPECT_EQ (library.velocityToLayer (0, 0, velocity), layer) << "velocity " << velocity;
            // The slots hold no sound here, yet the pick still has to report the layer, and the
            // same one as velocityToLayer.
            EXPECT_EQ (library.getSample (0, 0, velocity).velocityLayer, layer) << "velocity " << velocity;
        }
    }

    // An articulation without a name is looked up as "Default", under the lane's folder and variation.
    EXPECT_EQ (seen, (std::vector<juce::String> { "1 Kick", "Big", "Default" }));
    makeArticulation (5, 1, "Flam");
    library.getSample (0, 0, 64);
    EXPECT_EQ (seen, (std::vector<juce::String> { "1 Kick", "Big", "Flam" }));
}

TEST_F (SamplePick, RoundRobinRotationAndEmptyResults)
{
    auto& art = makeArticulation (5, 3);
    std::vector<int> picks;

    // These velocities fall in layers 0, 4, 2, 0, 3 and 1, yet the picks run straight through 0,
    // 1, 2: one counter serves the whole articulation, not one per layer.
    for (const int velocity : { 10, 127, 64, 0, 90, 30 })
        picks.push_back (library.getSample (0, 0, velocity).roundRobin);

    EXPECT_EQ (picks, (std::vector<int> { 0, 1, 2, 0, 1, 2 }));

    // A rotation that widens as round robins arrive, without a reset.
    art.numRoundRobins = 1;
    art.roundRobinCounter = 0;
    picks.clear();
    picks.push_back (library.getSample (0, 0, 1).roundRobin);
    picks.push_back (library.getSample (0, 0, 1).roundRobin);
    art.numRoundRobins = 2;
    picks.push_back (library.getSample (0, 0, 1).roundRobin);
    picks.push_back (library.getSample (0, 0, 1).roundRobin);
    art.numRoundRobins = 3;
    picks.push_back (library.getSample (0, 0, 1).roundRobin);
    picks.push_back (library.getSample (0, 0, 1).roundRobin);
    // The counter wraps at the count valid for each pick. With one round robin it stays at 0, with
    // two it gives 0, 1 and returns to 0, so the widened rotation goes on with 0, 1. A counter
    // that ran on without wrapping would give 4 % 3 = 1 and 5 % 3 = 2 for the last pair.
    EXPECT_EQ (picks, (std::vector<int> { 0, 0, 0, 1, 0, 1 }));

    // An empty slot: a pick without a sound.
    const auto empty = library.getSample (0, 0, 1);
    // A missing sound in a valid articulation keeps its lane and articulation numbers, unlike the
    // invalid requests below, which come back with -1 throughout.
    EXPECT_EQ (empty.sound, nullptr);
    EXPECT_EQ (empty.lane, 0);
    EXPECT_EQ (empty.articulation, 0);

    // Indices past either end, and lane 1, which exists here without any articulation.
    for (const auto& [lane, articulation] : { std::pair { 0, 1 }, std::pair { 0, -1 }, std::pair { 10, 0 }, std::pair { -1, 0 }, std::pair { 1, 0 } })
    {
        const auto r = library.getSample (lane, articulation, 100);
        EXPECT_EQ (r.sound, nullptr);
        EXPECT_EQ (r.lane, -1);
        EXPECT_EQ (r.articulation, -1);
        EXPECT_EQ (r.velocityLayer, -1);
        EXPECT_EQ (r.roundRobin, -1);
        EXPECT_EQ (r.sampleRate, 44100.0);
        EXPECT_EQ (r.numFrames, 0);
    }
}

TEST_F (SamplePick, BusyLockDropsTheHitAndPickAllocatesNothing)
{
    library.loadFromPacks ({ makeKit() });
    ASSERT_FALSE (library.lanes[0].articulations.empty());

    {
        // The count is read inside the scope, after the assertion on the sound, so it covers the
        // pick and that passing assertion. Building and loading the kit stay outside it.
        AllocationCounter::Scope scope;
        const auto r = library.getSample (0, 1, 100);
        EXPECT_NE (r.sound, nullptr);
        EXPECT_EQ (scope.count(), 0u);
    }

    std::atomic<bool> held { false }, release { false };
    // The lock must be held by another thread: a juce::CriticalSection is re-entrant, so holding
    // it on this thread would not keep getSample out.
    std::thread holder ([&] {
        const juce::ScopedLock sl (library.lock);
        held = true;

        while (! release)
            std::this_thread::yield();
    });

    while (! held)
        std::this_thread::yield();

    const auto counterBefore = library.lanes[0].articulations[1].roundRobinCounter;
    // The holder lets go only after this call returns, so a pick that waited for the lock would
    // hang the test here.
    const auto dropped = library.getSample (0, 1, 100);
    release = true;
    holder.join();

    EXPECT_EQ (dropped.sound, nullptr);
    EXPECT_EQ (dropped.lane, -1);
    EXPECT_EQ (dropped.roundRobin, -1);
    // A dropped hit must not use up a turn in the rotation.
    EXPECT_EQ (library.lanes[0].articulations[1].roundRobinCounter, counterBefore);
}

//==============================================================================
TEST_F (SamplePick, LoaderFillsSecondRoundRobinsBeforeThird)
{
    library.loadFromPacks ({ makeKit() });
    ASSERT_TRUE (library.loadVariation (0, "Other", true));
    library.setVariationNameOnly (1, {});
    ASSERT_TRUE (library.loadVariation (1, "Main", true));

    // After the first load only one round robin counts, so repeated picks stay on 0 instead of
    // rotating into slots that are still empty.
    EXPECT_EQ (library.lanes[0].articulations[0].numRoundRobins.load(), 1);
    EXPECT_EQ (library.getSample (0, 0, 1).roundRobin, 0);
    EXPECT_EQ (library.getSample (0, 0, 1).roundRobin, 0);

    std::vector<std::array<int, 4>> stores;
    library.onRoundRobinLoaded = [&] (int lane, int a, int layer, int rr) { stores.push_back ({ lane, a, layer, rr }); };
    // The load has finished when this returns, so the plain vector can be read without waiting.
    library.loadRemainingRoundRobinsNow();

    // Lane 0: two articulations x two layers x round robins 2 and 3; lane 1: round robin 2.
    ASSERT_EQ (stores.size(), 2u * 2 * 2 + 1);
    // The stored index counts from 0, so 2 is the third round robin. The order holds across lanes:
    // the five second round robins (four in lane 0, one in lane 1) come before lane 0's four third
    // ones.
    bool thirdSeen = false;

    for (const auto& s : stores)
    {
        if (s[3] == 2)
            thirdSeen = true;
        else
            EXPECT_FALSE (thirdSeen) << "a second round robin stored after a third";
    }

    for (const auto& art : library.lanes[0].articulations)
    {
        EXPECT_EQ (art.numRoundRobins.load(), 3);

        for (int layer = 0; layer < 2; ++layer)
            for (int rr = 0; rr < 3; ++rr)
                EXPECT_EQ (art.slots[layer][rr].sound->name,
                           entry ("1 Kick", "Other", "Kick", art.name.toRawUTF8(), layer + 1, rr + 1));
    }

    EXPECT_EQ (library.lanes[1].articulations[0].numRoundRobins.load(), 2);

    // Nothing left: a second run stores nothing.
    stores.clear();
    library.loadRemainingRoundRobinsNow();
    EXPECT_TRUE (stores.empty());
}

TEST_F (SamplePick, LoaderNeverStoresAStaleVariation)
{
    library.loadFromPacks ({ makeKit() });
    library.setVariationNameOnly (0, {});
    library.setVariationNameOnly (1, {});
    ASSERT_TRUE (library.loadVariation (0, "Big", true));
    ASSERT_TRUE (library.loadVariation (1, "Main", true));

    // After the first store, the editor switches lane 0 to another variation (first round robins).
    int storesAfterSwitch = 0;
    bool switched = false;
    // The switch happens inside the callback, so it lands in the middle of a running load. The
    // store that triggers it is not counted, as switched is still false when the count is checked.
    library.onRoundRobinLoaded = [&] (int lane, int, int, int) {
        if (switched && lane == 0)
            ++storesAfterSwitch;

        if (! switched)
        {
            switched = true;
            // ASSERT_TRUE leaves only the lambda here, not the test.
            ASSERT_TRUE (library.loadVariation (0, "Other", true));
        }
    };

    library.loadRemainingRoundRobinsNow();
    ASSERT_TRUE (switched);
    EXPECT_EQ (storesAfterSwitch, 0);

    for (const auto& art : library.lanes[0].articulations)
    {
        // The running load leaves the switched lane alone altogether: it adds neither the rest of
        // "Big" nor that of "Other", so the count stays at the first round robin.
        EXPECT_EQ (art.numRoundRobins.load(), 1);

        // Looks past the kit's two layers and three round robins as well. An empty slot is
        // accepted except at [0][0] and [1][0], which the switch must have filled.
        for (int layer = 0; layer < 5; ++layer)
            for (int rr = 0; rr < 5; ++rr)
                if (art.slots[layer][rr].sound != nullptr)
                    EXPECT_TRUE (art.slots[layer][rr].sound->name.contains ("/Other/")) << art.slots[layer][rr].sound->name;
                else
                    EXPECT_TRUE (rr > 0 || layer > 1);
    }

    EXPECT_EQ (library.lanes[1].articulations[0].numRoundRobins.load(), 2) << "other lanes still load";
}

TEST_F (SamplePick, LoaderThreadRestartsAndStops)
{
    // Only named lanes, no pack yet: nothing to do, the loader ends at once.
    library.loadVariation (0, "Big", true);
    library.loadRemainingRoundRobins();
    EXPECT_TRUE (library.waitForRoundRobinLoader (5000));

    library.loadFromPacks ({ makeKit() });
    ASSERT_TRUE (library.loadVariation (0, "Other", true));

    // Atomic because the callback runs on the loader thread.
    std::atomic<int> stores { 0 };
    library.onRoundRobinLoaded = [&] (int, int, int, int) { ++stores; };
    library.loadRemainingRoundRobins();
    library.loadRemainingRoundRobins(); // replaces the first, which stops between sounds
    EXPECT_TRUE (library.waitForRoundRobinLoader (10000));
    EXPECT_FALSE (library.isLoadingRoundRobins());

    // Whatever the first loader managed before it was replaced, the second one must complete the
    // set.
    for (const auto& art : library.lanes[0].articulations)
        EXPECT_EQ (art.numRoundRobins.load(), 3);

    library.stopRoundRobinLoader();
    // The cancel flag stays raised after a stop, even though the loader had already finished.
    EXPECT_TRUE (library.cancelRoundRobinLoad.load());
}

TEST_F (SamplePick, LoadingFlagFollowsTheLoaderThreadWithoutWaitingForItsControl)
{
    // Nothing to load: the job ends at once, and so does the flag.
    library.loadRemainingRoundRobins();
    ASSERT_TRUE (library.waitForRoundRobinLoader (10000));
    EXPECT_FALSE (library.isLoadingRoundRobins());

    library.loadFromPacks ({ makeKit() });
    ASSERT_TRUE (library.loadVariation (0, "Other", true));

    // The loader is held in its first store until the test lets it go; later stores pass.
    juce::WaitableEvent inStore (true), letGo (true);
    library.onRoundRobinLoaded = [&] (int, int, int, int) {
        inStore.signal();
        letGo.wait (30000); // only bounds a test that fails before letting go
    };

    // A load that runs to its end.
    library.loadRemainingRoundRobins();
    EXPECT_TRUE (library.isLoadingRoundRobins()) << "raised before the thread runs";
    ASSERT_TRUE (inStore.wait (10000));
    EXPECT_TRUE (library.isLoadingRoundRobins());
    letGo.signal();
    ASSERT_TRUE (library.waitForRoundRobinLoader (10000));
    EXPECT_FALSE (library.isLoadingRoundRobins());
    EXPECT_EQ (library.lanes[0].articulations[0].numRoundRobins.load(), 3);

    // A load that is stopped: while one thread waits inside stopRoundRobinLoader for the held
    // loader, another reads the flag, before the loader is let go.
    ASSERT_TRUE (library.loadVariation (0, "Big", true));
    inStore.reset();
    letGo.reset();
    library.loadRemainingRoundRobins();
    ASSERT_TRUE (inStore.wait (10000));

    // Stopping waits for the loader, which is itself waiting for letGo. Called on this thread, it
    // would keep the test from ever reaching the signal.
    std::thread stopper ([&] { library.stopRoundRobinLoader(); });

    // The stopper raises the cancel flag once it holds the loader control, then waits for the loader.
    while (! library.cancelRoundRobinLoad.load())
        std::this_thread::yield();

    juce::WaitableEvent read;
    std::atomic<bool> readValue { false };
    std::thread reader ([&] {
        // Both must be true at once: the flag is still up and the thread still runs while the stop
        // is pending.
        readValue = library.isLoadingRoundRobins() && library.isRoundRobinLoaderRunning();
        read.signal();
    });

    const bool readBeforeLetGo = read.wait (30000); // only bounds a reader that blocks
    // Has to come before the joins, since the stopper cannot return while the loader is held.
    letGo.signal();
    reader.join();
    stopper.join();

    EXPECT_TRUE (readBeforeLetGo) << "reading the flag waited for the stopping loader";
    EXPECT_TRUE (readValue.load());
    EXPECT_FALSE (library.isLoadingRoundRobins());
    // The loader was held in its first store, a second round robin, so a stop that takes effect
    // leaves the third ones unloaded.
    EXPECT_LT (library.lanes[0].articulations[0].numRoundRobins.load(), 3) << "the stop ended the load early";
}

// Runs picks on one thread while another keeps switching lane 0 and restarting the loader. Each
// sound has the same length, so a pick that pairs a sound with a wrong frame count shows up as
// wrong.
TEST (SamplePickStress, PicksWhileLoadersChangeLanes)
{
    ScopedPackFolder folder;
    SamplePackWriter writer;

    for (const auto* variation : { "A", "B" })
        for (int layer = 1; layer <= 3; ++layer)
            for (int rr = 1; rr <= 5; ++rr)
                writer.addEntry (entry ("1 Kick", variation, "Kick", "", layer, rr), 32, 1);

    ASSERT_TRUE (writer.writeTo (folder.getFile ("p.kpak")));
    auto pack = std::make_shared<SamplePack>();
    ASSERT_TRUE (pack->open (folder.getFile ("p.kpak")));

    StreamingManager streaming;
    SampleManager library (streaming);
    library.getSampleStartOffsetMs = [] { return 0; };
    library.loadFromPacks ({ pack });

    std::atomic<bool> stop { false };
    std::atomic<int> picked { 0 }, wrong { 0 };

    std::thread audio ([&] {
        while (! stop)
        {
            // 37 shares no factor with 128, so the velocities 0, 37, 74, 111, 20 and so on reach
            // all 128 values before repeating. The counter moves only on a pick with a sound, so a
            // dropped pick retries the same velocity.
            const auto r = library.getSample (0, 0, (picked.load() * 37) % 128);

            if (r.sound != nullptr)
            {
                ++picked;

                if (r.sound->totalFrames != 32 || r.numFrames != 32)
                    ++wrong;
            }
        }
    });

    for (int i = 0; i < 20; ++i)
    {
        library.loadVariation (0, i % 2 == 0 ? "B" : "A", true);
        // Usually interrupts the loader started in the previous round, so stale loads get many
        // chances to store into the wrong variation.
        library.loadRemainingRoundRobins();
    }

    // The audio thread keeps picking until the last load is done, and is joined before the slots
    // are read without the lock.
    EXPECT_TRUE (library.waitForRoundRobinLoader (10000));
    stop = true;
    audio.join();

    EXPECT_GT (picked.load(), 0);
    EXPECT_EQ (wrong.load(), 0);
    // The last round has i = 19, which is odd, so "A" must be the variation left in place, with
    // its three layers of five round robins complete.
    EXPECT_EQ (library.lanes[0].currentVariationName, "A");

    for (int layer = 0; layer < 3; ++layer)
        for (int rr = 0; rr < 5; ++rr)
            EXPECT_TRUE (library.lanes[0].articulations[0].slots[layer][rr].sound->name.contains ("/A/"));
}
