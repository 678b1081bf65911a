/*
 * Turns authored kit and beat values into XML and writes it to disk. makeKit and makeBeat both
 * pass their drum details through toWriterLanes and let PresetWriters build the elements, so the
 * layout is decided there; makeBeat then adds bar names to the finished tree. writeXmlFile is a
 * separate last step and reports failure through its error string.
 */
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
    // The position of a name is stored in beats as the reverb type, so inserting or reordering
    // entries changes which impulse existing numbers refer to.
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
/** The writer's lane: the details in PresetWriters::drumDetailAttributes order. */
PresetWriters::Lanes toWriterLanes (const DrumDetails& details)
{
    PresetWriters::Lanes lanes;

    for (size_t lane = 0; lane < lanes.size(); ++lane)
    {
        const auto& d = details[lane];
        // Matched by position alone: all values are floats, so a swapped pair would compile and
        // end up under the wrong attribute.
        lanes[lane].details = { d.punch, d.grit, d.bloom, d.pan, d.tune, d.eqLow, d.eqMid, d.eqHi, d.eqLowFreq,
                                d.eqMidFreq, d.eqHiFreq, d.attack, d.sustain, d.tighten, d.reverb };
        lanes[lane].output = d.output;
        lanes[lane].variation = d.variation;
    }

    return lanes;
}
} // namespace

std::unique_ptr<juce::XmlElement> makeKit (const juce::String& name, const DrumDetails& details)
{
    return PresetWriters::makeKit (name, toWriterLanes (details));
}

std::unique_ptr<juce::XmlElement> makeBeat (const juce::String& name, const juce::String& kit,
                                            const SoundDesign& sd, const DrumDetails& details,
                                            const PatternXml::Bars& bars, const juce::StringArray& barNames)
{
    // An unknown name gives -1, which asserts in debug builds and otherwise falls back to entry 0
    // below. The name is then read back from the list, so type and name agree in the file.
    const int reverbType = getImpulseNames().indexOf (sd.reverbIRName);
    jassert (reverbType >= 0);

    // The levels in PresetXml::SOUND_DESIGN_ATTRIBUTES order.
    PresetWriters::SoundDesign soundDesign;
    soundDesign.levels = { sd.punch, sd.grit, sd.bloom, sd.distress, sd.saturation, sd.flanger, sd.reverb };
    soundDesign.reverbType = juce::jmax (0, reverbType);
    soundDesign.reverbIRName = getImpulseNames()[soundDesign.reverbType];
    soundDesign.swingAmount = sd.swingAmount;
    soundDesign.swingDivision = sd.swingDivision;
    soundDesign.playbackSpeed = sd.playbackSpeed;

    auto beat = PresetWriters::makeBeat (name, kit, soundDesign, toWriterLanes (details), bars);

    if (auto* pattern = beat->getChildByName ("Pattern"))
    {
        int bar = 0;
        // Names are matched to the pattern's children by position; a list shorter than the pattern
        // leaves the remaining bars unnamed.
        for (auto* barXml : pattern->getChildIterator())
        {
            if (bar < barNames.size() && barNames[bar].isNotEmpty())
                barXml->setAttribute ("name", barNames[bar]);
            ++bar;
        }
    }

    return beat;
}

bool writeXmlFile (const juce::XmlElement& xml, const juce::File& file, juce::String& error)
{
    // The folder has to exist before the file can be written. Its failure is reported with the
    // full path, and nothing is written.
    if (const auto created = file.getParentDirectory().createDirectory(); created.failed())
    {
        error = "cannot write " + file.getFullPathName() + ": " + created.getErrorMessage();
        return false;
    }
    return AtomicFile::writeXml (file, xml, {}, &error);
}
} // namespace zorv::content
