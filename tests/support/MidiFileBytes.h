#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Small Standard MIDI Files written by the framework's writer, for the import tests. */
namespace MidiFileBytes
{
/** A note-on at tick (and its note-off ten ticks later). */
struct Hit
{
    double tick;
    int note;
    int velocity = 100;
    int channel = 10;
};

/** One track: its hits, plus meta or other events placed as they are. */
struct Track
{
    std::vector<Hit> hits;
    std::vector<juce::MidiMessage> events;
};

/** The file's bytes: the tracks in order; `format` 0 or 1 (format 0 expects one track). A negative
    ticksPerQuarter writes an SMPTE time format of 25 frames of 40 subframes instead. */
inline juce::MemoryBlock write (const std::vector<Track>& tracks, int ticksPerQuarter = 960, int format = 1)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter > 0 ? ticksPerQuarter : 960);

    for (const auto& track : tracks)
    {
        juce::MidiMessageSequence sequence;

        for (const auto& event : track.events)
            sequence.addEvent (event);

        for (const auto& hit : track.hits)
        {
            sequence.addEvent (juce::MidiMessage::noteOn (hit.channel, hit.note, (juce::uint8) hit.velocity), hit.tick);
            sequence.addEvent (juce::MidiMessage::noteOff (hit.channel, hit.note), hit.tick + 10.0);
        }

        sequence.sort();
        file.addTrack (sequence);
    }

    juce::MemoryOutputStream out;
    file.writeTo (out, format);
    auto bytes = out.getMemoryBlock();

    // The time format is set in the header itself: the framework's SMPTE setter shifts a negative
    // number, which is undefined.
    if (ticksPerQuarter <= 0)
    {
        bytes[12] = (char) 0xe7; // -25 frames a second
        bytes[13] = 40;
    }

    return bytes;
}

/** One track of hits of one note at the ticks, in a format 0 file. */
inline juce::MemoryBlock hitsAt (const std::vector<double>& ticks, int note = 36, int ticksPerQuarter = 960)
{
    Track track;

    for (const double tick : ticks)
        track.hits.push_back ({ tick, note });

    return write ({ track }, ticksPerQuarter, 0);
}

/** The file grown to exactly `totalBytes` by one more chunk of an unknown type, which readers skip:
    still a well-formed file (of format 1, as format 0 allows one chunk only). */
inline juce::MemoryBlock paddedTo (const juce::MemoryBlock& file, size_t totalBytes)
{
    jassert (totalBytes >= file.getSize() + 8);
    juce::MemoryBlock padded (file);
    auto* header = static_cast<juce::uint8*> (padded.getData());
    header[8] = 0;
    header[9] = 1;
    const int tracks = (header[10] << 8) + header[11] + 1;
    header[10] = (juce::uint8) (tracks >> 8);
    header[11] = (juce::uint8) tracks;

    const auto body = (juce::uint32) (totalBytes - file.getSize() - 8);
    const juce::uint8 chunk[8] = { 'X', 'p', 'a', 'd', (juce::uint8) (body >> 24), (juce::uint8) (body >> 16),
                                   (juce::uint8) (body >> 8), (juce::uint8) body };
    padded.append (chunk, sizeof (chunk));
    padded.setSize (totalBytes, true);
    return padded;
}
} // namespace MidiFileBytes
