// Resident memory at three points of the start-up, each measured in a fresh process
// (zorv_resident_probe) so that nothing one point allocated or touched is counted in another:
//   - JUCE's own start-up: the GUI initialiser and a bare AudioProcessor (the reference);
//   - the processor constructed with no sample pack, and the same processor once prepared;
//   - the processor constructed with the demo pack, against that pack's preloaded bytes.
// Reported in MiB and as what each point holds above its reference.

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace
{
struct Resident
{
    double residentMiB = 0.0, preloadMiB = 0.0;
    bool ok = false;
};

constexpr double mib = 1024.0 * 1024.0;

/** The smallest of a few runs: resident memory only grows by what the run touched, so the least
    is the figure with the least noise from the allocator and the loader threads. */
Resident probe (const juce::StringArray& args, int runs = 3)
{
    Resident best;

    for (int run = 0; run < runs; ++run)
    {
        juce::ChildProcess child;
        juce::StringArray command { ZORV_RESIDENT_PROBE };
        command.addArray (args);

        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return {};

        const auto tokens = juce::StringArray::fromTokens (child.readAllProcessOutput(), true);
        child.waitForProcessToFinish (120000);

        if (child.getExitCode() != 0 || tokens.size() < 4 || tokens[0] != "resident")
            return {};

        const auto resident = (double) tokens[1].getLargeIntValue() / mib;

        if (! best.ok || resident < best.residentMiB)
            best = { resident, (double) tokens[3].getLargeIntValue() / mib, true };
    }

    return best;
}
} // namespace

static void BM_ResidentMemory (benchmark::State& state)
{
    const auto samples = juce::File (ZORV_GENERATED_DIR).getChildFile ("demo/Samples");
    Resident juceOnly, processor, prepared, pack;

    for (auto _ : state)
    {
        juceOnly = probe ({ "juce" });
        processor = probe ({ "processor" });
        prepared = probe ({ "prepared" });
        pack = probe ({ "pack", samples.getFullPathName() });
    }

    if (! (juceOnly.ok && processor.ok && prepared.ok))
    {
        state.SkipWithError ("the probe did not run");
        return;
    }

    state.counters["juce_MiB"] = juceOnly.residentMiB;
    state.counters["no_pack_MiB"] = processor.residentMiB;
    state.counters["no_pack_above_juce_MiB"] = processor.residentMiB - juceOnly.residentMiB;
    state.counters["prepared_above_juce_MiB"] = prepared.residentMiB - juceOnly.residentMiB;

    if (pack.ok && pack.preloadMiB > 0.0)
    {
        state.counters["demo_pack_MiB"] = pack.residentMiB;
        state.counters["demo_preload_MiB"] = pack.preloadMiB;
        state.counters["demo_above_preload_MiB"] = pack.residentMiB - pack.preloadMiB;
        state.counters["demo_above_preload_and_juce_MiB"] = pack.residentMiB - pack.preloadMiB - juceOnly.residentMiB;
    }
}
BENCHMARK (BM_ResidentMemory)->Iterations (1)->Unit (benchmark::kMillisecond);
