#include "engine/PluginProcessor.h"
#include "BenchKit.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

/*  The whole audio callback on a dense beat: all ten lanes playing 16 steps per bar (the hi-hat in
    four substeps) at 120 BPM from a generated kit, every lane EQ'd, shaped and sent to the reverb,
    and every master effect on with the Plate impulse.

    Reported as ratios: realTimeFactor (audio time over processing time), worstBlock and meanBlock
    (a block's processing time over the block's real-time period), and vsBare (the cost over that
    of the same beat with every effect and lane stage off, measured in the same run: the quickest of
    four bars). The render thread runs in a host's real-time class where allowed (counter
    `realtime`).
*/
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double rate = 48000.0;

/** One variation per lane, every articulation 0.4 s long, loaded into the library. */
void loadKit (PluginProcessor& p, const ScopedPackFolder& folder)
{
    loadBenchKit (p, folder, "bench.kpak", 19200, 48000);
}

struct Timing
{
    double busySeconds = 0.0, worstBlock = 0.0;
    int blocks = 0;
};

Timing renderBlocks (PluginProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numBlocks)
{
    Timing t;

    for (int b = 0; b < numBlocks; ++b)
    {
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (buffer, midi);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        t.busySeconds += seconds;
        t.worstBlock = std::max (t.worstBlock, seconds);
        ++t.blocks;
    }
    return t;
}

void BM_EngineDenseBeat (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    const int blocksPerBar = (int) (2.0 * rate) / blockSize; // 120 BPM, 4/4

    ScopedPackFolder folder;
    std::unique_ptr<PluginProcessor> p (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    p->setRateAndBufferSizeDetails (rate, blockSize);
    loadKit (*p, folder);
    setDenseBeat (*p);

    const auto plate = std::find_if (p->irList.begin(), p->irList.end(),
                                     [] (const PluginProcessor::IREntry& e) { return e.displayName == "Plate"; });
    setParam (*p, "reverbType", (float) std::distance (p->irList.begin(), plate));

    juce::AudioBuffer<float> buffer (p->getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;

    // Reference: the same beat with every effect and lane stage off.
    setEverythingOn (*p, false);
    p->prepareToPlay (rate, blockSize);
    p->playRequestBar.store (0);
    const ScopedAudioThreadClass audioThread;
    renderBlocks (*p, buffer, midi, blocksPerBar);

    // The bare bar's cost: the quickest of a few, as noise only ever adds.
    auto bare = renderBlocks (*p, buffer, midi, blocksPerBar);
    for (int bar = 1; bar < 4; ++bar)
    {
        const auto t = renderBlocks (*p, buffer, midi, blocksPerBar);
        if (t.busySeconds < bare.busySeconds)
            bare = t;
    }

    setEverythingOn (*p, true);
    renderBlocks (*p, buffer, midi, blocksPerBar / 4); // past the fades

    Timing total;
    for (auto _ : state)
    {
        const auto t = renderBlocks (*p, buffer, midi, blocksPerBar);
        state.SetIterationTime (t.busySeconds);
        total.busySeconds += t.busySeconds;
        total.worstBlock = std::max (total.worstBlock, t.worstBlock);
        total.blocks += t.blocks;
    }

    const auto period = blockSize / rate;
    state.counters["realTimeFactor"] = (total.blocks * period) / total.busySeconds;
    state.counters["meanBlock"] = total.busySeconds / (total.blocks * period);
    state.counters["worstBlock"] = total.worstBlock / period;
    state.counters["vsBare"] = (total.busySeconds / total.blocks) / (bare.busySeconds / bare.blocks);
    state.counters["realtime"] = audioThread.realtime ? 1.0 : 0.0;

    p->releaseResources();
    p->voicePool.cutAll();
}
} // namespace

BENCHMARK (BM_EngineDenseBeat)->Arg (64)->Arg (128)->Arg (256)->Arg (512)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
