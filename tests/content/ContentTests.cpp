/*
 * Holds the embedded and generated content to the rules of the code that reads it. Each test
 * parses documents, walks their elements and compares counts, ranges and names; resourceText
 * fetches embedded files by name and findPresetFiles lists generated ones. The check functions
 * return the first fault as text, or an empty text when there is none, so a failure names its
 * cause. The dice pool is parsed once and shared by its tests. One test loads the kits and beats
 * into a processor and compares the files it saves byte for byte.
 */
#include <gtest/gtest.h>

#include "samples/DevSettings.h"
#include "engine/DrumConstants.h"
#include "engine/PluginProcessor.h"
#include "samples/MidiMapping.h"
#include "presets/PatternXml.h"
#include "common/SafeXml.h"
#include "support/ScopedPresetsRoot.h"

#include <BinaryData.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

// The authored data: the mapping files, the fill beat and the dice pool from the resource table, and
// the factory kits and beats the content generator leaves beside them for the first-run installer.

namespace
{
using DrumConstants::NUM_LANES;

// An unknown name gives an empty text. SafeXml refuses that, so a resource that has gone missing
// shows up as a null document in the calling test.
juce::String resourceText (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

// Takes the first match in document order and gives null when there is none. The pointer belongs
// to the parent's tree and is valid only as long as that lives.
const juce::XmlElement* firstChildIgnoringCase (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}

// Direct children only, in document order, with the letter case counting. Callers that index into
// the result check its size first. The elements stay owned by the parent.
std::vector<const juce::XmlElement*> childrenExactly (const juce::XmlElement& parent, const char* tag)
{
    std::vector<const juce::XmlElement*> result;
    for (auto* child : parent.getChildIterator())
        if (child->getTagName() == tag)
            result.push_back (child);
    return result;
}

// Lanes with a single articulation do not write the attribute at all, so both beat checks branch
// on this.
bool isMultiArticulation (int lane) { return DrumConstants::NUM_LANE_ARTICULATIONS[lane] > 1; }

/** The demo pack's drums, the only ones a factory kit or beat may name. */
bool isDemoDrum (int lane, const juce::String& variation)
{
    // The row is the lane number, so the order matters: lane 1 accepts Brass14 but not Oak22,
    // which belongs to lane 0. The caller has to pass a valid lane, as it is used as the index.
    static const std::array<juce::StringArray, NUM_LANES> drums {
        juce::StringArray { "Oak22", "Birch20" },
        juce::StringArray { "Brass14", "Birch14", "Copper13" },
        juce::StringArray { "Ember14", "Frost15", "Dusk13" },
        juce::StringArray { "Oak12", "Oak16" },
        juce::StringArray { "Oak12", "Oak16" },
        juce::StringArray { "Ember20", "Frost21", "Dusk22" },
        juce::StringArray { "Ember16", "Frost17" },
        juce::StringArray { "Clap", "Cowbell", "Tambourine" },
        juce::StringArray { "Clap", "Cowbell", "Tambourine" },
        juce::StringArray { "Clap", "Cowbell", "Tambourine" },
    };
    return drums[(size_t) lane].contains (variation);
}
} // namespace

//==============================================================================
TEST (ContentMappings, EveryMappingFileLoadsAndResolvesItsPads)
{
    using NoteCase = std::tuple<int, int, int>; // note, lane, articulation

    // One mapping file: its name in the resource table, the name it must load with, and notes with
    // the lane and articulation they must resolve to.
    struct Case
    {
        const char* resource;
        const char* name;
        std::vector<NoteCase> notes;
    };

    // Read the first entry as note 36 on lane 0 with articulation 0. Two notes may give the same
    // sound: 38 and 40 both resolve to lane 1, articulation 2.
    const std::vector<NoteCase> eKit { { 36, 0, 0 }, { 37, 1, 1 }, { 38, 1, 2 }, { 40, 1, 2 }, { 42, 2, 3 }, { 44, 2, 2 }, { 46, 2, 0 }, { 48, 3, 1 }, { 43, 4, 1 }, { 51, 5, 2 }, { 53, 5, 0 }, { 49, 6, 1 }, { 39, 7, 0 }, { 56, 8, 0 }, { 54, 9, 0 } };
    auto roland = eKit;
    roland.insert (roland.end(), { { 22, 2, 3 }, { 26, 2, 1 } });

    const Case cases[] = {
        { "_8Pad_Drums_mapping", "8-Pad Drums", { { 36, 0, 0 }, { 37, 1, 2 }, { 38, 2, 3 }, { 39, 2, 0 }, { 40, 3, 1 }, { 41, 4, 1 }, { 42, 5, 2 }, { 43, 6, 1 }, { 44, 1, 1 }, { 46, 2, 1 }, { 47, 2, 2 }, { 48, 5, 0 }, { 49, 7, 0 }, { 50, 8, 0 }, { 51, 9, 0 } } },
        { "Alesis_EDrums_mapping", "Alesis E-Drums", eKit },
        { "Roland_VDrums_mapping", "Roland V-Drums", roland },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = resourceText (c.resource);
        const auto xml = SafeXml::parse (text);
        ASSERT_NE (xml, nullptr);

        MidiMapping mapping;
        ASSERT_TRUE (mapping.fromXml (*xml));
        EXPECT_EQ (mapping.name, c.name);

        // All thirty slots in slot order, in exactly the text the instrument writes for a mapping.
        ASSERT_EQ (xml->getNumChildElements(), MidiMapping::NUM_SLOTS);
        for (int i = 0; i < MidiMapping::NUM_SLOTS; ++i)
            EXPECT_EQ (xml->getChildElement (i)->getStringAttribute ("id"), MidiMapping::DEFAULT_SLOTS[i].id);
        // Writing the loaded mapping again has to give the file's own text, so anything lost in
        // loading and any difference in formatting fails here. That is why the text is kept beside
        // the parsed tree.
        EXPECT_EQ (mapping.toXml()->toString(), text);

        // A note plays one slot only; every lane and every bar has a note.
        std::set<int> notes, lanes;
        for (int i = 0; i < MidiMapping::NUM_SLOTS; ++i)
        {
            const int note = mapping.slots[i].note.load();
            // Slots from here on must have a note. Earlier ones may stay unmapped.
            if (i >= MidiMapping::FIRST_MEASURE_SLOT)
            {
                EXPECT_NE (note, MidiMapping::UNMAPPED) << mapping.slots[i].id;
            }
            // Unmapped slots leave before the duplicate check, as they all hold the same value and
            // a second one would be reported as a clash.
            if (note == MidiMapping::UNMAPPED)
                continue;

            EXPECT_TRUE (note >= 0 && note <= 127) << mapping.slots[i].id;
            EXPECT_TRUE (notes.insert (note).second) << "note " << note << " is on two slots";
            // Only the drum slots count towards the lanes. The set drops repeats, so several notes
            // on one lane do not hide another lane that has none.
            if (i < MidiMapping::NUM_DRUM_SLOTS)
                lanes.insert (mapping.slots[i].lane);
        }
        EXPECT_EQ (lanes.size(), (size_t) NUM_LANES);

        for (const auto& [note, lane, articulation] : c.notes)
        {
            MidiMapping::ArticulationResult result;
            ASSERT_TRUE (mapping.getArticulationForNote (note, result)) << "note " << note;
            EXPECT_EQ (result.lane, lane) << "note " << note;
            EXPECT_EQ (result.articulation, articulation) << "note " << note;
        }
    }
}

//==============================================================================
// Read as the step-fill tool reads it: the first "Pattern" (any letter case), "Bar", "Lane", "Step" and
// "Substep" exactly, bars numbered in document order.
TEST (ContentFillBeat, PassesTheStepFillToolsChecks)
{
    const auto beat = SafeXml::parse (resourceText ("Stepfills_beat"));
    ASSERT_NE (beat, nullptr);
    EXPECT_EQ (beat->getTagName(), "Beat");
    ASSERT_NE (firstChildIgnoringCase (*beat, "SoundDesign"), nullptr);
    ASSERT_NE (firstChildIgnoringCase (*beat, "DrumDetails"), nullptr);
    EXPECT_EQ (childrenExactly (*firstChildIgnoringCase (*beat, "DrumDetails"), "Lane").size(), (size_t) NUM_LANES);

    const auto* pattern = firstChildIgnoringCase (*beat, "Pattern");
    ASSERT_NE (pattern, nullptr);
    const auto bars = childrenExactly (*pattern, "Bar");
    ASSERT_EQ (bars.size(), 8u);

    // The hits expected in one named bar: every step below numSteps whose number is a multiple of
    // the last field. For 1/4 that is 8 steps with every 2, so hits on 0, 2, 4 and 6.
    struct Fill
    {
        const char* name;
        int numSteps;
        int every;
    };
    // The index is the bar number, so these describe bars 0 to 3; bars 4 to 7 have to be empty.
    const Fill fills[] = { { "1/2", 8, 4 }, { "1/4", 8, 2 }, { "1/8", 8, 1 }, { "1/16", 16, 1 } };
    // Bar 0 has two hits, on steps 0 and 4; each row is a lane with the velocities of these two in
    // order.
    const float halfVelocities[NUM_LANES][2] = {
        { 0.822f, 0.700f },
        { 0.807f, 0.700f },
        { 0.670f, 0.601f },
        { 0.797f, 0.720f },
        { 0.817f, 0.742f },
        { 0.417f, 0.461f },
        { 0.900f, 0.700f },
        { 0.812f, 0.700f },
        { 0.815f, 0.700f },
        { 0.645f, 0.700f },
    };

    for (int b = 0; b < 8; ++b)
    {
        SCOPED_TRACE ("bar " + std::to_string (b));
        const auto& bar = *bars[(size_t) b];
        EXPECT_EQ (bar.getIntAttribute ("index", -1), b);

        // The empty bars may still hold lanes, steps and substeps as long as none of them sounds;
        // a substep without a velocity reads as 0 and passes.
        if (b >= 4)
        {
            EXPECT_FALSE (bar.hasAttribute ("name"));
            for (auto* lane : childrenExactly (bar, "Lane"))
                for (auto* step : childrenExactly (*lane, "Step"))
                    for (auto* sub : childrenExactly (*step, "Substep"))
                        EXPECT_LE (sub->getDoubleAttribute ("velocity"), 0.0) << "a hit in an empty bar";
            continue;
        }

        const auto& fill = fills[b];
        EXPECT_EQ (bar.getStringAttribute ("name"), fill.name);

        for (int lane = 0; lane < NUM_LANES; ++lane)
        {
            SCOPED_TRACE ("lane " + std::to_string (lane));
            const juce::XmlElement* laneXml = nullptr;
            for (auto* candidate : childrenExactly (bar, "Lane"))
                if (laneXml == nullptr && candidate->getIntAttribute ("index", -1) == lane)
                    laneXml = candidate;
            ASSERT_NE (laneXml, nullptr);
            // A lane without numSteps counts as 8 steps here, which fits the first three bars but
            // not the fourth with its 16.
            EXPECT_EQ (laneXml->getIntAttribute ("numSteps", 8), fill.numSteps);

            std::vector<int> hitSteps;
            std::vector<double> velocities;
            std::set<int> stepsWithArticulation;
            for (auto* step : childrenExactly (*laneXml, "Step"))
            {
                const int index = step->getIntAttribute ("index", -1);
                EXPECT_EQ (step->getIntAttribute ("numSubsteps", 1), 1);
                if (isMultiArticulation (lane))
                {
                    EXPECT_EQ (step->getIntAttribute ("articulation", 0), DrumConstants::DEFAULT_ARTICULATIONS[lane]);
                    stepsWithArticulation.insert (index);
                }
                else
                {
                    EXPECT_FALSE (step->hasAttribute ("articulation"));
                }

                for (auto* sub : childrenExactly (*step, "Substep"))
                {
                    EXPECT_EQ (sub->getIntAttribute ("index", -1), 0);
                    // The fallback of 1.0 differs from the expected 0.0, so a missing attribute
                    // fails as well as a wrong one.
                    EXPECT_EQ (sub->getDoubleAttribute ("feel", 1.0), 0.0);
                    EXPECT_EQ (sub->getDoubleAttribute ("spread", 1.0), 0.0);
                    EXPECT_EQ (sub->getDoubleAttribute ("tune", 1.0), 0.0);
                    if (sub->getDoubleAttribute ("velocity") > 0.0)
                    {
                        hitSteps.push_back (index);
                        velocities.push_back (sub->getDoubleAttribute ("velocity"));
                    }
                }
            }

            if (isMultiArticulation (lane))
            {
                EXPECT_EQ (stepsWithArticulation.size(), 16u);
            }

            std::vector<int> expectedSteps;
            for (int step = 0; step < fill.numSteps; step += fill.every)
                expectedSteps.push_back (step);
            EXPECT_EQ (hitSteps, expectedSteps);

            for (double v : velocities)
            {
                EXPECT_GE (v, 0.26 - 1.0e-6);
                EXPECT_LE (v, 0.9 + 1.0e-6);
            }
            // The size is tested again because a wrong hit list above is reported without
            // stopping, and the lines below index two entries.
            if (b == 0 && velocities.size() == 2)
            {
                EXPECT_FLOAT_EQ ((float) velocities[0], halfVelocities[lane][0]);
                EXPECT_FLOAT_EQ ((float) velocities[1], halfVelocities[lane][1]);
            }
        }
    }
}

//==============================================================================
class ContentDicePool : public ::testing::Test
{
protected:
    // Runs once before the first test of this fixture, so the document is parsed a single time and
    // shared. If it is refused, pool stays null, which is why the tests assert it before they call
    // getBeats.
    static void SetUpTestSuite() { pool = SafeXml::parse (resourceText ("dice_pool_xml")); }
    static void TearDownTestSuite() { pool.reset(); }

    // The pointers lead into pool and are valid until TearDownTestSuite frees it.
    static std::vector<const juce::XmlElement*> getBeats()
    {
        std::vector<const juce::XmlElement*> beats;
        for (auto* child : pool->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("Beat"))
                beats.push_back (child);
        return beats;
    }

    static std::unique_ptr<juce::XmlElement> pool;
};

std::unique_ptr<juce::XmlElement> ContentDicePool::pool;

namespace
{
/** The first thing wrong with one pool beat by the dice tool's rules, or an empty text. Lanes with a
    dice candidate (a substep whose velocity is not 0) are marked. */
juce::String checkPoolBeat (const juce::XmlElement& beat, std::array<bool, NUM_LANES>& candidates)
{
    const auto* pattern = firstChildIgnoringCase (beat, "Pattern");
    if (pattern == nullptr)
        return "no Pattern";

    std::set<int> barIndices;
    for (auto* bar : pattern->getChildIterator())
    {
        if (! bar->getTagName().equalsIgnoreCase ("Bar"))
            continue;
        barIndices.insert (bar->getIntAttribute ("index", -1));

        // Started afresh for each bar, as a lane index may come back in the next bar but not
        // within the same one.
        std::set<int> laneIndices;
        for (auto* laneXml : bar->getChildIterator())
        {
            const int lane = laneXml->getIntAttribute ("index", -1);
            const int numSteps = laneXml->getIntAttribute ("numSteps", -1);
            // The range is tested first, so an invalid index is not inserted. A missing index
            // reads as -1 and fails here, and so does a stray element without one.
            if (! DrumConstants::isValidLane (lane) || ! laneIndices.insert (lane).second)
                return "lane index " + juce::String (lane);
            if (numSteps < 1 || numSteps > 16)
                return "numSteps " + juce::String (numSteps);

            std::set<int> stepIndices;
            for (auto* step : laneXml->getChildIterator())
            {
                const int index = step->getIntAttribute ("index", -1);
                const int numSubsteps = step->getIntAttribute ("numSubsteps", -1);
                if (index < 0 || index > 15 || ! stepIndices.insert (index).second)
                    return "step index " + juce::String (index);
                if (numSubsteps < 1 || numSubsteps > 4)
                    return "numSubsteps " + juce::String (numSubsteps);

                if (isMultiArticulation (lane))
                {
                    const int articulation = step->getIntAttribute ("articulation", -1);
                    if (articulation < 0 || articulation >= DrumConstants::NUM_LANE_ARTICULATIONS[lane])
                        return "articulation " + juce::String (articulation) + " on lane " + juce::String (lane);
                }
                else if (step->hasAttribute ("articulation"))
                {
                    return "articulation on single-articulation lane " + juce::String (lane);
                }

                std::set<int> substepIndices;
                for (auto* sub : step->getChildIterator())
                {
                    const int s = sub->getIntAttribute ("index", -1);
                    if (s < 0 || s >= numSubsteps || ! substepIndices.insert (s).second)
                        return "substep index " + juce::String (s);

                    const double velocity = sub->getDoubleAttribute ("velocity");
                    // Put as the negation of the allowed range so that NaN, for which both
                    // comparisons are false, is refused too. 0 is refused as well: a rest leaves
                    // its substep out instead of writing it silent.
                    if (! (velocity > 0.0 && velocity <= 1.0))
                        return "velocity " + juce::String (velocity);
                    for (auto* name : { "feel", "spread", "tune" })
                        if (std::abs (sub->getDoubleAttribute (name)) > 1.0)
                            return juce::String (name) + " out of range";
                    // Steps up to 15 may be present for their articulation, but in a lane of 12
                    // steps only 0 to 11 may hold substeps. A hit on step 12 is refused here.
                    if (index >= numSteps)
                        return "a hit past the lane's steps";

                    // The velocity is above 0 at this point, so each substep that gets here is a
                    // candidate. Marks set before a later fault stay set.
                    candidates[(size_t) lane] = true;
                }
            }

            if (isMultiArticulation (lane) && stepIndices.size() != 16)
                return "lane " + juce::String (lane) + " writes " + juce::String ((int) stepIndices.size()) + " steps";
        }

        // The indices are valid and distinct by now, so a full count means that each lane is there
        // once.
        if (laneIndices.size() != (size_t) NUM_LANES)
            return "a bar with " + juce::String ((int) laneIndices.size()) + " lanes";
    }

    // The set is sorted, so the bars may stand in any order as long as the indices 0 to 7 are all
    // there and no other.
    if (barIndices != std::set<int> { 0, 1, 2, 3, 4, 5, 6, 7 })
        return "bars are not 0..7";
    return {};
}
} // namespace

TEST_F (ContentDicePool, PassesTheDiceToolsChecks)
{
    ASSERT_NE (pool, nullptr);
    EXPECT_EQ (pool->getTagName(), "DicePool");

    const auto beats = getBeats();
    EXPECT_GE (beats.size(), 100u);

    std::set<juce::String> names, tempoFolders;
    std::array<int, NUM_LANES> beatsWithCandidate {};

    for (const auto* beat : beats)
    {
        const auto name = beat->getStringAttribute ("name");
        EXPECT_TRUE (names.insert (name).second) << "twice: " << name;

        // A name has to look like "90 bpm/Groove": the folder is "90 bpm", its leading number is
        // 90, and the length shows that something follows the slash. Without a slash the folder is
        // the whole name, so the length test fails.
        const auto folder = name.upToFirstOccurrenceOf ("/", false, false);
        EXPECT_TRUE (folder.endsWith (" bpm") && folder.getIntValue() > 0 && name.length() > folder.length() + 1)
            << name;
        tempoFolders.insert (folder);

        // New for each beat, so a beat adds at most 1 to a lane however many hits it has there.
        std::array<bool, NUM_LANES> candidates {};
        EXPECT_EQ (checkPoolBeat (*beat, candidates), juce::String()) << name;
        for (int lane = 0; lane < NUM_LANES; ++lane)
            beatsWithCandidate[(size_t) lane] += candidates[(size_t) lane] ? 1 : 0;
    }

    EXPECT_GE (tempoFolders.size(), 8u);

    // Every lane, the toms, ride, crash and the three percussion lanes included, can be diced from
    // many beats.
    for (int lane = 0; lane < NUM_LANES; ++lane)
        EXPECT_GE (beatsWithCandidate[(size_t) lane], 20) << "lane " << lane;
}

TEST_F (ContentDicePool, HoldsVariedGrooves)
{
    ASSERT_NE (pool, nullptr);

    std::set<int> stepCounts;
    int flams = 0, rolls = 0, feels = 0, spreads = 0, tunes = 0;

    for (const auto* beat : getBeats())
    {
        const auto* pattern = firstChildIgnoringCase (*beat, "Pattern");
        ASSERT_NE (pattern, nullptr);
        for (auto* bar : pattern->getChildIterator())
            for (auto* lane : bar->getChildIterator())
            {
                stepCounts.insert (lane->getIntAttribute ("numSteps"));
                for (auto* step : lane->getChildIterator())
                {
                    const int numSubsteps = step->getIntAttribute ("numSubsteps");
                    const auto subs = childrenExactly (*step, "Substep");
                    // A flam here is a step split in two with both halves written, the first
                    // softer, such as 0.3 and then 0.8.
                    if (numSubsteps == 2 && subs.size() == 2
                        && subs[0]->getDoubleAttribute ("velocity") < subs[1]->getDoubleAttribute ("velocity"))
                        ++flams;
                    // A roll needs three or more parts with none left out; a step of 4 parts with
                    // 3 substeps does not count.
                    if (numSubsteps >= 3 && subs.size() == (size_t) numSubsteps)
                        ++rolls;

                    for (auto* sub : subs)
                    {
                        feels += sub->getDoubleAttribute ("feel") != 0.0 ? 1 : 0;
                        spreads += sub->getDoubleAttribute ("spread") != 0.0 ? 1 : 0;
                        tunes += sub->getDoubleAttribute ("tune") != 0.0 ? 1 : 0;
                    }
                }
            }
    }

    for (int count : { 8, 12, 16 })
        EXPECT_EQ (stepCounts.count (count), 1u) << count << " steps";
    EXPECT_TRUE (stepCounts.count (6) + stepCounts.count (9) + stepCounts.count (10) > 0) << "no odd feels";
    EXPECT_GT (flams, 10);
    EXPECT_GT (rolls, 10);
    EXPECT_GT (feels, 1000);
    EXPECT_GT (spreads, 100);
    EXPECT_GT (tunes, 100);
}

//==============================================================================
namespace
{
const juce::File& getFactoryPresets()
{
    static const juce::File folder (ZORV_GENERATED_DIR "/content/presets");
    return folder;
}

// The name is the path below the folder, with forward slashes on each platform and without the
// extension: Rock/Tight.kit gives Rock/Tight. Only the last dot is cut, so a dot within a name
// stays.
juce::String presetNameOf (const juce::File& file, const juce::File& folder)
{
    return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/').upToLastOccurrenceOf (".", false, false);
}

std::vector<juce::File> findPresetFiles (const juce::File& folder, const char* pattern)
{
    std::vector<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, pattern, juce::File::findFiles))
        files.push_back (entry.getFile());
    // The order of a directory listing depends on the file system; sorting gives the same order,
    // and so the same first failure, on each run.
    std::sort (files.begin(), files.end());
    return files;
}

/** Checks ten complete drum-details lanes in order and collects their variations; empty text when
    all is well. */
juce::String checkDrumLanes (const juce::XmlElement& parent, std::array<juce::String, NUM_LANES>& variations)
{
    static const char* const attributes[] = { "index", "punch", "grit", "bloom", "pan", "tune", "eqLow", "eqMid",
                                              "eqHi", "eqLowFreq", "eqMidFreq", "eqHiFreq", "attack", "sustain",
                                              "tighten", "reverb", "output", "variation" };
    // These run from -1 to 1, the other ranged values from 0 to 1. An eqLow of -0.5 is fine, a
    // punch of -0.5 is not.
    static const juce::StringArray bipolar { "pan", "tune", "eqLow", "eqMid", "eqHi" };

    const auto lanes = childrenExactly (parent, "Lane");
    if (lanes.size() != (size_t) NUM_LANES)
        return juce::String ((int) lanes.size()) + " lanes";

    for (int lane = 0; lane < NUM_LANES; ++lane)
    {
        const auto& e = *lanes[(size_t) lane];
        // The count goes first, so that the index used below fits both the element and the list,
        // and an extra attribute can't go unnoticed.
        if (e.getNumAttributes() != (int) std::size (attributes))
            return "lane " + juce::String (lane) + " has " + juce::String (e.getNumAttributes()) + " attributes";

        for (int a = 0; a < e.getNumAttributes(); ++a)
        {
            const juce::String name (attributes[a]);
            if (e.getAttributeName (a) != name)
                return "lane " + juce::String (lane) + ": " + e.getAttributeName (a) + " where " + name + " belongs";
            // Positions 1 to 15 are punch to reverb, the values with a range. Index, output and
            // variation are checked on their own below.
            if (a >= 1 && a <= 15)
            {
                const double value = e.getDoubleAttribute (name);
                if (value > 1.0 || value < (bipolar.contains (name) ? -1.0 : 0.0))
                    return "lane " + juce::String (lane) + ": " + name + " out of range";
            }
        }

        if (e.getIntAttribute ("index", -1) != lane || e.getIntAttribute ("output", -1) != 0)
            return "lane " + juce::String (lane) + ": index or output";

        // Stored before it is checked. After a fault the later lanes are not filled in, so the
        // array is complete only when the returned text is empty.
        variations[(size_t) lane] = e.getStringAttribute ("variation");
        if (! isDemoDrum (lane, variations[(size_t) lane]))
            return "lane " + juce::String (lane) + ": " + variations[(size_t) lane] + " is not a demo drum";
    }
    return {};
}

// Counts only what plays. A velocity stored past a lane's numSteps or a step's numSubsteps is left
// out, for instance on step 10 of a lane with 8 steps.
int countHits (const PatternXml::Bars& bars)
{
    int hits = 0;
    for (const auto& bar : bars)
        for (const auto& lane : bar.lanes)
            for (int step = 0; step < lane.numSteps; ++step)
                for (int s = 0; s < lane.numSubsteps[step]; ++s)
                    hits += lane.steps[step][s].velocity.get() > 0.0f ? 1 : 0;
    return hits;
}
} // namespace

TEST (ContentPresets, FactoryKitsUseOnlyDemoDrums)
{
    const auto kitsFolder = getFactoryPresets().getChildFile ("Kits");
    const auto kits = findPresetFiles (kitsFolder, "*.kit");
    EXPECT_GE (kits.size(), 5u);

    std::set<juce::String> baseNames;
    for (const auto& file : kits)
    {
        const auto name = presetNameOf (file, kitsFolder);
        SCOPED_TRACE (name.toStdString());
        EXPECT_TRUE (name.contains ("/")) << "kits live in genre folders";
        EXPECT_TRUE (baseNames.insert (file.getFileNameWithoutExtension()).second);

        const auto kit = SafeXml::parseFile (file);
        ASSERT_NE (kit, nullptr);
        EXPECT_EQ (kit->getTagName(), "Kit");
        // A kit holds its bare name, while a beat holds its name with the folder; the beat test
        // below compares accordingly.
        EXPECT_EQ (kit->getStringAttribute ("name"), file.getFileNameWithoutExtension());

        std::array<juce::String, NUM_LANES> variations;
        EXPECT_EQ (checkDrumLanes (*kit, variations), juce::String());
    }
}

TEST (ContentPresets, FactoryBeatsAreCompleteAndNameTheirKits)
{
    const auto kitsFolder = getFactoryPresets().getChildFile ("Kits");
    const auto beatsFolder = getFactoryPresets().getChildFile ("Beats");
    const auto beats = findPresetFiles (beatsFolder, "*.beat");

    // The impulse names as the instrument lists them: the table's ".wav" entries in code-point order.
    juce::StringArray impulses;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (juce::String (BinaryData::originalFilenames[i]).endsWithIgnoreCase (".wav"))
            impulses.add (juce::String (BinaryData::originalFilenames[i]).upToLastOccurrenceOf (".", false, false));
    impulses.sort (false);

    std::set<juce::String> baseNames, genres;
    int genreBeats = 0;

    for (const auto& file : beats)
    {
        const auto name = presetNameOf (file, beatsFolder);
        SCOPED_TRACE (name.toStdString());
        EXPECT_TRUE (baseNames.insert (file.getFileNameWithoutExtension()).second) << "base names find beats";

        const auto beat = SafeXml::parseFile (file);
        ASSERT_NE (beat, nullptr);
        EXPECT_EQ (beat->getTagName(), "Beat");
        EXPECT_EQ (beat->getStringAttribute ("name"), name);

        // The kit it names exists and holds the drums of the beat's own details.
        const auto kitName = beat->getStringAttribute ("kit");
        const auto kit = SafeXml::parseFile (kitsFolder.getChildFile (kitName + ".kit"));
        ASSERT_NE (kit, nullptr) << kitName;

        std::array<juce::String, NUM_LANES> kitDrums, beatDrums;
        EXPECT_EQ (checkDrumLanes (*kit, kitDrums), juce::String());
        const auto* details = beat->getChildByName ("DrumDetails");
        ASSERT_NE (details, nullptr);
        EXPECT_EQ (checkDrumLanes (*details, beatDrums), juce::String());
        EXPECT_EQ (kitDrums, beatDrums);

        const auto* sound = beat->getChildByName ("SoundDesign");
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->getNumAttributes(), 12);
        // reverbType is a position in the sorted list, so adding an impulse can shift it. With A,
        // C and D, index 1 is C; once B is added, 1 is B and C moves to 2. Comparing the stored
        // name catches such a stale index. An index outside the list gives an empty text.
        EXPECT_EQ (impulses[sound->getIntAttribute ("reverbType", -1)], sound->getStringAttribute ("reverbIRName"));
        EXPECT_EQ (sound->getIntAttribute ("swingDivision", -1), 2);
        EXPECT_EQ (sound->getDoubleAttribute ("playbackSpeed"), 1.0);

        // The pattern reads back to exactly what was written: within every limit, in the saver's form.
        const auto* patternXml = beat->getChildByName ("Pattern");
        ASSERT_NE (patternXml, nullptr);
        // The wrapper makes the bars one object that make_unique can put on the heap. The
        // reference taken below leads into it, so the pointer has to live as long.
        struct Bars
        {
            PatternXml::Bars bars;
        };
        const auto read = std::make_unique<Bars>();
        auto& pattern = read->bars;
        PatternXml::resetForLoad (pattern);
        PatternXml::read (*patternXml, pattern);
        juce::XmlElement again ("Pattern");
        PatternXml::write (again, pattern);
        // With false the order of the attributes counts too. A value that was clamped or replaced
        // on reading would come out different here.
        EXPECT_TRUE (again.isEquivalentTo (patternXml, false));

        if (name == "init")
        {
            EXPECT_EQ (countHits (pattern), 0);
            for (auto* attribute : { "punch", "grit", "bloom" })
                EXPECT_EQ (sound->getDoubleAttribute (attribute), 0.5) << attribute;
            for (auto* attribute : { "distress", "saturation", "flanger", "reverb", "swingAmount" })
                EXPECT_EQ (sound->getDoubleAttribute (attribute, -1.0), 0.0) << attribute;
            continue;
        }

        EXPECT_GT (countHits (pattern), 100);
        const auto folder = name.upToFirstOccurrenceOf ("/", false, false);
        EXPECT_TRUE (name.contains ("/"));
        if (folder != "Demo")
        {
            ++genreBeats;
            genres.insert (folder);
        }
    }

    EXPECT_GE (genreBeats, 12);
    EXPECT_GE (genres.size(), 5u);
    // The checks for init run only if the file turns up in the list, so its presence is tested
    // separately.
    EXPECT_TRUE (beatsFolder.getChildFile ("init.beat").existsAsFile());
}

TEST (ContentPresets, FactoryFilesAreTheBytesTheProgramsSaveWrites)
{
    // Each factory kit and beat, read back into a processor's state (raw values, exactly as the file
    // holds them), and saved under its own name: the program's save writes the same bytes.
    ScopedPresetsRoot root;
    // Declared after root, so root is set up before the processor is built and is destroyed after
    // it.
    PluginProcessor p;

    // Writes straight into the atomic behind a parameter, past any conversion to and from the
    // normalised range, because rounding there could change the last digits of the saved text. A
    // failed ASSERT leaves only the lambda.
    const auto setRaw = [&p] (const juce::String& id, float value) {
        auto* raw = p.parameters.getRawParameterValue (id);
        ASSERT_NE (raw, nullptr) << id;
        raw->store (value);
    };

    const auto setLanes = [&] (const juce::XmlElement& parent) {
        for (const auto* laneXml : childrenExactly (parent, "Lane"))
        {
            const int lane = laneXml->getIntAttribute ("index");
            ASSERT_TRUE (DrumConstants::isValidLane (lane));

            // The two tables run in parallel: entry i gives both the parameter's prefix, which
            // takes the lane number as its ending, and the attribute's name.
            for (int i = 0; i < PluginProcessor::NUM_DRUM_DETAILS; ++i)
                setRaw (PluginProcessor::DRUM_PARAM_PREFIXES[i] + juce::String (lane),
                        (float) laneXml->getDoubleAttribute (PluginProcessor::DRUM_DETAIL_ATTRIBUTES[i]));

            p.outputRouting[(size_t) lane] = laneXml->getIntAttribute ("output");
            p.sampleManager.setVariationNameOnly (lane, laneXml->getStringAttribute ("variation"));
        }
    };

    const auto expectSameBytes = [] (const juce::File& saved, const juce::File& factory) {
        // The files are compared as raw bytes, so line ends and number formatting count as well.
        // The text form is only used for the failure message.
        juce::MemoryBlock a, b;
        ASSERT_TRUE (saved.loadFileAsData (a));
        ASSERT_TRUE (factory.loadFileAsData (b));
        EXPECT_TRUE (a == b) << "saved:\n"
                             << a.toString() << "\nfactory:\n"
                             << b.toString();
    };

    const auto kitsFolder = getFactoryPresets().getChildFile ("Kits");
    const auto kits = findPresetFiles (kitsFolder, "*.kit");
    ASSERT_FALSE (kits.empty());

    for (const auto& file : kits)
    {
        const auto name = presetNameOf (file, kitsFolder);
        SCOPED_TRACE (name.toStdString());
        const auto kit = SafeXml::parseFile (file);
        ASSERT_NE (kit, nullptr);
        setLanes (*kit);

        ASSERT_TRUE (p.saveKit (name));
        expectSameBytes (p.currentKitFile.get(), file);
    }

    const auto beatsFolder = getFactoryPresets().getChildFile ("Beats");
    const auto beats = findPresetFiles (beatsFolder, "*.beat");
    ASSERT_FALSE (beats.empty());

    for (const auto& file : beats)
    {
        SCOPED_TRACE (presetNameOf (file, beatsFolder).toStdString());
        const auto beat = SafeXml::parseFile (file);
        ASSERT_NE (beat, nullptr);

        const auto* sound = beat->getChildByName ("SoundDesign");
        const auto* details = beat->getChildByName ("DrumDetails");
        const auto* patternXml = beat->getChildByName ("Pattern");
        ASSERT_TRUE (sound != nullptr && details != nullptr && patternXml != nullptr);

        // For these seven the parameter and the attribute share a name. The values below are set
        // apart because they are whole numbers, are no parameters, or go by another name: swing
        // comes from swingAmount.
        for (auto* id : { "punch", "grit", "bloom", "distress", "saturation", "flanger", "reverb" })
            setRaw (id, (float) sound->getDoubleAttribute (id));
        setRaw ("reverbType", (float) sound->getIntAttribute ("reverbType"));
        setRaw ("swing", (float) sound->getDoubleAttribute ("swingAmount"));
        p.swingDivision = sound->getIntAttribute ("swingDivision");
        p.playbackSpeed = (float) sound->getDoubleAttribute ("playbackSpeed");
        setLanes (*details);
        // One processor takes all beats in turn, so the pattern is reset before each read;
        // otherwise hits of the beat before could remain and be saved.
        PatternXml::resetForLoad (p.pattern);
        PatternXml::read (*patternXml, p.pattern);
        p.currentKitName = beat->getStringAttribute ("kit");

        ASSERT_TRUE (p.saveBeat (beat->getStringAttribute ("name")));
        expectSameBytes (p.currentBeatFile.get(), file);
    }
}

TEST (ContentPresets, TheDefaultBeatExistsWithItsKit)
{
    DevSettings settings;
    // The name comes from the embedded settings and not from this test, so changing it there
    // without a matching file fails here.
    settings.initializeFromTexts (resourceText ("dev_settings_xml"), {});
    const auto defaultBeat = settings.getDefaultBeat();
    ASSERT_TRUE (defaultBeat.isNotEmpty());

    // The start-up load finds it by its base name wherever it lies under "Beats"; exactly one file has it.
    const auto beatsFolder = getFactoryPresets().getChildFile ("Beats");
    std::vector<juce::File> matches;
    for (const auto& file : findPresetFiles (beatsFolder, "*.beat"))
        if (file.getFileNameWithoutExtension() == defaultBeat)
            matches.push_back (file);
    // Stops here unless there is exactly one, as front() needs an entry and a second match would
    // make the name ambiguous.
    ASSERT_EQ (matches.size(), 1u);
    EXPECT_EQ (presetNameOf (matches.front(), beatsFolder), "Demo/" + defaultBeat);

    const auto beat = SafeXml::parseFile (matches.front());
    ASSERT_NE (beat, nullptr);
    EXPECT_TRUE (getFactoryPresets().getChildFile ("Kits").getChildFile (beat->getStringAttribute ("kit") + ".kit").existsAsFile());
}
