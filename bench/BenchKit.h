#pragma once

#include "engine/PluginProcessor.h"
#include "packwriter/SamplePackWriter.h"
#include "support/TempFolder.h"

#include <map>
#include <memory>

/** A kit of one variation per lane, every articulation `numFrames` long at `sampleRate`, written
    into the folder as `fileName` and loaded into the processor's library with every round robin. */
inline void loadBenchKit (PluginProcessor& p, const ScopedPackFolder& folder, const juce::String& fileName,
                          std::int64_t numFrames, std::uint32_t sampleRate)
{
    static const char* const drums[DrumConstants::NUM_LANES] = { "Kick", "Snare", "Hat", "Tom", "Tom",
                                                                 "Ride", "Crash", "Perc", "Perc", "Perc" };
    SamplePackWriter writer;
    std::map<juce::String, int> added;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        for (int a = 0; a < DrumConstants::NUM_LANE_ARTICULATIONS[lane]; ++a)
        {
            const juce::String articulation = DrumConstants::NUM_LANE_ARTICULATIONS[lane] == 1
                                                  ? juce::String()
                                                  : juce::String (DrumConstants::LANE_ARTICULATION_NAMES[lane][a]);
            const auto name = SamplePackWriter::makeEntryName (SampleManager::LANE_FOLDER_PREFIXES[lane], "Bench",
                                                               drums[lane], articulation, 1, 1);
            if (added.count (name) == 0)
                added[name] = writer.addEntry (name, numFrames, 6, sampleRate);
        }
    }

    const auto file = folder.getFile (fileName);
    writer.writeTo (file);
    auto pack = std::make_shared<SamplePack>();
    pack->open (file);
    p.devSettings.sampleStartOffsetMs = 0;
    p.sampleManager.loadFromPacks ({ pack });
    p.sampleManager.loadRemainingRoundRobinsNow();
}
