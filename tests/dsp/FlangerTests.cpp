#include "dsp/Flanger.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
float colourCoefficient (float frequency, double rate)
{
    return 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * frequency / (float) rate);
}

/** A flanger whose settings stand exactly at p: taken before preparation (no ramp yet), then
    prepared, which ends every ramp at its target. */
void prepareAt (Flanger& flanger, const Flanger::Params& p, double rate)
{
    flanger.setParams (p);
    flanger.prepare (rate);
}

/** Runs a ramp x[n] = n through both channels with the wet signal only and no feedback. Linear
    interpolation is exact on a ramp, so n - y[n] is the delay used at sample n. */
std::vector<std::vector<float>> measureDelays (Flanger& flanger, int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int i = 0; i < numSamples; ++i)
        buffer.setSample (0, i, (float) i), buffer.setSample (1, i, (float) i);

    flanger.process (buffer);

    std::vector<std::vector<float>> delays (2, std::vector<float> ((size_t) numSamples));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            delays[(size_t) ch][(size_t) i] = (float) i - buffer.getSample (ch, i);

    return delays;
}
} // namespace

//==============================================================================
TEST (Flanger, SetParamsClampsEveryFieldAndIgnoresNonFiniteValues)
{
    struct Case
    {
        const char* name;
        Flanger::Params params;
        float feedback, mix, depth, speed, centre, phase, colourHz;
    };

    Flanger::Params base;
    auto with = [base] (auto change) { auto p = base; change (p); return p; };

    const Case cases[] = {
        { "speed above", with ([] (auto& p) { p.speed = 20.0f; }), 0.0f, 0.0f, 0.0f, 10.0f, 2.0f, 0.0f, 20000.0f },
        { "speed zero", with ([] (auto& p) { p.speed = 0.0f; }), 0.0f, 0.0f, 0.0f, 0.01f, 2.0f, 0.0f, 20000.0f },
        { "feedback -1", with ([] (auto& p) { p.feedback = -1.0f; }), -0.95f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, 20000.0f },
        { "feedback 3", with ([] (auto& p) { p.feedback = 3.0f; }), 0.95f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, 20000.0f },
        { "mix and depth", with ([] (auto& p) { p.mix = 1.5f; p.depth = -0.5f; }), 0.0f, 1.0f, 0.0f, 0.5f, 2.0f, 0.0f, 20000.0f },
        { "depth above", with ([] (auto& p) { p.depth = 2.0f; p.mix = -1.0f; }), 0.0f, 0.0f, 1.0f, 0.5f, 2.0f, 0.0f, 20000.0f },
        { "centre zero", with ([] (auto& p) { p.centreDelay = 0.0f; }), 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 20000.0f },
        { "centre above", with ([] (auto& p) { p.centreDelay = 30.0f; }), 0.0f, 0.0f, 0.0f, 0.5f, 10.0f, 0.0f, 20000.0f },
        { "phase above", with ([] (auto& p) { p.phase = 2.0f; }), 0.0f, 0.0f, 0.0f, 0.5f, 2.0f, 1.0f, 20000.0f },
        { "phase below", with ([] (auto& p) { p.phase = -0.5f; }), 0.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, 20000.0f },
        { "colour below", with ([] (auto& p) { p.color = 100.0f; }), 0.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, 200.0f },
        { "colour above", with ([] (auto& p) { p.color = 30000.0f; }), 0.0f, 0.0f, 0.0f, 0.5f, 2.0f, 0.0f, 20000.0f },
        { "in range", { 1.5f, 0.7f, 2.5f, 0.6f, 0.25f, 3000.0f, 0.65f }, 0.6f, 0.65f, 0.7f, 1.5f, 2.5f, 0.25f, 3000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Flanger flanger; // unprepared: no ramp, so every value is in place at once
        flanger.setParams (c.params);

        EXPECT_FLOAT_EQ (flanger.getFeedback().current, c.feedback);
        EXPECT_FLOAT_EQ (flanger.getMix().current, c.mix);
        EXPECT_FLOAT_EQ (flanger.getDepth().current, c.depth);
        EXPECT_FLOAT_EQ (flanger.getSpeed().current, c.speed);
        EXPECT_FLOAT_EQ (flanger.getCentreDelay().current, c.centre);
        EXPECT_FLOAT_EQ (flanger.getPhaseOffset(), c.phase);
        EXPECT_FLOAT_EQ (flanger.getColourCoefficient().current, colourCoefficient (c.colourHz, 44100.0));
    }

    // A non-finite field keeps what the flanger had; the finite fields of the same set still apply.
    Flanger flanger;
    flanger.setParams ({ 2.0f, 0.5f, 3.0f, 0.5f, 0.5f, 1000.0f, 0.5f });

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    flanger.setParams ({ nan, inf, -inf, nan, nan, nan, 0.25f });

    EXPECT_FLOAT_EQ (flanger.getSpeed().target, 2.0f);
    EXPECT_FLOAT_EQ (flanger.getDepth().target, 0.5f);
    EXPECT_FLOAT_EQ (flanger.getCentreDelay().target, 3.0f);
    EXPECT_FLOAT_EQ (flanger.getFeedback().target, 0.5f);
    EXPECT_FLOAT_EQ (flanger.getPhaseOffset(), 0.5f);
    EXPECT_FLOAT_EQ (flanger.getColourCoefficient().target, colourCoefficient (1000.0f, 44100.0));
    EXPECT_FLOAT_EQ (flanger.getMix().target, 0.25f);
}

TEST (Flanger, FixedDelaySplitsAnImpulseBetweenTwoSamples)
{
    struct Case
    {
        double rate;
        float centreDelay;
        int whole;      // the integer part of the delay
        float fraction; // its fractional part
    };

    // 0.5 ms at 44100 Hz is 22.05 samples; a centre of 0 is clamped to 0.5 ms; 0.5 ms at 1000 Hz
    // is half a sample and is raised to one.
    const Case cases[] = {
        { 44100.0, 0.5f, 22, 0.05f },
        { 44100.0, 0.0f, 22, 0.05f },
        { 48000.0, 2.0f, 96, 0.0f },
        { 1000.0, 0.5f, 1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, centre " << c.centreDelay);

        Flanger flanger;
        Flanger::Params p;
        p.depth = 0.0f;
        p.centreDelay = c.centreDelay;
        p.mix = 1.0f;
        prepareAt (flanger, p, c.rate);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        flanger.process (buffer);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto expected = i == c.whole       ? 1.0f - c.fraction
                                      : i == c.whole + 1 ? c.fraction
                                                         : 0.0f;
                ASSERT_NEAR (buffer.getSample (ch, i), expected, 1.0e-5f) << "channel " << ch << ", sample " << i;
            }
        }
    }
}

TEST (Flanger, NewSettingsGlideLinearlyForFiftyMilliseconds)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto rampLength = (int) std::floor (0.05 * rate); // 2205 at 44100 Hz

        Flanger flanger;
        flanger.prepare (rate);

        Flanger::Params p;
        p.mix = 1.0f;
        p.speed = 5.0f;
        flanger.setParams (p);

        // A buffer without channels still moves the settings, one step per sample.
        juce::AudioBuffer<float> none (0, rampLength / 2);
        flanger.process (none);
        EXPECT_NEAR (flanger.getMix().current, 0.5f, 1.0e-3f);
        EXPECT_NEAR (flanger.getSpeed().current, 2.75f, 1.0e-3f);

        juce::AudioBuffer<float> mono (1, rampLength - rampLength / 2 - 1);
        mono.clear();
        flanger.process (mono);
        EXPECT_TRUE (flanger.getMix().isRamping());
        EXPECT_LT (flanger.getMix().current, 1.0f);

        juce::AudioBuffer<float> one (1, 1);
        one.clear();
        flanger.process (one);
        EXPECT_FALSE (flanger.getMix().isRamping());
        EXPECT_EQ (flanger.getMix().current, 1.0f);
        EXPECT_EQ (flanger.getSpeed().current, 5.0f);

        // A target equal to the present one starts no new ramp.
        flanger.setParams (p);
        EXPECT_FALSE (flanger.getMix().isRamping());
    }
}

TEST (Flanger, RightChannelLfoLeadsByThePhaseOffset)
{
    constexpr double rate = 48000.0;
    constexpr int period = 4800;           // 10 Hz
    constexpr float centreSamples = 96.0f; // 2 ms
    constexpr float sweepSamples = 240.0f; // 5 ms at depth 1

    for (const auto phase : { 0.0f, 0.25f, 0.5f, 0.75f })
    {
        SCOPED_TRACE (phase);

        Flanger flanger;
        prepareAt (flanger, { 10.0f, 1.0f, 2.0f, 0.0f, phase, 20000.0f, 1.0f }, rate);

        const auto delays = measureDelays (flanger, 2 * period);
        const auto& left = delays[0];
        const auto& right = delays[1];
        const auto lead = (int) std::lround (phase * period);

        // The left sweep covers centre .. centre + 5 ms x depth ...
        const auto [lowest, highest] = std::minmax_element (left.begin() + period, left.end());
        EXPECT_NEAR (*lowest, centreSamples, 0.3f);
        EXPECT_NEAR (*highest, centreSamples + sweepSamples, 0.3f);

        // ... and the right channel is where the left one will be `lead` samples later.
        for (int i = period / 2; i + lead < 2 * period; i += 97)
            ASSERT_NEAR (right[(size_t) i], left[(size_t) (i + lead)], 0.3f) << "sample " << i;

        // Half a cycle apart the channels sweep in opposite directions around the middle.
        if (phase == 0.5f)
        {
            for (int i = period; i < 2 * period; i += 101)
                ASSERT_NEAR (left[(size_t) i] + right[(size_t) i], 2.0f * centreSamples + sweepSamples, 0.3f);
        }
    }
}

TEST (Flanger, DryMixLeavesTheSignalAndMonoAdvancesTheLfo)
{
    Flanger::Params p { 3.0f, 1.0f, 4.0f, 0.9f, 0.3f, 500.0f, 0.0f };

    Flanger stereo, mono;
    prepareAt (stereo, p, 44100.0);
    prepareAt (mono, p, 44100.0);

    juce::AudioBuffer<float> buffer (2, 5000), monoBuffer (1, 5000);
    juce::Random random (7);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = random.nextFloat() * 2.0f - 1.0f;
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, -x);
        monoBuffer.setSample (0, i, x);
    }

    juce::AudioBuffer<float> input (buffer);
    {
        AllocationCounter::Scope allocations;
        stereo.process (buffer);
        mono.process (monoBuffer);
        EXPECT_EQ (allocations.count(), 0u);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i));

    // The delay line keeps running under a dry mix: opening the mix now gives the same wet signal
    // on channel 0 whether or not a second channel was processed alongside.
    p.mix = 1.0f;
    stereo.setParams (p);
    mono.setParams (p);

    juce::AudioBuffer<float> more (2, 3000), moreMono (1, 3000);

    for (int i = 0; i < more.getNumSamples(); ++i)
    {
        const auto x = std::sin ((float) i * 0.05f);
        more.setSample (0, i, x);
        more.setSample (1, i, x);
        moreMono.setSample (0, i, x);
    }

    stereo.process (more);
    mono.process (moreMono);

    for (int i = 0; i < more.getNumSamples(); ++i)
        ASSERT_EQ (more.getSample (0, i), moreMono.getSample (0, i)) << "sample " << i;

    EXPECT_GT (more.getMagnitude (0, 2500, 500), 0.1f);
}

TEST (Flanger, PrepareRecomputesTheColourForTheNewRateAndResetClearsTheLine)
{
    Flanger flanger;
    flanger.prepare (44100.0);
    flanger.setParams ({ 1.0f, 0.5f, 2.0f, 0.5f, 0.0f, 1000.0f, 1.0f });
    flanger.prepare (96000.0);

    EXPECT_EQ (flanger.getMaximumDelayInSamples(), 1921); // ceil (0.02 x 96000) + 1
    EXPECT_FLOAT_EQ (flanger.getColourCoefficient().current, colourCoefficient (1000.0f, 96000.0));
    EXPECT_FALSE (flanger.getMix().isRamping());

    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    flanger.process (buffer);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);

    // After a reset nothing of the earlier signal remains: silence in, silence out.
    flanger.reset();
    buffer.clear();
    flanger.process (buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_FLOAT_EQ (flanger.getMix().current, 1.0f);
}

TEST (Flanger, ProcessesSafelyBeforeThePreparation)
{
    Flanger flanger;
    flanger.setParams ({ 10.0f, 1.0f, 10.0f, 0.95f, 0.5f, 20000.0f, 1.0f });

    juce::AudioBuffer<float> buffer (3, 4096);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (2, 10, 0.5f);
    flanger.process (buffer);

    EXPECT_GT (buffer.getMagnitude (0, 0, 4096), 0.0f);
    EXPECT_EQ (buffer.getSample (2, 10), 0.5f); // channels beyond two are left alone
}

TEST (Flanger, StereoOutputFollowsTheSampleBySampleLawExactly)
{
    // Noise through both channels with feedback, colour, a phase lead and a glide under way, in
    // blocks of uneven lengths, against the law worked out sample by sample with a plain line.
    constexpr double rate = 44100.0;
    const Flanger::Params start { 2.0f, 0.7f, 3.0f, 0.6f, 0.3f, 3000.0f, 0.8f };
    const Flanger::Params next { 7.0f, 0.2f, 6.0f, -0.8f, 0.6f, 900.0f, 0.5f };

    Flanger flanger;
    prepareAt (flanger, start, rate);
    flanger.setParams (next);

    // The model's own copies of the ramps, which the flanger's getters describe.
    auto ramps = std::vector<Flanger::LinearRamp> { flanger.getFeedback(), flanger.getMix(), flanger.getDepth(),
                                                    flanger.getSpeed(), flanger.getColourCoefficient(),
                                                    flanger.getCentreDelay() };
    const auto rateF = (float) rate;
    const auto maxDelay = flanger.getMaximumDelayInSamples();
    const auto lineLength = maxDelay + 1;
    std::vector<std::vector<float>> line (2, std::vector<float> ((size_t) lineLength, 0.0f));
    int newest = 0; // where the last pushed sample sits; older ones follow at higher indices
    float phase = 0.0f, state[2] = {}, last[2] = {};

    unsigned seed = 9;
    const auto noiseSample = [&seed] { seed = seed * 1664525u + 1013904223u; return (float) (seed >> 8) / 8388608.0f - 1.0f; };

    for (const int n : { 1, 64, 333, 2048, 7, 2205 })
    {
        juce::AudioBuffer<float> buffer (2, n);

        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, 0.5f * noiseSample()), buffer.setSample (1, i, 0.5f * noiseSample());

        auto expected = buffer;

        for (int i = 0; i < n; ++i)
        {
            float v[6];

            for (size_t r = 0; r < 6; ++r)
                v[r] = ramps[r].advance();

            const auto [fb, wet, depthValue, speedValue, c, centre] = v;
            newest = (newest + lineLength - 1) % lineLength;

            for (int ch = 0; ch < 2; ++ch)
            {
                auto phi = phase + (ch == 1 ? flanger.getPhaseOffset() : 0.0f);

                if (phi >= 1.0f)
                    phi -= 1.0f;

                const auto lfo = 0.5f * std::sin (juce::MathConstants<float>::twoPi * phi) + 0.5f;
                const auto delay = std::min ((float) maxDelay, std::max (1.0f, (lfo * (5.0f * depthValue) + centre) * rateF * 0.001f));
                state[ch] += (last[ch] - state[ch]) * c;

                const auto x = expected.getSample (ch, i);
                auto& samples = line[(size_t) ch];
                samples[(size_t) newest] = x + state[ch] * fb;

                const auto whole = (int) std::floor (delay);
                const auto fraction = delay - (float) whole;
                const auto a = samples[(size_t) ((newest + whole) % lineLength)];
                const auto b = samples[(size_t) ((newest + whole + 1) % lineLength)];
                last[ch] = a + fraction * (b - a);
                expected.setSample (ch, i, x * (1.0f - wet) + last[ch] * wet);
            }

            phase += speedValue / rateF;

            if (phase >= 1.0f)
                phase -= 1.0f;
        }

        flanger.process (buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << "block of " << n << ", channel " << ch << ", sample " << i;
    }
}
