// libFuzzer target: reading a kit file. The input is parsed as XML and read by the kit reading rule;
// every lane it yields must be 0..9, and applying the lanes as a kit load does (before any sample
// pack is open, so the library records the names) must leave each lane with the last non-empty
// variation the file gives it.

#include "engine/PluginProcessor.h"
#include "presets/PresetXml.h"
#include "common/SafeXml.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static StreamingManager streaming;
    static SampleManager library (streaming);

    const auto text = juce::String::createStringFromData (data, (int) size);
    auto kit = SafeXml::parse (text);

    if (kit == nullptr)
        return 0;

    juce::String expected[DrumConstants::NUM_LANES];

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        library.setVariationNameOnly (lane, "Before");
        expected[lane] = "Before";
    }

    for (const auto& [lane, variation] : PresetXml::readKitLanes (*kit))
    {
        if (! DrumConstants::isValidLane (lane))
            std::abort();

        if (variation.isNotEmpty())
        {
            library.loadVariation (lane, variation, true);
            expected[lane] = variation;
        }
    }

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        if (library.getCurrentVariationName (lane) != expected[lane])
            std::abort();

    return 0;
}
