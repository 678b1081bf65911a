#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace
{

/** A kit of long samples with encoded content (every frame different), at the output rate. */
EngineFixture::KitSpec longKit (std::int64_t frames = 200000)
{
    EngineFixture::KitSpec spec;
    spec.numFrames = frames;
    spec.sampleRate = 48000;
    spec.channelValues.clear();
    return spec;
}

struct Hit
{
    int block, lane, articulation;
};

/** Renders `total` samples in blocks, auditioning each hit at the start of its block and calling
    afterBlock with the block's number once it has rendered; returns the main output's left channel. */
template <typename AfterBlock>
std::vector<float> playHits (EngineFixture& f, const std::vector<Hit>& hits, int total, int blockSize,
                             AfterBlock&& afterBlock)
{
    std::vector<float> out;

    for (int block = 0; block * blockSize < total; ++block)
    {
        for (const auto& h : hits)
            if (h.block == block)
                f.processor().auditionQueue.push ({ h.lane, 127, h.articulation, 0.0f, 0.0f });

        auto& buffer = f.getRenderer().renderBlock (blockSize);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        afterBlock (block);
    }

    return out;
}

/** Renders `total` samples with auditions at block starts. Real-time renders serve the chunk
    requests only between blocks, and only from `serveFromBlock` on, so what the voices asked for
    is all they get. Offline renders read missing chunks themselves. */
std::vector<float> renderWithHits (bool offline, const std::vector<Hit>& hits, int total, float laneTune = 0.0f,
                                   int serveFromBlock = 0, int blockSize = 512)
{
    const int BLOCK = blockSize;
    EngineFixture f (48000.0, BLOCK);
    f.loadKit (longKit());
    auto& p = f.processor();
    p.streamingManager.shutdown(); // no streaming thread: this test decides when requests are served
    p.setNonRealtime (offline);
    f.setParameter ("tune_5", laneTune);
    f.setParameter ("volume_5", 0.1f); // well below the limiter, which would remember loud passages

    return playHits (f, hits, total, BLOCK, [&] (int block) {
        if (! offline && block + 1 >= serveFromBlock)
            p.streamingManager.serveAllRequests();
    });
}

/** The same hits with every chunk of every sound resident before the first block. */
std::vector<float> renderResident (const std::vector<Hit>& hits, int total, float laneTune = 0.0f, int blockSize = 512)
{
    const int BLOCK = blockSize;
    EngineFixture f (48000.0, BLOCK);
    f.loadKit (longKit());
    auto& p = f.processor();
    p.streamingManager.shutdown();
    f.setParameter ("tune_5", laneTune);
    f.setParameter ("volume_5", 0.1f); // well below the limiter, which would remember loud passages

    for (int a = 0; a < 3; ++a)
    {
        const auto sample = p.sampleManager.getSample (5, a, 127);
        for (std::int64_t frame = 0; frame < sample.numFrames; frame += StreamingManager::chunkFrames)
            sample.sound->loadAndGetChunk (frame);
    }

    return playHits (f, hits, total, BLOCK, [] (int) {});
}

int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return (int) i;
    return a.size() == b.size() ? -1 : (int) std::min (a.size(), b.size());
}
} // namespace

//==============================================================================
TEST (VoiceStreaming, StreamedRendersEqualFullyResidentOnes)
{
    // The ride "Normal" over three chunk boundaries, at the sample's pitch and pitched up.
    const std::vector<Hit> hits { { 0, 5, 2 } };
    const int total = 150000;

    for (float tune : { 0.0f, 0.1f })
    {
        SCOPED_TRACE (tune);
        const auto reference = renderResident (hits, total, tune);
        EXPECT_EQ (firstDifference (renderWithHits (true, hits, total, tune), reference), -1) << "offline";
        EXPECT_EQ (firstDifference (renderWithHits (false, hits, total, tune), reference), -1) << "real time";
    }
}

TEST (VoiceStreaming, LongChokeFadeKeepsStreaming)
{
    // A ride "Bell" at 60416 gives the ringing "Normal" an 88200-sample fade that reaches past
    // frame 131072, a chunk the voice had not asked for before it began to choke.
    const std::vector<Hit> hits { { 0, 5, 2 }, { 118, 5, 0 } };
    const int total = 160000;
    const auto reference = renderResident (hits, total);
    EXPECT_EQ (firstDifference (renderWithHits (false, hits, total), reference), -1);
}

TEST (VoiceStreaming, MissingChunkPlaysSilenceAndKeepsTime)
{
    // Nothing is served before block 30: past the preload the voice is silent, yet from block 30
    // on it plays exactly what it would have played there, tighten envelope included. With blocks
    // of 500 the preload ends inside a block.
    for (int blockSize : { 512, 500 })
    {
        SCOPED_TRACE (blockSize);
        const std::vector<Hit> hits { { 0, 5, 2 } };
        const int total = 40 * blockSize;
        const auto reference = renderResident (hits, total, 0.0f, blockSize);
        const auto streamed = renderWithHits (false, hits, total, 0.0f, 30, blockSize);
        const int preloadEnd = (int) StreamingManager::preloadFrames;

        EXPECT_EQ (firstDifference (streamed, reference), preloadEnd);
        for (int i = preloadEnd; i < 30 * blockSize; ++i)
            ASSERT_EQ (streamed[(size_t) i], 0.0f) << i;
        for (int i = 30 * blockSize; i < total; ++i)
            ASSERT_EQ (streamed[(size_t) i], reference[(size_t) i]) << i;
    }
}
