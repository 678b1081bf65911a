// Conformance of the demo sample pack and its two tables, as the build generates them.

#include "samples/DevSettings.h"
#include "engine/DrumConstants.h"
#include "common/SafeXml.h"
#include "samples/SampleManager.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{
// Root of what the build generates for the demo kit: the pack lies in its Samples folder and the
// loose copies of the two tables in its resources folder.
const juce::File demoFolder = juce::File (ZORV_GENERATED_DIR).getChildFile ("demo");

/** The kit the factory kits and beats are written for: lane folder, its variations in display order. */
struct ExpectedFolder
{
    // Spelled exactly as in the pack, number and space included, since it is matched against
    // LANE_FOLDER_PREFIXES and against the folder part of parsed entry names.
    const char* folder;
    int lane; // first lane of the folder; its articulations are the folder's
    std::vector<juce::String> variations;
};

// The order is part of the expectation. TablesNameAndMapEveryVariation counts through the rows and
// gives Oak22 position 0, Birch20 1, Brass14 2 and so on up to Tambourine at 17. Lane 4 has no row
// of its own: the library test finds a lane's row by folder name, not by the lane number here.
const std::vector<ExpectedFolder> expectedKit {
    { "1 Kick", 0, { "Oak22", "Birch20" } },
    { "2 Snare", 1, { "Brass14", "Birch14", "Copper13" } },
    { "3 Hat", 2, { "Ember14", "Frost15", "Dusk13" } },
    { "4 Tom", 3, { "Oak12", "Oak16" } },
    { "5 Ride", 5, { "Ember20", "Frost21", "Dusk22" } },
    { "6 Crash", 6, { "Ember16", "Frost17" } },
    { "7 Percussion", 7, { "Clap", "Cowbell", "Tambourine" } },
};

// With 43 groups of folder, variation and articulation these give 43 * 5 * 3 = 645 samples, the
// count asserted below. Of the six channels, 0, 2 and 4 are read below as the left sides of punch,
// grit and bloom.
constexpr int numLayers = 5, numRoundRobins = 3, numChannels = 6;

/** A lane's articulation names as the pack spells them: none for a single-articulation lane. */
juce::StringArray articulationsOf (int lane)
{
    // One empty name rather than an empty list, so that loops over the articulations still run
    // once. The key of such a group then ends in an empty part, as in "folder/variation/".
    if (DrumConstants::NUM_LANE_ARTICULATIONS[lane] == 1)
        return { juce::String() };

    juce::StringArray names;
    // The names keep the lane's own order, because the library test compares them with the loaded
    // articulations index by index.
    for (int i = 0; i < DrumConstants::NUM_LANE_ARTICULATIONS[lane]; ++i)
        names.add (DrumConstants::LANE_ARTICULATION_NAMES[lane][i]);
    return names;
}

// Returns a pointer into expectedKit, valid as long as the table lives, or null for a folder the
// kit does not list; the caller asserts on null before using it.
const ExpectedFolder* findFolder (const juce::String& folder)
{
    for (const auto& f : expectedKit)
        if (folder == f.folder)
            return &f;
    return nullptr;
}

SamplePack::Ptr openDemoPack()
{
    // A new pack object is opened on each call. Null means the file could not be opened: two tests
    // assert on that directly, while measureAll turns it into an empty list.
    auto pack = std::make_shared<SamplePack>();
    return pack->open (demoFolder.getChildFile ("Samples").getChildFile ("samples.kpak")) ? pack : nullptr;
}

/** Key of one stroke group: "<folder>/<variation>/<articulation>". */
juce::String groupKey (const SampleManager::ParsedName& p)
{
    // Leaves out velocity layer and round robin, so the 15 samples of one stroke share a key.
    // HoldsEveryDrumArticulationLayerAndRoundRobin appends both to get a key per sample.
    return p.laneFolder + "/" + p.variation + "/" + p.articulation;
}

//==============================================================================
/** Measurements of one sample, taken once per test process (the pack is large). */
struct Measured
{
    SampleManager::ParsedName name;
    std::int64_t numFrames = 0;
    float peak = 0.0f;        // over all channels
    int maxAbsStored = 0;     // largest stored 16-bit magnitude
    float preRollPeak = 0.0f; // before the attack frame
    float attackPeak = 0.0f;  // first 20 ms from the attack frame
    float lastFramePeak = 0.0f;
    float channelPeaks[numChannels] {};
    double earlyEnergy = 0.0;      // all channels, first 100 ms from the attack frame
    double brightness = 0.0;       // energy of the first difference over energy, punch left, same window
    float differenceToPunch[2] {}; // largest |grit - punch| and |bloom - punch| on the left, same window
    std::vector<float> head;       // punch left, first 100 ms from the attack frame
};

/** Where the attack may begin: the engine starts a sample at the start offset of the embedded
    developer settings and fades it in over 5 ms. */
int attackFrame()
{
    DevSettings settings;
    settings.initialize (juce::File::getSpecialLocation (juce::File::tempDirectory));
    // Both parts are cut to whole frames on their own: the fade is 220.5 frames at 44.1 kHz and
    // counts as 220. An offset of 10 ms, for example, would give 441 + 220 = 661.
    return (int) ((double) settings.sampleStartOffsetMs.load() * 0.001 * 44100.0) + (int) (44100.0 * 0.005);
}

const std::vector<Measured>& measureAll()
{
    // The first caller pays for reading the pack and later callers get the same list. The list
    // never changes afterwards, so tests may keep pointers to its elements. It is empty when the
    // pack did not open, which callers have to assert against.
    static const std::vector<Measured> all = [] {
        std::vector<Measured> result;
        const auto pack = openDemoPack();
        if (pack == nullptr)
            return result;

        const int attack = attackFrame();
        // 100 ms at 44.1 kHz, the window that earlyEnergy, brightness, differenceToPunch and head
        // share.
        const int window = 4410;
        juce::AudioBuffer<float> buffer;
        // 32767 * 32769 is 2^30 - 1, so this quotient is 32767 to float precision. A sample value
        // of 0.9 comes back as 29490 and 1.0 as 32767, the limit the clipping check looks for.
        constexpr float fromFloat = 1073741824.0f / 32769.0f;

        for (const auto& e : pack->entries)
        {
            Measured m;
            SampleManager::parseEntryName (e.name, m.name);
            m.numFrames = e.numFrames;

            // Both conditions guard the code below, which reads six channels up to the last frame.
            // A sample that fails is still listed, so the count stays right, but with zero
            // measurements; its zero last frame then fails the lower bound in
            // SamplesStartOnTimeNeverClipAndEndQuietly.
            if (pack->readSampleData (e, buffer, 0, -1) != (int) e.numFrames || e.numChannels != numChannels)
            {
                result.push_back (m);
                continue;
            }

            const int n = (int) e.numFrames;
            // A sample that ends inside the window is measured up to its own end.
            const int end = juce::jmin (n, attack + window);

            for (int c = 0; c < numChannels; ++c)
            {
                const auto* x = buffer.getReadPointer (c);
                const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
                // The larger excursion of either sign: a channel running from -0.6 to 0.5 has a
                // peak of 0.6.
                m.channelPeaks[c] = juce::jmax (-range.getStart(), range.getEnd());
                m.peak = juce::jmax (m.peak, m.channelPeaks[c]);
                m.maxAbsStored = juce::jmax (m.maxAbsStored, (int) std::lround (m.channelPeaks[c] * fromFloat));
                // Looks at both signs over all channels, so the result is exactly 0 only if no
                // frame before the attack rises above or falls below zero.
                m.preRollPeak = juce::jmax (m.preRollPeak, juce::FloatVectorOperations::findMaximum (x, attack),
                                            -juce::FloatVectorOperations::findMinimum (x, attack));
                for (int i = attack; i < juce::jmin (n, attack + 882); ++i)
                    m.attackPeak = juce::jmax (m.attackPeak, std::abs (x[i]));
                m.lastFramePeak = juce::jmax (m.lastFramePeak, std::abs (x[n - 1]));
                for (int i = attack; i < end; ++i)
                    m.earlyEnergy += (double) x[i] * x[i];
            }

            const auto* punch = buffer.getReadPointer (0);
            double energy = 0.0, difference = 0.0;
            // Starts one frame late because each step needs the frame before it; the jump into the
            // attack frame itself is left out.
            for (int i = attack + 1; i < end; ++i)
            {
                energy += (double) punch[i] * punch[i];
                // The ratio of the two sums does not depend on level, since doubling the signal
                // multiplies both by four. A constant signal gives 0, and one that flips sign at
                // every frame gives about 4, so more high frequencies mean a larger value.
                difference += (double) (punch[i] - punch[i - 1]) * (punch[i] - punch[i - 1]);
                m.differenceToPunch[0] = juce::jmax (m.differenceToPunch[0], std::abs (buffer.getSample (2, i) - punch[i]));
                m.differenceToPunch[1] = juce::jmax (m.differenceToPunch[1], std::abs (buffer.getSample (4, i) - punch[i]));
            }
            // A silent window has no ratio; 0 avoids dividing by zero and the NaN that would
            // follow.
            m.brightness = energy > 0.0 ? difference / energy : 0.0;
            // The start is limited to n as the end is, so a sample shorter than the attack frame
            // yields an empty head instead of a reversed range.
            m.head.assign (punch + juce::jmin (n, attack), punch + end);
            result.push_back (std::move (m));
        }

        return result;
    }();

    return all;
}

// The floor of 1e-9 turns silence into -180 dB instead of minus infinity, which keeps the
// comparisons with decibel margins finite.
double toDb (double gain) { return 20.0 * std::log10 (juce::jmax (gain, 1.0e-9)); }
} // namespace

//==============================================================================
TEST (DemoPack, HoldsEveryDrumArticulationLayerAndRoundRobin)
{
    const auto file = demoFolder.getChildFile ("Samples").getChildFile ("samples.kpak");
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_LT (file.getSize(), (juce::int64) 200 * 1000 * 1000);

    const auto pack = openDemoPack();
    ASSERT_NE (pack, nullptr);

    // Both sets hold zero-based layers and round robins. Comparing them whole at the end reports
    // missing samples as well as ones the kit does not know.
    std::set<juce::String> expected, found;
    for (const auto& f : expectedKit)
        for (const auto& variation : f.variations)
            for (const auto& articulation : articulationsOf (f.lane))
                for (int layer = 0; layer < numLayers; ++layer)
                    for (int rr = 0; rr < numRoundRobins; ++rr)
                        expected.insert (juce::String (f.folder) + "/" + variation + "/" + articulation + "/"
                                         + juce::String (layer) + "/" + juce::String (rr));

    for (const auto& e : pack->entries)
    {
        SampleManager::ParsedName p;
        ASSERT_TRUE (SampleManager::parseEntryName (e.name, p)) << e.name;
        EXPECT_EQ (e.sampleRate, 44100u) << e.name;
        EXPECT_EQ ((int) e.numChannels, numChannels) << e.name;
        // insert reports false for a key already present, which catches two entries that name the
        // same stroke; the set comparison alone would not show them.
        EXPECT_TRUE (found.insert (groupKey (p) + "/" + juce::String (p.velocityLayer) + "/" + juce::String (p.roundRobin)).second)
            << "twice: " << e.name;
    }

    EXPECT_EQ (found, expected);
}

TEST (DemoPack, LibraryBuildsEveryLaneAndVariation)
{
    const auto pack = openDemoPack();
    ASSERT_NE (pack, nullptr);

    // Declared before the library that is constructed with it, so it is destroyed after it.
    StreamingManager streaming;
    SampleManager library (streaming);
    // The table is loaded before the pack, and the variations listed per lane are then expected in
    // the table's order.
    library.loadDisplayNames (BinaryData::sample_names_tsv, (size_t) BinaryData::sample_names_tsvSize);
    library.loadFromPacks ({ pack });

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto* folder = findFolder (SampleManager::LANE_FOLDER_PREFIXES[lane]);
        ASSERT_NE (folder, nullptr);

        // Variations are listed in the display-name table's order.
        const auto available = library.getAvailableVariations (lane);
        EXPECT_EQ (std::vector<juce::String> (available.begin(), available.end()), folder->variations) << "lane " << lane;

        for (const auto& variation : folder->variations)
        {
            SCOPED_TRACE (juce::String (lane) + " " + variation);
            ASSERT_TRUE (library.loadVariation (lane, variation, false));

            // Held while the lane's articulations and slots are read. It is released at the end of
            // each variation, before loadVariation is called for the next one.
            const juce::ScopedLock sl (library.lock);
            const auto& articulations = library.lanes[lane].articulations;
            const auto names = articulationsOf (lane);
            // Has to stop the test on a mismatch, because the loop below indexes names by the
            // number of loaded articulations.
            ASSERT_EQ ((int) articulations.size(), names.size());

            for (size_t a = 0; a < articulations.size(); ++a)
            {
                EXPECT_EQ (articulations[a].name, names[(int) a]); // the lane's order is the sorted order
                EXPECT_EQ (articulations[a].numVelocityLayers, numLayers);
                EXPECT_EQ (articulations[a].numRoundRobins.load(), numRoundRobins);

                for (int layer = 0; layer < numLayers; ++layer)
                    for (int rr = 0; rr < numRoundRobins; ++rr)
                        EXPECT_NE (articulations[a].slots[layer][rr].sound, nullptr) << a << " " << layer << " " << rr;
            }
        }
    }
}

TEST (DemoPack, SamplesStartOnTimeNeverClipAndEndQuietly)
{
    const auto& all = measureAll();
    ASSERT_EQ (all.size(), 645u);

    for (const auto& m : all)
    {
        const auto name = groupKey (m.name) + " V" + juce::String (m.name.velocityLayer + 1) + " RR"
                          + juce::String (m.name.roundRobin + 1);
        SCOPED_TRACE (name);

        // Silent until the engine's start offset and fade-in are over; the attack follows at once.
        EXPECT_EQ (m.preRollPeak, 0.0f);
        // -12 dB is a factor of about 0.25: the first 20 ms must reach at least a quarter of the
        // sample's overall peak, so a slow swell fails.
        EXPECT_GT (toDb (m.attackPeak), toDb (m.peak) - 12.0);

        // Below full scale with headroom: nothing stored at the 16-bit limits.
        EXPECT_LT (m.peak, 0.9f);
        EXPECT_LT (m.maxAbsStored, 32767);

        // The tail was trimmed where it fell below about -80 dBFS, after a fade: no step at the end.
        EXPECT_GE (m.lastFramePeak * 32767.0f, 3.5f);
        // In stored units 3.5 is about -79.4 dBFS and 100 about -50.3 dBFS. The lower bound shows
        // that the tail was cut at its threshold and carries no stretch of silence, the upper one
        // that it does not break off audibly.
        EXPECT_LT (m.lastFramePeak * 32767.0f, 100.0f);

        // Six channels that all carry the drum, and grit and bloom are not copies of punch.
        for (auto p : m.channelPeaks)
            EXPECT_GT (toDb (p), toDb (m.peak) - 20.0);
        // Both limits are relative to the sample's own peak, so soft layers are judged like loud
        // ones: grit must depart from punch by 1 % of the peak, bloom by 10 %.
        EXPECT_GT (m.differenceToPunch[0], 0.01f * m.peak);
        EXPECT_GT (m.differenceToPunch[1], 0.1f * m.peak);

        // Long sustains stream across chunks; chokes fit in the first one.
        const bool longSustain = m.name.articulation == "Open" || (m.name.articulation == "Normal" && (m.name.laneFolder == "5 Ride" || m.name.laneFolder == "6 Crash"));
        // Only the hardest layer has to be this long; softer strokes may fall below the trim level
        // sooner.
        if (longSustain && m.name.velocityLayer == numLayers - 1)
        {
            EXPECT_GT (m.numFrames, 2 * StreamingManager::chunkFrames);
        }
        if (m.name.articulation == "Choke")
        {
            EXPECT_LT (m.numFrames, StreamingManager::chunkFrames);
        }
    }
}

TEST (DemoPack, LayersGrowLouderAndBrighterAndRoundRobinsDiffer)
{
    const auto& all = measureAll();
    ASSERT_FALSE (all.empty());

    // [group][layer][round robin]
    std::map<juce::String, std::array<std::array<const Measured*, numRoundRobins>, numLayers>> groups;
    // Layer and round robin index fixed arrays without a bounds check, so they must lie in 0 to 4
    // and 0 to 2, as HoldsEveryDrumArticulationLayerAndRoundRobin requires of the pack's names.
    for (const auto& m : all)
        groups[groupKey (m.name)][(size_t) m.name.velocityLayer][(size_t) m.name.roundRobin] = &m;

    EXPECT_EQ (groups.size(), 43u);

    for (const auto& [key, layers] : groups)
    {
        SCOPED_TRACE (key);

        for (int rr = 0; rr < numRoundRobins; ++rr)
        {
            for (int layer = 1; layer < numLayers; ++layer)
            {
                // Neighbouring layers of the same round robin are compared. More than 3 dB per
                // step is a factor of at least 1.41, so the five layers span over 12 dB.
                const auto& softer = *layers[(size_t) layer - 1][(size_t) rr];
                const auto& louder = *layers[(size_t) layer][(size_t) rr];
                EXPECT_GT (toDb (louder.peak), toDb (softer.peak) + 3.0) << "layer " << layer + 1;
                EXPECT_GT (louder.earlyEnergy, softer.earlyEnergy) << "layer " << layer + 1;
            }

            // A hard stroke is brighter than a soft one, not only louder.
            EXPECT_GT (layers[numLayers - 1][(size_t) rr]->brightness, layers[0][(size_t) rr]->brightness * 1.05);
        }

        for (int layer = 0; layer < numLayers; ++layer)
        {
            const auto& a = *layers[(size_t) layer][0];
            for (int rr = 1; rr < numRoundRobins; ++rr)
            {
                // Round robins 2 and 3 are each compared with the first, not with each other. The
                // heads must differ somewhere in the punch signal, while the peaks stay within 1.5
                // dB, half the smallest step between layers.
                const auto& b = *layers[(size_t) layer][(size_t) rr];
                EXPECT_NE (a.head, b.head) << "layer " << layer + 1 << " round robin " << rr + 1;
                EXPECT_NEAR (toDb (a.peak), toDb (b.peak), 1.5) << "layer " << layer + 1; // the same stroke again
            }
        }
    }
}

TEST (DemoPack, TablesNameAndMapEveryVariation)
{
    // The build embeds exactly the tables the generator wrote beside the pack.
    const auto resources = demoFolder.getChildFile ("resources");
    const auto names = resources.getChildFile ("sample_names.tsv").loadFileAsString();
    const auto mappings = resources.getChildFile ("velocity_mappings.xml").loadFileAsString();
    EXPECT_EQ (names, juce::String (BinaryData::sample_names_tsv, (size_t) BinaryData::sample_names_tsvSize));
    EXPECT_EQ (mappings, juce::String::fromUTF8 (BinaryData::velocity_mappings_xml, BinaryData::velocity_mappings_xmlSize));

    StreamingManager streaming;
    SampleManager library (streaming);
    library.loadDisplayNames (BinaryData::sample_names_tsv, (size_t) BinaryData::sample_names_tsvSize);

    auto xml = SafeXml::parse (mappings);
    ASSERT_NE (xml, nullptr);
    // Equal pairs collapse in the set, so its final size counts distinct variants. Comparing that
    // with the kit's total reveals a variant the kit does not have.
    std::set<std::pair<juce::String, juce::String>> listed;
    for (auto* drum : xml->getChildWithTagNameIterator ("Drum"))
        for (auto* variant : drum->getChildWithTagNameIterator ("Variant"))
            listed.insert ({ drum->getStringAttribute ("lane"), variant->getStringAttribute ("name") });

    DevSettings settings;
    settings.initializeFromTexts ({}, mappings);
    // One rising limit per velocity layer, expected for the ride's variations and for no other
    // folder.
    const DevSettings::Thresholds rideThresholds { 36, 73, 111, 121, 127 };

    int position = 0;
    for (const auto& f : expectedKit)
    {
        for (const auto& variation : f.variations)
        {
            SCOPED_TRACE (variation);
            EXPECT_TRUE (library.displayNames.count (variation) == 1 && library.displayNames.at (variation).isNotEmpty());
            // Asserts, because the lookup with at() on the next line would throw for a variation
            // missing from the table.
            ASSERT_EQ (library.displayOrder.count (variation), 1u);
            EXPECT_EQ (library.displayOrder.at (variation), position++);
            EXPECT_EQ (listed.count ({ f.folder, variation }), 1u);

            for (const auto& articulation : articulationsOf (f.lane))
            {
                // Single-articulation lanes give an empty name, while the settings are asked under
                // the default articulation's name.
                const auto lookup = articulation.isEmpty() ? SampleManager::DEFAULT_ARTICULATION_NAME : articulation;
                const bool ride = f.lane == 5;
                EXPECT_EQ (settings.hasVelocityOverride (f.folder, variation, lookup), ride) << articulation;
                if (ride)
                {
                    EXPECT_EQ (settings.getVelocityThresholds (f.folder, variation, lookup), rideThresholds) << articulation;
                }
            }
        }
    }

    // After the loops position is 18, the number of variations in the kit. Together with the
    // checks per name, equal sizes mean that neither table names anything beyond the kit.
    EXPECT_EQ (library.displayNames.size(), (size_t) position);
    EXPECT_EQ (listed.size(), (size_t) position);
}
