/*
 * Holds the reading rules that keep missing or malformed attributes from reaching the callers. Bad
 * numbers turn into a fallback and bad lane numbers into -1, which readKitLanes uses to skip an
 * element.
 */
#include "presets/PresetXml.h"

#include "common/TextNumbers.h"
#include "engine/DrumConstants.h"

#include <cmath>

namespace PresetXml
{
const juce::XmlElement* findChildIgnoringCase (const juce::XmlElement& parent, juce::StringRef tag)
{
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;

    return nullptr;
}

float readFloatAttribute (const juce::XmlElement& e, const char* name, float fallback)
{
    if (! e.hasAttribute (name))
        return fallback;

    // Narrowed to float before the check: "1e300" is finite as a double but becomes infinite as a
    // float, so it gives the fallback.
    const auto v = (float) TextNumbers::parseLeadingDouble (e.getStringAttribute (name));
    return std::isfinite (v) ? v : fallback;
}

int laneIndexOf (const juce::XmlElement& laneXml)
{
    if (! laneXml.hasAttribute ("index"))
        return -1;

    const int lane = TextNumbers::parseLeadingInt (laneXml.getStringAttribute ("index"));
    return DrumConstants::isValidLane (lane) ? lane : -1;
}

std::vector<std::pair<int, juce::String>> readKitLanes (const juce::XmlElement& kit)
{
    std::vector<std::pair<int, juce::String>> lanes;

    for (const auto* laneXml : kit.getChildIterator())
    {
        if (laneXml->getTagName() != "Lane")
            continue;

        const int lane = laneIndexOf (*laneXml);
        // Repeated indexes are all kept, so the caller decides which entry wins.
        if (lane >= 0)
            lanes.emplace_back (lane, laneXml->getStringAttribute ("variation"));
    }

    return lanes;
}
} // namespace PresetXml
