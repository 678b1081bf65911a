// Browsing in the window, each against a reference measured in the same run:
//   - opening the kit menu and the beat menu (a press on the name field: the list read from disk,
//     the menu built and laid out) with 1,000 kits and 1,000 beats in 20 folders, against a plain
//     recursive walk of the same folder;
//   - changing the selected drum's variation with the arrow, on the demo pack: the window waits
//     while every round robin of the new variation is preloaded. Against a raw read of the same
//     preload bytes from the pack file. Reported: how long the window is held (the press), the
//     longest time a thread that only try-locks the sample library (as the audio thread does)
//     finds it locked meanwhile, and the display tick (33 ms) the press is measured against.

#include "editor/PluginEditor.h"

#include "support/EditorTestAccess.h"
#include "support/ScopedNativeDialogs.h"
#include "support/ScopedPresetsRoot.h"
#include "support/StderrCapture.h"
#include "support/WidgetHarness.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

void runPendingMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

int plainWalk (const juce::File& folder)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*"))
        count += entry.getFile().getFileName().isNotEmpty() ? 1 : 0;
    return count;
}

void pressOn (FigmaElement& element) { WidgetHarness::Mouse (element).down (4.0f, 4.0f); }

DropdownMenu* openMenu()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? dynamic_cast<DropdownMenu*> (manager->getModalComponent (0)) : nullptr;
}
} // namespace

static void BM_OpenPresetMenus1000 (benchmark::State& state)
{
    const bool kits = state.range (0) == 0;
    state.SetLabel (kits ? "kit menu" : "beat menu");

    StderrCapture quiet;
    ScopedPresetsRoot root;
    ScopedNativeDialogs dialogs; // no pack here: the samples prompt is recorded, not shown
    const auto folder = root.getFolder().getChildFile (kits ? "Kits" : "Beats");

    for (int i = 0; i < 1000; ++i)
    {
        const auto file = folder.getChildFile ("Genre " + juce::String (i % 20))
                              .getChildFile ((kits ? "Kit " : "Beat ") + juce::String (i) + (kits ? ".kit" : ".beat"));
        file.getParentDirectory().createDirectory();
        file.replaceWithText (kits ? "<Kit/>" : "<Beat/>");
    }

    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (processor.createEditor()));
    runPendingMessages();

    auto* field = editor->getRenderer()->findElement (kits ? "kit_selection" : "beat_selection");

    if (field == nullptr)
    {
        state.SkipWithError ("the design has no name field");
        return;
    }

    double openSeconds = 0, walkSeconds = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        pressOn (*field);
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        openSeconds += elapsed;

        auto* menu = openMenu();

        if (menu == nullptr)
        {
            state.SkipWithError ("no menu opened");
            break;
        }

        menu->dismiss();
        runPendingMessages();

        start = Clock::now();
        benchmark::DoNotOptimize (plainWalk (folder));
        walkSeconds += secondsSince (start);
    }

    const auto n = (double) state.iterations();
    state.counters["open_ms"] = 1000.0 * openSeconds / n;
    state.counters["plain_walk_ms"] = 1000.0 * walkSeconds / n;
    state.counters["ratio_to_plain_walk"] = openSeconds / walkSeconds;

    editor.reset();
    runPendingMessages();
}
BENCHMARK (BM_OpenPresetMenus1000)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);

//==============================================================================
namespace
{
/** The file bytes a variation's preload reads: per entry of that lane folder and variation, the
    share of its data the first preloadFrames frames take. */
struct PreloadSpan
{
    std::int64_t offset, length;
};

std::vector<PreloadSpan> preloadSpans (const SamplePack& pack, int lane, const juce::String& variation)
{
    std::vector<PreloadSpan> spans;

    for (const auto& entry : pack.entries)
    {
        SampleManager::ParsedName parsed;

        if (! SampleManager::parseEntryName (entry.name, parsed) || parsed.variation != variation
            || ! SampleManager::folderBelongsToLane (parsed.laneFolder, lane) || entry.numFrames <= 0)
            continue;

        const auto frames = std::min (entry.numFrames, StreamingManager::preloadFrames);
        spans.push_back ({ entry.dataOffset, entry.dataLength * frames / entry.numFrames });
    }

    return spans;
}

std::int64_t readSpans (const juce::File& file, const std::vector<PreloadSpan>& spans, std::vector<char>& buffer)
{
    juce::FileInputStream in (file);
    std::int64_t total = 0;

    for (const auto& span : spans)
    {
        if ((std::int64_t) buffer.size() < span.length)
            buffer.resize ((size_t) span.length);

        in.setPosition (span.offset);
        total += in.read (buffer.data(), (int) span.length);
    }

    return total;
}

/** Try-locks the library's lock without pause, as the audio thread does for every hit, and keeps
    the longest stretch in which every try failed. */
class LockProbe
{
public:
    explicit LockProbe (juce::CriticalSection& l) : lock (l), thread ([this] { run(); }) {}

    ~LockProbe()
    {
        stop = true;
        thread.join();
    }

    double longestMs() const { return longest.load() * 1000.0; }
    void reset() { longest = 0.0; }

private:
    void run()
    {
        auto lastFree = Clock::now();

        while (! stop.load())
        {
            const juce::CriticalSection::ScopedTryLockType tryLock (lock);
            const auto now = Clock::now();

            if (tryLock.isLocked())
                lastFree = now;
            else
                longest = std::max (longest.load(), std::chrono::duration<double> (now - lastFree).count());
        }
    }

    juce::CriticalSection& lock;
    std::atomic<bool> stop { false };
    std::atomic<double> longest { 0.0 };
    std::thread thread;
};
} // namespace

static void BM_VariationChangeDemoPack (benchmark::State& state)
{
    const juce::File samples = juce::File (ZORV_GENERATED_DIR).getChildFile ("demo/Samples");
    const auto packFile = samples.getChildFile ("samples.kpak");

    if (! packFile.existsAsFile())
    {
        state.SkipWithError ("no demo pack");
        return;
    }

    StderrCapture quiet;
    ScopedPresetsRoot root;
    root.pointSamplesAt (samples);

    PluginProcessor processor;

    if (processor.loaderThread != nullptr)
        processor.loaderThread->waitForThreadToExit (120000);

    auto& library = processor.sampleManager;
    library.waitForRoundRobinLoader (120000);
    runPendingMessages();

    std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (processor.createEditor()));
    runPendingMessages();

    // The lane with the most variations: the arrow cycles through all of them.
    int lane = 0;
    for (int l = 1; l < DrumConstants::NUM_LANES; ++l)
        if (library.getAvailableVariations (l).size() > library.getAvailableVariations (lane).size())
            lane = l;

    const auto variations = library.getAvailableVariations (lane);
    auto* arrow = editor->getRenderer()->findElement ("drum_dec");

    if (variations.size() < 2 || arrow == nullptr)
    {
        state.SkipWithError ("no lane with two variations, or no arrow");
        return;
    }

    editor->showSelectedDrum (lane);
    const auto pack = library.getPacks().front();
    std::vector<char> buffer;
    LockProbe probe (library.lock);
    double changeSeconds = 0, rawSeconds = 0, worstChange = 0, worstLockMs = 0;
    std::int64_t rawBytes = 0;

    for (auto _ : state)
    {
        const int next = (library.getCurrentVariationIndex (lane) + 1) % variations.size();
        probe.reset();

        auto start = Clock::now();
        WidgetHarness::Mouse (*arrow).click (4.0f, 4.0f);
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        changeSeconds += elapsed;
        worstChange = std::max (worstChange, elapsed);
        worstLockMs = std::max (worstLockMs, probe.longestMs());

        if (library.getCurrentVariationName (lane) != variations[next])
        {
            state.SkipWithError ("the arrow did not change the variation");
            break;
        }

        runPendingMessages();

        const auto spans = preloadSpans (*pack, lane, variations[next]);
        start = Clock::now();
        rawBytes = readSpans (packFile, spans, buffer);
        rawSeconds += secondsSince (start);
    }

    const auto n = (double) state.iterations();
    state.counters["window_held_ms"] = 1000.0 * changeSeconds / n;
    state.counters["window_held_worst_ms"] = 1000.0 * worstChange;
    state.counters["raw_read_ms"] = 1000.0 * rawSeconds / n;
    state.counters["raw_read_kB"] = (double) rawBytes / 1024.0;
    state.counters["ratio_to_raw_read"] = changeSeconds / rawSeconds;
    state.counters["ratio_to_display_tick"] = changeSeconds / n / 0.033;
    state.counters["audio_lock_held_worst_ms"] = worstLockMs;

    editor.reset();
    runPendingMessages();
}
BENCHMARK (BM_VariationChangeDemoPack)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
