// Kit and beat loads in the background: a message-thread half that checks the request, records the
// new names and starts the loader thread, and a job on that thread that applies the preset and
// loads each lane's first round robins.

#include "engine/PluginProcessor.h"

#include "presets/PresetApplier.h"
#include "presets/PresetNames.h"
#include "presets/PresetXml.h"
#include "common/SafeXml.h"

#include <memory>

namespace
{
using WeakProcessor = juce::WeakReference<PluginProcessor>;

/** loadFinishedNotice: tells the host that the plug-in state changed, on the message thread, when
    the processor still exists then. */
void postNotice (WeakProcessor processor)
{
    juce::MessageManager::callAsync ([processor] {
        if (auto* p = processor.get())
            p->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    });
}
} // namespace

//==============================================================================
void PluginProcessor::finishPresetLoad (const juce::WeakReference<PluginProcessor>& notice)
{
    // Progress full, the flag cleared, the host told, the remaining round robins loading. A
    // processor being destroyed gets none of the follow-ups.
    sampleManager.loadProgress = 1.0f;
    isLoading = false;

    if (shuttingDown.load())
        return;

    postNotice (notice);
    sampleManager.loadRemainingRoundRobins();
}

//==============================================================================
void PluginProcessor::runKitLoad (const juce::String& name, const juce::WeakReference<PluginProcessor>& notice)
{
    PresetApplier applier (*this);

    sampleManager.stopRoundRobinLoader();

    const auto kitsFolder = getKitsDirectory();
    const auto kitFile = findKitFile (kitsFolder, name);
    const auto kit = kitFile.existsAsFile() ? SafeXml::parseFile (kitFile) : nullptr;

    if (kit == nullptr)
    {
        // Not found, refused or not XML: nothing is applied; the name says the kit is missing.
        applier.markKitMissing (kitFile.existsAsFile() ? PresetNames::presetNameFor (kitFile, kitsFolder, 4) : name);
        notifyStateListeners (StateChangeType::kit);
        finishPresetLoad (notice);
        return;
    }

    presetLoadInProgress = true;

    for (const auto& [lane, variation] : PresetXml::readKitLanes (*kit))
    {
        if (loadShouldStop())
            break;

        if (variation.isNotEmpty())
            sampleManager.loadVariation (lane, variation, true);

        sampleManager.loadProgress = (float) (lane + 1) * 0.1f;
    }

    applier.setCurrentKitFile (kitFile);
    kitModified = false;
    captureKitReference();
    presetLoadInProgress = false;
    notifyStateListeners (StateChangeType::kit);

    finishPresetLoad (notice);
}

//==============================================================================
void PluginProcessor::runBeatLoad (const juce::XmlElement& beat, const juce::WeakReference<PluginProcessor>& notice)
{
    PresetApplier applier (*this);

    using Names = std::array<juce::String, DrumConstants::NUM_LANES>;

    sampleManager.stopRoundRobinLoader();

    Names kitVariations, variationsToLoad;
    const bool keepKit = kitLocked.load();
    const auto kitName = beat.getStringAttribute ("kit");

    if (! keepKit && kitName.isNotEmpty())
    {
        const auto kitsFolder = getKitsDirectory();
        const auto kitFile = findKitFile (kitsFolder, kitName);
        const auto kit = kitFile.existsAsFile() ? SafeXml::parseFile (kitFile) : nullptr;

        if (kit == nullptr)
        {
            // The beat's own drum details still choose the variations.
            applier.markKitMissing (kitName);
        }
        else
        {
            for (const auto& [lane, variation] : PresetXml::readKitLanes (*kit))
            {
                kitVariations[(size_t) lane] = variation;
                variationsToLoad[(size_t) lane] = variation;
            }

            applier.setCurrentKitFile (kitFile);
            kitModified = false;
        }
    }

    if (! soundDesignLocked.load())
        if (const auto* soundDesign = PresetXml::findChildIgnoringCase (beat, "SoundDesign"))
            applier.applySoundDesign (*soundDesign);

    if (! keepKit)
        if (const auto* drumDetails = PresetXml::findChildIgnoringCase (beat, "DrumDetails"))
            applier.applyDrumDetails (*drumDetails, &variationsToLoad);

    applier.applyBeatPattern (beat);

    // The lanes show their new variations at once; their sounds follow below.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        if (variationsToLoad[(size_t) lane].isNotEmpty())
            sampleManager.setVariationNameOnly (lane, variationsToLoad[(size_t) lane]);

    if (! keepKit)
    {
        // The beat's kit is the reference, empty when it names none or its kit is missing.
        kitReferenceVariations = kitVariations;
        checkKitModified();
    }

    captureBeatReference();
    captureBeatReferenceFromXml (beat);
    checkBeatModified();

    presetLoadInProgress = false;
    notifyStateListeners (StateChangeType::everything);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        if (loadShouldStop())
            break;

        if (variationsToLoad[(size_t) lane].isEmpty())
            continue;

        sampleManager.loadVariation (lane, variationsToLoad[(size_t) lane], true);
        sampleManager.loadProgress = (float) (lane + 1) * 0.1f;
    }

    finishPresetLoad (notice);
}

//==============================================================================
void PluginProcessor::loadKitAsync (const juce::String& name)
{
    if (isLoading.load())
        return;

    const auto kitsFolder = getKitsDirectory();
    const auto kitFile = findKitFile (kitsFolder, name);

    if (! claimLoading())
        return;

    if (kitFile.existsAsFile())
        PresetApplier (*this).setCurrentKitFile (kitFile);
    else
        PresetApplier (*this).markKitMissing (name);

    requestVoiceFadeOut();
    // The weak reference is made here, on the message thread, and only copied on the loader thread.
    startLoaderThread ([this, name, notice = WeakProcessor (this)] { runKitLoad (name, notice); });
}

void PluginProcessor::loadBeatAsync (const juce::String& name)
{
    if (isLoading.load())
        return;

    const auto beatsFolder = getBeatsDirectory();
    const auto beatFile = findBeatFile (beatsFolder, name);

    if (! beatFile.existsAsFile())
        return;

    // Shared with the job, which releases it when it ends.
    std::shared_ptr<const juce::XmlElement> beat = SafeXml::parseFile (beatFile);

    if (beat == nullptr || ! claimLoading())
        return;

    currentBeatName = PresetNames::presetNameFor (beatFile, beatsFolder, 5);
    currentBeatFile = beatFile;
    beatModified = false;

    const auto kitName = beat->getStringAttribute ("kit");

    if (! kitLocked.load() && kitName.isNotEmpty())
    {
        const auto kitsFolder = getKitsDirectory();
        const auto kitFile = findKitFile (kitsFolder, kitName);

        // A missing kit keeps its bare name here; the job marks it.
        currentKitName = kitFile.existsAsFile() ? PresetNames::presetNameFor (kitFile, kitsFolder, 4) : kitName;
        currentKitFile = kitFile.existsAsFile() ? kitFile : juce::File();
    }

    requestVoiceFadeOut();
    presetLoadInProgress = true;
    startLoaderThread ([this, beat, notice = WeakProcessor (this)] { runBeatLoad (*beat, notice); });
}

//==============================================================================
void PluginProcessor::postLoadFinishedNotice()
{
    postNotice (WeakProcessor (this));
}
