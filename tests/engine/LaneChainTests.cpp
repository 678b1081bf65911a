/*
 * Checks a lane's EQ and transient shaper in two ways: against figures worked out in the test,
 * such as gain in dB or a tuned frequency, and by exact comparison of two runs that must agree
 * sample for sample. The first groups drive LaneChain directly, where the order is prepare, then
 * setEqGains, then markHit for a hit in the coming block, then process or processEq on buffers
 * that are overwritten in place. Filter memories and gain ramps live in the chain and carry over
 * from block to block, so the comparisons use separate chains, or copy that state across. The last
 * groups put a signal into the processor's lane buffers and follow it through the chains to the
 * output buses and the reverb send.
 */
#include "engine/LaneChain.h"
#include "support/OfflineRender.h"
#include "support/ProcessorTestAccess.h"
#include "support/DspFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

// Averages over x.size() - from samples, so from must be below the size: equal to it would divide
// by zero. Callers use from to leave out the gain ramp and the filters' settling.
double rms (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (x.size() - from));
}

/** Runs a stereo sine through a lane chain in 512-sample blocks; returns the left output. */
std::vector<float> runSine (LaneChain& chain, const LaneChain::Settings& settings, double frequency,
                            double rate, int length)
{
    std::vector<float> left ((size_t) length), right ((size_t) length);
    // The peak of 0.25 leaves room for the full 12 dB boost: 0.25 * 3.98 is about 0.995. Its RMS,
    // 0.25 / sqrt (2), is the reference the gain tests divide by.
    for (int i = 0; i < length; ++i)
        left[(size_t) i] = right[(size_t) i] = (float) (0.25 * std::sin (2.0 * pi * frequency * i / rate));

    // The last block may be shorter: 96000 samples make 187 blocks of 512 and one of 256.
    for (int pos = 0; pos < length; pos += 512)
        chain.process (left.data() + pos, right.data() + pos, std::min (512, length - pos), settings);

    return left;
}
} // namespace

//==============================================================================
TEST (LaneChainEq, SineAtEachDefaultCentreGainsWhatTheKnobSays)
{
    struct Case
    {
        int band;
        float knob;
    };
    const Case cases[] = { { LaneChain::low, 1.0f }, { LaneChain::low, -1.0f }, { LaneChain::mid, 1.0f }, { LaneChain::mid, -0.5f }, { LaneChain::high, 1.0f }, { LaneChain::high, -1.0f } };

    const double rate = 48000.0;
    const LaneChain::Settings settings { 0.1464f, 0.5073f, 0.9484f };
    const float defaultFreqKnobs[] = { settings.eqLowFreq, settings.eqMidFreq, settings.eqHiFreq };

    // The three points fit 20 * 1000^knob: 0.1464 gives about 55 Hz, 0.5073 about 665 Hz and
    // 0.9484 about 14 kHz. They are checked first because the sines below are placed at what
    // bandFrequency returns.
    EXPECT_NEAR (LaneChain::bandFrequency (0.1464f), 55.0, 0.5);
    EXPECT_NEAR (LaneChain::bandFrequency (0.5073f), 665.0, 3.0);
    EXPECT_NEAR (LaneChain::bandFrequency (0.9484f), 14000.0, 100.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "band " << c.band << " knob " << c.knob);

        LaneChain chain;
        // The second argument is the gain ramp's length in samples: 960 is 20 ms at 48 kHz. A new
        // chain for each case keeps the previous case's memories and gains out of the measurement.
        chain.prepare (rate, 960, embeddedLimits());
        float knobs[3] = { 0.0f, 0.0f, 0.0f };
        // The band constant serves as an index here, so low, mid and high must be 0, 1 and 2, in
        // the order setEqGains takes its arguments.
        knobs[c.band] = c.knob;
        chain.setEqGains (knobs[0], knobs[1], knobs[2]);

        const auto frequency = LaneChain::bandFrequency (defaultFreqKnobs[c.band]);
        const auto out = runSine (chain, settings, frequency, rate, 96000);
        // A full knob is 12 dB: 1.0 gives 10^(12/20), about 3.98, and -0.5 gives -6 dB, about
        // 0.50.
        const auto expected = std::pow (10.0, 12.0 * c.knob / 20.0);

        // Measures the second half only, one second of sound that starts long after the 960-sample
        // ramp has ended. The tolerance is 1% of the expected gain, so cuts are held as tightly as
        // boosts.
        EXPECT_NEAR (rms (out, 48000) / (0.25 / std::sqrt (2.0)), expected, expected * 0.01);
    }
}

TEST (LaneChainEq, GainsRampFromFlatOverTwentyMilliseconds)
{
    LaneChain chain;
    chain.prepare (48000.0, 960, embeddedLimits());
    chain.setEqGains (1.0f, 0.0f, 0.0f);

    // One sample short of the 960-sample ramp, so the gain must still be moving after this block
    // and must arrive with the single sample that follows.
    std::vector<float> l (959, 0.1f), r (959, 0.1f);
    chain.process (l.data(), r.data(), 959, {});
    EXPECT_TRUE (chain.eqGains[LaneChain::low].isSmoothing());

    float one[1] = { 0.0f }, other[1] = { 0.0f };
    chain.process (one, other, 1, {});
    EXPECT_FALSE (chain.eqGains[LaneChain::low].isSmoothing());
    EXPECT_FLOAT_EQ (chain.eqGains[LaneChain::low].getCurrentValue(), LaneChain::bandGainFactor (1.0f));
}

TEST (LaneChainEq, FlatBandsPassUntouchedAndKeepTheirMemories)
{
    LaneChain chain;
    // A ramp length of 0 makes gain changes take effect at once. The test needs this: with a ramp,
    // the block after the return to flat would still be filtered.
    chain.prepare (48000.0, 0, embeddedLimits());
    chain.setEqGains (0.5f, 0.0f, 0.0f);
    // Fills the low band's memories with sound, so that the comparison below is between values
    // that a cleared filter would not have.
    runSine (chain, {}, 100.0, 48000.0, 4096);

    chain.setEqGains (0.0f, 0.0f, 0.0f);
    const auto s1 = chain.filters[0].s1;
    const auto s2 = chain.filters[0].s2;

    std::vector<float> l (512), r (512);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = noise (rng);
    // The chain works in place, so the input has to be copied before the call to have something to
    // compare with.
    const auto input = l;

    chain.process (l.data(), r.data(), 512, {});
    EXPECT_EQ (l, input);
    // A flat band is skipped, not run at unity gain and not reset: its memories stay exactly as
    // the last filtered block left them.
    EXPECT_EQ (chain.filters[0].s1, s1);
    EXPECT_EQ (chain.filters[0].s2, s2);
}

TEST (LaneChainEq, FrequenciesStayBelowNyquistAtLowRates)
{
    const double rate = 22050.0;
    LaneChain chain;
    chain.prepare (rate, 0, embeddedLimits());
    chain.setEqGains (0.0f, 0.0f, 1.0f);

    LaneChain::Settings settings;
    settings.eqHiFreq = 1.0f; // 20 kHz asked for, past Nyquist at this rate

    // The highest tuning allowed at this rate: 0.45 * 22050 = 9922.5 Hz, below the Nyquist
    // frequency of 11025 Hz. The sine is placed there too, because the band gives its full gain at
    // its own centre.
    const auto limit = 0.45 * rate;
    const auto out = runSine (chain, settings, limit, rate, 44100);

    // The filters lie in pairs by band: index 0 is used for low, 2 for mid and 4 for high.
    EXPECT_DOUBLE_EQ (chain.filters[4].frequency, limit);
    for (auto s : out)
        ASSERT_TRUE (std::isfinite (s));
    EXPECT_NEAR (rms (out, 22050) / (0.25 / std::sqrt (2.0)), std::pow (10.0, 12.0 / 20.0), 0.05);
}

TEST (LaneChainEq, PreparingAgainRetunesAndRampsToTheSameKnobs)
{
    // The same knobs block after block across a new prepare at another rate: the bands take the
    // new rate's tuning and the gains ramp from flat to the knobs again.
    LaneChain chain;
    LaneChain::Settings settings;
    settings.eqMidFreq = 0.3f;

    // The rate goes up and then down, so a tuning kept from an earlier rate is wrong in either
    // direction.
    for (const double rate : { 48000.0, 96000.0, 44100.0 })
    {
        chain.prepare (rate, 0, embeddedLimits());
        chain.setEqGains (0.0f, 0.7f, 0.0f);
        runSine (chain, settings, 1000.0, rate, 64);
        // Sets the same knobs a second time and runs again, so the checks also cover a block in
        // which nothing has changed since the last one.
        chain.setEqGains (0.0f, 0.7f, 0.0f);
        runSine (chain, settings, 1000.0, rate, 64);

        const auto frequency = LaneChain::bandFrequency (0.3f);
        // The expected value depends on the rate: for this low frequency it roughly halves from 48
        // to 96 kHz. A tuning cached by knob position alone would pass the first round and fail
        // the second.
        EXPECT_DOUBLE_EQ (chain.filters[2].g, std::tan (juce::MathConstants<double>::pi * frequency / rate)) << rate;
        EXPECT_EQ (chain.eqGains[LaneChain::mid].getCurrentValue(), LaneChain::bandGainFactor (0.7f)) << rate;
    }
}

TEST (LaneChain, BlockBordersDoNotChangeTheOutput)
{
    // Two hits 150 samples apart, then silence long enough for the chain to settle: rendered in
    // one block layout and another, with silent blocks flagged the way the engine flags them.
    const int length = 48000;
    std::vector<float> input ((size_t) length, 0.0f);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

    // Each burst lasts 400 samples and fades to about e^-4, or 2%. Samples are assigned, not
    // added, so the burst at 1150 replaces the end of the one at 1000. The one at 9000 follows
    // 7450 silent samples, which makes the chain start again from a decayed state.
    for (int hit : { 1000, 1150, 9000 })
        for (int i = 0; i < 400; ++i)
            input[(size_t) (hit + i)] = noise (random) * std::exp (-0.01f * (float) i);

    struct Case
    {
        const char* what;
        bool staticEnvelope;
    };

    for (const auto& c : { Case { "static envelope", true }, Case { "followers", false } })
    {
        SCOPED_TRACE (c.what);

        // Builds a new chain for each layout, so block size is the only thing that differs between
        // renders. The 960-sample gain ramp lies inside one block of 2048 but spans fifteen blocks
        // of 64, so ramps are tested across borders as well.
        const auto render = [&] (int blockSize) {
            LaneChain chain;
            chain.prepare (48000.0, 960, embeddedLimits());
            chain.setEqGains (0.7f, -0.4f, 0.3f);

            LaneChain::Settings settings;
            settings.attack = 0.9f;
            settings.sustain = 0.2f;
            settings.staticEnvelope = { c.staticEnvelope, 70.5f, 47.0f };

            std::vector<float> left = input, right = input;

            for (int pos = 0; pos < length; pos += blockSize)
            {
                const int n = std::min (blockSize, length - pos);
                // The flag depends on the layout: samples 1600 to 1663 form a silent block at size
                // 64, but belong to a block with sound at size 2048. The output must be the same
                // either way.
                bool silent = true;

                for (int i = pos; i < pos + n; ++i)
                {
                    silent = silent && input[(size_t) i] == 0.0f;

                    // markHit takes an offset inside the coming block and must be called before
                    // process. The hit at 1000 is offset 40 in the block starting at 960 for size
                    // 64, and offset 1000 in the first block for size 2048.
                    if (i == 1000 || i == 1150 || i == 9000)
                        chain.markHit (i - pos);
                }

                chain.process (left.data() + pos, right.data() + pos, n, settings, silent);
            }

            return left;
        };

        // The largest block size is the reference. The level check after it makes sure there is
        // sound, since equal but silent renders would prove nothing.
        const auto reference = render (2048);
        EXPECT_GT (rms (reference, 0), 1.0e-3);

        // Vector equality compares each sample exactly; no rounding difference between layouts is
        // accepted.
        for (int blockSize : { 64, 100, 512 })
            EXPECT_TRUE (render (blockSize) == reference) << blockSize;
    }
}

TEST (LaneChainEq, LanesFilteredTogetherGiveWhatEachGivesAlone)
{
    // Lanes in every state the EQ knows: steady gains with sound (an odd number of them, so one is
    // left over), gains still ramping, flat, bypassed, and a boosted tail that goes silent and is
    // let go. Each block, one set of chains runs through processEqs and a copy of it lane by lane.
    struct Lane
    {
        float gains[3];
        float frequencies[3];
        bool bypass;
        // The run is 300 * 256 = 76800 samples long, so 1 << 30 means the lane never falls silent.
        // With 3000, the first silent block is number 12, starting at 3072, because block 11
        // starts at 2816.
        int soundUntil; // input silent from this sample on
        // A ramp of 960 samples takes 3.75 blocks. Lanes set before the first block ramp through
        // blocks 0 to 3 and this one through blocks 1 to 4, so in block 4 a ramping lane stands
        // among steady ones.
        bool rampFirst; // the gains are set after the first block, so they ramp then
    };

    const Lane lanes[] = {
        { { 0.7f, -0.4f, 0.3f }, { 0.1f, 0.5f, 0.9f }, false, 1 << 30, false },
        { { -1.0f, 0.2f, 1.0f }, { 0.3f, 0.6f, 0.7f }, false, 1 << 30, false },
        { { 0.5f, 0.5f, -0.5f }, { 0.5f, 0.5f, 0.5f }, false, 1 << 30, true },
        { { 0.0f, 0.0f, 0.0f }, { 0.5f, 0.5f, 0.5f }, false, 1 << 30, false },
        { { 0.9f, -0.9f, 0.4f }, { 0.2f, 0.4f, 0.8f }, true, 1 << 30, false },
        { { 1.0f, 1.0f, 1.0f }, { 0.0f, 0.05f, 0.1f }, false, 3000, false },
        { { 0.2f, -0.6f, 0.8f }, { 0.4f, 0.45f, 0.95f }, false, 1 << 30, false },
    };
    constexpr int numLanes = (int) (sizeof (lanes) / sizeof (lanes[0]));
    constexpr int blockSize = 256, numBlocks = 300;

    for (const auto kernel : { LaneChain::EqKernel::portable, LaneChain::EqKernel::avx })
    {
        // Where a kernel cannot be used it is passed over without failing the test.
        if (! LaneChain::hasEqKernel (kernel))
            continue;

        SCOPED_TRACE (kernel == LaneChain::EqKernel::avx ? "avx" : "portable");

        LaneChain together[numLanes], alone[numLanes];
        LaneChain::Settings settings[numLanes];
        // Seeded inside the kernel loop, so both kernels get the same noise.
        std::mt19937 random (3);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

        for (int l = 0; l < numLanes; ++l)
        {
            // Both copies get the same calls in the same order; any difference later can then come
            // only from how their EQ is run.
            for (auto* chain : { &together[l], &alone[l] })
            {
                chain->prepare (48000.0, 960, embeddedLimits());
                const auto& g = lanes[l].gains;

                if (! lanes[l].rampFirst)
                    chain->setEqGains (g[0], g[1], g[2]);
            }

            settings[l].eqLowFreq = lanes[l].frequencies[0];
            settings[l].eqMidFreq = lanes[l].frequencies[1];
            settings[l].eqHiFreq = lanes[l].frequencies[2];
            settings[l].eqBypass = lanes[l].bypass;
        }

        int differing = 0, written = 0;

        for (int block = 0; block < numBlocks; ++block)
        {
            // The jobs hold raw pointers into these vectors, so the buffers are filled to their
            // final size before a job is built and are not resized while it is in use.
            std::vector<float> bufferTogether[numLanes][2], bufferAlone[numLanes][2];
            LaneChain::EqJob jobs[numLanes];

            for (int l = 0; l < numLanes; ++l)
            {
                if (lanes[l].rampFirst && block == 1)
                    for (auto* chain : { &together[l], &alone[l] })
                        chain->setEqGains (lanes[l].gains[0], lanes[l].gains[1], lanes[l].gains[2]);

                const bool silent = block * blockSize >= lanes[l].soundUntil;

                for (auto& channel : bufferTogether[l])
                {
                    channel.assign ((size_t) blockSize, 0.0f);

                    if (! silent)
                        for (auto& x : channel)
                            x = noise (random);
                }

                bufferAlone[l][0] = bufferTogether[l][0];
                bufferAlone[l][1] = bufferTogether[l][1];
                // The last value presets the result flag to the wrong answer where it matters:
                // true for the flat and bypassed lanes, false for the silent tail that is still
                // ringing. processEqs has to write the flag itself for the comparison to hold.
                jobs[l] = { &together[l], bufferTogether[l][0].data(), bufferTogether[l][1].data(), &settings[l], silent, ! silent };
            }

            LaneChain::processEqs (jobs, numLanes, blockSize, kernel);

            for (int l = 0; l < numLanes; ++l)
            {
                const auto wrote = alone[l].processEq (bufferAlone[l][0].data(), bufferAlone[l][1].data(), blockSize,
                                                       settings[l], jobs[l].inputSilent);
                written += wrote ? 1 : 0;
                differing += (wrote != jobs[l].wrote || bufferAlone[l][0] != bufferTogether[l][0]
                              || bufferAlone[l][1] != bufferTogether[l][1])
                                 ? 1
                                 : 0;

                // Memories are compared too, so a kernel that leaves a different state behind is
                // caught in the block where it happens, even if the output still agrees.
                for (size_t f = 0; f < 6; ++f)
                    differing += (alone[l].filters[f].s1 != together[l].filters[f].s1
                                  || alone[l].filters[f].s2 != together[l].filters[f].s2)
                                     ? 1
                                     : 0;
            }
        }

        EXPECT_EQ (differing, 0);

        // Three lanes filter in every block and one from the second on; the tail lane until it is let
        // go, well before the end.
        EXPECT_GT (written, 4 * numBlocks);
        // Three lanes give 900 and the ramping one 299, together 1199, so the tail lane must add
        // at least two to pass the lower bound. A flat or bypassed lane that was filtered as well
        // would add 300 more and break the upper one.
        EXPECT_LT (written, 5 * numBlocks);
        // Shows that the tail lane's filter has really been let go, which the counts alone do not
        // establish.
        EXPECT_TRUE (together[5].filters[0].isSilent());
    }
}

TEST (LaneChainEq, AnyNumberOfSteadyLanesFilteredTogetherGiveWhatEachGivesAlone)
{
    // One to eleven lanes with steady gains and their own tunings, so that every size of group the
    // kernels take (and groups left over) is filtered; each lane compared with its copy run alone.
    for (const auto kernel : { LaneChain::EqKernel::portable, LaneChain::EqKernel::avx })
    {
        if (! LaneChain::hasEqKernel (kernel))
            continue;

        for (int numLanes = 1; numLanes <= 11; ++numLanes)
        {
            SCOPED_TRACE (testing::Message() << (kernel == LaneChain::EqKernel::avx ? "avx " : "portable ") << numLanes);
            std::vector<LaneChain> together ((size_t) numLanes), alone ((size_t) numLanes);
            std::vector<LaneChain::Settings> settings ((size_t) numLanes);

            for (int l = 0; l < numLanes; ++l)
            {
                // Spreads the lanes from 0 to 10/11, so no two share a tuning and results swapped
                // between lanes would show. None of the gains below comes out as exactly zero,
                // which matters because a flat lane would not be filtered and the test expects
                // each one to be.
                const auto v = (float) l / 11.0f;

                for (auto* chain : { &together[(size_t) l], &alone[(size_t) l] })
                {
                    // With no ramp the gains are steady from the first block, so all lanes can be
                    // grouped from the start.
                    chain->prepare (48000.0, 0, embeddedLimits());
                    chain->setEqGains (0.9f - v, v - 0.5f, 0.3f + 0.5f * v);
                }

                settings[(size_t) l].eqLowFreq = 0.1f + 0.2f * v;
                settings[(size_t) l].eqMidFreq = 0.4f + 0.3f * v;
                settings[(size_t) l].eqHiFreq = 0.95f - 0.2f * v;
            }

            int differing = 0;

            for (int block = 0; block < 6; ++block)
            {
                // Gives 37, 77, 117, 157, 197 and 237 samples: all odd, so a kernel that handles
                // samples in even-sized batches has a remainder to deal with in each block.
                const int blockSize = 37 + 40 * block;
                std::vector<std::vector<float>> bufferTogether, bufferAlone;
                std::vector<LaneChain::EqJob> jobs ((size_t) numLanes);

                // Lane l owns buffers 2l and 2l + 1. The second argument stays distinct across
                // channels and blocks, because l is below 22 and blocks are 100 apart.
                for (int l = 0; l < 2 * numLanes; ++l)
                    bufferTogether.push_back (noise (blockSize, (unsigned) (100 * block + l), 0.5f));

                // Must be copied before processEqs runs, since that overwrites the buffers in
                // place.
                bufferAlone = bufferTogether;

                for (int l = 0; l < numLanes; ++l)
                    jobs[(size_t) l] = { &together[(size_t) l], bufferTogether[(size_t) (2 * l)].data(),
                                         bufferTogether[(size_t) (2 * l + 1)].data(), &settings[(size_t) l], false, false };

                LaneChain::processEqs (jobs.data(), numLanes, blockSize, kernel);

                for (int l = 0; l < numLanes; ++l)
                {
                    const auto wrote = alone[(size_t) l].processEq (bufferAlone[(size_t) (2 * l)].data(),
                                                                    bufferAlone[(size_t) (2 * l + 1)].data(), blockSize,
                                                                    settings[(size_t) l], false);
                    // Counts a difference unless both runs report that they wrote: here it is not
                    // enough for the two flags to agree, as both being false would mean the lane
                    // was skipped.
                    differing += wrote && jobs[(size_t) l].wrote ? 0 : 1;

                    for (size_t f = 0; f < 6; ++f)
                        differing += (alone[(size_t) l].filters[f].s1 != together[(size_t) l].filters[f].s1
                                      || alone[(size_t) l].filters[f].s2 != together[(size_t) l].filters[f].s2)
                                         ? 1
                                         : 0;
                }

                differing += bufferAlone != bufferTogether ? 1 : 0;
                differing += bufferAlone[0] != bufferAlone[1] ? 0 : 1; // the channels differ, so they cannot swap unseen
            }

            EXPECT_EQ (differing, 0);
        }
    }
}

TEST (LaneChainEq, TuningFollowsKnobsAndRatesAsIfWorkedOutAfresh)
{
    // Frequency and gain knobs that move between blocks and come back to earlier values, across new
    // prepares at other rates and a release: each block, the chain's output must be what a new
    // chain, holding nothing from earlier blocks but the memories and gain ramps, gives.
    const float frequencyKnobs[] = { 0.1f, 0.5f, 0.9f, 0.0f, 1.0f };
    const float gainKnobs[] = { 0.7f, -0.4f, 0.0f, 1.0f };
    constexpr int blockSize = 64, numBlocks = 400;

    LaneChain chain;
    double rate = 48000.0;
    chain.prepare (rate, 960, embeddedLimits());
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    int differing = 0, written = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        // Prepares again at 96000, 22050 and 48000 Hz. Only the second change goes through release
        // first, so both ways of reaching a new prepare are covered.
        if (block == 100 || block == 200 || block == 300)
        {
            rate = block == 100 ? 96000.0 : (block == 200 ? 22050.0 : 48000.0);

            if (block == 200)
                chain.release();

            chain.prepare (rate, 960, embeddedLimits());
        }

        LaneChain::Settings settings;

        // Each knob moves now and then, mostly to a value it had before.
        settings.eqLowFreq = frequencyKnobs[(block / 3) % 5];
        // The knobs step at different intervals, so they move separately as well as together. At
        // block 50 the low index is 16 % 5 = 1, giving 0.5, while mid and high both have index 2,
        // giving 0.9.
        settings.eqMidFreq = frequencyKnobs[(block / 7) % 5];
        settings.eqHiFreq = frequencyKnobs[(block / 5 + 2) % 5];
        // The low gain moves every 11 blocks, but a ramp of 960 samples takes 15, so it is often
        // given a new target halfway. This call must come before the ramps are copied below, or
        // the fresh chain would miss the new target.
        chain.setEqGains (gainKnobs[(block / 11) % 4], gainKnobs[(block / 13 + 1) % 4], gainKnobs[(block / 17 + 3) % 4]);

        LaneChain fresh;
        fresh.prepare (rate, 960, embeddedLimits());
        // Copied after prepare, which starts the gains from flat and would undo the copy.
        fresh.eqGains = chain.eqGains;

        // Carries over the memories and nothing else from the filters. The tuning is left out on
        // purpose: the fresh chain has to work it out from the settings, which is what the old
        // chain's tuning is checked against.
        for (size_t f = 0; f < chain.filters.size(); ++f)
        {
            fresh.filters[f].s1 = chain.filters[f].s1;
            fresh.filters[f].s2 = chain.filters[f].s2;
        }

        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = noise (random);
            right[i] = noise (random);
        }

        auto freshLeft = left, freshRight = right;
        const auto wrote = chain.processEq (left.data(), right.data(), blockSize, settings, false);
        const auto freshWrote = fresh.processEq (freshLeft.data(), freshRight.data(), blockSize, settings, false);
        written += wrote ? 1 : 0;
        differing += (wrote != freshWrote || left != freshLeft || right != freshRight) ? 1 : 0;
    }

    EXPECT_EQ (differing, 0);
    // More than 200 of the 400 blocks must have been filtered, so agreement cannot come from two
    // chains that both did nothing.
    EXPECT_GT (written, numBlocks / 2);
}

TEST (LaneChain, ALaneThatStopsSoundingIsSkippedOnceItsTailIsFarBelowHearing)
{
    // One hit through boosted bells at their lowest frequencies (the longest ringing) and the
    // static shaper, then blocks of silence flagged as the engine flags them.
    LaneChain chain;
    chain.prepare (48000.0, 0, embeddedLimits());
    chain.setEqGains (1.0f, 1.0f, -1.0f);

    LaneChain::Settings settings;
    settings.eqLowFreq = settings.eqMidFreq = 0.0f;
    settings.attack = 1.0f;
    settings.sustain = 0.0f;
    settings.staticEnvelope = { true, 70.5f, 47.0f };

    auto left = noise (512, 3, 0.9f), right = noise (512, 4, 0.9f);
    // Marked before process, at offset 0, so the shaper's hit falls on the first sample of the
    // burst.
    chain.markHit (0);
    ASSERT_TRUE (chain.process (left.data(), right.data(), 512, settings));

    int silentBlocks = 0;
    float lastPeak = 1.0f;

    // Counts the silent blocks the chain still worked on. The limit of 200 ends the loop if it
    // never lets go, and the count check below then fails.
    for (; silentBlocks < 200; ++silentBlocks)
    {
        std::vector<float> l (512, 0.0f), r (512, 0.0f);

        // Leaves before lastPeak is updated, so it keeps the peak of the last block that was
        // processed. Had the very first silent block been skipped, it would still be 1.0 and fail
        // the check below.
        if (! chain.process (l.data(), r.data(), 512, settings, true))
            break;

        lastPeak = 0.0f;
        for (size_t i = 0; i < l.size(); ++i)
            lastPeak = std::max ({ lastPeak, std::abs (l[i]), std::abs (r[i]) });
    }

    // Skipped within a second and a half (the hold, the decay down to 1e-9, the smoothing), and
    // only once what it still put out was some 200 dB down.
    EXPECT_LT (silentBlocks, 140);
    // 1e-10 is -200 dB. The block limit above it is 140 * 512 = 71680 samples, about 1.49 s at 48
    // kHz.
    EXPECT_LT (lastPeak, 1.0e-10f);

    for (const auto& f : chain.filters)
        EXPECT_TRUE (f.isSilent());
}

//==============================================================================
namespace
{
/** The processor's lane and master chains driven directly: a lane signal is placed where the
    voices would render it. */
struct LaneRouting : public testing::Test
{
    static constexpr int n = 256;

    // Takes the limiter and the calibration gain out of the master path, so the main bus can be
    // compared with the lane sample for sample. The renderer is a member and therefore already
    // built when this body runs.
    LaneRouting()
    {
        auto& p = renderer.getProcessor();
        p.devSettings.dspBypass.limiter.store (true);
        p.devSettings.masterCalibrationGain.store (1.0f);
    }

    PluginProcessor& processor() { return renderer.getProcessor(); }

    void setParam (const juce::String& id, float value)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (processor().parameters.getParameter (id));
        ASSERT_NE (param, nullptr);
        // The host-facing setter takes values from 0 to 1, so the parameter's own range does the
        // conversion from plain units.
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    // Clears what the previous run left and marks a single lane as active over n samples. Lane 3,
    // for example, uses buffer channels 6 and 7. Left and right differ in level and shape, so
    // swapped channels would be noticed.
    void placeLane (int lane)
    {
        ProcessorTestAccess internals (processor());
        internals.laneOutput = {};
        internals.laneBuffers.clear();
        for (int i = 0; i < n; ++i)
        {
            internals.laneBuffers.setSample (2 * lane, i, 0.5f * std::sin (0.05f * (float) i));
            internals.laneBuffers.setSample (2 * lane + 1, i, 0.25f * std::cos (0.03f * (float) i));
        }
        internals.laneOutput.active[(size_t) lane] = true;
        internals.laneOutput.extent[(size_t) lane] = n;
    }

    // Returns the processed output and leaves the unprocessed lane in lastExpected. The copy is
    // taken before the chains run, so it holds the signal as placed, whatever they do to the lane
    // buffers.
    juce::AudioBuffer<float> run (int lane)
    {
        placeLane (lane);
        juce::AudioBuffer<float> expected (2, n);
        expected.copyFrom (0, 0, ProcessorTestAccess (processor()).laneBuffers, 2 * lane, 0, n);
        expected.copyFrom (1, 0, ProcessorTestAccess (processor()).laneBuffers, 2 * lane + 1, 0, n);

        juce::AudioBuffer<float> out (juce::jmax (2, processor().getTotalNumOutputChannels()), n);
        // A new juce::AudioBuffer is not zeroed, and the tests read channels that no lane is meant
        // to reach.
        out.clear();
        ProcessorTestAccess (processor()).processLaneAndMasterChains (out, 0, n);
        lastExpected = expected;
        return out;
    }

    OfflineRenderer renderer { juce::AudioProcessor::wrapperType_Standalone, 48000.0, 512 };
    juce::AudioBuffer<float> lastExpected;
};

void expectChannelsEqual (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (channelA, i), b.getSample (channelB, i)) << i;
}
} // namespace

// The two levels are multiplied and the product squared: 0.5 * 0.5 = 0.25, and 0.25 squared is the
// 0.0625 used below.
TEST_F (LaneRouting, ReverbSendIsTheSquareOfLaneTimesMasterLevel)
{
    setParam ("reverbLane_3", 0.5f);
    setParam ("reverb", 0.5f);
    run (3);

    for (int i = 0; i < n; ++i)
    {
        ASSERT_FLOAT_EQ (ProcessorTestAccess (processor()).reverbSendLeft[(size_t) i], 0.0625f * lastExpected.getSample (0, i));
        ASSERT_FLOAT_EQ (ProcessorTestAccess (processor()).reverbSendRight[(size_t) i], 0.0625f * lastExpected.getSample (1, i));
    }

    // A product of exactly 0.001 sends nothing.
    setParam ("reverbLane_3", 1.0f);
    setParam ("reverb", 0.001f);
    run (3);
    // Squaring 0.001 would still give a small nonzero send, so exact zeros show that the product
    // is cut off at this level.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (ProcessorTestAccess (processor()).reverbSendLeft[(size_t) i], 0.0f);
}

TEST_F (LaneRouting, LanesReachTheirBusAndOnlyMainLanesSend)
{
    // The processor is prepared again because enabling the buses changes its channel layout.
    processor().enableAllBuses();
    processor().prepareToPlay (48000.0, 512);
    setParam ("reverbLane_2", 1.0f);
    setParam ("reverb", 1.0f);

    // Main bus: the lane as its chain left it (flat EQ, neutral shaper, unity master).
    auto out = run (2);
    expectChannelsEqual (out, 0, lastExpected, 0);
    expectChannelsEqual (out, 1, lastExpected, 1);
    // Sample 10 is used because the left signal is zero at sample 0; here it is 0.5 * sin (0.5),
    // about 0.24.
    EXPECT_NE (ProcessorTestAccess (processor()).reverbSendLeft[10], 0.0f);

    // Bus "5/6": channels 4 and 5, nothing on the main bus, no send.
    processor().outputRouting[2].store (2);
    out = run (2);
    expectChannelsEqual (out, 4, lastExpected, 0);
    expectChannelsEqual (out, 5, lastExpected, 1);
    // The run before this one left a nonzero send, so zeros here also show that old send samples
    // do not remain.
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (ProcessorTestAccess (processor()).reverbSendLeft[(size_t) i], 0.0f);
        ASSERT_EQ (out.getSample (2, i), 0.0f);
    }
}

TEST_F (LaneRouting, ALaneRoutedToADisabledBusIsSilent)
{
    processor().outputRouting[5].store (1); // "3/4" is disabled by default
    const auto out = run (5);

    // The lane must not fall back to another bus: each output channel, the main pair included, has
    // to be exactly zero.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, n), 0.0f) << ch;
}

TEST (LaneChainBypass, EqAndShaperSwitchesTakeTheirStageOut)
{
    // A decaying burst through lane 2 with its EQ and shaper knobs far from neutral, routed to bus
    // "5/6" (no master chain there). A stage switched off by the developer settings gives exactly
    // what that stage gives at its neutral knobs.
    const auto render = [] (bool eqBypass, bool shaperBypass, bool eqKnobs, bool shaperKnobs) {
        OfflineRenderer renderer { juce::AudioProcessor::wrapperType_Standalone, 48000.0, 512 };
        auto& p = renderer.getProcessor();
        p.enableAllBuses();
        p.prepareToPlay (48000.0, 512);
        p.devSettings.dspBypass.eq = eqBypass;
        p.devSettings.dspBypass.transientShaper = shaperBypass;
        // Uses the envelope followers, so the shaper responds to the signal itself; no hits are
        // marked in this test.
        p.devSettings.transientShaper.staticEnvelope = false;
        p.outputRouting[2].store (2);

        const auto set = [&p] (const char* id, float value) {
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id));
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        };
        // Neutral is 0 for the EQ gains but 0.5, the middle of the knob, for attack and sustain.
        set ("eqLow_2", eqKnobs ? 1.0f : 0.0f);
        set ("eqHi_2", eqKnobs ? -1.0f : 0.0f);
        set ("attack_2", shaperKnobs ? 1.0f : 0.5f);
        set ("sustain_2", shaperKnobs ? 0.0f : 0.5f);

        constexpr int n = 256;
        std::vector<float> result;
        juce::AudioBuffer<float> out (p.getTotalNumOutputChannels(), n);

        ProcessorTestAccess access (p);

        for (int block = 0; block < 8; ++block)
        {
            // Filled anew for each block, because the chains work on these buffers. Lane 2 owns
            // channels 4 and 5.
            access.laneBuffers.clear();
            for (int i = 0; i < n; ++i)
            {
                // Time runs on across the blocks, so the eight of them form one continuous burst
                // of 2048 samples, which fades to about 3%.
                const auto t = (float) (block * n + i);
                const auto x = 0.5f * std::sin (0.07f * t) * std::exp (-t / 600.0f);
                access.laneBuffers.setSample (4, i, x);
                access.laneBuffers.setSample (5, i, -x);
            }

            access.laneOutput = {};
            access.laneOutput.active[2] = true;
            access.laneOutput.extent[2] = n;
            out.clear();
            access.processLaneAndMasterChains (out, 0, n);
            // Collects the left channel of the "5/6" pair. Blocks are joined so that one
            // comparison covers the whole burst.
            result.insert (result.end(), out.getReadPointer (4), out.getReadPointer (4) + n);
        }

        return result;
    };

    // The three references are rendered with both stages switched on and differ only in their
    // knobs; the bypass cases are then held against them.
    const auto neutral = render (false, false, false, false);
    const auto eqOnly = render (false, false, true, false);
    const auto shaperOnly = render (false, false, false, true);
    ASSERT_TRUE (eqOnly != neutral) << "the knobs must change the lane for the switches to show";
    ASSERT_TRUE (shaperOnly != neutral);

    struct Case
    {
        const char* what;
        bool eqBypass, shaperBypass;
        // Refers to the renders above without copying them, so they must outlive the table.
        const std::vector<float>& expected;
    };

    // With both sets of knobs turned, switching one stage off must leave exactly the other's
    // effect: EQ off matches the render with only the shaper knobs moved, and the reverse.
    const Case cases[] = {
        { "EQ off", true, false, shaperOnly },
        { "shaper off", false, true, eqOnly },
        { "both off", true, true, neutral },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (render (c.eqBypass, c.shaperBypass, true, true) == c.expected) << c.what;

    EXPECT_TRUE (render (false, false, true, true) != eqOnly) << "both on: the shaper acts on the EQ's output";
}
