#include "Layout.h"
#include "Palette.h"

namespace zorv::design
{
const char* const laneNames[10] = { "KICK", "SNARE", "HI HAT", "TOM 1", "TOM 2", "RIDE", "CRASH", "PERC 1", "PERC 2", "PERC 3" };

namespace
{
using namespace palette;
using Kind = Panel::Kind;

const Fonts* fonts = nullptr;

// Type sizes by role at 100 %: nothing the window writes is smaller than a caption.
namespace type
{
constexpr float caption = 11.0f;  // captions, units, readouts, the text of small buttons
constexpr float heading = 12.0f;  // section and group headings
constexpr float label = 12.0f;    // knob labels, page and drum tabs, menu buttons
constexpr float laneName = 13.0f; // the lanes' names
constexpr float field = 14.0f;    // the kit, beat, tempo and mapping names
} // namespace type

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

float capHeightOf (const juce::Font& font)
{
    return textOutline (font, "H", 0.0f, 0.0f).getBounds().getHeight();
}

/** Top of a line box of this face whose capitals are centred on centreY. */
int topForCapCentre (int weight, float size, float centreY)
{
    return capCentredTop (fonts->font (weight, size), centreY, 0.0f);
}

/** Top of a line box of this face whose capitals start at capTop. */
int topForCapTop (int weight, float size, float capTop)
{
    const auto font = fonts->font (weight, size);
    return capCentredTop (font, capTop, capHeightOf (font));
}

/** A text element without art or background; its text sits at the top of its bounds. */
Element caption (const juce::String& name, double x, double y, int w, const juce::String& text, float fontSize = type::caption,
                 int weight = 700, juce::Colour colour = textSecondary, const juce::String& align = "LEFT")
{
    auto e = make (name, x, y, w, (int) std::ceil (fontSize * 1.3f));
    e.textContent = text;
    style (e, fontSize, weight, colour, align);
    return e;
}

/** A caption whose capitals are centred on the line at centreY. */
Element captionOn (const juce::String& name, double x, float centreY, int w, const juce::String& text, float fontSize = type::caption,
                   int weight = 700, juce::Colour colour = textSecondary, const juce::String& align = "LEFT")
{
    return caption (name, x, topForCapCentre (weight, fontSize, centreY), w, text, fontSize, weight, colour, align);
}

/** A caption whose capitals start at capTop: labels under controls. */
Element captionUnder (const juce::String& name, double x, float capTop, int w, const juce::String& text, float fontSize = type::caption,
                      int weight = 700, juce::Colour colour = textSecondary, const juce::String& align = "CENTER")
{
    return caption (name, x, topForCapTop (weight, fontSize, capTop), w, text, fontSize, weight, colour, align);
}

/** A caption sitting on the same baseline as knob labels whose capitals start at capTop. */
Element captionOnLabelLine (const juce::String& name, double x, float capTop, int w, const juce::String& text, float fontSize)
{
    const float baseline = capTop + capHeightOf (fonts->font (700, type::label));
    const int top = juce::roundToInt (baseline - fonts->font (700, fontSize).getAscent());
    return caption (name, x, top, w, text, fontSize, 700, textSecondary, "CENTER");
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
    centredLabel (e, text, fontSize, 400, textPrimary, 6, w - 12, "LEFT");
    return e;
}

void addPanel (std::vector<Panel>& list, Kind kind, float x, float y, float w, float h, float radius = 6.0f, juce::Colour colour = {})
{
    list.push_back ({ kind, { x, y, w, h }, radius, colour });
}

/** A group heading: the caption centred over the group, a rule in its colour on either side. */
void groupHeading (Element& page, std::vector<Panel>& art, const juce::String& name, const juce::String& text, float left, float right,
                   float centreY, juce::Colour colour)
{
    const float size = type::heading;
    const auto width = fonts->font (700, size).getStringWidthFloat (text);
    const float centre = (left + right) * 0.5f;
    const float gap = 10.0f, y = std::round (centreY);
    page.add (captionOn (name, std::round (centre - 60.0f), centreY, 120, text, size, 700, colour, "CENTER"));
    const auto rule = colour.withAlpha (0.35f);
    addPanel (art, Kind::rule, left, y, std::round (centre - width * 0.5f - gap) - left, 1, 0.0f, rule);
    const float start = std::round (centre + width * 0.5f + gap);
    addPanel (art, Kind::rule, start, y, right - start, 1, 0.0f, rule);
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

    // The voice count right-aligned under the memory figure: the editor switches both text rectangles
    // off, so mem draws in its bounds widened to 51 (its font is taller than its design height) and
    // both figures end at x 130; their captions start on one edge after them.
    auto voices = make ("num_voices", 84, 25, 46, 14);
    voices.textContent = "0";
    style (voices, type::caption, 700, textPrimary, "RIGHT");
    bar.add (voices);
    bar.add (caption ("caption_mem", 134, 10, 50, "RAM"));
    bar.add (caption ("caption_voices", 134, 25, 50, "VOICES"));

    // Transport: play, tempo sync and the tempo.
    using topBar::dividers;
    bar.add (artElement ("play", dividers[0] + 10, 10, 28, 28, "play.svg", 6));
    bar.add (artElement ("tempo_sync", dividers[0] + 44, 12, 44, 24, "sync.svg", 6));

    const float bpmX = dividers[0] + 96;
    auto bpm = make ("bpm", bpmX, 12, 64, 24);
    bpm.bg = hex (insetFill);
    bpm.stroke = hex (insetBorder);
    bpm.strokeWeight = 1.0f;
    bpm.radius = 5.0f;
    centredLabel (bpm, "120 bpm", type::field, 400, textPrimary);
    bar.add (bpm);
    bar.add (artElement ("bpm_arrow_up", bpmX + 66, 12, 16, 12, "bpm_arrow_up.svg", 6));
    bar.add (artElement ("bpm_arrow_down", bpmX + 66, 24, 16, 12, "bpm_arrow_down.svg", 6));

    // The MIDI light and its caption end 6 px before the next divider.
    const auto midiWidth = (int) std::ceil (fonts->font (700, type::caption).getStringWidthFloat ("MIDI"));
    const float midiCaption = dividers[1] - 6.0f - (float) midiWidth;
    bar.add (artElement ("midi_indicator", midiCaption - 15, 19, 10, 10, "midi_indicator.svg", 2));
    bar.add (captionOn ("caption_midi", midiCaption, 24.0f, midiWidth + 2, "MIDI"));

    // The output meter with its caption, and after it, away from the transport, the engine reset that
    // stops every sound (a stop sign, not the lanes' circling arrow): the group centred between the
    // dividers.
    const int meterWidth = 160, meterGap = 8, panicGap = 24, panicSize = 24;
    const auto outWidth = (int) std::ceil (fonts->font (700, type::caption).getStringWidthFloat ("OUT"));
    const int groupWidth = outWidth + meterGap + meterWidth + panicGap + panicSize;
    const int meterX = juce::roundToInt ((dividers[1] + dividers[2] - (float) groupWidth) * 0.5f) + outWidth + meterGap;
    // The meter sits high enough for its scale under it: ticks (in the top bar's picture) and the
    // 0 dB mark at the meter's right end.
    const int meterTop = 12, meterHeight = 14;
    bar.add (captionOn ("caption_output", meterX - meterGap - 40, (float) meterTop + (float) meterHeight * 0.5f, 40, "OUT", type::caption, 700,
                        textSecondary, "RIGHT"));
    bar.add (make ("master_level", meterX, meterTop, meterWidth, meterHeight));
    const float scaleCapTop = (float) (meterTop + meterHeight + topBar::meterTickLength + 4);
    bar.add (captionUnder ("caption_meter_0db", meterX + meterWidth - 10, scaleCapTop, 20, "0"));
    bar.add (artElement ("reset", meterX + meterWidth + panicGap, 12, panicSize, panicSize, "reset.png", 6));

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
        auto readout = make (m.readout, m.x - 12, 32, 52, 14);
        readout.textContent = m.text;
        style (readout, type::caption, 700, textSecondary, "CENTER");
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

    // The page's grid: panels 12 px from the window's sides, their content 12 px further in (24..976).
    const float left = 24.0f, right = 976.0f;

    // Kit and beat browsers in the header band beside the page tabs, as tall as the tabs (y 6..35).
    const float headerCentre = 20.5f;
    page.add (captionOn ("caption_kit", 228, headerCentre, 40, "KIT", type::caption, 700, textSecondary, "RIGHT"));
    // The kit field is as wide as the kit menu at its narrowest, and every name that fits that menu
    // shows whole in it: at the fields' size it would not, so it stays a size smaller.
    page.add (nameField ("kit_selection", 276, 6, 306, 29, "Studio Maple", type::field - 1.0f));
    page.add (artElement ("kit_inc", 586, 6, 18, 14, "triangle_up.svg", 3));
    page.add (artElement ("kit_dec", 586, 21, 18, 14, "triangle_down.svg", 3));
    page.add (artElement ("kit_lock", 610, 8, 26, 26, "lock.png", 6));

    page.add (captionOn ("caption_beat", 640, headerCentre, 40, "BEAT", type::caption, 700, textSecondary, "RIGHT"));
    page.add (nameField ("beat_selection", 688, 6, 266, 29, "Ghost Notes", type::field));
    page.add (artElement ("beat_inc", 958, 6, 18, 14, "triangle_up.svg", 3));
    page.add (artElement ("beat_dec", 958, 21, 18, 14, "triangle_down.svg", 3));

    // Sound design: a header strip with the title and the lock, then three families of large knobs,
    // the block centred in what is left of the panel.
    const float sdTop = 46, sdBottom = 290, sdHeader = 80;
    addPanel (art, Kind::raised, 12, sdTop, 976, sdBottom - sdTop);
    addPanel (art, Kind::header, 12, sdTop, 976, sdHeader - sdTop);
    const float sdTitle = (sdTop + sdHeader) * 0.5f;
    page.add (captionOn ("caption_sound_design", 28, sdTitle, 160, "SOUND DESIGN", type::heading, 700, textPrimary));
    page.add (captionOn ("caption_sd_lock", 876, sdTitle, 66, "LOCK", type::caption, 700, textSecondary, "RIGHT"));
    page.add (artElement ("sd_lock", 950, sdTitle - 13, 26, 26, "lock.png", 6));

    const int largeSize = 88, labelGap = 10, headingGap = 16;
    const float headingCap = capHeightOf (fonts->font (700, type::heading)), labelCap = capHeightOf (fonts->font (700, type::label));
    const float block = headingCap + headingGap + (float) largeSize + (float) labelGap + labelCap;
    const float headingTop = std::round (sdHeader + (sdBottom - sdHeader - block) * 0.5f);
    const float headingCentre = headingTop + headingCap * 0.5f;
    const int largeTop = juce::roundToInt (headingTop + headingCap + (float) headingGap);
    const float labelTop = (float) (largeTop + largeSize + labelGap);

    // Groups split by rules at x 386 and 736; each group's knobs centred in it.
    const float micsRight = 386, characterRight = 736;
    const struct
    {
        const char* name;
        const char* label;
        const char* art;
        int centre;
    } large[] = {
        { "sd_punch", "PUNCH", "Knob_Large_Lemon.png", 95 },
        { "sd_grit", "GRIT", "Knob_Large_Lemon.png", 205 },
        { "sd_bloom", "BLOOM", "Knob_Large_Lemon.png", 315 },
        { "sd_distress", "DISTRESS", "Knob_Large_Red.png", 451 },
        { "sd_saturation", "SATURATION", "Knob_Large_Red.png", 561 },
        { "sd_flanger", "FLANGER", "Knob_Large_Red.png", 671 },
        { "sd_reverb", "REVERB", "Knob_Large_Purple.png", 825 },
    };
    for (const auto& k : large)
    {
        page.add (artElement (k.name, k.centre - largeSize / 2, largeTop, largeSize, largeSize, k.art, 128));
        page.add (captionUnder (juce::String ("caption_") + k.name, k.centre - 50, labelTop, 100, k.label, type::label, 700, textPrimary));
    }
    const float groupInset = 24;
    groupHeading (page, art, "caption_group_mics", "MICS", left + groupInset, micsRight - groupInset, headingCentre, lemon);
    groupHeading (page, art, "caption_group_character", "CHARACTER", micsRight + groupInset, characterRight - groupInset, headingCentre, red);
    groupHeading (page, art, "caption_group_space", "SPACE", characterRight + groupInset, right - groupInset, headingCentre, purple);
    // Dividers between the groups span the knob block, from the headings' line to the labels' line.
    const float ruleTop = std::round (headingCentre), ruleBottom = std::round (labelTop + labelCap);
    addPanel (art, Kind::rule, micsRight, ruleTop, 1, ruleBottom - ruleTop);
    addPanel (art, Kind::rule, characterRight, ruleTop, 1, ruleBottom - ruleTop);
    // The impulse menu beside the reverb knob, centred on the knob, its caption on the labels' line.
    const int menuSize = 40, menuX = 891;
    page.add (artElement ("reverb_menu", menuX, largeTop + (largeSize - menuSize) / 2, menuSize, menuSize, "reverb_menu.png", 3));
    page.add (captionUnder ("caption_reverb_menu", menuX + menuSize / 2 - 40, labelTop, 80, "IMPULSE", type::label, 700, textPrimary));

    // The selected drum: tabs, the red variation field, its detail knobs.
    addPanel (art, Kind::raised, 12, 302, 976, 440);
    const char* tabs[] = { "kick_tab", "snare_tab", "hat_tab", "tom1_tab", "tom2_tab", "ride_tab", "crash_tab", "perc1_tab", "perc2_tab", "perc3_tab" };
    const int tabWidth = 88, tabPitch = 96; // ten tabs across 24..976
    for (int i = 0; i < 10; ++i)
    {
        auto tab = artElement (tabs[i], left + (float) (i * tabPitch), 314, tabWidth, 34, juce::String (tabs[i]) + ".png", 6);
        centredLabel (tab, laneNames[i], type::label, 700, textPrimary, 36, tabWidth - 36, "LEFT");
        page.add (tab);
    }

    const float fieldCentre = 384;
    addPanel (art, Kind::drumField, left, 360, 448, 48, 6.0f);
    auto drum = make ("select_drum", left, 360, 409, 48);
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
    page.add (caption ("caption_variation", left, 364, 409, "VARIATION", type::caption, 700, textOnLight, "CENTER"));
    page.add (artElement ("drum_inc", 444, 370, 18, 14, "triangle_up_black.svg", 3));
    page.add (artElement ("drum_dec", 444, 385, 18, 14, "triangle_down_black.svg", 3));

    page.add (captionOn ("caption_drum_reset", 820, fieldCentre, 120, "RESET DRUM", type::caption, 700, textSecondary, "RIGHT"));
    // The lanes' reset look: the first three frames of their set (normal, pressed, hover).
    page.add (artElement ("drum_details_reset", right - 24, fieldCentre - 12, 24, 24, "drum_details_reset.svg", 3));

    // Detail sections: wells with a header strip, columns of 64 px knobs in two rows spread evenly
    // below the strip. Sections are 12 px apart and fill 24..976.
    const int knob = 64, pitch = 74, pad = 9, sectionGap = 12;
    const float sectionTop = 424, sectionBottom = 730, stripBottom = 450;
    const int knobLabelGap = 7; // knob bottom to the label's capitals
    const float rowBlock = (float) (knob + knobLabelGap) + labelCap;
    const float rowGap = std::round ((sectionBottom - stripBottom - 2.0f * rowBlock) / 3.0f);
    const int row0 = juce::roundToInt (stripBottom + rowGap);
    const int row1 = juce::roundToInt ((float) row0 + rowBlock + rowGap);
    const struct
    {
        const char* title;
        juce::Colour colour;
        int columns;
    } sections[] = {
        { "MICS", lemon, 3 },
        { "PAN / TUNE", ltBlue, 1 },
        { "EQ", orange, 3 },
        { "DYNAMICS", red, 2 },
        { "SEND", purple, 2 },
    };
    int sectionX[5];
    {
        int x = (int) left;
        for (int i = 0; i < 5; ++i)
        {
            sectionX[i] = x;
            x += sections[i].columns * pitch + 2 * pad + sectionGap;
        }
    }
    auto sectionWidth = [&] (int i) { return sections[i].columns * pitch + 2 * pad; };
    auto columnX = [&] (int section, float column) { return juce::roundToInt ((float) (sectionX[section] + pad) + column * (float) pitch + (float) (pitch - knob) / 2.0f); };
    for (int i = 0; i < 5; ++i)
    {
        const auto& s = sections[i];
        const int w = sectionWidth (i);
        addPanel (art, Kind::inset, (float) sectionX[i], sectionTop, (float) w, sectionBottom - sectionTop, 6.0f);
        addPanel (art, Kind::header, (float) sectionX[i], sectionTop, (float) w, stripBottom - sectionTop, 6.0f, s.colour);
        page.add (captionOn (juce::String ("caption_section_") + juce::String (s.title).removeCharacters (" /").toLowerCase(), sectionX[i],
                             (sectionTop + stripBottom) * 0.5f, w, s.title, type::heading, 700, s.colour, "CENTER"));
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
        { "drum_reverb", "REVERB", "Knob_DrumDetail_Purple.png", 4, 0.5f, 1 },
    };
    for (const auto& d : detail)
    {
        const int x = columnX (d.section, d.column);
        const int y = d.row == 0 ? row0 : row1;
        page.add (artElement (d.name, x, y, knob, knob, d.art, 128));
        // The editor lays each label out under its knob at the knob's width, 15 high.
        auto label = make (juce::String (d.name) + "_label", x, topForCapTop (700, type::label, (float) (y + knob + knobLabelGap)), knob, 15);
        label.textContent = d.label;
        style (label, type::label, 700, textPrimary, "CENTER");
        page.add (label);
    }

    // The link button centred on the second row of knobs.
    const int buttonTop = row1 + knob / 2 - 14;
    auto link = artElement ("link", sectionX[0] + sectionWidth (0) / 2 - 36, buttonTop, 72, 28, "link.png", 6);
    centredLabel (link, "LINK", type::label, 700, textPrimary, 32, 38, "LEFT");
    page.add (link);

    // The output bus menu opens downwards with eight entries: it sits on the first row, level with the
    // knobs' tops and its caption under it, so the whole list fits above the window's bottom edge
    // with the keyboard drawer closed. The reverb send takes the second row.
    const int outputWidth = 2 * pitch - 8;
    auto output = artElement ("output", sectionX[4] + (sectionWidth (4) - outputWidth) / 2, row0, outputWidth, 28, "output.svg", 3);
    centredLabel (output, "MAIN", type::label, 700, textPrimary, 10, outputWidth - 36);
    page.add (output);
    page.add (captionUnder ("caption_output_bus", sectionX[4], (float) (row0 + 28 + 8), sectionWidth (4), "OUTPUT"));
    return page;
}

//==============================================================================
Element buildBeatmakerPage (std::vector<Panel>& art)
{
    auto page = artElement ("beatmaker_page", 0, 48, 1000, 750, "beatmaker_page.png", 1);
    page.isBg = true;

    // Left column: bars, measure tools, speed, swing, tips; 12 px from the window's edge like the kit
    // page's panels, as tall as the lane cards, its content 10 px in from both sides (22..146) and its
    // five sections spread evenly down the column.
    const float columnTop = 51, columnBottom = 747;
    const int cx = 22, cw = 124;
    addPanel (art, Kind::raised, 12, columnTop, 144, columnBottom - columnTop);

    const float headingCap = capHeightOf (fonts->font (700, type::heading)), smallCap = capHeightOf (fonts->font (700, type::caption));
    const float tipCap = capHeightOf (fonts->font (400, type::caption));
    const float headingGap = 12, tipPitch = 18;
    // Content below each heading's capitals.
    const float contents[5] = {
        2 * 28 + 4 + 10 + 28,                // bar grid, DRAG MIDI
        2 * 26 + 4,                          // measure buttons
        24,                                  // speed radios
        56 + 8 + smallCap,                   // swing knob and menu, their captions
        5 * tipPitch + tipCap,               // tips
    };
    float total = 0;
    for (auto c : contents)
        total += headingCap + headingGap + c;
    // Two pads per section, the rules between sections halfway between them.
    const float sectionPad = std::floor ((columnBottom - columnTop - total) / 10.0f);
    float y = columnTop + sectionPad;
    float sectionTops[5];
    for (int i = 0; i < 5; ++i)
    {
        sectionTops[i] = std::round (y);
        y += headingCap + headingGap + contents[i] + 2 * sectionPad;
        if (i < 4)
            addPanel (art, Kind::rule, (float) cx, std::round (y - sectionPad), (float) cw, 1);
    }
    auto heading = [&] (const juce::String& name, int section, const juce::String& text) {
        page.add (captionUnder (name, cx, sectionTops[section], cw, text, type::heading, 700, textPrimary, "LEFT"));
        return std::round (sectionTops[section] + headingCap + headingGap);
    };

    float top = heading ("caption_bars", 0, "BAR");
    for (int i = 0; i < 8; ++i)
        page.add (artElement ("btn_bar" + juce::String (i + 1), cx + (i % 4) * 32, top + (float) ((i / 4) * 32), 28, 28,
                              "btn_bar" + juce::String (i + 1) + ".svg", 6));
    top += 2 * 28 + 4 + 10;
    auto drag = artElement ("midi_drag", cx, top, cw, 28, "midi_drag.png", 3);
    centredLabel (drag, "DRAG MIDI", type::label, 700, textPrimary, 32, 88, "LEFT");
    page.add (drag);

    top = heading ("caption_measure", 1, "MEASURE");
    const struct
    {
        const char* name;
        const char* text;
        int column;
        int row;
    } measures[] = {
        { "measure_copy", "COPY", 0, 0 },
        { "measure_paste", "PASTE", 1, 0 },
        { "measure_clear", "CLEAR", 0, 1 },
        { "measure_clear_all", "CLEAR ALL", 1, 1 },
    };
    for (const auto& m : measures)
    {
        auto e = artElement (m.name, cx + m.column * 64, top + (float) (m.row * 30), 60, 26, "measure_button.svg", 3);
        centredLabel (e, m.text, type::caption, 700, textPrimary);
        page.add (e);
    }

    top = heading ("caption_speed", 2, "SPEED");
    const struct
    {
        const char* name;
        const char* text;
        int column;
    } speeds[] = {
        { "time_half", "\xc2\xbd"
                       "x",
          0 },
        { "time_original", "1x", 1 },
        { "time_double", "2x", 2 },
    };
    for (const auto& s : speeds)
    {
        auto e = artElement (s.name, cx + s.column * 42, top, 40, 24, "radio.png", 6);
        centredLabel (e, juce::String::fromUTF8 (s.text), 11.0f, 700, textPrimary, 20, 20, "LEFT");
        page.add (e);
    }

    top = heading ("caption_swing", 3, "SWING");
    page.add (artElement ("swing_amount", cx, top, 56, 56, "Knob_DrumDetail_Purple.png", 128));
    page.add (captionUnder ("caption_swing_amount", cx - 12, top + 56 + 8, 80, "AMOUNT"));
    const int swingMenuWidth = 57;
    auto swingMenu = artElement ("swing_menu", cx + cw - swingMenuWidth, top + 16, swingMenuWidth, 24, "swing_menu.png", 3);
    centredLabel (swingMenu, "1/16", type::label, 700, textPrimary, 4, 38);
    page.add (swingMenu);
    page.add (captionUnder ("caption_swing_division", cx + cw - swingMenuWidth / 2 - 35, top + 56 + 8, 70, "DIVISION"));

    top = heading ("caption_tips", 4, "STEPS");
    const char* tips[] = { "Click, drag: paint", "Shift-drag: scale hits", "Ctrl-click: clear", "Drag count: substeps",
                           "Click name: solo", "Shift-click name: mute" };
    for (int i = 0; i < 6; ++i)
        page.add (captionUnder ("caption_tip" + juce::String (i + 1), cx, top + (float) i * tipPitch, cw, tips[i], type::caption, 400,
                                textSecondary, "LEFT"));

    // Lanes: one 837 x 70 row each, flush right. In each row a card holds the lane's controls and a
    // well beside it holds the steps: 8 px from the column and from each other, the well 12 px from
    // the window's right edge like every page's panels.
    const int cardLeft = 1, cardRight = 233, wellLeft = 241, wellRight = 825;
    for (int lane = 0; lane < 10; ++lane)
    {
        const int rowY = 49 + 70 * lane;
        addPanel (art, Kind::raised, 163.0f + (float) cardLeft, (float) rowY + 2, (float) (cardRight - cardLeft), 66, 6.0f);
        addPanel (art, Kind::inset, 163.0f + (float) wellLeft, (float) rowY + 2, (float) (wellRight - wellLeft), 66, 5.0f);

        auto row = make ("lane" + juce::String (lane), 163, rowY, 837, 70);
        const auto prefix = "lane" + juce::String (lane) + "_";

        // Two lines of controls, centred on y 22 and y 50; the step fill and count between them. The
        // name is a control (a click solos, a Shift-click mutes): a faint pill, as wide as the menu.
        auto name = make (prefix + "name", 12, 11, 84, 22);
        name.bg = "#12ffffff";
        name.stroke = "#24ffffff";
        name.strokeWeight = 1.0f;
        name.radius = 5.0f;
        centredLabel (name, laneNames[lane], type::laneName, 700, textPrimary, 8, 72, "LEFT");
        row.add (name);

        // The step-type menu reaches into the gap before the copy and paste column.
        auto menu = artElement (prefix + "param_menu", 12, 38, 84, 24, "param_menu.svg", 3);
        centredLabel (menu, "VELOCITY", type::label, 700, textPrimary, 4, 64);
        row.add (menu);

        row.add (artElement (prefix + "copy", 100, 10, 24, 24, "copy.svg", 6));
        row.add (artElement (prefix + "paste", 100, 38, 24, 24, "paste.svg", 6));
        row.add (artElement (prefix + "reset", 128, 10, 24, 24, "drum_details_reset.svg", 6));
        row.add (artElement (prefix + "dice", 128, 38, 24, 24, "zorv_seq_dice.png", 6));
        // The step-fill menu opens upwards with four entries: low enough in the row that above the
        // first lane it still fits under the window's top edge.
        row.add (artElement (prefix + "stepfill", 156, 28, 24, 24, "zorv_seq_stepfill.png", 6));
        row.add (artElement (prefix + "numsteps", 186, 18, 36, 36, "knob_steps.png", 16));
        row.add (make (prefix + "steps", wellLeft + 1, 3, wellRight - wellLeft - 2, 64));
        page.add (row);
    }
    return page;
}

//==============================================================================
Element buildKeyboardDrawer (std::vector<Panel>&)
{
    auto drawer = artElement ("keyboard_drawer", 0, 798, 1000, 120, "keyboard_drawer.png", 1);
    drawer.isBg = true;
    drawer.add (make ("keyboard", 88, 10, 896, 100));
    // 12 px from the window's sides like the pages' panels: the wheels from x 12, the keys' well to
    // x 988. The wheels start on the keys' top edge; their captions end level with the keys' bottom.
    drawer.add (artElement ("pitchwheel", 12, 10, 26, 86, "pitchwheel.png", 128));
    drawer.add (artElement ("modwheel", 46, 10, 26, 86, "modwheel.png", 128));
    const float captionCap = capHeightOf (fonts->font (700, type::caption));
    drawer.add (captionUnder ("caption_pitch", 2, 110.0f - captionCap, 46, "PITCH"));
    drawer.add (captionUnder ("caption_mod", 36, 110.0f - captionCap, 46, "MOD"));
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

    dialog.add (caption ("caption_" + kind + "_name", 40, 82, 270, "NAME", type::caption, 700, textSecondary));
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

    // "Version:" and the version string centred as one line on a shared baseline. The two faces
    // have different ascents, so the bold string's top is moved by the difference.
    const auto regular = fonts->font (400, 12.0f), bold = fonts->font (700, 12.0f);
    const juce::String sample ("1.0.4 (6066a2e)");
    const int labelWidth = (int) std::ceil (regular.getStringWidthFloat ("Version:")), gap = 6;
    const int lineWidth = labelWidth + gap + (int) std::ceil (bold.getStringWidthFloat (sample));
    const int lineX = (400 - lineWidth) / 2, lineTop = aboutCard::versionTop;
    centredLabel (window, "Version:", 12.0f, 400, textSecondary, lineX - 20, labelWidth + 20, "RIGHT");
    window.textY = lineTop;
    const int versionTop = lineTop + juce::roundToInt (regular.getAscent() - bold.getAscent());
    window.add (make ("version", lineX + labelWidth + gap, versionTop, 400 - 24 - (lineX + labelWidth + gap), 18));
    auto& version = window.children.back();
    version.textContent = sample;
    style (version, 12.0f, 700, textPrimary, "LEFT");
    auto account = artElement ("my_kestrune", 110, aboutCard::accountTop, 180, 32, "my_kestrune.svg", 3);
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

    // Header line centred on y 77: the title on the columns' left edge, the preset browser over the
    // middle column, the close button on the columns' right edge.
    const float headerCentre = 77.5f;
    page.add (captionOn ("caption_mapping_title", 24, headerCentre, 240, "MIDI MAPPING", 16.0f, 700, textPrimary));
    page.add (captionOn ("caption_mapping_preset", 272, headerCentre, 64, "PRESET", type::caption, 700, textSecondary, "RIGHT"));
    page.add (nameField ("mapping_selection", 344, 63, 290, 29, "Default", type::field));
    // Up goes to the previous entry, as the kit and beat arrows do: mapping_dec steps backwards.
    page.add (artElement ("mapping_dec", 638, 63, 18, 14, "triangle_up.svg", 3));
    page.add (artElement ("mapping_inc", 638, 78, 18, 14, "triangle_down.svg", 3));
    page.add (artElement ("midi_mapping_close", 944, 62, 32, 32, "close.png", 3));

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
    // Three columns of rows, 16 px inside their panels; the panels as tall as the fullest column
    // with the same space above its first heading and under its last row.
    const int columnX[3] = { 40, 360, 680 };
    const int panelTop = 120, pad = 20, rowHeight = 28, rowPitch = 46, headingToRow = 14, groupGap = 22;
    const float headingCap = capHeightOf (fonts->font (700, type::heading));
    float columnY[3] = { (float) (panelTop + pad), (float) (panelTop + pad), (float) (panelTop + pad) };
    float contentBottom = 0;
    for (const auto& g : groups)
    {
        auto& y = columnY[g.column];
        const int x = columnX[g.column];
        if (y > (float) (panelTop + pad))
            y += (float) groupGap;
        page.add (captionUnder ("caption_mapping_" + juce::String (g.title).removeCharacters (" ").toLowerCase(), x, y, 200, g.title,
                                type::heading, 700, textSecondary, "LEFT"));
        y = std::round (y + headingCap + (float) headingToRow);
        for (int i = g.first; i < g.first + g.count; ++i)
        {
            const juce::String slot = mappingSlots[i];
            const float centre = y + (float) rowHeight * 0.5f;
            page.add (captionOn ("caption_slot_" + slot, x, centre, 128, captions[i], 12.0f, 400, textPrimary));

            auto key = make (slot + "_key", x + 136, y, 56, rowHeight);
            key.isVector = true;
            key.bg = "#d4d4d4";
            key.radius = 5.0f;
            centredLabel (key, "C1", 12.0f, 700, textOnLight);
            page.add (key);

            auto learn = artElement (slot == "ride" ? juce::String ("ride_key_learn") : slot + "_learn", x + 200, y, 80, rowHeight, "learn.svg", 6);
            centredLabel (learn, "Learn", type::caption, 700, textPrimary);
            page.add (learn);
            y += (float) (i + 1 < g.first + g.count ? rowPitch : rowHeight);
        }
        contentBottom = std::max (contentBottom, y);
    }
    const float panelBottom = contentBottom + (float) pad;
    for (int c = 0; c < 3; ++c)
        addPanel (art, Kind::raised, (float) columnX[c] - 16, (float) panelTop, 312, panelBottom - (float) panelTop, 6.0f);
    page.add (captionOn ("caption_mapping_hint", 24, panelBottom + 26, 952,
                         "Press Learn, then play a note on your controller or on the keyboard below.", 11.0f, 400, textSecondary, "CENTER"));

    page.add (buildSaveDialog ("mapping", "Save Mapping As", 325, 297, "My Pads", dialogArt));
    return page;
}

Element pageTab (const juce::String& name, double x, int w, const juce::String& text)
{
    auto tab = artElement (name, x, 54, w, 29, name + ".png", 6);
    centredLabel (tab, text, type::label, 700, textPrimary);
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
