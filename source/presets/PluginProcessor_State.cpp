// The plug-in state block: the whole working state as one-line XML in the framework's binary
// wrapper, written for the host and restored from it inside a plug-in host.

#include "engine/PluginProcessor.h"

#include "presets/PatternXml.h"
#include "presets/PresetApplier.h"
#include "presets/PresetNames.h"
#include "common/SafeXml.h"
#include "common/TextNumbers.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!"

// The editor's window limits; -1 means no width was chosen yet.
constexpr int minWindowWidth = 600;
constexpr int maxWindowWidth = 3000;

//==============================================================================
// Attribute values read as the framework's variant converts a string; absent ones give the default.

int readInt (const juce::XmlElement& e, const juce::String& name, int fallback)
{
    return e.hasAttribute (name) ? TextNumbers::parseLeadingInt (e.getStringAttribute (name)) : fallback;
}

bool readBool (const juce::XmlElement& e, const juce::String& name, bool fallback)
{
    return e.hasAttribute (name) ? TextNumbers::parseFlag (e.getStringAttribute (name)) : fallback;
}

/** A decimal attribute; absent or non-finite gives the fallback. */
double readDouble (const juce::XmlElement& e, const juce::String& name, double fallback)
{
    if (! e.hasAttribute (name))
        return fallback;

    const double v = TextNumbers::parseLeadingDouble (e.getStringAttribute (name));
    return std::isfinite (v) ? v : fallback;
}

/** The first child whose tag is exactly the name. The framework's getChildByName ignores letter
    case, so a "patterns" section ahead of "Patterns" would be taken for it. */
const juce::XmlElement* section (const juce::XmlElement& root, const juce::String& tag)
{
    for (const auto* child : root.getChildIterator())
        if (child->getTagName() == tag)
            return child;

    return nullptr;
}

/** No width (-1) for zero or less, as for a state that never had a window; else a width a window can take. */
int clampWindowWidth (int width)
{
    return width < 1 ? -1 : juce::jlimit (minWindowWidth, maxWindowWidth, width);
}

/** The block's XML text: at most n bytes from offset 8, ending at the first zero byte. Invalid
    UTF-8 is decoded as the file readers decode it (by a byte-order mark, else code page 1252), so no
    decoder walks past the bytes. */
juce::String blockText (const char* bytes, int available)
{
    const auto* end = static_cast<const char*> (std::memchr (bytes, 0, (size_t) available));
    const int length = end != nullptr ? (int) (end - bytes) : available;

    if (length <= 0)
        return {};

    if (juce::CharPointer_UTF8::isValidString (bytes, length))
        return juce::String::fromUTF8 (bytes, length);

    // The framework reads UTF-16 text as 16-bit units in place, and the host's block may start at
    // any address: it decodes a copy, whose start is aligned.
    const juce::MemoryBlock copy (bytes, (size_t) length);
    return juce::String::createStringFromData (copy.getData(), length);
}

/** The pages the window shows; a restored page name is one of them. */
constexpr const char* pageNames[] = { "home", "beatmaker" };

/** The page of that name, or the first page (the kit page) for any other text. */
juce::String knownPage (const juce::String& page)
{
    for (const auto* name : pageNames)
        if (page == name)
            return name;

    return pageNames[0];
}

/** Longer than any path the platform's files can have: a kit, beat, variation or mapping name this
    long names nothing, and is read as absent. */
constexpr int maxNameLength = 4096;

/** A name attribute; absent, or too long to name anything, gives the fallback. */
juce::String readName (const juce::XmlElement& e, const juce::String& name, const juce::String& fallback = {})
{
    auto text = e.getStringAttribute (name, fallback);
    return text.length() <= maxNameLength ? text : fallback;
}

/** Longer than any number the framework writes for a parameter value. */
constexpr int maxValueTextLength = 64;

/** The parameter tree as the framework keeps it, built from the block's copy: one "PARAM" child per
    parameter of ours that the block names (the last one of an id, as the framework itself would
    take it), with only its id and value. Children of other names or ids and other attributes are
    not kept, so nothing the host passed in rides along in every later block.
    Values that are not finite are dropped, so those parameters take their defaults instead of
    carrying NaN or infinity into the engine. A value that reads as zero, or whose text is longer
    than a number needs, is stored as the number: an exponent too long for the framework's own
    reader could otherwise reach the parameter tree. Other texts are kept as they are, so they are
    written back unchanged. */
juce::ValueTree sanitisedParameterTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters)
{
    const auto given = juce::ValueTree::fromXml (xml);
    const juce::Identifier paramType ("PARAM"), idId ("id"), valueId ("value");
    juce::ValueTree tree (given.getType());

    for (const auto& child : given)
    {
        if (! child.hasType (paramType))
            continue;

        const auto id = child.getProperty (idId).toString();

        if (id.isEmpty() || parameters.getParameter (id) == nullptr)
            continue;

        if (auto earlier = tree.getChildWithProperty (idId, id); earlier.isValid())
            tree.removeChild (earlier, nullptr);

        juce::ValueTree param (paramType);
        param.setProperty (idId, id, nullptr);

        if (child.hasProperty (valueId))
        {
            const auto text = child.getProperty (valueId).toString();
            const double value = TextNumbers::parseLeadingDouble (text);

            if (std::isfinite (value))
                param.setProperty (valueId, value == 0.0 || text.length() > maxValueTextLength ? juce::var (value) : child.getProperty (valueId),
                                   nullptr);
        }

        tree.appendChild (param, nullptr);
    }

    return tree;
}

/** The "KitInfo" element: names and files looked up again, lane variations, the kit reference,
    the modified flags and the reverb impulse by name. */
void restoreKitInfo (PluginProcessor& p, const juce::XmlElement& info)
{
    p.currentKitName = readName (info, "kitName");
    p.currentBeatName = readName (info, "beatName");

    // Names are looked up again: the files may have moved. Unsafe names find nothing.
    if (const auto beatName = p.currentBeatName.get(); beatName.isNotEmpty())
    {
        const auto beatsFolder = p.getBeatsDirectory();
        const auto file = PluginProcessor::findBeatFile (beatsFolder, beatName);
        p.currentBeatFile = file;

        if (file.existsAsFile())
            p.currentBeatName = PresetNames::presetNameFor (file, beatsFolder, 5);
    }

    if (const auto kitName = p.currentKitName.get(); kitName.isNotEmpty())
    {
        const auto kitsFolder = p.getKitsDirectory();
        const auto file = PluginProcessor::findKitFile (kitsFolder, kitName);

        if (file.existsAsFile())
            PresetApplier (p).setCurrentKitFile (file);
        else
            p.currentKitFile = juce::File();
    }

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto variation = readName (info, "variation" + juce::String (lane));

        if (variation.isNotEmpty() && variation != p.sampleManager.getCurrentVariationName (lane))
            p.sampleManager.loadVariation (lane, variation, true);
    }

    std::array<juce::String, DrumConstants::NUM_LANES> references;
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        references[(size_t) lane] = readName (info, "kitRef" + juce::String (lane));
    p.kitReferenceVariations = references;

    p.kitModified = readBool (info, "kitModified", false);
    p.beatModified = readBool (info, "beatModified", false);

    if (! p.kitModified.load())
        p.captureKitReference();

    if (! p.beatModified.load())
        p.captureBeatReference();

    // After the reference capture, so the beat reference keeps the restored reverbType.
    const auto irName = info.getStringAttribute ("reverbIRName");

    if (const int index = p.findIRIndex (irName); index >= 0)
        if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter ("reverbType")))
            param->setValueNotifyingHost (param->convertTo0to1 ((float) index));
}
} // namespace

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root ("ZORVState");

    if (auto params = parameters.copyState().createXml())
        root.addChildElement (params.release());

    {
        auto* patterns = root.createNewChildElement ("Patterns");
        patterns->setAttribute ("currentBar", currentBar.get());
        patterns->setAttribute ("currentPage", currentPage.get());
        patterns->setAttribute ("selectedDrumLane", selectedDrumLane.load());
        PatternXml::write (*patterns, pattern);
    }

    const auto* swingValue = parameters.getRawParameterValue ("swing");
    {
        auto* swing = root.createNewChildElement ("Swing");
        swing->setAttribute ("amount", swingValue != nullptr ? (double) swingValue->load() : 0.0);
        swing->setAttribute ("division", swingDivision.get());
    }

    root.createNewChildElement ("PlaybackSpeed")->setAttribute ("speed", (double) playbackSpeed.get());

    {
        auto* ui = root.createNewChildElement ("UIState");
        ui->setAttribute ("soundDesignLocked", soundDesignLocked.load() ? 1 : 0);
        ui->setAttribute ("kitLocked", kitLocked.load() ? 1 : 0);
        ui->setAttribute ("micLinkEnabled", micLinkEnabled.load() ? 1 : 0);
        ui->setAttribute ("syncMode", syncMode.load() ? 1 : 0);
        ui->setAttribute ("freeBpm", (double) freeBpm.get());
        ui->setAttribute ("modwheel", (double) modwheel.get());
        ui->setAttribute ("pitchwheel", (double) pitchwheel.get());
        ui->setAttribute ("windowWidth", windowWidth.load());

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            ui->setAttribute ("laneStepType" + juce::String (lane), laneStepType[lane].get());
    }

    {
        auto* routing = root.createNewChildElement ("OutputRouting");
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            routing->setAttribute ("lane" + juce::String (lane), outputRouting[(size_t) lane].load());
    }

    {
        auto* info = root.createNewChildElement ("KitInfo");
        info->setAttribute ("kitName", currentKitName.get());
        info->setAttribute ("beatName", currentBeatName.get());
        info->setAttribute ("kitModified", kitModified.load() ? 1 : 0);
        info->setAttribute ("beatModified", beatModified.load() ? 1 : 0);

        const auto references = kitReferenceVariations.get();

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            info->setAttribute ("variation" + juce::String (lane), sampleManager.getCurrentVariationName (lane));
            info->setAttribute ("kitRef" + juce::String (lane), references[(size_t) lane]);
        }

        if (const auto* reverbType = parameters.getRawParameterValue ("reverbType"))
        {
            const float value = reverbType->load();

            if (std::isfinite (value) && value >= 0.0f && value < (float) irList.size())
                info->setAttribute ("reverbIRName", irList[(size_t) (int) value].displayName);
        }
    }

    if (auto mapping = midiMapping.toXml())
        root.addChildElement (mapping.release());

    // Magic, length, the XML on one line after its declaration and one blank, a zero byte; the
    // block is replaced, not appended to.
    copyXmlToBinary (root, destData);
}

//==============================================================================
void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The standalone application starts from its default beat every time.
    if (wrapperType == wrapperType_Standalone)
        return;

    if (data == nullptr || sizeInBytes < 9)
        return;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return;

    const int textLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (textLength <= 0)
        return;

    const auto root = SafeXml::parse (blockText (bytes + 8, juce::jmin (textLength, sizeInBytes - 8)));

    if (root == nullptr)
        return;

    presetLoadInProgress = true;

    // No voice starts from a half-restored pattern: the loading flag holds hits back. A load that
    // already runs holds it too and clears it itself when it ends.
    const bool holdsLoadingFlag = claimLoading();

    if (auto* params = section (*root, parameters.state.getType().toString()))
        parameters.replaceState (sanitisedParameterTree (*params, parameters));

    PatternXml::resetForLoad (pattern);

    if (auto* patterns = section (*root, "Patterns"))
    {
        currentBar = readInt (*patterns, "currentBar", 0);
        currentPage = knownPage (patterns->getStringAttribute ("currentPage", "home"));
        selectedDrumLane = juce::jlimit (0, DrumConstants::NUM_LANES - 1, readInt (*patterns, "selectedDrumLane", 0));
        PatternXml::read (*patterns, pattern);
    }

    if (auto* swing = section (*root, "Swing"))
    {
        setSwingAmount ((float) readDouble (*swing, "amount", 0.0));
        swingDivision = readInt (*swing, "division", 2);
    }

    if (auto* speed = section (*root, "PlaybackSpeed"))
        playbackSpeed = (float) juce::jlimit (0.5, 2.0, readDouble (*speed, "speed", 1.0));

    if (auto* ui = section (*root, "UIState"))
    {
        soundDesignLocked = readBool (*ui, "soundDesignLocked", false);
        kitLocked = readBool (*ui, "kitLocked", false);
        micLinkEnabled = readBool (*ui, "micLinkEnabled", false);
        syncMode = readBool (*ui, "syncMode", true);
        freeBpm = (float) juce::jlimit (10.0, 960.0, readDouble (*ui, "freeBpm", 120.0));
        modwheel = (float) juce::jlimit (-1.0, 1.0, readDouble (*ui, "modwheel", 0.0));
        pitchwheel = (float) juce::jlimit (-1.0, 1.0, readDouble (*ui, "pitchwheel", 0.0));
        windowWidth = clampWindowWidth (readInt (*ui, "windowWidth", -1));

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            laneStepType[lane] = readInt (*ui, "laneStepType" + juce::String (lane), 0);
    }

    if (auto* routing = section (*root, "OutputRouting"))
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            outputRouting[(size_t) lane] = juce::jlimit (0, NUM_OUTPUT_BUSES - 1,
                                                         readInt (*routing, "lane" + juce::String (lane), 0));

    if (auto* info = section (*root, "KitInfo"))
        restoreKitInfo (*this, *info);

    if (auto* mapping = section (*root, "MidiMapping"))
    {
        // A name too long to name anything reads as absent ("Untitled").
        if (mapping->getStringAttribute ("name").length() <= maxNameLength)
        {
            midiMapping.fromXml (*mapping);
        }
        else
        {
            juce::XmlElement named (*mapping);
            named.removeAttribute ("name");
            midiMapping.fromXml (named);
        }
    }

    presetLoadInProgress = false;

    if (holdsLoadingFlag)
        isLoading = false;

    // Restored lanes carry their first round robins only.
    sampleManager.loadRemainingRoundRobins();
    notifyStateListeners (StateChangeType::everything);
}
