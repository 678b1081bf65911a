// The lane dice, against references measured in the same run:
//   - the first dice parses the embedded pool (about 10 MB of XML) on the message thread: its
//     parse against taking the same text out of the resource table alone;
//   - every later dice walks the whole parsed pool for one lane and keeps two picks: one pick
//     against a bare walk of the same tree that only counts its elements.

#include "editor/LaneEdits.h"
#include "ui/ResourceTables.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

juce::String poolText()
{
    return ResourceTables::findByFileName (ResourceTables::engineTable(), "dice_pool.xml").asText();
}

int countElements (const juce::XmlElement& element)
{
    int count = 1;
    for (const auto* child : element.getChildIterator())
        count += countElements (*child);
    return count;
}
} // namespace

static void BM_DicePoolParse (benchmark::State& state)
{
    double parseSeconds = 0, textSeconds = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        const auto text = poolText();
        textSeconds += secondsSince (start);

        start = Clock::now();
        auto pool = juce::parseXML (text);
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        parseSeconds += elapsed;

        if (pool == nullptr)
            state.SkipWithError ("the embedded pool does not parse");
    }

    const auto n = (double) state.iterations();
    state.counters["parse_ms"] = 1000.0 * parseSeconds / n;
    state.counters["text_alone_ms"] = 1000.0 * textSeconds / n;
    state.counters["parse_over_text"] = parseSeconds / textSeconds;
}
BENCHMARK (BM_DicePoolParse)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

static void BM_DicePick (benchmark::State& state)
{
    const auto pool = juce::parseXML (poolText());

    if (pool == nullptr)
    {
        state.SkipWithError ("the embedded pool does not parse");
        return;
    }

    juce::Random random (1);
    double pickSeconds = 0, walkSeconds = 0;
    int lane = 0, elements = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        auto pick = LaneEdits::pickDiceLane (*pool, lane, "70 bpm/Reggae 1", random);
        const auto elapsed = secondsSince (start);
        benchmark::DoNotOptimize (pick);
        state.SetIterationTime (elapsed);
        pickSeconds += elapsed;

        start = Clock::now();
        elements = countElements (*pool);
        benchmark::DoNotOptimize (elements);
        walkSeconds += secondsSince (start);

        lane = (lane + 1) % DrumConstants::NUM_LANES;
    }

    const auto n = (double) state.iterations();
    state.counters["pick_us"] = 1.0e6 * pickSeconds / n;
    state.counters["bare_walk_us"] = 1.0e6 * walkSeconds / n;
    state.counters["pick_over_walk"] = pickSeconds / walkSeconds;
    state.counters["elements"] = elements;
}
BENCHMARK (BM_DicePick)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (50);
