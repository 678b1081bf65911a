// libFuzzer target: reading a MIDI mapping file. The input is parsed as XML and read into a
// mapping as a mapping load or a state restore does; what was read must hold only MIDI notes or
// "unmapped", and must survive a write and a read unchanged.

#include "samples/MidiMapping.h"
#include "common/SafeXml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Decoded as a file read decodes it (readEntireStreamAsString): UTF-8 when valid, else code
    // page 1252, so the XML parser never walks malformed UTF-8.
    const auto text = juce::String::createStringFromData (data, (int) size);

    // Parsed as the file loaders parse.
    auto xml = SafeXml::parse (text);

    if (xml == nullptr)
        return 0;

    MidiMapping mapping;

    if (! mapping.fromXml (*xml))
        return 0;

    for (const auto& slot : mapping.slots)
    {
        const int note = slot.note.load();
        if (note != MidiMapping::UNMAPPED && (note < 0 || note > 127))
            std::abort();
    }

    MidiMapping::ArticulationResult result;
    for (int note = 0; note < 128; ++note)
        mapping.getArticulationForNote (note, result);

    MidiMapping back;
    auto written = SafeXml::parse (mapping.toXml()->toString());

    if (written == nullptr || ! back.fromXml (*written) || back.name.get() != mapping.name.get())
        std::abort();

    for (int i = 0; i < MidiMapping::NUM_SLOTS; ++i)
        if (back.slots[i].note.load() != mapping.slots[i].note.load())
            std::abort();

    return 0;
}
