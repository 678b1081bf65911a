#include "PresetFiles.h"

#include "common/AtomicFile.h"

#include <cmath>

namespace zorv::content
{
DrumDetails makeDefaultDrumDetails (const Variations& variations)
{
    DrumDetails details;
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        details[(size_t) lane].pan = DrumConstants::DEFAULT_PAN[lane];
        details[(size_t) lane].variation = variations[(size_t) lane];
    }
    return details;
}

const juce::StringArray& getImpulseNames()
{
    static const juce::StringArray names { "Flutter", "Gated (Long)", "Gated (Short)", "Plate", "Room", "Slap",
                                           "Spring (Coil)", "Spring (Tank)", "Spring (Vintage)" };
    return names;
}

float roundTo3 (double value) noexcept
{
    // + 0.0 turns a rounded -0 into 0, which the files would otherwise show as "-0.0".
    return (float) (std::round (value * 1000.0) / 1000.0 + 0.0);
}

namespace
{
void addLane (juce::XmlElement& parent, int lane, const LaneDetails& d)
{
    auto* e = parent.createNewChildElement ("Lane");
    e->setAttribute ("index", lane);
    e->setAttribute ("punch", (double) d.punch);
    e->setAttribute ("grit", (double) d.grit);
    e->setAttribute ("bloom", (double) d.bloom);
    e->setAttribute ("pan", (double) d.pan);
    e->setAttribute ("tune", (double) d.tune);
    e->setAttribute ("eqLow", (double) d.eqLow);
    e->setAttribute ("eqMid", (double) d.eqMid);
    e->setAttribute ("eqHi", (double) d.eqHi);
    e->setAttribute ("eqLowFreq", (double) d.eqLowFreq);
    e->setAttribute ("eqMidFreq", (double) d.eqMidFreq);
    e->setAttribute ("eqHiFreq", (double) d.eqHiFreq);
    e->setAttribute ("attack", (double) d.attack);
    e->setAttribute ("sustain", (double) d.sustain);
    e->setAttribute ("tighten", (double) d.tighten);
    e->setAttribute ("reverb", (double) d.reverb);
    e->setAttribute ("output", d.output);
    e->setAttribute ("variation", d.variation);
}
} // namespace

std::unique_ptr<juce::XmlElement> makeKit (const juce::String& name, const DrumDetails& details)
{
    auto kit = std::make_unique<juce::XmlElement> ("Kit");
    kit->setAttribute ("name", name);
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        addLane (*kit, lane, details[(size_t) lane]);
    return kit;
}

std::unique_ptr<juce::XmlElement> makeBeat (const juce::String& name, const juce::String& kit,
                                            const SoundDesign& sd, const DrumDetails& details,
                                            const PatternXml::Bars& bars, const juce::StringArray& barNames)
{
    auto beat = std::make_unique<juce::XmlElement> ("Beat");
    beat->setAttribute ("name", name);
    beat->setAttribute ("kit", kit);

    const int reverbType = getImpulseNames().indexOf (sd.reverbIRName);
    jassert (reverbType >= 0);

    auto* s = beat->createNewChildElement ("SoundDesign");
    s->setAttribute ("punch", (double) sd.punch);
    s->setAttribute ("grit", (double) sd.grit);
    s->setAttribute ("bloom", (double) sd.bloom);
    s->setAttribute ("distress", (double) sd.distress);
    s->setAttribute ("saturation", (double) sd.saturation);
    s->setAttribute ("flanger", (double) sd.flanger);
    s->setAttribute ("reverb", (double) sd.reverb);
    s->setAttribute ("reverbType", juce::jmax (0, reverbType));
    s->setAttribute ("reverbIRName", getImpulseNames()[juce::jmax (0, reverbType)]);
    s->setAttribute ("swingAmount", (double) sd.swingAmount);
    s->setAttribute ("swingDivision", sd.swingDivision);
    s->setAttribute ("playbackSpeed", (double) sd.playbackSpeed);

    auto* drums = beat->createNewChildElement ("DrumDetails");
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        addLane (*drums, lane, details[(size_t) lane]);

    auto* pattern = beat->createNewChildElement ("Pattern");
    PatternXml::write (*pattern, bars);

    int bar = 0;
    for (auto* barXml : pattern->getChildIterator())
    {
        if (bar < barNames.size() && barNames[bar].isNotEmpty())
            barXml->setAttribute ("name", barNames[bar]);
        ++bar;
    }

    return beat;
}

bool writeXmlFile (const juce::XmlElement& xml, const juce::File& file, juce::String& error)
{
    if (const auto created = file.getParentDirectory().createDirectory(); created.failed())
    {
        error = "cannot write " + file.getFullPathName() + ": " + created.getErrorMessage();
        return false;
    }
    return AtomicFile::writeXml (file, xml, {}, &error);
}
} // namespace zorv::content
