/*
 * Builds the whole demo pack: it lists one job per sample, renders the jobs on several threads and
 * writes the results with the two text tables. Job order fixes the order of entries in the pack,
 * while a separate index order decides which job is rendered first. Rendered samples sit in slots
 * matching their jobs, so the writer can walk both lists with one index. All audio is held in
 * memory until the pack is written.
 */
#include "DemoPack.h"

#include "packwriter/SamplePackWriter.h"

#include <atomic>
#include <iostream>
#include <numeric>
#include <thread>

namespace zorv::demopack
{
// Layer and round robin are the innermost loops, so the 15 samples of one articulation lie next to
// each other in the pack.
std::vector<EntryJob> makeJobs()
{
    std::vector<EntryJob> jobs;

    for (const auto& folder : getLaneFolders())
        for (const auto& variation : folder.variations)
            for (const auto& articulation : getArticulations (folder))
                for (int layer = 0; layer < NUM_LAYERS; ++layer)
                    for (int rr = 0; rr < NUM_ROUND_ROBINS; ++rr)
                    {
                        EntryJob job;
                        // The jobs keep pointers into the static drum table. The loops must go on
                        // binding by reference, since a copied folder or variation would leave
                        // these pointers dangling.
                        job.folder = &folder;
                        job.variation = &variation;
                        job.articulation = articulation;
                        job.layer = layer;
                        job.roundRobin = rr;
                        // The job counts layer and round robin from 0 to index the level tables,
                        // while the name counts from 1.
                        job.name = makeEntryName (folder, variation, articulation, layer + 1, rr + 1);
                        jobs.push_back (std::move (job));
                    }

    return jobs;
}

namespace
{
/** Renders the jobs on a few threads, longest first so no thread is left with a long cymbal at the
    end. Each result lands in its job's slot, so the order of completion never matters. */
std::vector<RenderedEntry> renderAll (const std::vector<EntryJob>& jobs, int numThreads)
{
    // One room per lane folder, built before any thread starts and only read afterwards, so the
    // threads share them without a lock.
    std::vector<Room> rooms;
    for (const auto& folder : getLaneFolders())
        rooms.push_back (makeRoom (folder));

    auto roomFor = [&] (const EntryJob& job) -> const Room& {
        // Pointer subtraction turns the folder into its table index, which is also its index in
        // rooms. This holds only while each job points into the vector returned by getLaneFolders.
        return rooms[(size_t) (job.folder - getLaneFolders().data())];
    };

    // Indices are sorted instead of the jobs, which keep their file order. Designed lengths of
    // 100, 400 and 200 frames give the order 1, 2, 0.
    std::vector<size_t> order (jobs.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return getDesignedFrames (jobs[a]) > getDesignedFrames (jobs[b]); });

    std::vector<RenderedEntry> results (jobs.size());
    std::atomic<size_t> next { 0 };

    // The atomic increment hands each position to exactly one thread. Results is already at full
    // size, so threads write to different elements and nothing reallocates under them. The counter
    // may run past the end, which simply ends each loop.
    auto work = [&] {
        for (auto i = next++; i < order.size(); i = next++)
            results[order[i]] = renderEntry (jobs[order[i]], roomFor (jobs[order[i]]));
    };

    // The calling thread works too, so only numThreads - 1 are started; with a count of 1
    // everything runs here.
    std::vector<std::thread> threads;
    for (int t = 1; t < numThreads; ++t)
        threads.emplace_back (work);

    work();

    // The workers hold references to locals of this function, so they all have to finish before it
    // returns.
    for (auto& t : threads)
        t.join();

    return results;
}

bool writeText (const juce::File& file, const juce::String& text, juce::String& error)
{
    // Only rewritten when the content changes, so an unchanged table does not rebuild the resources.
    if (file.existsAsFile() && file.loadFileAsString() == text)
        return true;

    // Writes UTF-8 without a byte order mark and with plain line feeds on every platform. Other
    // line endings would make the comparison above fail on the next run.
    if (! file.replaceWithText (text, false, false, "\n"))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}
} // namespace

bool generate (const Options& options, juce::String& error)
{
    for (const auto& folder : { options.packFolder, options.resourcesFolder })
    {
        if (! folder.createDirectory())
        {
            error = "cannot create " + folder.getFullPathName();
            return false;
        }
    }

    // The tables are written before the long render, so an unwritable resources folder is reported
    // early.
    if (! writeText (options.resourcesFolder.getChildFile ("sample_names.tsv"), makeSampleNamesText(), error)
        || ! writeText (options.resourcesFolder.getChildFile ("velocity_mappings.xml"), makeVelocityMappingsText(), error))
        return false;

    const auto jobs = makeJobs();
    // The hardware count may be reported as 0 when it is unknown, hence the floor of one thread.
    // Zero or a negative option selects this automatic count.
    const auto numThreads = options.numThreads > 0 ? options.numThreads
                                                   : (int) juce::jmax (1u, std::thread::hardware_concurrency());
    auto rendered = renderAll (jobs, numThreads);

    SamplePackWriter writer;
    std::int64_t frames = 0;

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        frames += rendered[i].numFrames;
        // The samples are handed over by move to avoid another copy of the audio, so
        // rendered[i].interleaved must not be read after this.
        writer.addEntryWithSamples (jobs[i].name, std::move (rendered[i].interleaved), NUM_CHANNELS,
                                    (std::uint32_t) SAMPLE_RATE);
    }

    if (options.numParts > 1)
    {
        // A part set replaces a single file and any parts of an earlier set.
        options.packFolder.getChildFile ("samples.kpak").deleteFile();
        // Without this, going from six parts to four would leave samples_4 and samples_5 beside
        // the new set. It has to run before the new parts are written, as they match the same
        // pattern.
        for (const auto& old : options.packFolder.findChildFiles (juce::File::findFiles, false, "samples_*.kpak"))
            old.deleteFile();

        const auto files = writer.writeSplitSet (options.packFolder, options.numParts);

        for (const auto& f : files)
        {
            if (! f.existsAsFile())
            {
                error = "cannot write " + f.getFullPathName();
                return false;
            }
        }
    }
    else
    {
        // Written beside the target and moved into place, so a broken run never leaves half a pack.
        const auto target = options.packFolder.getChildFile ("samples.kpak");
        const auto temp = options.packFolder.getChildFile ("samples.kpak.part");

        // The move is tried only after a complete write, and the temporary file shares the
        // target's folder so that the move stays on one volume.
        if (! writer.writeTo (temp) || ! temp.moveFileTo (target))
        {
            temp.deleteFile();
            error = "cannot write " + target.getFullPathName();
            return false;
        }
    }

    // Each frame holds six 16-bit values, so 1000 frames add 12000 bytes to the table size. The
    // printed figure uses decimal megabytes.
    const auto bytes = writer.getTableSize() + frames * NUM_CHANNELS * 2;
    std::cout << "zorv_demopack: " << jobs.size() << " samples, " << frames << " frames, "
              << juce::String ((double) bytes / 1.0e6, 1) << " MB\n";
    return true;
}
} // namespace zorv::demopack
