#pragma once

#include "engine/PluginProcessor.h"
#include "packwriter/SamplePackWriter.h"
#include "support/ScopedPresetsRoot.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <pthread.h>
#include <sched.h>

/** A kit of one variation per lane, every articulation `numFrames` long at `sampleRate`, written
    into the folder as `fileName` and loaded into the processor's library with every round robin. */
inline void loadBenchKit (PluginProcessor& p, const ScopedPackFolder& folder, const juce::String& fileName,
                          std::int64_t numFrames, std::uint32_t sampleRate)
{
    static const char* const drums[DrumConstants::NUM_LANES] = { "Kick", "Snare", "Hat", "Tom", "Tom",
                                                                 "Ride", "Crash", "Perc", "Perc", "Perc" };
    SamplePackWriter writer;
    std::map<juce::String, int> added;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        for (int a = 0; a < DrumConstants::NUM_LANE_ARTICULATIONS[lane]; ++a)
        {
            const juce::String articulation = DrumConstants::NUM_LANE_ARTICULATIONS[lane] == 1
                                                  ? juce::String()
                                                  : juce::String (DrumConstants::LANE_ARTICULATION_NAMES[lane][a]);
            const auto name = SamplePackWriter::makeEntryName (SampleManager::LANE_FOLDER_PREFIXES[lane], "Bench",
                                                               drums[lane], articulation, 1, 1);
            if (added.count (name) == 0)
                added[name] = writer.addEntry (name, numFrames, 6, sampleRate);
        }
    }

    const auto file = folder.getFile (fileName);
    writer.writeTo (file);
    auto pack = std::make_shared<SamplePack>();
    pack->open (file);
    p.devSettings.sampleStartOffsetMs = 0;
    p.sampleManager.loadFromPacks ({ pack });
    p.sampleManager.loadRemainingRoundRobinsNow();
}

//==============================================================================
// The beat and settings the engine benches render.

inline void setParam (PluginProcessor& p, const juce::String& id, float value)
{
    if (auto* param = p.parameters.getParameter (id))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** All ten lanes on 16 steps per bar, the hi-hat in four substeps: in the first bar, or in every bar. */
inline void setDenseBeat (PluginProcessor& p, bool everyBar = false)
{
    for (auto& bar : p.pattern)
    {
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            auto& pattern = bar.lanes[lane];
            pattern.numSteps = 16;

            for (int step = 0; step < 16; ++step)
            {
                const int substeps = lane == 2 ? 4 : 1;
                pattern.numSubsteps[step] = substeps;

                for (int sub = 0; sub < substeps; ++sub)
                    pattern.steps[step][sub].velocity = 0.9f;
            }
        }

        if (! everyBar)
            break;
    }
}

inline void setEverythingOn (PluginProcessor& p, bool on)
{
    setParam (p, "saturation", on ? 0.6f : 0.0f);
    setParam (p, "flanger", on ? 0.5f : 0.0f);
    setParam (p, "distress", on ? 0.5f : 0.0f);
    setParam (p, "reverb", on ? 0.6f : 0.0f);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const juce::String digit (lane);
        setParam (p, "reverbLane_" + digit, on ? 0.5f : 0.0f);
        setParam (p, "eqLow_" + digit, on ? 0.4f : 0.0f);
        setParam (p, "eqMid_" + digit, on ? -0.3f : 0.0f);
        setParam (p, "eqHi_" + digit, on ? 0.2f : 0.0f);
        setParam (p, "attack_" + digit, on ? 0.8f : 0.5f);
        setParam (p, "sustain_" + digit, on ? 0.3f : 0.5f);
    }

    p.devSettings.dspBypass.reverb.store (! on);
    p.devSettings.dspBypass.limiter.store (! on);
}

/** The demo pack and factory presets the build generated. */
inline juce::File demoSamplesFolder() { return juce::File (ZORV_GENERATED_DIR).getChildFile ("demo/Samples"); }

/** Whether the build generated the demo pack; when not, the benchmark is skipped with a reason. */
inline bool demoContentGenerated (benchmark::State& state)
{
    if (demoSamplesFolder().getChildFile ("samples.kpak").existsAsFile())
        return true;

    state.SkipWithError ("no demo pack");
    return false;
}

/** Copies the factory kits and beats into a temporary presets root and points it at the demo pack,
    so that a processor made next starts with the demo kit and beat. */
inline void useDemoContent (ScopedPresetsRoot& root)
{
    const auto presets = juce::File (ZORV_GENERATED_DIR).getChildFile ("content/presets");

    for (const auto* folder : { "Kits", "Beats" })
        presets.getChildFile (folder).copyDirectoryTo (root.getFolder().getChildFile (folder));

    root.pointSamplesAt (demoSamplesFolder());
}

/** Waits until the processor's start-up kit and beat are in, with every round robin loaded. */
inline void waitForStartupContent (PluginProcessor& p)
{
    if (p.loaderThread != nullptr)
        p.loaderThread->waitForThreadToExit (120000);

    p.sampleManager.loadRemainingRoundRobinsNow();
}

//==============================================================================
/** Puts the calling thread in the real-time class a host gives its audio thread, for the scope
    (when the system allows it; `realtime` says whether it did). Without it the render competes
    with the engine's own threads as an equal: a streaming read woken from the render thread may be
    placed on the render's core and share it for whole scheduler ticks, which no host's audio
    thread sees. */
struct ScopedAudioThreadClass
{
    ScopedAudioThreadClass()
    {
        sched_param param {};
        param.sched_priority = 80;
        realtime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
    }

    ~ScopedAudioThreadClass()
    {
        if (realtime)
        {
            sched_param param {};
            pthread_setschedparam (pthread_self(), SCHED_OTHER, &param);
        }
    }

    ScopedAudioThreadClass (const ScopedAudioThreadClass&) = delete;
    ScopedAudioThreadClass& operator= (const ScopedAudioThreadClass&) = delete;

    bool realtime = false;
};
