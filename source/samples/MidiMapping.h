#pragma once

#include "common/Guarded.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** Which MIDI note plays which drum articulation, and which notes are the eight measure keys.

    Thirty fixed slots (22 drum articulations, then the measure keys), each with a default and a
    current note, plus the mapping's name and the two fields of MIDI learn. There is no lock: each
    note and each learn field is an atomic, so the audio thread can resolve notes and learn while
    the message thread resets or reloads the mapping. A reader during a reload may see some slots
    old and some new, never a torn value. */
class MidiMapping final
{
public:
    static constexpr int NUM_SLOTS = 30;
    static constexpr int NUM_DRUM_SLOTS = 22;
    static constexpr int FIRST_MEASURE_SLOT = NUM_DRUM_SLOTS;
    static constexpr int UNMAPPED = -1;

    /** One row of the fixed slot table. Measure keys have lane and articulation -1; drum slots
        have measure -1. */
    struct SlotDefinition
    {
        const char* id;
        int lane;
        int articulation;
        int measure;
        int defaultNote;
    };

    static const SlotDefinition DEFAULT_SLOTS[NUM_SLOTS];

    struct Slot
    {
        const char* id = nullptr;
        int lane = -1;
        int articulation = -1;
        int measure = -1;
        int defaultNote = UNMAPPED;

        /** The current MIDI note 0..127, or -1 when the slot is unmapped. */
        std::atomic<int> note { UNMAPPED };
    };

    struct ArticulationResult
    {
        int lane = -1;
        int articulation = -1;
    };

    MidiMapping();

    //==============================================================================
    /** Message thread. Every note back to its default and the name to "Default"; learn untouched. */
    void resetToDefaults();

    /** Any thread, real-time safe. The first drum slot (0..21) holding the note fills the result
        and gives true; measure keys are never returned. Without a match the result is untouched. */
    bool getArticulationForNote (int midiNote, ArticulationResult& result) const noexcept;

    /** Any thread. The index of the slot whose id equals the text exactly, or -1. */
    int getSlotIndexForId (juce::StringRef id) const noexcept;

    /** Message thread. The "MidiMapping" element with the name and thirty "Slot" children. */
    std::unique_ptr<juce::XmlElement> toXml() const;

    /** Message thread. Reads a "MidiMapping" element (tag matched exactly); any other tag gives
        false and leaves the mapping unchanged. Unmentioned slots keep their default notes. */
    bool fromXml (const juce::XmlElement& element);

    //==============================================================================
    /** Message thread. Arms learning for a slot (0..29); the learn-done flag is cleared first. */
    void armLearn (int slotIndex) noexcept;

    /** Message thread. Disarms learning. */
    void cancelLearn() noexcept { learnSlot.store (-1); }

    /** Audio thread (MIDI input) or message thread (on-screen keyboard). Consumes an armed learn
        with one atomic exchange, so two threads can never both take it. The note (0..127) is
        removed from every other slot and stored in the armed one; learnDone is then set. Returns
        false, changing nothing, when no learn was armed or the note is not a MIDI note. */
    bool learnNote (int midiNote) noexcept;

    /** Message thread. Takes and clears the learn-done flag in one step. */
    bool takeLearnDone() noexcept { return learnDone.exchange (false); }

    //==============================================================================
    Slot slots[NUM_SLOTS];

    /** Written by the message thread (reset, loads, saves) and by a state restore on the host's
        thread, read by the state writer on the host's thread: copied in and out under its lock. */
    Guarded<juce::String> name { juce::String ("Default") };

    /** The slot armed for MIDI learn, -1 when none (any value outside 0..29 means none). */
    std::atomic<int> learnSlot { -1 };

    /** Set when learning has stored a note; the editor takes and clears it. */
    std::atomic<bool> learnDone { false };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapping)
};
