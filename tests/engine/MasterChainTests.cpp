/*
 * Runs MasterChain on short synthetic buffers and compares the result with the dry input or with
 * values computed from the expected law. The chain works in place and keeps its fades, gain ramps,
 * limiter envelope, meter levels and reverb silence count between calls, so the order and length
 * of the blocks are part of what a test checks. A fixture owns the chain, the reverb sets and a
 * silent send, and prepares the chain with the settings it should start from. Tests then change
 * settings or input and also read the chain's state members directly.
 */
#include "engine/MasterChain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// Sample counts below follow from this rate: a 30 ms fade is 1440 samples and a 20 ms ramp is 960.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Only what a test switches on: unity volume, centre pan, no calibration, no limiter, no reverb. */
MasterChain::Settings neutralSettings()
{
    MasterChain::Settings s;
    s.bypassReverb = true;
    s.bypassLimiter = true;
    return s;
}

FXMacroMapping shippedSaturationMapping()
{
    FXMacroMapping m;
    m.oversampling = true;
    m.enableSaturation = true;
    m.inputGain = { 0.0f, 14.0f, 0.8f };
    m.outputGain = { 3.0f, -14.0f, 1.0f };
    m.satInputGain = { -6.0f, 12.0f, 1.0f };
    m.satOutputGain = { 0.0f, -12.0f, 1.0f };
    m.saturation = { 0.0f, 230.0f, 1.999f };
    m.mix = { 0.0f, 0.0f, 1.0f };
    m.saturationType = { 1.0f, 1.0f, 1.0f };
    return m;
}

struct MasterFixture
{
    MasterFixture (const MasterChain::Settings& initial = neutralSettings())
    {
        chain->setMappings (FXMacroMapping(), shippedSaturationMapping(), FlangerMacroMapping());
        // The settings given here are the chain's starting point. A first block with other
        // settings fades or ramps away from them, which the saturation and master volume tests
        // rely on.
        chain->prepare (rate, blockSize, initial);
    }

    /** Processes a 100 Hz sine of amplitude 0.5 from sample position `start`; returns left. */
    std::vector<float> runSine (int start, int length, const MasterChain::Settings& s)
    {
        std::vector<float> out;
        for (int pos = 0; pos < length; pos += blockSize)
        {
            // The last block may be shorter: a length of 1439 runs as 512, 512 and 415 samples, so
            // fades are also tested on odd block lengths.
            const int n = std::min (blockSize, length - pos);
            std::vector<float> l ((size_t) n), r ((size_t) n);
            // The phase comes from the absolute position, so successive calls join without a jump
            // if each start continues the previous one. The expression matches sineAt term for
            // term, which lets tests compare untouched output with exact equality.
            for (int i = 0; i < n; ++i)
                l[(size_t) i] = r[(size_t) i] = (float) (0.5 * std::sin (2.0 * 3.141592653589793 * 100.0 * (start + pos + i) / rate));
            chain->process (l.data(), r.data(), n, s, *reverb, silence.data(), silence.data());
            out.insert (out.end(), l.begin(), l.end());
        }
        return out;
    }

    static float sineAt (int i) { return (float) (0.5 * std::sin (2.0 * 3.141592653589793 * 100.0 * i / rate)); }

    std::unique_ptr<MasterChain> chain = std::make_unique<MasterChain>();
    std::unique_ptr<ReverbSets> reverb = std::make_unique<ReverbSets>();
    // Stands in for both reverb sends. They are passed as bare pointers, so its length limits the
    // block size a test may use with it; the limiter tests go up to exactly 2048.
    std::vector<float> silence = std::vector<float> (2048, 0.0f);
};

float maxStep (const std::vector<float>& x)
{
    float step = 0.0f;
    for (size_t i = 1; i < x.size(); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}
} // namespace

//==============================================================================
TEST (MasterChainFades, SaturationFadesInAndOutOverThirtyMillisecondsWithoutJumps)
{
    MasterFixture f;
    auto on = neutralSettings();
    on.saturation = 0.3f;

    const auto before = f.runSine (0, 1024, neutralSettings());
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (before[(size_t) i], MasterFixture::sineAt (i)); // off: untouched

    const auto fadeIn = f.runSine (1024, 4096, on);
    EXPECT_FALSE (f.chain->saturationOnOff.isSmoothing());
    // maxStep sees only steps inside one returned vector, so this line covers the seam between the
    // dry run and the first faded sample.
    EXPECT_NEAR (std::abs (fadeIn[0] - MasterFixture::sineAt (1024)), 0.0f, 0.002f); // starts from dry
    EXPECT_LT (maxStep (fadeIn), 0.05f);

    // Wet only after 1440 samples: the fade value is exactly 1 from then on.
    MasterFixture g;
    g.runSine (0, 1024, neutralSettings());
    // One sample short of the full 1440, then a single sample more: the fade has to count samples
    // and end inside a block, not at a block boundary.
    g.runSine (1024, 1439, on);
    EXPECT_TRUE (g.chain->saturationOnOff.isSmoothing());
    g.runSine (1024 + 1439, 1, on);
    EXPECT_FALSE (g.chain->saturationOnOff.isSmoothing());

    // Off again: a 30 ms fade back with the last settings, then the block is not called at all.
    const auto fadeOut = f.runSine (5120, 1440, neutralSettings());
    EXPECT_LT (maxStep (fadeOut), 0.05f);
    // The position goes on from 5120 + 1440 = 6560. Exact equality shows that no wet signal and no
    // rounding from a mix is left once the fade has ended.
    const auto after = f.runSine (6560, 1024, neutralSettings());
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ (after[(size_t) i], MasterFixture::sineAt (6560 + i));
}

TEST (MasterChainFades, BelowThresholdOrBypassedTheEffectStaysOff)
{
    auto nearlyOn = neutralSettings();
    nearlyOn.saturation = 0.0009f;
    auto bypassed = neutralSettings();
    bypassed.saturation = 1.0f;
    bypassed.bypassSaturation = true;

    for (const auto& s : { nearlyOn, bypassed })
    {
        // The chain is prepared with the same settings it then processes, so an effect that
        // wrongly started switched on would show up here as well as one switched on by process.
        MasterFixture f (s);
        const auto out = f.runSine (0, 2048, s);
        EXPECT_EQ (f.chain->saturationOnOff.getCurrentValue(), 0.0f);
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ (out[(size_t) i], MasterFixture::sineAt (i));
    }
}

//==============================================================================
TEST (MasterChainLaws, MasterVolume)
{
    // Knob position 0.5 is unity and 1.0 is +12 dB, since 10^(12/20) = 3.981. Position 0 has to
    // give a true zero, not just a very small gain.
    EXPECT_EQ (MasterChain::masterVolumeGainFor (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (MasterChain::masterVolumeGainFor (0.25f), 0.25f);
    EXPECT_FLOAT_EQ (MasterChain::masterVolumeGainFor (0.5f), 1.0f);
    EXPECT_NEAR (MasterChain::masterVolumeGainFor (1.0f), 3.981f, 0.001f);

    // A knob move ramps over 20 ms (960 samples at 48 kHz), straight to the new gain.
    MasterFixture f;
    auto loud = neutralSettings();
    loud.masterVolume = 1.0f;
    std::vector<float> l (960, 1.0f), r (960, 1.0f);
    f.chain->process (l.data(), r.data(), 960, loud, *f.reverb, f.silence.data(), f.silence.data());
    // The input is all ones, so the output is the gain itself. Index 479 is the 480th sample,
    // halfway up the ramp: 1 + 2.981 * 0.5 = 2.49.
    EXPECT_NEAR (l[479], 1.0f + (3.981f - 1.0f) * 480.0f / 960.0f, 0.01f);
    EXPECT_FLOAT_EQ (l[959], MasterChain::masterVolumeGainFor (1.0f));
    EXPECT_FALSE (f.chain->masterVolumeGain.isSmoothing());
}

TEST (MasterChainLaws, MasterPanIsContinuousWithUnityAtTheCentre)
{
    float l, r;
    MasterChain::panGains (0.0f, l, r);
    EXPECT_EQ (l, 1.0f);
    EXPECT_EQ (r, 1.0f);
    MasterChain::panGains (-1.0f, l, r);
    EXPECT_FLOAT_EQ (l, 1.0f);
    EXPECT_NEAR (r, 0.0f, 1.0e-6f);
    MasterChain::panGains (1.0f, l, r);
    EXPECT_NEAR (l, 0.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (r, 1.0f);

    // No step anywhere, the centre included (the plain constant-power law would drop 3 dB there).
    float lastL, lastR;
    MasterChain::panGains (-1.0f, lastL, lastR);
    // Steps of 0.001 across the whole range. The steepest part of the law, near the far side,
    // changes by about sqrt 2 * pi / 4 * 0.001 = 0.0011 per step, so 0.003 passes the curve but
    // not a jump.
    for (int i = -999; i <= 1000; ++i)
    {
        MasterChain::panGains ((float) i / 1000.0f, l, r);
        ASSERT_LT (std::abs (l - lastL), 0.003f) << i;
        ASSERT_LT (std::abs (r - lastR), 0.003f) << i;
        ASSERT_LE (std::max (l, r), 1.0f);
        lastL = l;
        lastR = r;
    }

    // Half right: the left channel follows sqrt 2 x the constant-power law.
    MasterChain::panGains (0.5f, l, r);
    // Pan 0.5 maps to (0.5 + 1) / 2 = 0.75 of a quarter turn, which gives 0.541 on the left. The
    // same law would give 1.307 on the right, so that side is held at exactly 1.
    EXPECT_NEAR (l, std::sqrt (2.0f) * std::cos (0.75f * 1.5707964f), 1.0e-6f);
    EXPECT_EQ (r, 1.0f);
}

//==============================================================================
TEST (MasterChainLimiter, HoldsTheCeilingAndRecoversWithItsReleaseTime)
{
    auto s = neutralSettings();
    s.bypassLimiter = false;
    MasterFixture f (s);

    std::vector<float> l (2048, 1.0f), r (2048, -1.0f);
    f.chain->process (l.data(), r.data(), 2048, s, *f.reverb, f.silence.data(), f.silence.data());
    // The ceiling is -1 dB: 10^(-1/20) = 0.8912509. With a peak of 1 the gain equals the ceiling,
    // and both channels share it, so the negative side settles at the mirrored value.
    EXPECT_FLOAT_EQ (l[2047], 0.8912509f);
    EXPECT_FLOAT_EQ (r[2047], -0.8912509f);
    EXPECT_FLOAT_EQ (f.chain->limiterGain, 0.8912509f);

    // The envelope falls with 100 ms: full gain is back once it is under the ceiling, about 11.5 ms on.
    std::vector<float> quietL (2048, 0.01f), quietR (2048, 0.01f);
    f.chain->process (quietL.data(), quietR.data(), 2048, s, *f.reverb, f.silence.data(), f.silence.data());
    // The envelope falls as exp(-n / 4800) from 1, so it reaches the ceiling after 4800 * ln(1 /
    // 0.8912509), about 553 samples.
    const auto expectedRecovery = 0.1 * rate * std::log (1.0 / 0.8912509);
    int recovered = -1;
    for (int i = 0; i < 2048 && recovered < 0; ++i)
        if (quietL[(size_t) i] == 0.01f)
            recovered = i;
    EXPECT_NEAR (recovered, expectedRecovery, 2.0);
    EXPECT_LT (quietL[0], 0.01f * 0.9f);

    // limiterGain reports the smallest gain of a block, and the previous block began while the
    // limiter was still reducing. Only a further block, wholly under the ceiling, can read 1.
    std::vector<float> l2 (64, 0.01f), r2 (64, 0.01f);
    f.chain->process (l2.data(), r2.data(), 64, s, *f.reverb, f.silence.data(), f.silence.data());
    EXPECT_EQ (f.chain->limiterGain, 1.0f);
}

TEST (MasterChainLimiter, EverySampleTakesTheGainOfItsOwnEnvelope)
{
    // Loud noise with a NaN, in blocks of lengths that leave odd remainders, against the law
    // sample by sample: envelope = max (envelope x release, peak), gain = ceiling / envelope above
    // the ceiling, and the block's smallest gain as the reading.
    auto s = neutralSettings();
    s.bypassLimiter = false;
    MasterFixture f (s);

    // Both constants come from the chain, so this test checks the per-sample recursion and not
    // their values. The reference envelope starts at 0 and is carried across all the blocks, as
    // the chain's own must be.
    const auto release = f.chain->limiterRelease;
    const auto ceiling = f.chain->limiterCeiling;
    float envelope = 0.0f;
    unsigned seed = 5;
    // A repeatable noise source: the unsigned product wraps, and the upper 24 bits divided by
    // 2^23, less 1, give values from -1 up to just under 1.
    const auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return (float) (seed >> 8) / 8388608.0f - 1.0f; };

    for (const int n : { 64, 7, 1, 130, 2048, 3 })
    {
        std::vector<float> l ((size_t) n), r ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = 1.5f * next();
            r[(size_t) i] = 0.9f * next();
        }

        if (n == 130)
            l[17] = std::numeric_limits<float>::quiet_NaN();

        auto expectedL = l, expectedR = r;
        float smallest = 1.0f;

        for (int i = 0; i < n; ++i)
        {
            // The argument order decides what the NaN does. std::max returns its first argument
            // when a comparison with NaN is false, so the inner call yields NaN and the outer one
            // keeps the decayed envelope. The NaN therefore spoils only its own sample, and later
            // gains stay finite.
            envelope = std::max (envelope * release, std::max (std::abs (l[(size_t) i]), std::abs (r[(size_t) i])));
            const auto gain = envelope > ceiling ? ceiling / envelope : 1.0f;
            smallest = std::min (smallest, gain);
            expectedL[(size_t) i] *= gain;
            expectedR[(size_t) i] *= gain;
        }

        f.chain->process (l.data(), r.data(), n, s, *f.reverb, f.silence.data(), f.silence.data());

        for (int i = 0; i < n; ++i)
        {
            // NaN is not equal to itself, so that sample needs its own check.
            if (std::isnan (expectedL[(size_t) i]))
                EXPECT_TRUE (std::isnan (l[(size_t) i]));
            else
                ASSERT_EQ (l[(size_t) i], expectedL[(size_t) i]) << "block of " << n << ", sample " << i;

            ASSERT_EQ (r[(size_t) i], expectedR[(size_t) i]) << "block of " << n << ", sample " << i;
        }

        EXPECT_EQ (f.chain->limiterGain, smallest) << "block of " << n;
    }
}

TEST (MasterChainMeters, PeakHoldsThenDecaysPerSample)
{
    MasterFixture f;
    const auto s = neutralSettings();
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    // The peaks sit on the last sample, so no decay follows them in this block and the meters must
    // read the exact absolute values.
    l[511] = 1.0f;
    r[511] = -0.5f;
    f.chain->process (l.data(), r.data(), 512, s, *f.reverb, f.silence.data(), f.silence.data());
    EXPECT_EQ (f.chain->meterLevelLeft, 1.0f);
    EXPECT_EQ (f.chain->meterLevelRight, 0.5f);

    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    f.chain->process (l.data(), r.data(), 512, s, *f.reverb, f.silence.data(), f.silence.data());
    EXPECT_NEAR (f.chain->meterDecay, std::exp (-2.0 * 3.141592653589793 * 60.0 / rate), 1.0e-7);
    // 512 silent samples multiply the level by the decay 512 times: exp(-2 pi * 60 * 512 / 48000)
    // = exp(-4.02), about 0.018.
    EXPECT_NEAR (f.chain->meterLevelLeft, std::pow (f.chain->meterDecay, 512.0f), 1.0e-6f);
    EXPECT_NEAR (f.chain->meterLevelLeft, 0.018f, 0.001f);
}

//==============================================================================
TEST (MasterChainReverb, TailStopsAfterTheSilentSpanAndRestartsWithTheNextSend)
{
    MasterFixture f;
    auto s = neutralSettings();
    s.bypassReverb = false;
    // Prepared again because the fixture's own call started the chain with the reverb bypassed.
    f.chain->prepare (rate, blockSize, s);

    // A short impulse response: two partitions.
    auto& set = f.reverb->getSet (0);
    std::vector<float> ir (3000, 0.0f);
    ir[0] = 1.0f;
    ir[2999] = 0.5f;
    set.left.loadImpulseResponse (ir.data(), (int) ir.size());
    set.right.loadImpulseResponse (ir.data(), (int) ir.size());
    // No loader runs in this test, so it marks the set as ready itself, after both channels hold
    // their response.
    f.reverb->irReady.store (true);
    f.reverb->loadedIR.store (0);
    ASSERT_EQ (set.getNumPartitions(), 2);
    const auto span = (int) MasterChain::tailSpan (2);

    std::vector<float> send (blockSize, 0.0f);
    send[0] = 1.0f;

    std::vector<float> out;
    int slotAtStop = -1;
    size_t stopSample = 0;
    for (int block = 0; block < 40; ++block)
    {
        std::vector<float> l (blockSize, 0.0f), r (blockSize, 0.0f);
        const auto* in = block == 0 ? send.data() : f.silence.data();
        f.chain->process (l.data(), r.data(), blockSize, s, *f.reverb, in, in);
        out.insert (out.end(), l.begin(), l.end());

        // The counter already includes the block just processed. Taking that block off gives the
        // count on entry, so the condition first holds for the first block that the engines sit
        // out.
        if (f.chain->reverbSilentSamples - blockSize >= span && slotAtStop < 0)
        {
            slotAtStop = set.left.getCurrentSlot();
            stopSample = (size_t) (block * blockSize);
        }
    }

    // The impulse and its echo come back after the engine's latency.
    EXPECT_NEAR (out[2047], 1.0f, 1.0e-5f);
    EXPECT_NEAR (out[2047 + 2999], 0.5f, 1.0e-5f);

    // Once the send has been silent for the response, the latency and the last overlap, the
    // engines are no longer called; nothing of the tail was cut.
    ASSERT_GE (slotAtStop, 0);
    EXPECT_EQ (set.left.getCurrentSlot(), slotAtStop);
    // Sample 5047 is the first one after the late echo. Until the stop the transforms still run
    // and may leave rounding noise; from the stop on the output must be exactly zero.
    for (size_t i = (size_t) (2047 + 3000); i < stopSample; ++i)
        ASSERT_NEAR (out[i], 0.0f, 1.0e-6f) << i; // rounding noise of the transforms
    for (size_t i = stopSample; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    // A new send restarts the count.
    std::vector<float> l (blockSize, 0.0f), r (blockSize, 0.0f);
    f.chain->process (l.data(), r.data(), blockSize, s, *f.reverb, send.data(), send.data());
    EXPECT_EQ (f.chain->reverbSilentSamples, 0);
}

TEST (MasterChainReverb, SilenceCounterSaturates)
{
    MasterFixture f;
    auto s = neutralSettings();
    s.bypassReverb = false;
    f.chain->prepare (rate, blockSize, s);
    f.reverb->getSet (0); // an empty set, as preparation leaves it for an impulse that failed to load
    f.reverb->irReady.store (true);
    // Only 100 below the limit, so adding a block of 512 would overflow a signed counter. The
    // first block has to stop at the maximum and the next two have to stay there.
    f.chain->reverbSilentSamples = std::numeric_limits<int32_t>::max() - 100;

    std::vector<float> l (blockSize, 0.0f), r (blockSize, 0.0f);
    for (int i = 0; i < 3; ++i)
        f.chain->process (l.data(), r.data(), blockSize, s, *f.reverb, f.silence.data(), f.silence.data());

    EXPECT_EQ (f.chain->reverbSilentSamples, std::numeric_limits<int32_t>::max());
}
