#include "dsp/ToneArchitect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
using Params = ToneArchitect::Params;
constexpr double pi = 3.14159265358979323846;

/** Runs a stereo signal of n samples (both channels the same) through a prepared, fully wet strip
    and returns channel 0. */
std::vector<float> run (ToneArchitect& strip, const std::vector<float>& input)
{
    juce::AudioBuffer<float> buffer (2, (int) input.size());

    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, input.data(), (int) input.size());

    strip.process (buffer);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + input.size() };
}

void prepare (ToneArchitect& strip, const Params& p, double rate)
{
    strip.initialize (rate, 4096, false);
    strip.setParams (p);
    strip.snapToTargets();
    strip.wetAmount.setBoth (1.0);
}

/** The tone stage alone, with the band followers held at unity (threshold far below any level)
    and both user filters off. */
Params flatToneStage()
{
    Params p;
    p.enableToneShaper = true;
    p.threshold = -200.0f;
    p.lowPassFilter = 20000.0f;
    p.highPassFilter = 20.0f;
    return p;
}

/** Steady-state gain in dB of a sine at freq through the strip. */
double sineGainDb (ToneArchitect& strip, double freq, double rate)
{
    const auto n = (int) (rate * 0.5);
    std::vector<float> sine ((size_t) n);

    for (int i = 0; i < n; ++i)
        sine[(size_t) i] = (float) (0.25 * std::sin (2.0 * pi * freq * i / rate));

    const auto out = run (strip, sine);
    double in2 = 0.0, out2 = 0.0;

    // Measure over whole cycles of the second half, so phase shifts do not bias the ratio.
    const auto cycles = std::floor (freq * (n / 2) / rate);
    const auto window = (int) std::lround (cycles * rate / freq);

    for (int i = n - window; i < n; ++i)
    {
        in2 += (double) sine[(size_t) i] * sine[(size_t) i];
        out2 += (double) out[(size_t) i] * out[(size_t) i];
    }

    return 10.0 * std::log10 (out2 / in2);
}

void settle (ToneArchitect& strip, double rate)
{
    // The band and compressor followers start from 0 and rise to their targets.
    run (strip, std::vector<float> ((size_t) (rate * 0.1), 0.0f));
}
} // namespace

//==============================================================================
TEST (ToneStage, PhaseAlignedSplitSumsToAFlatResponse)
{
    for (auto [rate, lowX, highX] : { std::tuple { 48000.0, 40.0f, 10000.0f },
                                      std::tuple { 44100.0, 20.0f, 7000.0f },
                                      std::tuple { 96000.0, 150.0f, 3000.0f } })
    {
        SCOPED_TRACE (rate);
        auto p = flatToneStage();
        p.lowCrossover = lowX;
        p.highCrossover = highX;

        ToneArchitect strip;
        prepare (strip, p, rate);
        settle (strip, rate);

        std::vector<float> impulse (16384, 0.0f);
        impulse[0] = 1.0f;
        const auto response = run (strip, impulse);

        for (double freq = 20.0; freq < 0.45 * rate; freq *= 1.2)
        {
            std::complex<double> sum;

            for (size_t i = 0; i < response.size(); ++i)
                sum += (double) response[i] * std::polar (1.0, -2.0 * pi * freq * (double) i / rate);

            EXPECT_NEAR (20.0 * std::log10 (std::abs (sum)), 0.0, 0.01) << freq << " Hz";
        }
    }
}

TEST (ToneStage, WeightsMoveLevelBetweenTheirBands)
{
    struct Case
    {
        const char* what;
        float low, mid, high, lowX, highX;
        double rate, freq, minDb, maxDb;
    };

    // One unit is 0.085 dB. Frequencies deep inside a band see its weight alone; in the narrow
    // second and fourth bands only the direction of the move is checked.
    const Case cases[] = {
        { "band 1 up", -100.0f, 0.0f, 0.0f, 400.0f, 10000.0f, 48000.0, 25.0, 8.45, 8.55 },
        { "band 3 up", 0.0f, 60.0f, 0.0f, 40.0f, 20000.0f, 48000.0, 900.0, 5.05, 5.15 },
        { "band 3 down", 0.0f, -60.0f, 0.0f, 40.0f, 20000.0f, 48000.0, 900.0, -5.15, -5.05 },
        { "band 5 up", 0.0f, 0.0f, 100.0f, 40.0f, 4000.0f, 96000.0, 30000.0, 8.45, 8.55 },
        { "band 5 down", 0.0f, 0.0f, -100.0f, 40.0f, 4000.0f, 96000.0, 30000.0, -8.55, -8.45 },
        { "band 2 gains", 100.0f, 0.0f, 0.0f, 400.0f, 10000.0f, 48000.0, 630.0, 3.0, 8.6 },
        { "band 4 loses", 0.0f, 0.0f, 100.0f, 40.0f, 4000.0f, 96000.0, 2530.0, -8.6, -2.0 },
        { "mid leaves band 1", 0.0f, 100.0f, 0.0f, 400.0f, 10000.0f, 48000.0, 25.0, -0.05, 0.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = flatToneStage();
        p.low = c.low;
        p.mid = c.mid;
        p.high = c.high;
        p.lowCrossover = c.lowX;
        p.highCrossover = c.highX;

        ToneArchitect strip;
        prepare (strip, p, c.rate);
        settle (strip, c.rate);
        const auto gain = sineGainDb (strip, c.freq, c.rate);
        EXPECT_GE (gain, c.minDb);
        EXPECT_LE (gain, c.maxDb);
    }
}

TEST (ToneStage, RumbleFilterFollowsTheLowWeightAndUserFiltersSwitchAtTheirLimits)
{
    const double rate = 48000.0;

    auto gainAt = [&] (Params p, double freq) {
        ToneArchitect strip;
        prepare (strip, p, rate);
        settle (strip, rate);
        return sineGainDb (strip, freq, rate);
    };

    // low 0 leaves the 20 Hz high-pass out; low 0.001 puts it in (w1 just below 1): -3 dB at 20 Hz.
    auto p = flatToneStage();
    EXPECT_NEAR (gainAt (p, 20.0), 0.0, 0.05);
    p.low = 0.001f;
    EXPECT_NEAR (gainAt (p, 20.0), -3.01, 0.1);

    // Exactly 20000 and 20.01 leave the user filters off; just inside, they cut at their corner.
    p = flatToneStage();
    p.highPassFilter = 20.01f;
    EXPECT_NEAR (gainAt (p, 20.0), 0.0, 0.05);
    p.highPassFilter = 1000.0f;
    EXPECT_NEAR (gainAt (p, 1000.0), -3.01, 0.1);

    p = flatToneStage();
    p.lowPassFilter = 19999.0f;
    EXPECT_NEAR (gainAt (p, 19999.0), -3.01, 0.1);
    p.lowPassFilter = 5000.0f;
    EXPECT_NEAR (gainAt (p, 5000.0), -3.01, 0.1);
}

TEST (ToneStage, FrequenciesAboveNyquistAreHeldBelowIt)
{
    // A crossover or filter at or above half the rate would give a negative or infinite tan.
    auto p = flatToneStage();
    p.highCrossover = 30000.0f;
    p.lowPassFilter = 19000.0f;

    ToneArchitect strip;
    prepare (strip, p, 22050.0);
    settle (strip, 22050.0);
    const auto gain = sineGainDb (strip, 1000.0, 22050.0);
    EXPECT_TRUE (std::isfinite (gain));
    EXPECT_NEAR (gain, 0.0, 0.1);
}

//==============================================================================
TEST (Compressor, StaticGainFollowsTheSoftKneeCurve)
{
    struct Case
    {
        float compress, ratio, level;
        double expectedGain;
    };

    // Gain = (1 + (drive x level)^10)^((1/ratio - 1) / 10), drive = 10^(0.021 x compress).
    const Case cases[] = {
        { 0.0f, 10.0f, 0.1f, 1.0 },                               // far below the knee
        { 0.0f, 4.0f, 1.0f, std::pow (2.0, (0.25 - 1.0) * 0.1) }, // at the knee: 2^(-0.075)
        { 100.0f, 10.0f, 0.5f, std::pow (1.0 + std::pow (std::pow (10.0, 2.1) * 0.5, 10.0), -0.09) },
        { 50.0f, 2.0f, 0.3f, std::pow (1.0 + std::pow (std::pow (10.0, 1.05) * 0.3, 10.0), -0.05) },
        { 100.0f, 1.0f, 0.5f, 1.0 }, // ratio 1: no compression
        { 100.0f, 0.5f, 0.5f, 1.0 }, // below 1: treated as 1
        { 100.0f, 0.0f, 0.5f, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.compress << " " << c.ratio << " " << c.level);
        Params p;
        p.enableCompressor = true;
        p.compress = c.compress;
        p.compressorRatio = c.ratio;
        p.attack = 1.0f;
        p.release = 10.0f;
        p.mix = 100.0f;

        ToneArchitect strip;
        prepare (strip, p, 48000.0);

        // A constant input has an RMS level equal to itself once the 2 ms detector settles.
        const auto out = run (strip, std::vector<float> (9600, c.level));
        EXPECT_NEAR (out.back() / c.level, c.expectedGain, 1.0e-4);
    }
}

TEST (Compressor, GainMatchMakeupAndParallelMix)
{
    struct Case
    {
        float compress, ratio;
        bool gainMatch;
        float mix;
        double expectedGain;
    };

    // A level far below the knee leaves the compressor's own gain at 1, so only makeup and mix act.
    const auto db = [] (double d) { return std::pow (10.0, d / 20.0); };
    const Case cases[] = {
        { 100.0f, 10.0f, true, 100.0f, db (18.9) }, // 0.5 x 0.9 x 42 dB
        { 40.0f, 4.0f, true, 100.0f, db (0.5 * 0.75 * 0.42 * 40.0) },
        { 100.0f, 1.0f, true, 100.0f, 1.0 }, // ratio 1: 0 dB
        { 100.0f, 10.0f, false, 100.0f, 1.0 },
        { 100.0f, 10.0f, true, 50.0f, 1.0 + 0.5 * (db (18.9) - 1.0) },
        { 100.0f, 10.0f, true, 0.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.compress << " " << c.ratio << " " << c.gainMatch << " " << c.mix);
        Params p;
        p.enableCompressor = true;
        p.compress = c.compress;
        p.compressorRatio = c.ratio;
        p.gainMatch = c.gainMatch;
        p.mix = c.mix;
        p.attack = 1.0f;
        p.release = 10.0f;

        ToneArchitect strip;
        prepare (strip, p, 48000.0);
        const float level = 1.0e-4f;
        const auto out = run (strip, std::vector<float> (4800, level));
        EXPECT_NEAR (out.back() / level, c.expectedGain, 1.0e-3 * c.expectedGain);
    }
}

TEST (Compressor, AttackAndReleaseMoveTheGainAtTheirOwnRates)
{
    // Gain falls (release coefficient) when a loud signal arrives and rises (attack coefficient)
    // when it goes; a long release makes the fall slow and a short attack makes the rise fast.
    Params p;
    p.enableCompressor = true;
    p.compress = 100.0f;
    p.compressorRatio = 10.0f;
    p.attack = 0.1f;
    p.release = 200.0f; // 80 ms effective

    ToneArchitect strip;
    prepare (strip, p, 48000.0);
    settle (strip, 48000.0);

    auto loud = run (strip, std::vector<float> (480, 0.5f));
    // 10 ms into an 80 ms release the gain has come down only part of the way to its target (~0.02).
    EXPECT_GT (loud.back() / 0.5f, 0.5f);

    auto quiet = run (strip, std::vector<float> (2400, 1.0e-4f));
    // Once the RMS detector (2 ms) has let go, the 0.1 ms attack brings the gain straight back;
    // an 80 ms rise would still be short of 1 here.
    EXPECT_NEAR (quiet.back() / 1.0e-4f, 1.0f, 1.0e-3f);
}
