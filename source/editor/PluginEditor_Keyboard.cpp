#include "editor/PluginEditor.h"

#include <map>
#include <set>
#include <utility>

// The on-screen keyboard plays like MIDI input: it lights its key, completes an armed MIDI learn,
// starts and stops bars from the measure keys, auditions drum notes through the audio thread's
// ring and, stopped on the kit page, selects the drum it played.

namespace
{
void setNoteBit (std::atomic<std::uint64_t> (&mask)[2], int note) noexcept
{
    if (juce::isPositiveAndBelow (note, 128))
        mask[note >> 6].fetch_or ((std::uint64_t) 1 << (note & 63));
}

/** The bar the note starts as a measure key: that of the first measure slot holding it (0 or more,
    possibly past the last bar), or -1 when no measure slot holds it or that slot has no bar. */
int barForNote (const MidiMapping& mapping, int note) noexcept
{
    for (int s = MidiMapping::FIRST_MEASURE_SLOT; s < MidiMapping::NUM_SLOTS; ++s)
        if (mapping.slots[s].note.load() == note)
            return juce::jmax (-1, mapping.slots[s].measure);

    return -1;
}

/** Calls fn (note) for every bit set in the two words, ascending; stops early when fn returns true. */
template <typename Fn>
void forEachNote (std::uint64_t low, std::uint64_t high, Fn&& fn)
{
    const std::uint64_t words[2] = { low, high };

    for (int w = 0; w < 2; ++w)
        for (auto [word, note] = std::pair (words[w], w * 64); word != 0; word >>= 1, ++note)
            if ((word & 1u) != 0 && fn (note))
                return;
}
} // namespace

//==============================================================================
void PluginEditor::keyboardNoteOn (int note, int velocity)
{
    processor.lastMidiActivityMs.store (juce::Time::getMillisecondCounter());
    setNoteBit (processor.noteOnMask, note);

    auto& mapping = processor.midiMapping;

    // The audio thread may be learning from MIDI input at this moment: learnNote claims the armed
    // slot with one exchange, so exactly one of the two completes it. A learning press does nothing else.
    if (mapping.learnSlot.load() >= 0 && mapping.learnNote (note))
        return;

    if (const int bar = barForNote (mapping, note); bar >= 0)
    {
        if (bar < DrumConstants::NUM_BARS)
        {
            processor.playRequestBar.store (bar);
            processor.currentBar = bar;
            processor.notifyStateListeners (PluginProcessor::StateChangeType::everything);
        }
        return;
    }

    MidiMapping::ArticulationResult drum;

    if (! mapping.getArticulationForNote (note, drum) || ! DrumConstants::isValidLane (drum.lane))
        return;

    // Unlike a step preview this plays while the sequencer runs too: it is an instrument key.
    AuditionQueue::Hit hit;
    hit.lane = drum.lane;
    hit.velocity = juce::jlimit (1, 127, velocity);
    hit.articulation = drum.articulation;
    processor.auditionQueue.push (hit);

    const bool stopped = ! processor.isPlaying.load() && ! processor.hostPlaying.get();

    if (stopped && drum.lane != selectedDrum && processor.currentPage.get() == "home")
        showSelectedDrum (drum.lane);
}

void PluginEditor::keyboardNoteOff (int note)
{
    processor.lastMidiActivityMs.store (juce::Time::getMillisecondCounter());
    setNoteBit (processor.noteOffMask, note);

    // A bar played from its key stops when the key is let go, unless the pedal holds it.
    if (barForNote (processor.midiMapping, note) >= 0 && ! processor.sustainActive.load())
        processor.stopRequest.store (true);
}

void PluginEditor::pitchWheelMoved (double value)
{
    // The on-screen wheel takes over from a bend the MIDI input left active.
    processor.midiPitchBendActive = false;
    processor.pitchwheel = clampFinite ((float) value, -1.0f, 1.0f);
}

void PluginEditor::modWheelMoved (double value) { processor.modwheel = clampFinite ((float) value, 0.0f, 1.0f); }

//==============================================================================
void PluginEditor::refreshKeyboardMapping()
{
    if (keyboard == nullptr)
        return;

    const auto& mapping = processor.midiMapping;
    std::set<int> mappedNotes;
    std::map<int, int> barKeys;
    std::map<int, PianoKeyboard::ArticulationInfo> articulations;

    for (int note = PianoKeyboard::lowestNote; note <= PianoKeyboard::highestNote; ++note)
    {
        // A note that is both a measure key and a drum note is a bar key only.
        if (const int bar = barForNote (mapping, note); bar >= 0)
        {
            barKeys[note] = bar;
            continue;
        }

        MidiMapping::ArticulationResult drum;

        if (mapping.getArticulationForNote (note, drum))
        {
            mappedNotes.insert (note);
            articulations[note] = { drum.lane, drum.articulation };
        }
    }

    keyboard->setMappedNotes (std::move (mappedNotes));
    keyboard->setBarKeys (std::move (barKeys));
    keyboard->setArticulationInfo (std::move (articulations));
}

void PluginEditor::updateNoteActivity()
{
    if (keyboard == nullptr)
        return;

    // Taken by exchange so no note that arrives between the read and the clear is lost.
    const auto on0 = processor.noteOnMask[0].exchange (0);
    const auto on1 = processor.noteOnMask[1].exchange (0);
    const auto off0 = processor.noteOffMask[0].exchange (0);
    const auto off1 = processor.noteOffMask[1].exchange (0);

    // Offs after ons: a note pressed and released within one tick ends unlit.
    forEachNote (on0, on1, [this] (int note) {
        keyboard->setKeyActive (note, true);
        return false;
    });
    forEachNote (off0, off1, [this] (int note) {
        keyboard->setKeyActive (note, false);
        return false;
    });

    if ((on0 | on1) == 0 || processor.isPlaying.load() || processor.hostPlaying.get()
        || processor.currentPage.get() != "home")
        return;

    // The first played note of another drum selects it; the rest of this tick selects nothing.
    forEachNote (on0, on1, [this] (int note) {
        MidiMapping::ArticulationResult drum;

        if (! processor.midiMapping.getArticulationForNote (note, drum) || ! DrumConstants::isValidLane (drum.lane)
            || drum.lane == selectedDrum)
            return false;

        showSelectedDrum (drum.lane);
        return true;
    });
}
