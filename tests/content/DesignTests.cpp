// The window's generated design: the UI description, theme, pictures and fonts of the UI resource table,
// checked the way the instrument reads them, and the page previews checked for legibility.

#include "support/BoundElements.h"

#include <UIBinaryData.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <set>

namespace
{
//==============================================================================
juce::MemoryBlock resource (const juce::String& fileName)
{
    // Looks the file up by its original name and fetches the data through the identifier at the
    // same index. An unknown name gives an empty block, which callers notice as zero size, an
    // invalid image or failed parsing.
    for (int i = 0; i < UIBinaryData::namedResourceListSize; ++i)
        if (fileName == UIBinaryData::originalFilenames[i])
        {
            int size = 0;
            const auto* data = UIBinaryData::getNamedResource (UIBinaryData::namedResourceList[i], size);
            return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
        }
    return {};
}

juce::String resourceText (const juce::String& fileName)
{
    // The length is passed along, so the text does not depend on a terminating zero.
    const auto block = resource (fileName);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
}

juce::Image resourceImage (const juce::String& fileName)
{
    // A missing or undecodable picture comes back as an invalid image, which tests check with
    // isValid() before they trust its size.
    const auto block = resource (fileName);
    return juce::ImageFileFormat::loadFrom (block.getData(), block.getSize());
}

/** One element of the description with where it sits. */
struct Item
{
    // The element's own JSON object. Values that bounds rounds off, such as fractional positions,
    // have to be read from here.
    juce::var e;
    // parent is empty for a top-level element, whose top is its own name; deeper elements carry
    // the name of the top-level element they sit under.
    juce::String name, parent, top;
    juce::Rectangle<int> bounds; // in design coordinates
    juce::String text() const { return e["textContent"].toString(); }
    // Elements that say nothing about frames count as having one.
    int frames() const { return e.hasProperty ("numFrames") ? (int) e["numFrames"] : 1; }
    juce::String art() const { return e["imgFile"].toString(); }
    // 0 stands for an element without a text object; the tests use that to skip it.
    float fontSize() const { return e["text"].isObject() ? (float) e["text"]["fontSize"] : 0.0f; }
    // Besides real weights the description uses 410 and 710, which Design maps to the italic
    // faces.
    int weight() const { return (int) e["text"].getProperty ("fontWeight", 400); }
    bool hasTextRect() const
    {
        // A partial rectangle does not count: textArea uses it only if all four values are given.
        const auto& t = e["text"];
        return t.isObject() && t.hasProperty ("x") && t.hasProperty ("y") && t.hasProperty ("width") && t.hasProperty ("height");
    }
};

// The element tree flattened into one list, parents before their children, with an index by name
// and the fonts. The constructor fills it and nothing changes it afterwards, so pointers returned
// by find stay valid.
struct Design
{
    juce::var root;
    std::vector<Item> items;
    // A multimap, so that duplicate names stay visible to the uniqueness test. It stores indices
    // because items reallocates while it grows.
    std::multimap<juce::String, size_t> byName;
    std::map<int, juce::Typeface::Ptr> typefaces;

    Design()
    {
        // If the description does not parse, root has no elements and items stays empty, which the
        // first test asserts against.
        root = juce::JSON::parse (resourceText ("figma-elements.json"));
        if (auto* list = root["elements"].getArray())
            for (const auto& e : *list)
                add (e, {}, e["name"].toString(), {});
        // The italic faces get keys of their own, 410 and 710, since a weight alone could not tell
        // them from the upright ones.
        const std::pair<int, const char*> fonts[] = { { 300, "HelveticaNeueLTCom-Lt.ttf" }, { 400, "HelveticaNeueLTCom-Roman.ttf" }, { 700, "HelveticaNeueLTCom-Bd.ttf" }, { 410, "HelveticaNeueLTCom-It.ttf" }, { 710, "HelveticaNeueLTCom-BdIt.ttf" } };
        for (const auto& [weight, file] : fonts)
        {
            const auto block = resource (file);
            typefaces[weight] = juce::Typeface::createSystemTypefaceFor (block.getData(), block.getSize());
        }
    }

    // Walks the tree depth first and turns positions relative to the parent into absolute ones: a
    // child at 20, 30 in a dialog at 325, 207 ends up at 345, 237. The casts cut fractions, so an
    // x of 79.5 counts as 79.
    void add (const juce::var& e, const juce::String& parent, const juce::String& top, juce::Point<int> origin)
    {
        Item item { e, e["name"].toString(), parent, top, { origin.x + (int) e["x"], origin.y + (int) e["y"], (int) e["width"], (int) e["height"] } };
        items.push_back (item);
        // Unnamed elements stay in items but cannot be found by name, and their children see an
        // empty parent.
        if (item.name.isNotEmpty())
            byName.emplace (item.name, items.size() - 1);
        // The recursion appends to items, so it works from the local item rather than from a
        // reference into the vector, which could dangle.
        if (auto* children = e["children"].getArray())
            for (const auto& child : *children)
                add (child, item.name, top, item.bounds.getPosition());
    }

    // Null when no element has the name. With duplicates it would return just one of them, which
    // is why names are required to be unique.
    const Item* find (const juce::String& name) const
    {
        auto it = byName.find (name);
        return it == byName.end() ? nullptr : &items[it->second];
    }

    juce::Font font (const Item& item) const
    {
        auto it = typefaces.find (item.weight());
        // Without a typeface for the weight, JUCE's default font is used and the measurements are
        // no longer those of the design's fonts. FontsColoursAndTheme checks that the faces load
        // and that no other weight occurs.
        juce::Font f = it != typefaces.end() && it->second != nullptr ? juce::Font (it->second) : juce::Font();
        f = f.withHeight (item.fontSize());
        const auto spacing = (float) item.e["text"].getProperty ("letterSpacing", 0.0f);
        // JUCE takes extra kerning as a proportion of the font height, the design gives it in
        // pixels: 0.6 px at size 12 becomes 0.05.
        if (spacing != 0.0f)
            f.setExtraKerningFactor (spacing / item.fontSize());
        return f;
    }
};

const Design& design()
{
    // Built on first use and shared by the tests, which only read it.
    static const Design d;
    return d;
}

// Pictures the table carries although no element shows them.
// PicturesAreReferencedExactlyAsTheTableIntends checks both ways: a listed file that gets used
// fails just like an unlisted one that is not.
const juce::StringArray unreferenced { "Knob_Large_Marigold.png", "Knob_LtBlue.png", "Knob_Marigold.png", "Knob_Orange.png",
                                       "Knob_Purple.png", "Knob_Red.png", "done.png", "drum_key.svg", "kick_learn.png", "play.png",
                                       "reset_all.svg", "save_mapping.png", "sync.png", "top_bar_knob_bipolar.png",
                                       "top_bar_knob_unipolar.png", "topbar_knob_bip.png", "topbar_knob_uni.png" };

/** One-frame elements the editor makes clickable itself; every other bound click target needs two frames. */
const juce::StringArray oneFrameClickables { "kit_selection", "beat_selection", "select_drum", "mapping_selection", "bpm", "about",
                                             "about_window", "midi_mapping" };

bool isInteractive (const Item& item)
{
    // Two or more frames mark an element that can show a pressed or active state. The names add
    // those that take clicks or typing with a single frame; "lane?_name" matches one character, so
    // lanes 0 to 9.
    return item.frames() >= 2 || oneFrameClickables.contains (item.name) || item.name.matchesWildcard ("lane?_name", false)
           || item.name.endsWith ("_steps") || item.name == "keyboard" || item.name.endsWith ("_text_input");
}

/** The rectangle the element draws its text in, as the design element lays it out. */
juce::Rectangle<int> textArea (const Item& item)
{
    const auto fs = item.fontSize();
    // The editor switches these off and lays the labels out itself.
    const bool editorTurnsOff = item.name == "mem" || item.name == "num_voices" || item.name.endsWith ("_label");
    // All rectangles here are relative to the element's own corner; a caller that needs window
    // coordinates translates the result.
    auto bounds = item.bounds.withZeroOrigin();
    // The memory figure gets a fixed box, higher than the 8 px of the element itself.
    if (item.name == "mem")
        bounds = { 0, 0, 46, 13 };
    const bool hasArt = item.art().isNotEmpty();
    const bool dynamic = (bool) item.e.getProperty ("dynamicText", false);
    if (item.hasTextRect() && ! editorTurnsOff)
    {
        const auto& t = item.e["text"];
        const int tx = (int) t["x"], ty = (int) t["y"], tw = (int) t["width"], th = (int) t["height"];
        if (dynamic)
        {
            // Dynamic text gets a line at least as high as its font, plus a fifth of the size.
            // With size 12, a rectangle 10 high at y 20 and art behind it, m is 12, the top moves
            // up by 1 to 19 and the height becomes 3 + 12 = 15.
            const int m = std::max ((int) fs, th);
            return { tx, ty - (hasArt ? (m - th) / 2 : 0), tw, (int) std::ceil (0.2f * fs) + m };
        }
        // Where the font is as high as the element or higher, the width grows by half the font
        // size: size 14 in an element 12 high gains 7 px.
        return { tx, ty, tw + (fs >= (float) item.bounds.getHeight() ? (int) std::ceil (fs * 0.5f) : 0), th };
    }
    // The same widening for elements without a usable text rectangle, whose text gets the whole
    // element.
    if (fs >= (float) item.bounds.getHeight())
        bounds.setWidth (bounds.getWidth() + (int) std::ceil (fs * 0.5f));
    return bounds;
}

/** The longest texts the editor writes into an element, besides its own design text. */
juce::StringArray runtimeTexts (const juce::String& name)
{
    // Written as UTF-8 bytes, so the source file's encoding does not matter.
    // TextsFitTheirRectangles also uses it to check that the font has the glyph.
    const auto infinity = juce::String::fromUTF8 ("-\xe2\x88\x9e dB");
    // Suffixes are tested before the table of exact names and the first match returns, so a new
    // suffix also captures any table name that ends in it.
    if (name.endsWith ("_label"))
        return { infinity, "-72.0 dB", "+12.0 dB", "-12.0st", "L 100%", "R 100%", "20.0 kHz", "999 Hz", "+100%", "-100%", "100%",
                 "SUSTAIN", "TIGHTEN", "ATTACK", "REVERB" };
    if (name.endsWith ("_readout"))
        return { infinity, "+12.0 dB", "-12.0 dB", "-12.0st", "+12.0st", "L 100%", "R 100%" };
    if (name.endsWith ("_param_menu"))
        return { "VELOCITY", "SPREAD", "FEEL", "TUNE" };
    if (name.endsWith ("_key"))
        return { "C#-2", "G#8", "---" };
    if (name.endsWith ("_learn"))
        return { "Learn", "Listening" };
    if (name.endsWith ("_name"))
        return { "KICK", "SNARE", "HI HAT", "TOM 1", "TOM 2", "RIDE", "CRASH", "PERC 1", "PERC 2", "PERC 3" };
    static const std::map<juce::String, juce::StringArray> table {
        { "bpm", { "960 bpm", "888 bpm" } },
        { "mem", { "9999 MB" } },
        { "num_voices", { "200" } },
        { "output", { "MAIN", "15/16", "13/14", "17/18", "19/20" } },
        { "swing_menu", { "1/16", "1/32" } },
        { "version", { "1.0.4 (6066a2e)" } },
        { "mapping_selection", { "Untitled", "Default", "Roland V-Drums", "Alesis E-Drums", "Studio/My Mapping" } },
    };
    // Elements without an entry give an empty list; for them only the text in the design is
    // measured.
    auto it = table.find (name);
    return it != table.end() ? it->second : juce::StringArray();
}

/** Names chosen in the menus: the field shows the name's last part, with " *" while it is modified. */
struct MenuField
{
    const char* element;
    // The menu's width, from which the test derives how long a name the menu can show whole.
    int menuMinWidth;
};
const MenuField menuFields[] = { { "kit_selection", 306 }, { "beat_selection", 175 } };

double luminance (juce::Colour c)
{
    // Undoes the sRGB curve of one channel, with a linear piece near black, so that the weighted
    // sum is the relative luminance WCAG defines: 0 for black and 1 for white.
    auto lin = [] (juce::uint8 v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin (c.getRed()) + 0.7152 * lin (c.getGreen()) + 0.0722 * lin (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    // The order of the colours does not matter. Equal colours give 1, black and white give 1.05 /
    // 0.05 = 21.
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

juce::Colour elementColour (const juce::String& text)
{
    // The prefix makes six digits opaque: "#ff3939" becomes ffff3939. With eight digits it makes
    // ten, and the cast to 32 bits drops the prefix again, so "#80112233" keeps its own alpha of
    // 80.
    auto digits = "ff" + text.trimCharactersAtStart ("#");
    return juce::Colour ((juce::uint32) digits.getHexValue64());
}

/** Frame `frame` of an element's art at `scale` times its design size, over transparency. Picture
    frames are stretched as the renderer stretches them; SVG frames are made standalone as the art
    cache makes them. */
juce::Image artFrame (const Item& item, int frame, float scale)
{
    // Starts fully transparent. A software image keeps its pixels in ordinary memory, which suits
    // the tests that read them one by one.
    juce::Image out (juce::Image::ARGB, juce::roundToInt ((float) item.bounds.getWidth() * scale),
                     juce::roundToInt ((float) item.bounds.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (out);
    if (item.art().endsWithIgnoreCase (".svg"))
    {
        auto xml = juce::parseXML (resourceText (item.art()));
        if (xml == nullptr)
            return {};
        int index = 0;
        // The counter advances only on svg children because of the short circuit, so other nodes
        // do not shift the numbering. A frame beyond the last draws nothing and leaves the image
        // transparent.
        for (auto* child : xml->getChildIterator())
            if (child->getTagName() == "svg" && index++ == frame)
            {
                juce::XmlElement standalone ("svg");
                standalone.setAttribute ("xmlns", "http://www.w3.org/2000/svg");
                // Nothing but size, view box and children is carried over; anything the frame
                // takes from the root or from its other attributes is lost. That is why the
                // picture test allows no other nodes at the root of a frame set.
                for (auto attribute : { "width", "height", "viewBox" })
                    standalone.setAttribute (attribute, child->getStringAttribute (attribute));
                // Each part is copied, because addChildElement takes ownership and the original
                // still belongs to xml.
                for (auto* part : child->getChildIterator())
                    standalone.addChildElement (new juce::XmlElement (*part));
                if (auto drawable = juce::Drawable::createFromSVG (standalone))
                {
                    g.addTransform (juce::AffineTransform::scale (scale));
                    drawable->draw (g, 1.0f);
                }
            }
    }
    else
    {
        // The strip is taken as frames stacked from top to bottom, and one of them is stretched to
        // the element's scaled size.
        const auto strip = resourceImage (item.art());
        const int fh = strip.getHeight() / std::max (1, item.frames());
        g.drawImage (strip, 0, 0, out.getWidth(), out.getHeight(), 0, frame * fh, strip.getWidth(), fh);
    }
    return out;
}

/** Mean absolute difference of the red, green and blue bytes of two images of one size. */
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    // Pixels are paired by position over the size of the first image, so the caller has to bring
    // both to one size beforehand.
    double sum = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue());
        }
    // The result runs from 0 for equal images to 255 for black against white. Alpha is not part of
    // it.
    return sum / (3.0 * a.getWidth() * a.getHeight());
}

/** The alpha of an element colour: "#rrggbb" is opaque, "#aarrggbb" keeps its top byte. */
int elementAlpha (const juce::var& colour)
{
    const auto digits = colour.toString().trimCharactersAtStart ("#");
    // "#80112233" gives 128 and "#ff3939" gives 255. A background with alpha 0 is there but
    // invisible, which the test for clickable text has to tell apart.
    return digits.length() == 8 ? digits.substring (0, 2).getHexValue32() : 255;
}

/** Which preview shows a top-level element and its children. */
juce::String previewFor (const Item& item)
{
    static const std::map<juce::String, juce::String> previews {
        { "topbar", "kit_page" },
        { "home_page", "kit_page" },
        { "home", "kit_page" },
        { "beatmaker", "kit_page" },
        { "keyboard_drawer", "kit_page" },
        { "beatmaker_page", "sequencer_page_drawer_open" },
        { "midi_mapping", "midi_mapping_page" },
        { "about", "about_page" },
        { "save_beat_as_dialog", "save_beat_dialog" },
        { "save_kit_as_dialog", "save_kit_dialog" },
    };
    // Decided by name and parent first, since the map goes by top-level name and has no row for
    // this dialog. An element without a preview gets an empty name and is left out of the contrast
    // test.
    if (item.parent == "save_mapping_as_dialog" || item.name == "save_mapping_as_dialog")
        return "save_mapping_dialog";
    auto it = previews.find (item.top);
    return it != previews.end() ? it->second : juce::String();
}
} // namespace

//==============================================================================
TEST (Design, EveryBoundElementExistsOnceWithItsParentAndFrames)
{
    const auto& d = design();
    ASSERT_FALSE (d.items.empty());
    EXPECT_EQ ((int) d.root["width"], 1000);
    EXPECT_EQ ((int) d.root["height"], 918);
    for (const auto& [name, parent, frames] : DesignNames::boundElements())
    {
        SCOPED_TRACE (name);
        // Asserted before find is dereferenced on the next line; it catches a missing name as well
        // as a doubled one.
        ASSERT_EQ (d.byName.count (name), 1u);
        const auto& item = *d.find (name);
        EXPECT_EQ (item.parent, parent);
        // A frame count of 0 in the list of bound elements leaves the number open: 2, 4 or 6 will
        // do.
        if (frames != 0)
        {
            EXPECT_EQ (item.frames(), frames);
        }
        else
            EXPECT_TRUE (item.frames() == 2 || item.frames() == 4 || item.frames() == 6);
    }
    // Covers the names outside the bound list too, since find would return just one of several
    // equal names.
    for (const auto& [name, index] : d.byName)
        EXPECT_EQ (d.byName.count (name), 1u) << name;
}

TEST (Design, FixedRectanglesOrderAndStyles)
{
    const auto& d = design();
    // The first eleven rows are also the order of the top-level elements. The last row is checked
    // for its rectangle alone, because the loop below stops comparing the order at eleven.
    const struct
    {
        const char* name;
        int x, y, w, h;
    } fixed[] = {
        { "keyboard_drawer", 0, 798, 1000, 120 },
        { "background", 0, 48, 1000, 750 },
        { "beatmaker_page", 0, 48, 1000, 750 },
        { "home_page", 0, 48, 1000, 750 },
        { "save_beat_as_dialog", 325, 207, 350, 244 },
        { "save_kit_as_dialog", 325, 207, 350, 244 },
        { "beatmaker", 135, 54, 83, 29 },
        { "home", 53, 54, 43, 29 },
        { "topbar", 0, 0, 1000, 48 },
        { "about", 0, 0, 1000, 918 },
        { "midi_mapping", 0, 0, 1000, 918 },
        { "save_mapping_as_dialog", 325, 297, 350, 244 },
    };
    int order = 0;
    for (const auto& f : fixed)
    {
        const auto* item = d.find (f.name);
        ASSERT_NE (item, nullptr) << f.name;
        EXPECT_EQ (item->bounds, juce::Rectangle<int> (f.x, f.y, f.w, f.h)) << f.name;
        if (order < 11)
        {
            EXPECT_EQ ((*d.root["elements"].getArray())[order++]["name"].toString(), f.name);
        }
    }
    for (int lane = 0; lane < 10; ++lane)
    {
        const auto& row = *d.find ("lane" + juce::String (lane));
        // Read from the JSON, so it is relative to the row's parent. Lane 9 starts at 49 + 630 =
        // 679 and ends at 749.
        EXPECT_EQ ((int) row.e["y"], 49 + 70 * lane);
        EXPECT_EQ (row.bounds.getWidth(), 837);
        EXPECT_EQ (row.bounds.getHeight(), 70);
    }
    // The same 306 that menuFields gives as the width of the kit menu.
    EXPECT_EQ (d.find ("kit_selection")->bounds.getWidth(), 306);

    // Checked on the raw JSON: Item::bounds would have cut 79.5 to 79 and hidden a change of half
    // a pixel.
    const auto& mem = d.find ("mem")->e;
    EXPECT_EQ ((double) mem["x"], 79.5);
    EXPECT_EQ ((int) mem["y"], 13);
    EXPECT_EQ ((int) mem["width"], 46);
    EXPECT_EQ ((int) mem["height"], 8);
    EXPECT_EQ (mem["imgFile"].toString(), "");
    EXPECT_FALSE (mem["visuals"].isObject());
    EXPECT_EQ ((float) mem["text"]["fontSize"], 9.0f);
    EXPECT_EQ ((double) mem["text"]["x"], 6.5);
    EXPECT_EQ ((double) mem["text"]["y"], -0.5);
    EXPECT_EQ ((int) mem["text"]["width"], 33);
    EXPECT_EQ ((int) mem["text"]["height"], 6);

    const auto& drum = *d.find ("select_drum");
    EXPECT_EQ (drum.e["visuals"]["bg"].toString(), "#ff3939");
    EXPECT_EQ (drum.fontSize(), 14.0f);
    EXPECT_EQ (drum.bounds.getHeight(), 48);
    EXPECT_EQ ((int) drum.e["text"]["x"], 0);
    // 19 px above and below a text 10 high fill the field's 48, so the name sits in the vertical
    // middle.
    EXPECT_EQ ((int) drum.e["text"]["y"], 19);
    EXPECT_EQ ((int) drum.e["text"]["width"], 409);
    EXPECT_EQ ((int) drum.e["text"]["height"], 10);
}

TEST (Design, ResourceTableHoldsTheFilesInOrder)
{
    juce::StringArray expected { "figma-elements.json", "theme.json", "HelveticaNeueLTCom-Lt.ttf", "HelveticaNeueLTCom-Roman.ttf",
                                 "HelveticaNeueLTCom-Bd.ttf", "HelveticaNeueLTCom-It.ttf", "HelveticaNeueLTCom-BdIt.ttf" };
    expected.addTokens ("Knob_DrumDetail_Lemon Knob_DrumDetail_LtBlue Knob_DrumDetail_Orange Knob_DrumDetail_Purple "
                        "Knob_DrumDetail_Red Knob_Large_Lemon Knob_Large_Marigold Knob_Large_Purple Knob_Large_Red Knob_LtBlue "
                        "Knob_Marigold Knob_Orange Knob_Purple Knob_Red about about_window background beatmaker beatmaker_page close "
                        "crash_tab done hat_tab home home_page zorv_seq_dice zorv_seq_stepfill keyboard_drawer kick_learn kick_tab "
                        "knob_steps link lock midi_drag midi_mapping modwheel perc1_tab perc2_tab perc3_tab pitchwheel play radio "
                        "reset reverb_menu ride_tab save_beat_as_dialog save_kit_as_dialog save_mapping save_mapping_as_dialog "
                        "snare_tab swing_menu sync tom1_tab tom2_tab top_bar_knob_bipolar top_bar_knob_unipolar topbar_knob_bip "
                        "topbar_knob_uni",
                        " ", {});
    // Adds the extension to the picture names only. Index 7 is the first entry after the two JSON
    // files and five fonts, and the SVG names are not in the list yet.
    for (int i = 7; i < expected.size(); ++i)
        expected.set (i, expected[i] + ".png");
    juce::StringArray svg;
    svg.addTokens ("bpm_arrow_down bpm_arrow_up btn_bar1 btn_bar2 btn_bar3 btn_bar4 btn_bar5 btn_bar6 btn_bar7 btn_bar8 cancel "
                   "close_light copy drum_details_reset drum_key hambuger keyboard_drawer_btn learn logo measure_button "
                   "midi_indicator my_kestrune output param_menu paste play reset_all save sync topbar topbar_knob_bip "
                   "topbar_knob_uni triangle_down triangle_down_black triangle_up triangle_up_black",
                   " ", {});
    for (const auto& s : svg)
        expected.add (s + ".svg");
    // Checks the test's own list, 101 names, before it is held against the table, so that a slip
    // in the long token strings shows up here.
    ASSERT_EQ (expected.size(), 2 + 5 + 58 + 36);

    // Has to stop the test on a mismatch, because the loop indexes the resource arrays by the
    // length of the expected list.
    ASSERT_EQ (UIBinaryData::namedResourceListSize, expected.size());
    std::int64_t total = 0;
    for (int i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i]);
        EXPECT_EQ (juce::String (UIBinaryData::originalFilenames[i]), expected[i]);
        // Rebuilds the identifier from the file name: spaces and dots become underscores and other
        // characters that are not letters, digits or underscores vanish. "figma-elements.json"
        // becomes "figmaelements_json".
        const auto resourceName = expected[i].replaceCharacters (" .", "__").retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
        EXPECT_EQ (juce::String (UIBinaryData::namedResourceList[i]), resourceName);
        int size = 0;
        const auto* data = UIBinaryData::getNamedResource (UIBinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);
        // The byte after the data is a zero that size does not count, so text resources can also
        // be read as C strings.
        EXPECT_EQ (data[size], 0);
        total += size;
    }
    EXPECT_LT (total, 25 * 1024 * 1024);
}

TEST (Design, PicturesAreReferencedExactlyAsTheTableIntends)
{
    const auto& d = design();
    // Groups the elements by the picture they show. One file may serve several elements, and the
    // checks below have to hold for each of them.
    std::map<juce::String, std::vector<const Item*>> uses;
    for (const auto& item : d.items)
        if (item.art().isNotEmpty())
            uses[item.art()].push_back (&item);

    // Skips the JSON files and fonts, relying on the table order that
    // ResourceTableHoldsTheFilesInOrder fixes.
    for (int i = 7; i < UIBinaryData::namedResourceListSize; ++i)
    {
        const juce::String file = UIBinaryData::originalFilenames[i];
        EXPECT_EQ (uses.count (file) == 0, unreferenced.contains (file)) << file;
    }
    for (const auto& [file, items] : uses)
    {
        SCOPED_TRACE (file);
        ASSERT_TRUE (resource (file).getSize() > 0);
        // The frame count is taken from the first element that uses the file; the others are
        // checked for size only.
        const int frames = items.front()->frames();
        if (file.endsWithIgnoreCase (".svg"))
        {
            auto xml = juce::parseXML (resourceText (file));
            ASSERT_NE (xml, nullptr);
            // These point into xml, so they are valid only while this picture is being checked.
            std::vector<juce::XmlElement*> nested;
            for (auto* child : xml->getChildIterator())
            {
                // A frame set keeps only each frame's own children: nothing may live at the root.
                if (frames > 1)
                {
                    EXPECT_EQ (child->getTagName(), "svg");
                }
                if (child->getTagName() == "svg")
                    nested.push_back (child);
            }
            if (frames <= 1)
            {
                // A nested svg in a one-frame picture would mean a frame set whose element forgot
                // to state its frames.
                EXPECT_TRUE (nested.empty());
            }
            else
            {
                // A file may hold more frames than the element uses, but not fewer.
                ASSERT_GE ((int) nested.size(), frames);
            }
            for (const auto* item : items)
                for (auto* frame : nested)
                {
                    // SVG frames are made at design size, so every element that shares the file
                    // must have exactly the frame's size.
                    EXPECT_EQ (frame->getIntAttribute ("width"), item->bounds.getWidth()) << item->name;
                    EXPECT_EQ (frame->getIntAttribute ("height"), item->bounds.getHeight()) << item->name;
                }
            // Each frame, made standalone as the art cache makes it, is a drawable.
            for (auto* frame : nested)
            {
                juce::XmlElement standalone ("svg");
                standalone.setAttribute ("xmlns", "http://www.w3.org/2000/svg");
                standalone.setAttribute ("width", frame->getStringAttribute ("width"));
                standalone.setAttribute ("height", frame->getStringAttribute ("height"));
                standalone.setAttribute ("viewBox", frame->getStringAttribute ("viewBox"));
                for (auto* child : frame->getChildIterator())
                    standalone.addChildElement (new juce::XmlElement (*child));
                EXPECT_NE (juce::Drawable::createFromSVG (standalone), nullptr);
            }
            if (nested.empty())
            {
                // A picture without nested frames is drawn whole, so the complete document has to
                // give a drawable.
                EXPECT_NE (juce::Drawable::createFromSVG (*xml), nullptr);
            }
        }
        else
        {
            const auto image = resourceImage (file);
            ASSERT_TRUE (image.isValid());
            // Strips may run sideways or downwards. The frames divide the length along that
            // direction, and a remainder would cut every frame slightly off.
            const bool horizontal = (bool) items.front()->e.getProperty ("isHorizontal", false);
            const int along = horizontal ? image.getWidth() : image.getHeight();
            EXPECT_EQ (along % frames, 0);
            // Pictures are drawn at twice the design size of the largest element that shows them.
            const int frameWidth = horizontal ? image.getWidth() / frames : image.getWidth();
            const int frameHeight = horizontal ? image.getHeight() : image.getHeight() / frames;
            int largest = 0;
            for (const auto* item : items)
            {
                EXPECT_GE (frameWidth, 2 * item->bounds.getWidth()) << item->name;
                EXPECT_GE (frameHeight, 2 * item->bounds.getHeight()) << item->name;
                largest = std::max (largest, item->bounds.getWidth() * item->bounds.getHeight());
            }
            // Together with the two lower bounds above this forces exactly twice the width and
            // height of the largest element: 40 by 40 needs frames of 80 by 80, and 6400 is 4 *
            // 1600. Larger pictures would only add weight.
            EXPECT_EQ (frameWidth * frameHeight, 4 * largest);
        }
    }
}

TEST (Design, FontsColoursAndTheme)
{
    const auto& d = design();
    for (const auto& [weight, typeface] : d.typefaces)
        EXPECT_NE (typeface, nullptr) << weight;

    // The keys under which Design loads its typefaces; any other weight would be measured in a
    // fallback font.
    const std::set<int> weights { 300, 400, 700, 410, 710 };
    // Accepts "#rrggbb" and "#aarrggbb", the two forms elementColour and elementAlpha can read.
    auto isElementColour = [] (const juce::var& v) {
        const auto s = v.toString();
        return s.startsWith ("#") && (s.length() == 7 || s.length() == 9) && s.substring (1).containsOnly ("0123456789abcdefABCDEF");
    };
    for (const auto& item : d.items)
    {
        SCOPED_TRACE (item.name);
        if (item.e["text"].isObject())
        {
            EXPECT_EQ (item.e["text"]["fontFamily"].toString(), "Helvetica Neue LT Com");
            EXPECT_EQ (weights.count (item.weight()), 1u);
            // The limit for any text at all, which is the size of the memory figure.
            // TextsMeetTheSizeFloorOfTheirRole asks for more from the rest.
            EXPECT_GE (item.fontSize(), 9.0f);
            if (item.e["text"].hasProperty ("color"))
            {
                EXPECT_TRUE (isElementColour (item.e["text"]["color"]));
            }
        }
        if (item.e["visuals"].isObject())
        {
            if (item.e["visuals"].hasProperty ("bg"))
            {
                EXPECT_TRUE (isElementColour (item.e["visuals"]["bg"]));
            }
            if (auto* strokes = item.e["visuals"]["strokes"].getArray())
            {
                // Only the first stroke's colour is looked at.
                EXPECT_TRUE (isElementColour ((*strokes)[0]["color"]));
            }
        }
        // Art with text on it draws the text only with dynamicText.
        if (item.art().isNotEmpty() && item.text().isNotEmpty() && ! item.name.endsWith ("_text_input"))
        {
            EXPECT_TRUE ((bool) item.e.getProperty ("dynamicText", false));
        }
    }

    const auto theme = juce::JSON::parse (resourceText ("theme.json"));
    const auto menu = theme["menu"];
    for (auto key : { "bg", "text", "border", "hoverBg", "selectedBg", "selectedText" })
    {
        const auto s = menu[key].toString();
        const bool hex = s.length() == 7 && s.startsWith ("#");
        // Menu colours may also be written with alpha as four comma-separated parts:
        // "rgba(0,0,0,0.5)" is stripped to "0,0,0,0.5" and splits into 4. The eight-digit hex form
        // of the elements is not accepted here.
        const bool rgba = s.startsWith ("rgba(") && s.endsWith (")") && juce::StringArray::fromTokens (s.substring (5).dropLastCharacters (1), ",", {}).size() == 4;
        EXPECT_TRUE (hex || rgba) << key;
    }
    for (auto key : { "itemHeight", "headerHeight", "padding", "leftPad", "cornerRadius", "shadowMargin" })
        EXPECT_TRUE (menu[key].isInt()) << key;
    // This inset takes part in the label column that TextsFitTheirRectangles computes, so changing
    // it moves the longest name a field has to hold.
    EXPECT_EQ ((int) theme["menu"]["leftPad"], 18);
    EXPECT_EQ ((float) theme["fonts"]["menuSize"], 12.0f);
    EXPECT_EQ ((float) theme["fonts"]["menuHeaderSize"], 10.0f);
    EXPECT_DOUBLE_EQ ((double) theme["mapping"]["keyPillBrightness"], 0.9);
}

TEST (Design, TextsMeetTheSizeFloorOfTheirRole)
{
    // At 100 % nothing the window writes is smaller than a caption, and what is read while playing is
    // larger. The memory figure keeps the size the instrument fixes for it.
    const struct
    {
        const char* pattern;
        // The smallest size allowed for names that match the pattern. The rows are tried from the
        // top and the first match counts, so caption_sd_lock has to stand before the wider
        // caption_sd_*.
        float floor;
    } roles[] = {
        { "lane?_name", 13.0f },
        { "kit_selection", 13.0f }, // as wide as the kit menu, it must show whole every name the menu shows
        { "beat_selection", 14.0f },
        { "bpm", 14.0f },
        { "mapping_selection", 14.0f },
        { "select_drum", 14.0f },
        { "*_label", 12.0f },
        { "caption_sd_lock", 11.0f },
        { "caption_sd_*", 12.0f },
        { "caption_reverb_menu", 12.0f },
        { "*_tab", 12.0f },
        { "home", 12.0f },
        { "beatmaker", 12.0f },
        { "lane?_param_menu", 12.0f },
    };
    const float captionFloor = 11.0f;

    const auto& d = design();
    // Counts the texts each pattern decided, for the check at the end.
    std::map<juce::String, int> matched;
    for (const auto& item : d.items)
    {
        if (item.fontSize() <= 0 || item.text().isEmpty())
            continue;
        SCOPED_TRACE (item.name);
        if (item.name == "mem")
        {
            // Its size is fixed exactly, and it lies below the caption floor, so it must not reach
            // the general check.
            EXPECT_EQ (item.fontSize(), 9.0f);
            continue;
        }
        // Applies to texts no role matches.
        float floor = captionFloor;
        for (const auto& role : roles)
            if (item.name.matchesWildcard (role.pattern, false))
            {
                floor = role.floor;
                ++matched[role.pattern];
                break;
            }
        EXPECT_GE (item.fontSize(), floor);
    }
    for (const auto& role : roles)
        EXPECT_GT (matched[role.pattern], 0) << role.pattern;
}

TEST (Design, ClickTargetsAndDialogs)
{
    const auto& d = design();
    for (const auto& item : d.items)
    {
        // Name patterns of buttons that need a second frame to show their pressed or active state.
        const bool clickedByValue = item.name.matchesWildcard ("*_tab", false) || item.name.matchesWildcard ("btn_bar?", false)
                                    || item.name.endsWith ("_learn") || item.name.startsWith ("time_") || item.name.startsWith ("measure_")
                                    || item.name.matchesWildcard ("lane?_*", false) || item.name.startsWith ("cancel_")
                                    || item.name.startsWith ("save_") || item.name.endsWith ("_inc") || item.name.endsWith ("_dec");
        // Takes out what the wide patterns catch by accident: "lane?_*" also matches the lanes'
        // names and step rows, "save_" also the dialogs and text inputs.
        if (clickedByValue && ! item.name.endsWith ("_name") && ! item.name.endsWith ("_steps") && ! item.name.endsWith ("_dialog")
            && ! item.name.endsWith ("_text_input"))
        {
            EXPECT_GE (item.frames(), 2) << item.name;
        }
    }
    for (auto name : { "home", "beatmaker", "link", "sd_lock", "kit_lock", "play", "tempo_sync", "keyboard_drawer_btn", "my_kestrune",
                       "about_close", "midi_mapping_close", "reset", "drum_details_reset", "logo", "options" })
        EXPECT_GE (d.find (name)->frames(), 2) << name;

    int artInBeatDialog = 0;
    for (const auto& item : d.items)
        if (item.top == "save_beat_as_dialog" && item.art().isNotEmpty())
            ++artInBeatDialog;
    EXPECT_EQ (artInBeatDialog, 3);
    // A text input with art of its own would change what the dialog draws behind the typed text,
    // so all three must be without.
    for (auto input : { "save_beat_as_text_input", "save_kit_as_text_input", "save_mapping_as_text_input" })
        EXPECT_EQ (d.find (input)->art(), "") << input;
}

TEST (Design, ButtonsShowWhatTheyDo)
{
    const auto& d = design();

    // The engine reset stops everything and reloads the pack: it does not wear the circling arrow of
    // the lane and drum resets, which only clear values.
    const auto& engine = *d.find ("reset");
    for (auto name : { "lane0_reset", "drum_details_reset" })
    {
        SCOPED_TRACE (name);
        const auto& other = *d.find (name);
        EXPECT_NE (engine.art(), other.art());
        // meanDifference compares pixel by pixel, so the other button's picture is brought to the
        // size of the engine reset's first.
        const auto a = artFrame (engine, 0, 2.0f), b = artFrame (other, 0, 2.0f).rescaled (a.getWidth(), a.getHeight());
        EXPECT_GT (meanDifference (a, b), 4.0);
    }

    // Play says what a click does: while playing (its on frames) it shows another sign than at rest,
    // not the same sign in another colour. The sign is what stands out of the round body's middle.
    const auto& play = *d.find ("play");
    // Collects the bright pixels of the middle half of the picture: a width of 80 gives an inset
    // of 20, so columns 20 to 59 count. The rim of the button stays out, where both states look
    // alike.
    auto sign = [&] (int frame) {
        const auto image = artFrame (play, frame, 2.0f);
        std::set<std::pair<int, int>> mask;
        const int inset = image.getWidth() / 4;
        for (int y = inset; y < image.getHeight() - inset; ++y)
            for (int x = inset; x < image.getWidth() - inset; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    mask.insert ({ x, y });
        return mask;
    };
    // Frames come in pairs, the even one at rest and the odd one after it while playing.
    for (int off : { 0, 2, 4 })
    {
        SCOPED_TRACE ("frames " + std::to_string (off) + " and " + std::to_string (off + 1));
        const auto atRest = sign (off), playing = sign (off + 1);
        // Both masks must hold something: two empty ones would divide zero by zero below, and one
        // empty one would pass as different.
        ASSERT_FALSE (atRest.empty());
        ASSERT_FALSE (playing.empty());
        size_t shared = 0;
        for (const auto& p : atRest)
            shared += playing.count (p);
        // Shared pixels over the pixels in either sign. Two signs of 100 pixels that share 80 give
        // 80 / 120 = 0.67 and pass; sharing 90 gives 90 / 110 = 0.82 and fails, as a mere change
        // of colour would.
        const double overlap = (double) shared / (double) (atRest.size() + playing.size() - shared);
        EXPECT_LT (overlap, 0.8);
    }

    // Every button that opens a menu carries the menu buttons' chevron, stroked in the secondary text
    // colour that no icon uses.
    const juce::Colour chevron (0xffa3a3c2);
    for (auto name : { "lane0_param_menu", "lane0_stepfill", "output", "swing_menu", "reverb_menu" })
    {
        SCOPED_TRACE (name);
        const auto image = artFrame (*d.find (name), 0, 2.0f);
        int pixels = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The margin of 8 per channel takes in pixels slightly blended at the stroke's
                // edges: red may run from 155 to 171, blue from 186 to 202.
                if (std::abs (p.getRed() - chevron.getRed()) <= 8 && std::abs (p.getGreen() - chevron.getGreen()) <= 8
                    && std::abs (p.getBlue() - chevron.getBlue()) <= 8)
                    ++pixels;
            }
        // A thin stroke leaves few pixels of the pure colour even at double size, so a handful is
        // enough.
        EXPECT_GE (pixels, 4);
    }
}

TEST (Design, ClickableTextLooksClickableAndDialogsStandOffThePage)
{
    // Text without art that takes clicks (names that open menus, the tempo, the lanes' names that
    // solo and mute) sits on a field or in an outline, so it does not read as a caption.
    const auto& d = design();
    for (const auto& item : d.items)
    {
        // Elements with art show their shape through the picture and text inputs are judged
        // elsewhere, so bare clickable text remains.
        if (! isInteractive (item) || item.art().isNotEmpty() || item.text().isEmpty() || item.name.endsWith ("_text_input"))
            continue;
        SCOPED_TRACE (item.name);
        const auto& visuals = item.e["visuals"];
        // A background whose alpha is 0 does not count as a field, because nobody would see it.
        const bool field = visuals.hasProperty ("bg") && elementAlpha (visuals["bg"]) > 0;
        // Strokes without a weight above 0 draw no line, so both are required.
        const bool outline = visuals["strokes"].isArray() && (float) visuals.getProperty ("strokeWeight", 0.0f) > 0;
        EXPECT_TRUE (field || outline);
    }

    // A dialog's edge contrasts with the page around it: along its sides, the pixel 2 px inside the
    // edge against the pixel 3 px outside.
    const auto folder = juce::File (ZORV_GENERATED_DIR).getChildFile ("design/preview");
    // Element name and the name of the preview that shows it open.
    const std::pair<const char*, const char*> dialogs[] = { { "save_beat_as_dialog", "save_beat_dialog" },
                                                            { "save_kit_as_dialog", "save_kit_dialog" },
                                                            { "save_mapping_as_dialog", "save_mapping_dialog" } };
    for (const auto& [name, preview] : dialogs)
    {
        SCOPED_TRACE (name);
        const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile (juce::String (preview) + "_x1.0.png"));
        ASSERT_TRUE (image.isValid());
        // The preview is at scale 1, so design coordinates are pixel coordinates.
        const auto r = d.find (name)->bounds;
        std::vector<double> ratios;
        // Staying 16 px away from the ends keeps rounded corners out of the samples.
        for (int y = r.getY() + 16; y < r.getBottom() - 16; y += 4)
        {
            ratios.push_back (contrast (image.getPixelAt (r.getX() + 2, y), image.getPixelAt (r.getX() - 3, y)));
            // getRight() lies one past the last column. For a dialog from 325 to 675 the left side
            // compares 327 with 322 and the right side 672 with 677, the third pixel on either
            // side of the edge in both cases.
            ratios.push_back (contrast (image.getPixelAt (r.getRight() - 3, y), image.getPixelAt (r.getRight() + 2, y)));
        }
        for (int x = r.getX() + 16; x < r.getRight() - 16; x += 4)
        {
            ratios.push_back (contrast (image.getPixelAt (x, r.getY() + 2), image.getPixelAt (x, r.getY() - 3)));
            ratios.push_back (contrast (image.getPixelAt (x, r.getBottom() - 3), image.getPixelAt (x, r.getBottom() + 2)));
        }
        std::sort (ratios.begin(), ratios.end());
        // The median, so that bright or dark page details touching the edge in places do not
        // decide the result; about half of the points have to reach a contrast of 3.
        EXPECT_GE (ratios[ratios.size() / 2], 3.0);
    }
}

TEST (Design, BipolarKnobsShowTheirCentreAtTheMiddleFrame)
{
    // The centre frame of a centred knob is its own mirror image; the first frame is not.
    for (auto file : { "Knob_DrumDetail_LtBlue.png", "Knob_DrumDetail_Orange.png", "Knob_DrumDetail_Red.png", "pitchwheel.png" })
    {
        SCOPED_TRACE (file);
        const auto strip = resourceImage (file);
        // These strips hold 128 frames from top to bottom.
        const int fh = strip.getHeight() / 128;
        // Compares each pixel of the left half with its mirror on the right. Weighting by both
        // alphas keeps transparent pixels out, and a pair adds at most 2, so dividing by the full
        // frame area keeps the result between 0 and 1.
        auto asymmetry = [&] (int frame) {
            double sum = 0;
            for (int y = frame * fh; y < (frame + 1) * fh; ++y)
                for (int x = 0; x < strip.getWidth() / 2; ++x)
                {
                    const auto a = strip.getPixelAt (x, y), b = strip.getPixelAt (strip.getWidth() - 1 - x, y);
                    sum += std::abs (a.getBrightness() - b.getBrightness()) * (a.getFloatAlpha() + b.getFloatAlpha());
                }
            return sum / (fh * strip.getWidth());
        };
        // Frame 64 of 0 to 127 is where a centred control rests.
        EXPECT_LT (asymmetry (64), 0.01);
        // A turned knob must be clearly lopsided, which proves that the measure reacts at all. The
        // pitch wheel is left out, as a wheel moved up or down can still mirror from left to
        // right.
        if (juce::String (file).startsWith ("Knob"))
        {
            EXPECT_GT (asymmetry (0), 5 * asymmetry (64) + 0.01);
        }
    }
}

TEST (Design, TextsFitTheirRectangles)
{
    const auto& d = design();
    const auto theme = juce::JSON::parse (resourceText ("theme.json"));
    for (const auto& item : d.items)
    {
        if (item.fontSize() <= 0 || item.name.endsWith ("_text_input"))
            continue;
        // The design's own text joins the texts set at run time, so an element is measured with
        // whatever it may show.
        auto texts = runtimeTexts (item.name);
        if (item.text().isNotEmpty())
            texts.add (item.text());
        const auto font = d.font (item);
        const auto area = textArea (item);
        for (const auto& text : texts)
        {
            for (auto c : text)
                if (c != ' ')
                {
                    // A visible character with no width is taken as missing from the font. It has
                    // to be caught here, since it would make the whole text seem narrower below.
                    EXPECT_GT (font.getStringWidthFloat (juce::String::charToString (c)), 0.0f)
                        << item.name << ": the font has no glyph for " << juce::String::charToString (c);
                }
            EXPECT_LE (font.getStringWidthFloat (text), (float) area.getWidth()) << item.name << ": " << text;
        }
    }

    // A name that fits its menu's label column fits the field that shows it.
    const juce::Font menuFont = juce::Font (d.typefaces.at (400)).withHeight ((float) theme["fonts"]["menuSize"]);
    for (const auto& field : menuFields)
    {
        const auto& item = *d.find (field.element);
        const int padding = (int) theme["menu"]["padding"], leftPad = (int) theme["menu"]["leftPad"];
        // What the menu leaves for a label once the padding on both sides, the left inset and 8 px
        // more are taken off its width.
        const int column = field.menuMinWidth - 2 * padding - leftPad - 8;
        juce::String name;
        while (menuFont.getStringWidthFloat (name + "m") <= (float) column)
            name << "m";
        // The field uses its own, larger font and adds the mark for a modified kit or beat, so it
        // needs more room than the menu's column.
        EXPECT_LE (d.font (item).getStringWidthFloat (name + " *"), (float) textArea (item).getWidth()) << field.element;
    }

    // The drum field's font and text rectangle are fixed and it cuts what is longer; the shipped
    // variations' display names all fit.
    juce::StringArray displayNames;
    juce::File (ZORV_GENERATED_DIR).getChildFile ("demo/resources/sample_names.tsv").readLines (displayNames);
    const auto& drum = *d.find ("select_drum");
    int names = 0;
    for (const auto& line : displayNames)
        if (line.containsChar ('\t') && ! line.startsWith ("#"))
        {
            // The text before the tab is the display name. Comment lines were passed over above.
            const auto shown = line.upToFirstOccurrenceOf ("\t", false, false).trim();
            EXPECT_LE (d.font (drum).getStringWidthFloat (shown), (float) textArea (drum).getWidth()) << shown;
            ++names;
        }
    // Without this a missing or empty table would let the loop pass with nothing measured.
    EXPECT_GT (names, 0);
}

TEST (Design, TextContrastOnThePreviews)
{
    const auto& d = design();
    const auto folder = juce::File (ZORV_GENERATED_DIR).getChildFile ("design/preview");
    // Keeps each preview after its first use, since many elements share one page.
    std::map<juce::String, juce::Image> previews;
    int measured = 0;
    for (const auto& item : d.items)
    {
        const auto preview = previewFor (item);
        // An element with art draws its text only with dynamicText; otherwise the words belong to
        // the picture and have no colour of their own to measure.
        const bool draws = item.text().isNotEmpty() && item.fontSize() > 0
                           && ((bool) item.e.getProperty ("dynamicText", false) || item.art().isEmpty());
        if (preview.isEmpty() || ! draws || item.name.endsWith ("_text_input") || item.name.startsWith ("save_mapping"))
            continue;
        if (preview == "kit_page" && item.top == "beatmaker_page")
            continue;
        auto& image = previews[preview];
        if (! image.isValid())
            image = juce::ImageFileFormat::loadFrom (folder.getChildFile (preview + "_x1.0.png"));
        ASSERT_TRUE (image.isValid()) << preview;

        // The most common colour under the text rectangle is what the text stands on.
        const auto area = textArea (item).translated (item.bounds.getX(), item.bounds.getY()).getIntersection (image.getBounds());
        // Counts the exact colours under the text. The letters cover less of the rectangle than
        // what lies behind them, so the most frequent colour is taken as the background.
        std::map<juce::uint32, int> counts;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];
        // A rectangle that is empty after clipping to the picture leaves no colour to compare.
        if (counts.empty())
            continue;
        const auto background = juce::Colour (std::max_element (counts.begin(), counts.end(), [] (auto& a, auto& b) { return a.second < b.second; })->first);
        // Texts without a colour are taken as white.
        const auto colour = item.e["text"].hasProperty ("color") ? elementColour (item.e["text"]["color"]) : juce::Colours::white;
        // 4.5 is the contrast WCAG asks of normal text at level AA.
        EXPECT_GE (contrast (colour, background), 4.5) << item.name << " on " << background.toDisplayString (true);
        ++measured;
    }
    // Guards against conditions above that skip so much that the test would pass without looking
    // at anything.
    EXPECT_GT (measured, 100);
}

TEST (Design, EveryMenuFitsTheWindowInTheDirectionItOpens)
{
    // A menu opens at its element's bottom-left corner, or above the element's top when it opens
    // upwards, yOffset away. Its box is its rows (the all-mode header included, since Shift may switch
    // it on while the menu is open), the padding above and below them and the shadow ring; a box
    // that would pass the window's bottom is cut to a scrolling list. The window is 798 design pixels
    // high with the keyboard drawer closed, 918 with it open; the menu's lengths are the theme's
    // rounded at the zoom.
    const auto& d = design();
    const auto theme = juce::JSON::parse (resourceText ("theme.json"))["menu"];
    const int itemHeight = theme["itemHeight"], headerHeight = theme["headerHeight"], padding = theme["padding"];
    // Named here because the height of a menu with separators depends on it; changing the
    // renderer's value means changing this one too.
    const int shadow = theme["shadowMargin"], separatorHeight = 9; // the separator height has no theme key

    // Entry counts of the lists the shipped content gives: impulses, mapping presets, variations.
    const juce::File generated (ZORV_GENERATED_DIR);
    const int impulses = generated.getChildFile ("ir").getNumberOfChildFiles (juce::File::findFiles, "*.wav");
    const int mappings = generated.getChildFile ("content/resources").getNumberOfChildFiles (juce::File::findFiles, "*.mapping");
    int variations = 0;
    {
        juce::StringArray lines;
        generated.getChildFile ("demo/resources/sample_names.tsv").readLines (lines);
        int inLane = 0;
        for (const auto& line : lines)
        {
            // A heading of this form starts a new lane and resets the count, so the result is the
            // longest run of entries: two names, a heading and three names give 3. Other comment
            // lines neither count nor reset.
            if (line.startsWith ("# ") && line.containsChar ('('))
                inLane = 0;
            else if (line.containsChar ('\t') && ! line.startsWith ("#"))
                variations = std::max (variations, ++inLane);
        }
    }
    // A count of zero would give menus with hardly any height, and they would fit trivially.
    ASSERT_GT (impulses, 0);
    ASSERT_GT (mappings, 0);
    ASSERT_GT (variations, 0);

    struct Menu
    {
        juce::String element;
        int rows, separators;
        bool header, upwards;
        // The limit for the rows alone, in design pixels; padding and shadow are added outside it.
        int maxHeight; // 0: none
        // Distance between the element and the menu's visible edge, not the edge of its shadow.
        float yOffset;
    };
    std::vector<Menu> menus {
        { "options", 11, 3, false, false, 0, 3.0f },
        { "kit_selection", 1000, 0, false, false, 500, 2.0f },
        { "beat_selection", 1000, 0, false, false, 500, 2.0f },
        { "select_drum", variations, 0, false, false, 400, 2.0f },
        { "output", 8, 0, false, false, 0, 2.0f },
        { "reverb_menu", impulses, 0, false, false, 0, 2.0f },
        { "swing_menu", 4, 0, false, false, 0, 2.0f },
        { "mapping_selection", mappings + 5, 2, false, false, 0, 2.0f },
    };
    for (int lane = 0; lane < 10; ++lane)
    {
        const auto prefix = "lane" + juce::String (lane) + "_";
        // The lowest two lanes open this menu upwards, as there is too little room left beneath
        // them; the step fill menu does so in every lane.
        menus.push_back ({ prefix + "param_menu", 4, 0, true, lane >= 8, 0, 2.0f });
        menus.push_back ({ prefix + "stepfill", 4, 0, false, true, 0, 2.0f });
    }

    for (const auto& menu : menus)
    {
        SCOPED_TRACE (menu.element);
        const auto* item = d.find (menu.element);
        ASSERT_NE (item, nullptr);
        for (const int windowHeight : { 798, 918 })
            for (const float s : { 0.75f, 1.0f, 1.25f, 1.5f })
            {
                SCOPED_TRACE ("window " + juce::String (windowHeight) + " high at x" + juce::String (s));
                // Each length is rounded by itself and then multiplied. Three separators at 1.25
                // take 3 * 11 = 33 px, not the 34 that rounding 33.75 once would give, and over
                // many rows such differences add up.
                const int S = juce::roundToInt ((float) shadow * s), P = juce::roundToInt ((float) padding * s);
                const int content = menu.rows * juce::roundToInt ((float) itemHeight * s)
                                    + menu.separators * juce::roundToInt ((float) separatorHeight * s)
                                    + (menu.header ? juce::roundToInt ((float) headerHeight * s) : 0);
                // The limit is scaled like the rest, so 500 becomes 750 at 1.5. Menus without one
                // show all their rows.
                const int visible = menu.maxHeight > 0 ? std::min (content, juce::roundToInt ((float) menu.maxHeight * s)) : content;
                // The whole box: the rows in view, and padding and shadow both above and below.
                const int H = visible + 2 * S + 2 * P, gap = juce::roundToInt (menu.yOffset * s);
                if (menu.upwards)
                {
                    // The top edge of the whole box. Adding S back lets the lower shadow reach
                    // into the gap, so the menu's visible bottom ends exactly the gap above the
                    // element.
                    const int y = juce::roundToInt ((float) item->bounds.getY() * s) - gap - H + S;
                    EXPECT_GE (y, 0);
                }
                else
                {
                    // The box starts one shadow width higher, so that its visible top lies the gap
                    // below the element.
                    const int y = juce::roundToInt ((float) item->bounds.getBottom() * s) + gap - S;
                    // The shadow counts here too: a box whose shadow alone passes the bottom would
                    // still be cut to a scrolling list.
                    EXPECT_LE (y + H, juce::roundToInt ((float) windowHeight * s));
                }
            }
    }
}

TEST (Design, InteractiveElementsDoNotOverlapAndLanesLineUp)
{
    const auto& d = design();
    // What shows together: each main page with the top bar, the tabs and the drawer; the overlays alone.
    const std::vector<std::set<juce::String>> views {
        { "topbar", "home", "beatmaker", "home_page", "keyboard_drawer" },
        { "topbar", "home", "beatmaker", "beatmaker_page", "keyboard_drawer" },
        { "midi_mapping" },
        { "about" },
        { "save_beat_as_dialog" },
        { "save_kit_as_dialog" },
        { "save_mapping_as_dialog" },
    };
    for (const auto& view : views)
    {
        std::vector<const Item*> targets;
        for (const auto& item : d.items)
        {
            // The mapping page's save dialog shows over the page's rows, as the other dialogs do.
            const bool inDialog = item.parent == "save_mapping_as_dialog";
            // Elements inside the mapping dialog are filed under the dialog instead of their page.
            // The pages and dialogs themselves are left out, since they surround everything on
            // them.
            if (view.count (inDialog ? juce::String ("save_mapping_as_dialog") : item.top) && isInteractive (item) && item.name != item.top
                && item.name != "save_mapping_as_dialog")
                targets.push_back (&item);
        }
        for (size_t i = 0; i < targets.size(); ++i)
            for (size_t j = i + 1; j < targets.size(); ++j)
            {
                // Rectangles that merely touch do not intersect, so neighbours may share an edge.
                const auto a = targets[i]->bounds, b = targets[j]->bounds;
                if (a.intersects (b))
                {
                    // One target may lie wholly inside another, but a partial overlap would leave
                    // clicks near the border to chance.
                    EXPECT_TRUE (a.contains (b) || b.contains (a)) << targets[i]->name << " overlaps " << targets[j]->name;
                }
            }
    }
    for (const auto& item : d.items)
    {
        const auto* top = d.find (item.top);
        ASSERT_NE (top, nullptr);
        // Holds for nested elements at any depth, because bounds are absolute and the comparison
        // is with the top-level element.
        EXPECT_TRUE (top->bounds.contains (item.bounds)) << item.name;
        EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1000, 918).contains (item.bounds)) << item.name;
    }

    const auto& first = *d.find ("lane0");
    for (int lane = 1; lane < 10; ++lane)
    {
        const auto& row = *d.find ("lane" + juce::String (lane));
        EXPECT_EQ (row.bounds.getX(), first.bounds.getX());
        for (auto part : { "_name", "_numsteps", "_param_menu", "_copy", "_paste", "_reset", "_stepfill", "_dice", "_steps" })
        {
            // Taking off the row's own y leaves positions within the row, which must agree with
            // lane 0. The x needs no shift, as the rows were just found to start at the same one.
            const auto a = d.find ("lane0" + juce::String (part))->bounds.translated (0, -first.bounds.getY());
            const auto b = d.find (row.name + part)->bounds.translated (0, -row.bounds.getY());
            EXPECT_EQ (a, b) << row.name << part;
        }
    }
}
