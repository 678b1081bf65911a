#pragma once

#include "DrumSynth.h"

namespace zorv::demopack
{
/** Every sample of the pack in file order: lane folders in lane order, then variations as listed,
    articulations in the lane's order, layers 1 to 5 and round robins 1 to 3. */
std::vector<EntryJob> makeJobs();

struct Options
{
    juce::File packFolder;      // gets samples.kpak, or samples_0.kpak ... with numParts > 1
    juce::File resourcesFolder; // gets sample_names.tsv and velocity_mappings.xml
    int numParts = 1;
    int numThreads = 0; // 0: one per processor
};

/** Renders every sample (in parallel; the result does not depend on the thread count) and writes the
    pack and the two text tables. Returns false with a reason when something cannot be written. */
bool generate (const Options& options, juce::String& error);
} // namespace zorv::demopack
