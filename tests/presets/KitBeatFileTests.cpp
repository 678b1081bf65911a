/*
 * Runs the processor's beat and kit file handling against a real folder and checks the result in
 * files and in live state. Tests either save through the processor and inspect the XML, or write
 * XML by hand, load it and read back parameters, pattern, variation names, current names, modified
 * flags and listener events. The fixture's processor is shared by all steps of one test, so loops
 * put the state back to known values before each round. Helpers hold the fixed golden state, the
 * random beats and the exact comparison used by the round trip.
 */
#include <gtest/gtest.h>

#include "presets/PatternXml.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetXml.h"
#include "support/ParameterAccess.h"
#include "common/SafeXml.h"
#include "support/ScopedPresetsRoot.h"

#include <memory>

namespace
{
using StateChangeType = PluginProcessor::StateChangeType;

// Keeps the change types in the order they arrive, so a test can compare the whole sequence, an
// empty one included. Tests register a local object by address, so it has to be removed again
// before it goes out of scope.
struct RecordingListener final : PluginProcessor::StateListener
{
    void stateChanged (StateChangeType type) override { received.push_back (type); }
    std::vector<StateChangeType> received;
};

juce::String variation (PluginProcessor& p, int lane)
{
    return p.sampleManager.getCurrentVariationName (lane);
}

// The reference folder is a sibling of the test data folder, not a child: with test data in
// "x/data", "golden.kit" resolves to "x/reference/golden.kit".
juce::File referenceFile (const char* name)
{
    return juce::File (ZORV_TEST_DATA_DIR).getSiblingFile ("reference").getChildFile (name);
}

/** A processor in a presets root of its own. */
class KitBeatFiles : public ::testing::Test
{
protected:
    /** Writes text as a beat file under "Beats" and loads it by name. */
    bool loadBeatText (const juce::String& name, const juce::String& text)
    {
        const auto file = p.getBeatsDirectory().getChildFile (name + ".beat");
        file.getParentDirectory().createDirectory();
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function returning bool. Reusing a name replaces the earlier text, which the
        // looping tests depend on.
        EXPECT_TRUE (file.replaceWithText (text));
        return p.loadBeat (name);
    }

    void writeKitText (const juce::String& name, const juce::String& text)
    {
        const auto file = p.getKitsDirectory().getChildFile (name + ".kit");
        file.getParentDirectory().createDirectory();
        // A failure here leaves only this helper; the calling test carries on.
        ASSERT_TRUE (file.replaceWithText (text));
    }

    /** Every file under the folder, as paths relative to it. */
    static juce::StringArray filesUnder (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (folder));
        // A directory scan promises no order, so the names are sorted to make two listings
        // comparable with a plain equality check.
        names.sort (false);
        return names;
    }

    // Declared before the processor so that it is constructed first and destroyed last; the
    // processor then lives entirely within the test's own root.
    ScopedPresetsRoot root;
    PluginProcessor p;
};

//==============================================================================
/** The state the golden files were written from. */
void setGoldenState (PluginProcessor& p)
{
    // Begins from the empty pattern that a load also begins from, so steps not set below have
    // known values and a new processor's own defaults cannot reach the golden bytes.
    PatternXml::resetForLoad (p.pattern);

    // Lane 3 gets an empty name so that the files also cover a lane without a variation.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        p.sampleManager.setVariationNameOnly (lane, lane == 3 ? juce::String() : "Var " + juce::String (lane));
    // The ampersand and the quotes must be escaped in an XML attribute, so this name pins down the
    // escaping too.
    p.sampleManager.setVariationNameOnly (0, "Big & \"Loud\"");

    // 0.7 has no exact float form while 0.125 below has one, so both long and short number texts
    // end up in the files.
    setParam (p, "punch", 0.7f);
    setParam (p, "distress", 0.125f);
    setParam (p, "reverbType", 3.0f);
    setParam (p, "pan_4", -0.33f);
    setParam (p, "eqHiFreq_9", 0.9484f);
    p.setSwingAmount (0.25f);
    p.swingDivision = 1;
    p.playbackSpeed = 0.5f;
    p.outputRouting[5].store (3);
    // The marker for a kit that was not found belongs to the displayed name only: the saved beat
    // must say kit="Rock/Heavy" without it.
    p.currentKitName = juce::String ("Rock/Heavy (missing)");

    auto& lane0 = p.pattern[0].lanes[0];
    lane0.numSteps = 16;
    lane0.steps[0][0].velocity = 1.0f;
    lane0.numSubsteps[4] = 2;
    lane0.steps[4][0].velocity = 0.5f;
    lane0.steps[4][1].velocity = 0.25f;
    lane0.steps[4][1].feel = -0.3f;
    // An articulation with no hit, which is still enough for the step to be written.
    p.pattern[0].lanes[1].articulation[2] = 1;
    // The last bar, lane, step and substep, with velocity left at 0: a tune value alone must keep
    // the substep in the file.
    p.pattern[7].lanes[9].steps[15][3].tune = 0.1f;
}

// Compares raw bytes rather than parsed XML, so line endings, attribute order and number
// formatting all count. Changing the writer's output on purpose therefore means replacing the
// golden file as well.
void expectMatchesGolden (const juce::File& written, const char* goldenName)
{
    const auto golden = referenceFile (goldenName);
    juce::MemoryBlock actual;
    ASSERT_TRUE (written.loadFileAsData (actual));

    if (! golden.existsAsFile())
    {
        // With no golden file present, the current output becomes one, but the test still fails,
        // so new bytes are not accepted unseen. The next run compares against them.
        golden.replaceWithData (actual.getData(), actual.getSize());
        FAIL() << "wrote " << golden.getFullPathName() << ": check it and add it to the repository";
    }

    juce::MemoryBlock expected;
    ASSERT_TRUE (golden.loadFileAsData (expected));
    EXPECT_TRUE (actual == expected) << "differs from " << goldenName << ":\n"
                                     << actual.toString();
}

TEST_F (KitBeatFiles, BeatAndKitFilesMatchTheGoldenBytes)
{
    setGoldenState (p);

    // The beat is saved before the kit because saveKit sets the current kit name to "Rock/Heavy";
    // in the other order the "(missing)" suffix would be gone before the beat writer had to strip
    // it.
    ASSERT_TRUE (p.saveBeat ("Golden"));
    const auto beatFile = p.getBeatsDirectory().getChildFile ("User Beats/Golden.beat");
    const auto beatText = beatFile.loadFileAsString();

    // The framework's text form and number text, whatever the golden bytes say.
    EXPECT_TRUE (beatText.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Beat name=\"Golden\" kit=\"Rock/Heavy\">\r\n"));
    // The float nearest to 0.7 is 0.69999998807907104..., and it is written as a double with 15
    // significant digits.
    EXPECT_TRUE (beatText.contains ("punch=\"0.699999988079071\""));
    // The reverb type is stored as both index and name. The name matters on loading, where a known
    // one overrides the index.
    EXPECT_TRUE (beatText.contains ("reverbType=\"3\" reverbIRName=\"Plate\""));
    EXPECT_TRUE (beatText.contains ("swingDivision=\"1\""));
    // Once the CRLF pairs are taken out no line feed may remain, which proves that no line ends in
    // a bare one.
    EXPECT_FALSE (beatText.replace ("\r\n", "").contains ("\n"));
    expectMatchesGolden (beatFile, "golden.beat");

    ASSERT_TRUE (p.saveKit ("Rock/Heavy"));
    const auto kitFile = p.getKitsDirectory().getChildFile ("Rock/Heavy.kit");
    EXPECT_TRUE (kitFile.loadFileAsString().contains ("output=\"3\""));
    expectMatchesGolden (kitFile, "golden.kit");
}

//==============================================================================
void randomiseBeat (PluginProcessor& p, juce::Random& rng)
{
    // All values come from the passed generator, so a failing seed reproduces the same beat. They
    // also stay inside the limits the loader applies, since a value that gets limited on loading
    // could not come back unchanged.
    for (const auto* id : { "punch", "grit", "bloom", "distress", "saturation", "flanger", "reverb" })
        setParam (p, id, rng.nextFloat());

    // Gives 0 to 8, and 8 is the highest type the loader accepts.
    setParam (p, "reverbType", (float) rng.nextInt (9));
    p.setSwingAmount (rng.nextFloat());
    p.swingDivision = rng.nextInt (4);
    // Spans the loader's speed limits of 0.5 and 2.
    p.playbackSpeed = 0.5f + 1.5f * rng.nextFloat();

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        for (const auto* prefix : PluginProcessor::DRUM_PARAM_PREFIXES)
        {
            auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (prefix + juce::String (lane)));
            // This call takes a normalised value from 0 to 1, which the parameter maps to its own
            // range, so one random call suits parameters with different ranges.
            param->setValueNotifyingHost (rng.nextFloat());
        }

        p.sampleManager.setVariationNameOnly (lane, "V" + juce::String (rng.nextInt (1000)));
    }

    // About half the results are exactly 0 and the rest lie between -1 and 1, which mixes default
    // and changed values within the same step.
    const auto signedValue = [&rng] { return rng.nextBool() ? 0.0f : rng.nextFloat() * 2.0f - 1.0f; };

    for (auto& bar : p.pattern)
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            auto& lp = bar.lanes[lane];
            // 1 to 16 steps; 0 is avoided because the loader raises it to 1.
            lp.numSteps = 1 + rng.nextInt (16);

            // All sixteen steps and four substeps, also beyond the counts.
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                lp.numSubsteps[step] = 1 + rng.nextInt (4);
                // The bound is the lane's own number of articulations, as a higher index would be
                // lowered on loading.
                lp.articulation[step] = rng.nextInt (DrumConstants::NUM_LANE_ARTICULATIONS[lane]);

                for (auto& sub : lp.steps[step])
                {
                    // Not negative on purpose: a negative velocity with zero feel, spread and tune
                    // counts as empty, is not written, and would come back as 0.
                    sub.velocity = rng.nextBool() ? 0.0f : rng.nextFloat();
                    sub.feel = signedValue();
                    sub.spread = signedValue();
                    sub.tune = signedValue();
                }
            }
        }
}

// Floats are compared with EXPECT_EQ and not with a tolerance, so a value that loses even its last
// bit on the way through text fails.
void expectSameBeat (const PluginProcessor::BeatReference& a, const PluginProcessor::BeatReference& b)
{
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        EXPECT_EQ (a.variations[lane], b.variations[lane]);
        for (int i = 0; i < PluginProcessor::NUM_DRUM_DETAILS; ++i)
            EXPECT_EQ (a.drumDetails[lane][i], b.drumDetails[lane][i]) << lane << " " << i;
    }

    EXPECT_EQ (a.punch, b.punch);
    EXPECT_EQ (a.grit, b.grit);
    EXPECT_EQ (a.bloom, b.bloom);
    EXPECT_EQ (a.distress, b.distress);
    EXPECT_EQ (a.saturation, b.saturation);
    EXPECT_EQ (a.flanger, b.flanger);
    EXPECT_EQ (a.reverb, b.reverb);
    EXPECT_EQ (a.reverbType, b.reverbType);
    EXPECT_EQ (a.swing, b.swing);
    EXPECT_EQ (a.swingDivision, b.swingDivision);
    EXPECT_EQ (a.playbackSpeed, b.playbackSpeed);
    EXPECT_EQ (a.kitName, b.kitName);

    // Pattern differences are summed into one number. With 8 bars, 10 lanes, 16 steps and 4
    // substeps there are 5120 substeps, and one check for each could bury the log under failures.
    int differences = 0;
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            const auto& x = a.pattern[bar].lanes[lane];
            const auto& y = b.pattern[bar].lanes[lane];
            differences += x.numSteps.get() != y.numSteps.get();
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                differences += x.numSubsteps[step].get() != y.numSubsteps[step].get();
                differences += x.articulation[step].get() != y.articulation[step].get();
                for (int s = 0; s < DrumConstants::MAX_SUBSTEPS; ++s)
                    differences += x.steps[step][s] != y.steps[step][s];
            }
        }
    EXPECT_EQ (differences, 0);
}

// Saves a random beat, overwrites the live state with another one, loads the first back and
// compares the two references. The second randomising is essential: without it a load that did
// nothing would pass.
TEST_F (KitBeatFiles, SavedBeatsLoadBackExactly)
{
    for (int seed = 1; seed <= 4; ++seed)
    {
        juce::Random rng (seed);
        randomiseBeat (p, rng);
        // The kit has to exist on disk before the beat that names it is loaded, otherwise the
        // current kit name would end in "(missing)".
        ASSERT_TRUE (p.saveKit ("Rock/Heavy"));
        const juce::String name = "Round trip/Beat " + juce::String (seed);
        ASSERT_TRUE (p.saveBeat (name));

        // Saving refreshes the processor's reference. It is copied here because the capture
        // further down overwrites that same member.
        const auto saved = std::make_unique<PluginProcessor::BeatReference> (p.beatReference);

        // Everything different before the load.
        juce::Random other (seed + 100);
        randomiseBeat (p, other);
        p.currentKitName = juce::String ("Elsewhere");

        ASSERT_TRUE (p.loadBeat (name));
        EXPECT_EQ (p.currentBeatName.get(), name);
        EXPECT_EQ (p.currentBeatFile.get(), p.getBeatsDirectory().getChildFile (name + ".beat"));
        EXPECT_EQ (p.currentKitName.get(), "Rock/Heavy");
        EXPECT_FALSE (p.beatModified.load());
        EXPECT_FALSE (p.kitModified.load());
        EXPECT_FALSE (p.presetLoadInProgress.load());

        // Captures again from the live state, so the comparison covers what the load really put
        // into parameters and pattern, not a reference left from earlier.
        p.captureBeatReference();
        expectSameBeat (p.beatReference, *saved);
    }
}

//==============================================================================
TEST_F (KitBeatFiles, WriterKeepsOnlyStepsThatDifferFromEmpty)
{
    // After the reset, only the steps touched below can differ from empty.
    PatternXml::resetForLoad (p.pattern);
    auto& lane = p.pattern[3].lanes[2]; // hi hat: four articulations
    lane.numSteps = 8;
    lane.numSubsteps[1] = 2;           // count only
    lane.articulation[2] = 3;          // articulation only
    lane.steps[3][2].feel = 0.25f;     // velocity 0 but feel set
    lane.steps[4][0].velocity = -0.5f; // not set: velocity at or below 0, the rest 0
    lane.steps[5][3].velocity = 0.5f;  // a substep beyond the step's count
    lane.steps[15][1].velocity = 1.0f; // a step beyond the lane's count

    ASSERT_TRUE (p.saveBeat ("Writer"));
    auto xml = SafeXml::parseFile (p.getBeatsDirectory().getChildFile ("User Beats/Writer.beat"));
    ASSERT_NE (xml, nullptr);
    const auto* patternXml = xml->getChildByName ("Pattern");
    ASSERT_NE (patternXml, nullptr);

    // Bars and lanes are written in full and in index order even when they hold nothing; only
    // steps and substeps are filtered.
    ASSERT_EQ (patternXml->getNumChildElements(), 8);
    for (int bar = 0; bar < 8; ++bar)
    {
        const auto* barXml = patternXml->getChildElement (bar);
        EXPECT_EQ (barXml->getIntAttribute ("index"), bar);
        ASSERT_EQ (barXml->getNumChildElements(), 10);
        for (int l = 0; l < 10; ++l)
            EXPECT_TRUE (barXml->getChildElement (l)->hasAttribute ("numSteps"));
    }

    // What one written Step element must contain. The substeps list holds the index attributes of
    // its children, in order.
    struct Expected
    {
        int step, numSubsteps;
        const char* articulation; // null: attribute absent
        std::vector<int> substeps;
    };

    // Six steps are set above but only five appear: step 4 has nothing except a negative velocity,
    // which counts as empty. Step 5 keeps substep 3 although its count is 1, and step 15 is kept
    // although the lane plays 8 steps, so data beyond the counts survives a save.
    const Expected expected[] = {
        { 1, 2, nullptr, {} },
        { 2, 1, "3", {} },
        { 3, 1, nullptr, { 2 } },
        { 5, 1, nullptr, { 3 } },
        { 15, 1, nullptr, { 1 } },
    };

    const auto* laneXml = patternXml->getChildElement (3)->getChildElement (2);
    // Fatal, because the loop fetches children by position and would dereference null if one were
    // missing.
    ASSERT_EQ (laneXml->getNumChildElements(), (int) std::size (expected));

    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto& e = expected[i];
        const auto* stepXml = laneXml->getChildElement (i);
        EXPECT_EQ (stepXml->getIntAttribute ("index"), e.step);
        EXPECT_EQ (stepXml->getIntAttribute ("numSubsteps"), e.numSubsteps) << e.step;
        EXPECT_EQ (stepXml->hasAttribute ("articulation"), e.articulation != nullptr) << e.step;
        if (e.articulation != nullptr)
        {
            EXPECT_EQ (stepXml->getStringAttribute ("articulation"), e.articulation);
        }

        ASSERT_EQ (stepXml->getNumChildElements(), (int) e.substeps.size()) << e.step;
        for (size_t s = 0; s < e.substeps.size(); ++s)
        {
            const auto* sub = stepXml->getChildElement ((int) s);
            EXPECT_EQ (sub->getIntAttribute ("index"), e.substeps[s]);
            // A substep that is written at all carries all four values, zeros included.
            for (const auto* attr : { "velocity", "feel", "spread", "tune" })
                EXPECT_TRUE (sub->hasAttribute (attr)) << attr;
        }
    }

    // The empty lanes write no steps.
    EXPECT_EQ (patternXml->getChildElement (0)->getChildElement (0)->getNumChildElements(), 0);
}

//==============================================================================
TEST_F (KitBeatFiles, SoundDesignValuesAreLimitedAndDefaulted)
{
    // The attributes are pasted unchanged into a SoundDesign element; the other fields are the
    // state expected after the load.
    struct Case
    {
        const char* attributes;
        float punch, grit, reverbType, swing;
        int swingDivision;
        float playbackSpeed;
    };

    // Finite numbers outside a range move to the nearest limit (speed 4 becomes 2, swing 1.7
    // becomes 1), while "nan", "inf" and the overflowing "1e999" give the default. Text after a
    // number is dropped, so "1x" reads as 1. A speed of "abc" ends at the lower limit 0.5, not at
    // the default 1. "Plate" selects type 3 over the index 1, but "plate" does not match and
    // leaves 1 in force.
    const Case cases[] = {
        { "", 0.5f, 0.5f, 0, 0, 2, 1.0f },
        { R"(playbackSpeed="4" swingDivision="7" swingAmount="1.7")", 0.5f, 0.5f, 0, 1, 3, 2.0f },
        { R"(playbackSpeed="0.1" swingDivision="-3" swingAmount="-0.2")", 0.5f, 0.5f, 0, 0, 0, 0.5f },
        { R"(playbackSpeed="abc" swingDivision="1x")", 0.5f, 0.5f, 0, 0, 1, 0.5f },
        { R"(playbackSpeed="inf" swingAmount="nan")", 0.5f, 0.5f, 0, 0, 2, 1.0f },
        { R"(reverbType="1" reverbIRName="Plate")", 0.5f, 0.5f, 3, 0, 2, 1.0f },
        { R"(reverbType="1" reverbIRName="plate")", 0.5f, 0.5f, 1, 0, 2, 1.0f },
        { R"(reverbType="99")", 0.5f, 0.5f, 8, 0, 2, 1.0f },
        { R"(reverbType="-4" reverbIRName="")", 0.5f, 0.5f, 0, 0, 2, 1.0f },
        { R"(punch="nan" grit="1e999")", 0.5f, 0.5f, 0, 0, 2, 1.0f },
        { R"(punch="7" grit=" 0.25xyz")", 1.0f, 0.25f, 0, 0, 2, 1.0f },
    };

    for (const auto& c : cases)
    {
        // The starting values 0.9, 5, 0.6 and 1.5 are expected in no case, so an absent attribute
        // must really write its default and cannot pass by leaving the old value in place.
        setParam (p, "punch", 0.9f);
        setParam (p, "grit", 0.9f);
        setParam (p, "reverbType", 5.0f);
        p.setSwingAmount (0.6f);
        p.swingDivision = 0;
        p.playbackSpeed = 1.5f;

        ASSERT_TRUE (loadBeatText ("Sound", juce::String ("<Beat><SoundDesign ") + c.attributes + "/></Beat>")) << c.attributes;
        EXPECT_FLOAT_EQ (rawParam (p, "punch"), c.punch) << c.attributes;
        EXPECT_FLOAT_EQ (rawParam (p, "grit"), c.grit) << c.attributes;
        EXPECT_EQ (rawParam (p, "reverbType"), c.reverbType) << c.attributes;
        EXPECT_FLOAT_EQ (rawParam (p, "swing"), c.swing) << c.attributes;
        EXPECT_EQ (p.swingDivision.get(), c.swingDivision) << c.attributes;
        EXPECT_FLOAT_EQ (p.playbackSpeed.get(), c.playbackSpeed) << c.attributes;
    }
}

// One file holds many odd elements at once. Numeric values out of range are limited, but elements
// with an index out of range are skipped, and element names below the sections must match in exact
// case.
TEST_F (KitBeatFiles, DrumDetailsAndPatternAreReadByTheirRules)
{
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        p.sampleManager.setVariationNameOnly (lane, "Old");
    setParam (p, "pan_3", -0.9f);
    setParam (p, "punch_3", 0.1f);
    setParam (p, "punch_5", 0.2f);
    // Routing is set to 2 and the file says 7, so reading the output attribute by mistake would
    // show.
    p.outputRouting[3].store (2);
    // A leftover hit and articulation in a bar the file does not mention, to prove that the reset
    // reaches the whole pattern and not just the listed bars.
    p.pattern[5].lanes[5].steps[5][0].velocity = 1.0f;
    p.pattern[5].lanes[5].articulation[5] = 2;

    ASSERT_TRUE (loadBeatText ("Rules", R"(<Beat>
      <DrumDetails>
        <Lane index="3" pan="0.5" output="7" variation="X"/>
        <Lane index="3" tune="0.25"/>
        <Lane index="12" punch="1" variation="Bad"/>
        <Lane index="-1" punch="1"/>
        <Lane punch="1"/>
        <lane index="5" punch="1" variation="Lower"/>
      </DrumDetails>
      <Pattern>
        <Bar index="0">
          <Lane index="0" numSteps="40"/>
          <Lane index="1" numSteps="0">
            <Step index="2" numSubsteps="9" articulation="7"/>
            <Step index="16" numSubsteps="3"/>
            <Step index="-1" numSubsteps="3"/>
            <Step index="3" numSubsteps="0"/>
          </Lane>
          <Lane index="2">
            <Step index="1"><Substep index="0" velocity="1.5" feel="-3" spread="nan" tune="0.5"/><Substep index="4" velocity="1"/></Step>
            <Step index="2"><substep index="0" velocity="1"/></Step>
          </Lane>
          <lane index="3" numSteps="3"/>
          <Lane index="4" numSteps="5"/>
          <Lane index="4" numSteps="6"/>
        </Bar>
        <bar index="1"><Lane index="0" numSteps="2"/></bar>
        <Bar index="8"><Lane index="0" numSteps="2"/></Bar>
      </Pattern>
    </Beat>)"));

    // Drum details: the later element for lane 3 wins, its absent values take their defaults
    // (pan's own default is 0), output is not read, an empty variation keeps the earlier one.
    EXPECT_FLOAT_EQ (rawParam (p, "pan_3"), 0.0f);
    EXPECT_FLOAT_EQ (rawParam (p, "tune_3"), 0.25f);
    EXPECT_FLOAT_EQ (rawParam (p, "punch_3"), 0.5f);
    EXPECT_EQ (p.outputRouting[3].load(), 2);
    EXPECT_EQ (variation (p, 3), "X");
    // The lowercase element is not matched, so lane 5 counts as unlisted. Unlisted lanes keep
    // their values; defaults apply only to attributes absent from a lane that is listed.
    EXPECT_FLOAT_EQ (rawParam (p, "punch_5"), 0.2f);
    EXPECT_EQ (variation (p, 5), "Old");

    const auto& bar0 = p.pattern[0].lanes;
    // 40 steps are limited to 16, and on the next lane 0 is raised to 1.
    EXPECT_EQ (bar0[0].numSteps.get(), 16);
    EXPECT_EQ (bar0[1].numSteps.get(), 1);
    // A count of 9 becomes 4, the number of substeps a step can hold.
    EXPECT_EQ (bar0[1].numSubsteps[2].get(), 4);
    EXPECT_EQ (bar0[1].articulation[2].get(), 2); // within the snare's three articulations
    EXPECT_EQ (bar0[1].numSubsteps[3].get(), 1);
    // Steps 16 and -1 are dropped rather than moved to the nearest valid index; had they been
    // moved, steps 15 and 0 would now have 3 substeps.
    EXPECT_EQ (bar0[1].numSubsteps[15].get(), 1);
    EXPECT_EQ (bar0[1].numSubsteps[0].get(), 1);
    // A listed lane without numSteps gets the default of 8.
    EXPECT_EQ (bar0[2].numSteps.get(), 8);
    // Velocity 1.5 is limited to 1 and feel -3 to -1, while a spread of "nan" falls back to 0. The
    // substep with index 4 lies past the last valid index 3 and is ignored.
    EXPECT_FLOAT_EQ (bar0[2].steps[1][0].velocity.get(), 1.0f);
    EXPECT_FLOAT_EQ (bar0[2].steps[1][0].feel.get(), -1.0f);
    EXPECT_FLOAT_EQ (bar0[2].steps[1][0].spread.get(), 0.0f);
    EXPECT_FLOAT_EQ (bar0[2].steps[1][0].tune.get(), 0.5f);
    EXPECT_FLOAT_EQ (bar0[2].steps[2][0].velocity.get(), 0.0f);
    EXPECT_EQ (bar0[3].numSteps.get(), 8);
    // Of two elements for the same lane the later one decides: 5 is replaced by 6.
    EXPECT_EQ (bar0[4].numSteps.get(), 6);
    EXPECT_EQ (p.pattern[1].lanes[0].numSteps.get(), 8);

    // Reset for the load: articulation 0, not the lane's default, and no hits left over.
    EXPECT_EQ (p.pattern[5].lanes[5].articulation[5].get(), 0);
    EXPECT_EQ (p.pattern[5].lanes[1].articulation[0].get(), 0);
    EXPECT_FLOAT_EQ (p.pattern[5].lanes[5].steps[5][0].velocity.get(), 0.0f);
}

// Sections follow the opposite rules to the elements inside them: their names match in any case,
// and of two the first counts. The later one is ignored, not merged.
TEST_F (KitBeatFiles, SectionsMatchIgnoringCaseAndTheFirstOneWins)
{
    ASSERT_TRUE (loadBeatText ("Case", R"(<beat>
      <SOUNDDESIGN punch="0.2"/><SoundDesign punch="0.9"/>
      <drumDetails><Lane index="0" pan="0.4"/></drumDetails><DrumDetails><Lane index="0" pan="-0.4"/></DrumDetails>
      <PATTERN><Bar index="0"><Lane index="0" numSteps="3"/></Bar></PATTERN>
      <Pattern><Bar index="0"><Lane index="0" numSteps="5"/></Bar></Pattern>
    </beat>)"));

    EXPECT_FLOAT_EQ (rawParam (p, "punch"), 0.2f);
    EXPECT_FLOAT_EQ (rawParam (p, "pan_0"), 0.4f);
    EXPECT_EQ (p.pattern[0].lanes[0].numSteps.get(), 3);
}

TEST_F (KitBeatFiles, BeatsThatCannotBeReadChangeNothing)
{
    p.currentBeatName = juce::String ("Kept");
    setParam (p, "punch", 0.9f);
    // A folder carrying a beat file's name: the path exists, but there is no file to read.
    p.getBeatsDirectory().getChildFile ("Folder.beat").createDirectory();

    EXPECT_FALSE (p.loadBeat ("Nowhere"));
    EXPECT_FALSE (p.loadBeat ("Folder"));
    EXPECT_FALSE (p.loadBeat ("../Kits/Anything"));
    EXPECT_FALSE (loadBeatText ("Garbage", "not xml at all <"));
    // Well-formed XML that is refused for its document type with an entity, so the kit name is
    // never built from an expansion.
    EXPECT_FALSE (loadBeatText ("Entity", "<!DOCTYPE Beat [<!ENTITY k \"Other\">]><Beat kit=\"&k;\"/>"));
    // 20000 nested elements have to end in an ordinary false; a parser that recurses for each
    // level could run out of stack.
    EXPECT_FALSE (loadBeatText ("Deep", "<Beat>" + juce::String::repeatedString ("<a>", 20000)));

    EXPECT_EQ (p.currentBeatName.get(), "Kept");
    EXPECT_FLOAT_EQ (rawParam (p, "punch"), 0.9f);
    // The in-progress flag must be down after failed loads as well as after successful ones.
    EXPECT_FALSE (p.presetLoadInProgress.load());

    // A beat without any section still loads: the pattern is reset and nothing else changes.
    p.pattern[0].lanes[0].numSteps = 3;
    ASSERT_TRUE (loadBeatText ("Empty", "<Beat/>"));
    EXPECT_EQ (p.pattern[0].lanes[0].numSteps.get(), 8);
    // An absent section leaves its parameters alone, unlike a SoundDesign element without
    // attributes, which would set punch to 0.5.
    EXPECT_FLOAT_EQ (rawParam (p, "punch"), 0.9f);
    EXPECT_EQ (p.currentBeatName.get(), "Empty");
}

//==============================================================================
TEST_F (KitBeatFiles, KitNamedByTheBeat)
{
    // Kit reading does not depend on the root element's name. Lane 10 is out of range, lane 2
    // names no variation, and the punch attribute is there to show that a kit load does not apply
    // it.
    writeKitText ("Rock/Heavy", R"(<Other name="Heavy"><Lane index="0" punch="0.1" variation="KitVar0"/>)"
                                R"(<Lane index="2"/><Lane index="10" variation="Bad"/><Lane index="1" variation="KitVar1"/></Other>)");
    writeKitText ("Broken", "<Kit><Lane");
    writeKitText ("Entity", R"(<!DOCTYPE Kit [<!ENTITY v "KitVar0">]><Kit><Lane index="0" variation="&v;"/></Kit>)");

    struct Case
    {
        const char* kit;
        const char* currentKitName;
        bool found, beatChangesLane1, kitModified;
    };

    // The kit is applied before the beat's own drum details: lane 1 first becomes "KitVar1", then
    // "BeatVar", and so differs from the kit and sets the flag. A kit found by its base name is
    // reported under its full relative name.
    const Case cases[] = {
        { "Rock/Heavy", "Rock/Heavy", true, false, false },
        { "Heavy", "Rock/Heavy", true, false, false },    // found by its base name
        { "Rock/Heavy", "Rock/Heavy", true, true, true }, // the beat's details move away from the kit
        // Missing kits: the flag is set, then recomputed against the kit reference like any load,
        // so it stays set when the beat's own details name other variations.
        { "Nope", "Nope (missing)", false, true, true },
        { "Nope", "Nope (missing)", false, false, false },
        { "Broken", "Broken (missing)", false, true, true },             // does not parse: missing too
        { "Entity", "Entity (missing)", false, true, true },             // refused (entities): missing too
        { "../Beats/Kit", "../Beats/Kit (missing)", false, true, true }, // never outside the kits folder
    };

    for (const auto& c : cases)
    {
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            p.sampleManager.setVariationNameOnly (lane, "Old");
        setParam (p, "punch_0", 0.7f);
        // Makes the "Old" state the kit reference. A missing kit leaves that reference in place,
        // so a beat without details matches it and ends unmodified, while "BeatVar" on lane 1 does
        // not.
        p.captureKitReference();

        RecordingListener listener;
        p.addStateListener (&listener);

        const juce::String details = c.beatChangesLane1 ? R"(<DrumDetails><Lane index="1" variation="BeatVar"/></DrumDetails>)"
                                                        : "";
        ASSERT_TRUE (loadBeatText ("KitBeat", juce::String ("<Beat kit=\"") + c.kit + "\">" + details + "</Beat>")) << c.kit;
        p.removeStateListener (&listener);

        EXPECT_EQ (p.currentKitName.get(), c.currentKitName);
        // For a missing kit the current file is empty, even though the name still shows what the
        // beat asked for.
        EXPECT_EQ (p.currentKitFile.get() != juce::File(), c.found) << c.kit;
        EXPECT_EQ (p.kitModified.load(), c.kitModified) << c.kit;

        // A kit load changes only the variations it lists.
        EXPECT_FLOAT_EQ (rawParam (p, "punch_0"), 0.7f);
        EXPECT_EQ (variation (p, 0), c.found ? "KitVar0" : "Old") << c.kit;
        EXPECT_EQ (variation (p, 1), c.beatChangesLane1 ? "BeatVar" : (c.found ? "KitVar1" : "Old")) << c.kit;
        EXPECT_EQ (variation (p, 2), "Old");

        // A kit that is found is announced on its own before the final event for the whole load; a
        // missing kit causes only the final one.
        const std::vector<StateChangeType> found { StateChangeType::kit, StateChangeType::everything };
        const std::vector<StateChangeType> missing { StateChangeType::everything };
        EXPECT_EQ (listener.received, c.found ? found : missing) << c.kit;
    }
}

// Loads the same beat under the four lock combinations. The kit lock covers the kit reference and
// the beat's drum details together, while the pattern is loaded under any lock.
TEST_F (KitBeatFiles, LocksKeepTheirPartsOfTheState)
{
    writeKitText ("Rock/Heavy", R"(<Kit><Lane index="0" variation="KitVar"/></Kit>)");
    const juce::String beat = R"(<Beat kit="Rock/Heavy">
      <SoundDesign punch="0.2" swingDivision="0"/>
      <DrumDetails><Lane index="1" pan="0.6" variation="BeatVar"/></DrumDetails>
      <Pattern><Bar index="0"><Lane index="0" numSteps="5"/></Bar></Pattern>
    </Beat>)";

    struct Case
    {
        bool soundDesignLocked, kitLocked, beatModified;
    };

    // With either lock set the live state no longer equals the file, so the freshly loaded beat
    // already counts as modified; only the fully unlocked load ends unmodified.
    for (const auto& c : { Case { false, false, false }, Case { true, false, true }, Case { false, true, true },
                           Case { true, true, true } })
    {
        const auto label = juce::String ("sound design locked ") + (c.soundDesignLocked ? "yes" : "no")
                           + ", kit locked " + (c.kitLocked ? "yes" : "no");
        // Set again each round because the previous load may have changed them, and chosen to
        // differ from the file so that a kept value can be told from a loaded one.
        setParam (p, "punch", 0.9f);
        setParam (p, "pan_1", -0.6f);
        p.swingDivision = 3;
        p.sampleManager.setVariationNameOnly (0, "Old0");
        p.sampleManager.setVariationNameOnly (1, "Old1");
        p.currentKitName = juce::String ("Before");
        p.kitModified.store (true);
        p.soundDesignLocked.store (c.soundDesignLocked);
        p.kitLocked.store (c.kitLocked);

        ASSERT_TRUE (loadBeatText ("Locked", beat)) << label;

        EXPECT_FLOAT_EQ (rawParam (p, "punch"), c.soundDesignLocked ? 0.9f : 0.2f) << label;
        EXPECT_EQ (p.swingDivision.get(), c.soundDesignLocked ? 3 : 0) << label;
        EXPECT_FLOAT_EQ (rawParam (p, "pan_1"), c.kitLocked ? -0.6f : 0.6f) << label;
        EXPECT_EQ (variation (p, 0), c.kitLocked ? "Old0" : "KitVar") << label;
        EXPECT_EQ (variation (p, 1), c.kitLocked ? "Old1" : "BeatVar") << label;
        EXPECT_EQ (p.currentKitName.get(), c.kitLocked ? "Before" : "Rock/Heavy") << label;
        EXPECT_EQ (p.pattern[0].lanes[0].numSteps.get(), 5) << label;
        EXPECT_EQ (p.beatModified.load(), c.beatModified) << label;

        // Unlocked, the kit flag is recomputed against the kit file (lane 1 moved away from it);
        // locked, it is left alone.
        EXPECT_TRUE (p.kitModified.load()) << label;
    }

    p.soundDesignLocked.store (false);
    p.kitLocked.store (false);
}

//==============================================================================
TEST_F (KitBeatFiles, SaveNamesFolderPartsAndRefusals)
{
    // One save request, the file it must produce and the name stored inside that file.
    struct Case
    {
        const char* name;
        const char* file; // relative to "Kits"; null: refused
        const char* nameAttribute;
    };

    // Characters such as ":", "*" and "?" are removed from the last part only: "c:d*e?" becomes
    // "cde", while the folder "C:Rock" keeps its colon. If nothing remains, as with "***" or
    // "Rock/", the save is refused, as are "." or ".." parts and absolute paths. A bare name goes
    // into "User Kits".
    const Case cases[] = {
        { "Rock/Heavy", "Rock/Heavy.kit", "Heavy" },
        { "Mine", "User Kits/Mine.kit", "Mine" },
        { "a/b/c:d*e?", "a/b/cde.kit", "cde" },
        { "Rock/", nullptr, nullptr },
        { "***", nullptr, nullptr },
        { "", nullptr, nullptr },
        { "../escape", nullptr, nullptr },
        { "Rock/../../x", nullptr, nullptr },
        { "/abs/kit", nullptr, nullptr },
        { "./here", nullptr, nullptr },
        { "~Drums/Heavy", "~Drums/Heavy.kit", "Heavy" }, // a name, not another user's home
        { "~/Heavy", "~/Heavy.kit", "Heavy" },
        { "C:Rock/Heavy", "C:Rock/Heavy.kit", "Heavy" },
        { "C:/Rock/Heavy", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        p.currentKitName = juce::String ("Before");
        p.kitModified.store (true);
        // Lists the whole presets root and not just the kits folder, so a file that landed next to
        // that folder would be noticed too.
        const auto before = filesUnder (root.getFolder());

        const bool saved = p.saveKit (c.name);
        EXPECT_EQ (saved, c.file != nullptr) << c.name;

        if (c.file == nullptr)
        {
            EXPECT_EQ (filesUnder (root.getFolder()), before) << c.name;
            EXPECT_EQ (p.currentKitName.get(), "Before");
            EXPECT_TRUE (p.kitModified.load());
            continue;
        }

        // Joined by hand: the framework would take "~..." as a home folder.
        const juce::File file (p.getKitsDirectory().getFullPathName() + "/" + c.file);
        auto xml = SafeXml::parseFile (file);
        ASSERT_NE (xml, nullptr) << c.name;
        EXPECT_EQ (xml->getTagName(), "Kit");
        EXPECT_EQ (xml->getStringAttribute ("name"), c.nameAttribute);
        EXPECT_EQ (xml->getNumChildElements(), 10);
        EXPECT_EQ (p.currentKitFile.get(), file);
        // Cuts off ".kit": for "Mine" the current name becomes "User Kits/Mine", including the
        // folder that was added.
        EXPECT_EQ (p.currentKitName.get(), juce::String (c.file).dropLastCharacters (4));
        EXPECT_FALSE (p.kitModified.load());
    }

    // A beat saved under a bare name goes to "User Beats" and keeps the name as given.
    RecordingListener listener;
    p.addStateListener (&listener);
    p.beatModified.store (true);
    p.kitModified.store (true);
    // The beat file loses the colon but its name attribute keeps it, unlike a kit, whose attribute
    // holds the cleaned name. Saving a beat also clears the kit's modified flag and sends a single
    // event.
    ASSERT_TRUE (p.saveBeat ("Groove: take 2"));
    p.removeStateListener (&listener);

    const auto beatFile = p.getBeatsDirectory().getChildFile ("User Beats/Groove take 2.beat");
    auto beatXml = SafeXml::parseFile (beatFile);
    ASSERT_NE (beatXml, nullptr);
    EXPECT_EQ (beatXml->getStringAttribute ("name"), "Groove: take 2");
    EXPECT_EQ (p.currentBeatName.get(), "User Beats/Groove take 2");
    EXPECT_EQ (p.currentBeatFile.get(), beatFile);
    EXPECT_FALSE (p.beatModified.load());
    EXPECT_FALSE (p.kitModified.load());
    EXPECT_EQ (listener.received, std::vector<StateChangeType> { StateChangeType::everything });

    EXPECT_FALSE (p.saveBeat ("Live/"));
    EXPECT_FALSE (p.saveBeat ("../../outside"));
}

// Covers kits and beats whose names look like home folders or drives: finding, listing, loading
// and saving must all treat them as plain names inside the presets folders.
TEST_F (KitBeatFiles, NamesStartingWithATildeOrADriveLetterLoad)
{
    // Files the user put there by hand; the framework reads such names as absolute paths.
    const auto fileIn = [] (const juce::File& folder, const juce::String& relative) {
        // Joined as text so that the path begins with the real folder and the tilde or drive
        // letter ends up in the middle, where it has no special meaning.
        const juce::File file (folder.getFullPathName() + "/" + relative);
        // "~/Inner" needs a folder that is literally called "~", so the parent is created first.
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        return file;
    };

    for (const juce::String kitName : { "~Top", "~/Inner", "C:Kick" })
    {
        // Adds the current name to the failure messages, as the checks below do not print which
        // round they belong to.
        SCOPED_TRACE (kitName);
        const auto kitFile = fileIn (p.getKitsDirectory(), kitName + ".kit");
        ASSERT_TRUE (kitFile.replaceWithText ("<Kit><Lane index='2' variation='Brush'/></Kit>"));
        const auto beatName = kitName + " Groove";
        const auto beatFile = fileIn (p.getBeatsDirectory(), beatName + ".beat");
        ASSERT_TRUE (beatFile.replaceWithText ("<Beat kit='" + kitName + "'/>"));

        EXPECT_EQ (PluginProcessor::findKitFile (p.getKitsDirectory(), kitName), kitFile);
        EXPECT_TRUE (p.getAvailableKits().contains (kitName));
        EXPECT_TRUE (p.getAvailableBeats().contains (beatName));

        ASSERT_TRUE (p.loadBeat (beatName));
        EXPECT_EQ (p.currentBeatName.get(), beatName);
        EXPECT_EQ (p.currentBeatFile.get(), beatFile);
        EXPECT_EQ (p.currentKitName.get(), kitName);
        EXPECT_EQ (p.currentKitFile.get(), kitFile);
        // Shows that the kit file was really read, since the name and path alone could be right
        // without its contents being applied.
        EXPECT_EQ (variation (p, 2), "Brush");

        // Saved under the same kind of name, it loads back from inside the folder.
        ASSERT_TRUE (p.saveBeat (kitName + "/Saved"));
        ASSERT_TRUE (p.loadBeat (kitName + "/Saved"));
        EXPECT_TRUE (p.currentBeatFile.get().isAChildOf (p.getBeatsDirectory()));
    }
}

// A failed save must leave names and flags as they were and send no event, so unsaved work still
// shows as modified.
TEST_F (KitBeatFiles, FailedSavesChangeNothing)
{
    // A file where the sub-folder should be: the target's folder cannot be made.
    p.getBeatsDirectory().createDirectory();
    // Bare names are saved under "User Beats" and "User Kits", so a plain file at each of those
    // paths blocks both saves below.
    p.getBeatsDirectory().getChildFile ("User Beats").replaceWithText ("in the way");
    p.getKitsDirectory().createDirectory();
    p.getKitsDirectory().getChildFile ("User Kits").replaceWithText ("in the way");

    p.currentBeatName = juce::String ("Kept");
    p.currentKitName = juce::String ("Kept kit");
    p.beatModified.store (true);
    p.kitModified.store (true);

    RecordingListener listener;
    p.addStateListener (&listener);
    EXPECT_FALSE (p.saveBeat ("Blocked"));
    EXPECT_FALSE (p.saveKit ("Blocked"));
    p.removeStateListener (&listener);

    EXPECT_EQ (p.currentBeatName.get(), "Kept");
    EXPECT_EQ (p.currentKitName.get(), "Kept kit");
    EXPECT_TRUE (p.beatModified.load());
    EXPECT_TRUE (p.kitModified.load());
    EXPECT_TRUE (listener.received.empty());
}

// Tests the kit reader directly, without a processor, so the rules for skipping lanes are visible
// apart from their effect on the state.
TEST (KitReadingRule, LanesWithAValidIndexInFileOrder)
{
    auto xml = SafeXml::parse (R"(<Whatever name="x"><Lane index="0" variation="A"/><Lane index="10" variation="B"/>)"
                               R"(<Lane index="-1" variation="C"/><Lane variation="D"/><Lane index="3"/>)"
                               R"(<lane index="4" variation="E"/><Lane index="0" variation="F"/><Lane index="9x" variation="G"/></Whatever>)");
    ASSERT_NE (xml, nullptr);

    // Lane 10, lane -1, the lane without an index and the lowercase element are skipped. Lane 3
    // stays with an empty name, "9x" reads as 9, and both entries for lane 0 are returned in file
    // order: the reader does not merge duplicates, which leaves them to its caller.
    const std::vector<std::pair<int, juce::String>> expected { { 0, "A" }, { 3, "" }, { 0, "F" }, { 9, "G" } };
    EXPECT_EQ (PresetXml::readKitLanes (*xml), expected);
}
} // namespace
