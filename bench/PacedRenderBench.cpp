#include "engine/PluginProcessor.h"
#include "BenchKit.h"
#include "support/AllocationCounter.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sys/resource.h>
#include <time.h>
#include <vector>

/*  The dense beat rendered as a host would: 64-sample blocks at 48 kHz, each started at its
    period's deadline (the thread sleeps in between, so caches, the streaming thread and the other
    threads behave as they do live). Arg 1: every lane stage and master effect on; Arg 0: all off.
    BM_PacedSpinReference paces a fixed spin the same way: the reference for what the machine adds
    by itself.

    Reported against the block period: worstBlock, meanBlock and p999Block (a block's processing
    time over its period), blocksOverHalf (blocks over half a period), worstAtSeconds (when the
    worst block came); the heap allocations made inside processBlock (should be 0); what the kernel
    counted inside all blocks and inside the worst one (page faults; waits, i.e. the thread blocked
    on a lock or a system call; preemptions); and whether the thread got a real-time scheduling
    class (realtime = 1; else preemption by other work shows as noise).
*/

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 64;
constexpr double renderSeconds = 60.0;

/** What the kernel counted for this thread: page faults, waits (voluntary switches: a lock or a
    system call that blocked) and preemptions (involuntary switches). */
struct ThreadCounts
{
    long faults = 0, waits = 0, preemptions = 0;

    static ThreadCounts now()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return { usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw, usage.ru_nivcsw };
    }

    ThreadCounts operator- (const ThreadCounts& o) const { return { faults - o.faults, waits - o.waits, preemptions - o.preemptions }; }
    ThreadCounts& operator+= (const ThreadCounts& o)
    {
        faults += o.faults;
        waits += o.waits;
        preemptions += o.preemptions;
        return *this;
    }
};

void addNanoseconds (timespec& t, long ns)
{
    t.tv_nsec += ns;

    while (t.tv_nsec >= 1000000000L)
    {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

/** Per-block figures of one paced run. */
struct PacedRun
{
    std::vector<double> costs; // processing time over the period, per block
    ThreadCounts inBlocks, inWorst;
    int worstIndex = 0;
    bool realtime = false;
};

/** Calls block() at every period's deadline for renderSeconds on this thread, timing each call. */
template <typename Block>
PacedRun runPaced (Block&& block)
{
    const auto numBlocks = (int) (renderSeconds * rate / blockSize);
    const auto periodNs = (long) (blockSize / rate * 1.0e9);
    PacedRun run;
    run.costs.resize ((size_t) numBlocks);
    const ScopedAudioThreadClass audioThread;
    run.realtime = audioThread.realtime;

    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);

    for (int b = 0; b < numBlocks; ++b)
    {
        addNanoseconds (deadline, periodNs);
        clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);

        const auto countsBefore = ThreadCounts::now();
        const auto start = std::chrono::steady_clock::now();
        block();
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        const auto counts = ThreadCounts::now() - countsBefore;

        auto& cost = run.costs[(size_t) b];
        cost = seconds * rate / blockSize;
        run.inBlocks += counts;

        if (b == 0 || cost > run.costs[(size_t) run.worstIndex])
        {
            run.worstIndex = b;
            run.inWorst = counts;
        }
    }

    return run;
}

void report (benchmark::State& state, const PacedRun& run)
{
    auto sorted = run.costs;
    std::sort (sorted.begin(), sorted.end());
    double sum = 0.0;

    for (auto c : sorted)
        sum += c;

    state.counters["worstBlock"] = sorted.back();
    state.counters["p999Block"] = sorted[(size_t) ((double) (sorted.size() - 1) * 0.999)];
    state.counters["meanBlock"] = sum / (double) sorted.size();
    state.counters["blocksOverHalf"] = (double) std::count_if (sorted.begin(), sorted.end(), [] (double c) { return c > 0.5; });
    state.counters["worstAtSeconds"] = run.worstIndex * blockSize / rate;
    state.counters["faultsInBlocks"] = (double) run.inBlocks.faults;
    state.counters["waitsInBlocks"] = (double) run.inBlocks.waits;
    state.counters["preemptedInBlocks"] = (double) run.inBlocks.preemptions;
    state.counters["faultsInWorst"] = (double) run.inWorst.faults;
    state.counters["waitsInWorst"] = (double) run.inWorst.waits;
    state.counters["preemptedInWorst"] = (double) run.inWorst.preemptions;
    state.counters["realtime"] = run.realtime ? 1.0 : 0.0;
}

void BM_PacedDenseBeat64 (benchmark::State& state)
{
    const bool everything = state.range (0) != 0;

    ScopedPackFolder folder;
    std::unique_ptr<PluginProcessor> p (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    p->setRateAndBufferSizeDetails (rate, blockSize);
    loadBenchKit (*p, folder, "paced.kpak", 19200, 48000);
    setDenseBeat (*p);

    const auto plate = std::find_if (p->irList.begin(), p->irList.end(),
                                     [] (const PluginProcessor::IREntry& e) { return e.displayName == "Plate"; });
    setParam (*p, "reverbType", (float) std::distance (p->irList.begin(), plate));
    setEverythingOn (*p, everything);
    p->prepareToPlay (rate, blockSize);
    p->playRequestBar.store (0);

    juce::AudioBuffer<float> buffer (p->getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    PacedRun run;

    for (auto _ : state)
    {
        run = runPaced ([&] {
            AllocationCounter::Scope scope;
            p->processBlock (buffer, midi);
            allocations += scope.count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        });

        state.SetIterationTime (renderSeconds);
    }

    report (state, run);
    state.counters["allocations"] = (double) allocations;

    p->releaseResources();
    p->voicePool.cutAll();
}

/** The reference: the same pacing around a block that only spins for a fixed fraction of the
    period, touching no memory and taking no lock. Its worst block is what the machine itself
    (interrupts, other virtual machines, the scheduler) adds; a render's worst block beyond it is
    the engine's. */
void BM_PacedSpinReference (benchmark::State& state)
{
    const auto spin = std::chrono::nanoseconds ((long) (0.1 * blockSize / rate * 1.0e9));
    PacedRun run;

    for (auto _ : state)
    {
        run = runPaced ([&] {
            const auto until = std::chrono::steady_clock::now() + spin;

            while (std::chrono::steady_clock::now() < until)
            {
            }
        });

        state.SetIterationTime (renderSeconds);
    }

    report (state, run);
}
} // namespace

BENCHMARK (BM_PacedSpinReference)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_PacedDenseBeat64)->Arg (0)->Arg (1)->ArgName ("everyEffect")->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
