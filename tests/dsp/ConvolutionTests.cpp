#include "dsp/Convolution.h"

#include "support/AllocationCounter.h"
#include "support/DspFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 2048;
constexpr int latency = ReverbConvolution::latencySamples;

/** Noise with a decaying envelope, like a reverb tail. */
std::vector<float> decayingNoise (int length, unsigned seed)
{
    auto v = noise (length, seed);

    for (size_t i = 0; i < v.size(); ++i)
        v[i] *= std::exp (-3.0f * (float) i / (float) v.size());

    return v;
}

/** Output sample n of an ideal convolver with our latency, by direct summation. */
double referenceAt (const std::vector<float>& input, const std::vector<float>& ir, int n)
{
    const auto last = n - latency;
    double sum = 0.0;

    for (int m = 0; m < (int) ir.size() && m <= last; ++m)
        if (last - m < (int) input.size())
            sum += (double) ir[(size_t) m] * (double) input[(size_t) (last - m)];

    return sum;
}

std::vector<float> run (ReverbConvolution& engine, const std::vector<float>& input, int numOutputs)
{
    std::vector<float> out ((size_t) numOutputs);

    for (int n = 0; n < numOutputs; ++n)
        out[(size_t) n] = engine.processed (n < (int) input.size() ? input[(size_t) n] : 0.0f);

    return out;
}

double rms (const std::vector<float>& v)
{
    double sum = 0.0;

    for (auto s : v)
        sum += (double) s * s;

    return std::sqrt (sum / (double) std::max<size_t> (1, v.size()));
}

/** Silences whole input blocks, so that the engine has silent slots to skip. */
void silenceBlocks (std::vector<float>& input, std::initializer_list<int> blocks)
{
    for (auto b : blocks)
        std::fill (input.begin() + b * blockSize, input.begin() + (b + 1) * blockSize, 0.0f);
}
} // namespace

//==============================================================================
TEST (Convolution, UnitImpulseAtOffsetGivesAnExactDelay)
{
    // Offsets at partition boundaries, up to the last sample of the last partition.
    for (const auto offset : { 0, 1, 2047, 2048, 4095, 10000, ReverbConvolution::maxImpulseLength - 1 })
    {
        SCOPED_TRACE (offset);

        auto engine = std::make_unique<ReverbConvolution>();
        std::vector<float> ir ((size_t) offset + 1, 0.0f);
        ir.back() = 1.0f;
        engine->loadImpulseResponse (ir.data(), (int) ir.size());
        EXPECT_EQ (engine->getNumPartitions(), offset / blockSize + 1);

        // A few noisy blocks, then silence until the echo has passed.
        const auto input = noise (3 * blockSize + 100, 11);
        const auto output = run (*engine, input, (int) input.size() + offset + latency + blockSize);

        for (int n = 0; n < (int) output.size(); ++n)
        {
            const auto source = n - latency - offset;
            const auto expected = source >= 0 && source < (int) input.size() ? input[(size_t) source] : 0.0f;
            ASSERT_NEAR (output[(size_t) n], expected, 1.0e-5f) << "sample " << n;
        }
    }
}

TEST (Convolution, ShortImpulseMatchesDirectConvolutionAndSkipsSilentBlocks)
{
    auto engine = std::make_unique<ReverbConvolution>();
    const auto ir = decayingNoise (3000, 21); // two partitions, the second partly filled
    engine->loadImpulseResponse (ir.data(), (int) ir.size());
    ASSERT_EQ (engine->getNumPartitions(), 2);

    auto input = noise (8 * blockSize, 22);
    silenceBlocks (input, { 2, 5, 6 });

    const auto numOutputs = (int) input.size() + (int) ir.size() + latency + 200;
    std::vector<float> output ((size_t) numOutputs);
    std::vector<int> multiplies;
    multiplies.reserve (16);

    {
        AllocationCounter::Scope allocations;

        for (int n = 0; n < numOutputs; ++n)
        {
            output[(size_t) n] = engine->processed (n < (int) input.size() ? input[(size_t) n] : 0.0f);

            if (n % blockSize == blockSize - 1 && (int) multiplies.size() < 16)
                multiplies.push_back (engine->getLastMultiplyCount());
        }

        EXPECT_EQ (allocations.count(), 0u);
    }

    // Block b multiplies its own input with partition 0 and block b-1's with partition 1, each
    // only when that input block had sound.
    const std::vector<int> expectedMultiplies { 1, 2, 1, 1, 2, 1, 0, 1, 1, 0 };
    EXPECT_EQ (multiplies, expectedMultiplies);

    const auto tolerance = 1.0e-5 * rms (output) * std::sqrt ((double) ir.size()) + 1.0e-6;

    for (int n = 0; n < numOutputs; ++n)
        ASSERT_NEAR (output[(size_t) n], referenceAt (input, ir, n), tolerance) << "sample " << n;
}

TEST (Convolution, ProductsAreSpreadOverTheBlockInsteadOfBurstAtItsEnd)
{
    auto engine = std::make_unique<ReverbConvolution>();
    const auto ir = decayingNoise (ReverbConvolution::maxImpulseLength, 51);
    engine->loadImpulseResponse (ir.data(), (int) ir.size());
    const auto partitions = engine->getNumPartitions();
    ASSERT_EQ (partitions, 128);

    // Every slot filled with sound, so no product is skipped.
    const auto input = noise ((partitions + 1) * blockSize, 52);
    run (*engine, input, (int) input.size());
    ASSERT_EQ (engine->getLastMultiplyCount(), partitions);

    // The next block: no call adds more than one product, half the block has about half of them,
    // and the call that completes it adds only partition 0's.
    const auto more = noise (blockSize, 53);
    int before = engine->getPendingMultiplyCount();
    int mostInOneCall = 0;

    for (int n = 0; n < blockSize - 1; ++n)
    {
        engine->processed (more[(size_t) n]);
        const auto now = engine->getPendingMultiplyCount();
        mostInOneCall = std::max (mostInOneCall, now - before);
        before = now;

        if (n == blockSize / 2 - 1)
            EXPECT_NEAR (now, (partitions - 1) / 2, 1);
    }

    EXPECT_EQ (mostInOneCall, 1);
    EXPECT_EQ (before, partitions - 1);
    engine->processed (more.back());
    EXPECT_EQ (engine->getLastMultiplyCount(), partitions);
    EXPECT_EQ (engine->getPendingMultiplyCount(), 0);
}

TEST (Convolution, ANaNInTheInputIsNotTakenForSilence)
{
    // A block holding a NaN is processed like any block with sound, so the NaN shows at the output
    // instead of the block being skipped as silent.
    auto engine = std::make_unique<ReverbConvolution>();
    const float unit = 1.0f;
    engine->loadImpulseResponse (&unit, 1);

    std::vector<float> input ((size_t) blockSize, 0.0f);
    input[100] = std::numeric_limits<float>::quiet_NaN();
    const auto output = run (*engine, input, blockSize);

    EXPECT_EQ (engine->getLastMultiplyCount(), 1);
    EXPECT_TRUE (std::isnan (output.back())) << "the completed block's first sample carries the NaN";
}

TEST (Convolution, LongImpulseMatchesDirectConvolutionAcrossTheSlotWrap)
{
    auto engine = std::make_unique<ReverbConvolution>();
    const auto ir = decayingNoise (200000, 31); // 98 partitions
    engine->loadImpulseResponse (ir.data(), (int) ir.size());
    ASSERT_EQ (engine->getNumPartitions(), 98);

    // 150 blocks of input, more than the 128 slots, with silent stretches for the skipping.
    constexpr int numBlocks = 150;
    auto input = noise (numBlocks * blockSize, 32);
    silenceBlocks (input, { 3, 40, 41, 42, 97, 128, 129, 140 });

    const auto output = run (*engine, input, (int) input.size());

    // The direct sum costs 200000 products per sample, so check a sample spread: block edges
    // before and after the wrap, and a pseudo-random sprinkle.
    std::vector<int> checked;

    for (const auto block : { 1, 2, 4, 41, 98, 99, 127, 128, 129, 130, 141, numBlocks - 1 })
        for (const auto k : { 0, 1, blockSize / 2, blockSize - 2, blockSize - 1 })
            checked.push_back (block * blockSize + k);

    std::mt19937 generator (33);

    for (int i = 0; i < 20; ++i)
        checked.push_back (latency + (int) (generator() % (unsigned) (input.size() - latency)));

    double expectedPower = 0.0;

    for (const auto n : checked)
        expectedPower += std::pow (referenceAt (input, ir, n), 2.0);

    const auto tolerance = 2.0e-5 * std::sqrt (expectedPower / (double) checked.size());

    for (const auto n : checked)
        EXPECT_NEAR (output[(size_t) n], referenceAt (input, ir, n), tolerance) << "sample " << n;
}

TEST (Convolution, ResetEmptiesTheEngineAndLoadingAgainStartsAfresh)
{
    const auto ir = decayingNoise (5000, 41);
    const auto input = noise (6 * blockSize, 42);

    auto fresh = std::make_unique<ReverbConvolution>();
    fresh->loadImpulseResponse (ir.data(), (int) ir.size());
    const auto expected = run (*fresh, input, (int) input.size());

    auto used = std::make_unique<ReverbConvolution>();
    used->loadImpulseResponse (decayingNoise (9000, 43).data(), 9000);
    run (*used, noise (3 * blockSize + 77, 44), 3 * blockSize + 77);

    used->reset();
    EXPECT_EQ (used->getNumPartitions(), 128);
    EXPECT_EQ (used->getCurrentSlot(), 127);

    // Empty after the reset: any input gives silence, and silence costs no products.
    const auto silent = run (*used, input, (int) input.size());
    EXPECT_EQ (rms (silent), 0.0);

    used->reset();
    run (*used, std::vector<float> (2 * blockSize, 0.0f), 2 * blockSize);
    EXPECT_EQ (used->getLastMultiplyCount(), 0);

    used->reset();
    used->loadImpulseResponse (ir.data(), (int) ir.size());
    EXPECT_EQ (run (*used, input, (int) input.size()), expected);
}

TEST (Convolution, PartitionCountFollowsTheImpulseLength)
{
    struct Case
    {
        int length, partitions;
    };

    const Case cases[] = { { 0, 1 }, { 1, 1 }, { 2048, 1 }, { 2049, 2 }, { 4154, 3 }, { 197105, 97 }, { 262144, 128 }, { 382503, 128 } };

    auto engine = std::make_unique<ReverbConvolution>();
    std::vector<float> ir (382503, 0.0f);

    for (const auto& c : cases)
    {
        engine->reset();
        engine->loadImpulseResponse (ir.data(), c.length);
        EXPECT_EQ (engine->getNumPartitions(), c.partitions) << c.length << " samples";
    }

    // Samples beyond 128 partitions are dropped; a non-finite sample counts as silence.
    ir[0] = std::numeric_limits<float>::quiet_NaN();
    ir[1] = 1.0f;
    ir[262144] = 1.0f;
    engine->reset();
    engine->loadImpulseResponse (ir.data(), (int) ir.size());

    const auto input = noise (blockSize, 45);
    const auto output = run (*engine, input, 4 * blockSize);

    for (int n = 0; n < (int) output.size(); ++n)
    {
        const auto source = n - latency - 1;
        const auto expected = source >= 0 && source < (int) input.size() ? input[(size_t) source] : 0.0f;
        ASSERT_NEAR (output[(size_t) n], expected, 1.0e-5f) << "sample " << n;
    }
}

TEST (Convolution, BlockProcessingGivesTheSingleCallsResultsBitForBit)
{
    // Stretches of every length class: single samples, ones that end just before or on a block's
    // last sample, and ones that span whole blocks; in place and into another array.
    const auto ir = decayingNoise (30 * blockSize + 500, 61);
    auto input = noise (40 * blockSize + 123, 62);
    silenceBlocks (input, { 4, 5, 17 });

    auto single = std::make_unique<ReverbConvolution>();
    single->loadImpulseResponse (ir.data(), (int) ir.size());
    const auto expected = run (*single, input, (int) input.size());

    for (const bool inPlace : { false, true })
    {
        SCOPED_TRACE (inPlace ? "in place" : "separate output");

        auto blocked = std::make_unique<ReverbConvolution>();
        blocked->loadImpulseResponse (ir.data(), (int) ir.size());

        std::vector<float> output = input;
        std::mt19937 generator (63);
        const int lengths[] = { 1, 2, 63, 64, blockSize - 1, blockSize, blockSize + 1, 3 * blockSize + 7 };

        {
            AllocationCounter::Scope allocations;

            for (size_t done = 0; done < input.size();)
            {
                const auto length = std::min<size_t> ((size_t) lengths[generator() % std::size (lengths)], input.size() - done);
                auto* out = output.data() + done;
                blocked->process (inPlace ? out : input.data() + done, out, (int) length);
                done += length;
            }

            EXPECT_EQ (allocations.count(), 0u);
        }

        ASSERT_EQ (output.size(), expected.size());

        for (size_t n = 0; n < output.size(); ++n)
            ASSERT_EQ (output[n], expected[n]) << "sample " << n;

        EXPECT_EQ (blocked->getLastMultiplyCount(), single->getLastMultiplyCount());
        EXPECT_EQ (blocked->getPendingMultiplyCount(), single->getPendingMultiplyCount());
    }
}
