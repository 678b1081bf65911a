#include "engine/PluginProcessor.h"
#include "common/SafeXml.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

/*  Beat files and the beat comparison, on the fullest beat there is: every substep of every step of
    every lane of all eight bars set, four substeps and a non-default articulation everywhere.

    Reported as ratios measured in the same run, each against a reference doing the least the
    operation cannot avoid:
    - saveVsSerialise: saveBeat (build the tree, write a temporary file, replace the target) against
      turning the same tree into text in memory.
    - loadVsParse: loadBeat (find, read and parse the file, apply everything, take and check the
      references) against parsing the same text from memory.
    - checkVsCopy: checkBeatModified after one edit of the very last value it compares (so the whole
      beat is compared) against a byte copy of the pattern it compares.
*/
namespace
{
using Clock = std::chrono::steady_clock;

double seconds (Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double> (b - a).count();
}

struct FullBeat
{
    FullBeat()
    {
        auto& p = *processor;

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            p.sampleManager.setVariationNameOnly (lane, "Variation " + juce::String (lane));

        for (auto& bar : p.pattern)
            for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            {
                auto& lp = bar.lanes[lane];
                lp.numSteps = DrumConstants::MAX_STEPS;

                for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
                {
                    lp.numSubsteps[step] = DrumConstants::MAX_SUBSTEPS;
                    lp.articulation[step] = DrumConstants::NUM_LANE_ARTICULATIONS[lane] - 1;

                    for (int s = 0; s < DrumConstants::MAX_SUBSTEPS; ++s)
                    {
                        auto& sub = lp.steps[step][s];
                        sub.velocity = 0.1f + 0.05f * (float) s + 0.01f * (float) step;
                        sub.feel = -0.3f + 0.01f * (float) lane;
                        sub.spread = 0.2f;
                        sub.tune = 0.7f - 0.02f * (float) step;
                    }
                }
            }

        p.saveBeat (name);
        file = p.getBeatsDirectory().getChildFile (name + ".beat");
        text = file.loadFileAsString();
        tree = SafeXml::parse (text);
    }

    const juce::String name { "Bench/Full" };
    std::unique_ptr<PluginProcessor> processor = std::make_unique<PluginProcessor>();
    juce::File file;
    juce::String text;
    std::unique_ptr<juce::XmlElement> tree;
};

FullBeat& fullBeat()
{
    static FullBeat instance;
    return instance;
}

void BM_SaveBeat (benchmark::State& state)
{
    auto& b = fullBeat();
    double op = 0.0, reference = 0.0;

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        const bool saved = b.processor->saveBeat (b.name);
        const auto t1 = Clock::now();
        auto asText = b.tree->toString();
        const auto t2 = Clock::now();

        benchmark::DoNotOptimize (saved);
        benchmark::DoNotOptimize (asText);
        op += seconds (t0, t1);
        reference += seconds (t1, t2);
    }

    state.counters["saveVsSerialise"] = op / reference;
    state.counters["fileKB"] = (double) b.file.getSize() / 1024.0;
}

void BM_LoadBeat (benchmark::State& state)
{
    auto& b = fullBeat();
    double op = 0.0, reference = 0.0;

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        const bool loaded = b.processor->loadBeat (b.name);
        const auto t1 = Clock::now();
        auto parsed = SafeXml::parse (b.text);
        const auto t2 = Clock::now();

        benchmark::DoNotOptimize (loaded);
        benchmark::DoNotOptimize (parsed);
        op += seconds (t0, t1);
        reference += seconds (t1, t2);
    }

    // The load starts the round-robin loader; nothing is open, so it ends at once.
    b.processor->sampleManager.stopRoundRobinLoader();
    state.counters["loadVsParse"] = op / reference;
}

void BM_CheckBeatModifiedAfterOneEdit (benchmark::State& state)
{
    auto& b = fullBeat();
    auto& p = *b.processor;
    p.captureBeatReference();

    auto& last = p.pattern[DrumConstants::NUM_BARS - 1].lanes[DrumConstants::NUM_LANES - 1].steps[DrumConstants::MAX_STEPS - 1][DrumConstants::MAX_SUBSTEPS - 1].tune;
    const float kept = last.get();
    auto copy = std::make_unique<unsigned char[]> (sizeof (p.pattern));
    double op = 0.0, reference = 0.0;
    int edits = 0;

    for (auto _ : state)
    {
        last = (++edits & 1) != 0 ? kept + 0.5f : kept;

        const auto t0 = Clock::now();
        p.checkBeatModified();
        const auto t1 = Clock::now();
        std::memcpy (copy.get(), static_cast<const void*> (&p.pattern), sizeof (p.pattern));
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();

        op += seconds (t0, t1);
        reference += seconds (t1, t2);
    }

    last = kept;
    state.counters["checkVsCopy"] = op / reference;
}
} // namespace

BENCHMARK (BM_SaveBeat)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadBeat)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CheckBeatModifiedAfterOneEdit)->Unit (benchmark::kMicrosecond);
