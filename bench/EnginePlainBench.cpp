#include "engine/PluginProcessor.h"
#include "BenchKit.h"
#include "support/ScopedPresetsRoot.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

/*  The whole audio callback on the plain path: voices only, every master effect and every lane
    stage (EQ, transient shaper, reverb send) off, at 64 and 512-sample blocks.

    - PlainDenseBeat: the dense beat of the chains bench (ten lanes, 16 steps a bar, the hi-hat in
      four substeps, 120 BPM) from a generated kit at 48 kHz.
    - PlainDemoBeat: the demo pack with the kit and beat the processor starts with, at 44.1 kHz.

    The render thread runs in a host's real-time class where allowed (counter `realtime`).
    Reported as ratios: realTimeFactor (audio time over processing time), meanBlock and worstBlock
    (a block's processing time over its real-time period).
*/
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
using Clock = std::chrono::steady_clock;

void setEffectsOff (PluginProcessor& p)
{
    for (const auto* id : { "saturation", "flanger", "distress", "reverb" })
        setParam (p, id, 0.0f);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const juce::String digit (lane);
        setParam (p, "reverbLane_" + digit, 0.0f);
        setParam (p, "eqLow_" + digit, 0.0f);
        setParam (p, "eqMid_" + digit, 0.0f);
        setParam (p, "eqHi_" + digit, 0.0f);
        setParam (p, "attack_" + digit, 0.5f);
        setParam (p, "sustain_" + digit, 0.5f);
    }

    p.devSettings.dspBypass.reverb.store (true);
    p.devSettings.dspBypass.limiter.store (true);
}

std::unique_ptr<PluginProcessor> makeProcessor()
{
    return std::unique_ptr<PluginProcessor> (dynamic_cast<PluginProcessor*> (createPluginFilter()));
}

struct Timing
{
    double busySeconds = 0.0, worstBlock = 0.0;
    std::int64_t blocks = 0;
};

void renderBlocks (PluginProcessor& p, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int numBlocks, Timing& t)
{
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto start = Clock::now();
        p.processBlock (buffer, midi);
        const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        t.busySeconds += seconds;
        t.worstBlock = std::max (t.worstBlock, seconds);
        ++t.blocks;
    }
}

/** Plays from bar 0, renders `warmUpSeconds` untimed, then times `secondsPerIteration` of audio
    per iteration. */
void runPlain (benchmark::State& state, PluginProcessor& p, double rate, double warmUpSeconds, double secondsPerIteration)
{
    const int blockSize = (int) state.range (0);

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;

    setEffectsOff (p);
    p.prepareToPlay (rate, blockSize);
    p.playRequestBar.store (0);

    const ScopedAudioThreadClass audioThread;

    Timing warmUp;
    renderBlocks (p, buffer, midi, (int) (warmUpSeconds * rate) / blockSize, warmUp);

    const int blocksPerIteration = (int) (secondsPerIteration * rate) / blockSize;
    Timing total;

    for (auto _ : state)
    {
        Timing t;
        renderBlocks (p, buffer, midi, blocksPerIteration, t);
        state.SetIterationTime (t.busySeconds);
        total.busySeconds += t.busySeconds;
        total.worstBlock = std::max (total.worstBlock, t.worstBlock);
        total.blocks += t.blocks;
    }

    const auto period = blockSize / rate;
    state.counters["realTimeFactor"] = ((double) total.blocks * period) / total.busySeconds;
    state.counters["meanBlock"] = total.busySeconds / ((double) total.blocks * period);
    state.counters["worstBlock"] = total.worstBlock / period;
    state.counters["realtime"] = audioThread.realtime ? 1.0 : 0.0;

    p.releaseResources();
    p.voicePool.cutAll();
}

void BM_PlainDenseBeat (benchmark::State& state)
{
    constexpr double rate = 48000.0;

    ScopedPackFolder folder;
    auto p = makeProcessor();
    p->setRateAndBufferSizeDetails (rate, (int) state.range (0));
    loadBenchKit (*p, folder, "bench.kpak", 19200, 48000);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto& pattern = p->pattern[0].lanes[lane];
        pattern.numSteps = 16;
        const int substeps = lane == DrumConstants::hiHat ? 4 : 1;

        for (int step = 0; step < 16; ++step)
        {
            pattern.numSubsteps[step] = substeps;
            for (int sub = 0; sub < substeps; ++sub)
                pattern.steps[step][sub].velocity = 0.9f;
        }
    }

    runPlain (state, *p, rate, 2.0, 2.0);
}

void BM_PlainDemoBeat (benchmark::State& state)
{
    constexpr double rate = 44100.0;

    if (! demoContentGenerated (state))
        return;

    ScopedPresetsRoot root;
    useDemoContent (root);

    auto p = makeProcessor();
    p->setRateAndBufferSizeDetails (rate, (int) state.range (0));
    waitForStartupContent (*p);

    runPlain (state, *p, rate, 4.0, 4.0);
}
} // namespace

BENCHMARK (BM_PlainDenseBeat)->Arg (64)->Arg (512)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_PlainDemoBeat)->Arg (64)->Arg (512)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
