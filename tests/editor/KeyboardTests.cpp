/*
 * Presses keys and moves wheels through the editor's test access, then reads what reached the
 * processor: request flags, note masks, the mapping, the audition queue and the selected drum. A
 * press can complete an armed learn, request a bar, audition a drum or just light its key, and the
 * tests fix which of these comes first. Queue, flags and masks keep what earlier steps of a test
 * left there, so a step drains or resets them before the next check. The note activity tests
 * bypass the handlers: they write the masks directly and run one update by hand. One test sets a
 * second thread against the keyboard, with a round counter keeping the two in step.
 */
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Notes of the default mapping.
constexpr int kickNote = 36, snareNote = 38, snare2Note = 40, measure1Note = 60, measure3Note = 64;
// Lies inside the keyboard's 36..72, so the key itself exists and what the tests see is a missing
// role, not a missing key.
constexpr int unmappedNote = 61;
// The measure slots follow one another, so offset 2 is measure3, whose key asks for bar 2 counted
// from zero.
constexpr int measure3Slot = MidiMapping::FIRST_MEASURE_SLOT + 2;

// Emptying the queue matters as much as returning the hits: a second call sees just what was
// queued since the first, which lets a test judge one press at a time.
std::vector<AuditionQueue::Hit> takeAuditions (PluginProcessor& p)
{
    std::vector<AuditionQueue::Hit> hits;
    p.auditionQueue.popAll ([&hits] (const AuditionQueue::Hit& hit) { hits.push_back (hit); });
    return hits;
}

// Two 64-bit words cover notes 0..127. Note 70 gives word 70 >> 6 = 1 and bit 70 & 63 = 6; note 38
// is bit 38 of word 0.
bool bitSet (const std::atomic<std::uint64_t> (&mask)[2], int note)
{
    return ((mask[note >> 6].load() >> (note & 63)) & 1u) != 0;
}

// The 1 is widened before the shift because shifting an int by 38 would be undefined. fetch_or
// leaves the other pending notes in the word alone.
void setBit (std::atomic<std::uint64_t> (&mask)[2], int note) { mask[note >> 6].fetch_or ((std::uint64_t) 1 << (note & 63)); }

class Keyboard : public ::testing::Test
{
protected:
    PluginProcessor& processor() { return fixture.processor(); }
    PluginEditor& editor() { return fixture.editor(); }
    // Built on each call from the editor the fixture holds at that moment, so there is no stored
    // reference to go stale.
    EditorTestAccess access() { return { editor() }; }
    MidiMapping& mapping() { return processor().midiMapping; }
    // The looked-up index goes straight into slots, so the id must name an existing slot.
    int slotNote (const char* id) { return mapping().slots[mapping().getSlotIndexForId (id)].note.load(); }

    // Calls the handler on the test's own thread, so its effects can be checked on the next line.
    void noteOn (int note, int velocity = 100) { access().keyboardNoteOn (note, velocity); }
    void noteOff (int note) { access().keyboardNoteOff (note); }

    EditorFixture fixture { EditorFixture::Content::none };
};

//==============================================================================
TEST_F (Keyboard, ALearningPressStoresTheNoteOnceAndPlaysNothing)
{
    const int kickSlot = mapping().getSlotIndexForId ("kick");
    mapping().armLearn (kickSlot);

    // Note 60 is measure1's own key. A press that learned and then went on as an ordinary press
    // would request bar 0, which the checks below would catch.
    noteOn (measure1Note);

    EXPECT_EQ (slotNote ("kick"), measure1Note);
    EXPECT_EQ (slotNote ("measure1"), MidiMapping::UNMAPPED) << "the note leaves every other slot";
    // -1 means that no slot is armed; learnDone reports separately that a learn has completed.
    EXPECT_EQ (mapping().learnSlot.load(), -1);
    EXPECT_TRUE (mapping().learnDone.load());
    EXPECT_TRUE (bitSet (processor().noteOnMask, measure1Note)) << "the key still lights";
    EXPECT_EQ (processor().playRequestBar.load(), -1) << "no bar starts";
    EXPECT_TRUE (takeAuditions (processor()).empty()) << "nothing sounds";

    // The learn is over: the next press plays the learned drum.
    noteOn (measure1Note, 90);
    const auto hits = takeAuditions (processor());
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_EQ (hits[0].lane, (int) DrumConstants::kick);
    EXPECT_EQ (hits[0].velocity, 90);
    EXPECT_EQ (slotNote ("kick"), measure1Note);
}

// Once a rendered MIDI note has completed the learn, the keyboard must find nothing armed. If it
// claimed the slot again, perc1 would change from 40 to 38, the snare would lose its note and the
// press would stay silent.
TEST_F (Keyboard, ALearnTheMidiInputCompletedIsNotCompletedAgainByTheKeyboard)
{
    mapping().armLearn (mapping().getSlotIndexForId ("perc1"));

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, snare2Note, (juce::uint8) 100), 0);
    // The MIDI input learns while the block is processed, so the slot may be read only after this
    // call returns.
    fixture.offline().renderBlock (512, midi);

    // The rest of the test means something only if the MIDI input really finished the learn, hence
    // ASSERT here and on the armed slot.
    ASSERT_EQ (slotNote ("perc1"), snare2Note);
    ASSERT_EQ (mapping().learnSlot.load(), -1);

    noteOn (snareNote);

    EXPECT_EQ (slotNote ("perc1"), snare2Note);
    EXPECT_EQ (slotNote ("snare"), snareNote);
    const auto hits = takeAuditions (processor());
    ASSERT_EQ (hits.size(), 1u) << "the press plays as usual";
    EXPECT_EQ (hits[0].lane, (int) DrumConstants::snare);
}

using KeyboardLearnStress = Keyboard;

// Each round arms the slot, then lets learnNote and a key press race for it. The round number is
// the starting signal and finished is the reply; between the reply and the next signal the audio
// thread merely waits, so the main thread can reset the mapping and read results without a second
// writer.
TEST_F (KeyboardLearnStress, TheAudioThreadAndTheKeyboardCompleteEachArmExactlyOnce)
{
    // The audio thread learns snare_2's note from MIDI input while the keyboard plays the snare's
    // note: whichever claims the armed slot learns, the other plays as usual.
    processor().currentPage = juce::String ("beatmaker"); // no drum selection in the way
    const int armedSlot = mapping().getSlotIndexForId ("perc1");

    // Both start at 0 while rounds count from 1, so the thread does no work until the first slot
    // is armed.
    std::atomic<int> round { 0 }, finished { 0 };
    std::atomic<bool> audioLearned { false }, quit { false };

    std::thread audio ([&] {
        for (int seen = 0;;)
        {
            int r;
            // Spins without yielding, so the thread reacts at once when the round changes and its
            // call overlaps the key press. quit is read only while waiting, so a round that has
            // begun is always completed.
            while ((r = round.load()) == seen)
                if (quit.load())
                    return;

            seen = r;
            // The return value says whether this call claimed the armed slot.
            audioLearned = mapping().learnNote (snare2Note);
            // Must stay the last store of the round: a main thread that sees finished == r then
            // also sees this round's audioLearned.
            finished = seen;
        }
    });

    int doubleCompletions = 0, missedCompletions = 0, wrongNotes = 0, audioWins = 0;
    constexpr int rounds = 4000;

    for (int r = 1; r <= rounds; ++r)
    {
        // Puts back the notes the last round's learn moved. Without it the armed slot could
        // already hold 38 or 40, and a learn that wrote nothing would go unnoticed.
        mapping().resetToDefaults();
        mapping().armLearn (armedSlot);

        // Stored after the reset and the arming, because the audio thread starts as soon as it
        // sees the new number.
        round = r;
        noteOn (snareNote);

        // Until the reply arrives the other thread may still be writing the mapping, so neither
        // the results nor the next reset may come earlier.
        while (finished.load() != r)
            std::this_thread::yield();

        // The keyboard's win is read indirectly: a press that learns queues nothing, an ordinary
        // press queues one hit. The count must therefore be taken before the queue is drained.
        const bool keyboardLearned = processor().auditionQueue.getNumReady() == 0;
        // A hit left over here would make the next round look as if the keyboard had not learned.
        takeAuditions (processor());

        // 1 is the right outcome, 2 means both sides claimed the slot and 0 that the arm was lost.
        const int completions = (audioLearned ? 1 : 0) + (keyboardLearned ? 1 : 0);
        doubleCompletions += completions > 1 ? 1 : 0;
        missedCompletions += completions < 1 ? 1 : 0;
        audioWins += audioLearned ? 1 : 0;

        const int expectedNote = audioLearned ? snare2Note : snareNote;
        wrongNotes += mapping().slots[armedSlot].note.load() != expectedNote ? 1 : 0;
    }

    // The thread is back in its waiting loop, where quit is read. join would block for good if
    // this store came after it.
    quit = true;
    audio.join();

    EXPECT_EQ (doubleCompletions, 0);
    EXPECT_EQ (missedCompletions, 0);
    EXPECT_EQ (wrongNotes, 0);
    // Recorded and not asserted, since the scheduler decides who wins how often.
    RecordProperty ("audioThreadWins", audioWins);
}

//==============================================================================
TEST_F (Keyboard, MeasureKeysRequestTheirBarAndStopOnReleaseUnlessThePedalHolds)
{
    noteOn (measure3Note);

    // Bars count from zero, so the measure3 key asks for bar 2.
    EXPECT_EQ (processor().playRequestBar.load(), 2);
    EXPECT_EQ (processor().currentBar.get(), 2) << "the lanes show the bar";
    EXPECT_TRUE (takeAuditions (processor()).empty());

    noteOff (measure3Note);
    EXPECT_TRUE (processor().stopRequest.load());
    EXPECT_TRUE (bitSet (processor().noteOffMask, measure3Note));

    // Still true from the release above, as nothing here consumes it. Left set, it would make the
    // pedal check fail.
    processor().stopRequest = false;
    processor().sustainActive = true;
    noteOn (measure3Note);
    noteOff (measure3Note);
    EXPECT_FALSE (processor().stopRequest.load()) << "the pedal holds the bar";

    // A drum note's release asks for nothing.
    processor().sustainActive = false;
    // The pedal is up again, so the missing stop request is due to the note's role and not to
    // sustain.
    noteOff (snareNote);
    EXPECT_FALSE (processor().stopRequest.load());

    // A measure key that another slot's learn moved onto a drum note is a bar key first.
    mapping().slots[measure3Slot].note = snare2Note;
    // Still 2 from the earlier presses; with -1 in its place, a 2 below can only come from the new
    // press. The slot was written directly and not learned, so the drum slot that had note 40
    // keeps it as well and the key has two claims.
    processor().playRequestBar = -1;
    noteOn (snare2Note);
    EXPECT_EQ (processor().playRequestBar.load(), 2);
    EXPECT_TRUE (takeAuditions (processor()).empty());
}

TEST_F (Keyboard, AnUnmappedKeyOnlyLights)
{
    // Zeroed so that a non-zero time afterwards shows that even a key without a role counts as
    // activity.
    processor().lastMidiActivityMs = 0;
    const int selected = editor().getSelectedDrum();

    noteOn (unmappedNote);
    noteOff (unmappedNote);

    EXPECT_TRUE (bitSet (processor().noteOnMask, unmappedNote));
    EXPECT_TRUE (bitSet (processor().noteOffMask, unmappedNote));
    EXPECT_NE (processor().lastMidiActivityMs.load(), 0u);
    EXPECT_EQ (processor().playRequestBar.load(), -1);
    EXPECT_FALSE (processor().stopRequest.load());
    EXPECT_EQ (processor().currentBar.get(), 0);
    EXPECT_EQ (processor().auditionQueue.getNumReady(), 0);
    EXPECT_EQ (editor().getSelectedDrum(), selected);
}

//==============================================================================
struct SelectionCase
{
    const char* what;
    bool playing, hostPlaying;
    const char* page;
    bool selects;
};

// The press is auditioned in all four cases; what varies is whether the selection, and with it the
// tabs, the output label and the drum knobs, moves from kick to snare.
TEST_F (Keyboard, TheSnareKeySelectsTheSnareOnlyWhenStoppedOnTheKitPage)
{
    const SelectionCase cases[] = {
        { "stopped on the kit page", false, false, "home", true },
        { "sequencer playing", true, false, "home", false },
        { "host playing", false, true, "home", false },
        { "beatmaker page", false, false, "beatmaker", false },
    };

    // Route 3 reads "7/8" and the kick's reads "MAIN", so the output label reveals which drum is
    // on show.
    processor().outputRouting[(size_t) DrumConstants::snare] = 3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The first case leaves the snare selected, so each case has to start from the kick again
        // or a wrong selection would not show.
        editor().showSelectedDrum (DrumConstants::kick);
        processor().isPlaying = c.playing;
        processor().hostPlaying = c.hostPlaying;
        processor().currentPage = juce::String (c.page);

        noteOn (snareNote, 127);

        const auto hits = takeAuditions (processor());
        ASSERT_EQ (hits.size(), 1u) << "auditioned in every case";
        EXPECT_EQ (hits[0].lane, (int) DrumConstants::snare);
        EXPECT_EQ (hits[0].articulation, 2);
        EXPECT_EQ (hits[0].velocity, 127);

        const int expected = c.selects ? DrumConstants::snare : DrumConstants::kick;
        EXPECT_EQ (editor().getSelectedDrum(), expected);
        EXPECT_EQ (processor().selectedDrumLane.load(), expected);
        EXPECT_EQ (fixture.element ("snare_tab").toggled, c.selects);
        EXPECT_EQ (fixture.element ("kick_tab").toggled, ! c.selects);
        EXPECT_EQ (fixture.element ("output").textContent, c.selects ? "7/8" : "MAIN");
        // Comparing parameter indices shows that the knob has been attached to the selected drum's
        // own parameter, punch_ plus the lane number.
        EXPECT_EQ (editor().getControlParameterIndex (fixture.knob ("drum_punch")),
                   processor().parameters.getParameter ("punch_" + juce::String (expected))->getParameterIndex())
            << "the drum knobs follow";
    }

    // Pressing the selected drum's key again selects nothing anew.
    processor().isPlaying = false;
    processor().hostPlaying = false;
    processor().currentPage = juce::String ("home");
    noteOn (snareNote);
    ASSERT_EQ (editor().getSelectedDrum(), (int) DrumConstants::snare);
    // Cleared by hand as a marker. Selecting the snare again would toggle the tab back on, so a
    // tab that stays off shows that the second press selected nothing.
    fixture.element ("snare_tab").toggled = false;
    noteOn (snareNote);
    EXPECT_FALSE (fixture.element ("snare_tab").toggled);
}

//==============================================================================
TEST_F (Keyboard, WheelsStoreTheirValuesClampedAndTheOnScreenBendTakesOver)
{
    struct Case
    {
        bool pitch;
        double moved;
        float stored;
    };
    // Pitch is kept in -1..1 and mod in 0..1: -3.0 is stored as -1 on the pitch wheel, -0.4 as 0
    // on the mod wheel.
    const Case cases[] = { { true, 0.5, 0.5f }, { true, -3.0, -1.0f }, { true, 2.0, 1.0f }, { false, 0.7, 0.7f }, { false, -0.4, 0.0f }, { false, 1.5, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.pitch ? "pitch " : "mod ") << c.moved);
        // Starting values that differ from every expected result, so a wheel that was written by
        // mistake, or not written at all, shows.
        processor().modwheel = 0.25f;
        processor().pitchwheel = -0.25f;
        processor().midiPitchBendActive = true;

        if (c.pitch)
            access().pitchWheelMoved (c.moved);
        else
            access().modWheelMoved (c.moved);

        EXPECT_FLOAT_EQ (processor().pitchwheel.get(), c.pitch ? c.stored : -0.25f);
        EXPECT_FLOAT_EQ (processor().modwheel.get(), c.pitch ? 0.25f : c.stored);
        // Moving the on-screen pitch wheel ends the MIDI bend; moving the mod wheel leaves the
        // flag set.
        EXPECT_EQ (processor().midiPitchBendActive.get(), ! c.pitch);
    }
}

//==============================================================================
TEST_F (Keyboard, KeyRolesFollowTheMappingAndABarKeyIsNeverADrumKey)
{
    ASSERT_NE (editor().getKeyboard(), nullptr);
    auto& keys = *editor().getKeyboard();
    // A direct write, so the drum slot with note 40 keeps it and the key is claimed twice. The bar
    // role has to win.
    mapping().slots[measure3Slot].note = snare2Note;

    editor().refreshKeyboardMapping();

    // Counted before it is indexed, since indexing a map adds a missing key and would hide its
    // absence.
    EXPECT_EQ (keys.barKeys.count (snare2Note), 1u);
    EXPECT_EQ (keys.barKeys[snare2Note], 2);
    EXPECT_EQ (keys.mappedNotes.count (snare2Note), 0u);
    EXPECT_EQ (keys.articulationInfo.count (snare2Note), 0u);

    EXPECT_EQ (keys.barKeys[measure1Note], 0);
    EXPECT_EQ (keys.barKeys.count (measure3Note), 0u) << "measure3 moved away";
    EXPECT_EQ (keys.mappedNotes.count (measure3Note), 0u);

    ASSERT_EQ (keys.mappedNotes.count (snareNote), 1u);
    EXPECT_EQ (keys.articulationInfo[snareNote].lane, (int) DrumConstants::snare);
    EXPECT_EQ (keys.articulationInfo[snareNote].articulation, 2);
    EXPECT_EQ (keys.mappedNotes.count (unmappedNote), 0u);
    EXPECT_EQ (keys.barKeys.count (unmappedNote), 0u);

    // Each refresh replaces the roles; notes outside the keyboard's 36..72 have none.
    const int perc3Note = slotNote ("perc3");
    // Note 30 is below the lowest key. perc3's former note must lose its role without the new one
    // gaining any.
    mapping().slots[mapping().getSlotIndexForId ("perc3")].note = 30;
    editor().refreshKeyboardMapping();
    EXPECT_EQ (keys.mappedNotes.count (perc3Note), 0u);
    EXPECT_EQ (keys.mappedNotes.count (30), 0u);
    // With the notes in order, a first entry of 36 shows that nothing below the keyboard's range
    // got in.
    EXPECT_EQ (*keys.mappedNotes.begin(), kickNote);
}

TEST_F (Keyboard, NoteActivityLightsKeysAndEndsUnlitForAPressAndReleaseInOneTick)
{
    ASSERT_NE (editor().getKeyboard(), nullptr);
    auto& keys = *editor().getKeyboard();
    // Away from the kit page, so the notes lit here do not select a drum as well.
    processor().currentPage = juce::String ("beatmaker");

    setBit (processor().noteOnMask, snareNote);
    setBit (processor().noteOnMask, 70);
    // The masks carry no order, so a release found beside a press counts as the later of the two.
    // Note 70 sits in the second word and 38 in the first, which exercises both.
    setBit (processor().noteOffMask, 70);
    access().updateNoteActivity();

    EXPECT_EQ (keys.litNotes.count (snareNote), 1u);
    EXPECT_EQ (keys.litNotes.count (70), 0u) << "on and off within one tick";

    // Notes left in the masks would be handled again by the next update.
    for (int w = 0; w < 2; ++w)
        EXPECT_EQ (processor().noteOnMask[w].load() | processor().noteOffMask[w].load(), 0u) << "the masks are taken";

    setBit (processor().noteOffMask, snareNote);
    access().updateNoteActivity();
    EXPECT_TRUE (keys.litNotes.empty());
}

TEST_F (Keyboard, APlayedNoteSelectsTheFirstOtherDrumWhenStoppedOnTheKitPage)
{
    ASSERT_NE (editor().getKeyboard(), nullptr);
    editor().showSelectedDrum (DrumConstants::snare);

    // Only notes of the selected drum: nothing changes.
    setBit (processor().noteOnMask, snareNote);
    setBit (processor().noteOnMask, snare2Note);
    access().updateNoteActivity();
    EXPECT_EQ (editor().getSelectedDrum(), (int) DrumConstants::snare);

    // Snare (selected) below the hi-hat and the ride: the hi-hat, the first other, is selected.
    processor().isPlaying = true;
    setBit (processor().noteOnMask, snareNote);
    setBit (processor().noteOnMask, 42);
    access().updateNoteActivity();
    EXPECT_EQ (editor().getSelectedDrum(), (int) DrumConstants::snare) << "not while the sequencer plays";
    processor().isPlaying = false;

    // The update above already took the masks, so the notes are set afresh. They are set out of
    // order on purpose of the check: a mask is read from the lowest note up, giving 38 (already
    // selected), then 42, the hi-hat, before 51 and the unmapped 61.
    setBit (processor().noteOnMask, unmappedNote);
    setBit (processor().noteOnMask, 51);
    setBit (processor().noteOnMask, snareNote);
    setBit (processor().noteOnMask, 42);
    access().updateNoteActivity();
    EXPECT_EQ (editor().getSelectedDrum(), (int) DrumConstants::hiHat);
    EXPECT_EQ (processor().selectedDrumLane.load(), (int) DrumConstants::hiHat);
    EXPECT_TRUE (fixture.element ("hat_tab").toggled);
    EXPECT_FALSE (fixture.element ("snare_tab").toggled);
}
} // namespace
