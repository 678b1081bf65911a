#include "Layout.h"
#include "Palette.h"

namespace zorv::design
{
const char* const laneNames[10] = { "KICK", "SNARE", "HI HAT", "TOM 1", "TOM 2", "RIDE", "CRASH", "PERC 1", "PERC 2", "PERC 3" };

const char* const mappingSlots[30] = {
    "kick", "sidestick", "snare", "snare_roll", "snare_2", "tom_1", "tom_1_roll", "tom_2", "tom_2_roll",
    "tight_hat", "tight_hat_2", "loose_hat", "open_hat", "stomp_hat", "crash", "crash_choke", "ride", "ride_bell",
    "ride_choke", "perc1", "perc2", "perc3", "measure1", "measure2", "measure3", "measure4", "measure5", "measure6",
    "measure7", "measure8"
};

namespace
{
using namespace palette;
using Kind = Panel::Kind;

const Fonts* fonts = nullptr;

Element make (const juce::String& name, double x, double y, int w, int h)
{
    Element e;
    e.name = name;
    e.x = x;
    e.y = y;
    e.width = w;
    e.height = h;
    return e;
}

Element artElement (const juce::String& name, double x, double y, int w, int h, const juce::String& file, int frames)
{
    auto e = make (name, x, y, w, h);
    e.imgFile = file;
    e.numFrames = frames;
    return e;
}

void style (Element& e, float fontSize, int weight, juce::Colour colour, const juce::String& align)
{
    e.fontSize = fontSize;
    e.fontWeight = weight;
    e.colour = hex (colour);
    e.align = align;
}

/** A text element without art or background; its text sits at the top of its bounds. */
Element caption (const juce::String& name, double x, double y, int w, const juce::String& text, float fontSize = 10.0f,
                 int weight = 700, juce::Colour colour = textSecondary, const juce::String& align = "LEFT")
{
    auto e = make (name, x, y, w, (int) std::ceil (fontSize * 1.3f));
    e.textContent = text;
    style (e, fontSize, weight, colour, align);
    return e;
}

/** Text over art (or a background), its capitals centred vertically in the element. */
void centredLabel (Element& e, const juce::String& text, float fontSize, int weight, juce::Colour colour,
                   int textX = 0, int textW = -1, const juce::String& align = "CENTER")
{
    e.textContent = text;
    style (e, fontSize, weight, colour, align);
    e.dynamicText = e.imgFile.isNotEmpty();
    e.hasTextRect = true;
    e.textX = textX;
    e.textW = textW < 0 ? e.width - textX : textW;
    e.textY = capCentredTop (fonts->font (weight, fontSize), 0.0f, (float) e.height);
    e.textH = (int) fontSize;
}

/** A name field: a dark well with a thin border and the name left-aligned in it. */
Element nameField (const juce::String& name, double x, double y, int w, int h, const juce::String& text, float fontSize)
{
    auto e = make (name, x, y, w, h);
    e.bg = hex (insetFill);
    e.stroke = hex (insetBorder);
    e.strokeWeight = 1.0f;
    e.radius = 5.0f;
    centredLabel (e, text, fontSize, 400, textPrimary, 10, w - 20, "LEFT");
    return e;
}

void addPanel (std::vector<Panel>& list, Kind kind, float x, float y, float w, float h, float radius = 6.0f)
{
    list.push_back ({ kind, { x, y, w, h }, radius });
}

//==============================================================================
Element buildTopBar()
{
    auto bar = artElement ("topbar", 0, 0, 1000, 48, "topbar.svg", 1);
    bar.isBg = true;

    bar.add (artElement ("logo", 14, 11, 56, 26, "logo.svg", 3));

    // Loaded memory: position, size, font size and text rectangle as the editor expects them.
    auto mem = make ("mem", 79.5, 13, 46, 8);
    mem.textContent = "0 MB";
    style (mem, 9.0f, 700, textPrimary, "RIGHT");
    mem.hasTextRect = true;
    mem.textX = 6.5;
    mem.textY = -0.5;
    mem.textW = 33;
    mem.textH = 6;
    bar.add (mem);

    auto voices = make ("num_voices", 79, 25, 46, 12);
    voices.textContent = "0";
    style (voices, 9.0f, 700, textPrimary, "RIGHT");
    bar.add (voices);
    bar.add (caption ("caption_voices", 130, 25, 40, "VOICES", 9.0f));

    bar.add (artElement ("reset", 182, 12, 24, 24, "reset.png", 6));
    bar.add (artElement ("play", 212, 10, 28, 28, "play.svg", 6));
    bar.add (artElement ("tempo_sync", 246, 12, 24, 24, "sync.svg", 6));

    auto bpm = make ("bpm", 278, 12, 66, 24);
    bpm.bg = hex (insetFill);
    bpm.stroke = hex (insetBorder);
    bpm.strokeWeight = 1.0f;
    bpm.radius = 5.0f;
    centredLabel (bpm, "120 bpm", 13.0f, 400, textPrimary);
    bar.add (bpm);
    bar.add (artElement ("bpm_arrow_up", 346, 12, 16, 12, "bpm_arrow_up.svg", 6));
    bar.add (artElement ("bpm_arrow_down", 346, 24, 16, 12, "bpm_arrow_down.svg", 6));

    bar.add (artElement ("midi_indicator", 378, 19, 10, 10, "midi_indicator.svg", 2));
    bar.add (caption ("caption_midi", 393, 18, 30, "MIDI", 9.0f));

    bar.add (caption ("caption_output", 540, 18, 34, "OUT", 9.0f, 700, textSecondary, "RIGHT"));
    bar.add (make ("master_level", 580, 17, 140, 14));

    const struct
    {
        const char* knob;
        const char* readout;
        const char* text;
        const char* art;
        int x;
    } masters[] = {
        { "master_tune", "master_tune_readout", "TUNE", "topbar_knob_bip.svg", 748 },
        { "master_pan", "master_pan_readout", "PAN", "topbar_knob_bip.svg", 800 },
        { "master_vol", "master_vol_readout", "VOL", "topbar_knob_uni.svg", 852 },
    };
    for (const auto& m : masters)
    {
        bar.add (artElement (m.knob, m.x, 4, 28, 28, m.art, 129));
        auto readout = make (m.readout, m.x - 12, 33, 52, 11);
        readout.textContent = m.text;
        style (readout, 9.0f, 700, textSecondary, "CENTER");
        bar.add (readout);
    }

    bar.add (artElement ("keyboard_drawer_btn", 912, 12, 30, 24, "keyboard_drawer_btn.svg", 6));
    bar.add (artElement ("options", 954, 12, 30, 24, "hambuger.svg", 3));
    return bar;
}

//==============================================================================
struct KnobSpec
{
    const char* name;
    const char* label;
    const char* art;
    int column;
    int row;
};

Element buildHomePage (std::vector<Panel>& art)
{
    auto page = artElement ("home_page", 0, 48, 1000, 750, "home_page.png", 1);
    page.isBg = true;

    // Kit and beat browsers in the header band beside the page tabs.
    page.add (caption ("caption_kit", 236, 15, 32, "KIT", 10.0f, 700, textSecondary, "RIGHT"));
    page.add (nameField ("kit_selection", 276, 6, 306, 30, "Studio Maple", 12.0f));
    page.add (artElement ("kit_inc", 586, 6, 18, 15, "triangle_up.svg", 3));
    page.add (artElement ("kit_dec", 586, 21, 18, 15, "triangle_down.svg", 3));
    page.add (artElement ("kit_lock", 610, 8, 26, 26, "lock.png", 6));

    page.add (caption ("caption_beat", 648, 15, 36, "BEAT", 10.0f, 700, textSecondary, "RIGHT"));
    page.add (nameField ("beat_selection", 690, 6, 266, 30, "Ghost Notes", 12.0f));
    page.add (artElement ("beat_inc", 960, 6, 18, 15, "triangle_up.svg", 3));
    page.add (artElement ("beat_dec", 960, 21, 18, 15, "triangle_down.svg", 3));

    // Sound design: three families of large knobs.
    addPanel (art, Kind::raised, 12, 46, 976, 244);
    page.add (caption ("caption_sound_design", 28, 58, 160, "SOUND DESIGN", 11.0f, 700, textPrimary));
    page.add (caption ("caption_sd_lock", 880, 62, 56, "LOCK", 9.0f, 700, textSecondary, "RIGHT"));
    page.add (artElement ("sd_lock", 942, 54, 26, 26, "lock.png", 6));

    const struct
    {
        const char* name;
        const char* label;
        const char* art;
        int centre;
    } large[] = {
        { "sd_punch", "PUNCH", "Knob_Large_Lemon.png", 96 },
        { "sd_grit", "GRIT", "Knob_Large_Lemon.png", 206 },
        { "sd_bloom", "BLOOM", "Knob_Large_Lemon.png", 316 },
        { "sd_distress", "DISTRESS", "Knob_Large_Red.png", 456 },
        { "sd_saturation", "SATURATION", "Knob_Large_Red.png", 566 },
        { "sd_flanger", "FLANGER", "Knob_Large_Red.png", 676 },
        { "sd_reverb", "REVERB", "Knob_Large_Purple.png", 816 },
    };
    const int largeTop = 108, largeSize = 80;
    for (const auto& k : large)
    {
        page.add (artElement (k.name, k.centre - largeSize / 2, largeTop, largeSize, largeSize, k.art, 128));
        page.add (caption (juce::String ("caption_") + k.name, k.centre - 50, largeTop + largeSize + 12, 100, k.label,
                           10.0f, 700, textSecondary, "CENTER"));
    }
    page.add (caption ("caption_group_mics", 56, 84, 300, "MICS", 9.0f, 700, lemon, "CENTER"));
    page.add (caption ("caption_group_character", 416, 84, 300, "CHARACTER", 9.0f, 700, red, "CENTER"));
    page.add (caption ("caption_group_space", 756, 84, 200, "SPACE", 9.0f, 700, purple, "CENTER"));
    addPanel (art, Kind::rule, 386, 88, 1, 180);
    addPanel (art, Kind::rule, 736, 88, 1, 180);
    page.add (artElement ("reverb_menu", 888, 132, 32, 32, "reverb_menu.png", 3));
    page.add (caption ("caption_reverb_menu", 866, 172, 76, "IMPULSE", 9.0f, 700, textSecondary, "CENTER"));

    // The selected drum: tabs, the red variation field, its detail knobs.
    addPanel (art, Kind::raised, 12, 302, 976, 440);
    const char* tabs[] = { "kick_tab", "snare_tab", "hat_tab", "tom1_tab", "tom2_tab", "ride_tab", "crash_tab", "perc1_tab", "perc2_tab", "perc3_tab" };
    for (int i = 0; i < 10; ++i)
    {
        auto tab = artElement (tabs[i], 24 + i * 95, 314, 92, 34, juce::String (tabs[i]) + ".png", 6);
        centredLabel (tab, laneNames[i], 10.0f, 700, textPrimary, 34, 52, "LEFT");
        page.add (tab);
    }

    addPanel (art, Kind::drumField, 24, 360, 448, 48, 6.0f);
    auto drum = make ("select_drum", 24, 360, 409, 48);
    drum.bg = "#ff3939";
    drum.radius = 6.0f;
    drum.textContent = "Maple 22 Felt";
    style (drum, 14.0f, 700, textOnLight, "CENTER");
    drum.hasTextRect = true;
    drum.textX = 0;
    drum.textY = 19;
    drum.textW = 409;
    drum.textH = 10;
    page.add (drum);
    page.add (caption ("caption_variation", 24, 366, 409, "VARIATION", 9.0f, 700, textOnLight, "CENTER"));
    page.add (artElement ("drum_inc", 444, 369, 18, 15, "triangle_up_black.svg", 3));
    page.add (artElement ("drum_dec", 444, 384, 18, 15, "triangle_down_black.svg", 3));

    page.add (caption ("caption_drum_reset", 820, 378, 110, "RESET DRUM", 9.0f, 700, textSecondary, "RIGHT"));
    page.add (artElement ("drum_details_reset", 940, 370, 28, 28, "drum_details_reset.svg", 3));

    // Detail sections: columns of 64 px knobs in two rows.
    const int knob = 64, pitch = 74, row0 = 462, row1 = 604;
    const struct
    {
        const char* title;
        juce::Colour colour;
        int x;
        int columns;
    } sections[] = {
        { "MICS", lemon, 23, 3 },
        { "PAN / TUNE", ltBlue, 275, 1 },
        { "EQ", orange, 379, 3 },
        { "DYNAMICS", red, 631, 2 },
        { "SEND", purple, 809, 2 },
    };
    auto columnX = [&] (int section, float column) { return juce::roundToInt ((float) sections[section].x + 10.0f + column * (float) pitch + (float) (pitch - knob) / 2.0f); };
    for (const auto& s : sections)
    {
        const int w = s.columns * pitch + 20;
        addPanel (art, Kind::inset, (float) s.x, 424, (float) w, 306, 6.0f);
        page.add (caption (juce::String ("caption_section_") + juce::String (s.title).removeCharacters (" /").toLowerCase(),
                           s.x, 436, w, s.title, 9.0f, 700, s.colour, "CENTER"));
    }
    const struct
    {
        const char* name;
        const char* label;
        const char* art;
        int section;
        float column;
        int row;
    } detail[] = {
        { "drum_punch", "PUNCH", "Knob_DrumDetail_Lemon.png", 0, 0, 0 },
        { "drum_grit", "GRIT", "Knob_DrumDetail_Lemon.png", 0, 1, 0 },
        { "drum_bloom", "BLOOM", "Knob_DrumDetail_Lemon.png", 0, 2, 0 },
        { "drum_pan", "PAN", "Knob_DrumDetail_LtBlue.png", 1, 0, 0 },
        { "drum_tune", "TUNE", "Knob_DrumDetail_LtBlue.png", 1, 0, 1 },
        { "drum_low_db", "LF dB", "Knob_DrumDetail_Orange.png", 2, 0, 0 },
        { "drum_mid_db", "MF dB", "Knob_DrumDetail_Orange.png", 2, 1, 0 },
        { "drum_high_db", "HF dB", "Knob_DrumDetail_Orange.png", 2, 2, 0 },
        { "drum_low_freq", "FREQ", "Knob_DrumDetail_Purple.png", 2, 0, 1 },
        { "drum_mid_freq", "FREQ", "Knob_DrumDetail_Purple.png", 2, 1, 1 },
        { "drum_hi_freq", "FREQ", "Knob_DrumDetail_Purple.png", 2, 2, 1 },
        { "drum_attack", "ATTACK", "Knob_DrumDetail_Red.png", 3, 0, 0 },
        { "drum_sustain", "SUSTAIN", "Knob_DrumDetail_Red.png", 3, 1, 0 },
        { "drum_tighten", "TIGHTEN", "Knob_DrumDetail_Purple.png", 3, 0.5f, 1 },
        { "drum_reverb", "REVERB", "Knob_DrumDetail_Purple.png", 4, 0.5f, 0 },
    };
    for (const auto& d : detail)
    {
        const int x = columnX (d.section, d.column);
        const int y = d.row == 0 ? row0 : row1;
        page.add (artElement (d.name, x, y, knob, knob, d.art, 128));
        // The editor lays each label out under its knob at the knob's width, 15 high.
        auto label = make (juce::String (d.name) + "_label", x, y + knob + 6, knob, 15);
        label.textContent = d.label;
        style (label, 10.0f, 700, textPrimary, "CENTER");
        page.add (label);
    }

    auto link = artElement ("link", columnX (0, 1) - 4, row1 + 18, 72, 28, "link.png", 6);
    centredLabel (link, "LINK", 10.0f, 700, textPrimary, 30, 36, "LEFT");
    page.add (link);
    page.add (caption ("caption_link", sections[0].x, row1 + 56, 3 * pitch + 20, "PUNCH  GRIT  BLOOM", 9.0f, 700,
                       textSecondary, "CENTER"));

    auto output = artElement ("output", sections[4].x + 14, row1 + 18, 2 * pitch - 8, 28, "output.svg", 3);
    centredLabel (output, "MAIN", 11.0f, 700, textPrimary, 10, 2 * pitch - 36);
    page.add (output);
    page.add (caption ("caption_output_bus", sections[4].x, row1 + 56, 2 * pitch + 20, "OUTPUT", 9.0f, 700, textSecondary, "CENTER"));
    return page;
}

//==============================================================================
Element buildBeatmakerPage (std::vector<Panel>& art)
{
    auto page = artElement ("beatmaker_page", 0, 48, 1000, 750, "beatmaker_page.png", 1);
    page.isBg = true;

    // Left column: bars, measure tools, speed, swing.
    addPanel (art, Kind::raised, 8, 49, 148, 700);
    page.add (caption ("caption_bars", 18, 62, 120, "BAR", 10.0f, 700, textPrimary));
    for (int i = 0; i < 8; ++i)
        page.add (artElement ("btn_bar" + juce::String (i + 1), 18 + (i % 4) * 32, 82 + (i / 4) * 32, 29, 28,
                              "btn_bar" + juce::String (i + 1) + ".svg", 6));
    auto drag = artElement ("midi_drag", 18, 152, 125, 28, "midi_drag.png", 3);
    centredLabel (drag, "DRAG MIDI", 10.0f, 700, textPrimary, 30, 88, "LEFT");
    page.add (drag);
    page.add (caption ("caption_drag", 18, 184, 125, "drag the bar to your DAW", 9.0f, 400, textSecondary, "CENTER"));

    addPanel (art, Kind::rule, 18, 212, 125, 1);
    page.add (caption ("caption_measure", 18, 224, 120, "MEASURE", 10.0f, 700, textPrimary));
    const struct
    {
        const char* name;
        const char* text;
        int x;
        int y;
    } measures[] = {
        { "measure_copy", "COPY", 18, 244 },
        { "measure_paste", "PASTE", 82, 244 },
        { "measure_clear", "CLEAR", 18, 274 },
        { "measure_clear_all", "CLEAR ALL", 82, 274 },
    };
    for (const auto& m : measures)
    {
        auto e = artElement (m.name, m.x, m.y, 61, 26, "measure_button.svg", 3);
        centredLabel (e, m.text, 9.0f, 700, textPrimary);
        page.add (e);
    }

    addPanel (art, Kind::rule, 18, 316, 125, 1);
    page.add (caption ("caption_speed", 18, 328, 120, "SPEED", 10.0f, 700, textPrimary));
    const struct
    {
        const char* name;
        const char* text;
        int x;
    } speeds[] = {
        { "time_half", "\xc2\xbd"
                       "x",
          18 },
        { "time_original", "1x", 60 },
        { "time_double", "2x", 102 },
    };
    for (const auto& s : speeds)
    {
        auto e = artElement (s.name, s.x, 348, 41, 24, "radio.png", 6);
        centredLabel (e, juce::String::fromUTF8 (s.text), 11.0f, 700, textPrimary, 20, 20, "LEFT");
        page.add (e);
    }

    addPanel (art, Kind::rule, 18, 388, 125, 1);
    page.add (caption ("caption_swing", 18, 400, 120, "SWING", 10.0f, 700, textPrimary));
    page.add (artElement ("swing_amount", 20, 422, 56, 56, "Knob_DrumDetail_Purple.png", 128));
    page.add (caption ("caption_swing_amount", 8, 484, 80, "AMOUNT", 9.0f, 700, textSecondary, "CENTER"));
    auto swingMenu = artElement ("swing_menu", 86, 438, 57, 24, "swing_menu.png", 3);
    centredLabel (swingMenu, "1/16", 11.0f, 700, textPrimary, 4, 36);
    page.add (swingMenu);
    page.add (caption ("caption_swing_division", 80, 484, 70, "DIVISION", 9.0f, 700, textSecondary, "CENTER"));

    addPanel (art, Kind::rule, 18, 512, 125, 1);
    page.add (caption ("caption_tips", 18, 524, 120, "STEPS", 10.0f, 700, textPrimary));
    const char* tips[] = { "Click or drag to paint", "Shift-drag: scale hits", "Ctrl-click: clear", "Drag a count: substeps",
                           "Click a name: solo", "Shift-click a name: mute" };
    for (int i = 0; i < 6; ++i)
        page.add (caption ("caption_tip" + juce::String (i + 1), 18, 546 + i * 18, 130, tips[i], 9.0f, 400, textSecondary));

    // Lanes: one 837 x 70 row each, flush right.
    for (int lane = 0; lane < 10; ++lane)
    {
        const int rowY = 49 + 70 * lane;
        addPanel (art, Kind::raised, 165, (float) rowY + 2, 831, 66, 6.0f);
        addPanel (art, Kind::inset, 163 + 232 - 1, (float) rowY + 3, 599, 64, 4.0f);

        auto row = make ("lane" + juce::String (lane), 163, rowY, 837, 70);
        const auto prefix = "lane" + juce::String (lane) + "_";

        auto name = make (prefix + "name", 14, 12, 76, 16);
        name.textContent = laneNames[lane];
        style (name, 12.0f, 700, textPrimary, "LEFT");
        row.add (name);

        auto menu = artElement (prefix + "param_menu", 12, 36, 78, 22, "param_menu.svg", 3);
        centredLabel (menu, "VELOCITY", 9.0f, 700, textPrimary, 4, 58);
        row.add (menu);

        row.add (artElement (prefix + "copy", 100, 10, 24, 24, "copy.svg", 6));
        row.add (artElement (prefix + "paste", 100, 38, 24, 24, "paste.svg", 6));
        row.add (artElement (prefix + "reset", 128, 10, 24, 24, "reset.png", 6));
        row.add (artElement (prefix + "dice", 128, 38, 24, 24, "zorv_seq_dice.png", 6));
        row.add (artElement (prefix + "stepfill", 156, 24, 24, 24, "zorv_seq_stepfill.png", 6));
        row.add (artElement (prefix + "numsteps", 186, 17, 36, 36, "knob_steps.png", 16));
        row.add (make (prefix + "steps", 232, 4, 597, 62));
        page.add (row);
    }
    return page;
}

//==============================================================================
Element buildKeyboardDrawer (std::vector<Panel>&)
{
    auto drawer = artElement ("keyboard_drawer", 0, 798, 1000, 120, "keyboard_drawer.png", 1);
    drawer.isBg = true;
    drawer.add (make ("keyboard", 100, 10, 888, 100));
    drawer.add (artElement ("pitchwheel", 22, 12, 26, 86, "pitchwheel.png", 128));
    drawer.add (artElement ("modwheel", 58, 12, 26, 86, "modwheel.png", 128));
    drawer.add (caption ("caption_pitch", 14, 103, 42, "PITCH", 9.0f, 700, textSecondary, "CENTER"));
    drawer.add (caption ("caption_mod", 50, 103, 42, "MOD", 9.0f, 700, textSecondary, "CENTER"));
    return drawer;
}

Element buildSaveDialog (const juce::String& kind, const juce::String& title, double x, double y, const juce::String& initial,
                         std::vector<Panel>& art)
{
    auto dialog = artElement ("save_" + kind + "_as_dialog", x, y, 350, 244, "save_" + kind + "_as_dialog.png", 1);
    dialog.isBg = true;
    centredLabel (dialog, title, 16.0f, 700, textPrimary);
    dialog.textY = 30;
    addPanel (art, Kind::whiteField, 40, 104, 270, 34, 5.0f);

    dialog.add (caption ("caption_" + kind + "_name", 40, 84, 270, "NAME", 9.0f, 700, textSecondary));
    auto input = make ("save_" + kind + "_as_text_input", 40, 104, 270, 34);
    input.textContent = initial;
    style (input, 15.0f, 400, juce::Colour (0xff000000), "CENTER");
    dialog.add (input);

    auto cancel = artElement ("cancel_" + kind, 40, 172, 129, 36, "cancel.svg", 3);
    centredLabel (cancel, "Cancel", 13.0f, 700, textPrimary);
    dialog.add (cancel);
    auto save = artElement ("save_" + kind, 181, 172, 129, 36, "save.svg", 3);
    centredLabel (save, "Save", 13.0f, 700, juce::Colours::white);
    dialog.add (save);
    return dialog;
}

Element buildAbout()
{
    auto about = artElement ("about", 0, 0, 1000, 918, "about.png", 1);
    about.isBg = true;
    auto window = artElement ("about_window", 300, 259, 400, 400, "about_window.png", 1);
    centredLabel (window, "Version:", 12.0f, 400, textSecondary, 96, 100, "RIGHT");
    window.textY = 246;
    window.add (make ("version", 204, 244, 150, 18));
    auto& version = window.children.back();
    version.textContent = "1.0.4 (6066a2e)";
    style (version, 12.0f, 700, textPrimary, "LEFT");
    auto account = artElement ("my_kestrune", 110, 300, 180, 32, "my_kestrune.svg", 3);
    centredLabel (account, "KESTRUNE ACCOUNT", 11.0f, 700, textPrimary, 28, 144);
    window.add (account);
    window.add (artElement ("about_close", 364, 12, 24, 24, "close_light.svg", 3));
    about.add (window);
    return about;
}

Element buildMidiMapping (std::vector<Panel>& art, std::vector<Panel>& dialogArt)
{
    auto page = artElement ("midi_mapping", 0, 0, 1000, 918, "midi_mapping.png", 1);
    page.isBg = true;

    page.add (caption ("caption_mapping_title", 32, 66, 240, "MIDI MAPPING", 16.0f, 700, textPrimary));
    page.add (caption ("caption_mapping_preset", 300, 72, 54, "PRESET", 10.0f, 700, textSecondary, "RIGHT"));
    page.add (nameField ("mapping_selection", 362, 62, 280, 30, "Default", 12.0f));
    // Up goes to the previous entry, as the kit and beat arrows do: mapping_dec steps backwards.
    page.add (artElement ("mapping_dec", 646, 62, 18, 15, "triangle_up.svg", 3));
    page.add (artElement ("mapping_inc", 646, 77, 18, 15, "triangle_down.svg", 3));
    page.add (artElement ("midi_mapping_close", 950, 61, 32, 32, "close.png", 3));

    struct Group
    {
        const char* title;
        int column;
        int first;
        int count;
    };
    const Group groups[] = {
        { "KICK", 0, 0, 1 },
        { "SNARE", 0, 1, 4 },
        { "TOMS", 0, 5, 4 },
        { "HI HAT", 1, 9, 5 },
        { "CYMBALS", 1, 14, 5 },
        { "PERCUSSION", 2, 19, 3 },
        { "BAR KEYS", 2, 22, 8 },
    };
    const char* captions[30] = {
        "Kick", "Sidestick", "Snare", "Snare Roll", "Snare 2", "Tom 1", "Tom 1 Roll", "Tom 2", "Tom 2 Roll",
        "Tight Hat", "Tight Hat 2", "Loose Hat", "Open Hat", "Stomp Hat", "Crash", "Crash Choke", "Ride", "Ride Bell",
        "Ride Choke", "Perc 1", "Perc 2", "Perc 3", "Bar 1", "Bar 2", "Bar 3", "Bar 4", "Bar 5", "Bar 6", "Bar 7", "Bar 8"
    };
    const int columnX[3] = { 40, 360, 680 };
    int columnY[3] = { 140, 140, 140 };
    for (int c = 0; c < 3; ++c)
        addPanel (art, Kind::raised, (float) columnX[c] - 16, 120, 312, 556, 6.0f);

    for (const auto& g : groups)
    {
        auto& y = columnY[g.column];
        const int x = columnX[g.column];
        page.add (caption ("caption_mapping_" + juce::String (g.title).removeCharacters (" ").toLowerCase(), x, y + 6, 200, g.title,
                           9.0f, 700, textSecondary));
        y += 26;
        for (int i = g.first; i < g.first + g.count; ++i)
        {
            const juce::String slot = mappingSlots[i];
            page.add (caption ("caption_slot_" + slot, x, y + 5, 128, captions[i], 12.0f, 400, textPrimary));

            auto key = make (slot + "_key", x + 136, y, 56, 24);
            key.isVector = true;
            key.bg = "#d4d4d4";
            key.radius = 4.0f;
            centredLabel (key, "C1", 12.0f, 700, textOnLight);
            page.add (key);

            auto learn = artElement (slot == "ride" ? juce::String ("ride_key_learn") : slot + "_learn", x + 200, y, 80, 24, "learn.svg", 6);
            centredLabel (learn, "Learn", 10.0f, 700, textPrimary);
            page.add (learn);
            y += 38;
        }
        y += 10;
    }
    page.add (caption ("caption_mapping_hint", 24, 700, 952, "Press Learn, then play a note on your controller or on the keyboard below.",
                       11.0f, 400, textSecondary, "CENTER"));

    page.add (buildSaveDialog ("mapping", "Save Mapping As", 325, 297, "My Pads", dialogArt));
    return page;
}

Element pageTab (const juce::String& name, double x, int w, const juce::String& text)
{
    auto tab = artElement (name, x, 54, w, 29, name + ".png", 6);
    centredLabel (tab, text, 10.0f, 700, textPrimary);
    return tab;
}
} // namespace

DesignLayout buildLayout (const Fonts& f)
{
    fonts = &f;
    DesignLayout layout;
    auto& p = layout.pictures;
    auto& list = layout.description.elements;

    list.push_back (buildKeyboardDrawer (p["keyboard_drawer.png"]));
    auto background = artElement ("background", 0, 48, 1000, 750, "background.png", 1);
    background.isBg = true;
    list.push_back (background);
    list.push_back (buildBeatmakerPage (p["beatmaker_page.png"]));
    list.push_back (buildHomePage (p["home_page.png"]));
    list.push_back (buildSaveDialog ("beat", "Save Beat As", 325, 207, "Ghost Notes", p["save_beat_as_dialog.png"]));
    list.push_back (buildSaveDialog ("kit", "Save Kit As", 325, 207, "Studio Maple", p["save_kit_as_dialog.png"]));
    list.push_back (pageTab ("beatmaker", 135, 83, "SEQUENCER"));
    list.push_back (pageTab ("home", 53, 43, "KIT"));
    list.push_back (buildTopBar());
    list.push_back (buildAbout());
    list.push_back (buildMidiMapping (p["midi_mapping.png"], p["save_mapping_as_dialog.png"]));
    return layout;
}
} // namespace zorv::design
