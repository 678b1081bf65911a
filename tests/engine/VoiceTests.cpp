/*
 * Checks how drum voices start, fade, choke, change pitch, tighten, mix and end, partly on a bare
 * VoicePool and partly through a whole engine. In the rendered tests a hit goes into the
 * processor's audition queue, the next block starts a voice for it, and the test then reads the
 * lane buffers, the output or the voice's own state. Expected values come from formulas written
 * out again here, so a changed engine curve has to be changed here too. The tests that compare
 * loop widths flip a switch that outlives each engine, and leave it on wide when they are done.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "support/ProcessorTestAccess.h"

#include "engine/VoiceKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
// Claims the first unused voice by marking it active, so the next call takes the one after it. The
// voice gets no sample, which is enough for the choke rules but not for rendering. With the pool
// full, voice 0 comes back unchanged.
DrumVoice& soundingVoice (VoicePool& pool, int lane, int articulation)
{
    for (auto& v : pool.voices)
    {
        if (! v.isInUse())
        {
            v.lane = lane;
            v.articulation = articulation;
            v.active = true;
            return v;
        }
    }
    return pool.voices[0];
}

// Searches in pool order, so with several voices on a lane it is not necessarily the newest one.
// The result points into the pool and is null once the lane is silent, so callers assert on it
// before reading.
const DrumVoice* firstVoiceOfLane (const PluginProcessor& p, int lane)
{
    for (const auto& v : p.voicePool.voices)
        if (v.isInUse() && v.lane == lane)
            return &v;
    return nullptr;
}

/** A kit at the output rate (no resampling), tighten bypassed, rendered at 48 kHz. */
class Voices : public ::testing::Test
{
protected:
    // Overrides whatever sample rate the spec carries. Tests that need resampling or the tighten
    // envelope call loadKit themselves instead.
    void load (EngineFixture::KitSpec spec = {})
    {
        spec.sampleRate = 48000;
        fixture.loadKit (spec);
        p.devSettings.dspBypass.tighten = true;
    }

    // The hit waits in the queue until the next rendered block. The queue entry puts velocity
    // before articulation, the reverse of the parameters here.
    void audition (int lane, int articulation, int velocity, float spread = 0.0f, float tune = 0.0f)
    {
        ASSERT_TRUE (p.auditionQueue.push ({ lane, velocity, articulation, spread, tune }));
    }

    // Has to be declared before the reference below, which is bound to this fixture's processor
    // while the members are initialised in order.
    EngineFixture fixture { 48000.0, 512 };
    PluginProcessor& p = fixture.processor();
};
} // namespace

//==============================================================================
TEST (VoiceChoke, TableOfFadeLengths)
{
    // The hit that arrives is newArticulation, and sounding is the articulation of the voice
    // already ringing on the same lane. The expected fade is in samples.
    struct Case
    {
        const char* what;
        int lane, newArticulation, sounding, expected;
    };

    // The length can depend on both articulations: a hat Side gives an open hat 441 samples but a
    // closed one 88200. Lanes without a rule of their own, and an articulation the hat does not
    // know, get 4410.
    const Case cases[] = {
        { "hat Side closes an open hat", 2, 1, 0, 441 },
        { "hat Side lets a closed hat ring", 2, 1, 3, 88200 },
        { "hat Stomp", 2, 2, 0, 441 },
        { "hat Tip", 2, 3, 1, 441 },
        { "a second open hat", 2, 0, 0, 88200 },
        { "hat, unknown articulation", 2, 4, 0, 4410 },
        { "ride Choke", 5, 1, 2, 441 },
        { "ride Bell", 5, 0, 2, 88200 },
        { "ride Normal", 5, 2, 2, 88200 },
        { "crash Choke", 6, 0, 1, 441 },
        { "crash Normal", 6, 1, 1, 88200 },
        { "kick after kick", 0, 0, 0, 4410 },
        { "snare Drag", 1, 0, 2, 4410 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (VoicePool::chokeLengthFor (c.lane, c.newArticulation, c.sounding), c.expected) << c.what;
}

// Nothing is rendered between the two chokes, so the remaining counts change only through
// chokeLane, which takes the smaller of the new fade and what is left.
TEST (VoiceChoke, ChokesOnlyShortenAndOnlyTheirLane)
{
    VoicePool pool;
    auto& open = soundingVoice (pool, 2, 0);
    auto& shortFade = soundingVoice (pool, 2, 3);
    shortFade.choking = true;
    // Equal length and remainder describe a fade that has just begun.
    shortFade.chokeRemaining = shortFade.chokeLength = 200;
    auto& longFade = soundingVoice (pool, 2, 3);
    longFade.choking = true;
    longFade.chokeRemaining = longFade.chokeLength = 3000;
    auto& otherLane = soundingVoice (pool, 0, 0);

    // Articulation 4 has no hat rule, so each voice on the lane is offered 4410. Only the open hat
    // takes it, since 200 and 3000 are already shorter.
    pool.chokeLane (2, 4); // a 4410-sample fade
    EXPECT_TRUE (open.choking);
    EXPECT_EQ (open.chokeRemaining, 4410);
    EXPECT_EQ (shortFade.chokeRemaining, 200); // never lengthened
    EXPECT_EQ (longFade.chokeRemaining, 3000);
    EXPECT_FALSE (otherLane.choking);

    // Now 441 undercuts both 4410 and 3000, but still not 200.
    pool.chokeLane (2, 3); // Tip: 441
    EXPECT_EQ (open.chokeRemaining, 441);
    EXPECT_EQ (longFade.chokeRemaining, 441);
    // The length has to shrink with the remainder, because the fade's gain is worked out from the
    // ratio of the two.
    EXPECT_EQ (longFade.chokeLength, 441);
    EXPECT_EQ (shortFade.chokeRemaining, 200);
}

// Each check builds on the state the previous allocate left behind, so their order matters.
// allocate resets the voice it hands out but does not mark it active.
TEST (VoiceChoke, StealingTakesTheShortestFadeThenVoiceZero)
{
    VoicePool pool;
    EXPECT_EQ (&pool.allocate(), &pool.voices[0]); // free voices first

    // Fills the pool with voices that are not choking, so the next allocate has to steal and has
    // no fade to choose by.
    for (auto& v : pool.voices)
    {
        v.lane = 0;
        v.active = true;
    }
    EXPECT_EQ (&pool.allocate(), &pool.voices[0]); // none choking
    EXPECT_FALSE (pool.voices[0].isInUse());       // taken voices are reset

    // The steal above reset voice 0. Without this it would be free and would be handed out before
    // the fades were compared.
    pool.voices[0].active = true;
    for (int i : { 10, 20, 30 })
    {
        pool.voices[(size_t) i].choking = true;
        // Voice 10 keeps 500 samples while 20 and 30 tie at 90, so the lower index of the tied
        // pair, 20, is taken.
        pool.voices[(size_t) i].chokeRemaining = i == 10 ? 500 : 90;
    }
    EXPECT_EQ (&pool.allocate(), &pool.voices[20]); // least left, first of a tie

    // Voice 20 is free as well, having just been reset, so this also shows that the first free
    // voice in pool order wins over voices that are still choking.
    pool.voices[5].active = false;
    EXPECT_EQ (&pool.allocate(), &pool.voices[5]);
}

//==============================================================================
TEST_F (Voices, VelocityMicrophonePanAndCalibrationLevels)
{
    // Constant channels: punch 8000/4000, grit 2000/1000, bloom 500/250 (16-bit values).
    EngineFixture::KitSpec spec;
    // With constant channels a rendered sample divided by its source value is the gain, whatever
    // frame it came from.
    spec.channelValues = { 8000, 4000, 2000, 1000, 500, 250 };
    load (spec);

    const float punchL = EngineFixture::toFloat (8000), punchR = EngineFixture::toFloat (4000);
    const float gritL = EngineFixture::toFloat (2000), gritR = EngineFixture::toFloat (1000);
    const float bloomL = EngineFixture::toFloat (500), bloomR = EngineFixture::toFloat (250);
    // About 0.435. Kit and lane levels are each shaped this way and then multiplied, so both at
    // 0.5 leave about 0.189 of the signal.
    const float half = std::pow (0.5f, 1.2f);
    // Velocity gain is ((1 - s) + s * velocity / 127) cubed, with s the sensitivity. Velocity 1 at
    // 0.76 gives 0.246 cubed, about 0.0149; velocity 127, or a sensitivity of 0, gives 1.
    const float soft = std::pow (0.24f + 0.76f / 127.0f, 3.0f);

    // The three microphone levels are in the order punch, grit, bloom. A pair is muted when either
    // its kit level or its lane level is 0, which the "punch only" case does once each way.
    struct Case
    {
        const char* what;
        int velocity;
        float sensitivity;
        float kitMics[3], laneMics[3];
        float volume, pan, spread, calibration;
        float expectedLeft, expectedRight;
    };

    // Pan and spread are added and clamped to -1..1, then only the opposite side is turned down.
    // So 0.25 + 0.5 = 0.75 leaves the left at 0.25 and the right untouched, and -0.75 - 0.5 is
    // held at -1, which empties the right.
    const Case cases[] = {
        { "full microphones, full velocity", 127, 0.76f, { 1, 1, 1 }, { 1, 1, 1 }, 1.0f, 0.0f, 0.0f, 1.0f, punchL + gritL + bloomL, punchR + gritR + bloomR },
        { "velocity 1 at sensitivity 0.76", 1, 0.76f, { 1, 1, 1 }, { 1, 1, 1 }, 1.0f, 0.0f, 0.0f, 1.0f, soft * (punchL + gritL + bloomL), soft * (punchR + gritR + bloomR) },
        { "velocity 64 without sensitivity", 64, 0.0f, { 1, 1, 1 }, { 1, 1, 1 }, 1.0f, 0.0f, 0.0f, 1.0f, punchL + gritL + bloomL, punchR + gritR + bloomR },
        { "punch only", 127, 0.76f, { 1, 0, 1 }, { 1, 1, 0 }, 1.0f, 0.0f, 0.0f, 1.0f, punchL, punchR },
        { "kit and lane levels act as gain^1.2", 127, 0.76f, { 0.5f, 0, 0 }, { 0.5f, 0, 0 }, 1.0f, 0.0f, 0.0f, 1.0f, half * half * punchL, half * half * punchR },
        { "volume and calibration", 127, 0.76f, { 1, 0, 0 }, { 1, 0, 0 }, 0.4f, 0.0f, 0.0f, 2.0f, 0.8f * punchL, 0.8f * punchR },
        { "pan right halves the left", 127, 0.76f, { 1, 0, 0 }, { 1, 0, 0 }, 1.0f, 0.5f, 0.0f, 1.0f, 0.5f * punchL, punchR },
        { "pan plus spread, clamped hard left", 127, 0.76f, { 1, 0, 0 }, { 1, 0, 0 }, 1.0f, -0.75f, -0.5f, 1.0f, punchL, 0.0f },
        { "spread adds to pan", 127, 0.76f, { 1, 0, 0 }, { 1, 0, 0 }, 1.0f, 0.25f, 0.5f, 1.0f, 0.25f * punchL, punchR },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.devSettings.velocitySensitivity = c.sensitivity;
        p.devSettings.laneCalibrationGain[0] = c.calibration;
        fixture.setParameter ("punch", c.kitMics[0]);
        fixture.setParameter ("grit", c.kitMics[1]);
        fixture.setParameter ("bloom", c.kitMics[2]);
        fixture.setParameter ("punch_0", c.laneMics[0]);
        fixture.setParameter ("grit_0", c.laneMics[1]);
        fixture.setParameter ("bloom_0", c.laneMics[2]);
        fixture.setParameter ("volume_0", c.volume);
        fixture.setParameter ("pan_0", c.pan);
        p.prepareToPlay (48000.0, 512); // lane values jump to their new settings

        audition (0, 0, c.velocity, c.spread);
        fixture.getRenderer().renderBlock (512);

        // Past the 5 ms fade-in.
        EXPECT_NEAR (ProcessorTestAccess (p).laneBuffers.getSample (0, 400), c.expectedLeft, 1.0e-6f);
        EXPECT_NEAR (ProcessorTestAccess (p).laneBuffers.getSample (1, 400), c.expectedRight, 1.0e-6f);
        // Frees the voice at once, or its choked tail would add to the next case's hit on the same
        // lane.
        p.voicePool.cutAll();
    }
}

// The fade lasts 240 samples, 5 ms at 48 kHz. The points checked include its first sample, which
// is silent, and both sides of its end.
TEST_F (Voices, FadeInFollowsARaisedCosine)
{
    load();
    audition (0, 0, 127);
    fixture.getRenderer().renderBlock (512);

    // Dividing by a sample taken after the fade removes the level and leaves the fade's gain
    // alone. It must be above zero for that division to mean anything.
    const float steady = ProcessorTestAccess (p).laneBuffers.getSample (0, 400);
    ASSERT_GT (steady, 0.0f);

    for (int i : { 0, 1, 60, 120, 180, 239, 240, 300 })
    {
        // Sample 60 is a quarter of the way in and gives (1 - cos(pi/4)) / 2, about 0.146; sample
        // 120 gives 0.5.
        const double expected = i >= 240 ? 1.0 : (1.0 - std::cos (juce::MathConstants<double>::pi * i / 240.0)) / 2.0;
        EXPECT_NEAR (ProcessorTestAccess (p).laneBuffers.getSample (0, i) / steady, expected, 1.0e-5) << "sample " << i;
    }
}

// Renders a lane block by block, joins the pieces and compares each sample with a gain curve
// written as a function of time since the first hit.
TEST_F (Voices, ChokeFadesAndFadeInsFollowTheirRaisedCosinesAcrossBlocks)
{
    // Hits at block starts, blocks of 333 samples, so every fade runs across several borders.
    EngineFixture::KitSpec spec;
    // Longer than the 5476 samples of the longest case, so no voice reaches its sample's end
    // during the comparison.
    spec.numFrames = 12000;
    load (spec);

    // The clamp holds a fade at 0 or 1 outside its span, so the curves below can be evaluated at
    // times past a fade's end.
    auto raised = [] (double x) { return (1.0 - std::cos (juce::MathConstants<double>::pi * juce::jlimit (0.0, 1.0, x))) / 2.0; };
    auto fadeIn = [&raised] (int t) { return t < 0 ? 0.0 : raised (t / 240.0); };
    // Runs backwards through the same curve: 1 at t = 0, 0.5 halfway and 0 from t = length on.
    auto fadeOut = [&raised] (int t, int length) { return raised ((double) (length - t) / length); };

    struct Hit
    {
        int block, articulation;
    };

    struct Case
    {
        const char* what;
        int lane;
        std::vector<Hit> hits;
        int length;
        std::function<double (int)> gain;
    };

    // The sum of the voices' gains at sample t.
    auto kicks = [&] (int t) { return fadeIn (t) * (t < 666 ? 1.0 : fadeOut (t - 666, 4410)) + fadeIn (t - 666); };

    // The hits land at samples 0, 666 (block 2) and 1665 (block 5). The Tip at 1665 puts a
    // 441-sample fade on both open hats, while its own voice only fades in.
    auto hats = [&] (int t) {
        const double first = t < 666 ? 1.0 : (t < 1665 ? fadeOut (t - 666, 88200) : fadeOut (t - 1665, 441));
        // A shortened fade starts again from gain 1. At 1665 the long fade is 999 samples in and
        // at about 0.9997, a step far above the tolerance of 2.0e-6, so the curve must not carry
        // that value over.
        const double second = fadeIn (t - 666) * (t < 1665 ? 1.0 : fadeOut (t - 1665, 441));
        return fadeIn (t) * first + second + fadeIn (t - 1665);
    };

    const Case cases[] = {
        { "a kick closes the one before over 4410 samples", 0, { { 0, 0 }, { 2, 0 } }, 666 + 4410 + 400, kicks },
        { "an open hat's long fade cut to 441 by a Tip, which closes the second open hat too", 2, { { 0, 0 }, { 2, 0 }, { 5, 3 } }, 1665 + 800, hats },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.voicePool.cutAll();
        std::vector<float> lane;

        for (int block = 0; (int) lane.size() < c.length; ++block)
        {
            for (const auto& hit : c.hits)
                if (hit.block == block)
                    audition (c.lane, hit.articulation, 127);

            fixture.getRenderer().renderBlock (333);
            // Each lane has two neighbouring channels, so the left of lane 2 is channel 4.
            const auto* left = ProcessorTestAccess (p).laneBuffers.getReadPointer (2 * c.lane);
            lane.insert (lane.end(), left, left + 333);
        }

        // At sample 400 the first hit is past its 240-sample fade-in and the second, at 666, has
        // not come, so this is the level of one voice at full gain.
        const double steady = lane[400];
        ASSERT_GT (steady, 0.0);

        for (int t = 0; t < c.length; ++t)
            ASSERT_NEAR (lane[(size_t) t] / steady, c.gain (t), 2.0e-6) << "sample " << t;
    }
}

// A voice's position counts source frames, so after one block of 512 output samples position / 512
// is the playback ratio.
TEST_F (Voices, PitchFromStepLaneMasterAndWheel)
{
    EngineFixture::KitSpec spec;
    // The fastest case reads about 1450 frames in the block, so no voice ends before its position
    // is read.
    spec.numFrames = 40000;

    // Tunes are in octaves and the wheel spans 7 semitones each way. The factors multiply, with
    // step and lane tune added in the exponent first.
    struct Case
    {
        const char* what;
        std::uint32_t sampleRate;
        float laneTune, stepTune, masterTune, wheel;
        double expectedRatio;
    };

    // The last case works out as 0.91875 * 2^(0.25 + 0.5 - 0.2917), about 1.262. The tiny master
    // tune and wheel values must leave the ratio at exactly the untouched one.
    const Case cases[] = {
        { "untouched", 48000, 0.0f, 0.0f, 0.0f, 0.0f, 1.0 },
        { "step tune 1 plus lane tune 0.5", 48000, 0.5f, 1.0f, 0.0f, 0.0f, std::pow (2.0, 1.5) },
        { "master tune down an octave", 48000, 0.0f, 0.0f, -1.0f, 0.0f, 0.5 },
        { "master tune below its threshold", 48000, 0.0f, 0.0f, 0.0005f, 0.0f, 1.0 },
        { "pitch wheel fully up: 7 semitones", 48000, 0.0f, 0.0f, 0.0f, 1.0f, std::pow (2.0, 7.0 / 12.0) },
        { "pitch wheel inside its dead zone", 48000, 0.0f, 0.0f, 0.0f, 0.005f, 1.0 },
        { "sample rate ratio", 44100, 0.0f, 0.0f, 0.0f, 0.0f, 44100.0 / 48000.0 },
        { "everything at once", 44100, -0.25f, 0.5f, 0.5f, -0.5f,
          44100.0 / 48000.0 * std::pow (2.0, 0.25) * std::pow (2.0, 0.5) * std::pow (2.0, -3.5 / 12.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The shared fixture's load would force 48 kHz, and the 44100 cases need the sample's own
        // rate.
        EngineFixture f (48000.0, 512);
        spec.sampleRate = c.sampleRate;
        f.loadKit (spec);
        auto& proc = f.processor();
        f.setParameter ("tune_1", c.laneTune);
        f.setParameter ("masterTune", c.masterTune);
        proc.pitchwheel = c.wheel;

        ASSERT_TRUE (proc.auditionQueue.push ({ 1, 127, 2, 0.0f, c.stepTune }));
        f.getRenderer().renderBlock (512);

        const auto* voice = firstVoiceOfLane (proc, 1);
        ASSERT_NE (voice, nullptr);
        EXPECT_NEAR (voice->position / 512.0, c.expectedRatio, 1.0e-9);
    }
}

// Finds the last non-zero output sample and compares it with the time at which the envelope should
// have closed.
TEST_F (Voices, TightenClosesAfterItsTime)
{
    EngineFixture::KitSpec spec;
    // The slowest envelope here closes after about 10640 samples, before the sample runs out, so
    // the two endings cannot be confused.
    spec.numFrames = 12000;
    spec.sampleRate = 48000;

    struct Case
    {
        const char* what;
        int articulation;
        float tighten;
        bool bypass;
        double expectedMs; // 0: no envelope, the sample plays to its end
    };

    // T = (2^((800000 - 600000 t) x 1.36097005e-5 + 1) - 2) ms, three times as long for a drag.
    const double t1 = std::pow (2.0, 200000.0 * 1.36097005e-5 + 1.0) - 2.0;
    // About 221.6 ms, against 11.2 ms at full tighten.
    const double tHalf = std::pow (2.0, 500000.0 * 1.36097005e-5 + 1.0) - 2.0;

    const Case cases[] = {
        { "snare Drag at full tighten", 0, 1.0f, false, 3.0 * t1 },
        { "snare Single at full tighten", 2, 1.0f, false, t1 },
        { "snare Single at half tighten", 2, 0.5f, false, tHalf },
        { "bypassed", 0, 1.0f, true, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f (48000.0, 512);
        f.loadKit (spec);
        auto& proc = f.processor();
        proc.devSettings.dspBypass.tighten = c.bypass;
        f.setParameter ("tighten_1", c.tighten);

        ASSERT_TRUE (proc.auditionQueue.push ({ 1, 127, c.articulation, 0.0f, 0.0f }));
        // Renders 2000 samples more than the sample holds, so the bypassed case shows its natural
        // end.
        const auto out = f.renderLeft (14000, 512);

        // Stays -1 if the render is silent, which no expected value comes near.
        int lastSound = -1;
        for (int i = 0; i < (int) out.size(); ++i)
            if (out[(size_t) i] != 0.0f)
                lastSound = i;

        // At 48 samples per millisecond a Single at full tighten ends near 537 and a Drag near
        // 1612. Bypassed, the last sound is the last of the 12000 frames.
        const double expected = c.expectedMs > 0.0 ? 48.0 * c.expectedMs : 11999.0;
        EXPECT_NEAR (lastSound, expected, 2.0);
    }
}

// runTightenEnvelope has to match repeated float addition bit for bit. Computing start + i * step
// directly would round differently, and the result would then depend on where blocks are cut.
TEST (VoiceTighten, EnvelopeRunsGiveTheBitsOfTheStepByStepSum)
{
    // The per-sample steps of the tighten times at the usual rates, steps whose rounding is a tie
    // (1.5 spacings in [0.5, 1) and in [1, 2)), a step too small to move a sum near 1, a large one,
    // zero and a subnormal one.
    std::vector<float> steps { 0.0f, 1.0e-9f, 0.3f, std::ldexp (1.5f, -24), std::ldexp (1.5f, -23), 1.0e-40f };

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double tighten : { 0.0, 0.5, 1.0 })
            for (const double factor : { 1.0, 3.0 })
            {
                const double ms = (std::pow (2.0, (800000.0 - 600000.0 * tighten) * 1.36097005e-5 + 1.0) - 2.0) * factor;
                // One step is the share of the closing time that a sample takes: at 48 kHz, full
                // tighten and factor 1 that is 1 / 537, about 0.00186.
                steps.push_back ((float) (1.0 / (rate * ms / 1000.0)));
            }

    constexpr int length = 6000;

    for (const float step : steps)
    {
        // Covers sums that begin at or past 1, where the gain is already 0, and one just under
        // 0.5, where the spacing of floats doubles.
        for (const float start : { 0.0f, 1.0e-7f, 0.25f, 0.49999997f, 0.9999f, 1.0f, 1.5f })
        {
            SCOPED_TRACE (testing::Message() << "step " << step << ", start " << start);

            std::vector<float> expected ((size_t) length);
            float sum = start;

            for (auto& gain : expected)
            {
                // The gain is taken before the step is added, so the first one belongs to start
                // itself. Only the gain is clamped; the sum runs on past 1, and the returned value
                // must do the same.
                const float closing = 1.0f - std::min (1.0f, sum);
                gain = closing * closing;
                sum += step;
            }

            // In one run, and in blocks of uneven lengths carrying the sum on.
            for (const int block : { length, 64, 37 })
            {
                // A squared gain is never negative, so -1 exposes a sample that was not written.
                std::vector<float> gains ((size_t) length, -1.0f);
                float running = start;

                // The last block is cut to what remains: with blocks of 37, 162 full ones cover
                // 5994 samples and 6 are left.
                for (int i = 0; i < length; i += block)
                    running = VoicePool::runTightenEnvelope (gains.data() + i, std::min (block, length - i), running, step);

                EXPECT_EQ (running, sum) << "block " << block;
                // Compares bytes, so even zeros of different sign would count as a difference.
                EXPECT_EQ (0, std::memcmp (gains.data(), expected.data(), sizeof (float) * (size_t) length)) << "block " << block;
                // Without an output array the run still advances the sum, and must end on the same
                // value.
                EXPECT_EQ (VoicePool::runTightenEnvelope (nullptr, length, start, step), sum);
            }
        }
    }
}

/** Plays the same thing with the eight-sample loops and with the four-sample ones, each on a fresh
    engine with a 48 kHz kit, and expects the same bits from both (and some sound). */
template <typename Play>
void expectWideAndNarrowLoopsAgree (Play play)
{
    // The loop width is chosen before the engine exists, so the whole render uses one kind of
    // loop.
    const auto render = [&play] (bool wide) {
        VoiceKernels::useWide (wide);
        EngineFixture f (48000.0, 512);
        EngineFixture::KitSpec spec;
        spec.numFrames = 9000;
        spec.sampleRate = 48000;
        // No constant values, so every frame differs and a loop reading a wrong frame changes the
        // output.
        spec.channelValues = {};
        f.loadKit (spec);
        return play (f);
    };

    const auto wide = render (true);
    const auto narrow = render (false);
    // The switch is not part of an engine, so it would otherwise stay on narrow for the tests that
    // follow.
    VoiceKernels::useWide (true);

    // Must stop the test on a mismatch, since the byte comparison below reads as many samples from
    // both.
    ASSERT_EQ (wide.size(), narrow.size());
    // Two silent renders would also agree, so some sound is required.
    EXPECT_TRUE (std::any_of (wide.begin(), wide.end(), [] (float x) { return x != 0.0f; }));
    EXPECT_EQ (0, std::memcmp (wide.data(), narrow.data(), sizeof (float) * wide.size()));
}

TEST (VoiceMixing, EightSampleLoopsGiveTheBitsOfTheFourSampleOnes)
{
    if (! VoiceKernels::hasWide())
        GTEST_SKIP() << "the processor has no eight-sample loops";

    // Hits on four lanes with every microphone pair in use, tighten on, fade-ins, pans and blocks
    // whose lengths and hit offsets do not fall on multiples of eight.
    expectWideAndNarrowLoopsAgree ([] (EngineFixture& f) {
        f.setParameter ("tighten_0", 0.7f);
        f.setParameter ("pan_1", -0.4f);

        for (const auto* level : { "punch", "grit", "bloom" })
            f.setParameter (level, 0.6f);

        auto& proc = f.processor();

        // Velocities of 100, 91, 82 and 73 and spreads from 0 to 0.3 give the four voices
        // different gains.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_TRUE (proc.auditionQueue.push ({ lane, 100 - 9 * lane, 0, 0.1f * (float) lane, 0.0f }));

        return f.renderLeft (8000, 101);
    });
}

// Covers the gain curves of fades in progress, where the two loop widths have to agree on each
// voice's fade position as well as on the mix.
TEST (VoiceMixing, EightSampleLoopsGiveTheBitsOfTheFourSampleOnesThroughChokes)
{
    if (! VoiceKernels::hasWide())
        GTEST_SKIP() << "the processor has no eight-sample loops";

    // Open hats closing each other over 88200 samples, Tips cutting those fades to 441 and kicks
    // closing kicks over 4410, with hits and block lengths off multiples of eight.
    expectWideAndNarrowLoopsAgree ([] (EngineFixture& f) {
        auto& proc = f.processor();
        std::vector<float> out;

        // Open hats and kicks come every 909 samples, so several 4410-sample kick fades overlap.
        // Each Tip follows 505 samples after an open hat, and its 441-sample fade still has 37 to
        // go when the next open hat arrives.
        for (int block = 0; block < 90; ++block)
        {
            if (block % 9 == 0)
            {
                EXPECT_TRUE (proc.auditionQueue.push ({ 0, 110, 0, 0.0f, 0.0f }));
                EXPECT_TRUE (proc.auditionQueue.push ({ 2, 90, 0, 0.0f, 0.0f }));
            }

            if (block % 9 == 5)
            {
                EXPECT_TRUE (proc.auditionQueue.push ({ 2, 100, 3, 0.0f, 0.0f }));
            }

            const auto& rendered = f.getRenderer().renderBlock (101);
            out.insert (out.end(), rendered.getReadPointer (0), rendered.getReadPointer (0) + 101);
        }

        return out;
    });
}

// An offset at or past the sample's end would leave nothing to play, so the voice begins at frame
// 0. The position after 64 output samples shows where it began: 58.8 frames from 0.
TEST_F (Voices, StartOffsetBeyondTheSampleStartsAtZero)
{
    EngineFixture::KitSpec spec;
    spec.numFrames = 3000;
    spec.sampleRate = 44100;
    spec.startOffsetMs = 95; // 4189 frames: past the end
    fixture.loadKit (spec);
    audition (0, 0, 127);
    fixture.getRenderer().renderBlock (64);

    const auto* voice = firstVoiceOfLane (p, 0);
    ASSERT_NE (voice, nullptr);
    EXPECT_NEAR (voice->position, 64.0 * 44100.0 / 48000.0, 1.0e-9);

    // A sample long enough for the offset starts there.
    EngineFixture f (48000.0, 512);
    // Now frame 4189 exists. 95 ms at 44100 Hz is 4189.5 frames, and the fraction is dropped.
    spec.numFrames = 6000;
    f.loadKit (spec);
    ASSERT_TRUE (f.processor().auditionQueue.push ({ 0, 127, 0, 0.0f, 0.0f }));
    f.getRenderer().renderBlock (64);
    const auto* later = firstVoiceOfLane (f.processor(), 0);
    ASSERT_NE (later, nullptr);
    EXPECT_NEAR (later->position, 4189.0 + 64.0 * 44100.0 / 48000.0, 1.0e-9);
}

TEST_F (Voices, AVoiceThatStopsMovingIsFreedAfterAHundredBlocks)
{
    // Two channels where a voice reads six: every chunk is unusable, so the voice never moves on.
    EngineFixture::KitSpec spec;
    spec.numChannels = 2;
    spec.numFrames = 48000;
    load (spec);
    audition (0, 0, 127);
    // Exactly a hundred blocks without movement, which the voice must still survive; the single
    // block rendered further down is the one that frees it.
    fixture.renderLeft (100 * 64, 64);

    const auto* voice = firstVoiceOfLane (p, 0);
    ASSERT_NE (voice, nullptr) << "stuck for a hundred blocks, not yet given up";
    EXPECT_EQ (voice->position, 0.0);
    fixture.renderLeft (64, 64);
    EXPECT_EQ (p.voicePool.countInUse(), 0);

    // A voice that moves plays on for as long as its sample lasts.
    EngineFixture playing (48000.0, 512);
    spec.numChannels = 6;
    playing.loadKit (spec);
    ASSERT_TRUE (playing.processor().auditionQueue.push ({ 0, 127, 0, 0.0f, 0.0f }));
    playing.renderLeft (150 * 64, 64);
    EXPECT_EQ (playing.processor().voicePool.countInUse(), 1);
}

TEST_F (Voices, NothingStartsWhileLoading)
{
    load();
    // Set after the kit is in place, so the flag alone is what keeps the hit from starting.
    p.isLoading = true;
    audition (0, 0, 127);
    fixture.getRenderer().renderBlock (64);
    EXPECT_EQ (p.voicePool.countInUse(), 0);
}

TEST_F (Voices, LoadFadeRequestSilencesWithin128Samples)
{
    EngineFixture::KitSpec spec;
    spec.numFrames = 20000;
    load (spec);
    audition (0, 0, 127);
    audition (1, 2, 127);
    fixture.getRenderer().renderBlock (512);
    ASSERT_EQ (p.voicePool.countInUse(), 2);

    // Only leaves a request, which the next rendered block carries out.
    p.requestVoiceFadeOut(); // as a kit load would, from another thread
    auto& out = fixture.getRenderer().renderBlock (512);
    // Sound halfway through the 128 samples shows a fade rather than a hard cut.
    EXPECT_NE (out.getSample (0, 64), 0.0f);
    for (int i = 128; i < 512; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    EXPECT_EQ (p.voicePool.countInUse(), 0);
}

TEST_F (Voices, FinishedVoicesNeverFreeTheirSoundOnTheAudioThread)
{
    load();

    // The streaming thread empties the release pool whenever it runs; stopped, it cannot free the
    // sound between the voice's end and the check, so only the audio thread could have freed it.
    // The offline render reads its chunks itself and does not need the thread.
    p.streamingManager.shutdown();
    ASSERT_FALSE (p.streamingManager.isThreadRunning());

    audition (0, 0, 127);
    fixture.getRenderer().renderBlock (64);

    const auto* voice = firstVoiceOfLane (p, 0);
    ASSERT_NE (voice, nullptr);
    // A weak pointer watches the sound without owning it. A shared one would keep it alive and
    // make both checks at the end meaningless.
    std::weak_ptr<StreamingManager::StreamingSound> sound = voice->sample.sound;

    // The library lets the sound go (a new kit); the voice plays on and then ends.
    p.sampleManager.setVariationNameOnly (0, "Other");
    fixture.renderLeft (4096, 512);
    ASSERT_EQ (p.voicePool.countInUse(), 0);

    EXPECT_FALSE (sound.expired()); // the release pool still holds it
    // With the thread stopped the pool has to be emptied by hand. Once it lets go nothing else
    // holds the sound, so it is destroyed here.
    p.streamingManager.releaseUnused();
    EXPECT_TRUE (sound.expired());
}

TEST_F (Voices, PublishedVoiceCountFollowsVoicesStartingEndingAndFreed)
{
    EngineFixture::KitSpec spec;
    spec.numFrames = 20000;
    load (spec);

    // Compares the count taken from the voices themselves with the one the processor publishes, so
    // neither can drift alone.
    const auto expectPublished = [this] (int count) {
        EXPECT_EQ (p.voicePool.countInUse(), count);
        EXPECT_EQ (p.activeVoiceCount.load(), count);
    };

    audition (0, 0, 127);
    audition (1, 2, 127);
    fixture.getRenderer().renderBlock (512);
    expectPublished (2);

    // Made active without a sound (as a loader or a test may): freed by the render that meets it.
    soundingVoice (p.voicePool, 3, 0);
    fixture.getRenderer().renderBlock (64);
    expectPublished (2);

    // Longer blocks run as several sub-blocks; the samples end in the middle of one.
    fixture.getRenderer().renderBlock (20000);
    // Only 576 of the 20000 frames had been played, so both voices end 19424 samples into the long
    // block.
    expectPublished (0);

    // A fade request with no voices, followed by an empty block, must leave the published count at
    // zero.
    p.requestVoiceFadeOut();
    fixture.getRenderer().renderBlock (0);
    expectPublished (0);
}
