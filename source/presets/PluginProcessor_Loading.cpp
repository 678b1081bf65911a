// Kit and beat loads in the background: a message-thread half that checks the request, records the
// new names and starts the loader thread, and a job on that thread that applies the preset and
// loads each lane's first round robins.

#include "engine/PluginProcessor.h"

#include "presets/PresetNames.h"
#include "common/SafeXml.h"

#include <memory>

namespace
{
using WeakProcessor = juce::WeakReference<PluginProcessor>;

/** loadFinishedNotice: tells the host that the plug-in state changed, on the message thread, when
    the processor still exists then. */
void postNotice (WeakProcessor processor)
{
    juce::MessageManager::callAsync ([processor]
    {
        if (auto* p = processor.get())
            p->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    });
}

/** The last steps of every job: progress full, the flag cleared, the host told, the remaining
    round robins loading. A processor being destroyed gets none of the follow-ups. */
void finishLoad (PluginProcessor& p, const WeakProcessor& notice)
{
    p.sampleManager.loadProgress = 1.0f;
    p.isLoading = false;

    if (p.shuttingDown.load())
        return;

    postNotice (notice);
    p.sampleManager.loadRemainingRoundRobins();
}

//==============================================================================
void kitLoadJob (PluginProcessor& p, const juce::String& name, const WeakProcessor& notice)
{
    p.sampleManager.stopRoundRobinLoader();

    const auto kitsFolder = p.getKitsDirectory();
    const auto kitFile = PluginProcessor::findKitFile (kitsFolder, name);
    const auto kit = kitFile.existsAsFile() ? SafeXml::parseFile (kitFile) : nullptr;

    if (kit == nullptr)
    {
        // Not found, refused or not XML: nothing is applied; the name says the kit is missing.
        p.markKitMissing (kitFile.existsAsFile() ? PresetNames::presetNameFor (kitFile, kitsFolder, 4) : name);
        p.notifyStateListeners (PluginProcessor::StateChangeType::kit);
        finishLoad (p, notice);
        return;
    }

    p.presetLoadInProgress = true;

    for (const auto& [lane, variation] : PluginProcessor::readKitLanes (*kit))
    {
        if (p.loadShouldStop())
            break;

        if (variation.isNotEmpty())
            p.sampleManager.loadVariation (lane, variation, true);

        p.sampleManager.loadProgress = (float) (lane + 1) * 0.1f;
    }

    p.setCurrentKitFile (kitFile);
    p.kitModified = false;
    p.captureKitReference();
    p.presetLoadInProgress = false;
    p.notifyStateListeners (PluginProcessor::StateChangeType::kit);

    finishLoad (p, notice);
}

//==============================================================================
void beatLoadJob (PluginProcessor& p, const juce::XmlElement& beat, const WeakProcessor& notice)
{
    using Names = std::array<juce::String, DrumConstants::NUM_LANES>;

    p.sampleManager.stopRoundRobinLoader();

    Names kitVariations, variationsToLoad;
    const bool keepKit = p.kitLocked.load();
    const auto kitName = beat.getStringAttribute ("kit");

    if (! keepKit && kitName.isNotEmpty())
    {
        const auto kitsFolder = p.getKitsDirectory();
        const auto kitFile = PluginProcessor::findKitFile (kitsFolder, kitName);
        const auto kit = kitFile.existsAsFile() ? SafeXml::parseFile (kitFile) : nullptr;

        if (kit == nullptr)
        {
            // The beat's own drum details still choose the variations.
            p.markKitMissing (kitName);
        }
        else
        {
            for (const auto& [lane, variation] : PluginProcessor::readKitLanes (*kit))
            {
                kitVariations[(size_t) lane] = variation;
                variationsToLoad[(size_t) lane] = variation;
            }

            p.setCurrentKitFile (kitFile);
            p.kitModified = false;
        }
    }

    if (! p.soundDesignLocked.load())
        if (const auto* soundDesign = PluginProcessor::findChildIgnoringCase (beat, "SoundDesign"))
            p.applySoundDesign (*soundDesign);

    if (! keepKit)
        if (const auto* drumDetails = PluginProcessor::findChildIgnoringCase (beat, "DrumDetails"))
            p.applyDrumDetails (*drumDetails, &variationsToLoad);

    p.applyBeatPattern (beat);

    // The lanes show their new variations at once; their sounds follow below.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        if (variationsToLoad[(size_t) lane].isNotEmpty())
            p.sampleManager.setVariationNameOnly (lane, variationsToLoad[(size_t) lane]);

    if (! keepKit)
    {
        // The beat's kit is the reference, empty when it names none or its kit is missing.
        p.kitReferenceVariations = kitVariations;
        p.checkKitModified();
    }

    p.captureBeatReference();
    p.captureBeatReferenceFromXml (beat);
    p.checkBeatModified();

    p.presetLoadInProgress = false;
    p.notifyStateListeners (PluginProcessor::StateChangeType::everything);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        if (p.loadShouldStop())
            break;

        if (variationsToLoad[(size_t) lane].isEmpty())
            continue;

        p.sampleManager.loadVariation (lane, variationsToLoad[(size_t) lane], true);
        p.sampleManager.loadProgress = (float) (lane + 1) * 0.1f;
    }

    finishLoad (p, notice);
}
} // namespace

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
        setCurrentKitFile (kitFile);
    else
        markKitMissing (name);

    sampleManager.loadProgress = 0.0f;
    requestVoiceFadeOut();
    // The weak reference is made here, on the message thread, and only copied on the loader thread.
    startLoaderThread ([this, name, notice = WeakProcessor (this)] { kitLoadJob (*this, name, notice); });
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

    sampleManager.loadProgress = 0.0f;
    requestVoiceFadeOut();
    presetLoadInProgress = true;
    startLoaderThread ([this, beat, notice = WeakProcessor (this)] { beatLoadJob (*this, *beat, notice); });
}

//==============================================================================
void PluginProcessor::postLoadFinishedNotice()
{
    postNotice (WeakProcessor (this));
}
