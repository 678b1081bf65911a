// The renderer on the real embedded design: the one log line and its counts, every element the editor
// binds in its place with its art, the widgets the editor looks up, the fonts and the theme.

#include "ui/FigmaRenderer.h"
#include "ui/widgets/FilmstripSlider.h"

#include "support/BoundElements.h"
#include "support/DesignFixtures.h"
#include "support/StderrCapture.h"

#include <UIBinaryData.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
/** What the description holds, counted independently of the renderer (with the framework's parser). */
struct DescriptionCounts
{
    int elements = 0, deferredArt = 0;
    std::set<juce::String> pictures;          // picture files of the elements built at once
    std::map<juce::String, juce::String> art; // element name -> its file

    DescriptionCounts()
    {
        const auto root = juce::JSON::parse (juce::String::fromUTF8 (UIBinaryData::figmaelements_json, UIBinaryData::figmaelements_jsonSize));
        for (const auto& top : *root["elements"].getArray())
            walk (top, FigmaRenderer::pageForTopLevel (top["name"].toString()).isNotEmpty());
    }

    void walk (const juce::var& e, bool deferred)
    {
        ++elements;
        const auto file = e["imgFile"].toString();
        if (file.isNotEmpty())
        {
            art[e["name"].toString()] = file;
            if (deferred)
                ++deferredArt;
            else if (! file.endsWithIgnoreCase (".svg"))
                pictures.insert (file);
        }
        if (auto* children = e["children"].getArray())
            for (const auto& child : *children)
                walk (child, deferred);
    }
};

/** Art held by the knob or element, or named for the cache and decoding there. */
bool showsArt (FigmaRenderer& renderer, const juce::String& name)
{
    const auto decodes = [&renderer] (const ArtRef& art) {
        if (! art.isSet())
            return false;
        return art.vector ? ! renderer.getArtCache().vectorFrames (art.file, art.numFrames).empty()
                          : ! renderer.splitFilmstrip (art.file, art.numFrames, art.horizontal).isEmpty();
    };
    if (auto* knob = dynamic_cast<FilmstripSlider*> (renderer.getWidget (name)))
        return ! knob->frames.isEmpty() || ! knob->svgFrames.empty() || decodes (knob->art);
    auto* e = renderer.findElement (name);
    if (e == nullptr)
        return false;
    return e->art.isSet() ? decodes (e->art) : e->hasArt();
}
} // namespace

TEST (EmbeddedDesign, LoadsWithOneLineWhoseCountsMatchTheDescription)
{
    const DescriptionCounts counts;
    ScopedSharedMenuTheme keep;
    FigmaRenderer renderer;
    StderrCapture log;
    ASSERT_TRUE (renderer.loadFromBinaryData());

    const auto lines = log.lines();
    ASSERT_EQ (lines.size(), 1) << log.text();
    const auto expected = "FigmaRenderer: loaded " + juce::String (counts.elements) + " elements, " + juce::String ((int) counts.pictures.size())
                          + " images (" + juce::String (counts.deferredArt) + " deferred) from BinaryData in ";
    EXPECT_TRUE (lines[0].startsWith (expected)) << lines[0] << "\nexpected " << expected;
    EXPECT_TRUE (lines[0].fromFirstOccurrenceOf (" in ", false, false).matchesWildcard ("*.?ms", false)) << lines[0];

    EXPECT_EQ (renderer.designWidth, 1000);
    EXPECT_EQ (renderer.designHeight, 918);
    EXPECT_EQ (renderer.root.getBounds(), juce::Rectangle<int> (0, 0, 1000, 918));
    EXPECT_TRUE (renderer.findElement ("home_page")->isVisible());
    EXPECT_FALSE (renderer.findElement ("beatmaker_page")->isVisible());
    EXPECT_TRUE (renderer.findElement ("home")->toggled);
    EXPECT_FALSE (renderer.findElement ("beatmaker")->toggled);
}

TEST (EmbeddedDesign, EveryBoundElementIsInPlaceWithItsArt)
{
    const DescriptionCounts counts;
    ScopedSharedMenuTheme keep;
    FigmaRenderer renderer;
    StderrCapture log;
    ASSERT_TRUE (renderer.loadFromBinaryData());
    renderer.navigateTo ("beatmaker");
    for (auto page : { "midi_mapping", "save_beat_as_dialog", "save_kit_as_dialog" })
        renderer.loadDeferredImages (page);

    // One line for the load and one for each page held back; no picture or SVG failed.
    EXPECT_EQ (log.lines().size(), 5) << log.text();
    EXPECT_FALSE (log.text().contains ("failed")) << log.text();
    EXPECT_TRUE (log.text().contains ("loaded 3 deferred images for 'save_beat_as_dialog'"));

    for (const auto& [name, parent, frames] : DesignNames::boundElements())
    {
        SCOPED_TRACE (name);
        auto* e = renderer.findElement (name);
        ASSERT_NE (e, nullptr);
        juce::Component* expectedParent = parent.isEmpty() ? &renderer.root : renderer.findElement (parent);
        EXPECT_EQ (e->getParentComponent(), expectedParent);
        if (frames != 0)
        {
            EXPECT_EQ (e->numFrames, frames);
        }
        // Every button, tab, knob and picture has its art; text and hosts have none to have.
        const bool named = counts.art.count (name) > 0;
        EXPECT_EQ (showsArt (renderer, name), named);
        if (e->numFrames >= 2)
        {
            EXPECT_TRUE (named);
        }
    }
    // Decoding every picture the elements name failed nowhere either.
    EXPECT_FALSE (log.text().contains ("failed")) << log.text();

    // The widgets the editor looks up by name.
    for (auto knob : { "drum_punch", "sd_reverb", "swing_amount", "master_tune", "master_vol", "pitchwheel", "modwheel" })
    {
        EXPECT_NE (dynamic_cast<FilmstripSlider*> (renderer.getSlider (knob)), nullptr) << knob;
        EXPECT_EQ (renderer.getTextEditor (knob), nullptr) << knob;
    }
    for (auto input : { "save_beat_as_text_input", "save_kit_as_text_input", "save_mapping_as_text_input" })
    {
        EXPECT_NE (renderer.getTextEditor (input), nullptr) << input;
        EXPECT_EQ (renderer.getSlider (input), nullptr) << input;
    }
}

TEST (EmbeddedDesign, FontsAndTheme)
{
    ScopedSharedMenuTheme keep;
    FigmaRenderer renderer;
    StderrCapture log;
    ASSERT_TRUE (renderer.loadFromBinaryData());
    for (int weight : { 300, 400, 700, 410, 710 })
        EXPECT_NE (renderer.getTypeface ("Helvetica Neue LT Com", weight), nullptr) << weight;
    EXPECT_NE (renderer.getTypeface ("Helvetica Neue LT Com", 700), renderer.getTypeface ("Helvetica Neue LT Com", 400));
    EXPECT_EQ (renderer.getTypeface ("Helvetica Neue LT Com", 500), nullptr);

    EXPECT_FLOAT_EQ (renderer.keyPillBrightness, 0.9f);
    const auto& menu = DropdownMenu::getSharedTheme();
    EXPECT_EQ (menu.bg, juce::Colour (0xffd4d4d4));
    EXPECT_EQ (menu.hoverBg, juce::Colour (0x59007aff));
    EXPECT_EQ (menu.selectedBg, juce::Colour (0xff007aff));
    EXPECT_EQ (menu.leftPad, 18);
    EXPECT_EQ (menu.shadowMargin, 16);
    EXPECT_EQ (menu.fontSize, 12.0f);
    EXPECT_EQ (menu.headerFontSize, 10.0f);
    EXPECT_EQ (menu.regularTypeface, renderer.getTypeface ("Helvetica Neue LT Com", 400));
}
