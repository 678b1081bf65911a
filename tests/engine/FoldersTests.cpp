/*
 * Checks where the processor looks for sample packs, which files it opens from a folder, and how
 * loading, reloading and the memory readout behave. The helpers write small packs into temporary
 * folders and name the kick variation after the file, so the library's variation names reveal
 * which packs were read. Tests that build a processor set up the presets root first, because the
 * constructor already looks for packs there, and then wait for the loader before touching
 * anything. Results are read from the processor's own pack list, from the library's and from the
 * load progress.
 */
#include "engine/PluginProcessor.h"
#include "packwriter/SamplePackWriter.h"
#include "support/TempFolder.h"
#include "support/ScopedPresetsRoot.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Entries that differ only in layer become two sounds of one variation, which the memory test
// relies on.
juce::String kickEntry (const juce::String& variation, int layer = 1)
{
    return SamplePackWriter::makeEntryName ("1 Kick", variation, "Kick", "", layer, 1);
}

/** Writes a pack whose kick variation is named after the file, so a library built from it shows
    which files it read. */
void writeNamedPack (const juce::File& file, std::int64_t frames = 64)
{
    // Creates the parent folders as needed. The asserts end this helper only, so a pack that
    // couldn't be written shows up as further failures in the caller.
    SamplePackWriter writer;
    writer.addEntry (kickEntry (file.getFileNameWithoutExtension()), frames, 1);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (writer.writeTo (file));
}

// The file exists under a proper pack name but can't be opened, which separates finding a part
// from opening it.
void writeBrokenPack (const juce::File& file)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("not a sample pack"));
}

// Keeps the order of the packs, so comparing the result also checks the order in which they were
// opened.
juce::StringArray fileNames (const std::vector<SamplePack::Ptr>& packs)
{
    juce::StringArray names;

    for (const auto& pack : packs)
        names.add (pack->packFile.getFileName());

    return names;
}

/** The constructor may have started a pack load of its own; tests start from an idle loader. */
void waitForLoader (PluginProcessor& p)
{
    // No thread object means that no load was started, and there is nothing to wait for. Otherwise
    // the thread gets up to 30 seconds, and isLoading must be false once it has ended.
    if (p.loaderThread != nullptr)
    {
        ASSERT_TRUE (p.loaderThread->waitForThreadToExit (30000));
    }

    ASSERT_FALSE (p.isLoading.load());
}

// Replaces the whole file, so text from an earlier call doesn't linger.
void writePointerFile (const juce::File& root, const juce::String& text)
{
    const auto file = root.getChildFile ("Settings").getChildFile ("samples_path.txt");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}
} // namespace

//==============================================================================
TEST (Folders, SamplesDirectoryFollowsThePointerFileOnlyWhenItNamesAFolder)
{
    ScopedPresetsRoot root;
    const auto chosen = root.getFolder().getChildFile ("My Samples");
    ASSERT_TRUE (chosen.createDirectory());
    const auto aFile = root.getFolder().getChildFile ("notes.txt");
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    PluginProcessor p;
    waitForLoader (p);
    // This folder is never created, neither here nor by the lookups, as the last expectation
    // confirms.
    const auto fallback = root.getFolder().getChildFile ("Samples");
    const auto path = chosen.getFullPathName();

    struct Case
    {
        const char* label;
        bool writeFile;
        juce::String text;
        juce::File expected;
    };

    // Outer white space is dropped, but a line break inside the text makes it no path. The two
    // padded rows fill up with spaces to exactly 65536 and 65537 characters. That equals the size
    // in bytes as long as the temporary path is plain ASCII.
    const Case cases[] = {
        { "no pointer file", false, {}, fallback },
        { "the path alone", true, path, chosen },
        { "path, line break and spaces", true, "  " + path + "\n   ", chosen },
        { "two lines", true, path + "\n" + path, fallback },
        { "empty", true, "  \n", fallback },
        { "names a file", true, aFile.getFullPathName(), fallback },
        { "names a missing folder", true, path + " gone", fallback },
        { "a relative path", true, "My Samples", fallback },
        // A pointer file of more than 64 KiB is no path and is not read.
        { "padded to 64 KiB", true, path + juce::String::repeatedString (" ", 65536 - path.length()), chosen },
        { "one byte over 64 KiB", true, path + juce::String::repeatedString (" ", 65537 - path.length()), fallback },
    };

    // Static: the editor asks without a processor.
    const auto pointer = PluginProcessor::getSettingsDirectory().getChildFile ("samples_path.txt");

    for (const auto& c : cases)
    {
        // Deleted for each row, so the row without a pointer file really has none, and the others
        // see only their own text.
        pointer.deleteFile();

        if (c.writeFile)
            writePointerFile (root.getFolder(), c.text);

        EXPECT_EQ (PluginProcessor::getSamplesDirectory(), c.expected) << c.label;
    }

    EXPECT_EQ (PluginProcessor::getPresetsDirectory(), root.getFolder());
    EXPECT_EQ (PluginProcessor::getSettingsDirectory(), root.getFolder().getChildFile ("Settings"));
    EXPECT_FALSE (fallback.exists()) << "looking up the folders creates nothing";
}

TEST (Folders, ValidateSamplesDirectoryWantsAPackALoadWouldOpen)
{
    ScopedPackFolder scratch;
    const auto base = scratch.getFolder();

    const auto single = base.getChildFile ("single");
    writeNamedPack (single.getChildFile ("samples.kpak"));
    const auto parts = base.getChildFile ("parts");
    writeNamedPack (parts.getChildFile ("samples_0.kpak"));
    const auto otherNames = base.getChildFile ("other");
    writeNamedPack (otherNames.getChildFile ("drums.kpak"));
    // A part 1 without a part 0 isn't enough, because a numbered run starts at 0.
    writeNamedPack (otherNames.getChildFile ("samples_1.kpak"));
    const auto nested = base.getChildFile ("nested");
    writeNamedPack (nested.getChildFile ("inner").getChildFile ("samples.kpak"));
    const auto folderNamedLikeAPack = base.getChildFile ("trick");
    // Creates a directory with the pack's name, so looking for the name alone would wrongly accept
    // this folder.
    ASSERT_TRUE (folderNamedLikeAPack.getChildFile ("samples.kpak").createDirectory());
    const auto empty = base.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());

    struct Case
    {
        const char* label;
        juce::File folder;
        bool valid;
    };

    const Case cases[] = {
        { "samples.kpak", single, true },
        { "samples_0.kpak", parts, true },
        { "other pack names only", otherNames, false },
        { "pack in a subfolder only", nested, false },
        { "a folder named samples.kpak", folderNamedLikeAPack, false },
        { "empty folder", empty, false },
        { "the pack file itself", single.getChildFile ("samples.kpak"), false },
        { "a missing path", base.getChildFile ("missing"), false },
    };

    // validateSamplesDirectory is static and needs no processor, which is why this test has no
    // presets root.
    for (const auto& c : cases)
        EXPECT_EQ (PluginProcessor::validateSamplesDirectory (c.folder), c.valid) << c.label;
}

//==============================================================================
TEST (Folders, PartDiscoveryOpensTheNumberedRunOrTheSinglePack)
{
    ScopedPresetsRoot root;
    PluginProcessor p;
    waitForLoader (p);

    // This folder has neither numbered parts nor a samples.kpak, so loading previous.kpak opens
    // just that file.
    ScopedPackFolder previousFolder;
    const auto previous = previousFolder.getFile ("previous.kpak");
    writeNamedPack (previous);

    // valid files are real packs, broken ones hold plain text and folders are directories with a
    // pack's name. A row may mix them to show what ends the numbered run and what is merely
    // skipped.
    struct Case
    {
        const char* label;
        juce::StringArray valid, broken, folders;
        juce::StringArray expected; // empty: the library is not called
    };

    // Twelve parts take the numbers to two digits. The expected order is by number, with
    // samples_10 after samples_9, where sorting by name would put it after samples_1.
    juce::StringArray twelve;
    for (int n = 0; n < 12; ++n)
        twelve.add ("samples_" + juce::String (n) + ".kpak");

    const Case cases[] = {
        { "parts 0 and 1", { "samples_0.kpak", "samples_1.kpak" }, {}, {}, { "samples_0.kpak", "samples_1.kpak" } },
        { "a gap ends the run", { "samples_0.kpak", "samples_1.kpak", "samples_3.kpak" }, {}, {}, { "samples_0.kpak", "samples_1.kpak" } },
        { "a broken part is skipped", { "samples_0.kpak", "samples_2.kpak" }, { "samples_1.kpak" }, {}, { "samples_0.kpak", "samples_2.kpak" } },
        { "a folder ends the run", { "samples_0.kpak", "samples_2.kpak" }, {}, { "samples_1.kpak" }, { "samples_0.kpak" } },
        { "numbers past nine", twelve, {}, {}, twelve },
        { "parts win over the single pack", { "samples.kpak", "samples_0.kpak" }, {}, {}, { "samples_0.kpak" } },
        { "the single pack", { "samples.kpak" }, {}, {}, { "samples.kpak" } },
        { "a folder as part 0", { "samples.kpak" }, {}, { "samples_0.kpak" }, { "samples.kpak" } },
        { "a broken single pack", {}, { "samples.kpak" }, {}, {} },
        { "only broken parts", {}, { "samples_0.kpak", "samples_1.kpak" }, {}, {} },
        { "neither file", {}, {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // Start each case from a known set, so "not called" can be told from "called".
        p.loadSamplesFromPack (previous);
        ASSERT_EQ (fileNames (ProcessorTestAccess (p).samplePacks), juce::StringArray ("previous.kpak"));
        // A marker value. A load that reaches the library ends at 1, so finding 0.25 afterwards
        // means the library wasn't called.
        p.sampleManager.loadProgress = 0.25f;

        ScopedPackFolder folder;

        for (const auto& name : c.valid)
            writeNamedPack (folder.getFile (name));
        for (const auto& name : c.broken)
            writeBrokenPack (folder.getFile (name));
        for (const auto& name : c.folders)
            ASSERT_TRUE (folder.getFile (name).createDirectory());

        // The path always names samples.kpak, even when the folder holds only parts. The parts are
        // looked for next to it.
        p.loadSamplesFromPack (folder.getFile ("samples.kpak"));

        if (c.expected.isEmpty())
        {
            EXPECT_EQ (p.sampleManager.loadProgress.load(), 0.25f) << "library not called";
            // A load that opens nothing must leave the previous set in place, in the processor as
            // well as in the library.
            EXPECT_EQ (fileNames (p.sampleManager.getPacks()), juce::StringArray ("previous.kpak"));
            EXPECT_EQ (fileNames (ProcessorTestAccess (p).samplePacks), juce::StringArray ("previous.kpak"));
            EXPECT_EQ (p.sampleManager.getCurrentVariationName (0), "previous");
        }
        else
        {
            EXPECT_EQ (fileNames (ProcessorTestAccess (p).samplePacks), c.expected);
            EXPECT_EQ (fileNames (p.sampleManager.getPacks()), c.expected);
            EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);

            // Every opened part's variation reached the library.
            juce::StringArray variations;
            // writeNamedPack named each variation after its file, so samples_0.kpak must have
            // brought the variation "samples_0".
            for (const auto& name : c.expected)
                variations.add (name.upToLastOccurrenceOf (".", false, false));
            // Both lists are sorted, since only the set of variations matters here; the order of
            // the packs was compared above.
            variations.sort (true);
            auto available = p.sampleManager.getAvailableVariations (0);
            available.sort (true);
            EXPECT_EQ (available, variations);
        }
    }
}

TEST (Folders, PackReloadsNeverLeaveASoundOnAClosedPack)
{
    ScopedPresetsRoot root;
    PluginProcessor p;
    waitForLoader (p);
    p.sampleManager.getSampleStartOffsetMs = [] { return 0; };

    ScopedPackFolder a, broken, b;
    // 100000 frames are far more than a preload holds, so the chunk asked for at the end has to be
    // read from the pack.
    writeNamedPack (a.getFile ("samples.kpak"), 100000);
    writeBrokenPack (broken.getFile ("samples.kpak"));
    writeNamedPack (b.getFile ("samples.kpak"), 100000);

    p.loadSamplesFromPack (a.getFile ("samples.kpak"));
    const auto held = p.sampleManager.getSample (0, 0, 100).sound; // as a voice holds it
    ASSERT_NE (held, nullptr);
    // A copy of the pointers. Comparing with it later shows that the same pack objects are in use,
    // not just packs with equal names.
    const auto firstSet = ProcessorTestAccess (p).samplePacks;
    ASSERT_EQ (held->pack, firstSet.at (0));

    // Nothing opens: the library keeps the set it plays.
    p.loadSamplesFromPack (broken.getFile ("samples.kpak"));
    EXPECT_EQ (ProcessorTestAccess (p).samplePacks, firstSet);
    EXPECT_EQ (p.sampleManager.getPacks(), firstSet);
    EXPECT_EQ (p.sampleManager.getSample (0, 0, 100).sound, held);

    // A new set replaces it; what a voice still holds stays readable.
    p.loadSamplesFromPack (b.getFile ("samples.kpak"));
    EXPECT_EQ (p.sampleManager.getCurrentVariationName (0), "samples");
    // The new sound comes from another pack, while held still points to the first one and must
    // keep it open.
    EXPECT_NE (p.sampleManager.getSample (0, 0, 100).sound->pack, held->pack);
    EXPECT_TRUE (held->pack->isOpen);
    EXPECT_NE (held->loadAndGetChunk (70000), nullptr);
}

//==============================================================================
TEST (Folders, StartUpLoadsThePackOrMarksItMissing)
{
    {
        // The pack has to be written before the processor is built, because the constructor
        // decides whether to load. The braces destroy this processor and its root before the
        // second start, which finds no pack.
        ScopedPresetsRoot root;
        writeNamedPack (root.getFolder().getChildFile ("Samples").getChildFile ("samples_0.kpak"));
        PluginProcessor p;
        waitForLoader (p);
        EXPECT_FALSE (p.samplesMissing.load());
        EXPECT_EQ (fileNames (ProcessorTestAccess (p).samplePacks), juce::StringArray ("samples_0.kpak"));
        EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);
    }
    {
        ScopedPresetsRoot root;
        PluginProcessor p;
        waitForLoader (p);
        EXPECT_TRUE (p.samplesMissing.load());
        EXPECT_TRUE (ProcessorTestAccess (p).samplePacks.empty());
        // With nothing to load no thread was ever created, so the wait above returned at once.
        EXPECT_TRUE (p.loaderThread == nullptr);
    }
}

TEST (Folders, ReloadSamplesStates)
{
    ScopedPresetsRoot root;
    PluginProcessor p;
    waitForLoader (p);

    // A second DevSettings read from the same folder yields the value a fresh read must give, so
    // the test doesn't depend on a particular number.
    DevSettings embedded;
    embedded.initialize (p.getSettingsDirectory());
    const auto embeddedOffset = embedded.sampleStartOffsetMs.load();

    // No pack: marked missing, nothing starts.
    p.samplesMissing = false;
    p.reloadSamples();
    EXPECT_TRUE (p.samplesMissing.load());
    EXPECT_FALSE (p.isLoading.load());
    EXPECT_TRUE (p.loaderThread == nullptr);

    // A pack in the folder the pointer file names: loads, and the flag clears.
    ScopedPackFolder chosen;
    writeNamedPack (chosen.getFile ("samples.kpak"));
    writePointerFile (root.getFolder(), chosen.getFolder().getFullPathName());
    p.reloadSamples();
    // Tested before the wait: the flag clears when the load starts, not when it ends.
    EXPECT_FALSE (p.samplesMissing.load());
    waitForLoader (p);
    EXPECT_EQ (p.sampleManager.getCurrentVariationName (0), "samples");
    EXPECT_EQ (ProcessorTestAccess (p).samplePacks.at (0)->packFile, chosen.getFile ("samples.kpak"));
    EXPECT_EQ (p.sampleManager.loadProgress.load(), 1.0f);

    // While a load runs only the developer settings are read again...
    auto* const threadBefore = p.loaderThread.get();
    // The running load is faked by the flag, as a real one could end before the expectations are
    // reached. samplesMissing and the progress of 0.5 are markers which a reload that starts a
    // load would overwrite.
    p.isLoading = true;
    p.samplesMissing = true;
    p.sampleManager.loadProgress = 0.5f;
    // Moved 17 off the value on file, so that a second read of the settings becomes visible.
    p.devSettings.sampleStartOffsetMs = embeddedOffset + 17;
    p.reloadSamples();
    EXPECT_EQ (p.devSettings.sampleStartOffsetMs.load(), embeddedOffset);
    EXPECT_TRUE (p.samplesMissing.load());
    EXPECT_EQ (p.sampleManager.loadProgress.load(), 0.5f);
    EXPECT_EQ (p.loaderThread.get(), threadBefore);

    // ...except that a pack gone missing is still noticed.
    p.samplesMissing = false;
    // The pointer file still names this folder, but it no longer holds a pack to open.
    ASSERT_TRUE (chosen.getFile ("samples.kpak").deleteFile());
    p.reloadSamples();
    EXPECT_TRUE (p.samplesMissing.load());
    EXPECT_EQ (p.loaderThread.get(), threadBefore);
    // Put back by hand, because no loader thread is running that would clear it.
    p.isLoading = false;
}

//==============================================================================
TEST (Folders, LoadedMemoryCountsEveryPreloadAndNeverWaitsForTheLibrary)
{
    ScopedPresetsRoot root;
    PluginProcessor p;
    waitForLoader (p);

    // 95 ms at 44100 Hz starts at frame 4189, so each preload holds frames 0..12380: 12381 frames
    // of six channels, 297144 bytes.
    p.sampleManager.getSampleStartOffsetMs = [] { return 95; };
    ScopedPackFolder folder;
    SamplePackWriter writer;
    // 20000 frames are more than the 12381 of a preload, so the end of the entry doesn't cut it
    // short. The kick has two layers and the snare two articulations, which makes four sounds.
    writer.addEntry (kickEntry ("Big", 1), 20000, 6);
    writer.addEntry (kickEntry ("Big", 2), 20000, 6);
    writer.addEntry (SamplePackWriter::makeEntryName ("2 Snare", "Main", "Snare", "Rim", 1, 1), 20000, 6);
    writer.addEntry (SamplePackWriter::makeEntryName ("2 Snare", "Main", "Snare", "Single", 1, 2), 20000, 6);
    ASSERT_TRUE (writer.writeTo (folder.getFile ("samples.kpak")));
    p.loadSamplesFromPack (folder.getFile ("samples.kpak"));

    // A power of two, and the byte counts fit a float exactly: 4 * 297144 is 1188576, about 1.13
    // MB. The results can therefore be compared for equality.
    constexpr float megabytesPerByte = 1.0f / 1048576.0f;
    p.updateLoadedMemory();
    EXPECT_EQ (p.loadedMemoryMB.load(), (float) (4 * 297144) * megabytesPerByte);

    // The kick's two sounds go; the readout follows while another thread holds the library's lock
    // (as a load or the audio thread would), and returns before that thread lets it go.
    p.sampleManager.setVariationNameOnly (0, {});

    // held tells the test that the other thread has the lock, and release tells that thread to
    // give it back.
    juce::WaitableEvent held, release;
    std::atomic<bool> releasedByTest { false };
    // The lock has to be taken on another thread, because a JUCE critical section lets its owner
    // in again and the readout would pass even if it did lock.
    std::thread loader ([&] {
        const juce::ScopedLock sl (p.sampleManager.lock);
        held.signal();
        // wait returns true when signalled and false after the 30 seconds. A readout that waits
        // for the lock keeps the test from signalling, so this times out, frees the lock and
        // leaves false behind: the test fails instead of hanging.
        releasedByTest = release.wait (30000); // only bounds a readout that waits for the lock
    });

    // Without this the readout could run before the lock is taken, and the test would prove
    // nothing.
    ASSERT_TRUE (held.wait (10000));
    p.updateLoadedMemory();
    // Read before the release, so the value can only come from the readout made while the lock was
    // held.
    const auto whileHeld = p.loadedMemoryMB.load();
    release.signal();
    loader.join();

    EXPECT_TRUE (releasedByTest.load()) << "the readout waited for the lock";
    // Only the two snare preloads are left, 594288 bytes.
    EXPECT_EQ (whileHeld, (float) (2 * 297144) * megabytesPerByte);
}
