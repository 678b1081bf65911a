/*
 * Checks how a PluginProcessor tells that the live kit or beat has drifted from a stored
 * reference. The fixture puts the processor in a known state and captures both references; a test
 * then edits live fields, runs a check and reads beatModified or kitModified. The order matters,
 * because the flags show the outcome of the last check and not of the last edit. The locked-load
 * tests change the reference from XML instead of the live state, and the last test runs captures
 * and checks on two threads at once.
 */
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/ParameterAccess.h"
#include "common/SafeXml.h"
#include "support/ScopedPresetsRoot.h"

#include <atomic>
#include <functional>
#include <thread>

namespace
{
/** A processor with a kit and a beat of its own, both references just taken: nothing modified. */
class ChangeTracking : public ::testing::Test
{
protected:
    // The values set here are repeated as literals further down: the restores go back to "Var7",
    // "Rock/Heavy", 0.8 and reverb type 2, and the XML cases name punch 0.3 and pan -0.25. Change
    // one here and those must change too.
    void SetUp() override
    {
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            p.sampleManager.setVariationNameOnly (lane, "Var" + juce::String (lane));

        p.currentKitName = juce::String ("Rock/Heavy");
        setParam (p, "punch", 0.3f);
        setParam (p, "pan_4", -0.25f);
        setParam (p, "reverbType", 2.0f);
        p.pattern[2].lanes[5].steps[3][0].velocity = 0.8f;

        // The captures come after the edits above so that the references hold these values. The
        // checks then refresh the flags, and the asserts stop a test whose starting point is
        // already marked as modified.
        p.captureKitReference();
        p.captureBeatReference();
        recheck();
        ASSERT_FALSE (p.beatModified.load());
        ASSERT_FALSE (p.kitModified.load());
    }

    void recheck()
    {
        p.checkKitModified();
        p.checkBeatModified();
    }

    /** Loads a beat's root into the reference as a load that kept locked parts does. */
    void correctFromXml (const juce::String& text)
    {
        auto xml = SafeXml::parse (text);
        // A failed ASSERT returns from this helper only, so the calling test would go on with the
        // flag its previous check left.
        ASSERT_NE (xml, nullptr);
        // The full capture first makes the reference equal to the live state and drops corrections
        // from an earlier call. The XML then overwrites just the parts whose lock is on, so a
        // modified beat afterwards can only come from the file.
        p.captureBeatReference();
        p.captureBeatReferenceFromXml (*xml);
        p.checkBeatModified();
    }

    // Members are built in this order and destroyed in reverse, so the presets root is in place
    // before the processor's constructor runs and lasts until its destructor is done.
    ScopedPresetsRoot root;
    PluginProcessor p;
};

// One row of the edit table. change must push a field past the tolerance, while restore need only
// bring it back within it. The label names the row in a failure message.
struct Edit
{
    const char* label;
    std::function<void (PluginProcessor&)> change, restore;
};

/** Each tracked parameter: moved -> modified; back to within 1e-6 -> not modified. */
TEST_F (ChangeTracking, EveryTrackedParameterMarksTheBeatAndRestoringClearsIt)
{
    juce::StringArray ids { "punch", "grit", "bloom", "distress", "saturation", "flanger", "reverb", "swing" };

    // The first, a middle and the last lane stand for the ten. Lane 4 is also the one whose pan
    // the fixture moved off its default.
    for (int lane : { 0, 4, 9 })
        for (const auto* prefix : PluginProcessor::DRUM_PARAM_PREFIXES)
            ids.add (prefix + juce::String (lane));

    for (const auto& id : ids)
    {
        const float original = rawParam (p, id);
        // Steps towards the middle so that the value stays in range: punch 0.3 goes to 0.55, and
        // pan_4 at -0.25 goes to 0.
        const float moved = original > 0.5f ? original - 0.25f : original + 0.25f;

        setParam (p, id, moved);
        p.checkBeatModified();
        EXPECT_TRUE (p.beatModified.load()) << id;

        // Values within 1e-6 compare equal.
        setParam (p, id, original + 4.0e-7f);
        p.checkBeatModified();
        // The message prints the difference as stored, since a float near 0.3 can't hold exactly
        // 4e-7 more.
        EXPECT_FALSE (p.beatModified.load()) << id << " " << rawParam (p, id) - original;

        // Goes back to the exact value, so the small offset isn't still there when the next
        // parameter is tested.
        setParam (p, id, original);
    }

    // The reverb type takes whole numbers here, so it is moved from 2 to 5 and back instead of by
    // a quarter.
    setParam (p, "reverbType", 5.0f);
    p.checkBeatModified();
    EXPECT_TRUE (p.beatModified.load());
    setParam (p, "reverbType", 2.0f);
    p.checkBeatModified();
    EXPECT_FALSE (p.beatModified.load());
}

// The rows pick different bars, lanes, steps and substeps, so a comparison that stops early misses
// at least one. Steps 12 and 14 count although the lanes play fewer steps. Some restores stop just
// short of the old value: a tune of 1e-5 against 0 is a change, 1e-6 is not.
TEST_F (ChangeTracking, BeatFieldsAndEveryCornerOfThePattern)
{
    const Edit edits[] = {
        { "kit name, letter case only",
          [] (PluginProcessor& q) { q.currentKitName = juce::String ("rock/heavy"); },
          [] (PluginProcessor& q) { q.currentKitName = juce::String ("Rock/Heavy"); } },
        { "lane variation",
          [] (PluginProcessor& q) { q.sampleManager.setVariationNameOnly (7, "Other"); },
          [] (PluginProcessor& q) { q.sampleManager.setVariationNameOnly (7, "Var7"); } },
        { "swing division",
          [] (PluginProcessor& q) { q.swingDivision = 3; },
          [] (PluginProcessor& q) { q.swingDivision = 2; } },
        { "playback speed",
          [] (PluginProcessor& q) { q.playbackSpeed = 2.0f; },
          [] (PluginProcessor& q) { q.playbackSpeed = 1.0f + 5.0e-7f; } },
        { "step count",
          [] (PluginProcessor& q) { q.pattern[0].lanes[0].numSteps = 16; },
          [] (PluginProcessor& q) { q.pattern[0].lanes[0].numSteps = 8; } },
        { "substep count beyond the step count",
          [] (PluginProcessor& q) { q.pattern[3].lanes[2].numSubsteps[12] = 4; },
          [] (PluginProcessor& q) { q.pattern[3].lanes[2].numSubsteps[12] = 1; } },
        { "articulation",
          [] (PluginProcessor& q) { q.pattern[1].lanes[1].articulation[0] = 1; },
          [] (PluginProcessor& q) { q.pattern[1].lanes[1].articulation[0] = DrumConstants::DEFAULT_ARTICULATIONS[1]; } },
        { "hit beyond the step count",
          [] (PluginProcessor& q) { q.pattern[0].lanes[3].steps[14][0].velocity = 1.0f; },
          [] (PluginProcessor& q) { q.pattern[0].lanes[3].steps[14][0].velocity = 0.0f; } },
        { "velocity",
          [] (PluginProcessor& q) { q.pattern[2].lanes[5].steps[3][0].velocity = 0.81f; },
          [] (PluginProcessor& q) { q.pattern[2].lanes[5].steps[3][0].velocity = 0.8f + 6.0e-7f; } },
        { "feel", [] (PluginProcessor& q) { q.pattern[4].lanes[6].steps[5][1].feel = -0.5f; },
          [] (PluginProcessor& q) { q.pattern[4].lanes[6].steps[5][1].feel = 0.0f; } },
        { "spread", [] (PluginProcessor& q) { q.pattern[5].lanes[7].steps[6][2].spread = 0.5f; },
          [] (PluginProcessor& q) { q.pattern[5].lanes[7].steps[6][2].spread = 0.0f; } },
        { "the very last value compared: bar 7 lane 9 step 15 substep 3 tune",
          [] (PluginProcessor& q) { q.pattern[7].lanes[9].steps[15][3].tune = 1.0e-5f; },
          [] (PluginProcessor& q) { q.pattern[7].lanes[9].steps[15][3].tune = 1.0e-6f; } },
    };

    // The rows share one processor and one reference. A restore that fails to match would
    // therefore also fail the second expectation of the rows after it.
    for (const auto& edit : edits)
    {
        edit.change (p);
        p.checkBeatModified();
        EXPECT_TRUE (p.beatModified.load()) << edit.label;

        edit.restore (p);
        p.checkBeatModified();
        EXPECT_FALSE (p.beatModified.load()) << edit.label;
    }
}

TEST_F (ChangeTracking, UntrackedFieldsNeverMarkTheBeat)
{
    setParam (p, "volume_3", 0.1f);
    setParam (p, "mute_3", 1.0f);
    // This is the parameter, not the pattern's numSteps field, which the beat does compare.
    setParam (p, "numSteps_3", 3.0f);
    setParam (p, "masterVolume", 0.9f);
    setParam (p, "masterTune", 0.4f);
    setParam (p, "masterPan", -0.4f);
    p.outputRouting[3].store (4);
    p.currentBeatName = juce::String ("Something else");
    p.laneStepType[2] = 3;

    // One check covers the whole batch, so a failure tells that some field above is tracked but
    // not which one.
    recheck();
    EXPECT_FALSE (p.beatModified.load());
    EXPECT_FALSE (p.kitModified.load());
}

TEST_F (ChangeTracking, KitFollowsVariationNamesExactly)
{
    // Differs from "Var9" in letter case alone, which must already count as another variation.
    p.sampleManager.setVariationNameOnly (9, "var9");
    p.checkKitModified();
    EXPECT_TRUE (p.kitModified.load());

    // Choosing the reference's variation again clears the flag when no other lane differs.
    p.sampleManager.setVariationNameOnly (9, "Var9");
    p.checkKitModified();
    EXPECT_FALSE (p.kitModified.load());

    // Drum details are the beat's business, not the kit's; captures leave the flags alone.
    setParam (p, "punch_0", 0.9f);
    // A lane's variation belongs to the beat as well as the kit, so this marks both flags, and
    // punch_0 marks the beat too.
    p.sampleManager.setVariationNameOnly (0, "New");
    recheck();
    EXPECT_TRUE (p.kitModified.load());
    p.captureKitReference();
    p.captureBeatReference();
    EXPECT_TRUE (p.kitModified.load());
    EXPECT_TRUE (p.beatModified.load());
    recheck();
    EXPECT_FALSE (p.kitModified.load());
    EXPECT_FALSE (p.beatModified.load());
}

//==============================================================================
/** The correction after a load that kept locked parts: a file value within 0.01 of the kept one is
    recorded as the kept one. */
TEST_F (ChangeTracking, LockedLoadRecordsFileValuesBeyondTheTolerance)
{
    // keptPunch is the live value a locked load leaves in place and beat is what the file says.
    // modified is true when the file's value went into the reference and so differs from the live
    // one.
    struct Case
    {
        const char* label;
        bool soundDesignLocked, kitLocked;
        float keptPunch;
        const char* beat;
        bool modified;
    };

    // With punch kept at 0.505 and 0.5 in the file, the gap of 0.005 is within 0.01, so the
    // reference takes 0.505 and nothing differs. Kept at 0.52, the gap is 0.02, the reference
    // takes 0.5 and the beat counts as modified. In the impulse name rows punch matches, so the
    // result rests on the reverb type alone.
    const Case cases[] = {
        { "sound design locked, punch within 0.01", true, false, 0.505f,
          R"(<Beat kit="Rock/Heavy"><SoundDesign punch="0.5" reverbType="2"/></Beat>)", false },
        { "sound design locked, punch 0.02 away", true, false, 0.52f,
          R"(<Beat kit="Rock/Heavy"><SoundDesign punch="0.5" reverbType="2"/></Beat>)", true },
        { "absent punch reads as its default 0.5", true, false, 0.5f,
          R"(<Beat kit="Rock/Heavy"><sounddesign reverbType="2"/></Beat>)", false },
        { "non-finite punch reads as its default", true, false, 0.5f,
          R"(<Beat kit="Rock/Heavy"><SoundDesign punch="nan" reverbType="2"/></Beat>)", false },
        { "listed impulse name wins over the index", true, false, 0.3f,
          R"(<Beat kit="Rock/Heavy"><SoundDesign punch="0.3" reverbType="2" reverbIRName="Plate"/></Beat>)", true },
        { "unlisted impulse name falls back to the index", true, false, 0.3f,
          R"(<Beat kit="Rock/Heavy"><SoundDesign punch="0.3" reverbType="2" reverbIRName="Nowhere"/></Beat>)", false },
        { "unlocked sound design ignores the file", false, false, 0.9f,
          R"(<Beat kit="Other"><SoundDesign punch="0.1"/></Beat>)", false },
        { "kit locked, same kit and variations", false, true, 0.3f,
          R"(<Beat kit="Rock/Heavy"><DrumDetails><Lane index="4" pan="-0.25" variation="Var4"/></DrumDetails></Beat>)", false },
        { "kit locked, the file's kit name is recorded", false, true, 0.3f,
          R"(<Beat kit="Other"/>)", true },
        { "kit locked, no kit attribute: an empty kit name differs", false, true, 0.3f,
          R"(<Beat/>)", true },
        { "kit locked, another variation for a lane", false, true, 0.3f,
          R"(<Beat kit="Rock/Heavy"><DrumDetails><Lane index="2" variation="Other"/></DrumDetails></Beat>)", true },
        { "kit locked, lanes out of range or without index change nothing", false, true, 0.3f,
          R"(<Beat kit="Rock/Heavy"><DrumDetails><Lane index="10" variation="X"/><Lane index="-1" pan="1"/>)"
          R"(<Lane variation="Y"/><lane index="1" variation="Z"/></DrumDetails></Beat>)",
          false },
        { "both locked, small drift", true, true, 0.306f,
          R"(<Beat kit="Rock/Heavy"><SoundDesign punch="0.3" reverbType="2"/></Beat>)", false },
    };

    for (const auto& c : cases)
    {
        // The live punch and both locks must be set before the correction, which captures the one
        // and obeys the others. Each row sets all three, so nothing is inherited from the row
        // before.
        setParam (p, "punch", c.keptPunch);
        p.soundDesignLocked.store (c.soundDesignLocked);
        p.kitLocked.store (c.kitLocked);
        correctFromXml (c.beat);
        EXPECT_EQ (p.beatModified.load(), c.modified) << c.label;
    }
}

TEST_F (ChangeTracking, KitLockedLaneDetailsFollowTheToleranceRule)
{
    // Lane 4: the file's pan is 0.005 from the kept -0.25, its tune 0.5 from the kept 0; absent
    // details read as their defaults, which lane 4 holds.
    p.kitLocked.store (true);
    // Lane 4 is listed twice with the same values, so a repeated index must not change the result.
    correctFromXml (R"(<Beat kit="Rock/Heavy"><DrumDetails>)"
                    R"(<Lane index="4" pan="-0.245" variation="Var4"/><Lane index="4" pan="-0.245" variation="Var4"/>)"
                    R"(</DrumDetails></Beat>)");
    EXPECT_FALSE (p.beatModified.load());

    correctFromXml (R"(<Beat kit="Rock/Heavy"><DrumDetails><Lane index="4" pan="-0.25" tune="0.5" variation="Var4"/>)"
                    R"(</DrumDetails></Beat>)");
    EXPECT_TRUE (p.beatModified.load());

    // Swing, division and speed are never taken from the file.
    p.soundDesignLocked.store (true);
    // Punch and reverb type equal the fixture's values, which leaves the three swing and speed
    // attributes as the only possible difference.
    correctFromXml (R"(<Beat kit="Rock/Heavy"><SoundDesign punch="0.3" reverbType="2" swingAmount="0.9")"
                    R"( swingDivision="0" playbackSpeed="2"/></Beat>)");
    EXPECT_FALSE (p.beatModified.load());
}

//==============================================================================
/** The loader thread captures and corrects references while the message thread checks them. */
TEST (ChangeTrackingStress, CapturesOnOneThreadWhileAnotherChecks)
{
    ScopedPresetsRoot root;
    PluginProcessor p;
    auto beat = SafeXml::parse (R"(<Beat kit="K"><SoundDesign punch="0.4"/><DrumDetails><Lane index="1" variation="V"/>)"
                                R"(</DrumDetails></Beat>)");
    ASSERT_NE (beat, nullptr);

    // With both locks on, each correction goes through the sound design part as well as the kit
    // part.
    p.soundDesignLocked.store (true);
    p.kitLocked.store (true);

    std::atomic<bool> done { false };
    std::thread loader ([&] {
        // The remainders keep the indices within 10 lanes, 8 bars, 16 steps and 4 substeps, and
        // the velocity runs through 0, 0.25, 0.5, 0.75 and 1.
        for (int i = 0; i < 200; ++i)
        {
            p.sampleManager.setVariationNameOnly (i % 10, i % 2 == 0 ? "A" : "B");
            p.currentKitName = juce::String (i % 2 == 0 ? "K" : "L");
            p.pattern[i % 8].lanes[i % 10].steps[i % 16][i % 4].velocity = (float) (i % 5) / 4.0f;
            p.captureKitReference();
            p.captureBeatReference();
            p.captureBeatReferenceFromXml (*beat);
        }
        done.store (true);
    });

    int checks = 0;
    // Runs at least 50 checks even if the loader finishes first. The flags aren't tested in here,
    // because their value depends on how the threads interleave.
    while (! done.load() || checks < 50)
    {
        p.checkKitModified();
        p.checkBeatModified();
        ++checks;
    }

    loader.join();

    // Settled: the reference the last capture took, corrected by the file's kit name "K".
    p.currentKitName = juce::String ("K");
    // The loader has been joined, so this capture has no competitor, and the check after it must
    // find the kit equal to its reference.
    p.captureKitReference();
    p.checkKitModified();
    EXPECT_FALSE (p.kitModified.load());
}
} // namespace
