#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

/** Writes "ZRV2" sample packs: the writing half of the demo-pack generator, and the packs the tests
    and benchmarks read. A tool, so it depends on nothing from the test tree.

    Unless given explicit samples, an entry's audio encodes which entry, frame and channel it is
    (encodedSample), so a reader's output can be checked sample by sample. Layout: header, every
    record, then each entry's data in entry order (entries that share data point at the first one's
    bytes). */
class SamplePackWriter
{
public:
    struct EntrySpec
    {
        juce::String name;
        std::int64_t numFrames = 0;
        int numChannels = 6;
        std::uint32_t sampleRate = 44100;
        int contentId = 0;                 // what encodedSample() is keyed by
        std::vector<std::int16_t> samples; // explicit interleaved data; empty = encoded content
        int sharesDataWith = -1;           // index of an earlier entry whose bytes this one reuses
    };

    SamplePackWriter() = default;

    /** Scrambles names and data with this byte (sets flag bit 0 and key-block byte 0). */
    SamplePackWriter& setScrambleKey (std::uint8_t key);
    SamplePackWriter& setFormatVersion (std::uint32_t version);
    /** Key-block bytes 1..15; the format says they never matter. */
    SamplePackWriter& setUnusedKeyBytes (std::uint8_t value);

    /** Adds an entry with encoded content; returns its index (also its content id). */
    int addEntry (const juce::String& name, std::int64_t numFrames, int numChannels = 6,
                  std::uint32_t sampleRate = 44100);
    /** Adds an entry with the given interleaved 16-bit samples. */
    int addEntryWithSamples (const juce::String& name, std::vector<std::int16_t> interleaved,
                             int numChannels, std::uint32_t sampleRate = 44100);
    /** Adds an entry pointing at the data of an earlier one. */
    int addSharedEntry (const juce::String& name, int otherIndex);

    const std::vector<EntrySpec>& getEntries() const noexcept { return entries; }
    EntrySpec& getEntry (int index) { return entries[(size_t) index]; }

    /** Writes the whole pack. */
    bool write (juce::OutputStream& out) const;
    juce::MemoryBlock build() const;
    bool writeTo (const juce::File& file) const;

    /** Writes the entries as a numbered set stem_0.ext, stem_1.ext ... in the folder, entries split
        into consecutive runs of nearly equal size; content ids stay the entries' global indexes. */
    juce::Array<juce::File> writeSplitSet (const juce::File& folder, int numParts,
                                           const juce::String& stem = "samples",
                                           const juce::String& extension = ".kpak") const;

    /** The byte offset of an entry's record in the table build() makes. */
    std::int64_t getRecordOffset (int index) const;
    std::int64_t getTableSize() const;

    //==============================================================================
    /** The stored sample of encoded content for (content id, frame, channel). */
    static std::int16_t encodedSample (int contentId, std::int64_t frame, int channel) noexcept;
    /** The same converted as the reader converts it (x 32769 x 2^-30). */
    static float encodedSampleAsFloat (int contentId, std::int64_t frame, int channel) noexcept;

    /** "laneFolder/variation/drum[_articulation]_V<layer>_RR<roundRobin>", layer and round robin
        written from 1 as the packs name them. */
    static juce::String makeEntryName (const juce::String& laneFolder, const juce::String& variation,
                                       const juce::String& drum, const juce::String& articulation,
                                       int layer, int roundRobin);

private:
    std::vector<EntrySpec> entries;
    std::uint32_t formatVersion = 1;
    std::int32_t flags = 0;
    std::array<std::uint8_t, 16> keyBlock {};
};
