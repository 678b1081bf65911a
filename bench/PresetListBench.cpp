// Preset lists and name look-ups over 1,000 kits in 20 sub-folders, each against a plain recursive
// walk of the same folder measured in the same run (the walk every list and search is built on):
//   - the sorted list of names (walk, relative names, natural sort);
//   - finding a kit by base name when its direct path misses (the search walks until it is found).
// And the worst a user's folder can do: a link to a tree of 60,000 files (as a link to a system
// folder would be) inside the kits folder, for a list and for a look-up of a kit that is nowhere;
// both stop at the walk's entry budget (FolderWalk::maxEntries).

#include "common/FolderWalk.h"
#include "presets/PresetNames.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

struct PresetTree
{
    PresetTree()
    {
        for (int i = 0; i < 1000; ++i)
        {
            const auto file = folder.getChildFile ("Genre " + juce::String (i % 20))
                                  .getChildFile ("Kit " + juce::String (i) + ".kit");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<Kit/>");
        }
    }

    ~PresetTree() { folder.deleteRecursively(); }

    int plainWalk() const
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.kit"))
            count += entry.getFile().getFileName().isNotEmpty() ? 1 : 0;
        return count;
    }

    juce::File folder = uniqueTempFolder ("zorv-bench-presets");
};

const PresetTree& tree()
{
    static const PresetTree t;
    return t;
}
} // namespace

static void BM_ListPresets1000 (benchmark::State& state)
{
    const auto& t = tree();
    double listSeconds = 0, walkSeconds = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        const auto names = PresetNames::listPresets (t.folder, "*.kit", 4);
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        listSeconds += elapsed;

        if (names.size() != 1000)
            state.SkipWithError ("wrong list size");

        start = Clock::now();
        benchmark::DoNotOptimize (t.plainWalk());
        walkSeconds += secondsSince (start);
    }

    state.counters["list_ms"] = 1000.0 * listSeconds / (double) state.iterations();
    state.counters["plain_walk_ms"] = 1000.0 * walkSeconds / (double) state.iterations();
    state.counters["ratio_to_plain_walk"] = listSeconds / walkSeconds;
}
BENCHMARK (BM_ListPresets1000)->UseManualTime()->Unit (benchmark::kMillisecond);

static void BM_FindByBaseName1000 (benchmark::State& state)
{
    const auto& t = tree();
    double findSeconds = 0, walkSeconds = 0;

    // Which kit the walk reaches last depends on the file system; look each one up in turn so the
    // figure averages over positions in the walk.
    int next = 0;

    for (auto _ : state)
    {
        const auto name = "Moved/Kit " + juce::String (next);
        next = (next + 37) % 1000;

        auto start = Clock::now();
        const auto file = PresetNames::findPresetFile (t.folder, name, ".kit");
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        findSeconds += elapsed;

        if (! file.existsAsFile())
            state.SkipWithError ("kit not found");

        start = Clock::now();
        benchmark::DoNotOptimize (t.plainWalk());
        walkSeconds += secondsSince (start);
    }

    state.counters["find_ms"] = 1000.0 * findSeconds / (double) state.iterations();
    state.counters["plain_walk_ms"] = 1000.0 * walkSeconds / (double) state.iterations();
    state.counters["ratio_to_plain_walk"] = findSeconds / walkSeconds;
}
BENCHMARK (BM_FindByBaseName1000)->UseManualTime()->Unit (benchmark::kMillisecond);

namespace
{
struct LinkedHugeTree
{
    LinkedHugeTree()
    {
        for (int d = 0; d < 200; ++d)
        {
            const auto sub = huge.getChildFile ("d" + juce::String (d));
            sub.createDirectory();

            for (int f = 0; f < 300; ++f)
            {
                const auto path = sub.getChildFile ("f" + juce::String (f) + ".kit").getFullPathName();
                const int fd = ::open (path.toRawUTF8(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0)
                    ::close (fd);
            }
        }

        kits.createDirectory();
        kits.getChildFile ("Mine.kit").replaceWithText ("<Kit/>");
        juce::File::createSymbolicLink (kits.getChildFile ("System"), huge.getFullPathName(), false);
    }

    ~LinkedHugeTree()
    {
        kits.deleteRecursively();
        huge.deleteRecursively();
    }

    juce::File huge = uniqueTempFolder ("zorv-bench-huge");
    juce::File kits = uniqueTempFolder ("zorv-bench-kits");
};

const LinkedHugeTree& hugeTree()
{
    static const LinkedHugeTree t;
    return t;
}
} // namespace

static void BM_ListThroughLinkedHugeTree (benchmark::State& state)
{
    const auto& t = hugeTree();

    for (auto _ : state)
    {
        const auto names = PresetNames::listPresets (t.kits, "*.kit", 4);

        if (names.size() >= FolderWalk::maxEntries || ! names.contains ("Mine"))
            state.SkipWithError ("the walk went past its budget or missed the user's kit");
    }
}
BENCHMARK (BM_ListThroughLinkedHugeTree)->Unit (benchmark::kMillisecond);

static void BM_FindMissingThroughLinkedHugeTree (benchmark::State& state)
{
    const auto& t = hugeTree();

    for (auto _ : state)
        if (PresetNames::findPresetFile (t.kits, "Nowhere", ".kit") != juce::File())
            state.SkipWithError ("found a kit that is nowhere");
}
BENCHMARK (BM_FindMissingThroughLinkedHugeTree)->Unit (benchmark::kMillisecond);
