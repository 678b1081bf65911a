/*
 * Drives the plug-in's processor block by block and checks when its hits sound and what the
 * transport state is afterwards. Play and stop requests, tempo and MIDI events are set before a
 * block is rendered, and the next render call carries them out. In sync mode a scripted play head
 * supplies the host position for each block, which lets a test jump, drop blocks or add jitter.
 * The timing arithmetic rests on 48 kHz and 120 BPM: a 4/4 bar is 96000 samples and a sixteenth
 * 6000. Hit times are read from the rendered left channel, other results from the processor's own
 * fields.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "support/ProcessorTestAccess.h"

#include <cmath>
#include <thread>

using Type = PluginProcessor::StateChangeType;

namespace
{
constexpr double RATE = 48000.0;
constexpr double SAMPLES_PER_QUARTER = 24000.0; // 120 BPM at 48 kHz

// Positions are in quarter notes, so at 120 BPM an advance of 1.0 is 24000 samples. A script must
// advance the position itself from the block number.
juce::AudioPlayHead::PositionInfo hostAt (double ppq, bool playing = true, double bpm = 120.0, int num = 4, int den = 4)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (bpm);
    info.setPpqPosition (ppq);
    info.setIsPlaying (playing);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { num, den });
    return info;
}

struct CountingListener final : PluginProcessor::StateListener
{
    // Other kinds of state change are ignored, so the counts in the tests are of transport changes
    // alone.
    void stateChanged (Type type) override { count += type == Type::transport ? 1 : 0; }
    int count = 0;
};

// Positions are sample offsets within the block that the buffer is rendered with.
juce::MidiBuffer midiOf (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    juce::MidiBuffer buffer;
    for (const auto& [message, position] : events)
        buffer.addEvent (message, position);
    return buffer;
}

/** The kick playing 16 sixteenths in bar 0, from a short sample, rendered at 48 kHz. */
class Transport : public ::testing::Test
{
protected:
    Transport()
    {
        fixture.loadKit();
        fixture.setSteps (0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
    }

    // Lists the hits in the half-open range from from up to, but not including, to. With 0, 126000
    // and a first hit of 0 it gives 21 hits, the last at 120000.
    std::vector<int> expectedSixteenths (int from, int to, int firstHit) const
    {
        std::vector<int> result;
        for (int t = firstHit; t < to; t += 6000)
            if (t >= from)
                result.push_back (t);
        return result;
    }

    // The fixture has to be declared before the reference: members are initialised in this order,
    // and p refers to the processor inside it.
    EngineFixture fixture { RATE, 512 };
    PluginProcessor& p = fixture.processor();
};
} // namespace

//==============================================================================
TEST_F (Transport, BarLengthAndTempoFromTheRightSource)
{
    struct Case
    {
        const char* what;
        bool sync;
        float speed;
        std::vector<juce::AudioPlayHead::PositionInfo> host; // one per block; empty = no play head answer
        double expectedBar;
        double expectedBpm;
    };

    // Position, time signature and playing state stay valid, so only the tempo can be what the
    // engine refuses.
    auto badTempo = [] (double bpm) { auto h = hostAt (0.0); h.setBpm (bpm); return h; };

    // A bar is 48000 * 60 / BPM samples per quarter times the quarters in it, divided by the
    // speed. 90 BPM in 4/4 gives 32000 * 4 = 128000, and 6/8 at 120 BPM gives 24000 * 3 = 72000.
    // Double speed halves the bar but leaves the reported tempo at 120.
    const Case cases[] = {
        { "free, 4/4", false, 1.0f, {}, 96000.0, 120.0 },
        { "free, double speed", false, 2.0f, {}, 48000.0, 120.0 },
        { "free ignores the host", false, 1.0f, { hostAt (0.0, true, 90.0, 6, 8) }, 96000.0, 120.0 },
        { "synced, 6/8", true, 1.0f, { hostAt (0.0, true, 120.0, 6, 8) }, 72000.0, 120.0 },
        { "synced, host tempo 0 keeps the last", true, 1.0f, { hostAt (0.0, true, 90.0), badTempo (0.0) }, 128000.0, 90.0 },
        { "synced, negative tempo", true, 1.0f, { hostAt (0.0, true, 90.0), badTempo (-3.0) }, 128000.0, 90.0 },
        { "synced, NaN tempo", true, 1.0f, { hostAt (0.0, true, 90.0), badTempo (std::nan ("")) }, 128000.0, 90.0 },
        { "synced, time signature 0/4 ignored", true, 1.0f, { hostAt (0.0, true, 120.0, 3, 4), hostAt (0.0, true, 120.0, 0, 4) }, 72000.0, 120.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f (RATE, 512);
        auto& proc = f.processor();
        proc.syncMode = c.sync;
        proc.playbackSpeed = c.speed;

        const auto host = c.host;
        // The script captures its own copy of the list and repeats the last entry if more blocks
        // are asked for than it holds.
        if (! host.empty())
            f.getRenderer().getPlayHead().setScript ([host] (int block) { return host[(size_t) juce::jmin (block, (int) host.size() - 1)]; });

        // One block per host entry, so a bad value arrives after a good one has been taken over. A
        // case without host entries still needs one block for the bar length to be worked out.
        for (size_t i = 0; i < juce::jmax ((size_t) 1, host.size()); ++i)
            f.getRenderer().renderBlock (512);

        EXPECT_DOUBLE_EQ (proc.samplesPerBar.get(), c.expectedBar);
        EXPECT_DOUBLE_EQ (proc.currentBpm.load(), c.expectedBpm);
        // A NaN that reached the position would stay in it through every later addition, even with
        // the tempo itself rejected.
        EXPECT_TRUE (std::isfinite (proc.positionInBar.get()));
    }
}

TEST_F (Transport, FreeRunningHitsAcrossTheBarEndForAnyBlockSize)
{
    // The run goes 30000 samples into the second bar. With blocks of 512 or 4096 the bar ends
    // inside a block; with 6000 each hit falls exactly on a block start.
    const int total = 96000 + 30000;
    const auto expected = expectedSixteenths (0, total, 0);

    for (int blockSize : { 512, 4096, 6000 })
    {
        SCOPED_TRACE (blockSize);
        EngineFixture f (RATE, 512);
        f.loadKit();
        f.setSteps (0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
        f.processor().playRequestBar = 0;
        EXPECT_EQ (EngineFixture::onsets (f.renderLeft (total, blockSize)), expected);
    }
}

TEST_F (Transport, FreeTempoChangeKeepsTheFractionOfTheBar)
{
    p.playRequestBar = 0;
    // The first block takes the play request and sets the bar length to 96000, the length that the
    // fraction below refers to.
    fixture.getRenderer().renderBlock (512);
    p.positionInBar = 48000.0; // halfway at 120 BPM
    p.freeBpm = 60.0f;
    fixture.getRenderer().renderBlock (512);
    EXPECT_DOUBLE_EQ (p.samplesPerBar.get(), 192000.0);
    // Half of the new bar is 96000, and the block then advances by 512. Advancing before rescaling
    // would give 48512 * 2 = 97024 instead.
    EXPECT_DOUBLE_EQ (p.positionInBar.get(), 96000.0 + 512.0);
}

TEST_F (Transport, PlayRequestWhilePlayingSwitchesTheBarInPlace)
{
    p.playRequestBar = 0;
    // Ten blocks of 512 put the position at 5120. The switch must not rewind it: after one more
    // block it is 5632, now in bar 4.
    fixture.renderLeft (5120, 512);
    p.playRequestBar = 4;
    fixture.getRenderer().renderBlock (512);
    EXPECT_EQ (p.playingBar.get(), 4);
    EXPECT_EQ (p.currentBar.get(), 4);
    EXPECT_DOUBLE_EQ (p.positionInBar.get(), 5632.0);

    p.stopRequest = true;
    fixture.getRenderer().renderBlock (512);
    EXPECT_FALSE (p.isPlaying.load());
}

//==============================================================================
TEST_F (Transport, SyncedStartsOnSixteenthLines)
{
    struct Case
    {
        const char* what;
        double startPpq;
        int firstHit; // sample of the first kick after the block start
    };

    // At 10.05 the bar starts on the sixteenth line just passed (10.0) and its first hit is
    // caught up at once; at 10.2 the start waits for 10.25, 1200 samples in.
    const Case cases[] = { { "just past a line", 10.05, 0 }, { "late in a sixteenth", 10.2, 1200 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f (RATE, 512, juce::AudioProcessor::wrapperType_VST3);
        f.loadKit();
        f.setSteps (0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 2);
        auto& proc = f.processor();
        // The test never turns sync on itself: the VST3 wrapper type given to the fixture has to
        // bring it, and the cases mean nothing without it.
        ASSERT_TRUE (proc.syncMode.load());

        const double start = c.startPpq;
        f.getRenderer().getPlayHead().setScript ([start] (int block) { return hostAt (start + block * 512 / SAMPLES_PER_QUARTER); });
        proc.playRequestBar = 2;

        const auto out = f.renderLeft (20000, 512);
        // Both starts are 0.05 quarters from their line, which is 1200 samples: before the block
        // start in the first case, after it in the second.
        const int barStartSample = c.firstHit == 0 ? -1200 : 1200;
        std::vector<int> expected;
        // A hit due before the start sounds at sample 0, but those after it keep their grid. The
        // first case expects 0, 4800, 10800 and 16800, the second 1200, 7200, 13200 and 19200.
        for (int t = barStartSample; t < 20000; t += 6000)
            expected.push_back (juce::jmax (0, t));

        EXPECT_EQ (EngineFixture::onsets (out), expected);
        EXPECT_TRUE (proc.isPlaying.load());
        EXPECT_EQ (proc.playingBar.get(), 2);
    }
}

TEST_F (Transport, HostJumpBackRealignsOnlyPastHalfAQuarter)
{
    struct Case
    {
        const char* what;
        double jumpTo; // host position of block 10
        std::vector<int> expected;
    };

    // Blocks of 480 samples (0.02 quarters) from ppq 3.8: the bar is anchored at 3.75, its first
    // hit caught up at sample 0 and the second at 4800. Block 10 (sample 4800) jumps back.
    const Case cases[] = {
        { "a loop back to 0 restarts the bar", 0.0, { 0, 4800, 10800 } },
        { "0.4 back keeps the bar; its end comes at 3.75", 3.6, { 0, 8400 } }, // 4800 jumped over
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineFixture f (RATE, 480);
        f.loadKit();
        f.setSteps (0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
        f.processor().syncMode = true;

        const double jumpTo = c.jumpTo;
        f.getRenderer().getPlayHead().setScript ([jumpTo] (int block) {
            constexpr double blockQuarters = 480 / SAMPLES_PER_QUARTER;
            // Without the jump block 10 would be at 4.0. Going to 3.6 is thus 0.4 quarters back,
            // within the half quarter that is tolerated, while going to 0 is 4 quarters back.
            return hostAt (block < 10 ? 3.8 + block * blockQuarters : jumpTo + (block - 10) * blockQuarters);
        });

        f.processor().playRequestBar = 0;
        // 30 blocks are 14400 samples. In the second case the line at 3.75 comes 0.15 quarters, or
        // 3600 samples, after the jump at 4800, hence 8400; the hit after that would fall on
        // 14400, just outside.
        EXPECT_EQ (EngineFixture::onsets (f.renderLeft (480 * 30, 480)), c.expected);
    }
}

TEST_F (Transport, DroppedBlockHitsPlayAtTheNextBlockStart)
{
    auto& proc = fixture.processor();
    proc.syncMode = true;
    const double blockQuarters = 512 / SAMPLES_PER_QUARTER;

    // The host skips block 11 (samples 5632..6143, holding the hit at 6000).
    fixture.getRenderer().getPlayHead().setScript ([blockQuarters] (int block) {
        return hostAt ((block >= 11 ? block + 1 : block) * blockQuarters);
    });

    proc.playRequestBar = 0;
    // 20 blocks are 10240 samples. The hit at host sample 12000 would be rendered at 11488 because
    // of the skipped block, so only two onsets are expected.
    const auto out = fixture.renderLeft (512 * 20, 512);

    // Rendered block 11 holds host samples 6144..6655: the skipped hit plays at its start.
    EXPECT_EQ (EngineFixture::onsets (out), (std::vector<int> { 0, 11 * 512 }));
}

TEST_F (Transport, BarLinesWithHostJitterFireEachHitOnce)
{
    auto& proc = fixture.processor();
    proc.syncMode = true;

    // The jitter is about 0.0024 samples. If positive, the block starts just after the bar line,
    // where its first hit could be missed; if negative, just before it, where the hit could fire
    // in both the old bar and the new one.
    for (double jitter : { 1.0e-7, -1.0e-7 })
    {
        SCOPED_TRACE (jitter);
        EngineFixture f (RATE, 480);
        f.loadKit();
        f.setSteps (0, 16, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 });
        f.processor().syncMode = true;

        // 200 blocks of 480 per bar; every block that starts on a bar line sees the jitter.
        f.getRenderer().getPlayHead().setScript ([jitter] (int block) {
            const double ppq = block * 480 / SAMPLES_PER_QUARTER;
            return hostAt (block % 200 == 0 ? ppq + jitter : ppq);
        });

        f.processor().playRequestBar = 0;
        // Three bars hold 48 hits. A missed hit or a doubled one would show as a difference from
        // the list.
        const int total = 96000 * 3;
        EXPECT_EQ (EngineFixture::onsets (f.renderLeft (total, 480)), expectedSixteenths (0, total, 0));
    }
}

//==============================================================================
TEST_F (Transport, MeasureKeysHoldAndPedalLatchBars)
{
    // measure4 (note 65) plays bar 3, measure6 (note 69) bar 5.
    fixture.setSteps (0, 4, { 0 }, 3);
    CountingListener listener;
    p.addStateListener (&listener);
    auto& r = fixture.getRenderer();

    auto block = [&r] (juce::MidiBuffer midi) { return EngineFixture::onsets ({ r.renderBlock (512, midi).getReadPointer (0), r.renderBlock (0).getReadPointer (0) }); };
    juce::ignoreUnused (block);

    auto& out = r.renderBlock (512, midiOf ({ { juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 100 } }));
    std::vector<float> first (out.getReadPointer (0), out.getReadPointer (0) + 512);
    EXPECT_EQ (EngineFixture::onsets (first), (std::vector<int> { 100 })); // the bar begins at the key
    EXPECT_TRUE (p.isPlaying.load());
    EXPECT_EQ (p.playingBar.get(), 3);

    // The newer key wins while both are held. Releasing it in the next block must fall back to bar
    // 3, whose key is still down, and not stop the transport.
    r.renderBlock (512, midiOf ({ { juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0 } }));
    EXPECT_EQ (p.playingBar.get(), 5);
    r.renderBlock (512, midiOf ({ { juce::MidiMessage::noteOff (1, 69), 0 } }));
    EXPECT_EQ (p.playingBar.get(), 3);
    // The three notifications are the start in bar 3, the switch to bar 5 and the return to bar 3.
    EXPECT_EQ (listener.count, 3);

    r.renderBlock (512, midiOf ({ { juce::MidiMessage::noteOff (1, 65), 0 } }));
    EXPECT_FALSE (p.isPlaying.load());
    EXPECT_EQ (listener.count, 3); // a release that stops does not notify

    // With the pedal down a released key keeps its bar playing until the pedal comes up.
    r.renderBlock (512, midiOf ({ { juce::MidiMessage::controllerEvent (1, 64, 127), 0 },
                                  { juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 10 },
                                  { juce::MidiMessage::noteOn (1, 65, (juce::uint8) 0), 20 } }));
    EXPECT_TRUE (p.isPlaying.load());
    EXPECT_TRUE (p.sustainActive.load());
    // The note-on with velocity 0 released the key while the pedal was down, so it has moved from
    // held to latched.
    EXPECT_EQ (ProcessorTestAccess (p).latchedMeasureKeyCount, 1);
    // A block without events must keep the latch; it ends only with the pedal.
    r.renderBlock (512);
    EXPECT_TRUE (p.isPlaying.load());
    r.renderBlock (512, midiOf ({ { juce::MidiMessage::controllerEvent (1, 64, 0), 0 } }));
    EXPECT_FALSE (p.isPlaying.load());
    EXPECT_EQ (ProcessorTestAccess (p).latchedMeasureKeyCount, 0);

    // The listener lives on this function's stack and the processor outlives it, so it has to be
    // removed before the test returns.
    p.removeStateListener (&listener);
}

TEST_F (Transport, MidiWheelsMasksAndLearn)
{
    auto& r = fixture.getRenderer();

    // The wheel's values run from 0 to 16383 with 8192 as its rest position, which must read as
    // exactly 0 and not count as bending. The top gives (16383 - 8192) / 8192, slightly less than
    // 1.
    r.renderBlock (64, midiOf ({ { juce::MidiMessage::pitchWheel (1, 8192), 0 } }));
    EXPECT_FLOAT_EQ (p.pitchwheel.get(), 0.0f);
    EXPECT_FALSE (p.midiPitchBendActive.get());
    r.renderBlock (64, midiOf ({ { juce::MidiMessage::pitchWheel (1, 16383), 0 } }));
    EXPECT_FLOAT_EQ (p.pitchwheel.get(), 8191.0f / 8192.0f);
    EXPECT_TRUE (p.midiPitchBendActive.get());

    r.renderBlock (64, midiOf ({ { juce::MidiMessage::controllerEvent (1, 1, 127), 0 } }));
    EXPECT_FLOAT_EQ (p.modwheel.get(), 1.0f);

    // A note-on of velocity 0 is a note-off.
    r.renderBlock (64, midiOf ({ { juce::MidiMessage::noteOn (1, 70, (juce::uint8) 90), 0 },
                                 { juce::MidiMessage::noteOn (1, 5, (juce::uint8) 0), 1 } }));
    // Each mask word covers 64 notes: note 70 is bit 6 of word 1 and note 5 is bit 5 of word 0.
    // exchange reads the word and clears it in one step.
    EXPECT_EQ (p.noteOnMask[1].exchange (0), (std::uint64_t) 1 << 6);
    EXPECT_EQ (p.noteOffMask[0].exchange (0), (std::uint64_t) 1 << 5);

    // Learning slot 5 takes note 38 away from slot 2.
    p.midiMapping.slots[2].note = 38;
    p.midiMapping.armLearn (5);
    r.renderBlock (64, midiOf ({ { juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 0 } }));
    EXPECT_EQ (p.midiMapping.slots[2].note.load(), -1);
    EXPECT_EQ (p.midiMapping.slots[5].note.load(), 38);
    // Learning ends with the first note: the slot is stored, the finished state can be fetched and
    // learnSlot is back at -1.
    EXPECT_TRUE (p.midiMapping.takeLearnDone());
    EXPECT_EQ (p.midiMapping.learnSlot.load(), -1);
}

TEST_F (Transport, MidiNotesPlayAtTheirSample)
{
    // Default mapping: note 36 is the kick.
    auto& out = fixture.getRenderer().renderBlock (512, midiOf ({ { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 300 } }));
    std::vector<float> left (out.getReadPointer (0), out.getReadPointer (0) + 512);
    EXPECT_EQ (EngineFixture::onsets (left), (std::vector<int> { 300 }));

    // A MIDI note in the second sub-block of a long callback plays at its own sample.
    auto& longOut = fixture.getRenderer().renderBlock (5000, midiOf ({ { juce::MidiMessage::noteOn (1, 38, (juce::uint8) 127), 4500 } }));
    // The window begins at sample 2000, so a note at 4500 is found at 2500. It leaves out the
    // start of the callback, where the kick from the block before may still sound.
    std::vector<float> longLeft (longOut.getReadPointer (0) + 2000, longOut.getReadPointer (0) + 5000);
    EXPECT_EQ (EngineFixture::onsets (longLeft), (std::vector<int> { 2500 }));
}

TEST_F (Transport, AuditionRingHoldsFifteen)
{
    int accepted = 0;
    // Nothing empties the queue between the pushes, so the last five of the twenty are refused.
    for (int i = 0; i < 20; ++i)
        accepted += p.auditionQueue.push ({ 0, 100, 0, 0.0f, 0.0f }) ? 1 : 0;
    EXPECT_EQ (accepted, 15);

    fixture.getRenderer().renderBlock (64);
    EXPECT_EQ (p.activeVoiceCount.load(), 15); // each chokes the one before, all still fading
    EXPECT_EQ (p.auditionQueue.getNumReady(), 0);

    // Clears the fifteen fading voices, so that the count at the end can only come from the two
    // entries pushed next.
    p.voicePool.cutAll();
    // The queue takes both entries without judging them; the engine has to drop the one with -1 as
    // its first value and the one with 0 as its second.
    EXPECT_TRUE (p.auditionQueue.push ({ -1, 100, 0, 0.0f, 0.0f }));
    EXPECT_TRUE (p.auditionQueue.push ({ 0, 0, 0, 0.0f, 0.0f }));
    fixture.getRenderer().renderBlock (64);
    EXPECT_EQ (p.activeVoiceCount.load(), 0);
}

TEST_F (Transport, MutedLaneFiresSilently)
{
    fixture.setParameter ("mute_0", 1.0f);
    p.playRequestBar = 0;
    const auto muted = fixture.renderLeft (9000, 512);
    EXPECT_TRUE (EngineFixture::onsets (muted).empty());

    // Playback goes on from sample 9000, so the hit at 12000 is found at 3000. The hits at 0 and
    // 6000 passed while muted and count as fired; otherwise one would be caught up at the start
    // here.
    fixture.setParameter ("mute_0", 0.0f);
    const auto unmuted = fixture.renderLeft (9000, 512);
    EXPECT_EQ (EngineFixture::onsets (unmuted), (std::vector<int> { 12000 - 9000 }));
}

//==============================================================================
TEST_F (Transport, GapInCallbacksStopsOnlyInRealTime)
{
    for (bool offline : { true, false })
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        EngineFixture f (RATE, 512);
        f.loadKit();
        f.setSteps (0, 16, { 0 });
        auto& proc = f.processor();
        // The mode decides whether a pause between callbacks means anything: an offline render may
        // take as long as it likes.
        proc.setNonRealtime (offline);
        CountingListener listener;
        proc.addStateListener (&listener);

        proc.playRequestBar = 0;
        f.getRenderer().renderBlock (512);
        // A voice has to be sounding before the gap, or finding none after it would prove nothing.
        ASSERT_GT (proc.activeVoiceCount.load(), 0);

        // 250 ms is far longer than the 10.7 ms that a block of 512 samples lasts at 48 kHz.
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
        f.getRenderer().renderBlock (512);

        EXPECT_EQ (proc.isPlaying.load(), offline);
        // Starting by a play request does not notify, so the single change in real time is the
        // stop.
        EXPECT_EQ (listener.count, offline ? 0 : 1);
        if (! offline)
        {
            EXPECT_EQ (proc.activeVoiceCount.load(), 0);
        }

        proc.removeStateListener (&listener);
    }
}

TEST_F (Transport, ResetStopsAndCutsOnlyWhenPlaying)
{
    CountingListener listener;
    p.addStateListener (&listener);

    fixture.getRenderer().renderBlock (64, midiOf ({ { juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0 } }));
    // The bar isn't playing here, only a voice started by MIDI, so reset neither notifies nor cuts
    // it.
    p.reset();
    EXPECT_EQ (listener.count, 0);
    EXPECT_EQ (p.voicePool.countInUse(), 1); // a MIDI note rings on

    p.playRequestBar = 0;
    fixture.getRenderer().renderBlock (64);
    p.reset();
    EXPECT_EQ (listener.count, 1);
    EXPECT_FALSE (p.isPlaying.load());
    // While playing, reset cuts the voices without regard to their origin: the earlier MIDI note
    // is gone along with the sequenced ones.
    EXPECT_EQ (p.voicePool.countInUse(), 0);

    p.removeStateListener (&listener);
}

TEST_F (Transport, EngineResetIsCarriedOutByTheNextBlock)
{
    CountingListener listener;
    p.addStateListener (&listener);
    p.playRequestBar = 0;
    const auto before = fixture.renderLeft (6400, 512); // two kicks fired, the second still ringing
    ASSERT_TRUE (p.isPlaying.load());
    ASSERT_GT (p.voicePool.countInUse(), 0);
    // Taken before the request, to tell a deferred reset from one that acts in the calling thread.
    const auto fired = p.firedHits[0];
    const double position = p.positionInBar.get();
    ASSERT_NE (fired, 0u);

    // The request alone touches nothing the audio thread owns.
    p.requestEngineReset();
    EXPECT_TRUE (p.isPlaying.load());
    EXPECT_GT (p.voicePool.countInUse(), 0);
    EXPECT_EQ (p.firedHits[0], fired);
    EXPECT_DOUBLE_EQ (p.positionInBar.get(), position);

    // The next block stops, silences every voice at once and rewinds before it renders.
    const auto block = fixture.renderLeft (512, 512);
    float peakBefore = 0.0f, peakAfter = 0.0f;

    // Measures only the second kick, from sample 6000 on, since that is the voice the reset has to
    // silence.
    for (size_t i = 6000; i < before.size(); ++i)
        peakBefore = std::max (peakBefore, std::abs (before[i]));

    for (auto sample : block)
        peakAfter = std::max (peakAfter, std::abs (sample));

    // Without a clearly audible kick before the reset, the relative limit below would say nothing.
    // That limit is a thousandth of the earlier peak, or 60 dB down.
    EXPECT_GT (peakBefore, 0.01f);
    EXPECT_LT (peakAfter, peakBefore * 0.001f) << "silent at once, without a fade";
    EXPECT_FALSE (p.isPlaying.load());
    EXPECT_EQ (p.voicePool.countInUse(), 0);
    EXPECT_EQ (p.activeVoiceCount.load(), 0);
    EXPECT_DOUBLE_EQ (p.positionInBar.get(), 0.0);

    // Marks left over from the old run would make the steps count as already played when the bar
    // starts again.
    for (auto hits : p.firedHits)
        EXPECT_EQ (hits, 0u);

    EXPECT_EQ (listener.count, 1);

    // A later play starts from the bar's start as usual; the request was taken once.
    p.playRequestBar = 0;
    fixture.getRenderer().renderBlock (512);
    // If the reset request were still pending, this block would stop again instead of playing.
    EXPECT_TRUE (p.isPlaying.load());
    EXPECT_GT (p.voicePool.countInUse(), 0);

    p.removeStateListener (&listener);
}
