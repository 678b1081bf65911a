/*
 * Pins down what hosts, saved state and preset files see of PluginProcessor: parameter order,
 * identifiers, ranges, defaults and display text, together with the embedded resource table and
 * the reset of one lane. The layout is 12 global parameters followed by ten lanes of 18, so
 * parameter i of a lane sits at 12 + lane * 18 + i. The expected tables are written out in full,
 * so a change in the processor must be repeated here on purpose. Setters take normalised values
 * from 0 to 1, while the cached pointers read back denormalised ones.
 */
#include <gtest/gtest.h>

#include "engine/ParameterIds.h"
#include "engine/PluginProcessor.h"

#include <BinaryData.h>

#include <iterator>
#include <utility>

namespace
{
struct ParamExpectation
{
    int index;
    const char* id;
    const char* name;
    float start, end, defaultValue; // denormalised
    bool automatable;
    // Selects the parameter class to check for; a string other than "float" or "bool" is treated
    // as "int".
    const char* kind; // "float", "bool", "int"
};

// Gives null for an index outside the list and for a parameter without a range, so callers assert
// on the result before using it.
juce::RangedAudioParameter* paramAt (PluginProcessor& p, int index)
{
    return dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[index]);
}
} // namespace

TEST (ParameterLayout, HostOrderKindsRangesDefaultsAndNames)
{
    PluginProcessor p;
    // 12 global parameters plus 10 * 18 lane parameters.
    ASSERT_EQ (p.getParameters().size(), 192);

    // A sample of rows from the global block and several lanes; the next test covers the
    // identifiers of all lanes. The row for lane 2 shows the index rule: 12 + 2 * 18 + 9 = 57. EQ
    // frequency defaults are knob positions, not hertz: 0.1464, 0.5073 and 0.9484 are displayed as
    // 55 Hz, 665 Hz and 14.0 kHz.
    const ParamExpectation table[] = {
        { 0, "swing", "Swing", 0.0f, 1.0f, 0.0f, true, "float" },
        { 1, "masterVolume", "Master Volume", 0.0f, 1.0f, 0.5f, true, "float" },
        { 2, "masterTune", "Master Tune", -1.0f, 1.0f, 0.0f, true, "float" },
        { 3, "masterPan", "Master Pan", -1.0f, 1.0f, 0.0f, true, "float" },
        { 4, "distress", "Glue", 0.0f, 1.0f, 0.0f, true, "float" },
        { 7, "reverb", "Reverb", 0.0f, 1.0f, 0.0f, true, "float" },
        { 8, "punch", "Punch Mics", 0.0f, 1.0f, 0.5f, true, "float" },
        { 10, "bloom", "Bloom Mics", 0.0f, 1.0f, 0.5f, true, "float" },
        { 11, "reverbType", "Reverb Type", 0.0f, 8.0f, 0.0f, false, "int" },
        { 12, "volume_0", "KICK Volume", 0.0f, 1.0f, 0.8f, true, "float" },
        { 16, "pan_0", "KICK Pan", -1.0f, 1.0f, 0.0f, true, "float" },
        { 21, "eqLowFreq_0", "KICK EQ Low Freq", 0.0f, 1.0f, 0.1464f, true, "float" },
        { 22, "eqMidFreq_0", "KICK EQ Mid Freq", 0.0f, 1.0f, 0.5073f, true, "float" },
        { 23, "eqHiFreq_0", "KICK EQ High Freq", 0.0f, 1.0f, 0.9484f, true, "float" },
        { 24, "attack_0", "KICK Attack", 0.0f, 1.0f, 0.5f, true, "float" },
        { 27, "reverbLane_0", "KICK Reverb", 0.0f, 1.0f, 0.0f, true, "float" },
        { 28, "mute_0", "KICK Mute", 0.0f, 1.0f, 0.0f, true, "bool" },
        { 29, "numSteps_0", "KICK Steps", 1.0f, 16.0f, 8.0f, false, "int" },
        { 30, "volume_1", "SNARE Volume", 0.0f, 1.0f, 0.8f, true, "float" },
        { 12 + 2 * 18 + 9, "eqLowFreq_2", "HI HAT EQ Low Freq", 0.0f, 1.0f, 0.1464f, true, "float" },
        { 190, "mute_9", "PERC 3 Mute", 0.0f, 1.0f, 0.0f, true, "bool" },
        { 191, "numSteps_9", "PERC 3 Steps", 1.0f, 16.0f, 8.0f, false, "int" },
    };

    for (const auto& e : table)
    {
        SCOPED_TRACE (e.id);
        auto* param = paramAt (p, e.index);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), juce::String (e.id));
        EXPECT_EQ (param->getName (100), juce::String (e.name));
        // The integer parameters in the table, reverb type and step counts, are the ones closed to
        // automation.
        EXPECT_EQ (param->isAutomatable(), e.automatable);
        EXPECT_EQ (param->getVersionHint(), 1);

        const auto& range = param->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        // getDefaultValue returns the normalised default, so it goes through the range first. For
        // a pan from -1 to 1, a normalised 0.5 becomes the 0 in the table.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (param->getDefaultValue()), e.defaultValue);

        const juce::String kind (e.kind);
        if (kind == "float")
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (param), nullptr);
            // No interval and no skew: a float parameter is continuous and linear, so any curve,
            // such as decibels or hertz, has to be applied where the value is used or displayed.
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_EQ (range.skew, 1.0f);
        }
        else if (kind == "bool")
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (param), nullptr);
        else
            EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (param), nullptr);
    }
}

TEST (ParameterLayout, EveryLaneFollowsTheSameEighteenParameterPattern)
{
    PluginProcessor p;
    // The position in this list is the offset inside a lane. "pan_" is entry 4, so pan_3 is
    // expected at 12 + 3 * 18 + 4 = 70. Inserting an entry anywhere but at the end would move the
    // lane parameters after it.
    const char* bases[] = { "volume_", "punch_", "grit_", "bloom_", "pan_", "tune_", "eqLow_", "eqMid_", "eqHi_",
                            "eqLowFreq_", "eqMidFreq_", "eqHiFreq_", "attack_", "sustain_", "tighten_",
                            "reverbLane_", "mute_", "numSteps_" };

    for (int lane = 0; lane < 10; ++lane)
        for (int i = 0; i < 18; ++i)
        {
            auto* param = paramAt (p, 12 + lane * 18 + i);
            ASSERT_NE (param, nullptr);
            EXPECT_EQ (param->getParameterID(), juce::String (bases[i]) + juce::String (lane));
            // The displayed name begins with the lane's drum name, while the identifier carries
            // only the lane number.
            EXPECT_TRUE (param->getName (100).startsWith (DrumConstants::DRUM_NAMES[lane]));
        }
}

TEST (ParameterLayout, CachedPointersFollowTheirParameters)
{
    PluginProcessor p;
    ASSERT_NE (p.swingParam, nullptr);
    ASSERT_NE (p.masterPanParam, nullptr);

    // Swing runs from 0 to 1, so its normalised and stored values are the same number and cannot
    // show which form the pointer holds. The pan check below tells the two apart.
    p.parameters.getParameter ("swing")->setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (p.swingParam->load(), 0.25f);

    // pan_7 is stored denormalised (-1..1) behind its cached pointer.
    p.parameters.getParameter ("pan_7")->setValueNotifyingHost (0.0f);
    EXPECT_FLOAT_EQ (p.laneParams[7][PluginProcessor::lanePan]->load(), -1.0f);

    p.parameters.getParameter ("mute_4")->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (p.laneParams[4][PluginProcessor::laneMute]->load(), 1.0f);

    for (const auto& lane : p.laneParams)
        for (auto* ptr : lane)
            EXPECT_NE (ptr, nullptr);
}

//==============================================================================
TEST (ParameterText, FunctionsMatchTheirTables)
{
    using Fn = juce::String (*) (float, int);
    // One row per call. The text functions share a signature, a denormalised value and a maximum
    // length, so a single table can drive them all.
    struct Case
    {
        Fn fn;
        float value;
        const char* expected;
    };

    // Rows sit on the edges of each rule. 0.125 and 0.375 are 12.5 and 37.5 percent, which round
    // to the even 12 and 38. The frequency rows fit 20 * 1000^v: 0.5662 gives about 999 Hz and
    // 0.5664 just over 1000, where the unit changes to kHz. Semitone and pan values of 0.004 show
    // the neutral text, whereas a mic level of 0.999 is about -0.01 dB and keeps its minus sign.
    const Case cases[] = {
        // percent: round half to even
        { PluginProcessor::percentText, 0.5f, "50%" },
        { PluginProcessor::percentText, 0.0f, "0%" },
        { PluginProcessor::percentText, 0.125f, "12%" },
        { PluginProcessor::percentText, 0.375f, "38%" },
        { PluginProcessor::percentText, 1.0f, "100%" },
        // master volume
        { PluginProcessor::masterVolumeText, 0.0f, "-inf dB" },
        { PluginProcessor::masterVolumeText, 0.001f, "-inf dB" },
        { PluginProcessor::masterVolumeText, 0.25f, "-12.0 dB" },
        { PluginProcessor::masterVolumeText, 0.5f, "0.0 dB" },
        { PluginProcessor::masterVolumeText, 0.75f, "+6.0 dB" },
        { PluginProcessor::masterVolumeText, 1.0f, "+12.0 dB" },
        // mic level: 24 log10 v
        { PluginProcessor::micLevelText, 0.001f, "-inf dB" },
        { PluginProcessor::micLevelText, 1.0f, "0.0 dB" },
        { PluginProcessor::micLevelText, 0.5f, "-7.2 dB" },
        { PluginProcessor::micLevelText, 0.999f, "-0.0 dB" },
        // semitones
        { PluginProcessor::semitoneText, 0.0f, "0 st" },
        { PluginProcessor::semitoneText, 0.004f, "0 st" },
        { PluginProcessor::semitoneText, 1.0f, "+12.0 st" },
        { PluginProcessor::semitoneText, -0.5f, "-6.0 st" },
        // pan
        { PluginProcessor::panText, 0.0f, "C" },
        { PluginProcessor::panText, 0.004f, "C" },
        { PluginProcessor::panText, -0.004f, "C" },
        { PluginProcessor::panText, -0.33f, "L 33" },
        { PluginProcessor::panText, 0.33f, "R 33" },
        { PluginProcessor::panText, -1.0f, "L 100" },
        // EQ gain
        { PluginProcessor::eqGainText, 0.0f, "0.0 dB" },
        { PluginProcessor::eqGainText, 0.5f, "+6.0 dB" },
        { PluginProcessor::eqGainText, -1.0f, "-12.0 dB" },
        // EQ frequency
        { PluginProcessor::eqFrequencyText, 0.0f, "20 Hz" },
        { PluginProcessor::eqFrequencyText, 0.1464f, "55 Hz" },
        { PluginProcessor::eqFrequencyText, 0.5073f, "665 Hz" },
        { PluginProcessor::eqFrequencyText, 0.5662f, "999 Hz" },
        { PluginProcessor::eqFrequencyText, 0.5664f, "1.0 kHz" },
        { PluginProcessor::eqFrequencyText, 0.9484f, "14.0 kHz" },
        { PluginProcessor::eqFrequencyText, 1.0f, "20.0 kHz" },
        // bipolar percent
        { PluginProcessor::bipolarPercentText, 0.5f, "0%" },
        { PluginProcessor::bipolarPercentText, 1.0f, "+100%" },
        { PluginProcessor::bipolarPercentText, 0.0f, "-100%" },
        { PluginProcessor::bipolarPercentText, 0.75f, "+50%" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.value, 10), juce::String (c.expected)) << "value " << c.value;
}

TEST (ParameterText, ParametersUseTheirTextFunctions)
{
    PluginProcessor p;
    // getText takes a normalised value, so -0.33 is first turned into 0.335. The parameter has to
    // convert it back before its text function sees it; passing 0.335 straight on would read as a
    // pan to the right.
    EXPECT_EQ (p.parameters.getParameter ("pan_2")->getText (p.parameters.getParameter ("pan_2")->convertTo0to1 (-0.33f), 10),
               juce::String ("L 33"));
    // These three read the untouched defaults, 0.5, 0.5 and 0.9484, so they check the default and
    // the attached text function together.
    EXPECT_EQ (p.parameters.getParameter ("masterVolume")->getCurrentValueAsText(), juce::String ("0.0 dB"));
    EXPECT_EQ (p.parameters.getParameter ("attack_0")->getCurrentValueAsText(), juce::String ("0%"));
    EXPECT_EQ (p.parameters.getParameter ("eqHiFreq_9")->getCurrentValueAsText(), juce::String ("14.0 kHz"));
}

//==============================================================================
TEST (ImpulseList, NineEmbeddedResponsesInTableOrder)
{
    const auto list = PluginProcessor::discoverIRs();
    const char* expected[][2] = {
        { "Flutter", "Flutter_wav" },
        { "Gated (Long)", "Gated_Long_wav" },
        { "Gated (Short)", "Gated_Short_wav" },
        { "Plate", "Plate_wav" },
        { "Room", "Room_wav" },
        { "Slap", "Slap_wav" },
        { "Spring (Coil)", "Spring_Coil_wav" },
        { "Spring (Tank)", "Spring_Tank_wav" },
        { "Spring (Vintage)", "Spring_Vintage_wav" },
    };

    // Nine entries, as many as the values 0 to 8 that the reverbType parameter can take. The
    // assertion also guards the indexing in the loop.
    ASSERT_EQ (list.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (list[i].displayName, juce::String (expected[i][0]));
        EXPECT_EQ (list[i].resourceName, juce::String (expected[i][1]));
        // An embedded response is found by its resource name and has no file path.
        EXPECT_TRUE (list[i].filePath.isEmpty());

        int size = 0;
        // Resolves every listed name against the embedded data, so a misspelt resource name fails
        // here and not when the impulse is loaded.
        EXPECT_NE (BinaryData::getNamedResource (list[i].resourceName.toRawUTF8(), size), nullptr);
        EXPECT_GT (size, 44);
    }

    PluginProcessor p;
    EXPECT_EQ (p.irList.size(), 9u);
}

TEST (ResourceTable, LookupRules)
{
    // A non-zero start value, so the check below proves that a failed lookup writes 0 to the size
    // and does not merely leave it alone.
    int size = 123;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
    size = 123;
    EXPECT_EQ (BinaryData::getNamedResource ("", size), nullptr);
    EXPECT_EQ (size, 0);
    // Lookup is case-sensitive: the entry is named "Flutter_wav".
    EXPECT_EQ (BinaryData::getNamedResource ("flutter_wav", size), nullptr);

    // The whole table in its fixed order: the nine impulse responses, then the engine data. Names and
    // file names run in parallel.
    const std::pair<const char*, const char*> entries[] = {
        { "Flutter_wav", "Flutter.wav" },
        { "Gated_Long_wav", "Gated (Long).wav" },
        { "Gated_Short_wav", "Gated (Short).wav" },
        { "Plate_wav", "Plate.wav" },
        { "Room_wav", "Room.wav" },
        { "Slap_wav", "Slap.wav" },
        { "Spring_Coil_wav", "Spring (Coil).wav" },
        { "Spring_Tank_wav", "Spring (Tank).wav" },
        { "Spring_Vintage_wav", "Spring (Vintage).wav" },
        { "_8Pad_Drums_mapping", "8-Pad Drums.mapping" },
        { "Alesis_EDrums_mapping", "Alesis E-Drums.mapping" },
        { "Roland_VDrums_mapping", "Roland V-Drums.mapping" },
        { "Stepfills_beat", "Stepfills.beat" },
        { "dev_settings_xml", "dev_settings.xml" },
        { "dice_pool_xml", "dice_pool.xml" },
        { "sample_names_tsv", "sample_names.tsv" },
        { "velocity_mappings_xml", "velocity_mappings.xml" },
    };
    // Has to hold before the loop, which indexes the expected entries by the table's own size.
    ASSERT_EQ (BinaryData::namedResourceListSize, (int) std::size (entries));
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        // Compares characters, not pointers. The pairs show how a file name becomes a resource
        // name: spaces and dots turn into underscores, hyphens and brackets drop out, and a
        // leading digit gets an underscore in front.
        EXPECT_STREQ (BinaryData::namedResourceList[i], entries[i].first);
        EXPECT_STREQ (BinaryData::originalFilenames[i], entries[i].second);
    }

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);
        // The size does not count the final zero byte, so this reads one position past the
        // reported data. Text resources can therefore be used as C strings.
        EXPECT_EQ (data[size], 0) << "resources end in a zero byte";
        // The first nine entries are the impulse responses; from here on nothing may be a wave
        // file.
        if (i >= 9)
        {
            EXPECT_FALSE (juce::String (BinaryData::originalFilenames[i]).endsWithIgnoreCase (".wav"));
        }
    }
}

//==============================================================================
TEST (DrumDetails, ResetPutsOneLaneBackToItsDefaults)
{
    PluginProcessor p;
    // Takes normalised values: 1.0 for a pan means fully right and 0.1 for a volume is also 0.1 in
    // its 0 to 1 range.
    auto set = [&] (const char* id, float normalised) { p.parameters.getParameter (id)->setValueNotifyingHost (normalised); };

    set ("volume_3", 0.1f);
    set ("pan_3", 1.0f);
    set ("mute_3", 1.0f);
    set ("eqMidFreq_3", 0.9f);
    set ("numSteps_3", 1.0f); // 16 steps
    set ("volume_4", 0.1f);
    // Output routing is an atomic of its own, outside the parameters set above, so the reset has
    // to clear it separately.
    p.outputRouting[3].store (5);

    p.resetDrumDetailDefaults (3);

    EXPECT_FLOAT_EQ (p.laneParams[3][PluginProcessor::laneVolume]->load(), 0.8f);
    // Lane 3 has its own default pan of -0.33, unlike the centred lane 0, so the reset must use
    // each lane's default. The tolerance allows for rounding on the way through the normalised
    // 0.335.
    EXPECT_NEAR (p.laneParams[3][PluginProcessor::lanePan]->load(), -0.33f, 1e-6f);
    EXPECT_EQ (p.parameters.getParameter ("pan_3")->getCurrentValueAsText(), juce::String ("L 33"));
    EXPECT_FLOAT_EQ (p.laneParams[3][PluginProcessor::laneMute]->load(), 0.0f);
    EXPECT_FLOAT_EQ (p.laneParams[3][PluginProcessor::laneEqMidFreq]->load(), 0.5073f);
    EXPECT_EQ (p.outputRouting[3].load(), 0);
    // A reset that included the step count would bring back its default of 8.
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("numSteps_3")->load(), 16.0f) << "step count untouched";
    EXPECT_NEAR (p.laneParams[4][PluginProcessor::laneVolume]->load(), 0.1f, 1e-6f) << "other lanes untouched";

    // Lanes outside 0..9 change nothing.
    set ("volume_0", 0.2f);
    p.resetDrumDetailDefaults (10);
    p.resetDrumDetailDefaults (-1);
    EXPECT_NEAR (p.laneParams[0][PluginProcessor::laneVolume]->load(), 0.2f, 1e-6f);
}

TEST (ParameterIdLists, NameTheTreesGlobalParametersAndTheLanesDrumDetails)
{
    PluginProcessor p;
    juce::StringArray treeGlobals;

    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param); withId != nullptr && ! withId->paramID.containsChar ('_'))
            treeGlobals.add (withId->paramID);

    // The twelve global identifiers, each once, are exactly the tree's parameters without a lane.
    juce::StringArray listed;

    for (const auto* id : ParameterIds::global)
        listed.addIfNotAlreadyThere (id);

    EXPECT_EQ (listed.size(), (int) std::size (ParameterIds::global));
    // Both lists are sorted in the same case-sensitive way, so only their contents matter and not
    // the order of declaration.
    treeGlobals.sort (false);
    listed.sort (false);
    EXPECT_EQ (listed, treeGlobals);

    // The files' drum-detail attributes pair with the tracked prefixes: the same name, except the
    // lane's reverb send, stored as "reverb".
    for (int i = 0; i < PluginProcessor::NUM_DRUM_DETAILS; ++i)
    {
        const juce::String prefix (PluginProcessor::DRUM_PARAM_PREFIXES[i]);
        // Cuts off the trailing underscore: "volume_" becomes "volume". Both arrays are read with
        // the same index, so an entry added to one needs its partner at the same place in the
        // other.
        const juce::String expected = prefix == "reverbLane_" ? "reverb" : prefix.dropLastCharacters (1);
        EXPECT_EQ (juce::String (ParameterIds::drumDetailAttributes[i]), expected) << i;
    }
}
