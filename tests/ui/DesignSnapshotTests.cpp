// Each page of the window as the toolkit renders it from the embedded design, at scale 1.0 and 1.5,
// compared with the design generator's preview of that page (build/generated/design/preview). Both
// set up the same window through the generator's preview states (tools/design/PreviewState.h).
//
// The measure: per pixel, the mean absolute difference of the red, green and blue bytes (0..255).
// Over all compared pixels its mean must stay below 0.05, and fewer than 0.002 % of the pixels (about
// 18 at scale 1.0, 41 at 1.5) may differ by more than 16. Why so tight: the preview is drawn with the
// same framework renderer, pictures and fonts, so equal drawing gives equal pixels up to rounding in
// translucent layers (a dimmed lane row differs by a level or two, mean 0.004); what the allowance
// leaves room for is a few edge pixels of text or clipped widgets. A missing label ("412 MB" left out
// changes about 56 pixels), a knob at a wrong frame or a misplaced element fails.
// The editor's own widgets (step lanes, keyboard, level meter, the dialogs' text fields) are not the
// toolkit's to draw: their hosts' rectangles are left out of the comparison.

#include "ui/FigmaRenderer.h"

#include "support/DesignFixtures.h"
#include "support/StderrCapture.h"
#include "design/PreviewState.h"

#include <gtest/gtest.h>

namespace
{
/** The preview state written into the renderer the way the editor writes it. */
struct RendererState final : zorv::design::PreviewStateSink
{
    explicit RendererState (FigmaRenderer& r) : renderer (r) {}

    FigmaElement* find (const juce::String& name) { return renderer.findElement (name); }

    void show (const juce::String& name, bool visible) override
    {
        if (auto* e = find (name))
        {
            if (visible)
                renderer.loadDeferredImages (name == "beatmaker_page" ? juce::String ("beatmaker") : name);
            e->setVisible (visible);
            // Dialogs are brought to the front when shown.
            if (visible && name.endsWith ("_dialog") && e->getParentComponent() == &renderer.root)
                e->toFront (false);
        }
    }

    void setText (const juce::String& name, const juce::String& text) override
    {
        if (auto* e = find (name))
            e->textContent = text;
    }

    void setToggle (const juce::String& name, bool on) override
    {
        if (auto* e = find (name))
        {
            e->toggled = on;
            e->updateFrameFromState();
        }
    }

    void setFrame (const juce::String& name, bool toggled, int frame) override
    {
        if (auto* e = find (name))
        {
            e->toggled = toggled;
            e->currentFrame = frame;
        }
    }

    void setValue (const juce::String& name, float position) override
    {
        if (auto* knob = renderer.getSlider (name))
            knob->setValue (knob->proportionOfLengthToValue (position), juce::dontSendNotification);
        else if (auto* e = find (name))
            e->currentFrame = juce::roundToInt ((float) (e->numFrames - 1) * position);
    }

    void setBackground (const juce::String& name, juce::Colour colour) override
    {
        if (auto* e = find (name))
            e->bg = colour;
    }

    void dropTextRect (const juce::String& name) override
    {
        if (auto* e = find (name))
            e->hasTextRect = false;
    }

    void setAlpha (const juce::String& name, float alpha) override
    {
        if (auto* e = find (name))
            e->setAlpha (alpha);
    }

    void setMeter (float, float, float) override {}
    void setKeyboard (const std::set<int>&, const std::map<int, int>&, const std::set<int>&) override {}
    void setLane (const juce::String&, const zorv::design::PreviewLane&) override {}
    void setSelectedText (const juce::String&) override {}

    FigmaRenderer& renderer;
};

/** The rectangles, in design pixels, of what the editor's own widgets draw. */
juce::RectangleList<int> editorWidgets (FigmaRenderer& renderer)
{
    juce::RectangleList<int> areas;
    auto add = [&] (const juce::String& name) {
        if (auto* e = renderer.findElement (name))
            areas.add (renderer.root.getLocalArea (e, e->getLocalBounds()).expanded (1));
    };
    for (int lane = 0; lane < 10; ++lane)
        add ("lane" + juce::String (lane) + "_steps");
    for (auto name : { "keyboard", "master_level", "save_beat_as_text_input", "save_kit_as_text_input", "save_mapping_as_text_input" })
        add (name);
    return areas;
}

struct Difference
{
    double mean = 0;          // mean over compared pixels of the mean absolute RGB difference
    double largeFraction = 0; // share of compared pixels differing by more than 16
    juce::Rectangle<int> largeArea;
};

Difference compare (const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& skip)
{
    Difference d;
    double sum = 0;
    int compared = 0, large = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            if (skip.containsPoint ({ x, y }))
                continue;
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const double diff = (std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue())) / 3.0;
            sum += diff;
            ++compared;
            if (diff > 16.0)
            {
                ++large;
                d.largeArea = d.largeArea.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : d.largeArea.getUnion ({ x, y, 1, 1 });
            }
        }
    d.mean = compared > 0 ? sum / compared : 0;
    d.largeFraction = compared > 0 ? (double) large / compared : 0;
    return d;
}
} // namespace

TEST (DesignSnapshot, EveryPageMatchesTheGeneratorsPreview)
{
    const auto folder = juce::File (ZORV_GENERATED_DIR).getChildFile ("design/preview");
    for (const auto& page : zorv::design::previewPages())
    {
        if (page.name == "options_menu") // the open menu is the popup menu's to draw
            continue;
        StderrCapture quiet;
        ScopedSharedMenuTheme keep;
        FigmaRenderer renderer;
        ASSERT_TRUE (renderer.loadFromBinaryData());
        RendererState state (renderer);
        zorv::design::applyPreviewState (page.name, state);
        renderer.root.setVisible (true);

        for (const float scale : { 1.0f, 1.5f })
        {
            SCOPED_TRACE (page.name + " at " + juce::String (scale, 1));
            const int height = page.drawerOpen ? 918 : 798;
            juce::Image image (juce::Image::ARGB, juce::roundToInt (1000 * scale), juce::roundToInt ((float) height * scale), true,
                               juce::SoftwareImageType());
            {
                juce::Graphics g (image);
                g.fillAll (juce::Colour (0xff0d0d1a));
                g.addTransform (juce::AffineTransform::scale (scale));
                renderer.root.paintEntireComponent (g, true);
            }

            const auto preview = juce::ImageFileFormat::loadFrom (folder.getChildFile (page.name + "_x" + juce::String (scale, 1) + ".png"));
            ASSERT_TRUE (preview.isValid());
            ASSERT_EQ (preview.getBounds(), image.getBounds());

            juce::RectangleList<int> skip;
            for (const auto& area : editorWidgets (renderer))
                skip.add (area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());

            const auto d = compare (image, preview, skip);
            EXPECT_LT (d.mean, 0.05);
            EXPECT_LT (d.largeFraction, 0.00002) << "differing pixels within " << d.largeArea.toString();
            // ZORV_SNAPSHOT_DIR, when set, receives the toolkit's snapshots for a look by eye.
            if (std::getenv ("ZORV_SNAPSHOT_DIR") != nullptr)
            {
                juce::FileOutputStream out (juce::File (std::getenv ("ZORV_SNAPSHOT_DIR")).getChildFile (page.name + "_x" + juce::String (scale, 1) + ".png"));
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }
    }
}
