#pragma once

#include <juce_core/juce_core.h>

/** The instrument's authored data, made from fixed seeds so every checkout gets the same bytes:

        <folder>/resources/  "8-Pad Drums.mapping", "Alesis E-Drums.mapping", "Roland V-Drums.mapping",
                             "Stepfills.beat", "dice_pool.xml" (entries of the engine resource table)
        <folder>/presets/    Kits/<Genre>/<Kit>.kit, Beats/<Genre>/<Beat>.beat, Beats/init.beat
        <folder>/manifest.txt  every file above with its size and FNV-1a hash, to compare two runs

    Kits and beats use only the drums of the demo sample pack. */
namespace zorv::content
{
/** Replaces "resources" and "presets" in the folder and writes everything; false with a message when
    a file cannot be written. */
bool writeAllContent (const juce::File& folder, juce::String& error);
} // namespace zorv::content
