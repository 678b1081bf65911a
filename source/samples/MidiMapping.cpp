/*
 * Keeps a fixed table of slots, each with a current MIDI note, and answers which drum slot a note
 * belongs to. The constructor copies the table; after that resets, XML loads and MIDI learn change
 * only the notes and the name. Learn runs in two steps: armLearn names a slot, and the next valid
 * note given to learnNote is stored there and reported through learnDone.
 */
#include "samples/MidiMapping.h"
#include "common/TextNumbers.h"
#include "engine/DrumConstants.h"

#include <limits>

namespace
{
using TextNumbers::parseLeadingInt;

bool isMidiNote (int note) noexcept { return note >= 0 && note <= 127; }
} // namespace

//==============================================================================
const MidiMapping::SlotDefinition MidiMapping::DEFAULT_SLOTS[NUM_SLOTS] = {
    { "kick", DrumConstants::kick, 0, -1, 36 },
    { "sidestick", DrumConstants::snare, 1, -1, 37 },
    { "snare", DrumConstants::snare, 2, -1, 38 },
    { "snare_roll", DrumConstants::snare, 0, -1, 39 },
    { "snare_2", DrumConstants::snare, 2, -1, 40 },
    { "tight_hat", DrumConstants::hiHat, 3, -1, 42 },
    { "tight_hat_2", DrumConstants::hiHat, 3, -1, 44 },
    { "loose_hat", DrumConstants::hiHat, 1, -1, 46 },
    { "open_hat", DrumConstants::hiHat, 0, -1, 48 },
    { "stomp_hat", DrumConstants::hiHat, 2, -1, 50 },
    { "tom_1", DrumConstants::tom1, 1, -1, 45 },
    { "tom_1_roll", DrumConstants::tom1, 0, -1, 47 },
    { "tom_2", DrumConstants::tom2, 1, -1, 41 },
    { "tom_2_roll", DrumConstants::tom2, 0, -1, 43 },
    { "ride", DrumConstants::ride, 2, -1, 51 },
    { "ride_bell", DrumConstants::ride, 0, -1, 54 },
    { "ride_choke", DrumConstants::ride, 1, -1, 56 },
    { "crash", DrumConstants::crash, 1, -1, 49 },
    { "crash_choke", DrumConstants::crash, 0, -1, 58 },
    { "perc1", DrumConstants::perc1, 0, -1, 52 },
    { "perc2", DrumConstants::perc2, 0, -1, 53 },
    { "perc3", DrumConstants::perc3, 0, -1, 55 },
    { "measure1", -1, -1, 0, 60 },
    { "measure2", -1, -1, 1, 62 },
    { "measure3", -1, -1, 2, 64 },
    { "measure4", -1, -1, 3, 65 },
    { "measure5", -1, -1, 4, 67 },
    { "measure6", -1, -1, 5, 69 },
    { "measure7", -1, -1, 6, 71 },
    { "measure8", -1, -1, 7, 72 },
};

MidiMapping::MidiMapping()
{
    for (int i = 0; i < NUM_SLOTS; ++i)
    {
        const auto& def = DEFAULT_SLOTS[i];
        auto& slot = slots[i];
        // Copies the pointer only; the id is a string literal in the static table, so it stays
        // valid.
        slot.id = def.id;
        slot.lane = def.lane;
        slot.articulation = def.articulation;
        slot.measure = def.measure;
        slot.defaultNote = def.defaultNote;
        slot.note.store (def.defaultNote);
    }
}

void MidiMapping::resetToDefaults()
{
    for (auto& slot : slots)
        slot.note.store (slot.defaultNote);

    name = "Default";
}

bool MidiMapping::getArticulationForNote (int midiNote, ArticulationResult& result) const noexcept
{
    // Stops before the measure keys, which relies on the table listing all drum rows first.
    // Loading does not remove duplicate notes, so the lowest slot index wins.
    for (int i = 0; i < NUM_DRUM_SLOTS; ++i)
    {
        // Relaxed order is enough: the note stands alone, and lane and articulation are not
        // changed after construction.
        if (slots[i].note.load (std::memory_order_relaxed) == midiNote)
        {
            result.lane = slots[i].lane;
            result.articulation = slots[i].articulation;
            return true;
        }
    }

    return false;
}

int MidiMapping::getSlotIndexForId (juce::StringRef id) const noexcept
{
    for (int i = 0; i < NUM_SLOTS; ++i)
        if (id.text.compare (juce::CharPointer_ASCII (slots[i].id)) == 0)
            return i;

    return -1;
}

std::unique_ptr<juce::XmlElement> MidiMapping::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("MidiMapping");
    root->setAttribute ("name", name.get());

    for (const auto& slot : slots)
    {
        auto* child = root->createNewChildElement ("Slot");
        child->setAttribute ("id", slot.id);
        // Unmapped slots are written too, as -1. Left out, they would come back with their default
        // notes, because fromXml starts from the defaults.
        child->setAttribute ("note", slot.note.load());
    }

    return root;
}

bool MidiMapping::fromXml (const juce::XmlElement& element)
{
    if (element.getTagName() != "MidiMapping")
        return false;

    // Resetting first gives slots missing from the element their defaults instead of notes from
    // the previous mapping.
    resetToDefaults();
    name = element.getStringAttribute ("name", "Untitled");

    for (auto* child : element.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Slot"))
            continue;

        const int index = getSlotIndexForId (child->getStringAttribute ("id"));

        // An unknown id is skipped so that the other slots still load.
        if (index < 0)
            continue;

        // A missing note unmaps the slot. A number that is not a MIDI note would never match an
        // incoming note anyway; storing it as unmapped keeps every note in the model's range for
        // the code that indexes by note.
        int note = UNMAPPED;

        if (child->hasAttribute ("note"))
        {
            const int parsed = parseLeadingInt (child->getStringAttribute ("note"));
            note = isMidiNote (parsed) ? parsed : UNMAPPED;
        }

        slots[index].note.store (note);
    }

    return true;
}

//==============================================================================
void MidiMapping::armLearn (int slotIndex) noexcept
{
    // The flag is cleared before the slot is armed. In the other order, a note learned on another
    // thread in between would have its flag wiped.
    learnDone.store (false);
    learnSlot.store (slotIndex);
}

bool MidiMapping::learnNote (int midiNote) noexcept
{
    // Checked before the exchange, so an invalid note leaves the learn armed for the next one.
    if (! isMidiNote (midiNote))
        return false;

    const int armed = learnSlot.exchange (-1);

    if (armed < 0)
        return false;

    if (armed < NUM_SLOTS)
    {
        // Keeps a learned note in one slot only: with "kick" armed, playing 38 unmaps "snare" and
        // moves "kick" from 36 to 38. Clearing comes before storing, so a look-up in between finds
        // no slot rather than the wrong one.
        for (int i = 0; i < NUM_SLOTS; ++i)
            if (i != armed && slots[i].note.load() == midiNote)
                slots[i].note.store (UNMAPPED);

        slots[armed].note.store (midiNote);
    }

    // Set after the notes are stored, so whoever takes the flag also sees the new mapping.
    learnDone.store (true);
    return true;
}
