#include "engine/PluginProcessor.h"

#include "presets/PatternXml.h"
#include "presets/PresetApplier.h"
#include "presets/PresetXml.h"
#include "common/AtomicFile.h"
#include "presets/PresetNames.h"
#include "presets/PresetWriters.h"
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
    juce::File firstFolderMade; // the outermost folder this save created, if any

    /** After a failed write: the folders this save created go again, as long as they are empty. */
    void removeFoldersMade() const
    {
        if (firstFolderMade == juce::File())
            return;

        for (auto folder = file.getParentDirectory(); folder.isAChildOf (firstFolderMade.getParentDirectory());
             folder = folder.getParentDirectory())
        {
            // Removes an empty folder only.
            if (! folder.deleteFile())
                return;
        }
    }
};

/** Hands a reason for the user to the caller that asked for one. */
void tell (juce::String* whyNot, const juce::String& reason)
{
    if (whyNot != nullptr)
        *whyNot = reason;
}

/** The file a kit or beat save writes, or nothing when the name is unusable: an empty legal base,
    or a folder part that would leave the folder. The folder and the target's parent are created.
    whyNot (when given) says what stood in the way. */
std::optional<SaveTarget> makeSaveTarget (const juce::File& folder, const juce::String& name,
                                          const juce::String& defaultFolderPart, const juce::String& extension,
                                          juce::String* whyNot)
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

    if (t.legalBase.isEmpty())
    {
        tell (whyNot, "The name \"" + name + "\" has nothing left that a file name can hold.");
        return std::nullopt;
    }

    if (! PresetNames::isSafePresetName (t.folderPart + t.legalBase))
    {
        tell (whyNot, "The name \"" + name + "\" would reach outside the presets folder: "
                                             "no \"..\" or \".\" folders, and no \"/\" at the start.");
        return std::nullopt;
    }

    t.file = PresetNames::childFile (folder, t.folderPart + t.legalBase + extension);

    if (! t.file.isAChildOf (folder) || t.file.isDirectory())
    {
        tell (whyNot, t.file.getFullPathName() + " is a folder, or lies outside " + folder.getFullPathName() + ".");
        return std::nullopt;
    }

    for (auto folder = t.file.getParentDirectory(); ! folder.exists(); folder = folder.getParentDirectory())
        t.firstFolderMade = folder;

    // Creates the presets folder too when it is missing.
    if (const auto made = t.file.getParentDirectory().createDirectory(); made.failed())
    {
        tell (whyNot, "Could not create the folder " + t.file.getParentDirectory().getFullPathName() + ": "
                          + made.getErrorMessage());
        return std::nullopt;
    }

    return t;
}

/** Writes the element to the target through the checked atomic writer; whyNot as above. */
bool writePreset (const juce::File& target, const juce::XmlElement& xml, juce::String* whyNot)
{
    juce::String error;

    if (AtomicFile::writeXml (target, xml, {}, &error))
        return true;

    tell (whyNot, "Could not write " + target.getFullPathName() + ": " + error);
    return false;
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
/** Each lane's drum details, output and variation as they are now. */
PresetWriters::Lanes currentLanes (const PluginProcessor::TrackedParams& params, const PluginProcessor& p)
{
    PresetWriters::Lanes lanes;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto& out = lanes[(size_t) lane];

        for (int i = 0; i < PresetWriters::numDrumDetails; ++i)
            out.details[(size_t) i] = params.drum[lane][i].value != nullptr ? params.drum[lane][i].value->load() : 0.0f;

        out.output = p.outputRouting[(size_t) lane].load();
        out.variation = p.sampleManager.getCurrentVariationName (lane);
    }

    return lanes;
}
} // namespace

bool PluginProcessor::saveKit (const juce::String& name, juce::String* whyNot)
{
    const auto kitsFolder = getKitsDirectory();
    const auto target = makeSaveTarget (kitsFolder, name, "User Kits/", ".kit", whyNot);

    if (! target)
        return false;

    const auto kit = PresetWriters::makeKit (target->legalBase, currentLanes (getTrackedParams(), *this));

    // A failed write leaves the old file as it was and the kit not saved.
    if (! writePreset (target->file, *kit, whyNot))
    {
        target->removeFoldersMade();
        return false;
    }

    // The folder part stays in the name, so a beat saved next names a kit its load finds.
    currentKitName = target->folderPart + target->legalBase;
    currentKitFile = target->file;
    kitModified.store (false);
    captureKitReference();
    notifyStateListeners (StateChangeType::kit);
    return true;
}

std::optional<PluginProcessor::WrittenPreset> PluginProcessor::writeBeatFile (const juce::String& name, juce::String* whyNot)
{
    const auto beatsFolder = getBeatsDirectory();
    const auto target = makeSaveTarget (beatsFolder, name, "User Beats/", ".beat", whyNot);

    if (! target)
        return std::nullopt;

    const auto& params = getTrackedParams();
    const auto value = [] (const TrackedParam& p) { return p.value != nullptr ? p.value->load() : 0.0f; };

    auto kitName = currentKitName.get();
    if (kitName.endsWith (missingKitSuffix))
        kitName = kitName.dropLastCharacters (missingKitSuffix.length());

    PresetWriters::SoundDesign soundDesign;

    for (int i = 0; i < PresetXml::NUM_SOUND_DESIGN; ++i)
        soundDesign.levels[(size_t) i] = value (params.global[i]);

    soundDesign.reverbType = (int) value (params.global[PresetXml::NUM_SOUND_DESIGN]);

    if (soundDesign.reverbType >= 0 && soundDesign.reverbType < (int) irList.size())
        soundDesign.reverbIRName = irList[(size_t) soundDesign.reverbType].displayName;

    soundDesign.swingAmount = value (params.swing);
    soundDesign.swingDivision = swingDivision.get();
    soundDesign.playbackSpeed = playbackSpeed.get();

    const auto beat = PresetWriters::makeBeat (name, kitName, soundDesign, currentLanes (params, *this), pattern);

    if (! writePreset (target->file, *beat, whyNot))
    {
        target->removeFoldersMade();
        return std::nullopt;
    }

    return WrittenPreset { target->folderPart + target->legalBase, target->file };
}

bool PluginProcessor::saveBeat (const juce::String& name, juce::String* whyNot)
{
    const auto saved = writeBeatFile (name, whyNot);

    if (! saved)
        return false;

    currentBeatName = saved->name;
    currentBeatFile = saved->file;
    kitModified.store (false);
    beatModified.store (false);
    captureKitReference();
    captureBeatReference();
    notifyStateListeners (StateChangeType::everything);
    return true;
}

bool PluginProcessor::saveBeatCopy (const juce::String& name, juce::String* whyNot)
{
    return writeBeatFile (name, whyNot).has_value();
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
