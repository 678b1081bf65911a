/*
 * Builds fixed sample states of the plugin window by sending them, call by call, into a
 * PreviewStateSink. applyPreviewState() is the entry point: it looks up the page by name, writes
 * the common state with previewstate::base(), then lets the page's own helper write over it. The
 * order matters, because later calls replace earlier ones for the same element, as when
 * sequencer() turns off the "home" toggle that base() turned on. Nothing is read back from the
 * sink and no state is kept between calls.
 */
#pragma once

// What each page preview shows: which pages and dialogs are open and what the editor would have
// written into the elements (texts, toggles, knob positions) and into its own widgets (meter,
// keyboard, step lanes, a dialog's text field). Written through a sink, so the generator's previews
// and the UI toolkit's snapshot tests set up exactly the same window.

#include "Layout.h"
#include "engine/DrumConstants.h"

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>
#include <vector>

namespace zorv::design
{
/** One step lane as the preview draws it. artic holds indices into the drum's articulation names
    (DrumConstants::LANE_ARTICULATION_NAMES), as the lane's pattern does. */
struct PreviewLane
{
    // numSteps may be at most 16 and a step's substeps at most 4, the sizes of the arrays below.
    // Entries past numSteps keep their zeros.
    int drum = 0, numSteps = 8, mode = 0, articulations = 1, playStep = -1;
    int substeps[16] {};
    int artic[16] {};
    // First index is the step, second the substep. values is what the lane's mode displays; in
    // mode 0 sequencer() makes it equal to velocity.
    float values[16][4] {};
    float velocity[16][4] {};
};

/** Receives a preview's state, element by element name. */
struct PreviewStateSink
{
    virtual ~PreviewStateSink() = default;

    virtual void show (const juce::String& name, bool visible) = 0;
    virtual void setText (const juce::String& name, const juce::String& text) = 0;
    /** toggled, with the frame its state gives at rest (2, 4 and 6 frames; 0 otherwise). */
    virtual void setToggle (const juce::String& name, bool on) = 0;
    /** toggled and the frame, written directly. */
    virtual void setFrame (const juce::String& name, bool toggled, int frame) = 0;
    /** A knob's position, 0..1 of its range. */
    virtual void setValue (const juce::String& name, float position) = 0;
    virtual void setBackground (const juce::String& name, juce::Colour colour) = 0;
    virtual void dropTextRect (const juce::String& name) = 0;
    virtual void setAlpha (const juce::String& name, float alpha) = 0;

    // What the editor's own widgets show.
    virtual void setMeter (float left, float right, float gainReduction) = 0;
    virtual void setKeyboard (const std::set<int>& mappedNotes, const std::map<int, int>& barKeys, const std::set<int>& litNotes) = 0;
    virtual void setLane (const juce::String& hostName, const PreviewLane& lane) = 0;
    virtual void setSelectedText (const juce::String& text) = 0;
};

// One entry of the page list: the key that applyPreviewState() matches, and whether the keyboard
// drawer is open.
struct PreviewPage
{
    juce::String name;
    bool drawerOpen = true;
};

/** Every preview, in file order; "options_menu" adds the open options menu over the kit page. */
inline std::vector<PreviewPage> previewPages()
{
    // applyPreviewState() compares these names as plain strings, so a renamed page must change in
    // both places. A page without a branch there, such as "kit_page" or "options_menu", gets the
    // base state alone.
    return { { "kit_page", true },
             { "sequencer_page_drawer_open", true },
             { "sequencer_page_drawer_closed", false },
             { "midi_mapping_page", true },
             { "about_page", true },
             { "save_beat_dialog", true },
             { "save_kit_dialog", true },
             { "save_mapping_dialog", true },
             { "options_menu", true } };
}

namespace previewstate
{
/** The state every preview starts from: the window as it opens, playing a beat. */
inline void base (PreviewStateSink& s, bool drawerOpen)
{
    // Hides whatever a page may open later. "home_page" is not touched here, so the sink must
    // start with it visible; sequencer() hides it and nothing shows it again.
    for (auto name : { "save_beat_as_dialog", "save_kit_as_dialog", "save_mapping_as_dialog", "midi_mapping", "about", "beatmaker_page" })
        s.show (name, false);
    s.show ("keyboard_drawer", drawerOpen);
    for (auto name : { "mem", "num_voices" })
        s.dropTextRect (name);
    // A default juce::Colour is fully transparent, so this removes the background colour instead
    // of choosing one.
    s.setBackground ("master_level", {});
    s.setText ("mem", "412 MB");
    s.setText ("num_voices", "6");
    s.setText ("bpm", "120 bpm");
    s.setToggle ("play", true);
    s.setToggle ("keyboard_drawer_btn", drawerOpen);
    // Uses setFrame() because the frame differs from what the untoggled state would give: toggled
    // stays false while frame 1 is shown.
    s.setFrame ("midi_indicator", false, 1);
    s.setValue ("master_tune", 0.5f);
    s.setValue ("master_pan", 0.5f);
    s.setValue ("master_vol", 0.62f);
    s.setMeter (0.5f, 0.42f, 0.93f);

    s.setToggle ("home", true);
    s.setText ("kit_selection", "Studio Maple");
    s.setText ("beat_selection", "Ghost Notes *");
    s.setText ("select_drum", "Maple 14x5 Snare");
    s.setToggle ("snare_tab", true);
    s.setToggle ("link", true);
    s.setToggle ("kit_lock", true);
    const std::pair<const char*, float> values[] = {
        { "sd_punch", 0.62f },
        { "sd_grit", 0.35f },
        { "sd_bloom", 0.5f },
        { "sd_distress", 0.0f },
        { "sd_saturation", 0.28f },
        { "sd_flanger", 0.12f },
        { "sd_reverb", 0.4f },
        { "drum_punch", 0.7f },
        { "drum_grit", 0.45f },
        { "drum_bloom", 0.55f },
        { "drum_pan", 0.5f },
        { "drum_tune", 0.58f },
        { "drum_low_db", 0.62f },
        { "drum_mid_db", 0.43f },
        { "drum_high_db", 0.55f },
        { "drum_low_freq", 0.25f },
        { "drum_mid_freq", 0.5f },
        { "drum_hi_freq", 0.78f },
        { "drum_attack", 0.64f },
        { "drum_sustain", 0.4f },
        { "drum_tighten", 0.3f },
        { "drum_reverb", 0.22f },
        { "swing_amount", 0.35f },
        { "pitchwheel", 0.5f },
        { "modwheel", 0.3f },
    };
    for (const auto& v : values)
        s.setValue (v.first, v.second);

    // Notes 36 to 58 without 57 are the same 22 notes that open the table in mapping(). Keep the
    // two in step, or the keyboard and the mapping page will disagree.
    std::set<int> mapped;
    for (int n = 36; n <= 58; ++n)
        if (n != 57)
            mapped.insert (n);
    // Numbers the eight keys from 0 in list order: 60 gives 0, 62 gives 1, 72 gives 7. They are
    // the last eight notes of the table in mapping().
    std::map<int, int> barKeys;
    int bar = 0;
    for (int n : { 60, 62, 64, 65, 67, 69, 71, 72 })
        barKeys[n] = bar++;
    s.setKeyboard (mapped, barKeys, { 38, 42 });
}

inline void sequencer (PreviewStateSink& s)
{
    // Undoes the parts of base() that belong to the kit page, so it has to run after base().
    s.show ("home_page", false);
    s.show ("beatmaker_page", true);
    s.setToggle ("home", false);
    s.setToggle ("beatmaker", true);
    s.setToggle ("btn_bar2", true);
    s.setToggle ("time_original", true);
    s.setText ("swing_menu", "1/16");
    // Both tables are indexed by lane, and modes also picks the entry of modeNames: lane 4 has
    // mode 3 and shows "TUNE". No step count may exceed 16, the array size in PreviewLane.
    const int steps[10] = { 16, 16, 16, 8, 8, 8, 8, 12, 6, 16 };
    const int modes[10] = { 0, 0, 0, 0, 3, 0, 0, 1, 0, 2 };
    const char* modeNames[4] = { "VELOCITY", "FEEL", "SPREAD", "TUNE" };
    // The fixed seed makes each run produce the same pattern. All lanes share this one generator,
    // so an extra or missing draw in one lane changes the random values of the lanes after it.
    juce::Random random (20240611);
    for (int lane = 0; lane < 10; ++lane)
    {
        const auto prefix = "lane" + juce::String (lane) + "_";
        s.setText (prefix + "param_menu", modeNames[modes[lane]]);
        // Maps 1..16 steps onto the knob's 0..1 range: 16 steps give 1.0, 8 give 7/15 = 0.47, 6
        // give 0.33.
        s.setValue (prefix + "numsteps", (float) (steps[lane] - 1) / 15.0f);
        PreviewLane d;
        d.drum = lane;
        d.numSteps = steps[lane];
        d.mode = modes[lane];
        d.articulations = DrumConstants::NUM_LANE_ARTICULATIONS[lane];
        for (int i = 0; i < d.numSteps; ++i)
        {
            // Lane 2 splits steps 3, 7, 11 and 15 in two, and lane 1 splits step 14 in three;
            // other steps have a single substep.
            d.substeps[i] = (lane == 2 && i % 4 == 3) ? 2 : (lane == 1 && i == 14) ? 3
                                                                                   : 1;
            // The drums' usual strokes, with drags on the snare and an open hi-hat now and then.
            const bool snareDrag = lane == 1 && i % 4 == 2, openHat = lane == 2 && i % 8 == 6;
            d.artic[i] = snareDrag || openHat ? 0 : DrumConstants::DEFAULT_ARTICULATIONS[lane];
            for (int j = 0; j < d.substeps[i]; ++j)
            {
                bool hit = false;
                switch (lane)
                {
                    case 0:
                        hit = i == 0 || i == 6 || i == 8 || i == 11;
                        break;
                    case 1:
                        // The random draw happens only on odd steps, because the && stops early on
                        // even ones. Reordering the condition would shift the sequence and alter
                        // the picture.
                        hit = i == 4 || i == 12 || (i % 2 == 1 && random.nextFloat() < 0.35f);
                        break;
                    case 2:
                        hit = true;
                        break;
                    case 3:
                    case 4:
                        hit = i == 5 || i == 6;
                        break;
                    case 5:
                        hit = i % 2 == 0;
                        break;
                    case 6:
                        hit = i == 0;
                        break;
                    case 7:
                        hit = i % 3 == 0;
                        break;
                    case 8:
                        hit = i == 2 || i == 5;
                        break;
                    default:
                        hit = i % 4 == 2;
                        break;
                }
                // Hits land between 0.35 and just under 0.95, so a hit is never drawn as empty; a
                // step without a hit is exactly 0 and draws no random number.
                const float velocity = hit ? 0.35f + 0.6f * random.nextFloat() : 0.0f;
                d.velocity[i][j] = velocity;
                // Outside mode 0 the value is signed around a centre of 0, from -0.8 to just under
                // 0.8. It takes a second draw, after the one for velocity.
                d.values[i][j] = d.mode == 0 ? velocity : hit ? random.nextFloat() * 1.6f - 0.8f
                                                              : 0.0f;
            }
        }
        // Puts the play position at the same fraction of the lane, 5/16, rounded down: 8 steps
        // give 40 / 16 = 2, 12 give 3 and 6 give 1.
        d.playStep = lane < 3 ? 5 : (5 * d.numSteps) / 16;
        s.setLane (prefix + "steps", d);
    }
}

inline void mapping (PreviewStateSink& s)
{
    s.show ("midi_mapping", true);
    // Runs parallel to mappingSlots: entry i is the note of slot i, so both must keep the same
    // order and mappingSlots needs at least 30 entries.
    const int notes[30] = { 36, 37, 38, 39, 40, 45, 47, 41, 43, 42, 44, 46, 48, 50, 49, 58, 51, 54, 56, 52, 53, 55, 60, 62, 64, 65, 67, 69, 71, 72 };
    const char* names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    for (int i = 0; i < 30; ++i)
    {
        const juce::String slot = mappingSlots[i];
        // The octave number is the note divided by 12, less 2, so note 60 reads "C3", 36 reads
        // "C1" and 58 reads "A#2".
        s.setText (slot + "_key", juce::String (names[notes[i] % 12]) + juce::String (notes[i] / 12 - 2));
        // The ride's learn button does not follow the naming pattern of the other slots, hence the
        // special case.
        const auto learn = slot == "ride" ? juce::String ("ride_key_learn") : slot + "_learn";
        const bool listening = slot == "snare_roll";
        s.setText (learn, listening ? "Listening" : "Learn");
        s.setFrame (learn, listening, listening ? 1 : 0);
    }
    s.setBackground ("snare_key", juce::Colour (0xffbebebe));
    // Stays after the loop, which writes the "_key" texts and would otherwise overwrite it.
    s.setText ("perc3_key", "---");
    s.setText ("mapping_selection", "Default");
}

inline void dialog (PreviewStateSink& s, const juce::String& kind, const juce::String& text)
{
    // kind is part of the element name: "beat" opens "save_beat_as_dialog". It must give one of
    // the dialogs hidden in base().
    s.show ("save_" + kind + "_as_dialog", true);
    s.setSelectedText (text);
}
} // namespace previewstate

/** Writes the state of one preview (a name of previewPages()) into the sink. */
inline void applyPreviewState (const juce::String& page, PreviewStateSink& s)
{
    const auto pages = previewPages();
    const auto it = std::find_if (pages.begin(), pages.end(), [&] (const PreviewPage& p) { return p.name == page; });
    // An unknown page name is no error: it gets the base state with the drawer open.
    previewstate::base (s, it == pages.end() || it->drawerOpen);

    if (page == "sequencer_page_drawer_open")
    {
        previewstate::sequencer (s);
    }
    else if (page == "sequencer_page_drawer_closed")
    {
        // The sequencer with lane 8 muted: its row is dimmed.
        previewstate::sequencer (s);
        // Lanes count from 0, so this is the ninth row.
        s.setAlpha ("lane8", 0.3f);
    }
    else if (page == "midi_mapping_page")
    {
        previewstate::mapping (s);
    }
    else if (page == "about_page")
    {
        s.show ("about", true);
        s.setText ("version", "1.0.4 (6066a2e)");
    }
    else if (page == "save_beat_dialog")
    {
        previewstate::dialog (s, "beat", "Ghost Notes");
    }
    else if (page == "save_kit_dialog")
    {
        previewstate::dialog (s, "kit", "Studio Maple");
    }
    else if (page == "save_mapping_dialog")
    {
        // The mapping page is filled in first because this dialog is shown with it open behind.
        previewstate::mapping (s);
        previewstate::dialog (s, "mapping", "My Pads");
    }
}
} // namespace zorv::design
