/*
 * Builds whole processors through the plugin's factory function and checks the state they start
 * in. Each test first creates a presets root and puts in the beat, mapping or settings files it
 * needs, because start-up reads that folder. The root must also outlive the processor, whose
 * destructor writes the user settings there; declaring it first ensures this, as locals are
 * destroyed in reverse order. Parameters are compared in their real units through rawValue and
 * defaultValue.
 */
#include "engine/PluginProcessor.h"
#include "support/ScopedPresetsRoot.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// JUCE's AudioProcessor constructor picks up the wrapper type set beforehand, so it must be in
// place when createPluginFilter runs. It goes back to undefined afterwards, or a processor made
// later without a type of its own would inherit it. The result is null if the factory's object is
// not a PluginProcessor.
std::unique_ptr<PluginProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    std::unique_ptr<PluginProcessor> p (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

// The id must exist: for an unknown one JUCE returns a null pointer, which would be dereferenced
// here.
float rawValue (PluginProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// getDefaultValue is normalised to 0..1; converting it back puts it in the units that rawValue
// returns.
float defaultValue (PluginProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

// ASSERT_TRUE needs a function that returns void. A failure leaves this helper only, and the
// calling test runs on with the failure recorded.
void writeFile (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

/** The default beat the embedded developer settings name, under a sub-folder of "Beats". */
juce::File defaultBeatFile (const juce::File& root)
{
    return root.getChildFile ("Beats").getChildFile ("Demo").getChildFile ("120 Demo Beat.beat");
}
} // namespace

//==============================================================================
TEST (Startup, WithoutADefaultBeatEverythingStartsAtItsDefaultsAndMatchesTheReferences)
{
    ScopedPresetsRoot root; // no "Beats" folder: the default beat is not found
    auto p = makeProcessor();

    EXPECT_FALSE (p->syncMode.load()); // the standalone app runs on its own tempo
    EXPECT_FLOAT_EQ (p->freeBpm.get(), 120.0f);
    EXPECT_TRUE (p->processorReady.load());

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            const auto& lp = p->pattern[bar].lanes[lane];
            ASSERT_EQ (lp.numSteps.get(), DrumConstants::DEFAULT_NUM_STEPS);

            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                ASSERT_EQ (lp.numSubsteps[step].get(), 1);
                ASSERT_EQ (lp.articulation[step].get(), DrumConstants::DEFAULT_ARTICULATIONS[lane]);
                // Compares all stored substeps, including those beyond the single one that
                // numSubsteps makes active.
                for (const auto& sub : lp.steps[step])
                    ASSERT_EQ (sub, StepData());
            }
        }

    for (const auto* id : { "punch", "grit", "bloom", "distress", "saturation", "flanger", "reverb", "reverbType",
                            "masterVolume", "masterTune", "masterPan" })
        EXPECT_FLOAT_EQ (rawValue (*p, id), defaultValue (*p, id)) << id;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const juce::String digit = juce::String::charToString (DrumConstants::laneDigit (lane));
        // Pan is compared with a table that has one value per lane, not with the parameter's own
        // default as punch is below.
        EXPECT_NEAR (rawValue (*p, "pan_" + digit), DrumConstants::DEFAULT_PAN[lane], 1e-6f) << lane;
        EXPECT_FLOAT_EQ (rawValue (*p, "punch_" + digit), defaultValue (*p, "punch_" + digit));
        EXPECT_EQ (p->outputRouting[(size_t) lane].load(), 0);
    }

    EXPECT_FLOAT_EQ (rawValue (*p, "swing"), 0.0f);
    EXPECT_EQ (p->swingDivision.get(), 2);
    EXPECT_FLOAT_EQ (p->playbackSpeed.get(), 1.0f);
    EXPECT_TRUE (p->currentKitName.get().isEmpty());
    EXPECT_TRUE (p->currentBeatName.get().isEmpty());
    EXPECT_EQ (p->currentKitFile.get(), juce::File());
    EXPECT_EQ (p->currentBeatFile.get(), juce::File());
    EXPECT_EQ (p->currentBar.get(), 0);
    EXPECT_FALSE (p->presetLoadInProgress.load());

    // The references were taken from exactly this state.
    p->checkKitModified();
    p->checkBeatModified();
    // Both flags are read after a fresh comparison, so false means that state and reference agree,
    // not just that no check has run yet.
    EXPECT_FALSE (p->kitModified.load());
    EXPECT_FALSE (p->beatModified.load());
}

TEST (Startup, InsideAPluginHostTheSequencerFollowsTheHost)
{
    ScopedPresetsRoot root;
    EXPECT_TRUE (makeProcessor (juce::AudioProcessor::wrapperType_VST3)->syncMode.load());
    EXPECT_FALSE (makeProcessor (juce::AudioProcessor::wrapperType_Standalone)->syncMode.load());
}

TEST (Startup, ADefaultBeatWhoseKitIsMissingStillLoads)
{
    ScopedPresetsRoot root;
    // Swing, division and playback speed differ from the start-up values 0, 2 and 1, so finding
    // them later shows that the file was applied.
    writeFile (defaultBeatFile (root.getFolder()),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<Beat name=\"120 Demo Beat\" kit=\"Gone/Nowhere\">\n"
               "  <SoundDesign punch=\"0.25\" swingAmount=\"0.5\" swingDivision=\"1\" playbackSpeed=\"2\"/>\n"
               "  <Pattern><Bar index=\"0\"><Lane index=\"1\" numSteps=\"12\">"
               "<Step index=\"3\" numSubsteps=\"2\"><Substep index=\"1\" velocity=\"0.75\"/></Step>"
               "</Lane></Bar></Pattern>\n"
               "</Beat>\n");

    auto p = makeProcessor();

    // The name is the path below Beats without the extension; the name attribute in the file has
    // no folder part.
    EXPECT_EQ (p->currentBeatName.get(), "Demo/120 Demo Beat");
    EXPECT_EQ (p->currentKitName.get(), "Gone/Nowhere (missing)");
    EXPECT_FALSE (p->beatModified.load());

    // The beat's values, not the start-up defaults.
    EXPECT_FLOAT_EQ (rawValue (*p, "punch"), 0.25f);
    EXPECT_FLOAT_EQ (rawValue (*p, "swing"), 0.5f);
    EXPECT_EQ (p->swingDivision.get(), 1);
    EXPECT_FLOAT_EQ (p->playbackSpeed.get(), 2.0f);
    EXPECT_EQ (p->pattern[0].lanes[1].numSteps.get(), 12);
    EXPECT_EQ (p->pattern[0].lanes[1].numSubsteps[3].get(), 2);
    EXPECT_FLOAT_EQ (p->pattern[0].lanes[1].steps[3][1].velocity.get(), 0.75f);
    EXPECT_EQ (p->pattern[0].lanes[2].articulation[0].get(), 0); // a load resets to articulation 0

    // The beat file has no master values, so these keep their defaults.
    for (const auto* id : { "masterVolume", "masterTune", "masterPan" })
        EXPECT_FLOAT_EQ (rawValue (*p, id), defaultValue (*p, id)) << id;
}

TEST (Startup, TheMappingNamedByTheUserSettingsIsLoadedBeforeTheDefaultBeat)
{
    ScopedPresetsRoot root;
    const auto& folder = root.getFolder();

    // A mapping that moves the kick's slot to note 60.
    MidiMapping custom;
    custom.slots[0].note.store (60);
    // A mapping is named by its path below Mappings, without the extension, and the user settings
    // written below refer to it by that name.
    custom.name = "Pads/Live";
    const auto mappingFile = folder.getChildFile ("Mappings").getChildFile ("Pads").getChildFile ("Live.mapping");
    ASSERT_TRUE (mappingFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (custom.toXml()->writeTo (mappingFile));

    writeFile (folder.getChildFile ("Settings").getChildFile ("user_settings.xml"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<UserSettings><WindowSize width=\"1234\"/><TopBar keyboardVisible=\"0\"/>"
               "<MidiMapping name=\"Pads/Live\"/></UserSettings>\n");

    auto p = makeProcessor();

    EXPECT_EQ (p->midiMapping.name, "Pads/Live");
    EXPECT_EQ (p->midiMapping.slots[0].note.load(), 60);
    // 1234 differs from the 1000 written after a start without a settings file, so it must have
    // been read.
    EXPECT_EQ (p->userSettings.windowWidth, 1234);
    EXPECT_FALSE (p->keyboardVisible.load());
    EXPECT_EQ (p->userSettings.file, folder.getChildFile ("Settings").getChildFile ("user_settings.xml"));
}

TEST (Startup, TheLibraryAndTheEffectsFollowTheDeveloperSettings)
{
    ScopedPresetsRoot root;
    auto p = makeProcessor();

    // The library reads the start offset through the installed callback, not its own default.
    p->devSettings.sampleStartOffsetMs.store (7);
    // The offset changes after start-up, so 7 comes back only if the library asks for the current
    // value; a copy taken at start-up would be stale.
    EXPECT_EQ (p->sampleManager.getSampleStartOffsetMs(), 7);

    // The master chain's macro mappings are copies of the parsed developer settings, not the
    // built-in defaults.
    const auto same = [] (const FXMacroMapping& a, const FXMacroMapping& b) {
        // Exact comparison suits these values, since copies must match without any tolerance.
        for (int i = 0; i < FXMacroMapping::numRanges; ++i)
            if (a.getRange (i)->min != b.getRange (i)->min || a.getRange (i)->max != b.getRange (i)->max
                || a.getRange (i)->curve != b.getRange (i)->curve)
                return false;
        return a.enableSaturation == b.enableSaturation && a.enableToneShaper == b.enableToneShaper
               && a.enableCompressor == b.enableCompressor && a.oversampling == b.oversampling;
    };

    EXPECT_TRUE (same (ProcessorTestAccess (*p).masterChain.distressMapping, p->devSettings.distressMapping));
    EXPECT_TRUE (same (ProcessorTestAccess (*p).masterChain.saturationMapping, p->devSettings.saturationMapping));
    // Without this check, the two above would also pass if both sides still held the built-in
    // defaults.
    EXPECT_FALSE (same (ProcessorTestAccess (*p).masterChain.distressMapping, FXMacroMapping()));
    EXPECT_EQ (ProcessorTestAccess (*p).masterChain.flangerMapping.speed.max, p->devSettings.flangerMapping.speed.max);
}

TEST (Startup, DestroyingTheProcessorWritesTheUserSettings)
{
    ScopedPresetsRoot root;
    const auto file = root.getFolder().getChildFile ("Settings").getChildFile ("user_settings.xml");

    // reset() destroys the processor at once, so its destructor has written the file before the
    // next line reads it.
    makeProcessor().reset();

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "UserSettings");
    // No settings file was there at start-up, so the default width is what gets written.
    EXPECT_EQ (xml->getChildByName ("WindowSize")->getIntAttribute ("width"), 1000);
}
