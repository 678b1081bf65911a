// The renderer's art caches: pictures decoded once, strips cut once per frame count, SVG frame sets
// cut into drawables, failures remembered and logged once, and the held-back art of a page landing in
// its elements or their knobs on the page's first visit.

#include "ui/FigmaRenderer.h"
#include "ui/widgets/FilmstripSlider.h"

#include "support/DesignFixtures.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

namespace
{
/** An SVG frame set: frames stacked 20 apart, frame i a 20 x 20 square of blue level i. */
juce::String svgFrameSet (int frames)
{
    juce::String svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"" << 20 * frames << "\">";
    for (int i = 0; i < frames; ++i)
        svg << "<svg x=\"0\" y=\"" << 20 * i << "\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\">"
            << "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000" << juce::String::toHexString (i).paddedLeft ('0', 2)
            << "\"/></svg>";
    svg << "</svg>";
    return svg;
}

const juce::String icon = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                          "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#00ff00\"/></svg>";

/** The colour a drawable paints at (x, y) when drawn at the origin. */
juce::Colour drawnAt (const juce::Drawable& drawable, int x, int y)
{
    juce::Image image (juce::Image::ARGB, 40, 40, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        drawable.draw (g, 1.0f);
    }
    return image.getPixelAt (x, y);
}

DesignFiles artFiles()
{
    DesignFiles files;
    files.addPng ("strip.png", numberedStrip (64, 64, 16, 6)) // 64 x 1030: six rows beyond the 16 frames
        .addPng ("wide.png", [] {
            juce::Image image (juce::Image::ARGB, 30, 10, true, juce::SoftwareImageType());
            image.clear ({ 10, 0, 10, 10 }, juce::Colours::blue);
            return image;
        }())
        .add ("broken.png", "not a picture")
        .add ("frames.svg", svgFrameSet (129))
        .add ("icon.svg", icon)
        .add ("broken.svg", "<svg><unclosed>");
    return files;
}
} // namespace

TEST (ArtCache, PicturesAreDecodedOnceAndFailuresLoggedOnce)
{
    FigmaRenderer renderer (artFiles().finder (false));
    StderrCapture log;

    const auto first = renderer.loadImage ("strip.png");
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getHeight(), 1030);
    EXPECT_EQ (renderer.loadImage ("strip.png").getPixelData(), first.getPixelData());

    for (auto missing : { "broken.png", "Strip.png", "nowhere.png", "broken.png", "Strip.png" })
        EXPECT_FALSE (renderer.loadImage (missing).isValid()) << missing;
    const auto lines = log.lines();
    EXPECT_EQ (lines.size(), 3);
    EXPECT_EQ (lines.joinIntoString ("|"), "FigmaRenderer: failed to load picture: broken.png|FigmaRenderer: failed to load picture: Strip.png|"
                                           "FigmaRenderer: failed to load picture: nowhere.png");
}

TEST (ArtCache, StripsAreCutOncePerFrameCountWithinThePicture)
{
    FigmaRenderer renderer (artFiles().finder (false));
    const auto strip = renderer.loadImage ("strip.png");

    const auto frames = renderer.splitFilmstrip ("strip.png", strip, 16, false);
    ASSERT_EQ (frames.size(), 16);
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ (frames[j].getBounds(), juce::Rectangle<int> (0, 0, 64, 64));
        // Each frame is its own picture, cut at y = 64 j; the rows past the last frame never show.
        EXPECT_EQ (frames[j].getPixelAt (0, 0).getRed(), j);
        EXPECT_EQ (frames[j].getPixelAt (63, 63).getRed(), j);
        EXPECT_NE (frames[j].getPixelData(), strip.getPixelData());
    }

    const auto again = renderer.splitFilmstrip ("strip.png", strip, 16, false);
    EXPECT_EQ (again[5].getPixelData(), frames[5].getPixelData()); // cut once
    const auto eight = renderer.splitFilmstrip ("strip.png", strip, 8, false);
    ASSERT_EQ (eight.size(), 8);
    EXPECT_NE (eight[0].getPixelData(), frames[0].getPixelData()); // another count, another set
    EXPECT_EQ (eight[1].getPixelAt (0, 0).getRed(), 2);            // 128-pixel frames: frame 1 starts at frame 2 of 16

    const auto wide = renderer.splitFilmstrip ("wide.png", renderer.loadImage ("wide.png"), 3, true);
    ASSERT_EQ (wide.size(), 3);
    EXPECT_EQ (wide[1].getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
    EXPECT_EQ (wide[1].getPixelAt (5, 5), juce::Colour (juce::Colours::blue));
    EXPECT_EQ (wide[0].getPixelAt (5, 5).getAlpha(), 0);

    EXPECT_TRUE (renderer.splitFilmstrip ("strip.png", strip, 0, false).isEmpty());

    // A strip with fewer pixels than frames cuts nothing and says so once.
    StderrCapture log;
    EXPECT_TRUE (renderer.splitFilmstrip ("wide.png", renderer.loadImage ("wide.png"), 11, false).isEmpty());
    EXPECT_TRUE (renderer.splitFilmstrip ("wide.png", renderer.loadImage ("wide.png"), 11, false).isEmpty());
    EXPECT_TRUE (renderer.splitFilmstrip ("wide.png", renderer.loadImage ("wide.png"), 40, true).isEmpty());
    EXPECT_EQ (log.lines().size(), 1);
    EXPECT_TRUE (log.text().startsWith ("FigmaRenderer: picture too small for 11 frames: wide.png"));
}

TEST (ArtCache, SvgFrameSets)
{
    FigmaRenderer renderer (artFiles().finder (false));

    const struct
    {
        const char* file;
        int asked, drawables;
    } cases[] = {
        { "frames.svg", 129, 129 },
        { "frames.svg", 6, 6 },
        { "frames.svg", 130, 1 }, // more frames than the set holds: the whole file as one drawable
        { "frames.svg", 0, 0 },
        { "icon.svg", 1, 1 },
        { "icon.svg", 3, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) renderer.splitSvgFilmstrip (c.file, c.asked).size(), c.drawables) << c.file << " as " << c.asked;

    // Every frame draws at its own origin, whatever its place in the set.
    const auto frames = renderer.splitSvgFilmstrip ("frames.svg", 129);
    EXPECT_EQ (drawnAt (*frames[0], 10, 10).getARGB(), 0xff000000);
    EXPECT_EQ (drawnAt (*frames[100], 10, 10).getARGB(), 0xff000064);
    EXPECT_EQ (drawnAt (*frames[100], 10, 30).getAlpha(), 0);

    // Each call hands out copies of its own.
    const auto again = renderer.splitSvgFilmstrip ("frames.svg", 129);
    EXPECT_NE (again[0].get(), frames[0].get());
    EXPECT_EQ (drawnAt (*again[100], 10, 10).getARGB(), 0xff000064);

    // A file that does not parse, or is not there exactly, gives nothing and is reported once.
    StderrCapture log;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        EXPECT_TRUE (renderer.splitSvgFilmstrip ("broken.svg", 3).empty());
        EXPECT_TRUE (renderer.splitSvgFilmstrip ("Icon.svg", 1).empty());
    }
    EXPECT_EQ (log.lines().joinIntoString ("|"), "FigmaRenderer: failed to parse SVG XML: broken.svg|FigmaRenderer: failed to parse SVG XML: Icon.svg");
}

TEST (ArtCache, DeferredArtLandsInItsElementOrKnobOnTheFirstVisit)
{
    auto files = artFiles();
    files.add ("figma-elements.json", R"({"width":100,"height":100,"elements":[
        {"name":"beatmaker_page","width":100,"height":100,"imgFile":"wide.png","children":[
            {"name":"knob","width":20,"height":20,"numFrames":16,"imgFile":"strip.png"},
            {"name":"big_knob","width":20,"height":20,"numFrames":128,"imgFile":"strip.png"},
            {"name":"vector_knob","width":20,"height":20,"numFrames":129,"imgFile":"frames.svg"},
            {"name":"button","width":20,"height":20,"numFrames":6,"imgFile":"frames.svg"},
            {"name":"strip_button","width":20,"height":20,"numFrames":4,"imgFile":"strip.png"},
            {"name":"with_widget","width":20,"height":20,"numFrames":4,"imgFile":"strip.png"},
            {"name":"broken","width":20,"height":20,"imgFile":"broken.png"}]}]})");
    FigmaRenderer renderer (files.finder (false));
    renderer.registerWidget ("with_widget", [] (FigmaElement*) { return new juce::Label(); });

    StderrCapture log;
    ASSERT_TRUE (renderer.loadFromBinaryData());
    EXPECT_TRUE (log.lines()[0].startsWith ("FigmaRenderer: loaded 8 elements, 0 images (8 deferred) from BinaryData in ")) << log.text();

    // Before the visit nothing is decoded; the knobs are in place, without art.
    auto* bigKnob = dynamic_cast<FilmstripSlider*> (renderer.getSlider ("big_knob"));
    auto* vectorKnob = dynamic_cast<FilmstripSlider*> (renderer.getSlider ("vector_knob"));
    ASSERT_NE (bigKnob, nullptr);
    ASSERT_NE (vectorKnob, nullptr);
    EXPECT_TRUE (bigKnob->frames.isEmpty());
    EXPECT_FALSE (renderer.findElement ("beatmaker_page")->hasArt());
    EXPECT_EQ (renderer.getArtCacheStats().pictures, 0);

    renderer.navigateTo ("beatmaker");
    EXPECT_EQ (bigKnob->frames.size(), 128);
    EXPECT_EQ (vectorKnob->svgFrames.size(), 129u);
    EXPECT_FALSE (renderer.findElement ("big_knob")->hasArt()); // the art is the knob's, not the element's
    EXPECT_TRUE (renderer.findElement ("beatmaker_page")->image.isValid());
    EXPECT_EQ (renderer.findElement ("knob")->frames.size(), 16);
    EXPECT_EQ (renderer.findElement ("button")->svgFrames.size(), 6u);
    EXPECT_EQ (renderer.findElement ("strip_button")->frames.size(), 4);
    EXPECT_TRUE (renderer.findElement ("with_widget")->frames.isEmpty()); // another widget: the frames are dropped
    EXPECT_FALSE (renderer.findElement ("broken")->hasArt());

    // One line for the page (all its entries, whatever became of them), one for the broken picture.
    const auto lines = log.lines();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[1], "FigmaRenderer: failed to load picture: broken.png");
    EXPECT_TRUE (lines[2].startsWith ("FigmaRenderer: loaded 8 deferred images for 'beatmaker' in ")) << lines[2];
    EXPECT_TRUE (lines[2].endsWith ("ms"));

    // Later visits load nothing again.
    renderer.navigateTo ("home");
    renderer.navigateTo ("beatmaker");
    renderer.loadDeferredImages ("beatmaker");
    EXPECT_EQ (log.lines().size(), 3);

    const auto stats = renderer.getArtCacheStats();
    EXPECT_EQ (stats.pictures, 2); // strip.png and wide.png (broken.png is remembered as missing)
    EXPECT_EQ (stats.frames, 128 + 16 + 4);
    EXPECT_EQ (stats.drawables, 129 + 6);
    // The two decoded files, and the frames cut from the strip (about one strip for each of its three counts).
    EXPECT_EQ (stats.pictureBytes, (size_t) (64 * 1030 * 4 + 30 * 10 * 4));
    EXPECT_EQ (stats.frameBytes, (size_t) (64 * 64 * 4 * 16 + 64 * 8 * 4 * 128 + 64 * 257 * 4 * 4));
    EXPECT_EQ (stats.pixelBytes, stats.pictureBytes + stats.frameBytes);
}
