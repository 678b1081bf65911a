#include "samples/SampleManager.h"
#include "packwriter/SamplePackWriter.h"
#include "engine/VoicePool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

/*  Voices alone: the render of the voice pool into the lane buffers, 512-sample blocks at 48 kHz,
    with 16, 64 and 200 voices sounding from fully resident samples (three microphone pairs, the
    tighten envelope running, no fades after the first block). Pitch ratio 1 takes the whole-frame
    path of vector adds; any other ratio interpolates every sample.

    Reported as ratios measured in the run: meanBlock and worstBlock are the render time of one
    block as a fraction of the block's period (10.7 ms), so 0.05 means the voices take 5 % of the
    time the audio device allows.
*/
namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr std::int64_t sampleFrames = 1 << 20; // about 22 s at 48 kHz

struct ResidentKit
{
    ResidentKit()
    {
        SamplePackWriter writer;
        writer.addEntry (SamplePackWriter::makeEntryName ("1 Kick", "Bench", "Kick", "", 1, 1), sampleFrames, 6, 48000);
        file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zorv_bench", ".kpak");
        writer.writeTo (file);

        auto pack = std::make_shared<SamplePack>();
        pack->open (file);
        library.getSampleStartOffsetMs = [] { return 0; };
        library.loadFromPacks ({ pack });

        sample = library.getSample (0, 0, 127);
        for (std::int64_t frame = 0; frame < sampleFrames; frame += StreamingManager::chunkFrames)
            sample.sound->loadAndGetChunk (frame);
    }

    ~ResidentKit()
    {
        sample = {};
        file.deleteFile();
    }

    juce::File file;
    StreamingManager streaming;
    SampleManager library { streaming };
    SampleManager::SampleRef sample;
};

ResidentKit& kit()
{
    static ResidentKit instance;
    return instance;
}

void startVoices (VoicePool& pool, int count, double pitchRatio)
{
    pool.cutAll();

    for (int i = 0; i < count; ++i)
    {
        VoicePool::HitSettings hit;
        hit.lane = i % DrumConstants::NUM_LANES;
        hit.velocity = 100;
        hit.pitchRatio = pitchRatio;
        hit.outputSampleRate = sampleRate;
        auto sample = kit().sample;
        pool.start (pool.allocate(), std::move (sample), hit);
    }
}

void BM_Voices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const double pitchRatio = state.range (1) == 0 ? 1.0 : 1.0594630943592953; // a semitone up

    auto pool = std::make_unique<VoicePool>();
    std::array<VoicePool::LaneTargets, DrumConstants::NUM_LANES> targets;
    for (auto& t : targets)
        t = { 0.19f, 0.19f, 0.19f, 0.8f, 0.1f };
    pool->prepare (960, targets);

    juce::AudioBuffer<float> laneBuffers (DrumConstants::NUM_LANES * 2, VoicePool::MAX_RENDER_SAMPLES);
    VoicePool::LaneOutput output;
    VoicePool::RenderSettings settings;
    settings.numSamples = blockSize;
    settings.outputSampleRate = sampleRate;
    settings.laneCalibrationGain.fill (1.0f);

    startVoices (*pool, numVoices, pitchRatio);
    pool->render (settings, laneBuffers, output); // past the fade-in

    const double period = blockSize / sampleRate;
    double busy = 0.0, worst = 0.0;
    std::int64_t blocks = 0;

    for (auto _ : state)
    {
        if (pool->countInUse() < numVoices || blocks % 1500 == 1499)
        {
            state.PauseTiming();
            startVoices (*pool, numVoices, pitchRatio);
            pool->render (settings, laneBuffers, output);
            state.ResumeTiming();
        }

        const auto start = Clock::now();
        pool->render (settings, laneBuffers, output);
        const double seconds = std::chrono::duration<double> (Clock::now() - start).count();

        busy += seconds;
        worst = std::max (worst, seconds);
        ++blocks;
        benchmark::DoNotOptimize (laneBuffers.getReadPointer (0));
    }

    state.counters["meanBlock"] = busy / (double) blocks / period;
    state.counters["worstBlock"] = worst / period;
    state.counters["perVoice"] = busy / (double) blocks / period / numVoices;
}
} // namespace

BENCHMARK (BM_Voices)
    ->ArgNames ({ "voices", "pitched" })
    ->Args ({ 16, 0 })
    ->Args ({ 16, 1 })
    ->Args ({ 64, 0 })
    ->Args ({ 64, 1 })
    ->Args ({ 200, 0 })
    ->Args ({ 200, 1 })
    ->Unit (benchmark::kMicrosecond);
