/*
 * Renders beats through the whole plugin and checks that the output repeats, doesn't depend on the
 * block size, costs no allocation and stays finite while another thread edits. The comparison
 * tests go through renderDense, which builds a new fixture per call so that no state carries over
 * between the renders compared. The allocation and stress tests turn non-realtime mode off and
 * call processBlock themselves. In all of them the processor is given its kit and beat first and
 * is then asked to play bar 0.
 */
#include <gtest/gtest.h>

#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

#include <atomic>
#include <thread>

namespace
{
/** Every lane busy (16 steps, substeps on the hats, feel, spread and tune), swing, and every lane
    and master stage switched on. */
void makeDenseBeat (EngineFixture& f)
{
    auto& p = f.processor();

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto& lp = p.pattern[0].lanes[lane];
        lp.numSteps = 16;

        for (int step = 0; step < 16; ++step)
        {
            // Leaves out every third step, shifted by one per lane: lane 0 rests on steps 2, 5, 8,
            // 11 and 14, lane 1 on 1, 4, 7, 10 and 13. Lane 2 has no rests.
            if ((step + lane) % 3 == 2 && lane != 2)
                continue;

            // The remainder keeps the articulation below the number this lane has.
            lp.articulation[step] = step % DrumConstants::NUM_LANE_ARTICULATIONS[lane];
            // Lane 2 cycles through 1, 2, 3 and 4 substeps; the other lanes keep one hit per step.
            lp.numSubsteps[step] = lane == 2 ? 1 + step % 4 : 1;

            for (int sub = 0; sub < lp.numSubsteps[step].get(); ++sub)
            {
                auto& s = lp.steps[step][sub];
                // The velocity runs from 0.3 to 0.94, the top being reached where step and substep
                // add up to 16. Feel spans -0.2 to 0.2, spread is -0.2, 0 or 0.2 by lane, and tune
                // goes from -0.02 on substep 0 to 0.04 on substep 3.
                s.velocity = 0.3f + 0.04f * (float) ((step + sub) % 17);
                s.feel = 0.1f * (float) ((step % 5) - 2);
                s.spread = 0.2f * (float) ((lane % 3) - 1);
                s.tune = 0.02f * (float) (sub - 1);
            }
        }

        const auto d = juce::String::charToString (DrumConstants::laneDigit (lane));
        f.setParameter ("eqLow_" + d, 0.3f);
        f.setParameter ("eqHi_" + d, -0.2f);
        f.setParameter ("attack_" + d, 0.8f);
        f.setParameter ("sustain_" + d, 0.3f);
        f.setParameter ("reverbLane_" + d, 0.5f);
        f.setParameter ("tighten_" + d, 0.2f);
        // Spreads the lanes from -0.5 for lane 0 to 0.4 for lane 9, so left and right differ.
        f.setParameter ("pan_" + d, 0.1f * (float) (lane - 5));
    }

    f.setParameter ("swing", 0.4f);
    f.setParameter ("reverb", 0.6f);
    f.setParameter ("saturation", 0.3f);
    f.setParameter ("flanger", 0.3f);
    f.setParameter ("distress", 0.3f);
    f.setParameter ("masterTune", 0.05f);
}

/** A dense beat rendered offline in blocks of `blockSize`, with a MIDI note and an audition on the
    way. bypassMask switches stages off: 1 saturation, 2 flanger, 4 distress, 8 reverb, 16 limiter,
    32 lane EQ, 64 transient shaper. */
std::vector<float> renderDense (int blockSize, int total, int bypassMask = 0)
{
    EngineFixture f (48000.0, 512);
    EngineFixture::KitSpec spec;
    spec.numFrames = 30000;
    spec.channelValues.clear();
    f.loadKit (spec);
    makeDenseBeat (f);
    auto& p = f.processor();
    // Each bit is tested on its own, so masks add up: 1 | 8 bypasses saturation and reverb and
    // leaves the other five stages on.
    p.devSettings.dspBypass.saturation = (bypassMask & 1) != 0;
    p.devSettings.dspBypass.flanger = (bypassMask & 2) != 0;
    p.devSettings.dspBypass.distress = (bypassMask & 4) != 0;
    p.devSettings.dspBypass.reverb = (bypassMask & 8) != 0;
    p.devSettings.dspBypass.limiter = (bypassMask & 16) != 0;
    p.devSettings.dspBypass.eq = (bypassMask & 32) != 0;
    p.devSettings.dspBypass.transientShaper = (bypassMask & 64) != 0;
    // Prepared with 512 whatever blockSize is, so two renders differ only in the size of the
    // blocks asked for.
    p.prepareToPlay (48000.0, 512);
    // Bar 0 is the one makeDenseBeat fills.
    p.playRequestBar = 0;

    std::vector<float> out;
    out.reserve ((size_t) total * 2);

    for (int pos = 0; pos < total; pos += blockSize)
    {
        // The last block takes what is left: 116000 frames in blocks of 512 end with one of 288.
        const int n = juce::jmin (blockSize, total - pos);
        juce::MidiBuffer midi;

        // A note and an audition at fixed absolute samples, wherever the block borders fall.
        constexpr int notePosition = 30000, auditionPosition = 61440;
        // The offset is relative to the block. Frame 30000 is offset 304 in the block starting at
        // 29696 for size 512, and 1328 in the one starting at 28672 for size 4096.
        if (notePosition >= pos && notePosition < pos + n)
            midi.addEvent (juce::MidiMessage::noteOn (1, 49, (juce::uint8) 110), notePosition - pos);
        // An audition carries no sample offset, so it can only be placed at a block start. 61440
        // is a multiple of 64, 512, 2048 and 4096; with a size that doesn't divide it the audition
        // would never be sent.
        if (auditionPosition == pos)
            p.auditionQueue.push ({ 5, 100, 0, 0.3f, -0.1f });

        auto& block = f.getRenderer().renderBlock (n, midi);
        for (int i = 0; i < n; ++i)
        {
            // Left and right are interleaved, so an index into the result divided by two is the
            // frame.
            out.push_back (block.getSample (0, i));
            out.push_back (block.getSample (1, i));
        }
    }

    return out;
}
} // namespace

TEST (Engine, OfflineRendersRepeatBitForBit)
{
    // Four seconds at 48 kHz, long enough to take in both the note and the audition.
    const auto first = renderDense (512, 96000 * 2);
    const auto second = renderDense (512, 96000 * 2);
    ASSERT_EQ (first.size(), second.size());
    EXPECT_TRUE (first == second);

    // Two silent renders would be equal as well, so the peak has to show that something sounded.
    float peak = 0.0f;
    for (float s : first)
        peak = std::max (peak, std::abs (s));
    EXPECT_GT (peak, 0.01f);
}

TEST (Engine, BlockSizeDoesNotChangeTheOutput)
{
    struct Case
    {
        const char* what;
        int bypassMask;
        float tolerance;
    };

    // Every stage but saturation and reverb gives the very same samples. With 64-sample blocks
    // those two still differ below 1e-5 (float rounding inside their block-wise processors); a
    // timing or state fault shows as 1e-2 or more.
    const Case cases[] = {
        { "voices, tighten, lane EQ, transient shaper, flanger, distress, routing, volume, calibration, limiter",
          1 | 8, 0.0f },
        { "every stage, with saturation and reverb (rounding only)", 0, 1.0e-5f },
    };

    const int total = 96000 + 20000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The reference is rendered with the same bypass mask, so block size is the only variable
        // within a case.
        const auto reference = renderDense (512, total, c.bypassMask);

        for (int blockSize : { 64, 2048, 4096 })
        {
            const auto other = renderDense (blockSize, total, c.bypassMask);
            ASSERT_EQ (other.size(), reference.size());
            // The size stands for "no difference found", which lets the expectation below report
            // the first bad frame.
            size_t firstDifference = other.size();

            for (size_t i = 0; i < other.size(); ++i)
            {
                // With a tolerance of 0 the smallest deviation counts.
                if (std::abs (other[i] - reference[i]) > c.tolerance)
                {
                    firstDifference = i;
                    break;
                }
            }

            EXPECT_EQ (firstDifference, other.size()) << "block size " << blockSize << ", frame " << firstDifference / 2;
        }
    }
}

TEST (Engine, ProcessBlockAllocatesNothing)
{
    EngineFixture f (48000.0, 512);
    EngineFixture::KitSpec spec;
    spec.numFrames = 150000; // long enough to stream chunks while it plays
    spec.channelValues.clear();
    f.loadKit (spec);
    makeDenseBeat (f);
    auto& p = f.processor();
    // Set before prepareToPlay, so the processor is prepared in the mode the test measures.
    p.setNonRealtime (false);
    p.prepareToPlay (48000.0, 512);
    p.playRequestBar = 0;

    // Allocated at the largest size used, so that the later setSize calls can reuse the memory.
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    std::size_t allocations = 0;

    for (int block = 0; block < 3000; ++block)
    {
        midi.clear();
        // The periods 7, 11, 13 and 5 share no factor, so notes, pitch wheel, auditions and short
        // blocks meet in changing combinations.
        if (block % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block % 12, (juce::uint8) 100), block % 512);
        if (block % 11 == 0)
            midi.addEvent (juce::MidiMessage::pitchWheel (1, 4096 + block % 8000), 5);
        if (block % 13 == 0)
            p.auditionQueue.push ({ block % 10, 90, 0, 0.1f, 0.0f });
        // Requests a bar every 500 blocks: bar 0 at block 250, bar 1 at 750, up to bar 5 at 2750.
        if (block % 500 == 250)
            p.playRequestBar = (block / 500) % 8;

        const int n = block % 5 == 0 ? 137 : 512;
        // The last argument tells JUCE to keep the allocation when the buffer shrinks to 137
        // frames and grows back.
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);

        // Opened after the events and the buffer are ready, so the test's own allocations stay out
        // of the count.
        AllocationCounter::Scope scope;
        p.processBlock (buffer, midi);
        allocations += scope.count();
    }

    EXPECT_EQ (allocations, 0u);
    // Shows that the transport was running, as a count of zero from an idle processor would prove
    // little.
    EXPECT_TRUE (p.isPlaying.load());
}

//==============================================================================
TEST (EngineStress, ParameterChangesAuditionsAndRequestsWhileRendering)
{
    EngineFixture f (48000.0, 256);
    EngineFixture::KitSpec spec;
    spec.numFrames = 80000;
    spec.channelValues.clear();
    f.loadKit (spec);
    auto& p = f.processor();
    p.setNonRealtime (false);
    f.setSteps (0, 16, { 0, 2, 4, 6, 8, 10, 12, 14 });
    f.setSteps (2, 16, { 1, 3, 5, 7, 9, 11, 13, 15 });
    p.playRequestBar = 0;

    std::atomic<bool> done { false };

    std::thread editor ([&] {
        // The fixed seed repeats the sequence of values, though not the moment at which each one
        // reaches the renderer.
        juce::Random random (7);
        int round = 0;

        while (! done.load())
        {
            const auto lane = juce::String::charToString (DrumConstants::laneDigit (random.nextInt (10)));
            f.setParameter ("volume_" + lane, random.nextFloat());
            f.setParameter ("pan_" + lane, random.nextFloat() * 2.0f - 1.0f);
            f.setParameter ("tune_" + lane, random.nextFloat() - 0.5f);
            f.setParameter ("mute_" + lane, random.nextBool() ? 1.0f : 0.0f);
            f.setParameter ("punch", random.nextFloat());
            f.setParameter ("swing", random.nextFloat());
            p.pattern[0].lanes[random.nextInt (10)].steps[random.nextInt (16)][0].velocity = random.nextFloat();
            // One is added so that a lane has 1 to 16 steps and never 0. The audition velocity is
            // kept to 1 to 127 in the same way.
            p.pattern[0].lanes[random.nextInt (10)].numSteps = 1 + random.nextInt (16);
            p.auditionQueue.push ({ random.nextInt (10), 1 + random.nextInt (127), random.nextInt (4), 0.0f, 0.0f });
            p.freeBpm = 60.0f + 120.0f * random.nextFloat();
            p.pitchwheel = random.nextFloat() * 2.0f - 1.0f;

            // round is raised before the first test, so no request fires at once. The differing
            // periods mix bar changes, stops, fades and cuts.
            if (++round % 5 == 0)
                p.playRequestBar = random.nextInt (8);
            if (round % 17 == 0)
                p.stopRequest = true;
            if (round % 23 == 0)
                p.requestVoiceFadeOut();
            if (round % 29 == 0)
                p.requestVoiceCut();

            (void) p.noteOnMask[0].exchange (0);
            (void) p.activeVoiceCount.load();
            (void) p.positionInBar.get();
            std::this_thread::yield();
        }
    });

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
    juce::MidiBuffer midi;

    // 600 blocks of 256 frames are 3.2 seconds of audio.
    for (int block = 0; block < 600; ++block)
    {
        midi.clear();
        if (block % 9 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 17);
        p.processBlock (buffer, midi);
    }

    // The flag must be set before join, or the editor would loop forever. The join comes before
    // the asserts, because leaving the test with a joinable thread ends the whole program.
    done = true;
    editor.join();

    // Looks at the last block only. Whether the beat still plays isn't tested, since a stop
    // request can land at a random time.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}
