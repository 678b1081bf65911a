/*
 * Builds the table a test checks a window design against, as flat (name, parent, frame count)
 * rows. Names that follow a pattern are generated from lane numbers, bar numbers, knob names,
 * mapping slots and dialog kinds, and the rest are spelled out. A parent is given by name, so a
 * renamed container must change both in its own row and in the rows that name it as parent. The
 * list is built afresh on each call and no state is kept between calls.
 */
#pragma once

// The names the editor binds in the window's design, with the parent and frame count each must have.
// Shared by the design generator's tests and the UI toolkit's tests of the built window.

#include <juce_core/juce_core.h>

#include <tuple>
#include <vector>

namespace DesignNames
{
/** The 30 MIDI mapping slots, in the order of the description. */
inline const char* const mappingSlots[30] = { "kick", "sidestick", "snare", "snare_roll", "snare_2", "tom_1", "tom_1_roll", "tom_2",
                                              "tom_2_roll", "tight_hat", "tight_hat_2", "loose_hat", "open_hat", "stomp_hat", "crash",
                                              "crash_choke", "ride", "ride_bell", "ride_choke", "perc1", "perc2", "perc3", "measure1",
                                              "measure2", "measure3", "measure4", "measure5", "measure6", "measure7", "measure8" };

/** Every element the editor binds: name, parent, frame count (0: any). */
inline std::vector<std::tuple<juce::String, juce::String, int>> boundElements()
{
    std::vector<std::tuple<juce::String, juce::String, int>> list;
    // Takes the parent and frame count first so that one call can cover a group of siblings; the
    // stored tuple has the name first.
    auto add = [&] (const juce::String& parent, int frames, juce::StringArray names) {
        for (const auto& n : names)
            list.emplace_back (n, parent, frames);
    };
    // An empty parent name marks the outermost elements; most of the later groups hang below
    // these.
    add ({}, 1, { "keyboard_drawer", "background", "beatmaker_page", "home_page", "save_beat_as_dialog", "save_kit_as_dialog", "topbar", "about", "midi_mapping" });
    add ({}, 0, { "beatmaker", "home" });
    add ("keyboard_drawer", 1, { "keyboard" });
    add ("keyboard_drawer", 128, { "pitchwheel", "modwheel" });
    // Lanes count from 0 and each gives 10 rows. Lane 3 gives "lane3" under beatmaker_page, then
    // "lane3_name", "lane3_steps" and the rest under "lane3" itself.
    for (int lane = 0; lane < 10; ++lane)
    {
        const auto row = "lane" + juce::String (lane);
        add ("beatmaker_page", 1, { row });
        add (row, 1, { row + "_name", row + "_steps" });
        add (row, 16, { row + "_numsteps" });
        add (row, 3, { row + "_param_menu" });
        add (row, 6, { row + "_copy", row + "_paste", row + "_reset", row + "_stepfill", row + "_dice" });
    }
    // Bars count from 1, unlike the lanes: btn_bar1 to btn_bar8.
    for (int bar = 1; bar <= 8; ++bar)
        add ("beatmaker_page", 6, { "btn_bar" + juce::String (bar) });
    add ("beatmaker_page", 3, { "measure_clear", "measure_clear_all", "measure_copy", "measure_paste", "swing_menu", "midi_drag" });
    add ("beatmaker_page", 6, { "time_original", "time_half", "time_double" });
    add ("beatmaker_page", 128, { "swing_amount" });
    add ("home_page", 128, { "sd_punch", "sd_grit", "sd_bloom", "sd_distress", "sd_saturation", "sd_flanger", "sd_reverb" });
    add ("home_page", 6, { "sd_lock", "kit_lock", "link", "kick_tab", "snare_tab", "hat_tab", "tom1_tab", "tom2_tab", "ride_tab", "crash_tab", "perc1_tab", "perc2_tab", "perc3_tab" });
    add ("home_page", 3, { "reverb_menu", "output", "drum_details_reset", "kit_inc", "kit_dec", "beat_inc", "beat_dec", "drum_inc", "drum_dec" });
    add ("home_page", 1, { "kit_selection", "beat_selection", "select_drum" });
    // Two rows per knob: the knob with its 128 frames and a single-frame label beside it, such as
    // drum_pan and drum_pan_label. Both have home_page as parent.
    for (auto knob : { "drum_punch", "drum_grit", "drum_bloom", "drum_pan", "drum_tune", "drum_low_db", "drum_mid_db", "drum_high_db",
                       "drum_low_freq", "drum_mid_freq", "drum_hi_freq", "drum_attack", "drum_sustain", "drum_tighten", "drum_reverb" })
    {
        add ("home_page", 128, { knob });
        add ("home_page", 1, { juce::String (knob) + "_label" });
    }
    add ("topbar", 3, { "logo", "options" });
    add ("topbar", 6, { "reset", "play", "tempo_sync", "bpm_arrow_up", "bpm_arrow_down", "keyboard_drawer_btn" });
    add ("topbar", 2, { "midi_indicator" });
    add ("topbar", 1, { "mem", "num_voices", "bpm", "master_tune_readout", "master_pan_readout", "master_vol_readout", "master_level" });
    // One frame more than the 128 of the other knobs and the wheels, so these three need a group
    // of their own.
    add ("topbar", 129, { "master_tune", "master_pan", "master_vol" });
    for (auto* slot : mappingSlots)
    {
        const juce::String s (slot);
        add ("midi_mapping", 1, { s + "_key" });
        // The ride slot breaks the pattern: its button is ride_key_learn, while kick has
        // kick_learn and ride_bell has ride_bell_learn.
        add ("midi_mapping", 6, { s == "ride" ? juce::String ("ride_key_learn") : s + "_learn" });
    }
    add ("midi_mapping", 1, { "mapping_selection", "save_mapping_as_dialog" });
    add ("midi_mapping", 3, { "mapping_inc", "mapping_dec", "midi_mapping_close" });
    // The rows inside the three save dialogs share one pattern, but the dialogs do not share a
    // parent: the mapping dialog sits in midi_mapping, the beat and kit dialogs at the outermost
    // level.
    for (auto kind : { "beat", "kit", "mapping" })
    {
        const auto dialog = "save_" + juce::String (kind) + "_as_dialog";
        add (dialog, 1, { "save_" + juce::String (kind) + "_as_text_input" });
        add (dialog, 3, { "cancel_" + juce::String (kind), "save_" + juce::String (kind) });
    }
    add ("about", 1, { "about_window" });
    add ("about_window", 1, { "version" });
    add ("about_window", 3, { "my_kestrune", "about_close" });
    return list;
}
} // namespace DesignNames
