#include "editor/PluginEditor.h"
#include "editor/ElementUpdates.h"

#include "editor/EditorTables.h"
#include "editor/Readouts.h"

#include <charconv>
#include <cmath>

/*  The 33 ms display refresh: the one path by which what the audio thread and the loader change
    reaches the screen. Every write compares first, so a tick in which nothing changed repaints
    nothing; the elements, knobs and parameters it touches are looked up once, so a quiet tick
    builds no strings and allocates nothing. */

struct PluginEditor::RefreshTargets
{
    struct Readout
    {
        FigmaElement* label = nullptr;
        juce::Slider* knob = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        const char* idleText = "";
        Readouts::Formatter format = nullptr;
    };

    static constexpr int numDrumKnobs = PluginProcessor::NUM_DRUM_DETAILS;
    static constexpr int numLanes = DrumConstants::NUM_LANES;
    static constexpr int numBars = DrumConstants::NUM_BARS;

    Readout master[3];
    FigmaElement* drumLabels[numDrumKnobs] {};
    juce::Slider* drumKnobs[numDrumKnobs] {};
    juce::RangedAudioParameter* drumParameters[numLanes][numDrumKnobs] {};

    FigmaElement* numVoices = nullptr;
    FigmaElement* memory = nullptr;
    FigmaElement* swingMenu = nullptr;
    FigmaElement* timeOriginal = nullptr;
    FigmaElement* timeHalf = nullptr;
    FigmaElement* timeDouble = nullptr;
    FigmaElement* tempoSync = nullptr;
    FigmaElement* link = nullptr;
    FigmaElement* bpm = nullptr;
    FigmaElement* play = nullptr;
    FigmaElement* midiIndicator = nullptr;
    FigmaElement* barButtons[numBars] {};

    FigmaElement* kitSelection = nullptr;
    FigmaElement* beatSelection = nullptr;
    FigmaElement* selectDrum = nullptr;
    FigmaElement* laneNames[numLanes] {};

    juce::Slider* pitchwheel = nullptr;
    juce::Slider* modwheel = nullptr;
    juce::Slider* laneStepCounts[numLanes] {};

    FigmaElement* laneRows[numLanes] {};
    FigmaElement* drumTabs[numLanes] {};
    juce::RangedAudioParameter* mutes[numLanes] {};
};

void PluginEditor::RefreshTargetsDeleter::operator() (RefreshTargets* targets) const noexcept { delete targets; }

namespace
{
//==============================================================================
// Writes that compare first and repaint only on a change.

using ElementUpdates::showFrame;
using ElementUpdates::showText;

void setToggled (FigmaElement* element, bool on)
{
    if (element != nullptr && element->toggled != on)
    {
        element->toggled = on;
        element->updateFrameFromState();
    }
}

/** The framework stores alpha as 8 bits and repaints only when those change. */
void setAlphaOf (juce::Component* component, float alpha)
{
    if (component != nullptr)
        component->setAlpha (alpha);
}

/** Sets a knob's value without notifying anyone: no listener, attachment or callback runs. */
void setKnobValue (juce::Slider* knob, double value)
{
    if (knob != nullptr && knob->getValue() != value)
        knob->setValue (value, juce::dontSendNotification);
}

/** An integer and a suffix as text, on the stack. */
struct NumberText
{
    NumberText (long long number, const char* suffix)
    {
        auto* end = std::to_chars (text, text + 24, number).ptr;

        while (*suffix != 0 && end < text + sizeof (text) - 1)
            *end++ = *suffix++;

        *end = 0;
    }

    char text[40];
};

/** A number read from another thread, made safe to convert to an integer. */
long long wholePart (double value)
{
    return std::isfinite (value) ? (long long) juce::jlimit (-1.0e12, 1.0e12, value) : 0;
}

/** True when `text` reads as the preset name shows: the part after its last "/", then " *" when
    modified. Compared in place, without building the text. */
bool showsPresetName (const juce::String& text, const juce::String& name, bool modified)
{
    auto tail = name.getCharPointer();

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == '/')
            tail = p;

    auto shown = text.getCharPointer();
    const auto next = [&shown]() -> juce::juce_wchar { return shown.isEmpty() ? 0 : shown.getAndAdvance(); };

    while (! tail.isEmpty())
        if (next() != tail.getAndAdvance())
            return false;

    if (modified && (next() != ' ' || next() != '*'))
        return false;

    return shown.isEmpty();
}

void setPresetName (FigmaElement* element, const juce::String& name, bool modified)
{
    if (element == nullptr || showsPresetName (element->textContent, name, modified))
        return;

    showText (element, name.fromLastOccurrenceOf ("/", false, false) + (modified ? " *" : ""));
}

bool near (float a, float b) { return std::abs (a - b) < 0.01f; }
} // namespace

//==============================================================================
PluginEditor::RefreshTargetsPtr PluginEditor::findRefreshTargets() const
{
    RefreshTargetsPtr found (new RefreshTargets());
    auto& t = *found;
    auto& r = *renderer;
    const auto parameter = [this] (const juce::String& id) { return processor.parameters.getParameter (id); };

    const struct
    {
        const char *label, *knob, *parameterID, *idleText;
        Readouts::Formatter format;
    } masters[] = { { "master_vol_readout", "master_vol", "masterVolume", "VOL", Readouts::masterVolume },
                    { "master_tune_readout", "master_tune", "masterTune", "TUNE", Readouts::tune },
                    { "master_pan_readout", "master_pan", "masterPan", "PAN", Readouts::pan } };

    for (size_t i = 0; i < 3; ++i)
        t.master[i] = { r.findElement (masters[i].label), r.getSlider (masters[i].knob), parameter (masters[i].parameterID),
                        masters[i].idleText, masters[i].format };

    for (int k = 0; k < RefreshTargets::numDrumKnobs; ++k)
    {
        const auto& row = EditorTables::drumKnobs[k];
        t.drumLabels[k] = r.findElement (row.label);
        t.drumKnobs[k] = r.getSlider (row.knob);

        for (int lane = 0; lane < RefreshTargets::numLanes; ++lane)
            t.drumParameters[lane][k] = parameter (juce::String (row.parameterBase) + "_" + juce::String (lane));
    }

    t.numVoices = r.findElement ("num_voices");
    t.memory = r.findElement ("mem");
    t.swingMenu = r.findElement ("swing_menu");
    t.timeOriginal = r.findElement ("time_original");
    t.timeHalf = r.findElement ("time_half");
    t.timeDouble = r.findElement ("time_double");
    t.tempoSync = r.findElement ("tempo_sync");
    t.link = r.findElement ("link");
    t.bpm = r.findElement ("bpm");
    t.play = r.findElement ("play");
    t.midiIndicator = r.findElement ("midi_indicator");

    for (int bar = 0; bar < RefreshTargets::numBars; ++bar)
        t.barButtons[bar] = r.findElement ("btn_bar" + juce::String (bar + 1));

    t.kitSelection = r.findElement ("kit_selection");
    t.beatSelection = r.findElement ("beat_selection");
    t.selectDrum = r.findElement ("select_drum");
    t.pitchwheel = r.getSlider ("pitchwheel");
    t.modwheel = r.getSlider ("modwheel");

    for (int lane = 0; lane < RefreshTargets::numLanes; ++lane)
    {
        t.laneNames[lane] = r.findElement (EditorTables::laneElement (lane, "name"));
        t.laneStepCounts[lane] = r.getSlider (EditorTables::laneElement (lane, "numsteps"));
        t.laneRows[lane] = r.findElement ("lane" + juce::String (lane));
        t.drumTabs[lane] = r.findElement (EditorTables::drumTabs[lane]);
        t.mutes[lane] = parameter ("mute_" + juce::String (lane));
    }

    return found;
}

//==============================================================================
void PluginEditor::updateDisplays()
{
    if (renderer == nullptr)
        return;

    // Looked up once the editor is ready (the design is built and wired by then); a pass during
    // construction looks them up for itself.
    RefreshTargetsPtr provisional;

    if (refreshTargets == nullptr)
        (editorReady ? refreshTargets : provisional) = findRefreshTargets();

    const auto& t = refreshTargets != nullptr ? *refreshTargets : *provisional;

    for (const auto& readout : t.master)
        updateReadout (readout.label, readout.knob, readout.parameter, readout.idleText, readout.format);

    const bool laneSelected = juce::isPositiveAndBelow (selectedDrum, DrumConstants::NUM_LANES);

    for (int k = 0; k < RefreshTargets::numDrumKnobs; ++k)
        updateReadout (t.drumLabels[k], t.drumKnobs[k], laneSelected ? t.drumParameters[selectedDrum][k] : nullptr,
                       EditorTables::drumKnobs[k].idleText, Readouts::drumKnobFormatters[k]);

    updateTopBar (t);

    // The lanes show the bar on show; when it changed (or on the first tick), they take it up.
    const int bar = processor.currentBar.get();

    if (bar != lastShownBar)
    {
        lastShownBar = bar;

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
            syncStepLaneData (lane);
    }

    updateBarButtons (t, bar);
    updateNames (t);
    updateWheels (t);
    updatePlayheads();
    updateLaneStepCounts (t);
    updateLevelMeter();
    updateLoadingBar();
    updateMappingPage();
    updateMuteDimming (t);

    if (keyboard != nullptr)
        updateNoteActivity();
}

void PluginEditor::updateReadout (FigmaElement* label, juce::Slider* knob, juce::RangedAudioParameter* parameter,
                                  const char* idleText, juce::String (*format) (float))
{
    if (label == nullptr || parameter == nullptr)
        return;

    // The live value only while the knob itself is held; its name otherwise.
    if (knob != nullptr && format != nullptr && isHeldByMouse (*knob))
        showText (label, format (parameter->convertFrom0to1 (parameter->getValue())));
    else
        showText (label, idleText);
}

void PluginEditor::updateTopBar (const RefreshTargets& t)
{
    showText (t.numVoices, NumberText (processor.activeVoiceCount.load(), "").text);
    showText (t.memory, NumberText (wholePart (processor.loadedMemoryMB.load()), " MB").text);
    showText (t.swingMenu, EditorTables::swingDivisionLabels[juce::jlimit (0, 3, processor.swingDivision.get())]);

    const float speed = processor.playbackSpeed.get();
    setToggled (t.timeOriginal, near (speed, 1.0f));
    setToggled (t.timeHalf, near (speed, 0.5f));
    setToggled (t.timeDouble, near (speed, 2.0f));

    const bool synced = processor.syncMode.load();
    setToggled (t.tempoSync, synced);
    setToggled (t.link, processor.micLinkEnabled.load());

    // Synced, the tempo is the host's: shown dimmed. While the user types a tempo, it is left alone.
    setAlphaOf (t.bpm, synced ? 0.35f : 1.0f);

    if (bpmEditor == nullptr || ! bpmEditor->isVisible())
    {
        const double bpm = processor.currentBpm.load();
        showText (t.bpm, NumberText (std::isfinite (bpm) ? juce::roundToInt (juce::jlimit (-1.0e6, 1.0e6, bpm)) : 0, " bpm").text);
    }

    setToggled (t.play, processor.isPlaying.load());

    // Lit for 100 ms after each block that carried MIDI input (unsigned: the counter wraps).
    const juce::uint32 sinceMidi = juce::Time::getMillisecondCounter() - processor.lastMidiActivityMs.load();
    showFrame (t.midiIndicator, sinceMidi < 100 ? 1 : 0);
}

void PluginEditor::updateBarButtons (const RefreshTargets& t, int bar)
{
    for (int i = 0; i < RefreshTargets::numBars; ++i)
        setToggled (t.barButtons[i], bar == i);
}

void PluginEditor::updateNames (const RefreshTargets& t)
{
    setPresetName (t.kitSelection, processor.currentKitName.get(), processor.kitModified.load());
    setPresetName (t.beatSelection, processor.currentBeatName.get(), processor.beatModified.load());

    if (t.selectDrum != nullptr)
    {
        // The library's published copy of the name: its own lock, which the audio thread tries
        // for every hit, is never held by the window.
        const auto& library = processor.sampleManager;
        const auto variation = library.getCurrentVariationName (selectedDrum);
        const auto found = library.displayNames.find (variation);
        showText (t.selectDrum, found != library.displayNames.end() ? found->second : variation);
    }

    for (int lane = 0; lane < RefreshTargets::numLanes; ++lane)
        showText (t.laneNames[lane], DrumConstants::DRUM_NAMES[lane]);
}

void PluginEditor::updateWheels (const RefreshTargets& t)
{
    if (t.pitchwheel != nullptr && ! isHeldByMouse (*t.pitchwheel))
    {
        if (processor.midiPitchBendActive.get())
        {
            setKnobValue (t.pitchwheel, processor.pitchwheel.get());
        }
        else
        {
            // A released bend springs back to the centre, and a stale off-centre value goes too.
            if (std::abs (processor.pitchwheel.get()) > 0.001f)
                processor.pitchwheel.set (0.0f);

            setKnobValue (t.pitchwheel, 0.0);
        }
    }

    if (t.modwheel != nullptr && ! isHeldByMouse (*t.modwheel))
        setKnobValue (t.modwheel, processor.modwheel.get());
}

void PluginEditor::updatePlayheads()
{
    double position = -1.0;

    if (processor.isPlaying.load())
    {
        const double samplesPerBar = processor.samplesPerBar.get();
        position = samplesPerBar > 0.0 ? processor.positionInBar.get() / samplesPerBar : 0.0;
    }

    const int bar = processor.currentBar.get();
    const bool barInRange = DrumConstants::isValidBar (bar);

    for (int laneIndex = 0; laneIndex < DrumConstants::NUM_LANES; ++laneIndex)
    {
        auto* lane = stepLanes[(size_t) laneIndex].get();

        if (lane == nullptr)
            continue;

        if (position < 0.0 || ! std::isfinite (position))
        {
            if (lane->playingStep != -1 || lane->playingSubstep != -1)
                lane->setPlayhead (-1, -1);
            continue;
        }

        const auto* pattern = barInRange ? &processor.pattern[bar].lanes[laneIndex] : nullptr;
        const int numSteps = pattern != nullptr ? pattern->numSteps.get() : 8;
        const double x = numSteps * juce::jmin (position, 1.0e6);
        const int step = (int) x % numSteps;
        int substep = -1;

        if (pattern != nullptr && step < DrumConstants::MAX_STEPS)
        {
            const int substeps = pattern->numSubsteps[step].get();

            if (substeps >= 2)
                substep = juce::jmin ((int) (substeps * (x - std::floor (x))), substeps - 1);
        }

        if (step != lane->playingStep || substep != lane->playingSubstep)
            lane->setPlayhead (step, substep);
    }
}

void PluginEditor::updateLaneStepCounts (const RefreshTargets& t)
{
    // Followed even while dragged: the pattern is what the knob shows.
    const int bar = processor.currentBar.get();
    const bool barInRange = DrumConstants::isValidBar (bar);

    for (int lane = 0; lane < RefreshTargets::numLanes; ++lane)
    {
        auto* knob = t.laneStepCounts[lane];

        if (knob == nullptr)
            continue;

        const int steps = barInRange ? processor.pattern[bar].lanes[lane].numSteps.get() : 8;

        if ((int) knob->getValue() != steps)
            setKnobValue (knob, steps);
    }
}

void PluginEditor::updateLevelMeter()
{
    if (levelMeter == nullptr)
        return;

    auto& meter = *levelMeter;

    // Up at once, down by at most 35 % a tick; more limiting shows at once, recovery is eased.
    const float left = juce::jmax (processor.meterLevelLeft.load(), 0.65f * meter.levelL);
    const float right = juce::jmax (processor.meterLevelRight.load(), 0.65f * meter.levelR);
    const float limiterGain = processor.limiterGain.load();
    const float reduction = limiterGain > meter.gainReduction
                                ? meter.gainReduction + (1.0f - 0.65f) * (limiterGain - meter.gainReduction)
                                : limiterGain;

    // The meter draws only from these three, so unchanged values need no repaint.
    const bool changed = left != meter.levelL || right != meter.levelR || reduction != meter.gainReduction;
    meter.levelL = left;
    meter.levelR = right;
    meter.gainReduction = reduction;

    if (changed)
        meter.repaint();
}

void PluginEditor::updateLoadingBar()
{
    if (loadingBar == nullptr)
        return;

    auto& bar = *loadingBar;

    if (processor.isLoading.load())
    {
        const float progress = juce::jlimit (0.0f, 1.0f, processor.sampleManager.loadProgress.load());
        const float old = bar.progress;
        bar.progress = progress;

        if (progress != old && (old > 0.0f || progress > 0.0f))
            bar.repaint();
    }
    else if (bar.progress > 0.0f)
    {
        // A finished load shows a full bar for one tick, then an empty one.
        bar.progress = bar.progress < 1.0f ? 1.0f : 0.0f;
        bar.repaint();
    }
    else
    {
        bar.progress = 0.0f;
    }
}

void PluginEditor::updateMuteDimming (const RefreshTargets& t)
{
    for (int lane = 0; lane < RefreshTargets::numLanes; ++lane)
    {
        if (t.mutes[lane] == nullptr)
            continue;

        const float alpha = t.mutes[lane]->getValue() > 0.5f ? 0.3f : 1.0f;
        setAlphaOf (t.laneRows[lane], alpha);
        setAlphaOf (t.drumTabs[lane], alpha);
    }
}
