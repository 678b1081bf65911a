// The design renderer on small inline descriptions: what makes a load fail, how elements are built,
// indexed and given widgets, page switching and the built-in behaviours.

#include "ui/FigmaRenderer.h"
#include "ui/widgets/FilmstripSlider.h"

#include "support/DesignFixtures.h"
#include "support/StderrCapture.h"
#include "support/UiEvents.h"

#include <gtest/gtest.h>

namespace
{
// Sets only two menu keys and one font size, so the tests can see what the keys left out turn
// into. keyPillBrightness is 0.5 because a renderer without that key stays at 1.0.
const char* const theme = R"json({"menu":{"bg":"#102030","itemHeight":30},"fonts":{"menuSize":11},"mapping":{"keyPillBrightness":0.5}})json";

/** A renderer over a description (and the embedded fonts), loaded; the log it wrote is kept. */
struct Loaded
{
    // The theme is added to every description, so a test passes only its elements. The load has
    // finished by the time the constructor returns, which leaves beforeLoad as the one place to
    // act on an unloaded renderer.
    explicit Loaded (const juce::String& description, std::function<void (FigmaRenderer&)> beforeLoad = {})
        : renderer (DesignFiles().add ("figma-elements.json", description).add ("theme.json", theme).finder())
    {
        // Widget factories count only if they are registered before the load; this hook is where
        // WidgetRules adds its own.
        if (beforeLoad)
            beforeLoad (renderer);
        // The capture starts right before the load and ends with the constructor, so log holds the
        // load's lines alone and a test can open a capture of its own afterwards.
        StderrCapture capture;
        ok = renderer.loadFromBinaryData();
        log = capture.lines();
    }

    // Looks an element up and fails the test, without stopping it, when the name is unknown. The
    // caller then gets one static blank element instead of a null dereference; it is shared by all
    // such calls, so changes made to it stay.
    FigmaElement& element (const juce::String& name)
    {
        auto* e = renderer.findElement (name);
        EXPECT_NE (e, nullptr) << name;
        static FigmaElement none;
        return e != nullptr ? *e : none;
    }

    // Must stay above renderer: members are built in order and destroyed in reverse, so the guard
    // exists before the load replaces the shared theme and outlives the renderer.
    ScopedSharedMenuTheme keepMenuTheme;
    FigmaRenderer renderer;
    bool ok = false;
    juce::StringArray log;
};

// Reports the component's own flag only. An element that lets clicks through to its children but
// ignores them itself gives false.
bool takesClicks (const juce::Component& c)
{
    bool self = false, children = false;
    c.getInterceptsMouseClicks (self, children);
    return self;
}

// Calls the handlers directly, with press and release at the same point. No hit test takes place,
// so this also reaches an element that is hidden or does not intercept clicks.
void click (FigmaElement& e)
{
    const juce::Point<float> at (1.0f, 1.0f);
    e.mouseDown (UiEvents::at (e, at, UiEvents::left, at));
    e.mouseUp (UiEvents::at (e, at, {}, at));
}
} // namespace

TEST (FigmaRenderer, LoadFailsOnlyForAMissingOrMalformedDescription)
{
    // The root takes its size before the elements are checked: a description with a width but no
    // elements array fails and still leaves the root 300 wide. An object in place of the array
    // fails, an empty array is enough, and a missing width reads 0.
    const struct
    {
        const char* description; // null: no file
        bool ok;
        int rootWidth;
    } cases[] = {
        { nullptr, false, 0 },
        { "not json", false, 0 },
        { "[1,2]", false, 0 },
        { R"({"width":300,"height":200})", false, 300 },
        { R"({"width":300,"height":200,"elements":{}})", false, 300 },
        { R"({"width":300,"height":200,"elements":[]})", true, 300 },
        { R"({"elements":[7,"x",[],null,{"name":"a"}]})", true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description != nullptr ? c.description : "no description");
        DesignFiles files;
        files.add ("theme.json", theme);
        if (c.description != nullptr)
            files.add ("figma-elements.json", c.description);
        ScopedSharedMenuTheme keep;
        FigmaRenderer renderer (files.finder (false));
        StderrCapture log;
        EXPECT_EQ (renderer.loadFromBinaryData(), c.ok);
        // A successful load writes its one summary line; a failed one writes nothing and is known
        // only by its return value.
        EXPECT_EQ (log.lines().size(), c.ok ? 1 : 0);
        EXPECT_EQ (renderer.root.getWidth(), c.rootWidth);
        EXPECT_FLOAT_EQ (renderer.keyPillBrightness, 0.5f); // the theme is applied before the description is read
        // Expected in the failing rows too: a load that returns false has already changed the
        // shared menu theme.
        EXPECT_EQ (DropdownMenu::getSharedTheme().itemHeight, 30);
    }

    // Only element objects become elements.
    Loaded loaded (R"({"elements":[7,"x",[],null,{"name":"a","children":[1,{"name":"b"},[]]}]})");
    // The two are a and b. The numbers, the string, the arrays and the null are skipped at both
    // levels without failing the load.
    EXPECT_TRUE (loaded.log[0].startsWith ("FigmaRenderer: loaded 2 elements, 0 images (0 deferred) from BinaryData in ")) << loaded.log[0];
    EXPECT_EQ (loaded.element ("b").getParentComponent(), &loaded.element ("a"));
}

TEST (FigmaRenderer, ThemeReplacesTheSharedMenuTheme)
{
    // Comes before shared is changed by hand, so that the guard sees the theme as it was before
    // this test.
    ScopedSharedMenuTheme keep;
    auto& shared = DropdownMenu::getSharedTheme();
    shared.separatorHeight = 50; // keys the theme does not have go back to the built-in defaults
    shared.disabledText = juce::Colours::red;
    shared.padding = 77;

    Loaded loaded (R"({"elements":[]})");
    // The six-digit colour gets full alpha.
    EXPECT_EQ (shared.bg, juce::Colour (0xff102030));
    EXPECT_EQ (shared.itemHeight, 30);
    EXPECT_EQ (shared.padding, 0); // a key the menu object lacks reads 0, not the default
    // A colour key the menu object lacks reads as transparent, just as a missing number reads 0.
    EXPECT_TRUE (shared.hoverBg.isTransparent());
    // The font sizes come from the theme's fonts object, not from menu: menuSize gives 11, and the
    // header size, which has no key there, gives 0.
    EXPECT_EQ (shared.fontSize, 11.0f);
    EXPECT_EQ (shared.headerFontSize, 0.0f);
    EXPECT_EQ (shared.separatorHeight, DropdownMenu::Theme().separatorHeight);
    EXPECT_EQ (shared.disabledText, DropdownMenu::Theme().disabledText);
    // Compares the face objects themselves, so the menu must use the very faces the renderer hands
    // out for weights 400 and 700.
    EXPECT_EQ (shared.regularTypeface, loaded.renderer.getTypeface ("Helvetica Neue LT Com", 400));
    EXPECT_EQ (shared.boldTypeface, loaded.renderer.getTypeface ("Helvetica Neue LT Com", 700));
    // Without this the comparison above would also pass with two null faces.
    EXPECT_NE (shared.boldTypeface, nullptr);

    // A theme that does not parse, or has no menu object, leaves the shared theme as it was.
    for (auto theme : { "{", R"({"mapping":{"keyPillBrightness":0.25}})" })
    {
        // Set again on each pass. Had the menu been replaced, padding would read 0 as it did
        // above, so a surviving 77 shows that the theme was left alone.
        shared.padding = 77;
        // Here theme is the loop's variable, which hides the constant of the same name at the top.
        FigmaRenderer renderer (DesignFiles().add ("figma-elements.json", R"({"elements":[]})").add ("theme.json", theme).finder (false));
        StderrCapture log;
        // A broken theme does not fail the load; only the description decides that.
        ASSERT_TRUE (renderer.loadFromBinaryData());
        EXPECT_EQ (shared.padding, 77) << theme;
        // The two parts of the theme are independent: the second text has no menu object, yet its
        // brightness of 0.25 is applied. The first cannot be parsed and leaves the initial 1.0.
        EXPECT_FLOAT_EQ (renderer.keyPillBrightness, juce::String (theme).contains ("0.25") ? 0.25f : 1.0f);
    }
}

TEST (FigmaRenderer, BuildsElementsWithTheirFrameTextAndIndex)
{
    // The halves in the coordinates show how fractions become whole pixels, and the two elements
    // called twice differ only in x, so that a lookup tells which one it found.
    Loaded loaded (R"({"width":1000,"height":918,"elements":[
        {"name":"topbar","x":0,"y":0,"width":1000,"height":48,"children":[
            {"name":"mem","x":79.5,"y":13,"width":46,"height":8,
             "text":{"fontSize":9,"fontFamily":"Helvetica Neue LT Com","fontWeight":700,"x":6.5,"y":-0.5,"width":33,"height":6}},
            {"name":"odd","x":79.5,"y":-0.5,"width":10,"height":10,"numFrames":3,
             "text":{"fontFamily":"Helvetica Neue LT Com","fontWeight":500}},
            {"name":"twice","x":1,"width":5,"height":5},
            {"name":"twice","x":2,"width":5,"height":5}]}]})");
    ASSERT_TRUE (loaded.ok);
    auto& mem = loaded.element ("mem");
    // The component is taller than the frame described: it runs from 11 to 24 instead of 13 to 21.
    // The x of 79.5 loses its fraction and becomes 79.
    EXPECT_EQ (mem.getBounds(), juce::Rectangle<int> (79, 11, 46, 13));
    // The text position is relative to the component. Its y of -0.5 becomes 0, then 2 because the
    // component starts 2 pixels higher, so on the page the text still starts at 13.
    EXPECT_EQ (juce::Rectangle<int> (mem.textX, mem.textY, mem.textW, mem.textH), juce::Rectangle<int> (6, 2, 33, 6));
    EXPECT_EQ (mem.y, 13); // the description's own frame stays
    EXPECT_EQ (mem.height, 8);
    EXPECT_EQ (mem.typeface, loaded.renderer.getTypeface ("Helvetica Neue LT Com", 700));
    EXPECT_NE (mem.typeface, nullptr);
    EXPECT_FALSE (takesClicks (mem)); // one frame: clicks only for its children

    auto& odd = loaded.element ("odd");
    // A y of -0.5 becomes 0 and not -1: fractions are cut towards zero, not rounded down.
    EXPECT_EQ (odd.getBounds(), juce::Rectangle<int> (79, 0, 10, 10));
    EXPECT_EQ (odd.typeface, nullptr); // no face under weight 500
    // With three frames the element has states to show, so it takes clicks itself, unlike mem.
    EXPECT_TRUE (takesClicks (odd));

    // The later of two equal names wins the index; later siblings lie in front.
    EXPECT_EQ (loaded.element ("twice").getX(), 2);
    auto& topbar = loaded.element ("topbar");
    // Both twins remain children, after mem at 0 and odd at 1. The first, at 2, is merely out of
    // reach by name.
    EXPECT_EQ (topbar.getIndexOfChildComponent (&loaded.element ("twice")), 3);
    // Names match by exact case, and an unknown or empty name gives null.
    EXPECT_EQ (loaded.renderer.findElement ("Twice"), nullptr);
    EXPECT_EQ (loaded.renderer.findElement (""), nullptr);

    EXPECT_EQ (loaded.renderer.getTypeface ("Helvetica Neue LT Com", 410), loaded.renderer.getTypeface ("Helvetica Neue LT Com", 410));
    for (int weight : { 300, 400, 700, 410, 710 })
        EXPECT_NE (loaded.renderer.getTypeface ("Helvetica Neue LT Com", weight), nullptr) << weight;
    // A weight without a face gives null instead of the nearest one, though 400 and 700 exist. The
    // family name must match in case as well.
    EXPECT_EQ (loaded.renderer.getTypeface ("Helvetica Neue LT Com", 500), nullptr);
    EXPECT_EQ (loaded.renderer.getTypeface ("helvetica neue lt com", 400), nullptr);
}

TEST (FigmaRenderer, WidgetRules)
{
    // The factory fills these three while Loaded is being constructed, so they have to be declared
    // before it.
    FigmaElement* seenByFactory = nullptr;
    juce::String textSeenByFactory;
    juce::Component* made = nullptr;
    Loaded loaded (R"({"elements":[{"name":"page","width":400,"height":400,"children":[
        {"name":"lane0_numsteps","width":20,"height":20,"numFrames":16,"imgFile":"knob_steps.png","textContent":"8"},
        {"name":"refused","width":20,"height":20,"numFrames":128,"imgFile":"Knob_DrumDetail_Red.png"},
        {"name":"knob","width":30,"height":40,"numFrames":128,"imgFile":"Knob_DrumDetail_Red.png","textContent":"x"},
        {"name":"vector_knob","width":36,"height":36,"numFrames":129,"imgFile":"topbar_knob_bip.svg"},
        {"name":"bare_knob","width":20,"height":20,"numFrames":200},
        {"name":"lost_knob","width":20,"height":20,"numFrames":128,"imgFile":"nowhere.png"},
        {"name":"name_text_input","width":100,"height":30,"textContent":"typed",
         "text":{"fontSize":0,"color":"#123456","textAlignHorizontal":"CENTER"}},
        {"name":"rect_text_input","width":100,"height":30,"text":{"fontSize":16,"x":10,"y":2,"width":80,"height":20}},
        {"name":"narrow_text_input","width":6,"height":3}]}]})",
                   [&] (FigmaRenderer& r) {
                       r.registerWidget ("lane0_numsteps", [&] (FigmaElement* e) {
                           seenByFactory = e;
                           // Text and frame count are noted during the call because the element
                           // gives up its text and art once the widget is in place; after the load
                           // they could no longer be read from it.
                           textSeenByFactory = e->textContent + "/" + juce::String (e->art.numFrames);
                           auto* knob = new FilmstripSlider ({}, e->numFrames);
                           // The knob starts without pictures and has to take the art here, since
                           // the element will not keep it.
                           knob->art = e->art;
                           made = knob;
                           return made;
                       });
                       // Has the same picture and frame count as the element called knob, which
                       // does get a slider, so the null answer alone makes the difference.
                       r.registerWidget ("refused", [] (FigmaElement*) { return nullptr; });
                   });
    ASSERT_TRUE (loaded.ok);
    auto& r = loaded.renderer;
    const auto lostLog = loaded.log.joinIntoString ("|");
    // A picture that cannot be found is logged, and the load still succeeds.
    EXPECT_TRUE (lostLog.contains ("FigmaRenderer: failed to load picture: nowhere.png"));

    // A registered factory sees the element with its art and text, and its widget takes the element's place.
    auto& steps = loaded.element ("lane0_numsteps");
    EXPECT_EQ (seenByFactory, &steps);
    EXPECT_EQ (textSeenByFactory, "8/16");
    EXPECT_EQ (r.getSlider ("lane0_numsteps"), made);
    EXPECT_EQ (made->getParentComponent(), &steps);
    EXPECT_EQ (made->getBounds(), steps.getLocalBounds());
    EXPECT_TRUE (steps.textContent.isEmpty());
    EXPECT_FALSE (steps.hasArt());
    EXPECT_TRUE (dynamic_cast<FilmstripSlider*> (made)->art.isSet());
    // With 16 frames the element would take clicks itself; it stops doing so, which leaves them to
    // the knob inside.
    EXPECT_FALSE (takesClicks (steps));

    // A factory that answers null leaves the element as it is, even a knob.
    EXPECT_EQ (r.getWidget ("refused"), nullptr);
    EXPECT_EQ (loaded.element ("refused").art.numFrames, 128);
    EXPECT_TRUE (loaded.element ("refused").hasArt());

    // No factory is registered for this name: the renderer makes the slider itself from the
    // element's art.
    auto* knob = dynamic_cast<FilmstripSlider*> (r.getSlider ("knob"));
    ASSERT_NE (knob, nullptr);
    EXPECT_TRUE (knob->art.isSet());
    EXPECT_EQ (knob->art.numFrames, 128);
    EXPECT_EQ (knob->numFrames, 128);
    // The knob fills its element even when that is not square.
    EXPECT_EQ (knob->getBounds(), juce::Rectangle<int> (0, 0, 30, 40));
    EXPECT_FALSE (loaded.element ("knob").hasArt());
    EXPECT_TRUE (loaded.element ("knob").textContent.isEmpty());
    EXPECT_EQ (r.getTextEditor ("knob"), nullptr);

    auto* vectorKnob = dynamic_cast<FilmstripSlider*> (r.getSlider ("vector_knob"));
    ASSERT_NE (vectorKnob, nullptr);
    EXPECT_TRUE (vectorKnob->art.vector); // the SVG frame set is the knob's
    EXPECT_EQ (vectorKnob->art.numFrames, 129);
    EXPECT_EQ (r.getArtCache().vectorFrames (vectorKnob->art.file, 129).size(), 129u);
    EXPECT_FALSE (loaded.element ("vector_knob").hasArt());

    // Without art a knob element stays an element and turns by itself.
    EXPECT_EQ (r.getWidget ("bare_knob"), nullptr);
    EXPECT_EQ (r.getWidget ("lost_knob"), nullptr);
    // It has 200 frames and no widget, so it must go on taking the mouse itself.
    EXPECT_TRUE (takesClicks (loaded.element ("bare_knob")));

    auto* input = r.getTextEditor ("name_text_input");
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (r.getSlider ("name_text_input"), nullptr);
    // Without a text rectangle the editor is inset by 4 at the sides and 2 at top and bottom: 100
    // - 8 = 92 and 30 - 4 = 26.
    EXPECT_EQ (input->getBounds(), juce::Rectangle<int> (4, 2, 92, 26));
    // A font size of 0 falls back to 14; the next editor keeps its own 16.
    EXPECT_EQ (input->getFont().getHeight(), 14.0f);
    EXPECT_EQ (input->findColour (juce::TextEditor::textColourId), juce::Colour (0xff123456));
    EXPECT_TRUE (input->findColour (juce::TextEditor::backgroundColourId).isTransparent());
    EXPECT_TRUE (input->findColour (juce::TextEditor::outlineColourId).isTransparent());
    EXPECT_TRUE (input->findColour (juce::TextEditor::focusedOutlineColourId).isTransparent());
    EXPECT_EQ (input->getJustificationType().getFlags(), juce::Justification::centredTop);
    EXPECT_EQ (input->getPasswordCharacter(), 0u);
    // The described text is dropped: it neither starts off the editor nor stays on the element,
    // where it would be drawn behind the typing.
    EXPECT_TRUE (input->getText().isEmpty());
    EXPECT_TRUE (loaded.element ("name_text_input").textContent.isEmpty());

    auto* rectInput = r.getTextEditor ("rect_text_input");
    ASSERT_NE (rectInput, nullptr);
    // Only the x of the text rectangle is used. The editor runs from 10 to the right edge, 100 -
    // 10 = 90, over the element's full height, so the y of 2, the width of 80 and the height of 20
    // have no effect.
    EXPECT_EQ (rectInput->getBounds(), juce::Rectangle<int> (10, 0, 90, loaded.element ("rect_text_input").getHeight()));
    EXPECT_EQ (rectInput->getFont().getHeight(), 16.0f);
    // The usual inset would give 6 - 8 = -2 and 3 - 4 = -1; both sizes are held at 0.
    EXPECT_EQ (r.getTextEditor ("narrow_text_input")->getBounds(), juce::Rectangle<int> (4, 2, 0, 0));
}

TEST (FigmaRenderer, FactoriesRegisteredAfterTheLoadChangeNothing)
{
    // The element is already built when the factory below arrives, and nothing goes back to it.
    Loaded loaded (R"({"elements":[{"name":"a","width":10,"height":10}]})");
    bool called = false;
    loaded.renderer.registerWidget ("a", [&] (FigmaElement*) {
        called = true;
        return new juce::Slider();
    });
    EXPECT_FALSE (called);
    EXPECT_EQ (loaded.renderer.getWidget ("a"), nullptr);
}

TEST (FigmaRenderer, PagesTabsAndDialogs)
{
    Loaded loaded (R"({"width":1000,"height":918,"elements":[
        {"name":"beatmaker_page","width":1000,"height":750,"children":[
            {"name":"bar","width":20,"height":20,"numFrames":6,"imgFile":"btn_bar1.svg"}]},
        {"name":"home_page","width":1000,"height":750},
        {"name":"save_kit_as_dialog","width":350,"height":244,"imgFile":"save_kit_as_dialog.png","children":[
            {"name":"cancel_kit","width":20,"height":20,"numFrames":3,"imgFile":"cancel.svg"}]},
        {"name":"save_beat_as_dialog","width":350,"height":244,"children":[
            {"name":"cancel_beat","width":20,"height":20,"numFrames":3}]},
        {"name":"beatmaker","width":83,"height":29,"numFrames":4,"imgFile":"beatmaker.png"},
        {"name":"home","width":43,"height":29,"numFrames":4,"imgFile":"home.png"},
        {"name":"about","width":1000,"height":918},
        {"name":"midi_mapping","width":1000,"height":918,"imgFile":"midi_mapping.png","children":[
            {"name":"midi_mapping_close","width":20,"height":20,"numFrames":3},
            {"name":"save_mapping_as_dialog","width":350,"height":244}]}]})");
    ASSERT_TRUE (loaded.ok);
    ASSERT_EQ (loaded.log.size(), 1);
    // The two images loaded at once are the tabs. The four deferred ones belong to the bar on the
    // sequencer page, the kit dialog, its cancel button and the mapping page, all of which start
    // out hidden.
    EXPECT_TRUE (loaded.log[0].startsWith ("FigmaRenderer: loaded 13 elements, 2 images (4 deferred) from BinaryData in ")) << loaded.log[0];
    auto& r = loaded.renderer;
    juce::StringArray pages;
    // Set after the load, so the page shown at first is not in the list.
    r.onPageChanged = [&] (const juce::String& page) { pages.add (page); };

    // The kit page shows at first, with its tab on; the dialogs and secondary pages are hidden.
    auto visible = [&] (const char* name) { return loaded.element (name).isVisible(); };
    EXPECT_TRUE (visible ("home_page"));
    EXPECT_FALSE (visible ("beatmaker_page"));
    // isVisible gives a component's own flag. save_mapping_as_dialog therefore has to be hidden
    // itself, not just by lying inside the hidden midi_mapping.
    for (auto hidden : { "save_kit_as_dialog", "save_beat_as_dialog", "about", "midi_mapping", "save_mapping_as_dialog" })
        EXPECT_FALSE (visible (hidden)) << hidden;
    EXPECT_TRUE (loaded.element ("home").toggled);
    // Frame 1 is the tab's lit state and frame 0 its unlit one.
    EXPECT_EQ (loaded.element ("home").currentFrame, 1);
    EXPECT_EQ (loaded.element ("beatmaker").currentFrame, 0);

    // A click on the sequencer tab switches pages and loads that page's art, once.
    StderrCapture log;
    click (loaded.element ("beatmaker"));
    EXPECT_TRUE (visible ("beatmaker_page"));
    EXPECT_FALSE (visible ("home_page"));
    EXPECT_TRUE (loaded.element ("beatmaker").toggled);
    EXPECT_EQ (loaded.element ("beatmaker").currentFrame, 1);
    EXPECT_EQ (loaded.element ("home").currentFrame, 0);
    // This art was among the deferred ones, so it is the click that brought it in.
    EXPECT_TRUE (loaded.element ("bar").art.vector);
    EXPECT_EQ (loaded.element ("bar").art.numFrames, 6);
    click (loaded.element ("home"));
    click (loaded.element ("beatmaker"));
    EXPECT_EQ (pages.joinIntoString (","), "beatmaker,home,beatmaker");
    // Three switches write one line: home has nothing deferred, and the second visit to the
    // sequencer finds its art present.
    EXPECT_EQ (log.lines().size(), 1);
    EXPECT_TRUE (log.lines()[0].startsWith ("FigmaRenderer: loaded 1 deferred images for 'beatmaker' in "));

    // Another page name hides both main pages and clears both tabs; its own art is loaded.
    r.navigateTo ("midi_mapping");
    // midi_mapping stays hidden as well: navigating loads its art and reports the page, but
    // showing it is left to the caller.
    EXPECT_FALSE (visible ("home_page") || visible ("beatmaker_page") || visible ("midi_mapping"));
    EXPECT_FALSE (loaded.element ("home").toggled || loaded.element ("beatmaker").toggled);
    EXPECT_TRUE (loaded.element ("midi_mapping").art.isSet());
    EXPECT_EQ (pages[pages.size() - 1], "midi_mapping");

    // Close buttons hide their dialog, until the editor's own click handler replaces the behaviour.
    loaded.element ("save_kit_as_dialog").setVisible (true);
    click (loaded.element ("cancel_kit"));
    EXPECT_FALSE (visible ("save_kit_as_dialog"));
    loaded.element ("midi_mapping").setVisible (true);
    click (loaded.element ("midi_mapping_close"));
    EXPECT_FALSE (visible ("midi_mapping"));
    loaded.element ("save_beat_as_dialog").setVisible (true);
    bool editorClick = false;
    // The built-in hiding sits in this same handler, so assigning a new one removes it and the
    // dialog stays open. Whoever replaces it must hide the dialog.
    loaded.element ("cancel_beat").onClick = [&] (FigmaElement*, const juce::MouseEvent&) { editorClick = true; };
    click (loaded.element ("cancel_beat"));
    EXPECT_TRUE (editorClick);
    EXPECT_TRUE (visible ("save_beat_as_dialog"));
}
