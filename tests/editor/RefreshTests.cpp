// The display refresh: each step's texts, states and widgets from the processor's fields, and a
// tick in which nothing changed costing no allocation and no repaint.

#include "common/RealtimeThread.h"
#include "editor/EditorTables.h"
#include "support/AllocationCounter.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/HeadlessWindow.h"
#include "support/RepaintCounter.h"

#include <gtest/gtest.h>

#include <thread>

using Type = PluginProcessor::StateChangeType;

namespace
{
const juce::String minusInfinity = juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e dB"));

/** An editor without its own timer (the test ticks it), with every hosted widget, after one pass. */
class Refresh : public ::testing::Test
{
protected:
    Refresh()
    {
        EditorTestAccess { editor() }.stopTimer();
        refresh();
    }

    ~Refresh() override { PluginEditor::setHeldComponentForTests (nullptr, false); }

    PluginProcessor& p() { return f.processor(); }
    PluginEditor& editor() { return f.editor(); }
    FigmaElement& element (const juce::String& name) { return f.element (name); }
    StepLane& lane (int index) { return *editor().getStepLane (index); }

    /** One pass of the refresh alone (a timer tick may also refresh the memory figure). */
    void refresh() { editor().updateDisplays(); }

    void setValue (const juce::String& parameterID, float valueInRange)
    {
        auto* parameter = p().parameters.getParameter (parameterID);
        ASSERT_NE (parameter, nullptr) << parameterID;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (valueInRange));
    }

    EditorFixture f { EditorFixture::Content::none };
};

struct ReadoutCase
{
    const char *label, *knob, *parameterID;
    float value;
    juce::String held, idle;
};
} // namespace

//==============================================================================
TEST_F (Refresh, ReadoutsShowTheValueOnlyWhileTheirKnobIsHeld)
{
    EditorTestAccess { editor() }.setSelectedDrum (3);

    const ReadoutCase cases[] = {
        { "master_vol_readout", "master_vol", "masterVolume", 0.75f, "+6.0 dB", "VOL" },
        { "master_tune_readout", "master_tune", "masterTune", -0.25f, "-3.0st", "TUNE" },
        { "master_pan_readout", "master_pan", "masterPan", -0.33f, "L 33%", "PAN" },
        { "drum_punch_label", "drum_punch", "punch_3", 0.5f, "-7.2 dB", "PUNCH" },
        { "drum_grit_label", "drum_grit", "grit_3", 1.0f, "0.0 dB", "GRIT" },
        { "drum_bloom_label", "drum_bloom", "bloom_3", 0.0f, minusInfinity, "BLOOM" },
        { "drum_pan_label", "drum_pan", "pan_3", -0.33f, "L 33%", "PAN" },
        { "drum_tune_label", "drum_tune", "tune_3", 0.5f, "+6.0st", "TUNE" },
        { "drum_low_db_label", "drum_low_db", "eqLow_3", 0.25f, "+3.0 dB", "LF dB" },
        { "drum_mid_db_label", "drum_mid_db", "eqMid_3", -0.5f, "-6.0 dB", "MF dB" },
        { "drum_high_db_label", "drum_high_db", "eqHi_3", 0.0f, "0.0 dB", "HF dB" },
        { "drum_low_freq_label", "drum_low_freq", "eqLowFreq_3", 0.0f, "20 Hz", "FREQ" },
        { "drum_mid_freq_label", "drum_mid_freq", "eqMidFreq_3", 0.5f, "632 Hz", "FREQ" },
        { "drum_hi_freq_label", "drum_hi_freq", "eqHiFreq_3", 1.0f, "20.0 kHz", "FREQ" },
        { "drum_attack_label", "drum_attack", "attack_3", 1.0f, "+100%", "ATTACK" },
        { "drum_sustain_label", "drum_sustain", "sustain_3", 0.25f, "-50%", "SUSTAIN" },
        { "drum_tighten_label", "drum_tighten", "tighten_3", 0.3f, "30%", "TIGHTEN" },
        { "drum_reverb_label", "drum_reverb", "reverbLane_3", 0.3f, "30%", "REVERB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setValue (c.parameterID, c.value);
        refresh();
        EXPECT_EQ (element (c.label).textContent, c.idle);

        PluginEditor::setHeldComponentForTests (&f.knob (c.knob), true);
        refresh();
        EXPECT_EQ (element (c.label).textContent, c.held);

        // Holding another knob is not holding this one.
        PluginEditor::setHeldComponentForTests (&f.knob (juce::String (c.knob) == "master_vol" ? "master_pan" : "master_vol"), true);
        refresh();
        EXPECT_EQ (element (c.label).textContent, c.idle);
        PluginEditor::setHeldComponentForTests (nullptr, false);
    }

    // The drum readouts follow the selected drum: lane 3's pan is not lane 5's.
    setValue ("pan_5", 0.4f);
    EditorTestAccess { editor() }.setSelectedDrum (5);
    PluginEditor::setHeldComponentForTests (&f.knob ("drum_pan"), true);
    refresh();
    EXPECT_EQ (element ("drum_pan_label").textContent, "R 40%");
}

TEST_F (Refresh, TopBarFollowsTheProcessor)
{
    p().activeVoiceCount = 17;
    p().loadedMemoryMB = 123.9f;
    p().swingDivision = 3;
    p().syncMode = false;
    p().micLinkEnabled = true;
    p().currentBpm = 127.6;
    p().isPlaying = true;
    refresh();

    EXPECT_EQ (element ("num_voices").textContent, "17");
    EXPECT_EQ (element ("mem").textContent, "123 MB");
    EXPECT_EQ (element ("swing_menu").textContent, "1/32");
    EXPECT_FALSE (element ("tempo_sync").toggled);
    EXPECT_TRUE (element ("link").toggled);
    EXPECT_EQ (element ("bpm").textContent, "128 bpm");
    EXPECT_FLOAT_EQ (element ("bpm").getAlpha(), 1.0f);
    EXPECT_TRUE (element ("play").toggled);

    // Synced: the host's tempo, dimmed.
    p().syncMode = true;
    p().currentBpm = 90.2;
    refresh();
    EXPECT_TRUE (element ("tempo_sync").toggled);
    EXPECT_NEAR (element ("bpm").getAlpha(), 0.35f, 0.5f / 255.0f);
    EXPECT_EQ (element ("bpm").textContent, "90 bpm");

    // While the tempo is typed, its text is left alone.
    auto& typing = EditorTestAccess { editor() }.bpmEditor();
    typing = std::make_unique<juce::TextEditor>();
    typing->setVisible (true);
    p().currentBpm = 140.0;
    refresh();
    EXPECT_EQ (element ("bpm").textContent, "90 bpm");
    typing->setVisible (false);
    refresh();
    EXPECT_EQ (element ("bpm").textContent, "140 bpm");

    p().isPlaying = false;
    p().activeVoiceCount = 0;
    refresh();
    EXPECT_FALSE (element ("play").toggled);
    EXPECT_EQ (element ("num_voices").textContent, "0");
}

TEST_F (Refresh, SpeedButtonsLightOnlyTheMatchingSpeed)
{
    const struct
    {
        float speed;
        bool original, half, twice;
    } cases[] = {
        { 1.0f, true, false, false },
        { 0.5f, false, true, false },
        { 2.0f, false, false, true },
        { 1.5f, false, false, false },
        { 0.995f, true, false, false },
        { 0.98f, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.speed);
        p().playbackSpeed = c.speed;
        refresh();
        EXPECT_EQ (element ("time_original").toggled, c.original);
        EXPECT_EQ (element ("time_half").toggled, c.half);
        EXPECT_EQ (element ("time_double").toggled, c.twice);
    }
}

TEST_F (Refresh, MidiLightStaysOnForAHundredMilliseconds)
{
    auto& light = element ("midi_indicator");
    ASSERT_GE (light.numFrames, 2);

    p().lastMidiActivityMs = juce::Time::getMillisecondCounter();
    refresh();
    EXPECT_EQ (light.currentFrame, 1);

    p().lastMidiActivityMs = juce::Time::getMillisecondCounter() - 100;
    refresh();
    EXPECT_EQ (light.currentFrame, 0);
}

TEST_F (Refresh, BarChangeResyncsEachLaneOnceAndLightsItsButton)
{
    // Bar 3 differs from bar 1 in every lane.
    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
    {
        p().pattern[2].lanes[l].numSteps = 3 + l;
        p().pattern[2].lanes[l].steps[1][0].velocity = 0.25f + 0.05f * (float) l;
    }

    RepaintCounter repaints;
    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
    {
        lane (l).setVisible (true);
        repaints.add (lane (l));
    }

    p().currentBar = 2;
    refresh();

    int repaintsOnChange[DrumConstants::NUM_LANES] {};
    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
    {
        EXPECT_EQ (lane (l).numSteps, 3 + l) << l;
        EXPECT_FLOAT_EQ (lane (l).steps[1].velocity[0], 0.25f + 0.05f * (float) l) << l;
        repaintsOnChange[l] = repaints.of (lane (l));
    }

    // Each lane was synchronised exactly once: as often repainted as by one synchronisation.
    repaints.reset();
    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
    {
        editor().syncStepLaneData (l);
        EXPECT_GT (repaints.of (lane (l)), 0);
        EXPECT_EQ (repaintsOnChange[l], repaints.of (lane (l))) << l;
    }

    for (int b = 1; b <= 8; ++b)
        EXPECT_EQ (element ("btn_bar" + juce::String (b)).toggled, b == 3) << b;

    EXPECT_EQ (EditorTestAccess { editor() }.lastShownBar(), 2);

    // The next pass finds the same bar: nothing is synchronised again.
    repaints.reset();
    refresh();
    EXPECT_EQ (repaints.total(), 0) << repaints.report();
}

TEST_F (Refresh, KitAndBeatNamesShowTheirLastPartAndTheModifiedMark)
{
    const struct
    {
        const char* name;
        bool modified;
        const char* shown;
    } cases[] = {
        { "Rock/Big Room", true, "Big Room *" },
        { "Rock/Big Room", false, "Big Room" },
        { "Funk", false, "Funk" },
        { "Funk", true, "Funk *" },
        { "A/B/Deep", false, "Deep" },
        { "Folder/", true, " *" },
        { "", false, "" },
        { "Kits/Caf\xc3\xa9 \xe2\x99\xaa", true, "Caf\xc3\xa9 \xe2\x99\xaa *" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        p().currentKitName = juce::String::fromUTF8 (c.name);
        p().kitModified = c.modified;
        p().currentBeatName = juce::String::fromUTF8 (c.name);
        p().beatModified = c.modified;
        refresh();
        EXPECT_EQ (element ("kit_selection").textContent, juce::String::fromUTF8 (c.shown));
        EXPECT_EQ (element ("beat_selection").textContent, juce::String::fromUTF8 (c.shown));

        // Shown as it should be, the name is recognised in place: the next pass builds no text.
        AllocationCounter::Scope counting;
        refresh();
        EXPECT_EQ (counting.count(), 0u);
    }

    // Kit and beat are read independently.
    p().currentKitName = juce::String ("Kits/One");
    p().kitModified = false;
    p().currentBeatName = juce::String ("Two");
    p().beatModified = true;
    refresh();
    EXPECT_EQ (element ("kit_selection").textContent, "One");
    EXPECT_EQ (element ("beat_selection").textContent, "Two *");
}

TEST_F (Refresh, SelectedDrumShowsItsVariationsDisplayName)
{
    auto& library = p().sampleManager;
    ASSERT_FALSE (library.displayNames.empty());
    const auto listed = *library.displayNames.begin(); // folder name -> display name

    library.setVariationNameOnly (4, listed.first);
    library.setVariationNameOnly (6, "Unlisted Snare 7");

    EditorTestAccess { editor() }.setSelectedDrum (4);
    refresh();
    EXPECT_EQ (element ("select_drum").textContent, listed.second);

    EditorTestAccess { editor() }.setSelectedDrum (6);
    refresh();
    EXPECT_EQ (element ("select_drum").textContent, "Unlisted Snare 7");

    EditorTestAccess { editor() }.setSelectedDrum (10);
    refresh();
    EXPECT_EQ (element ("select_drum").textContent, "");

    // While the library's lock is held elsewhere the pass goes on without waiting, and the name
    // shows at once: the window reads the names the library publishes, not under its lock.
    EditorTestAccess { editor() }.setSelectedDrum (4);
    {
        std::atomic<bool> held { false }, release { false };
        std::thread loader ([&] {
            const juce::ScopedLock sl (library.lock);
            held = true;
            while (! release)
                std::this_thread::yield();
        });
        while (! held)
            std::this_thread::yield();

        p().activeVoiceCount = 9;
        refresh();
        EXPECT_EQ (element ("select_drum").textContent, listed.second);
        EXPECT_EQ (element ("num_voices").textContent, "9");
        release = true;
        loader.join();
    }
    refresh();
    EXPECT_EQ (element ("select_drum").textContent, listed.second);
}

TEST_F (Refresh, LaneNamesAreTheDrumNames)
{
    element ("lane2_name").textContent = "stale";
    refresh();

    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
        EXPECT_EQ (element (EditorTables::laneElement (l, "name")).textContent, DrumConstants::DRUM_NAMES[l]) << l;
}

TEST_F (Refresh, PlayheadsFollowThePositionInTheBar)
{
    const struct
    {
        int numSteps, step, substepsAtStep;
        double position;
        int playingStep, playingSubstep;
    } cases[] = {
        { 6, 3, 3, 0.5, 3, 0 },       // x = 3: step 3, its first substep
        { 6, 3, 1, 0.5, 3, -1 },      // a step of one substep lights whole
        { 6, 5, 1, 0.99, 5, -1 },     // x = 5.94
        { 16, 2, 4, 2.6 / 16, 2, 2 }, // 0.6 of the way through a step of four: substep 2
        { 4, 1, 3, 1.999 / 4, 1, 2 }, // the last substep, never past it
        { 8, 0, 2, 1.0, 0, 0 },       // the bar's end wraps to step 0's first substep
        { 5, 4, 1, 0.9999, 4, -1 },
    };

    p().isPlaying = true;
    p().samplesPerBar = 88200.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numSteps) + " steps at " + juce::String (c.position));

        for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
        {
            auto& pattern = p().pattern[0].lanes[l];
            pattern.numSteps = c.numSteps;
            for (int s = 0; s < 16; ++s)
                pattern.numSubsteps[s] = s == c.step ? c.substepsAtStep : 1;
        }

        p().positionInBar = c.position * 88200.0;
        refresh();

        for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
        {
            EXPECT_EQ (lane (l).playingStep, c.playingStep) << l;
            EXPECT_EQ (lane (l).playingSubstep, c.playingSubstep) << l;
        }
    }

    // A bar length not known yet plays from the bar's start.
    p().samplesPerBar = 0.0;
    p().positionInBar = 5000.0;
    refresh();
    EXPECT_EQ (lane (0).playingStep, 0);

    // Stopping clears every playhead on the next pass.
    p().isPlaying = false;
    refresh();

    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
    {
        EXPECT_EQ (lane (l).playingStep, -1);
        EXPECT_EQ (lane (l).playingSubstep, -1);
    }
}

TEST_F (Refresh, AMinimisedWindowIsNotRefreshedAndShowsThePresentAgainOnItsFirstTickBack)
{
    HeadlessWindow window { editor() };
    EditorTestAccess ticks { editor() };
    p().isPlaying = true;
    p().samplesPerBar = 88200.0;
    p().pattern[0].lanes[0].numSteps = 8;
    const auto playAt = [this] (int step) { p().positionInBar = (step + 0.5) * 88200.0 / 8.0; };

    playAt (2);
    ticks.tick();
    EXPECT_EQ (lane (0).playingStep, 2);

    // Minimised: within half a second (15 ticks) the refresh stops, and then nothing repaints.
    window.getPeer()->setMinimised (true);
    for (int i = 0; i < 15; ++i)
        ticks.tick();
    RepaintCounter repaints;
    repaints.addTree (editor());
    for (int step = 3; step < 8; ++step)
    {
        playAt (step);
        ticks.tick();
    }
    EXPECT_EQ (lane (0).playingStep, 2);
    EXPECT_EQ (repaints.total(), 0) << repaints.report();

    // Back on screen, the next tick shows where the beat is.
    window.getPeer()->setMinimised (false);
    ticks.tick();
    EXPECT_EQ (lane (0).playingStep, 7);
}

TEST_F (Refresh, LaneStepCountKnobsFollowThePatternEvenWhileHeld)
{
    auto* knob = f.design().getSlider ("lane4_numsteps");
    ASSERT_NE (knob, nullptr);

    p().pattern[0].lanes[4].numSteps = 5;
    refresh();
    EXPECT_EQ ((int) knob->getValue(), 5);

    PluginEditor::setHeldComponentForTests (knob, true);
    p().pattern[0].lanes[4].numSteps = 12;
    refresh();
    EXPECT_EQ ((int) knob->getValue(), 12);
}

TEST_F (Refresh, MeterJumpsUpAndFallsByAtMostAThirdEachTick)
{
    auto& meter = *editor().getLevelMeter();

    p().meterLevelLeft = 0.8f;
    p().meterLevelRight = 0.4f;
    refresh();
    EXPECT_FLOAT_EQ (meter.levelL, 0.8f);
    EXPECT_FLOAT_EQ (meter.levelR, 0.4f);

    p().meterLevelLeft = 0.0f;
    p().meterLevelRight = 0.0f;

    for (float expected : { 0.52f, 0.338f, 0.2197f })
    {
        refresh();
        EXPECT_FLOAT_EQ (meter.levelL, expected);
    }

    // More limiting shows at once; recovery eases 0.35 of the way per tick.
    p().limiterGain = 0.5f;
    refresh();
    EXPECT_FLOAT_EQ (meter.gainReduction, 0.5f);
    p().limiterGain = 1.0f;
    refresh();
    EXPECT_FLOAT_EQ (meter.gainReduction, 0.675f);
    refresh();
    EXPECT_FLOAT_EQ (meter.gainReduction, 0.78875f);

    // A meter that shows what it showed is not repainted; one that moves is, once per tick.
    meter.setVisible (true);
    RepaintCounter repaints;
    repaints.add (meter);
    refresh();
    EXPECT_EQ (repaints.of (meter), 1);

    meter.levelL = meter.levelR = 0.0f;
    meter.gainReduction = 1.0f;
    p().limiterGain = 1.0f;
    repaints.reset();
    refresh();
    refresh();
    EXPECT_EQ (repaints.of (meter), 0);
}

TEST_F (Refresh, LoadingBarFollowsTheLoadThenShowsFullForOneTick)
{
    auto& bar = *editor().getLoadingBar();
    bar.setVisible (true);
    RepaintCounter repaints;
    repaints.add (bar);

    p().isLoading = true;
    p().sampleManager.loadProgress = 0.3f;
    refresh();
    EXPECT_FLOAT_EQ (bar.progress, 0.3f);

    p().sampleManager.loadProgress = 0.6f;
    refresh();
    EXPECT_FLOAT_EQ (bar.progress, 0.6f);
    EXPECT_EQ (repaints.of (bar), 2);

    p().sampleManager.loadProgress = 1.7f; // never past full
    refresh();
    EXPECT_FLOAT_EQ (bar.progress, 1.0f);
    p().sampleManager.loadProgress = 0.6f;
    refresh();

    // The load ends: full for one tick, then empty, then idle without repaints.
    p().isLoading = false;
    repaints.reset();
    refresh();
    EXPECT_FLOAT_EQ (bar.progress, 1.0f);
    refresh();
    EXPECT_FLOAT_EQ (bar.progress, 0.0f);
    EXPECT_EQ (repaints.of (bar), 2);

    repaints.reset();
    refresh();
    EXPECT_FLOAT_EQ (bar.progress, 0.0f);
    EXPECT_EQ (repaints.of (bar), 0);
}

TEST_F (Refresh, MutedLanesAreDimmedWithTheirDrumTab)
{
    f.setNormalised ("mute_2", 1.0f);
    refresh();

    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
    {
        const float expected = l == 2 ? 0.3f : 1.0f;
        EXPECT_NEAR (element ("lane" + juce::String (l)).getAlpha(), expected, 0.5f / 255.0f) << l;
        EXPECT_NEAR (element (EditorTables::drumTabs[l]).getAlpha(), expected, 0.5f / 255.0f) << l;
    }

    f.setNormalised ("mute_2", 0.0f);
    refresh();
    EXPECT_FLOAT_EQ (element ("lane2").getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (element ("hat_tab").getAlpha(), 1.0f);
}

TEST_F (Refresh, PitchWheelFollowsAHeldBendAndSpringsBack)
{
    auto& wheel = f.knob ("pitchwheel");

    p().midiPitchBendActive = true;
    p().pitchwheel = 0.5f;
    refresh();
    EXPECT_DOUBLE_EQ (wheel.getValue(), 0.5);
    EXPECT_FLOAT_EQ (p().pitchwheel.get(), 0.5f);

    // Released: the knob returns to the centre and the processor's value is cleared.
    p().midiPitchBendActive = false;
    refresh();
    EXPECT_DOUBLE_EQ (wheel.getValue(), 0.0);
    EXPECT_FLOAT_EQ (p().pitchwheel.get(), 0.0f);

    // A stale off-centre value without a bend is cleared too; a tiny one is left.
    p().pitchwheel = 0.3f;
    refresh();
    EXPECT_FLOAT_EQ (p().pitchwheel.get(), 0.0f);
    p().pitchwheel = 0.0005f;
    refresh();
    EXPECT_FLOAT_EQ (p().pitchwheel.get(), 0.0005f);

    // A wheel held by the mouse is the user's: neither it nor the processor is touched.
    p().pitchwheel = 0.4f;
    PluginEditor::setHeldComponentForTests (&wheel, true);
    refresh();
    EXPECT_FLOAT_EQ (p().pitchwheel.get(), 0.4f);
    EXPECT_DOUBLE_EQ (wheel.getValue(), 0.0);

    // The mod wheel follows the processor unless held.
    PluginEditor::setHeldComponentForTests (nullptr, false);
    p().modwheel = 0.7f;
    refresh();
    EXPECT_NEAR (f.knob ("modwheel").getValue(), 0.7, 1.0e-6);
}

//==============================================================================
TEST (RefreshTick, QuietTickAllocatesNothingAndRepaintsNothing)
{
    EditorFixture f (EditorFixture::Content::none);
    auto& editor = f.editor();
    auto& p = f.processor();
    EditorTestAccess { editor }.stopTimer();
    ASSERT_NE (editor.getKeyboard(), nullptr); // the drawer is open

    // A state with something in every display: names with folders and marks, a variation with a
    // display name, a muted lane, a held bend, a bar other than the first, stopped playheads.
    p.currentKitName = juce::String ("Rock/Big Room");
    p.kitModified = true;
    p.currentBeatName = juce::String ("Grooves/Half Time");
    p.beatModified = true;
    p.sampleManager.setVariationNameOnly (0, p.sampleManager.displayNames.begin()->first);
    f.setNormalised ("mute_2", 1.0f);
    p.midiPitchBendActive = true;
    p.pitchwheel = 0.25f;
    p.modwheel = 0.5f;
    p.currentBar = 3;
    p.activeVoiceCount = 3;
    p.loadedMemoryMB = 0.0f;
    p.meterLevelLeft = 0.0f;
    p.meterLevelRight = 0.0f;

    // Every widget counts, whichever page is on show.
    editor.setVisible (true);
    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
        editor.getStepLane (l)->setVisible (true);
    editor.getLevelMeter()->setVisible (true);
    editor.getLoadingBar()->setVisible (true);
    editor.getKeyboard()->setVisible (true);

    EditorTestAccess { editor }.tick();
    EditorTestAccess { editor }.tick();

    RepaintCounter repaints;
    repaints.addTree (editor);

    std::size_t allocations = 0;
    {
        AllocationCounter::Scope counting;

        // More than a second of ticks, so the once-a-second memory figure runs too.
        for (int i = 0; i < 40; ++i)
            EditorTestAccess { editor }.tick();

        allocations = counting.count();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (repaints.total(), 0) << repaints.report();

    // And the counting sees a change: one new voice is one repaint of the voice count.
    p.activeVoiceCount = 4;
    EditorTestAccess { editor }.tick();
    EXPECT_EQ (repaints.total(), 1) << repaints.report();
    EXPECT_EQ (repaints.of (f.element ("num_voices")), 1);
}

//==============================================================================
// State notices and parameter changes reaching the editor.

TEST (EditorNotices, AudioThreadNoticeSetsAFlagThatTheNextTickTakes)
{
    EditorFixture f (EditorFixture::Content::none);
    auto& p = f.processor();
    EditorTestAccess { f.editor() }.stopTimer();
    EditorTestAccess { f.editor() }.tick();
    auto& lane = *f.editor().getStepLane (1);
    ASSERT_EQ (lane.numSteps, 8);

    for (auto type : { Type::pattern, Type::everything })
    {
        p.pattern[0].lanes[1].numSteps = type == Type::pattern ? 13 : 6;

        std::size_t allocations = 99;
        std::thread audio ([&p, &allocations, type] {
            const RealtimeThread::Scope realtime;
            AllocationCounter::Scope counting;
            p.notifyStateListeners (type);
            allocations = counting.count();
        });
        audio.join();
        EXPECT_EQ (allocations, 0u);

        // Nothing was posted: running the message loop (without the editor's timer) changes nothing.
        EditorFixture::runMessages (50);
        EXPECT_EQ (lane.numSteps, type == Type::pattern ? 8 : 13);

        // The next tick takes the notice.
        EditorTestAccess { f.editor() }.tick();
        EXPECT_EQ (lane.numSteps, type == Type::pattern ? 13 : 6);
    }

    // From any other thread a notice is posted and runs without a tick.
    p.pattern[0].lanes[1].numSteps = 9;
    std::thread loader ([&p] { p.notifyStateListeners (Type::pattern); });
    loader.join();
    EditorFixture::runMessages (0);
    EXPECT_EQ (lane.numSteps, 9);
}

TEST (EditorNotices, NoticeAfterTheEditorClosedDoesNothing)
{
    EditorFixture f (EditorFixture::Content::none);
    auto& p = f.processor();

    // Posted while the editor is open, run after it closed.
    p.notifyStateListeners (Type::everything);
    p.notifyStateListeners (Type::pattern);
    f.closeEditor();
    EditorFixture::runMessages (0);

    // Sent after it closed, from the audio thread and from the message thread.
    std::thread audio ([&p] {
        const RealtimeThread::Scope realtime;
        p.notifyStateListeners (Type::everything);
    });
    audio.join();
    p.notifyStateListeners (Type::everything);
    EditorFixture::runMessages (50);

    // A new editor starts from the processor as it is.
    f.openEditor();
    p.pattern[0].lanes[0].numSteps = 11;
    EditorTestAccess { f.editor() }.tick();
    EXPECT_EQ (f.editor().getStepLane (0)->numSteps, 11);
}

TEST (EditorNotices, PatternNoticeResyncsTheLanesAndNothingElse)
{
    EditorFixture f (EditorFixture::Content::none);
    auto& p = f.processor();
    auto& editor = f.editor();
    EditorTestAccess { editor }.stopTimer();
    EditorTestAccess { editor }.tick();

    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
        p.pattern[0].lanes[l].numSteps = 2 + l;
    p.soundDesignLocked = true;
    p.laneStepType[5] = 2;
    const bool lockShown = f.element ("sd_lock").toggled;
    const auto menuShown = f.element ("lane5_param_menu").textContent;

    // Transport and kit notices change nothing.
    p.notifyStateListeners (Type::transport);
    p.notifyStateListeners (Type::kit);
    EditorFixture::runMessages (0);
    EXPECT_EQ (editor.getStepLane (0)->numSteps, 8);

    p.notifyStateListeners (Type::pattern);
    EditorFixture::runMessages (0);

    for (int l = 0; l < DrumConstants::NUM_LANES; ++l)
        EXPECT_EQ (editor.getStepLane (l)->numSteps, 2 + l) << l;

    EXPECT_EQ (f.element ("sd_lock").toggled, lockShown);
    EXPECT_EQ (f.element ("lane5_param_menu").textContent, menuShown);

    // The everything notice takes the rest.
    p.notifyStateListeners (Type::everything);
    EditorFixture::runMessages (0);
    EXPECT_TRUE (f.element ("sd_lock").toggled);
    EXPECT_EQ (f.element ("lane5_param_menu").textContent, "SPREAD");
}

TEST (EditorNotices, EverythingNoticeTakesAStoredWindowWidth)
{
    const struct
    {
        int stored, width, height;
    } cases[] = {
        { 1203, 1203, 1104 }, // a width the state carried, at the open drawer's shape
        { 1001, 1000, 918 },  // within 3 pixels: left alone
        { -1, 1000, 918 },    // none stored
        { 0, 1000, 918 },
        { 100000, 1500, 1377 }, // absurd: the largest window
    };

    EditorFixture f (EditorFixture::Content::none);
    auto& p = f.processor();
    auto& editor = f.editor();
    EditorTestAccess { editor }.stopTimer();
    ASSERT_TRUE (p.keyboardVisible.load());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        editor.setSize (1000, 918);
        p.windowWidth = c.stored;
        p.notifyStateListeners (Type::everything);
        EditorFixture::runMessages (0);
        EXPECT_EQ (editor.getWidth(), c.width);
        EXPECT_EQ (editor.getHeight(), c.height);
    }
}

TEST (EditorNotices, ParameterChangesAreSortedAndCheckedOnce)
{
    EditorFixture f (EditorFixture::Content::none);
    auto& p = f.processor();
    auto& editor = f.editor();
    EditorTestAccess { editor }.stopTimer();
    EditorFixture::runMessages (0);

    // The kit differs from its reference and the beat will differ from its own; neither is
    // marked until a check runs.
    auto reference = p.kitReferenceVariations.get();
    reference[0] = "Not The Loaded One";
    p.kitReferenceVariations = reference;
    p.kitModified = false;
    p.beatModified = false;

    // A global parameter marks the sound design: only the beat is checked.
    f.setNormalised ("punch", 0.9f);
    EXPECT_TRUE (EditorTestAccess { editor }.soundDesignDirty());
    EXPECT_FALSE (EditorTestAccess { editor }.laneParamsDirty());
    EditorFixture::runMessages (0);
    EXPECT_FALSE (EditorTestAccess { editor }.soundDesignDirty());
    EXPECT_TRUE (p.beatModified.load());
    EXPECT_FALSE (p.kitModified.load());

    // A lane's parameter marks the lanes: kit and beat are checked.
    p.beatModified = false;
    f.setNormalised ("punch_3", 0.2f);
    EXPECT_TRUE (EditorTestAccess { editor }.laneParamsDirty());
    EXPECT_FALSE (EditorTestAccess { editor }.soundDesignDirty());
    EditorFixture::runMessages (0);
    EXPECT_FALSE (EditorTestAccess { editor }.laneParamsDirty());
    EXPECT_TRUE (p.kitModified.load());
    EXPECT_TRUE (p.beatModified.load());

    // Both at once: one update runs the checks of both.
    p.kitModified = false;
    p.beatModified = false;
    const int checksBefore = EditorTestAccess { editor }.modifiedChecks();
    f.setNormalised ("punch", 0.6f);
    f.setNormalised ("punch_3", 0.4f);
    EditorFixture::runMessages (0);
    EXPECT_EQ (EditorTestAccess { editor }.modifiedChecks(), checksBefore + 1);
    EXPECT_TRUE (p.kitModified.load());
    EXPECT_TRUE (p.beatModified.load());

    // While a preset load applies its values, the flags are taken without any check.
    p.kitModified = false;
    p.beatModified = false;
    p.presetLoadInProgress = true;
    f.setNormalised ("punch", 0.1f);
    f.setNormalised ("punch_3", 0.7f);
    EditorTestAccess { editor }.runAsyncUpdate();
    EXPECT_FALSE (EditorTestAccess { editor }.soundDesignDirty());
    EXPECT_FALSE (EditorTestAccess { editor }.laneParamsDirty());
    EXPECT_FALSE (p.kitModified.load());
    EXPECT_FALSE (p.beatModified.load());

    // After the load, changes lead to the usual checks.
    p.presetLoadInProgress = false;
    f.setNormalised ("grit_9", 0.3f);
    EditorFixture::runMessages (0);
    EXPECT_TRUE (p.kitModified.load());
    EXPECT_TRUE (p.beatModified.load());
}
