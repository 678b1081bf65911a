/*
 * Checks how reverb impulses are loaded and how a loaded set reaches the audio side. The loader
 * tests write WAV files to a temporary folder, load them into a ReverbSet and play a unit impulse
 * through its engines, comparing the response and the partition count. The hand-over tests step
 * through the protocol: a block posts a request, the loader claims it for the set that is not
 * active, and completing the claim switches that set in. beginBlock and endBlock mark a set as in
 * use, which holds a claim back. The last test runs this path against a real audio thread.
 */
#include "support/EngineFixture.h"
#include "support/OfflineRender.h"
#include "engine/ReverbSets.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** Writes a float WAV file into a temporary folder that lives as long as the object. */
struct TempWav
{
    TempWav (const std::vector<std::vector<float>>& channels, double fileRate)
    {
        folder.createDirectory();
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        // A depth of 32 bits makes JUCE write float samples, so values come back without integer
        // rounding. The writer owns the stream from here, and its destruction at the end of the
        // constructor completes the file before a test reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.release(), fileRate, (unsigned) channels.size(), 32, {}, 0));
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
        for (size_t ch = 0; ch < channels.size(); ++ch)
            buffer.copyFrom ((int) ch, 0, channels[ch].data(), (int) channels[ch].size());
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    ~TempWav() { folder.deleteRecursively(); }

    // Declared before file, whose initialiser needs it: members are built in declaration order.
    juce::File folder = uniqueTempFolder ("zorv_ir");
    juce::File file = folder.getChildFile ("ir.wav");
};

/** The impulse response a set plays: an impulse through its left engine, after the latency. */
std::vector<float> playedResponse (ReverbConvolution& engine, int length)
{
    // Runs the engine for length plus latency samples and drops the first latencySamples outputs,
    // so out[0] answers the impulse itself and the result has exactly length values. The tests
    // play an engine once per load attempt; a second run could still carry the tail of the first.
    std::vector<float> out;
    for (int i = 0; i < length + ReverbConvolution::latencySamples; ++i)
    {
        const auto y = engine.processed (i == 0 ? 1.0f : 0.0f);
        if (i >= ReverbConvolution::latencySamples)
            out.push_back (y);
    }
    return out;
}

std::vector<float> decayingNoise (int length)
{
    std::vector<float> ir ((size_t) length);
    // The fixed seed gives the same noise on each run. Samples start within 0.5 of zero and shrink
    // by a factor e every 800 samples.
    juce::Random random (11);
    for (int i = 0; i < length; ++i)
        ir[(size_t) i] = (random.nextFloat() - 0.5f) * std::exp (-(float) i / 800.0f);
    return ir;
}

} // namespace

//==============================================================================
TEST (ReverbLoader, PartitionCountFollowsTheUsedLength)
{
    // The results fit a division by 2048, rounded up and held to 1..128: 197105 / 2048 = 96.2
    // gives 97, 4154 / 2048 = 2.03 gives 3, 382503 would need 187 and is capped, and an empty
    // response still gets one partition.
    EXPECT_EQ (ReverbSets::partitionsFor (197105), 97);
    EXPECT_EQ (ReverbSets::partitionsFor (4154), 3);
    EXPECT_EQ (ReverbSets::partitionsFor (382503), 128);
    EXPECT_EQ (ReverbSets::partitionsFor (0), 1);
}

TEST (ReverbLoader, RateConversionKeepsTheResponseAndScalesByTheRatio)
{
    const auto ir = decayingNoise (6000);
    const TempWav wav ({ ir }, 44100.0);
    auto set = std::make_unique<ReverbSet>();

    // Within 1 Hz of the file's rate: used as read. Mono fills both channels.
    ASSERT_TRUE (ReverbSets::loadImpulse (*set, { {}, wav.file.getFullPathName() }, 44100.9));
    const auto asRead = playedResponse (set->left, 6000);
    for (size_t i = 0; i < ir.size(); ++i)
        ASSERT_NEAR (asRead[i], ir[i], 1.0e-5f) << i;
    EXPECT_EQ (playedResponse (set->right, 6000), asRead);

    // At 96 kHz: ratio 0.459375, which also scales the samples, so the sum is kept.
    ASSERT_TRUE (ReverbSets::loadImpulse (*set, { {}, wav.file.getFullPathName() }, 96000.0));
    const double ratio = 44100.0 / 96000.0;
    // 6000 / 0.459375 = 13061.2, so 13061 samples are expected, which need 7 partitions. Ten more
    // are played to take in what lies just past the end.
    const auto newLength = (int) std::nearbyint (6000.0 / ratio);
    const auto converted = playedResponse (set->left, newLength + 10);

    EXPECT_NEAR (converted[0], ir[0] * ratio, 1.0e-5);
    double sumIn = 0.0, sumOut = 0.0;
    for (auto x : ir)
        sumIn += x;
    for (auto x : converted)
        sumOut += x;
    // The converted response has about 2.18 times as many samples, so without the scaling its sum
    // would grow by that factor. The fixed 0.001 keeps the tolerance usable if the noise happens
    // to sum to nearly zero.
    EXPECT_NEAR (sumOut, sumIn, std::abs (sumIn) * 0.02 + 1.0e-3);
    EXPECT_EQ (set->getNumPartitions(), ReverbSets::partitionsFor (newLength));

    // 44102 Hz is more than 1 Hz away: converted.
    ASSERT_TRUE (ReverbSets::loadImpulse (*set, { {}, wav.file.getFullPathName() }, 44102.0));
    // The ratio 44100 / 44102 = 0.99995 is enough to change the first sample, so a difference
    // shows that the conversion ran.
    EXPECT_NE (playedResponse (set->left, 10)[0], ir[0]);
}

TEST (ReverbLoader, TailBelowTheThresholdIsTrimmed)
{
    std::vector<float> ir (5000, 1.0e-5f); // inaudible throughout but for one sample
    ir[2100] = 0.25f;
    const TempWav wav ({ ir, ir }, 48000.0);
    auto set = std::make_unique<ReverbSet>();

    ASSERT_TRUE (ReverbSets::loadImpulse (*set, { {}, wav.file.getFullPathName() }, 48000.0));
    // The last sample above the threshold has index 2100, so 2101 samples are kept, which need two
    // partitions. All 5000 would need three.
    EXPECT_EQ (set->getNumPartitions(), 2);
}

TEST (ReverbLoader, FailuresLeaveTheSetSilent)
{
    auto set = std::make_unique<ReverbSet>();
    const auto ir = decayingNoise (3000);
    const TempWav wav ({ ir }, 48000.0);
    ASSERT_TRUE (ReverbSets::loadImpulse (*set, { {}, wav.file.getFullPathName() }, 48000.0));

    const TempWav silent ({ std::vector<float> (3000, 0.0f) }, 48000.0);
    const juce::File notWav = silent.folder.getChildFile ("not.wav");
    notWav.replaceWithText ("RIFF but not really");

    const ReverbSets::Source failures[] = {
        { "No_such_resource_wav", {} },
        { {}, notWav.getFullPathName() },
        { {}, silent.file.getFullPathName() },
    };

    for (const auto& source : failures)
    {
        // A good response goes in before each failure, so the silence below can't come from a set
        // that was empty anyway.
        ASSERT_TRUE (ReverbSets::loadImpulse (*set, { {}, wav.file.getFullPathName() }, 48000.0));
        EXPECT_FALSE (ReverbSets::loadImpulse (*set, source, 48000.0));
        // A source that can't be read leaves the full 128 partitions, while a readable but silent
        // file is trimmed down to the minimum of one.
        EXPECT_EQ (set->getNumPartitions(), source.filePath == silent.file.getFullPathName() ? 1 : 128);
        for (auto y : playedResponse (set->left, 4096))
            ASSERT_EQ (y, 0.0f);
    }
}

TEST (ReverbLoader, EveryEmbeddedImpulseLoads)
{
    OfflineRenderer renderer (juce::AudioProcessor::wrapperType_Standalone, 48000.0, 512);
    const auto& list = renderer.getProcessor().irList;
    ASSERT_EQ (list.size(), 9u);

    auto set = std::make_unique<ReverbSet>();
    for (const auto& entry : list)
    {
        EXPECT_TRUE (ReverbSets::loadImpulse (*set, { entry.resourceName, entry.filePath }, 48000.0)) << entry.displayName;
        EXPECT_GE (set->getNumPartitions(), 1);
    }
}

//==============================================================================
TEST (ReverbHandOver, RequestsAreTakenIntoTheOtherSetAndSwitchedInWhole)
{
    // No impulse data is loaded here: the test plays both roles on one thread and checks the
    // bookkeeping alone.
    auto sets = std::make_unique<ReverbSets>();
    sets->getSet (0); // made, as the load that set irReady would have
    sets->loadedIR.store (2);
    sets->irReady.store (true);

    sets->requestImpulse (2);
    EXPECT_EQ (sets->requestedIR.load(), -1); // already loaded: no request
    sets->requestImpulse (5);
    EXPECT_EQ (sets->requestedIR.load(), 5);

    // Claiming takes the request out of requestedIR, which returns to -1, picks the set that is
    // not active (1, as 0 is playing) and raises irLoading until completeRequest.
    const auto claim = sets->claimRequest();
    ASSERT_TRUE (claim.has_value());
    EXPECT_EQ (claim->irIndex, 5);
    EXPECT_EQ (claim->setIndex, 1);
    EXPECT_TRUE (sets->irLoading.load());

    // While the load runs nothing new is recorded, and the audio thread keeps the old set.
    sets->requestImpulse (7);
    EXPECT_EQ (sets->requestedIR.load(), -1);
    ASSERT_NE (sets->sets[0], nullptr);
    EXPECT_EQ (sets->beginBlock(), sets->sets[0].get());
    sets->endBlock();

    sets->completeRequest (*claim);
    EXPECT_EQ (sets->activeReverbSet.load(), 1);
    EXPECT_EQ (sets->loadedIR.load(), 5);
    EXPECT_FALSE (sets->irLoading.load());

    // The value chosen meanwhile is requested by the next block.
    sets->requestImpulse (7);
    EXPECT_EQ (sets->requestedIR.load(), 7);
}

TEST (ReverbHandOver, TheLoaderNeverFillsTheSetABlockStillPlays)
{
    auto sets = std::make_unique<ReverbSets>();
    sets->getSet (0);
    sets->irReady.store (true);

    // A long block takes set 0...
    auto* playing = sets->beginBlock();
    ASSERT_NE (playing, nullptr);
    EXPECT_EQ (playing, sets->sets[0].get());

    // ...meanwhile a load completes into set 1 and the next request targets set 0 again.
    sets->requestImpulse (3);
    const auto first = sets->claimRequest();
    ASSERT_TRUE (first.has_value());
    sets->completeRequest (*first);
    sets->requestImpulse (4);

    EXPECT_FALSE (sets->claimRequest().has_value()); // set 0 is still in use: wait
    EXPECT_EQ (sets->requestedIR.load(), 4);

    sets->endBlock();
    const auto second = sets->claimRequest();
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (second->setIndex, 0);
}

TEST (ReverbHandOver, ProcessorSwitchesImpulsesThroughTheLoaderTick)
{
    OfflineRenderer renderer (juce::AudioProcessor::wrapperType_Standalone, 44100.0, 512);
    auto& p = renderer.getProcessor();
    EXPECT_EQ (p.reverbSets.loadedIR.load(), 0);
    EXPECT_TRUE (p.reverbSets.irReady.load());
    const auto before = p.reverbSets.activeReverbSet.load();

    // Only the set preparation filled holds engines; the other is made by the first switch.
    EXPECT_NE (p.reverbSets.findSet (before), nullptr);
    EXPECT_EQ (p.reverbSets.findSet (1 - before), nullptr);

    auto* type = p.parameters.getParameter ("reverbType");
    type->setValueNotifyingHost (type->convertTo0to1 (3.0f));
    renderer.renderBlock (512);
    EXPECT_EQ (p.reverbSets.requestedIR.load(), 3);

    // Claims, loads and completes on the calling thread, so the switch can be checked as soon as
    // it returns.
    p.serviceImpulseRequest();
    EXPECT_EQ (p.reverbSets.loadedIR.load(), 3);
    EXPECT_EQ (p.reverbSets.activeReverbSet.load(), 1 - before);
    EXPECT_EQ (p.reverbSets.requestedIR.load(), -1);
    EXPECT_NE (p.reverbSets.findSet (1 - before), nullptr);

    // Back to the first one: loaded again, into the other set.
    type->setValueNotifyingHost (type->convertTo0to1 (0.0f));
    renderer.renderBlock (512);
    p.serviceImpulseRequest();
    EXPECT_EQ (p.reverbSets.loadedIR.load(), 0);
    EXPECT_EQ (p.reverbSets.activeReverbSet.load(), before);
}

//==============================================================================
TEST (ReverbSwitchStress, ImpulseSwitchesWhileBlocksRender)
{
    EngineFixture f (48000.0, 512);
    f.loadKit();
    f.setEveryStageOn();
    auto& p = f.processor();
    p.playRequestBar = 0;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);

    std::thread audio ([&] {
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            p.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    auto* type = p.parameters.getParameter ("reverbType");
    int last = 0;

    for (int i = 0; i < 12; ++i)
    {
        // Steps of 5 modulo 9 give 3, 8, 4, 0, 5, 1, 6, 2, 7 and then 3, 8, 4: all nine impulses
        // come up and no two neighbours match, so each round asks for a real change.
        last = (i * 5 + 3) % 9;
        type->setValueNotifyingHost (type->convertTo0to1 ((float) last));

        // Give the audio thread a few blocks to post the request, then run loader ticks.
        for (int tick = 0; tick < 20; ++tick)
        {
            // The counter rises after a block ends, so the first rise may belong to a block that
            // began before the parameter changed. The second block began after the change and can
            // see the new value.
            const auto seen = blocks.load();
            while (blocks.load() < seen + 2)
                std::this_thread::yield();
            p.serviceImpulseRequest();
        }
    }

    stop.store (true);
    audio.join();

    // The last choice is loaded in the end.
    juce::MidiBuffer noMidi;
    p.processBlock (buffer, noMidi);
    p.serviceImpulseRequest();
    EXPECT_EQ (p.reverbSets.loadedIR.load(), last);
    EXPECT_FALSE (p.reverbSets.irLoading.load());

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}
