/*
 * Checks which sequencer hits a block gets and at which sample offsets, by calling the scheduler
 * directly. The fixture sets up the bar, schedule() places the play position and returns the
 * events of one block, and the tests compare the offsets with positions worked out by hand. The
 * firedHits bits persist between calls: a hit marked there does not sound again in the same pass,
 * so a test that replays a bar clears them first.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "support/ProcessorTestAccess.h"

namespace
{
/** Scheduling straight on the processor's fields: a 4/4 bar of 96000 samples (120 BPM at 48 kHz). */
class Scheduler : public ::testing::Test
{
protected:
    Scheduler()
    {
        p.samplesPerBar = 96000.0;
        p.positionInBar = 0.0;
        p.timeSigNumerator = 4;
        p.timeSigDenominator = 4;
    }

    // Returns a copy, so a result stays valid after the next call.
    std::vector<PluginProcessor::SequencerEvent> schedule (double position, int numSamples)
    {
        p.positionInBar = position;
        ProcessorTestAccess (p).scheduleEventsForBuffer (numSamples);
        return ProcessorTestAccess (p).sequencerEvents;
    }

    EngineFixture fixture;
    PluginProcessor& p = fixture.processor();
};
} // namespace

TEST_F (Scheduler, SixteenStepsLandOnTheirSamples)
{
    fixture.setSteps (0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });

    const auto all = schedule (0.0, 96000);
    ASSERT_EQ (all.size(), 16u);
    for (int k = 0; k < 16; ++k)
    {
        EXPECT_EQ (all[(size_t) k].sampleOffset, k * 6000);
        EXPECT_EQ (all[(size_t) k].velocity, 127);
    }

    p.firedHits.fill (0);
    // The block covers samples 5800 to 6311, so step 1 at 6000 falls 200 samples in.
    const auto one = schedule (5800.0, 512);
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0].sampleOffset, 200);
}

TEST_F (Scheduler, FeelSwingAndClamping)
{
    struct Case
    {
        const char* what;
        int numSteps, numSubsteps, step, substep;
        float feel, swing;
        int division;
        int expected;
    };

    // A step is 6000 samples here. Feel shifts a hit by up to a quarter of its own step or
    // substep, positive being early: 24000 - 1500 = 22500. Full swing delays an off-beat by 48% of
    // the division: 2880 of 6000 for sixteenths (2), 5760 of 12000 for eighths (1).
    const Case cases[] = {
        { "feel 1 on step 0 clamps to the bar start", 16, 1, 0, 0, 1.0f, 0.0f, 2, 0 },
        { "feel 1 on step 4 of 16 plays 1500 early", 16, 1, 4, 0, 1.0f, 0.0f, 2, 22500 },
        { "feel -1 on a substep plays a quarter substep late", 16, 4, 3, 2, -1.0f, 0.0f, 2, 18000 + 3000 + 375 },
        { "1/16 swing moves the off-beat sixteenth", 16, 1, 1, 0, 0.0f, 1.0f, 2, 6000 + 2880 },
        { "1/16 swing leaves the on-beat", 16, 1, 2, 0, 0.0f, 1.0f, 2, 12000 },
        { "1/8 swing: a sixteenth at the band edge stays", 16, 1, 1, 0, 0.0f, 1.0f, 1, 6000 },
        { "1/8 swing: the sixteenth after the off-beat is outside the band", 16, 1, 3, 0, 0.0f, 1.0f, 1, 18000 },
        { "1/8 swing moves the off-beat eighth", 16, 1, 2, 0, 0.0f, 1.0f, 1, 12000 + 5760 },
        { "half swing, half the delay", 16, 1, 1, 0, 0.0f, 0.5f, 2, 6000 + 1440 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.pattern[0].reset();
        p.firedHits.fill (0);
        auto& lane = p.pattern[0].lanes[3];
        lane.numSteps = c.numSteps;
        lane.numSubsteps[c.step] = c.numSubsteps;
        lane.steps[c.step][c.substep].velocity = 0.5f;
        lane.steps[c.step][c.substep].feel = c.feel;
        fixture.setParameter ("swing", c.swing);
        p.swingDivision.set (c.division);

        const auto events = schedule (0.0, 96000);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].sampleOffset, c.expected);
        EXPECT_EQ (events[0].lane, 3);
        // 0.5 x 127 = 63.5, cut to 63.
        EXPECT_EQ (events[0].velocity, 63);

        // The same bar in short blocks: the hit lands once, on the same sample.
        for (const int blockSize : { 64, 1000 })
        {
            p.firedHits.fill (0);
            std::vector<int> times;

            // An early hit can belong to an earlier block than its step: with blocks of 64, the
            // one at 22500 comes at offset 36 of the block starting at 22464, although step 4
            // itself lies at 24000.
            for (int pos = 0; pos < 96000; pos += blockSize)
                for (const auto& e : schedule ((double) pos, std::min (blockSize, 96000 - pos)))
                    times.push_back (pos + e.sampleOffset);

            EXPECT_EQ (times, std::vector<int> { c.expected }) << "blocks of " << blockSize;
        }
    }
}

TEST_F (Scheduler, BlockAcrossTheBarEndWrapsOnce)
{
    p.samplesPerBar = 1000.0;
    fixture.setSteps (0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });

    // Each step owns four bits, so the low 60 bits cover 15 steps, and bit 60, for step 15, is
    // still open.
    p.firedHits[0] = ~(std::uint64_t) 0 >> 4; // steps 0..14 already fired in this pass
    const auto events = schedule (900.0, 512);

    std::vector<int> offsets;
    for (const auto& e : events)
        offsets.push_back (e.sampleOffset);

    // Step 15 (937.5) ends this pass; steps 0..6 of the new pass fall in the block's last 412 samples.
    EXPECT_EQ (offsets, (std::vector<int> { 37, 100, 162, 225, 287, 350, 412, 475 }));
    // The wrap clears the old pass, step 15 included. Step 7 would come at offset 537, beyond this
    // block, so its bit stays clear.
    EXPECT_EQ (p.firedHits[0], (std::uint64_t) 0x1111111); // bits of steps 0..6, step x 4
}

TEST_F (Scheduler, CatchUpNeverFiresAHitTwice)
{
    fixture.setSteps (0, 16, { 1 });

    // The block starts at 6100 and looks back 200 samples to 5900, so the hit at 6000 is found
    // late and plays at offset 0. The second look back, from 6200 to 5900, covers it again, but by
    // then it is marked as fired.
    ProcessorTestAccess (p).catchUpSamples = 200.0;
    const auto first = schedule (6100.0, 512);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].sampleOffset, 0);
    EXPECT_EQ (ProcessorTestAccess (p).catchUpSamples, 0.0);

    ProcessorTestAccess (p).catchUpSamples = 300.0;
    EXPECT_TRUE (schedule (6200.0, 512).empty());
}

TEST_F (Scheduler, VelocityTruncatesAndZeroMeansNoHit)
{
    auto& lane = p.pattern[0].lanes[0];
    lane.numSteps = 4;
    // 0.004 x 127 = 0.5 is cut to 0, so the stored level, not the MIDI value, decides whether a
    // step is a hit.
    lane.steps[0][0].velocity = 0.004f; // a hit at MIDI velocity 0
    lane.steps[1][0].velocity = 0.0f;

    const auto events = schedule (0.0, 96000);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].velocity, 0);
}

TEST_F (Scheduler, NoBarLengthSchedulesNothing)
{
    fixture.setSteps (0, 4, { 0 });
    p.samplesPerBar = 0.0;
    EXPECT_TRUE (schedule (0.0, 512).empty());
}
