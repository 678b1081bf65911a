#include "editor/PluginEditor.h"
#include "BenchKit.h"
#include "support/EditorTestAccess.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

/*  One tick of the designed editor's 33 ms display refresh, headless (the repaints a tick asks for
    are requests only: painting is measured by the UI benchmarks):
      - quiet: nothing changes between ticks;
      - busy: a dense beat plays (all ten lanes, 16 steps in every bar, the hi-hat in four substeps)
        from a generated kit with the keyboard drawer open; between two ticks the processor renders
        one tick's worth of audio on the same thread, which is not timed.

    Reported: tickMicroseconds (mean), worstTickMicroseconds, coreShareAt30Hz (percent of one core
    the refresh takes at its 30 ticks a second) and, for the busy tick, vsQuiet (its mean over a
    quiet tick's, measured in the same run).
*/

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
constexpr int blocksPerTick = 3; // 33 ms

using Clock = std::chrono::steady_clock;

/** One variation per lane, every articulation 0.3 s long, loaded into the library. */
void loadKit (PluginProcessor& p, const ScopedPackFolder& folder)
{
    loadBenchKit (p, folder, "refresh.kpak", 13230, 44100);
}

/** The processor with its editor (the keyboard drawer open), after the first ticks. */
struct Window
{
    Window()
        : processor (dynamic_cast<PluginProcessor*> (createPluginFilter()))
    {
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        loadKit (*processor, folder);
        setDenseBeat (*processor, true);
        processor->samplesMissing = false; // the kit above is the library: no folder prompt
        processor->keyboardVisible = true;
        processor->syncMode = false;
        processor->prepareToPlay (rate, blockSize);
        buffer.setSize (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), blockSize);

        editor.reset (dynamic_cast<PluginEditor*> (processor->createEditor()));
        EditorTestAccess { *editor }.stopTimer();
        editor->setVisible (true);

        for (int i = 0; i < 3; ++i)
            EditorTestAccess { *editor }.tick();
    }

    ~Window()
    {
        editor.reset();
        processor->releaseResources();
    }

    /** The time of one tick, in seconds. */
    double timeTick()
    {
        const auto start = Clock::now();
        EditorTestAccess { *editor }.tick();
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    void renderOneTick()
    {
        for (int b = 0; b < blocksPerTick; ++b)
            processor->processBlock (buffer, midi);
    }

    ScopedPackFolder folder;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<PluginEditor> editor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

void BM_RefreshTick (benchmark::State& state)
{
    const bool busy = state.range (0) != 0;
    Window window;

    // The quiet reference, in the same run.
    double quietSeconds = 0.0;
    constexpr int quietTicks = 300;
    for (int i = 0; i < quietTicks; ++i)
        quietSeconds += window.timeTick();
    quietSeconds /= quietTicks;

    if (busy)
    {
        window.processor->playRequestBar = 0;
        for (int i = 0; i < 10; ++i) // under way, voices sounding
        {
            window.renderOneTick();
            window.timeTick();
        }
    }

    double total = 0.0, worst = 0.0;
    int ticks = 0;

    for (auto _ : state)
    {
        if (busy)
            window.renderOneTick();

        const double seconds = window.timeTick();
        state.SetIterationTime (seconds);
        total += seconds;
        worst = std::max (worst, seconds);
        ++ticks;
    }

    const double mean = total / ticks;
    state.counters["tickMicroseconds"] = mean * 1.0e6;
    state.counters["worstTickMicroseconds"] = worst * 1.0e6;
    state.counters["coreShareAt30Hz"] = mean * 30.0 * 100.0;

    if (busy)
    {
        state.counters["vsQuiet"] = mean / quietSeconds;
        state.counters["voicesAtEnd"] = window.processor->activeVoiceCount.load();
    }
}
} // namespace

BENCHMARK (BM_RefreshTick)->ArgName ("busy")->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (600);
