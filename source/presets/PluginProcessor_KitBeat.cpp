#include "engine/PluginProcessor.h"

#include "presets/PatternXml.h"
#include "presets/PresetApplier.h"
#include "presets/PresetXml.h"
#include "common/AtomicFile.h"
#include "presets/PresetNames.h"
#include "common/SafeXml.h"
#include "common/TextNumbers.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace
{
/** A save name split into its folder part (up to and including the last "/", or the default
    folder when there is none) and its base made a legal file name. */
struct SaveTarget
{
    juce::String folderPart, legalBase;
    juce::File file;
};

/** The file a kit or beat save writes, or nothing when the name is unusable: an empty legal base,
    or a folder part that would leave the folder. The folder and the target's parent are created. */
std::optional<SaveTarget> makeSaveTarget (const juce::File& folder, const juce::String& name,
                                          const juce::String& defaultFolderPart, const juce::String& extension)
{
    SaveTarget t;
    const int slash = name.lastIndexOfChar ('/');

    if (slash >= 0)
    {
        t.folderPart = name.substring (0, slash + 1);
        t.legalBase = juce::File::createLegalFileName (name.substring (slash + 1));
    }
    else
    {
        t.folderPart = defaultFolderPart;
        t.legalBase = juce::File::createLegalFileName (name);
    }

    if (t.legalBase.isEmpty() || ! PresetNames::isSafePresetName (t.folderPart + t.legalBase))
        return std::nullopt;

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return std::nullopt;

    t.file = PresetNames::childFile (folder, t.folderPart + t.legalBase + extension);

    if (! t.file.isAChildOf (folder) || t.file.isDirectory())
        return std::nullopt;

    if (! t.file.getParentDirectory().createDirectory().wasOk())
        return std::nullopt;

    return t;
}

} // namespace

//==============================================================================
const juce::String PluginProcessor::missingKitSuffix (" (missing)");

int PluginProcessor::findIRIndex (const juce::String& displayName) const
{
    if (displayName.isNotEmpty())
        for (size_t i = 0; i < irList.size(); ++i)
            if (irList[i].displayName == displayName)
                return (int) i;

    return -1;
}

//==============================================================================
// Writers

namespace
{
/** The drum-details lane element shared by kit files and beat files. */
void addDrumDetailsLane (juce::XmlElement& parent, int lane, const float (&details)[PluginProcessor::NUM_DRUM_DETAILS],
                         int output, const juce::String& variation)
{
    auto* laneXml = parent.createNewChildElement ("Lane");
    laneXml->setAttribute ("index", lane);

    for (int i = 0; i < PluginProcessor::NUM_DRUM_DETAILS; ++i)
        laneXml->setAttribute (PluginProcessor::DRUM_DETAIL_ATTRIBUTES[i], (double) details[i]);

    laneXml->setAttribute ("output", output);
    laneXml->setAttribute ("variation", variation);
}
} // namespace

bool PluginProcessor::saveKit (const juce::String& name)
{
    const auto kitsFolder = getKitsDirectory();
    const auto target = makeSaveTarget (kitsFolder, name, "User Kits/", ".kit");

    if (! target)
        return false;

    const auto& params = getTrackedParams();
    juce::XmlElement kit ("Kit");
    kit.setAttribute ("name", target->legalBase);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        float details[NUM_DRUM_DETAILS];
        for (int i = 0; i < NUM_DRUM_DETAILS; ++i)
            details[i] = params.drum[lane][i].value != nullptr ? params.drum[lane][i].value->load() : 0.0f;

        addDrumDetailsLane (kit, lane, details, outputRouting[(size_t) lane].load(),
                            sampleManager.getCurrentVariationName (lane));
    }

    // A failed write leaves the old file as it was and the kit not saved.
    if (! AtomicFile::writeXml (target->file, kit))
        return false;

    // The folder part stays in the name, so a beat saved next names a kit its load finds.
    currentKitName = target->folderPart + target->legalBase;
    currentKitFile = target->file;
    kitModified.store (false);
    captureKitReference();
    notifyStateListeners (StateChangeType::kit);
    return true;
}

bool PluginProcessor::saveBeat (const juce::String& name)
{
    const auto beatsFolder = getBeatsDirectory();
    const auto target = makeSaveTarget (beatsFolder, name, "User Beats/", ".beat");

    if (! target)
        return false;

    const auto& params = getTrackedParams();
    const auto value = [] (const TrackedParam& p) { return p.value != nullptr ? p.value->load() : 0.0f; };

    juce::XmlElement beat ("Beat");
    beat.setAttribute ("name", name);

    auto kitName = currentKitName.get();
    if (kitName.endsWith (missingKitSuffix))
        kitName = kitName.dropLastCharacters (missingKitSuffix.length());
    beat.setAttribute ("kit", kitName);

    auto* soundDesign = beat.createNewChildElement ("SoundDesign");

    for (int i = 0; i < PresetXml::NUM_SOUND_DESIGN; ++i)
        soundDesign->setAttribute (PresetXml::SOUND_DESIGN_ATTRIBUTES[i], (double) value (params.global[i]));

    const int reverbType = (int) value (params.global[PresetXml::NUM_SOUND_DESIGN]);
    soundDesign->setAttribute ("reverbType", reverbType);

    if (reverbType >= 0 && reverbType < (int) irList.size())
        soundDesign->setAttribute ("reverbIRName", irList[(size_t) reverbType].displayName);

    soundDesign->setAttribute ("swingAmount", (double) value (params.swing));
    soundDesign->setAttribute ("swingDivision", swingDivision.get());
    soundDesign->setAttribute ("playbackSpeed", (double) playbackSpeed.get());

    auto* drumDetails = beat.createNewChildElement ("DrumDetails");

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        float details[NUM_DRUM_DETAILS];
        for (int i = 0; i < NUM_DRUM_DETAILS; ++i)
            details[i] = value (params.drum[lane][i]);

        addDrumDetailsLane (*drumDetails, lane, details, outputRouting[(size_t) lane].load(),
                            sampleManager.getCurrentVariationName (lane));
    }

    PatternXml::write (*beat.createNewChildElement ("Pattern"), pattern);

    if (! AtomicFile::writeXml (target->file, beat))
        return false;

    currentBeatName = target->folderPart + target->legalBase;
    currentBeatFile = target->file;
    kitModified.store (false);
    beatModified.store (false);
    captureKitReference();
    captureBeatReference();
    notifyStateListeners (StateChangeType::everything);
    return true;
}

//==============================================================================
bool PluginProcessor::loadBeat (const juce::String& name)
{
    const auto beatsFolder = getBeatsDirectory();
    const auto file = findBeatFile (beatsFolder, name);

    if (file == juce::File() || ! file.existsAsFile())
        return false;

    const auto root = SafeXml::parseFile (file);

    if (root == nullptr)
        return false;

    // From here on the load always runs to the end.
    presetLoadInProgress.store (true);
    PresetApplier applier (*this);

    const bool keepKit = kitLocked.load();
    const auto kitName = root->getStringAttribute ("kit");

    if (! keepKit && kitName.isNotEmpty())
    {
        const auto kitsFolder = getKitsDirectory();
        const auto kitFile = findKitFile (kitsFolder, kitName);
        const auto kitXml = kitFile != juce::File() ? SafeXml::parseFile (kitFile) : nullptr;

        if (kitXml == nullptr)
        {
            // Not found, refused or unreadable: the beat's own drum details still set the lanes.
            applier.markKitMissing (kitName);
        }
        else
        {
            for (const auto& [lane, variation] : PresetXml::readKitLanes (*kitXml))
                if (variation.isNotEmpty())
                    sampleManager.loadVariation (lane, variation, true);

            applier.setCurrentKitFile (kitFile);
            kitModified.store (false);
            captureKitReference();
            notifyStateListeners (StateChangeType::kit);
            sampleManager.loadRemainingRoundRobins();
        }
    }

    if (! soundDesignLocked.load())
        if (const auto* soundDesign = PresetXml::findChildIgnoringCase (*root, "SoundDesign"))
            applier.applySoundDesign (*soundDesign);

    if (! keepKit)
        if (const auto* drumDetails = PresetXml::findChildIgnoringCase (*root, "DrumDetails"))
            applier.applyDrumDetails (*drumDetails, nullptr);

    applier.applyBeatPattern (*root);

    currentBeatName = PresetNames::presetNameFor (file, beatsFolder, 5);
    currentBeatFile = file;

    captureBeatReference();
    captureBeatReferenceFromXml (*root);
    checkBeatModified();

    if (! keepKit)
        checkKitModified();

    presetLoadInProgress.store (false);
    notifyStateListeners (StateChangeType::everything);
    sampleManager.loadRemainingRoundRobins();
    return true;
}
