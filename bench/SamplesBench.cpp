// Sample-pack reading and streaming, each measured against a reference taken in the same run:
//   - opening a 10,000-entry pack against a plain read of the same table bytes;
//   - reading one chunk (65536 frames x 6 channels) against a raw read of the same bytes;
//   - serving 32 simultaneous first-chunk requests against the time the preload covers
//     (8192 frames at 44.1 kHz): a ratio below 1 means every voice gets its chunk before its
//     preload runs out.

#include "samples/SamplePack.h"
#include "packwriter/SamplePackWriter.h"
#include "support/TempFolder.h"
#include "samples/StreamingManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** A pack file kept for the whole run. */
struct BenchPack
{
    // Writes the pack to disk and opens it once. The default member initialisers have run by the
    // time this body does, so the folder already exists for writeTo.
    explicit BenchPack (const SamplePackWriter& writer)
    {
        writer.writeTo (folder.getFile ("bench.kpak"));
        pack = std::make_shared<SamplePack>();
        pack->open (getFile());
        tableSize = writer.getTableSize();
    }

    juce::File getFile() const { return folder.getFile ("bench.kpak"); }

    // Declared before pack, so it is destroyed after it: this object's reference to the open pack
    // goes before the folder does.
    ScopedPackFolder folder;
    std::shared_ptr<SamplePack> pack;
    std::int64_t tableSize = 0;
};

// Built on the first call and kept until exit, so callers fetch it before their timed loop. Each
// entry has a single frame, which keeps the sample data small beside the 10,000-entry table.
const BenchPack& tablePack()
{
    static const BenchPack p ([] {
        SamplePackWriter w;

        for (int i = 0; i < 10000; ++i)
            w.addEntry (SamplePackWriter::makeEntryName ("2 Snare", "Variation " + juce::String (i / 100), "Snare",
                                                         "Drag", i % 5 + 1, (i / 5) % 5 + 1),
                        1, 6);

        return w;
    }());
    return p;
}

const BenchPack& chunkPack()
{
    static const BenchPack p ([] {
        SamplePackWriter w;

        // Each entry is 4000 frames longer than a chunk, so a read of chunkFrames from frame 0
        // stays inside the entry's data.
        for (int i = 0; i < 32; ++i)
            w.addEntry ("1 Kick/Big/Kick_V1_RR" + juce::String (i), StreamingManager::chunkFrames + 4000, 6);

        return w;
    }());
    return p;
}
} // namespace

static void BM_PackOpen10000Entries (benchmark::State& state)
{
    const auto& bp = tablePack();
    std::vector<char> bytes ((size_t) bp.tableSize);
    double openSeconds = 0, readSeconds = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        SamplePack pack;
        benchmark::DoNotOptimize (pack.open (bp.getFile()));
        // Taken while the local pack is still alive, so destroying it at the end of the iteration
        // is not counted.
        const auto t = secondsSince (start);
        state.SetIterationTime (t);
        openSeconds += t;

        // The reference counts opening the stream too, as the pack's time does, and reads
        // tableSize bytes from the start of the file. It goes into readSeconds only, never into
        // the reported iteration time.
        start = Clock::now();
        juce::FileInputStream in (bp.getFile());
        benchmark::DoNotOptimize (in.read (bytes.data(), (int) bytes.size()));
        readSeconds += secondsSince (start);
    }

    state.counters["open_ms"] = 1000.0 * openSeconds / (double) state.iterations();
    state.counters["plain_read_ms"] = 1000.0 * readSeconds / (double) state.iterations();
    state.counters["ratio_to_plain_read"] = openSeconds / readSeconds;
}
BENCHMARK (BM_PackOpen10000Entries)->UseManualTime()->Unit (benchmark::kMillisecond);

static void BM_ChunkRead65536x6 (benchmark::State& state)
{
    const auto& bp = chunkPack();
    const auto& entry = bp.pack->entries[0];
    // Six channels of two bytes a sample: 65536 x 6 x 2 = 786,432 bytes.
    const auto numBytes = (int) (StreamingManager::chunkFrames * 6 * 2);
    juce::AudioBuffer<float> buffer (6, (int) StreamingManager::chunkFrames);
    std::vector<char> raw ((size_t) numBytes);
    double chunkSeconds = 0, rawSeconds = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        benchmark::DoNotOptimize (bp.pack->readSampleData (entry, buffer, 0, (int) StreamingManager::chunkFrames));
        const auto t = secondsSince (start);
        state.SetIterationTime (t);
        chunkSeconds += t;

        start = Clock::now();
        juce::FileInputStream in (bp.getFile());
        // Starts at this entry's data, so both reads cover the same part of the file.
        in.setPosition (entry.dataOffset);
        benchmark::DoNotOptimize (in.read (raw.data(), numBytes));
        rawSeconds += secondsSince (start);
    }

    state.counters["chunk_ms"] = 1000.0 * chunkSeconds / (double) state.iterations();
    state.counters["raw_read_ms"] = 1000.0 * rawSeconds / (double) state.iterations();
    state.counters["ratio_to_raw_read"] = chunkSeconds / rawSeconds;
}
BENCHMARK (BM_ChunkRead65536x6)->UseManualTime()->Unit (benchmark::kMillisecond);

static void BM_Serve32FirstChunkRequests (benchmark::State& state)
{
    const auto& bp = chunkPack();
    const SamplePack::Ptr pack = bp.pack;
    // In seconds: 8192 / 44100 is about 0.186, the time a voice can play before it needs its
    // chunk.
    const double preloadWindow = (double) StreamingManager::preloadFrames / 44100.0;
    double worst = 0, total = 0;

    StreamingManager manager;
    // Started before any request is made: the wait below has no timeout and ends only when every
    // chunk has arrived.
    manager.startThread();

    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<StreamingManager::SoundPtr> sounds;

        for (int i = 0; i < 32; ++i)
        {
            sounds.push_back (manager.createStreamingSoundFromPack (pack, i));
            // Done before the clock starts, so the measured time covers only the chunk that
            // follows the preload.
            sounds.back()->loadInitialChunk (0);
        }

        state.ResumeTiming();
        const auto start = Clock::now();

        // 32 voices start together and ask for their first full chunk in the same block.
        for (auto& s : sounds)
            s->requestChunk (StreamingManager::preloadFrames);

        // Each pass assumes success and any sound still without its chunk clears the flag. The
        // pause between passes can add a little over 200 microseconds to the result.
        for (bool allServed = false; ! allServed;)
        {
            allServed = true;

            for (auto& s : sounds)
                if (s->getChunkContaining (StreamingManager::preloadFrames) == nullptr)
                    allServed = false;

            if (! allServed)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        const auto t = secondsSince (start);
        state.SetIterationTime (t);
        worst = std::max (worst, t);
        total += t;

        state.PauseTiming();
        // Drops this function's references before releaseUnused runs. The next iteration creates
        // its sounds anew and asks for their chunks again.
        sounds.clear();
        manager.releaseUnused();
        state.ResumeTiming();
    }

    manager.shutdown();
    state.counters["serve_all_ms"] = 1000.0 * total / (double) state.iterations();
    state.counters["preload_window_ms"] = 1000.0 * preloadWindow;
    // Mean batch time over the window: 20 batches totalling 0.4 s average 20 ms, and 20 / 186 is
    // about 0.11. The next counter uses the slowest batch, which a good mean can hide.
    state.counters["ratio_to_preload_window"] = total / (double) state.iterations() / preloadWindow;
    state.counters["worst_ratio_to_preload_window"] = worst / preloadWindow;
}
BENCHMARK (BM_Serve32FirstChunkRequests)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
