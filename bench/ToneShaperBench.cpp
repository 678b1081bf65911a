#include "dsp/MacroMappings.h"
#include "dsp/ToneArchitect.h"

#include <benchmark/benchmark.h>

#include <chrono>

/*  Cost of one tone shaper per 512-sample block (per 64-sample block in the ...64 cases, where the
    per-block work weighs more) with the shipped "Saturation" and "Distress"
    mappings (oversampling on, as shipped), reported as the fraction of the block's real-time period
    it takes: 0.01 means the strip uses 1 % of the time the block lasts.
*/
namespace
{
constexpr int defaultBlockSize = 512;

MacroRange range (float min, float max, float curve = 1.0f) { return { min, max, curve }; }
MacroRange fixed (float value) { return { value, value, 1.0f }; }

FXMacroMapping shippedSaturation()
{
    FXMacroMapping m;
    m.oversampling = true;
    m.enableSaturation = true;
    m.inputGain = range (0.0f, 14.0f, 0.8f);
    m.outputGain = range (3.0f, -14.0f);
    m.satInputGain = range (-6.0f, 12.0f);
    m.satOutputGain = range (0.0f, -12.0f);
    m.saturation = range (0.0f, 230.0f, 1.999f);
    m.mix = fixed (0.0f);
    m.saturationType = fixed (1.0f);
    return m;
}

FXMacroMapping shippedDistress()
{
    FXMacroMapping m;
    m.oversampling = true;
    m.enableCompressor = true;
    m.lowCrossover = fixed (20.0f);
    m.highCrossover = fixed (7000.0f);
    m.threshold = fixed (-42.0f);
    m.attack = fixed (0.03f);
    m.release = fixed (100.0f);
    m.compressorRatio = fixed (10.0f);
    m.gainMatch = fixed (1.0f);
    m.outputGain = range (0.0f, -8.0f);
    m.high = range (0.0f, 6.0f);
    m.lowPassFilter = range (15000.0f, 12000.0f);
    m.highPassFilter = range (20.0f, 30.0f);
    m.compress = range (20.0f, 100.0f);
    m.mix = range (50.0f, 100.0f);
    return m;
}

void toneShaperBlock (benchmark::State& state, const FXMacroMapping& mapping,
                      ToneArchitect::Kernel kernel = ToneArchitect::Kernel::quads, int blockSize = defaultBlockSize)
{
    const auto rate = (double) state.range (0);
    const auto macro = 0.75f;

    ToneArchitect strip;
    strip.setKernel (kernel);
    strip.initialize (rate, blockSize, mapping.oversampling);
    strip.setParams (interpolateMacro (mapping, macro));
    strip.snapToTargets();

    juce::AudioBuffer<float> source (2, blockSize), buffer (2, blockSize);
    juce::Random random (3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    double busySeconds = 0.0;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        const auto start = std::chrono::steady_clock::now();

        // As the engine does in every engaged block.
        strip.setParams (interpolateMacro (mapping, macro));
        strip.wetAmount.setBoth (1.0);
        strip.process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        busySeconds += seconds;
    }

    const auto blockPeriod = blockSize / rate;
    state.counters["fractionOfBlock"] = busySeconds / ((double) state.iterations() * blockPeriod);
}

void BM_ToneShaperSaturation (benchmark::State& state) { toneShaperBlock (state, shippedSaturation()); }
void BM_ToneShaperDistress (benchmark::State& state) { toneShaperBlock (state, shippedDistress()); }

// The distress mapping with the five-band tone stage switched on as well (off as shipped).
void BM_ToneShaperToneStage (benchmark::State& state)
{
    auto mapping = shippedDistress();
    mapping.enableToneShaper = true;
    toneShaperBlock (state, mapping);
}

void BM_ToneShaperSaturation64 (benchmark::State& state)
{
    toneShaperBlock (state, shippedSaturation(), ToneArchitect::Kernel::quads, 64);
}

void BM_ToneShaperDistress64 (benchmark::State& state)
{
    toneShaperBlock (state, shippedDistress(), ToneArchitect::Kernel::quads, 64);
}

// The harmonic saturation on pairs of doubles, as on processors without AVX2.
void BM_ToneShaperSaturationPairs (benchmark::State& state)
{
    toneShaperBlock (state, shippedSaturation(), ToneArchitect::Kernel::pairs);
}
} // namespace

BENCHMARK (BM_ToneShaperSaturation)->Arg (48000)->Arg (96000)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ToneShaperSaturationPairs)->Arg (48000)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ToneShaperDistress)->Arg (48000)->Arg (96000)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ToneShaperToneStage)->Arg (48000)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ToneShaperSaturation64)->Arg (48000)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ToneShaperDistress64)->Arg (48000)->UseManualTime()->Unit (benchmark::kMicrosecond);
