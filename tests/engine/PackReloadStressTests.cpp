#include "engine/PluginProcessor.h"
#include "support/OfflineRender.h"
#include "packwriter/SamplePackWriter.h"
#include "support/ProcessorTestAccess.h"
#include "support/TempFolder.h"
#include "support/ScopedPresetsRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
/** Kick, snare and hat of one variation, long enough that voices ask the streaming thread for
    chunks past their preload. */
void writeKit (const juce::File& file, const juce::String& variation)
{
    SamplePackWriter writer;
    writer.addEntry (SamplePackWriter::makeEntryName ("1 Kick", variation, "Kick", "", 1, 1), 70000);
    writer.addEntry (SamplePackWriter::makeEntryName ("2 Snare", variation, "Snare", "Single", 1, 1), 70000);
    writer.addEntry (SamplePackWriter::makeEntryName ("3 Hat", variation, "Hat", "Closed", 1, 1), 70000);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (writer.writeTo (file));
}

void waitForLoader (PluginProcessor& p)
{
    if (p.loaderThread != nullptr)
    {
        ASSERT_TRUE (p.loaderThread->waitForThreadToExit (30000));
    }
}

void pointSamplesAt (const juce::File& root, const juce::File& folder)
{
    const auto pointer = root.getChildFile ("Settings").getChildFile ("samples_path.txt");
    ASSERT_TRUE (pointer.getParentDirectory().createDirectory());
    ASSERT_TRUE (pointer.replaceWithText (folder.getFullPathName()));
}
} // namespace

//==============================================================================
// Voices keep streaming from the packs they started on while the pack set is replaced, fails to
// open, or goes missing; the sanitizers watch for any read of a pack or sound that is gone.
TEST (PackReloadStress, ReloadsWhileVoicesStream)
{
    ScopedPresetsRoot root;
    ScopedPackFolder single, parts, broken;
    writeKit (single.getFile ("samples.kpak"), "Single");
    writeKit (parts.getFile ("samples_0.kpak"), "Part");
    writeKit (parts.getFile ("samples_1.kpak"), "Other");
    ASSERT_TRUE (broken.getFile ("samples.kpak").replaceWithText ("not a pack"));
    pointSamplesAt (root.getFolder(), single.getFolder());

    OfflineRenderer renderer (juce::AudioProcessor::wrapperType_Standalone, 48000.0, 256);
    auto& p = renderer.getProcessor();
    waitForLoader (p);
    ASSERT_FALSE (p.samplesMissing.load());
    p.setNonRealtime (false); // chunks come from the streaming thread

    std::atomic<bool> done { false };
    std::atomic<int> blocksRendered { 0 };
    std::atomic<bool> allFinite { true };
    std::atomic<bool> heard { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;

        for (int block = 0; ! done.load(); ++block)
        {
            if (block % 3 == 0)
                p.auditionQueue.push ({ (block / 3) % 3, 60 + block % 60, 0, 0.0f, 0.0f });

            p.processBlock (buffer, midi);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto sample = buffer.getSample (0, i);

                if (! std::isfinite (sample))
                    allFinite = false;
                else if (sample != 0.0f)
                    heard = true;
            }

            ++blocksRendered;
        }
    });

    const juce::File folders[] = { parts.getFolder(), broken.getFolder(), single.getFolder(),
                                   root.getFolder().getChildFile ("gone") };

    for (int round = 0; round < 8; ++round)
    {
        // Let voices start on the current set and ask for chunks before it is replaced.
        const int target = blocksRendered.load() + 20;
        while (blocksRendered.load() < target)
            std::this_thread::yield();

        pointSamplesAt (root.getFolder(), folders[round % 4]);
        p.reloadSamples();
        p.updateLoadedMemory();
        waitForLoader (p);
        EXPECT_FALSE (p.isLoading.load());
    }

    done = true;
    audio.join();

    EXPECT_TRUE (allFinite.load());
    EXPECT_TRUE (heard.load());
    // The last round named a missing folder, so the empty default folder was searched.
    EXPECT_TRUE (p.samplesMissing.load());
}

// Quitting while the pack loads: the destructor stops the load at its next sound and waits for the
// loader thread, which is never destroyed while it runs.
TEST (PackReloadStress, DestroyingTheProcessorDuringAPackLoadStopsItPromptly)
{
    ScopedPresetsRoot root;
    auto processor = std::make_unique<PluginProcessor>();
    waitForLoader (*processor);

    // Many small sounds in one variation: a load that takes a while.
    constexpr int numSounds = 40 * 5 * 5;
    SamplePackWriter writer;

    for (int a = 0; a < 40; ++a)
        for (int layer = 1; layer <= 5; ++layer)
            for (int rr = 1; rr <= 5; ++rr)
                writer.addEntry (SamplePackWriter::makeEntryName ("1 Kick", "Big", "Kick", "A" + juce::String (a), layer, rr),
                                 64, 1);

    const auto samples = root.getFolder().getChildFile ("Samples");
    ASSERT_TRUE (samples.createDirectory());
    ASSERT_TRUE (writer.writeTo (samples.getChildFile ("samples.kpak")));

    // Asked once per sound made: holds the load in its fifth sound until the destructor has begun.
    std::atomic<int> made { 0 };
    juce::WaitableEvent started;
    auto* const raw = processor.get();

    processor->sampleManager.getSampleStartOffsetMs = [&made, &started, raw] {
        if (++made == 5)
        {
            started.signal();
            const auto deadline = juce::Time::getMillisecondCounter() + 20000;

            while (! raw->shuttingDown.load() && juce::Time::getMillisecondCounter() < deadline)
                std::this_thread::yield();
        }

        return 0;
    };

    processor->reloadSamples();
    ASSERT_TRUE (started.wait (20000));
    processor.reset();

    EXPECT_LE (made.load(), 6);
    EXPECT_LT (made.load(), numSounds);
}

//==============================================================================
namespace
{
/** Kick variations "Good" and "Other", and a kit that picks "Other". */
void writeTwoKicksAndKit (const juce::File& packFile, const juce::File& presetsRoot)
{
    SamplePackWriter writer;
    writer.addEntry (SamplePackWriter::makeEntryName ("1 Kick", "Good", "Kick", "", 1, 1), 2000, 2);
    writer.addEntry (SamplePackWriter::makeEntryName ("1 Kick", "Other", "Kick", "", 1, 1), 2000, 2);
    ASSERT_TRUE (writer.writeTo (packFile));

    const auto kit = presetsRoot.getChildFile ("Kits").getChildFile ("K.kit");
    ASSERT_TRUE (kit.getParentDirectory().createDirectory());
    ASSERT_TRUE (kit.replaceWithText ("<Kit><Lane index='0' variation='Other'/></Kit>"));
}

bool laneHasSounds (PluginProcessor& p, int lane)
{
    const juce::ScopedLock sl (p.sampleManager.lock);

    for (const auto& articulation : p.sampleManager.lanes[lane].articulations)
        for (const auto& layer : articulation.slots)
            for (const auto& slot : layer)
                if (slot.sound != nullptr)
                    return true;

    return false;
}
} // namespace

// A pack whose header claims 0xFFFFFFFF entries, in a file that has room for them all (a hole, no
// disk used), is refused at start-up; the load ends, and the loads after it run.
TEST (PackLoad, LyingPackAtStartUpIsRefusedAndLaterLoadsRun)
{
    ScopedPresetsRoot root;
    ScopedPackFolder lying, good;
    writeTwoKicksAndKit (good.getFile ("samples.kpak"), root.getFolder());

    {
        const auto file = lying.getFile ("samples.kpak");
        const auto size = SamplePack::HEADER_SIZE + (std::int64_t) 0xffffffffu * SamplePack::RECORD_FIXED_SIZE;
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        out.writeInt ((int) SamplePack::MAGIC);
        out.writeInt (1);
        out.writeInt ((int) 0xffffffffu);
        out.writeRepeatedByte (0, 20);

        if (! out.setPosition (size - 1) || ! out.writeByte (0))
            GTEST_SKIP() << "this file system cannot hold a sparse file of " << size << " bytes";
    }

    pointSamplesAt (root.getFolder(), lying.getFolder());
    OfflineRenderer renderer (juce::AudioProcessor::wrapperType_Standalone, 48000.0, 256);
    auto& p = renderer.getProcessor();
    waitForLoader (p);

    EXPECT_FALSE (p.isLoading.load());
    EXPECT_TRUE (ProcessorTestAccess (p).samplePacks.empty());
    EXPECT_FALSE (laneHasSounds (p, 0));

    pointSamplesAt (root.getFolder(), good.getFolder());
    p.reloadSamples();
    waitForLoader (p);
    EXPECT_FALSE (p.isLoading.load());
    ASSERT_EQ (ProcessorTestAccess (p).samplePacks.size(), 1u);
    EXPECT_TRUE (laneHasSounds (p, 0));

    p.loadKitAsync ("K");
    waitForLoader (p);
    EXPECT_FALSE (p.isLoading.load());
    EXPECT_EQ (p.currentKitName.get(), "K");
    EXPECT_EQ (p.sampleManager.getCurrentVariationName (0), "Other");
    EXPECT_TRUE (laneHasSounds (p, 0));
    EXPECT_TRUE (p.sampleManager.waitForRoundRobinLoader (10000));
}

// Whatever a load job throws (here: out of memory while it makes a sound), the thread ends with the
// loading flags cleared, so the same load runs when asked again.
TEST (PackLoad, AnExceptionInALoadJobClearsTheLoadingState)
{
    ScopedPresetsRoot root;
    ScopedPackFolder good;
    writeTwoKicksAndKit (good.getFile ("samples.kpak"), root.getFolder());
    pointSamplesAt (root.getFolder(), good.getFolder());

    OfflineRenderer renderer (juce::AudioProcessor::wrapperType_Standalone, 48000.0, 256);
    auto& p = renderer.getProcessor();
    waitForLoader (p);
    ASSERT_TRUE (p.sampleManager.waitForRoundRobinLoader (10000));
    ASSERT_TRUE (laneHasSounds (p, 0));

    const auto offset = p.sampleManager.getSampleStartOffsetMs;
    const struct
    {
        const char* what;
        std::function<void()> start;
    } jobs[] = {
        { "pack load", [&p] { p.reloadSamples(); } },
        { "kit load", [&p] { p.sampleManager.setVariationNameOnly (0, "Good"); p.loadKitAsync ("K"); } },
    };

    for (const auto& job : jobs)
    {
        SCOPED_TRACE (job.what);
        p.sampleManager.getSampleStartOffsetMs = []() -> int { throw std::bad_alloc(); };
        job.start();
        waitForLoader (p);
        EXPECT_FALSE (p.isLoading.load());
        EXPECT_FALSE (p.presetLoadInProgress.load());
        EXPECT_FALSE (laneHasSounds (p, 0));
        ASSERT_TRUE (p.sampleManager.waitForRoundRobinLoader (10000));

        p.sampleManager.getSampleStartOffsetMs = offset;
        job.start();
        waitForLoader (p);
        EXPECT_FALSE (p.isLoading.load());
        EXPECT_TRUE (laneHasSounds (p, 0));
        ASSERT_TRUE (p.sampleManager.waitForRoundRobinLoader (10000));
    }
}

// Every opened part holds its file open, so a set stops at 128 parts.
TEST (PackLoad, APartSetIsHeldToItsPartLimit)
{
    ScopedPresetsRoot root;
    ScopedPackFolder parts;
    SamplePackWriter writer;

    for (int i = 0; i < 130; ++i)
        writer.addEntry (SamplePackWriter::makeEntryName ("1 Kick", "P" + juce::String (i), "Kick", "", 1, 1), 10, 1);

    ASSERT_EQ (writer.writeSplitSet (parts.getFolder(), 130).size(), 130);
    pointSamplesAt (root.getFolder(), parts.getFolder());

    OfflineRenderer renderer (juce::AudioProcessor::wrapperType_Standalone, 48000.0, 256);
    auto& p = renderer.getProcessor();
    waitForLoader (p);
    EXPECT_FALSE (p.isLoading.load());
    ASSERT_EQ (ProcessorTestAccess (p).samplePacks.size(), 128u);
    EXPECT_EQ (ProcessorTestAccess (p).samplePacks.back()->packFile.getFileName(), "samples_127.kpak");
    EXPECT_TRUE (laneHasSounds (p, 0));
}
