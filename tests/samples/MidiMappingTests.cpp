/*
 * Checks the table that maps MIDI notes to drum slots and measure keys, the look-up from note to
 * lane and articulation, the learning of a new note and the XML form. A learn runs in steps:
 * armLearn picks a slot, the next valid note passed to learnNote is stored there and taken from
 * other slots, and takeLearnDone reports it once. The slots and the learn state are atomics, which
 * the stress test uses from three threads. The XML tests write a mapping, read it back and go
 * through the rules for partial or odd input.
 */
#include <gtest/gtest.h>

#include "engine/DrumConstants.h"
#include "samples/MidiMapping.h"

#include <set>
#include <thread>

namespace
{
// Reports text that does not parse but still returns, since ASSERT cannot be used in a function
// with a return value. The caller has to check for null before using the result.
std::unique_ptr<juce::XmlElement> parse (const char* text)
{
    auto xml = juce::parseXML (juce::String (text));
    EXPECT_NE (xml, nullptr) << text;
    return xml;
}

// Copies the notes in slot order, so two mappings can be compared in one expectation. The slots
// are loaded one after another, which gives a consistent picture only while no other thread is
// learning.
std::vector<int> notesOf (const MidiMapping& m)
{
    std::vector<int> notes;
    for (const auto& slot : m.slots)
        notes.push_back (slot.note.load());
    return notes;
}

std::vector<int> defaultNotes()
{
    std::vector<int> notes;
    for (const auto& def : MidiMapping::DEFAULT_SLOTS)
        notes.push_back (def.defaultNote);
    return notes;
}
} // namespace

TEST (MidiMappingTable, SlotsAreConsistentWithTheLaneTables)
{
    // The sets drop repeats, so their final sizes show whether notes and ids are unique.
    std::set<int> notes;
    std::set<juce::String> ids;

    for (int i = 0; i < MidiMapping::NUM_SLOTS; ++i)
    {
        const auto& def = MidiMapping::DEFAULT_SLOTS[i];
        notes.insert (def.defaultNote);
        ids.insert (def.id);

        if (i < MidiMapping::NUM_DRUM_SLOTS)
        {
            // Must stop the test on a bad lane, because the next line uses the lane as an array
            // index.
            ASSERT_TRUE (DrumConstants::isValidLane (def.lane)) << def.id;
            EXPECT_LT (def.articulation, DrumConstants::NUM_LANE_ARTICULATIONS[def.lane]) << def.id;
            EXPECT_EQ (def.measure, -1) << def.id;
        }
        else
        {
            EXPECT_EQ (def.lane, -1);
            EXPECT_EQ (def.articulation, -1);
            // Measures count from 0, starting at the first slot behind the drum slots. The drum
            // slots therefore have to stay together at the front of the table.
            EXPECT_EQ (def.measure, i - MidiMapping::FIRST_MEASURE_SLOT);
        }
    }

    // Default notes must differ because the look-up takes the first match. A second drum slot with
    // the same note could not be reached.
    EXPECT_EQ (notes.size(), (size_t) MidiMapping::NUM_SLOTS);
    EXPECT_EQ (ids.size(), (size_t) MidiMapping::NUM_SLOTS);
    EXPECT_STREQ (DrumConstants::LANE_ARTICULATION_NAMES[5][MidiMapping::DEFAULT_SLOTS[15].articulation], "Bell");
    EXPECT_STREQ (DrumConstants::LANE_ARTICULATION_NAMES[2][MidiMapping::DEFAULT_SLOTS[9].articulation], "Stomp");
}

TEST (MidiMappingResolve, DefaultNotesResolveToDrumSlotsOnly)
{
    MidiMapping m;
    EXPECT_EQ (m.name, "Default");
    EXPECT_EQ (m.learnSlot.load(), -1);
    EXPECT_FALSE (m.learnDone.load());

    struct Case
    {
        int note;
        bool found;
        int lane;
        int articulation;
    };
    // Notes 38 and 40 both lead to lane 1, articulation 2, so two slots may share one
    // articulation. The last four rows are notes that no drum slot holds.
    const Case cases[] = {
        { 38, true, 1, 2 },
        { 37, true, 1, 1 },
        { 40, true, 1, 2 },
        { 36, true, 0, 0 },
        { 44, true, 2, 3 },
        { 58, true, 6, 0 },
        { 55, true, 9, 0 },
        { 60, false, 0, 0 },
        { 72, false, 0, 0 },
        { 57, false, 0, 0 },
        { -1, false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // Starts with 99, which no row expects, to show that a failed look-up leaves the result
        // untouched.
        MidiMapping::ArticulationResult r { 99, 99 };
        EXPECT_EQ (m.getArticulationForNote (c.note, r), c.found) << c.note;
        EXPECT_EQ (r.lane, c.found ? c.lane : 99) << c.note;
        EXPECT_EQ (r.articulation, c.found ? c.articulation : 99) << c.note;
    }

    // The first drum slot with a note wins.
    m.slots[19].note = 38;
    MidiMapping::ArticulationResult r;
    ASSERT_TRUE (m.getArticulationForNote (38, r));
    // Slot 19 now holds 38 as well, but slot 2 comes earlier in the table, so the snare lane still
    // answers.
    EXPECT_EQ (r.lane, 1);

    // Unmapped slots never match -1 as a note.
    m.slots[0].note = MidiMapping::UNMAPPED;
    // Slot 0 was the only one with note 36, so after it is unmapped no slot answers for that note.
    EXPECT_FALSE (m.getArticulationForNote (36, r));
}

TEST (MidiMappingResolve, SlotIdsAreExact)
{
    MidiMapping m;
    // Ids are compared character by character. Case counts, and a trailing blank makes a different
    // id. An unknown id gives -1.
    EXPECT_EQ (m.getSlotIndexForId ("kick"), 0);
    EXPECT_EQ (m.getSlotIndexForId ("measure8"), 29);
    EXPECT_EQ (m.getSlotIndexForId ("tom_2_roll"), 13);
    EXPECT_EQ (m.getSlotIndexForId ("Kick"), -1);
    EXPECT_EQ (m.getSlotIndexForId ("kick "), -1);
    EXPECT_EQ (m.getSlotIndexForId (""), -1);
}

//==============================================================================
TEST (MidiMappingLearn, StealsTheNoteFromEveryOtherSlot)
{
    MidiMapping m;
    m.slots[4].note = 38; // snare_2 shares the note with snare
    m.armLearn (m.getSlotIndexForId ("sidestick"));
    EXPECT_FALSE (m.learnDone.load());

    // The note goes to slot 1 and each other slot holding it becomes unmapped. Stopping at the
    // first holder would leave slot 4 with 38 as well.
    ASSERT_TRUE (m.learnNote (38));
    EXPECT_EQ (m.slots[1].note.load(), 38);
    EXPECT_EQ (m.slots[2].note.load(), -1);
    EXPECT_EQ (m.slots[4].note.load(), -1);
    EXPECT_EQ (m.learnSlot.load(), -1);

    MidiMapping::ArticulationResult r;
    ASSERT_TRUE (m.getArticulationForNote (38, r));
    EXPECT_EQ (r.lane, 1);
    // Before the learn, 38 gave articulation 2 through the snare slot. Had that slot kept the
    // note, the result would depend on the order of the table.
    EXPECT_EQ (r.articulation, 1);

    // Reading the flag also clears it, so a caller that polls sees each finished learn once.
    EXPECT_TRUE (m.takeLearnDone());
    EXPECT_FALSE (m.takeLearnDone());

    // Learning into a measure key takes the note away from a drum slot as well.
    m.armLearn (22);
    ASSERT_TRUE (m.learnNote (36));
    EXPECT_EQ (m.slots[0].note.load(), -1);
    EXPECT_EQ (m.slots[22].note.load(), 36);
}

TEST (MidiMappingLearn, ConsumesOnlyAnArmedLearn)
{
    MidiMapping m;
    // A snapshot to compare with later, showing that refused notes and cancelled learns change no
    // slot.
    const auto before = notesOf (m);

    // Nothing armed: nothing changes, no done flag.
    EXPECT_FALSE (m.learnNote (38));
    EXPECT_FALSE (m.learnDone.load());

    // Not a MIDI note: the learn stays armed.
    m.armLearn (3);
    // 128 and -1 lie just outside the range 0 to 127. Accepting -1 would also unmap the slot, as
    // that is the value for no note.
    EXPECT_FALSE (m.learnNote (128));
    EXPECT_FALSE (m.learnNote (-1));
    EXPECT_EQ (m.learnSlot.load(), 3);

    // An armed index past the table is consumed and reported done, storing nothing.
    m.armLearn (30);
    EXPECT_TRUE (m.learnNote (38));
    EXPECT_EQ (m.learnSlot.load(), -1);
    EXPECT_TRUE (m.learnDone.load());
    // Slot 2 must still hold 38. Taking the note away before checking the armed index would lose
    // it without giving it to another slot.
    EXPECT_EQ (notesOf (m), before);

    m.armLearn (3);
    m.cancelLearn();
    EXPECT_FALSE (m.learnNote (38));
    EXPECT_EQ (notesOf (m), before);

    // Reset brings the notes and the name back but leaves learning alone.
    m.armLearn (7);
    // Note and name are changed first so that the reset has something to undo.
    m.slots[0].note = 12;
    m.name = "Mine";
    m.resetToDefaults();
    EXPECT_EQ (notesOf (m), defaultNotes());
    EXPECT_EQ (m.name, "Default");
    EXPECT_EQ (m.learnSlot.load(), 7);
}

TEST (MidiMappingStress, OneArmedLearnIsTakenByExactlyOneThread)
{
    // The MIDI input and the on-screen keyboard may both try to take the same armed learn. Each arm
    // must be consumed exactly once: never by both, never lost.
    MidiMapping m;
    constexpr int rounds = 2000;
    std::atomic<int> round { 0 };
    std::atomic<int> wins { 0 };

    // Each thread waits for the round number to change, then tries once. It may sleep through
    // rounds, because seen jumps to the latest number and the other thread takes the learns in
    // between.
    auto learner = [&] (int note) {
        for (int seen = 0; seen < rounds;)
        {
            const int r = round.load();
            if (r == seen)
            {
                std::this_thread::yield();
                continue;
            }
            if (m.learnNote (note))
                ++wins;
            seen = r;
        }
    };

    std::thread a (learner, 50);
    std::thread b (learner, 51);

    for (int i = 1; i <= rounds; ++i)
    {
        // The learn must be armed before the round number is published. In the other order both
        // threads could use up their try before there is a learn to take, and the loop below would
        // wait forever.
        m.armLearn (5);
        round.store (i);
        // Waits until the learn is taken. Arming again too early would overwrite one that is still
        // open, and the number of wins would fall short.
        while (m.learnSlot.load() != -1)
            std::this_thread::yield();
    }

    a.join();
    b.join();
    // A higher count would mean that both threads took the same learn, a lower one that a learn
    // was lost.
    EXPECT_EQ (wins.load(), rounds);
    EXPECT_TRUE (m.learnDone.load());
    // Read after the joins, so the last winner has finished storing its note. Either thread may
    // have won.
    const int note = m.slots[5].note.load();
    EXPECT_TRUE (note == 50 || note == 51) << note;
}

//==============================================================================
TEST (MidiMappingXml, RoundTripWritesTheDocumentedForm)
{
    MidiMapping m;
    auto xml = m.toXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "MidiMapping");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Default");
    EXPECT_EQ (xml->getNumAttributes(), 1);
    ASSERT_EQ (xml->getNumChildElements(), MidiMapping::NUM_SLOTS);

    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "Slot");
        // Stops the test if the count is wrong, since the attributes are then read by position.
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "note");
        EXPECT_EQ (child->getStringAttribute ("id"), MidiMapping::DEFAULT_SLOTS[i].id);
        // Compared as text and not as a number, so extra blanks, signs or leading zeros in the
        // written form would be noticed.
        EXPECT_EQ (child->getStringAttribute ("note"), juce::String (MidiMapping::DEFAULT_SLOTS[i].defaultNote));
        ++i;
    }

    // Change things, write, read into a fresh mapping through text.
    m.name = "Pads & <Keys>";
    // Covers the lowest note, the unmapped value and the highest note. The name holds characters
    // that XML has to escape.
    m.slots[3].note = 0;
    m.slots[17].note = -1;
    m.slots[29].note = 127;
    // Goes through text instead of handing the element over directly, so the escaping of the name
    // is tested in both directions.
    const auto text = m.toXml()->toString();

    MidiMapping back;
    ASSERT_TRUE (back.fromXml (*juce::parseXML (text)));
    EXPECT_EQ (back.name, m.name);
    EXPECT_EQ (notesOf (back), notesOf (m));
}

TEST (MidiMappingXml, ReadRulesForTagsAttributesAndNotes)
{
    struct Case
    {
        const char* xml;
        bool accepted;
        const char* name;
        int kickNote;  // slot 0 afterwards
        int snareNote; // slot 2 afterwards
    };

    // An accepted read first restores the defaults 36 and 38 and then applies the slots it finds.
    // That is why a misspelled id attribute leaves kick at 36, while a known id without a usable
    // note attribute gives -1. A missing name becomes Untitled, but an empty one stays empty. Text
    // without digits reads as 0, which is a valid note.
    const Case cases[] = {
        // Root tag is case-sensitive; refusal changes nothing.
        { "<midimapping name='x'><Slot id='kick' note='1'/></midimapping>", false, "Before", 11, 22 },
        { "<MidiMapping/>", true, "Untitled", 36, 38 },
        { "<MidiMapping name=''/>", true, "", 36, 38 },
        // Slot tags ignore case; attribute names do not.
        { "<MidiMapping name='a'><sLoT id='kick' note='30'/></MidiMapping>", true, "a", 30, 38 },
        { "<MidiMapping name='a'><Slot ID='kick' note='30'/></MidiMapping>", true, "a", 36, 38 },
        { "<MidiMapping name='a'><Slot id='kick' Note='30'/></MidiMapping>", true, "a", -1, 38 },
        { "<MidiMapping name='a'><Slot id='kick'/></MidiMapping>", true, "a", -1, 38 },
        { "<MidiMapping name='a'><Slot id='Kick' note='30'/></MidiMapping>", true, "a", 36, 38 },
        // Number rules: leading blanks and sign, stop at the first non-digit, no digits give 0.
        { "<MidiMapping><Slot id='kick' note='  35abc'/></MidiMapping>", true, "Untitled", 35, 38 },
        { "<MidiMapping><Slot id='kick' note='+35'/></MidiMapping>", true, "Untitled", 35, 38 },
        { "<MidiMapping><Slot id='kick' note='abc'/></MidiMapping>", true, "Untitled", 0, 38 },
        { "<MidiMapping><Slot id='kick' note='-1'/></MidiMapping>", true, "Untitled", -1, 38 },
        // Numbers that are no MIDI note leave the slot unmapped, also when they overflow an int.
        { "<MidiMapping><Slot id='kick' note='128'/><Slot id='snare' note='-7'/></MidiMapping>", true, "Untitled", -1, -1 },
        { "<MidiMapping><Slot id='kick' note='99999999999999999999'/></MidiMapping>", true, "Untitled", -1, 38 },
        { "<MidiMapping><Slot id='kick' note='-2147483648'/></MidiMapping>", true, "Untitled", -1, 38 },
        // A later element for the same id wins; other elements are ignored.
        { "<MidiMapping><Slot id='snare' note='1'/><Other id='kick' note='5'/><Slot id='snare' note='2'/></MidiMapping>",
          true, "Untitled", 36, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        MidiMapping m;
        // The name and three slots get values that differ from the defaults, so a refused read,
        // which keeps them, can be told from an accepted one, which resets them.
        m.name = "Before";
        m.slots[0].note = 11;
        m.slots[2].note = 22;
        m.slots[20].note = 99;

        auto xml = parse (c.xml);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (m.fromXml (*xml), c.accepted);
        EXPECT_EQ (m.name, c.name);
        EXPECT_EQ (m.slots[0].note.load(), c.kickNote);
        EXPECT_EQ (m.slots[2].note.load(), c.snareNote);
        // Slots not mentioned are back at their defaults after an accepted read.
        EXPECT_EQ (m.slots[20].note.load(), c.accepted ? 53 : 99);
    }
}
