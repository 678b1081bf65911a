/*
 * Parses small XML texts with DevSettings and checks the values that come out, from the built-in
 * defaults through the embedded resources to single rules for numbers, switches, effects,
 * calibration and velocity thresholds. Fragments are wrapped in a root element and go to
 * initializeFromTexts, which takes the settings text first and the velocity text second. Several
 * tests parse more than once on one object, so the order of those calls matters: an earlier text
 * leaves values behind that show whether a later one keeps, resets or replaces them. The last test
 * reloads the velocity text while a second thread looks thresholds up.
 */
#include <gtest/gtest.h>

#include "samples/DevSettings.h"

#include <BinaryData.h>

#include <cfloat>
#include <functional>
#include <set>
#include <thread>

namespace
{
using Thresholds = DevSettings::Thresholds;

// The fragment may hold several sibling elements or none, but it has to be well-formed, because
// one broken tag makes the whole document fail to parse. The root tag is matched with its exact
// case, unlike the tags below it.
juce::String wrap (const juce::String& children)
{
    return "<?xml version=\"1.0\"?><DevSettings>" + children + "</DevSettings>";
}

/** Parses one developer-settings body with an empty velocity text. */
void apply (DevSettings& s, const juce::String& children)
{
    // The object is not reset first, so values from an earlier call may still be there. Tests use
    // this to tell a setting that is kept from one that returns to its default.
    s.initializeFromTexts (wrap (children), {});
}

// The drums text becomes the content of the root element unchanged. The spelling of the root
// matters, since a root in lower case is refused and leaves an empty map.
juce::String velocityText (const juce::String& drums)
{
    return "<VelocityMappings version=\"1\">" + drums + "</VelocityMappings>";
}

// Each call starts from a new DevSettings, so no entry of an earlier text can leak into the
// result. The map is returned by value because the object it came from ends with this function.
DevSettings::VelocityMappings parseMappings (const juce::String& drums)
{
    DevSettings s;
    s.initializeFromTexts ({}, velocityText (drums));
    return s.getVelocityMappings();
}

// Uses EXPECT rather than ASSERT, so one call can report all three numbers together with the name
// of the range. It does not require min to be below max, since some ranges run downwards, such as
// Color from 20000 to 3000.
void expectRange (const MacroRange& r, float min, float max, float curve, const std::string& what)
{
    EXPECT_FLOAT_EQ (r.min, min) << what;
    EXPECT_FLOAT_EQ (r.max, max) << what;
    EXPECT_FLOAT_EQ (r.curve, curve) << what;
}

// Compares against a newly built FXMacroMapping instead of written-out numbers, so a changed
// default needs no change here. Ids in except are skipped and must be spelled as in paramIds; the
// caller checks those ranges itself.
void expectDefaultRanges (const FXMacroMapping& m, const std::set<std::string>& except = {})
{
    const FXMacroMapping defaults;
    // One index serves both paramIds and getRange, so the two must stay in the same order for the
    // id in a failure message to name the right range.
    for (int i = 0; i < FXMacroMapping::numRanges; ++i)
    {
        const std::string id = FXMacroMapping::paramIds[i];
        if (except.count (id) == 0)
            expectRange (*m.getRange (i), defaults.getRange (i)->min, defaults.getRange (i)->max,
                         defaults.getRange (i)->curve, id);
    }
}

// Thresholds the embedded ride entries must carry. The first four differ from 1, 51, 76 and 101,
// which a missing attribute gives, so values filled in by default would be noticed.
constexpr Thresholds rideThresholds { 36, 73, 111, 121, 127 };
} // namespace

//==============================================================================
TEST (DevSettingsDefaults, BeforeAnyParse)
{
    // Nothing is parsed until the last part of this test, so the values come from construction
    // alone.
    DevSettings s;
    EXPECT_EQ (s.sampleStartOffsetMs.load(), 95);
    EXPECT_EQ (s.getDefaultBeat(), "");
    EXPECT_EQ (s.masterCalibrationGainDb.load(), 0.0f);
    // 0 dB means a factor of 1, since 10 to the power 0 is 1. The stored gain has to agree with
    // the stored decibels even before a parse computes it.
    EXPECT_EQ (s.masterCalibrationGain.load(), 1.0f);
    EXPECT_FLOAT_EQ (s.velocitySensitivity.load(), 0.76f);
    // The eight switches are joined into one expectation, so a failure tells that some effect is
    // bypassed but not which one.
    EXPECT_FALSE (s.dspBypass.tighten.load() || s.dspBypass.eq.load() || s.dspBypass.transientShaper.load()
                  || s.dspBypass.distress.load() || s.dspBypass.saturation.load() || s.dspBypass.flanger.load()
                  || s.dspBypass.reverb.load() || s.dspBypass.limiter.load());
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        EXPECT_EQ (s.laneCalibrationDb[(size_t) lane].load(), 0.0f);
        EXPECT_EQ (s.laneCalibrationGain[(size_t) lane].load(), 1.0f);
    }
    EXPECT_TRUE (s.getVelocityMappings().empty());
    expectRange (s.flangerMapping.speed, 0.2f, 1.5f, 1.0f, "Speed");
    expectRange (s.flangerMapping.color, 20000.0f, 3000.0f, 1.0f, "Color");
    expectRange (s.flangerMapping.mix, 0.0f, 0.65f, 1.0f, "Mix");

    // A parse without the element keeps the shaper limits.
    apply (s, "<Unknown/>");
    // These numbers are also what a missing attribute gives when the element is present: an empty
    // TransientShaper element brings attackBoostMaxDB back to 15. A change of a default therefore
    // affects both this test and the clamp table further down.
    const auto& ts = s.transientShaper;
    EXPECT_EQ (ts.attackBoostMaxDB.load(), 15.0f);
    EXPECT_EQ (ts.sustainBoostMaxDB.load(), 14.0f);
    EXPECT_EQ (ts.fastAttackMs.load(), 0.5f);
    EXPECT_EQ (ts.fastReleaseMs.load(), 5.0f);
    EXPECT_EQ (ts.slowAttackMs.load(), 20.0f);
    EXPECT_EQ (ts.slowReleaseMs.load(), 150.0f);
    EXPECT_FALSE (ts.staticEnvelope.load());
    EXPECT_EQ (ts.staticHoldMs.load(), 5.0f);
    EXPECT_EQ (ts.staticDecayMs.load(), 20.0f);
}

//==============================================================================
TEST (DevSettingsEmbedded, GoldenValuesAfterInitialize)
{
    DevSettings s;
    // The path points into the temp directory but nothing creates it. The embedded values must
    // arrive all the same, and the folder is only remembered for getSettingsFolder.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zorv-settings-not-read");
    s.initialize (folder);
    EXPECT_EQ (s.getSettingsFolder(), folder);
    // Shows that initialize does not create the folder as a side effect. The check needs the name
    // to be unused on the machine, because a folder that was there already would fail it too.
    EXPECT_FALSE (folder.exists());

    EXPECT_EQ (s.sampleStartOffsetMs.load(), 95);
    EXPECT_EQ (s.getDefaultBeat(), "120 Demo Beat");
    EXPECT_FLOAT_EQ (s.masterCalibrationGainDb.load(), 6.0f);
    // The gain follows from the decibels as 10 to the power dB * 0.05. For 6 dB that is 10 to the
    // power 0.3, about 1.9953.
    EXPECT_NEAR (s.masterCalibrationGain.load(), 1.9953f, 1e-4f);
    EXPECT_FALSE (s.dspBypass.tighten.load() || s.dspBypass.eq.load() || s.dspBypass.transientShaper.load()
                  || s.dspBypass.distress.load() || s.dspBypass.saturation.load() || s.dspBypass.flanger.load()
                  || s.dspBypass.reverb.load() || s.dspBypass.limiter.load());
    EXPECT_FLOAT_EQ (s.velocitySensitivity.load(), 0.76f);

    const auto& ts = s.transientShaper;
    EXPECT_FLOAT_EQ (ts.attackBoostMaxDB.load(), 8.9f);
    EXPECT_FLOAT_EQ (ts.sustainBoostMaxDB.load(), 23.3f);
    EXPECT_FLOAT_EQ (ts.fastAttackMs.load(), 10.0f);
    EXPECT_FLOAT_EQ (ts.fastReleaseMs.load(), 50.0f);
    EXPECT_FLOAT_EQ (ts.slowAttackMs.load(), 71.0f);
    EXPECT_FLOAT_EQ (ts.slowReleaseMs.load(), 500.0f);
    EXPECT_TRUE (ts.staticEnvelope.load());
    EXPECT_FLOAT_EQ (ts.staticHoldMs.load(), 70.5f);
    EXPECT_FLOAT_EQ (ts.staticDecayMs.load(), 47.0f);

    // The index is the lane number. Lane 2 with -3.95 is also the starting point of the
    // calibration test, which needs a lane that is not at 0.
    const float laneDb[] = { 6.0f, 6.0f, -3.95f, 6.0f, 6.0f, -2.19f, 0.55f, 6.0f, 6.0f, 6.0f };
    for (size_t lane = 0; lane < 10; ++lane)
    {
        EXPECT_FLOAT_EQ (s.laneCalibrationDb[lane].load(), laneDb[lane]) << lane;
        // Decibels and linear gain are stored side by side and must not drift apart. For lane 2
        // the gain is 10 to the power -0.1975, about 0.635.
        EXPECT_FLOAT_EQ (s.laneCalibrationGain[lane].load(), std::pow (10.0f, laneDb[lane] * 0.05f)) << lane;
    }

    // Rows are found by id and not by position, so their order in the tables below is free. The
    // numbers are the final ranges after parsing, including entries that the XML may leave at
    // their defaults.
    struct Expected
    {
        const char* id;
        float min, max, curve;
    };

    const auto& d = s.distressMapping;
    EXPECT_TRUE (d.oversampling);
    EXPECT_FALSE (d.enableSaturation);
    EXPECT_FALSE (d.enableToneShaper);
    EXPECT_TRUE (d.enableCompressor);
    const Expected distress[] = {
        { "InputGain", 0, 0, 1 },
        { "OutputGain", 0, -8, 1 },
        { "SatInputGain", 0, 0, 1 },
        { "SatOutputGain", 0, 0, 1 },
        { "Saturation", 0, 0, 1 },
        { "Low", 0, 0, 1 },
        { "Mid", 0, 0, 1 },
        { "High", 0, 6, 1 },
        { "LowCrossover", 20, 20, 1 },
        { "HighCrossover", 7000, 7000, 1 },
        { "LowPassFilter", 15000, 12000, 1 },
        { "HighPassFilter", 20, 30, 1 },
        { "Threshold", -42, -42, 1 },
        { "Attack", 0.03f, 0.03f, 1 },
        { "Release", 100, 100, 1 },
        { "Compress", 20, 100, 1 },
        { "CompressorRatio", 10, 10, 1 },
        { "Mix", 50, 100, 1 },
        { "GainMatch", 1, 1, 1 },
        { "SaturationType", 0, 0, 1 },
    };
    // Stops the test when the table and the mapping differ in size, so a newly added range cannot
    // go unchecked.
    ASSERT_EQ (std::size (distress), (size_t) FXMacroMapping::numRanges);
    // The pointer from findRange is dereferenced directly, so each id in the table must be one
    // that the mapping knows.
    for (const auto& e : distress)
        expectRange (*d.findRange (e.id), e.min, e.max, e.curve, std::string ("Distress ") + e.id);

    const auto& sat = s.saturationMapping;
    EXPECT_TRUE (sat.oversampling);
    EXPECT_TRUE (sat.enableSaturation);
    EXPECT_FALSE (sat.enableToneShaper);
    EXPECT_FALSE (sat.enableCompressor);
    // The pairs are not sorted by size. OutputGain goes from 3 down to -14 while InputGain goes
    // from 0 up to 14, and swapping such a pair into ascending order would reverse its direction.
    const Expected saturation[] = {
        { "InputGain", 0, 14, 0.8f },
        { "OutputGain", 3, -14, 1 },
        { "SatInputGain", -6, 12, 1 },
        { "SatOutputGain", 0, -12, 1 },
        { "Saturation", 0, 230, 1.999f },
        { "Low", 0, 0, 1 },
        { "Mid", 0, 0, 1 },
        { "High", 0, 0, 1 },
        { "LowCrossover", 40, 40, 1 },
        { "HighCrossover", 10000, 10000, 1 },
        { "LowPassFilter", 20000, 20000, 1 },
        { "HighPassFilter", 20, 20, 1 },
        { "Threshold", 0, 0, 1 },
        { "Attack", 50, 50, 1 },
        { "Release", 3, 3, 1 },
        { "Compress", 0, 0, 1 },
        { "CompressorRatio", 6, 6, 1 },
        { "Mix", 0, 0, 1 },
        { "GainMatch", 0, 0, 1 },
        { "SaturationType", 1, 1, 1 },
    };
    ASSERT_EQ (std::size (saturation), (size_t) FXMacroMapping::numRanges);
    for (const auto& e : saturation)
        expectRange (*sat.findRange (e.id), e.min, e.max, e.curve, std::string ("Saturation ") + e.id);

    // Only Mix spans a real range here. The other six have equal ends and so stay constant, which
    // is why later tests can use them to see whether a parse left them alone.
    const auto& f = s.flangerMapping;
    expectRange (f.speed, 0.4f, 0.4f, 1, "Speed");
    expectRange (f.depth, 0.9f, 0.9f, 1, "Depth");
    expectRange (f.centreDelay, 0, 0, 1, "CentreDelay");
    expectRange (f.feedback, 0.35f, 0.35f, 1, "Feedback");
    expectRange (f.phase, 0.4f, 0.4f, 1, "Phase");
    expectRange (f.color, 8000, 8000, 1, "Color");
    expectRange (f.mix, 0, 0.9f, 1, "Mix");

    // Only the ride carries thresholds: Bell, Choke and Normal of each of its three variations.
    const auto mappings = s.getVelocityMappings();
    EXPECT_EQ (mappings.size(), 9u);
    // Collects the names without repeats, so the three articulations of one variation count once.
    std::set<juce::String> rideVariants;
    for (const auto& [key, thresholds] : mappings)
    {
        EXPECT_EQ (key.lane, "5 Ride");
        EXPECT_TRUE (key.articulation == "Bell" || key.articulation == "Choke" || key.articulation == "Normal");
        EXPECT_EQ (thresholds, rideThresholds);
        rideVariants.insert (key.variant);
    }
    // The lane is fixed, the articulation is one of three and there are three variations, which
    // allows nine combinations. As the map holds nine different keys, each combination must be
    // present.
    EXPECT_EQ (rideVariants.size(), 3u);
    // An empty variant would be the lane's own default entry. There is none, so a ride variation
    // without thresholds of its own gets the built-in ones.
    EXPECT_EQ (rideVariants.count (""), 0u);

    // A second initialize gives the same values.
    s.initialize (folder);
    EXPECT_EQ (s.getVelocityMappings().size(), 9u);
    EXPECT_EQ (s.getDefaultBeat(), "120 Demo Beat");
    // The flanger mapping is changed in place rather than rebuilt, so a second pass works on
    // values that are already loaded. It must end at the same range and not build on the first
    // result.
    expectRange (s.flangerMapping.mix, 0, 0.9f, 1, "Mix after reload");
}

TEST (DevSettingsEmbedded, ResourcesAgreeWithEachOther)
{
    // The three texts sit in the resource table in its fixed order.
    auto indexOf = [] (const char* name) {
        // A linear search by name, giving -1 when the resource is missing. The comparisons below
        // turn that -1 into a failure, so no separate check for presence is needed.
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
            if (juce::String (BinaryData::namedResourceList[i]) == name)
                return i;
        return -1;
    };
    const int dev = indexOf ("dev_settings_xml"), names = indexOf ("sample_names_tsv"), velocity = indexOf ("velocity_mappings_xml");
    // At least nine resources must come before this one. A missing name fails here too, because -1
    // is below 9.
    ASSERT_GE (dev, 9);
    EXPECT_LT (dev, names);
    EXPECT_LT (names, velocity);
    // The velocity text must be the last entry of the table, so a resource added behind it breaks
    // this expectation.
    EXPECT_EQ (velocity, BinaryData::namedResourceListSize - 1);

    // The display-name table: plain ASCII, TAB-separated, each folder listed once.
    const juce::String tsv (BinaryData::sample_names_tsv, (size_t) BinaryData::sample_names_tsvSize);
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as smaller than 128.
    for (int i = 0; i < BinaryData::sample_names_tsvSize; ++i)
        ASSERT_LT ((unsigned char) BinaryData::sample_names_tsv[i], 128u);

    std::set<juce::String> folders;
    for (const auto& line : juce::StringArray::fromLines (tsv))
    {
        // Blank lines and lines starting with # carry no entry. They have to be skipped before the
        // split, or they would fail the check for two fields.
        if (line.trim().isEmpty() || line.trim().startsWith ("#"))
            continue;
        // No quote characters are given, so a quote inside a name is ordinary text and cannot hide
        // a tab.
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        // Checked before the second field is used, so a line without a tab is reported with its
        // text. Further columns are allowed.
        ASSERT_GE (fields.size(), 2) << line;
        EXPECT_TRUE (fields[0].trim().isNotEmpty()) << line;
        // The insertion reports false for a folder that is already in the set. Only the folder has
        // to be unique; the first column must be filled but may repeat.
        EXPECT_TRUE (folders.insert (fields[1].trim()).second) << "listed twice: " << line;
    }

    // Every variation the velocity mappings name is a listed folder.
    auto xml = juce::parseXML (juce::String::fromUTF8 (BinaryData::velocity_mappings_xml, BinaryData::velocity_mappings_xmlSize));
    ASSERT_NE (xml, nullptr);
    int variants = 0;
    for (auto* drum : xml->getChildWithTagNameIterator ("Drum"))
        for (auto* variant : drum->getChildWithTagNameIterator ("Variant"))
        {
            // Counts elements and not distinct names, so a variation named twice raises the total.
            ++variants;
            EXPECT_EQ (folders.count (variant->getStringAttribute ("name")), 1u) << variant->getStringAttribute ("name");
        }
    // With each variation found among the folders, equal counts mean that no folder is left
    // without a mapping, as long as no variation is named twice.
    EXPECT_EQ ((size_t) variants, folders.size());
}

//==============================================================================
TEST (DevSettingsParse, NumbersClampsAndTags)
{
    using Read = std::function<float (const DevSettings&)>;
    // All readers return float so that one table can cover fields of different types. The largest
    // int, 2147483647, is rounded to 2147483648 as a float, but the expected value is rounded the
    // same way, so the two still match.
    const Read offset = [] (const DevSettings& s) { return (float) s.sampleStartOffsetMs.load(); };
    const Read sensitivity = [] (const DevSettings& s) { return s.velocitySensitivity.load(); };
    // One element has two readers because the stored decibels and the gain part ways at the
    // extremes. 1e39 is held as FLT_MAX decibels, while its gain does not fit a float and becomes
    // 0. For 1000 dB the gain would be 10 to the power 50, which gives 0 as well.
    const Read masterDb = [] (const DevSettings& s) { return s.masterCalibrationGainDb.load(); };
    const Read masterGain = [] (const DevSettings& s) { return s.masterCalibrationGain.load(); };
    const Read fastAttack = [] (const DevSettings& s) { return s.transientShaper.fastAttackMs.load(); };
    const Read slowRelease = [] (const DevSettings& s) { return s.transientShaper.slowReleaseMs.load(); };
    const Read hold = [] (const DevSettings& s) { return s.transientShaper.staticHoldMs.load(); };
    const Read attackBoost = [] (const DevSettings& s) { return s.transientShaper.attackBoostMaxDB.load(); };

    struct Case
    {
        const char* xml;
        Read read;
        float expected;
    };
    // A number is read first and limited afterwards, so abc reads as 0 and fastAttackMs then lifts
    // it to 0.05. The rows show limits of 0.05 to 10 for fastAttackMs and 10 to 500 for
    // slowReleaseMs. In the row with the very long fraction, the digits alone are too small for a
    // float, but the exponent makes the value huge. Rounding the digits to 0 first would give 0
    // instead of 1.
    const Case cases[] = {
        { "<TransientShaper fastAttackMs=\"0\"/>", fastAttack, 0.05f },
        { "<TransientShaper slowReleaseMs=\"1000\"/>", slowRelease, 500.0f },
        { "<TransientShaper staticHoldMs=\"-3\"/>", hold, 0.0f },
        { "<TransientShaper fastAttackMs=\"abc\"/>", fastAttack, 0.05f },
        // Too large for a float: the field's own limit, not 0. Not a number reads as 0.
        { "<TransientShaper attackBoostMaxDB=\"inf\"/>", attackBoost, 30.0f },
        { "<TransientShaper attackBoostMaxDB=\"1e999\"/>", attackBoost, 30.0f },
        { "<TransientShaper fastAttackMs=\"1e39\"/>", fastAttack, 10.0f },
        { "<TransientShaper fastAttackMs=\"-1e999\"/>", fastAttack, 0.05f },
        { "<TransientShaper fastAttackMs=\"1e99999999999999999999\"/>", fastAttack, 10.0f },
        { "<TransientShaper slowReleaseMs=\"-inf\"/>", slowRelease, 10.0f },
        { "<TransientShaper attackBoostMaxDB=\"nan\"/>", attackBoost, 0.0f },
        { "<TransientShaper slowReleaseMs=\"1e-999\"/>", slowRelease, 10.0f }, // too small: 0
        { "<TransientShaper/>", attackBoost, 15.0f },                          // absent: default, not the earlier value
        { "<TransientShaper AttackBoostMaxDB=\"3\"/>", attackBoost, 15.0f },   // attribute names are exact
        { "<VelocitySensitivity>1.5</VelocitySensitivity>", sensitivity, 1.0f },
        { "<VelocitySensitivity>-1</VelocitySensitivity>", sensitivity, 0.0f },
        { "<VelocitySensitivity>0.760</VelocitySensitivity>", sensitivity, 0.76f },
        { "<VelocitySensitivity> .5x</VelocitySensitivity>", sensitivity, 0.5f },
        { "<VelocitySensitivity>nan</VelocitySensitivity>", sensitivity, 0.0f },
        { "<VelocitySensitivity>1e999</VelocitySensitivity>", sensitivity, 1.0f },
        { "<VelocitySensitivity>0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e1000</VelocitySensitivity>", sensitivity, 1.0f },
        { "<VelocitySensitivity>+5e-1x</VelocitySensitivity>", sensitivity, 0.5f },
        { "<MasterCalibrationGainDb>6.0</MasterCalibrationGainDb>", masterGain, 1.99526f },
        { "<MasterCalibrationGainDb>-6</MasterCalibrationGainDb>", masterGain, 0.501187f },
        { "<MasterCalibrationGainDb>1e39</MasterCalibrationGainDb>", masterDb, FLT_MAX }, // beyond a float
        { "<MasterCalibrationGainDb>1e39</MasterCalibrationGainDb>", masterGain, 0.0f },
        { "<MasterCalibrationGainDb>-1e999</MasterCalibrationGainDb>", masterDb, -FLT_MAX },
        { "<MasterCalibrationGainDb>1000</MasterCalibrationGainDb>", masterGain, 0.0f }, // gain overflows
        { "<SampleStartOffsetMs>120ms</SampleStartOffsetMs>", offset, 120.0f },
        { "<SampleStartOffsetMs> +7</SampleStartOffsetMs>", offset, 7.0f },
        { "<SampleStartOffsetMs>-20</SampleStartOffsetMs>", offset, 0.0f }, // no negative offsets
        { "<SampleStartOffsetMs>abc</SampleStartOffsetMs>", offset, 0.0f },
        { "<SampleStartOffsetMs>99999999999</SampleStartOffsetMs>", offset, 2147483647.0f },
        { "<samplestartoffsetms>7</samplestartoffsetms>", offset, 7.0f }, // tags ignore case
        { "<SampleStartOffsetMs>1</SampleStartOffsetMs><SampleStartOffsetMs>2</SampleStartOffsetMs>", offset, 1.0f },
        { "<SampleStartOffsetMs>1<!-- c -->2</SampleStartOffsetMs>", offset, 12.0f }, // all the text inside
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        DevSettings s;
        // Loads other values before the case. The embedded attackBoostMaxDB is 8.9, so a result of
        // 15 can only come from the default for a missing attribute.
        s.initializeFromTexts (juce::String::fromUTF8 (BinaryData::dev_settings_xml, BinaryData::dev_settings_xmlSize), {});
        apply (s, c.xml);
        // The tolerance is relative, which suits values from 0.05 up to FLT_MAX. For an expected 0
        // it is 0 as well, so those rows demand an exact result.
        EXPECT_NEAR (c.read (s), c.expected, std::abs (c.expected) * 1e-5f);
    }
}

TEST (DevSettingsParse, TheTwoBooleanRules)
{
    // Bypass switches and the static envelope: the first non-blank character is 1, t, T, y or Y.
    // Effect switches: present and a non-zero integer.
    struct Case
    {
        const char* attribute;
        bool flag;
        bool effectSwitch;
    };
    // Each row's text goes into three elements, and each element picks out the attribute it knows.
    // The value 2 separates the rules: it does not start with an accepted character, so a flag is
    // off, but it is a non-zero integer, so an effect switch is on. The value yes does the
    // reverse.
    const Case cases[] = {
        { " oversampling=\"1\" limiter=\"1\" staticEnvelope=\"1\"", true, true },
        { " oversampling=\"2\" limiter=\"2\" staticEnvelope=\"2\"", false, true },
        { " oversampling=\"-1\" limiter=\"-1\" staticEnvelope=\"-1\"", false, true },
        { " oversampling=\"yes\" limiter=\"yes\" staticEnvelope=\"yes\"", true, false },
        { " oversampling=\" True\" limiter=\" True\" staticEnvelope=\" True\"", true, false },
        { " oversampling=\"Y\" limiter=\"Y\" staticEnvelope=\"Y\"", true, false },
        { " oversampling=\"no\" limiter=\"no\" staticEnvelope=\"no\"", false, false },
        { " oversampling=\"0\" limiter=\"0\" staticEnvelope=\"0\"", false, false },
        { " oversampling=\"\" limiter=\"\" staticEnvelope=\"\"", false, false },
        { " Oversampling=\"1\" Limiter=\"1\" StaticEnvelope=\"1\"", false, false },
        { "", false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        DevSettings s;
        // The switch starts at the opposite of the expected result. A parse that left it untouched
        // would fail, also in the rows where the attribute is missing.
        s.dspBypass.limiter = ! c.flag;
        s.transientShaper.staticEnvelope = ! c.flag;
        // The rows begin with a blank, which separates the attributes from the tag name when the
        // text is put together here.
        apply (s, juce::String ("<DSPBypass") + c.attribute + "/><TransientShaper" + c.attribute + "/>"
                      + "<FXMappings><Effect name=\"Saturation\"" + c.attribute + "/></FXMappings>");
        EXPECT_EQ (s.dspBypass.limiter.load(), c.flag);
        EXPECT_EQ (s.transientShaper.staticEnvelope.load(), c.flag);
        EXPECT_EQ (s.saturationMapping.oversampling, c.effectSwitch);
        EXPECT_FALSE (s.dspBypass.reverb.load()); // absent attributes give false
    }

    // Without the element the switches keep their values.
    DevSettings s;
    // Set by hand so that the two parses below differ visibly. An element without this attribute
    // switches it off, while a text without the element leaves it on.
    s.dspBypass.reverb = true;
    // The tag is in lower case on purpose, since child tags match in any case. Attribute names do
    // not, so limiter has to be written exactly.
    apply (s, "<dspbypass limiter=\"1\"/>");
    EXPECT_TRUE (s.dspBypass.limiter.load());
    EXPECT_FALSE (s.dspBypass.reverb.load());
    s.dspBypass.reverb = true;
    apply (s, "<Other/>");
    EXPECT_TRUE (s.dspBypass.reverb.load());
}

TEST (DevSettingsParse, TextsThatDoNotCountChangeNothing)
{
    // Covers an empty text, one that is cut off, a root in the wrong case and a foreign root. The
    // cut-off text holds a readable 3 before its end, and that part must not be applied either.
    for (const char* text : { "", "<DevSettings><SampleStartOffsetMs>3", "<devsettings><SampleStartOffsetMs>3</SampleStartOffsetMs></devsettings>",
                              "<Other><SampleStartOffsetMs>3</SampleStartOffsetMs></Other>" })
    {
        SCOPED_TRACE (text);
        DevSettings s;
        s.initializeFromTexts (text, {});
        EXPECT_EQ (s.sampleStartOffsetMs.load(), 95);
    }

    DevSettings s;
    // The text of nested elements is joined in document order and only the outer blanks are
    // trimmed. The three pieces around and inside the inner tag become one name, with the single
    // spaces between the words kept.
    apply (s, "<DefaultBeat>\n   Slow <b>Brush</b> Beat \t</DefaultBeat>");
    EXPECT_EQ (s.getDefaultBeat(), "Slow Brush Beat");
    apply (s, "<Nothing/>");
    // A text without the element keeps the earlier name instead of emptying it.
    EXPECT_EQ (s.getDefaultBeat(), "Slow Brush Beat");
}

TEST (DevSettingsParse, EffectMappings)
{
    DevSettings s;
    // Loads the embedded mappings first, so leftovers would show. The embedded Saturation has an
    // InputGain range up to 14, which must be gone after the next parse.
    s.initialize ({});

    // Distress and Saturation are rebuilt from the mapping defaults; Param tags ignore case.
    apply (s, "<FXMappings>"
              "<Effect name=\"Saturation\"><param id=\"Mix\" value=\"40\" min=\"1\" max=\"2\" curve=\"3\"/></Effect>"
              "<Effect name=\"Distress\"><Param id=\"High\" min=\"4\"/><Param id=\"Low\" max=\"2\" curve=\"0.5\"/>"
              "<Param id=\"Nope\" value=\"9\"/><Param ID=\"Mid\" value=\"9\"/></Effect>"
              "<Effect name=\"distress\"><Param id=\"Mix\" value=\"1\"/></Effect>"
              "<Effect><Param id=\"Mix\" value=\"2\"/></Effect>"
              "</FXMappings>");
    // With value present, both ends become 40 and the curve goes to 1, so min, max and curve of
    // the same entry have no effect.
    expectRange (s.saturationMapping.mix, 40, 40, 1, "value wins over min/max/curve");
    expectDefaultRanges (s.saturationMapping, { "Mix" });
    // The embedded text switches oversampling on. The new element does not mention it, so it is
    // off again, just as the ranges return to their defaults.
    EXPECT_FALSE (s.saturationMapping.oversampling);
    EXPECT_FALSE (s.saturationMapping.enableSaturation);

    // The missing max comes from the mapping default 0 and not from the embedded 6. This shows
    // that the rebuild happens before the single attributes are applied.
    expectRange (s.distressMapping.high, 4, 0, 1, "only min");
    expectRange (s.distressMapping.low, 0, 2, 0.5f, "max and curve");
    // Also covers the entries that must be ignored: an unknown id, an ID attribute in the wrong
    // case, an effect name in lower case and an effect without a name.
    expectDefaultRanges (s.distressMapping, { "High", "Low" });
    EXPECT_FALSE (s.distressMapping.enableCompressor);

    // The flanger is changed in place: the six other entries keep their embedded values.
    apply (s, "<FXMappings><Effect name=\"Flanger\"><Param id=\"Speed\" min=\"1\" max=\"nan\"/>"
              "<Param id=\"CentreDelay\" value=\"3\"/></Effect></FXMappings>");
    // The text nan reads as 0 here too, so max becomes 0 and does not stay at the embedded 0.4.
    expectRange (s.flangerMapping.speed, 1, 0, 1, "Speed");
    expectRange (s.flangerMapping.centreDelay, 3, 3, 1, "CentreDelay");
    expectRange (s.flangerMapping.depth, 0.9f, 0.9f, 1, "Depth kept");
    expectRange (s.flangerMapping.mix, 0, 0.9f, 1, "Mix kept");

    // A later effect of the same name replaces the earlier one.
    apply (s, "<FXMappings><Effect name=\"Distress\"><Param id=\"Mix\" value=\"1\"/></Effect>"
              "<Effect name=\"Distress\" enableCompressor=\"1\"/></FXMappings>");
    // The second element has no Param entries, yet the Mix of 1 from the first one is gone. Each
    // element starts again from the defaults, so two elements of the same name are not merged.
    EXPECT_TRUE (s.distressMapping.enableCompressor);
    expectDefaultRanges (s.distressMapping);
}

TEST (DevSettingsParse, DrumCalibration)
{
    DevSettings s;
    s.initialize ({});
    // The test needs a lane with a value other than 0 before the parse. Without it, the return to
    // 0 further down would prove nothing.
    ASSERT_FLOAT_EQ (s.laneCalibrationDb[2].load(), -3.95f);

    apply (s, "<DrumCalibration><Lane name=\"KICK\" gainDb=\"-6\"/><Lane name=\"Kick\" gainDb=\"3\"/>"
              "<lane name=\"PERC 3\" gainDb=\"2\"/><Lane name=\"RIDE\"/><Lane name=\"TOM 1\" GainDb=\"4\"/>"
              "<Lane gainDb=\"5\"/></DrumCalibration>");

    // The element first sets all lanes to 0 and then applies the entries it can use. KICK gives
    // lane 0 its -6 and PERC 3 gives lane 9 its 2. Kick has the wrong case, RIDE has no gain, TOM
    // 1 has a misspelled attribute and the last entry has no name, so these add nothing.
    const float expected[] = { -6, 0, 0, 0, 0, 0, 0, 0, 0, 2 };
    for (size_t lane = 0; lane < 10; ++lane)
    {
        EXPECT_FLOAT_EQ (s.laneCalibrationDb[lane].load(), expected[lane]) << lane;
        // The gain must be recomputed for the lanes that were reset as well. At 0 dB it has to be
        // 1, or the lane would still play with its old calibration.
        EXPECT_FLOAT_EQ (s.laneCalibrationGain[lane].load(), std::pow (10.0f, expected[lane] * 0.05f)) << lane;
    }
    // A fixed number beside the formula above, so a mistake shared by both sides of that
    // comparison would still show.
    EXPECT_NEAR (s.laneCalibrationGain[0].load(), 0.501187f, 1e-5f);
}

//==============================================================================
TEST (DevSettingsVelocity, ReadRules)
{
    const auto map = parseMappings (
        "<Drum lane=\"5 Ride\">"
        "  <Default><Articulation name=\"Bell\"><VelocityLayers v1=\"10\" v2=\"20\" v4=\"40\" v5=\"50\"/>"
        "    <VelocityLayers v1=\"99\"/></Articulation>"
        "    <Articulation><velocitylayers v1=\"1\"/></Articulation>"
        "    <Articulation name=\"Choke\"/></Default>"
        "  <Default><Articulation name=\"Normal\"><VelocityLayers/></Articulation></Default>"
        "  <Variant name=\"Dusk20\"><Articulation name=\"Bell\"><VelocityLayers v1=\"1\"/></Articulation></Variant>"
        "  <Variant><Articulation name=\"Bell\"><VelocityLayers v1=\"2\"/></Articulation></Variant>"
        "  <Variant name=\"Dusk20\"><Articulation name=\"Bell\"><VelocityLayers v1=\"3\" v2=\"-4\" v3=\"x\"/></Articulation></Variant>"
        "</Drum>"
        "<Drum><Default><Articulation name=\"Bell\"><VelocityLayers/></Articulation></Default></Drum>"
        "<drum lane=\"1 Kick\"><Variant name=\"Oak22\"/></drum>");

    // An empty variant in the key stands for the Default section of the lane. Several parts of the
    // text leave no entry: Choke without VelocityLayers, the second Default section, the Variant
    // without a name, the Drum without a lane, and the kick variant without articulations. In the
    // last row x reads as 0, while the absent v4 and v5 give 101 and 127.
    const std::map<DevSettings::MappingKey, Thresholds> expected {
        { { "5 Ride", "", "Bell" }, { 10, 20, 76, 40, 50 } },       // absent v3 gives 76; second VelocityLayers ignored
        { { "5 Ride", "", "Default" }, { 1, 51, 76, 101, 127 } },   // unnamed articulation
        { { "5 Ride", "Dusk20", "Bell" }, { 3, -4, 0, 101, 127 } }, // later entry wins, values stored as read
    };

    // Equal size and a match for each expected key together mean that the map holds no entry
    // beyond these three. The size check alone catches the parts that should have been ignored.
    ASSERT_EQ (map.size(), expected.size());
    for (const auto& [key, thresholds] : expected)
    {
        auto it = map.find (key);
        // Has to stop the test on a missing key, because the next line dereferences the iterator.
        ASSERT_NE (it, map.end()) << key.variant << "/" << key.articulation;
        EXPECT_EQ (it->second, thresholds) << key.variant << "/" << key.articulation;
    }

    // A wrong root or a text that does not parse empties the map.
    DevSettings s;
    // Fills the map first so that emptying it can be seen. A refused settings text leaves values
    // as they are, but a refused velocity text clears the map.
    s.initialize ({});
    ASSERT_FALSE (s.getVelocityMappings().empty());
    s.initializeFromTexts ({}, "<velocitymappings><Drum lane=\"5 Ride\"/></velocitymappings>");
    EXPECT_TRUE (s.getVelocityMappings().empty());
    // Fills the map again, or the check after the cut-off text would pass on the map that the
    // previous step had already emptied.
    s.initialize ({});
    s.initializeFromTexts ({}, "<VelocityMappings><Drum");
    EXPECT_TRUE (s.getVelocityMappings().empty());
}

TEST (DevSettingsVelocity, LookupFallsBackFromVariantToLaneToEvenSpread)
{
    DevSettings s;
    s.initializeFromTexts ({}, velocityText (
                                   "<Drum lane=\"2 Snare\">"
                                   "  <Default><Articulation name=\"Single\"><VelocityLayers v1=\"5\" v2=\"6\" v3=\"7\" v4=\"8\" v5=\"9\"/></Articulation></Default>"
                                   "  <Variant name=\"Brass14\"><Articulation name=\"Single\"><VelocityLayers v1=\"50\"/></Articulation></Variant>"
                                   "</Drum>"));

    struct Case
    {
        const char* lane;
        const char* variant;
        const char* articulation;
        // A legal member name, since C++ gives override a special meaning only at the end of a
        // member function declaration. It is true for an entry of the variant and also for one
        // that comes from the lane's Default section.
        bool override;
        Thresholds thresholds;
    };
    // A look-up takes one whole set and does not mix levels. Brass14 sets only v1, and its other
    // values are the built-in 51, 76, 101 and 127, not the 6, 7, 8 and 9 of the lane. Birch14 has
    // no entry and gets the lane's set. A name in the wrong case is a different name, so single,
    // Drag and 2 snare all end at the built-in thresholds.
    const Case cases[] = {
        { "2 Snare", "Brass14", "Single", true, { 50, 51, 76, 101, 127 } },
        { "2 Snare", "Birch14", "Single", true, { 5, 6, 7, 8, 9 } },
        { "2 Snare", "", "Single", true, { 5, 6, 7, 8, 9 } },
        { "2 Snare", "Brass14", "single", false, DevSettings::DEFAULT_THRESHOLDS },
        { "2 Snare", "brass14", "Drag", false, DevSettings::DEFAULT_THRESHOLDS },
        { "2 snare", "Brass14", "Single", false, DevSettings::DEFAULT_THRESHOLDS },
        { "1 Kick", "Brass14", "Single", false, DevSettings::DEFAULT_THRESHOLDS },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lane) + "/" + c.variant + "/" + c.articulation);
        EXPECT_EQ (s.hasVelocityOverride (c.lane, c.variant, c.articulation), c.override);
        EXPECT_EQ (s.getVelocityThresholds (c.lane, c.variant, c.articulation), c.thresholds);
    }

    // Keys order by lane, then variant, then articulation, case-sensitively by code point.
    using Key = DevSettings::MappingKey;
    // The extra parentheses keep the commas inside the braces from splitting the macro argument.
    EXPECT_TRUE ((Key { "1 Kick", "Z", "Z" } < Key { "2 Snare", "A", "A" }));
    EXPECT_TRUE ((Key { "5 Ride", "Zed", "Bell" } < Key { "5 Ride", "abc", "Bell" }));
    // The variant decides before the articulation is looked at, although Normal sorts after Bell.
    // An empty variant comes first, so the Default entries of a lane precede those of its
    // variations.
    EXPECT_TRUE ((Key { "5 Ride", "", "Normal" } < Key { "5 Ride", "A", "Bell" }));
    EXPECT_TRUE ((Key { "5 Ride", "A", "Bell" } < Key { "5 Ride", "A", "bell" }));
    // Equal keys must not be smaller than each other. std::map relies on this to recognise a key
    // it already holds.
    EXPECT_FALSE ((Key { "5 Ride", "A", "Bell" } < Key { "5 Ride", "A", "Bell" }));
    EXPECT_TRUE ((Key { "5 Ride", "\xc3\xa9", "" } < Key { "5 Ride", "\xf0\x9f\x8e\xb5", "" }));
}

TEST (DevSettingsStress, ReloadWhileTheAudioThreadLooksUp)
{
    // A reload swaps a complete new map in: a concurrent look-up sees the old or the new thresholds,
    // never an empty map in between and never a mixture.
    const auto textFor = [] (int v1) {
        juce::String drums;
        // Each variation sits in a Drum element of its own with the same lane, and later elements
        // must add to the map without dropping earlier ones. v2 is v1 + 1, so a mixture such as 10
        // with 31 would stand out.
        for (int i = 0; i < 40; ++i)
            drums << "<Drum lane=\"5 Ride\"><Variant name=\"V" << i << "\"><Articulation name=\"Bell\">"
                  << "<VelocityLayers v1=\"" << v1 << "\" v2=\"" << v1 + 1 << "\"/></Articulation></Variant></Drum>";
        return velocityText (drums);
    };
    const auto textA = textFor (10), textB = textFor (30);

    DevSettings s;
    // The first text has to be loaded before the reader starts. Otherwise its first look-ups would
    // find no override and be counted as bad.
    s.initializeFromTexts ({}, textA);

    std::atomic<bool> stop { false };
    std::atomic<int> lookups { 0 }, bad { 0 };
    // Built before the thread starts and declared in this scope, so they outlive the reader, which
    // uses them by reference.
    const juce::String lane ("5 Ride"), variant ("V17"), articulation ("Bell");

    std::thread reader ([&] {
        while (! stop.load())
        {
            // These are two separate look-ups, and a reload may fall between them. That does no
            // harm, because V17 is in both texts and each call only has to be right by itself.
            const bool has = s.hasVelocityOverride (lane, variant, articulation);
            const auto t = s.getVelocityThresholds (lane, variant, articulation);
            // Accepts the complete pair of either text. Having no override also counts as bad,
            // since it would mean that the reader met an empty or half-filled map.
            if (! has || ! ((t[0] == 10 && t[1] == 11) || (t[0] == 30 && t[1] == 31)))
                ++bad;
            ++lookups;
        }
    });

    // Runs at least 60 reloads and goes on until the reader has made 1000 look-ups, so the two
    // threads overlap even if the reader starts late. It begins with textB because textA is
    // already loaded, so each round changes the values.
    for (int i = 0; i < 60 || lookups.load() < 1000; ++i)
        s.initializeFromTexts ({}, (i % 2) == 0 ? textB : textA);

    stop = true;
    // The join must come before the result is read and before the local variables end, as the
    // reader still uses them until then. A thread that is destroyed without a join would end the
    // program.
    reader.join();
    EXPECT_EQ (bad.load(), 0);
}
