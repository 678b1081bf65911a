// The renderer's art caches: pictures decoded once, strips cut into views of their pixels, SVG frame
// sets cut into drawables, failures remembered and logged once, the held-back art of a page named to its
// elements or their knobs on the page's first visit and decoded when first drawn, frames redrawn at the
// size shown with the same pixels, and a budget that pages not on show give their bytes back to.

#include "ui/FigmaRenderer.h"
#include "common/SafeXml.h"
#include "ui/widgets/FilmstripSlider.h"

#include "support/DesignFixtures.h"
#include "support/EditorFixture.h"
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

    const auto frames = renderer.splitFilmstrip ("strip.png", 16, false);
    ASSERT_EQ (frames.size(), 16);
    for (int j = 0; j < 16; ++j)
    {
        EXPECT_EQ (frames[j].getBounds(), juce::Rectangle<int> (0, 0, 64, 64));
        // Each frame is a view cut at y = 64 j; the rows past the last frame never show.
        EXPECT_EQ (frames[j].getPixelAt (0, 0).getRed(), j);
        EXPECT_EQ (frames[j].getPixelAt (63, 63).getRed(), j);
        EXPECT_NE (frames[j].getPixelData(), strip.getPixelData());
    }
    // Views, not copies: the cache holds the strip's pixels and nothing more.
    EXPECT_EQ (renderer.getArtCacheStats().pixelBytes, (size_t) (64 * 1030 * 4));

    const auto again = renderer.splitFilmstrip ("strip.png", 16, false);
    EXPECT_EQ (again[5].getPixelData(), frames[5].getPixelData()); // cut once
    const auto eight = renderer.splitFilmstrip ("strip.png", 8, false);
    ASSERT_EQ (eight.size(), 8);
    EXPECT_NE (eight[0].getPixelData(), frames[0].getPixelData()); // another count, another set
    EXPECT_EQ (eight[1].getPixelAt (0, 0).getRed(), 2);            // 128-pixel frames: frame 1 starts at frame 2 of 16

    const auto wide = renderer.splitFilmstrip ("wide.png", 3, true);
    ASSERT_EQ (wide.size(), 3);
    EXPECT_EQ (wide[1].getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
    EXPECT_EQ (wide[1].getPixelAt (5, 5), juce::Colour (juce::Colours::blue));
    EXPECT_EQ (wide[0].getPixelAt (5, 5).getAlpha(), 0);

    EXPECT_TRUE (renderer.splitFilmstrip ("strip.png", 0, false).isEmpty());

    // A strip with fewer pixels than frames cuts nothing and says so once.
    StderrCapture log;
    EXPECT_TRUE (renderer.splitFilmstrip ("wide.png", 11, false).isEmpty());
    EXPECT_TRUE (renderer.splitFilmstrip ("wide.png", 11, false).isEmpty());
    EXPECT_TRUE (renderer.splitFilmstrip ("wide.png", 40, true).isEmpty());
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
    EXPECT_FALSE (bigKnob->art.isSet());
    EXPECT_FALSE (renderer.findElement ("beatmaker_page")->hasArt());

    // The visit names the pictures and SVG frame sets to their elements and knobs; nothing is parsed yet.
    renderer.navigateTo ("beatmaker");
    EXPECT_EQ (bigKnob->art.file, "strip.png");
    EXPECT_EQ (bigKnob->art.numFrames, 128);
    EXPECT_TRUE (vectorKnob->art.vector);
    EXPECT_EQ (vectorKnob->art.numFrames, 129);
    EXPECT_FALSE (renderer.findElement ("big_knob")->hasArt()); // the art is the knob's, not the element's
    EXPECT_EQ (renderer.findElement ("beatmaker_page")->art.file, "wide.png");
    EXPECT_EQ (renderer.findElement ("knob")->art.numFrames, 16);
    EXPECT_TRUE (renderer.findElement ("button")->art.vector);
    EXPECT_EQ (renderer.findElement ("button")->art.numFrames, 6);
    EXPECT_EQ (renderer.findElement ("strip_button")->art.numFrames, 4);
    EXPECT_FALSE (renderer.findElement ("with_widget")->hasArt()); // another widget: the art is dropped
    EXPECT_EQ (renderer.getArtCacheStats().pixelBytes, 0u);
    EXPECT_EQ (renderer.getArtCacheStats().drawables, 0);

    // One line for the page (all its entries, whatever became of them).
    auto lines = log.lines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[1].startsWith ("FigmaRenderer: loaded 8 deferred images for 'beatmaker' in ")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith ("ms"));

    // Later visits load nothing again.
    renderer.navigateTo ("home");
    renderer.navigateTo ("beatmaker");
    renderer.loadDeferredImages ("beatmaker");
    EXPECT_EQ (log.lines().size(), 2);

    // Drawing the page decodes its pictures and parses its SVG frame sets; the broken one is reported once, however often drawn.
    renderer.root.setSize (100, 100);
    for (int paint = 0; paint < 2; ++paint)
        renderer.root.createComponentSnapshot (renderer.root.getLocalBounds());
    lines = log.lines();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[2], "FigmaRenderer: failed to load picture: broken.png");

    // At one pixel per design pixel the 16 and 4 frames, larger than their 20 x 20 places, are redrawn
    // at that size and their strip is let go; the 128 frames (64 x 8) and wide.png are drawn as they are.
    // The SVG frame on show of the button and of the vector knob is drawn once into a 20 x 20 picture.
    const auto stats = renderer.getArtCacheStats();
    EXPECT_EQ (stats.pictures, 2);
    EXPECT_EQ (stats.pictureBytes, (size_t) (64 * 1030 * 4 + 30 * 10 * 4));
    EXPECT_EQ (stats.shown, 4);
    EXPECT_EQ (stats.shownBytes, (size_t) (20 * 20 * 4 * (16 + 4) + 2 * 20 * 20 * 4));
    EXPECT_EQ (stats.pixelBytes, stats.pictureBytes + stats.shownBytes);
    EXPECT_EQ (stats.drawables, 129 + 6);
}

namespace
{
/** A strip of frames with soft edges, gradients and translucency, where any resampling shows. */
juce::Image texturedStrip (int frameWidth, int frameHeight, int frames)
{
    juce::Image image (juce::Image::ARGB, frameWidth, frameHeight * frames, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (int j = 0; j < frames; ++j)
    {
        const auto area = juce::Rectangle<float> (0.0f, (float) (j * frameHeight), (float) frameWidth, (float) frameHeight);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff102030).withAlpha (0.9f), area.getTopLeft(),
                                                 juce::Colour (0xffe0c040).withAlpha (0.4f), area.getBottomRight(), false));
        g.fillEllipse (area.reduced (1.5f + (float) j));
        g.setColour (juce::Colours::white);
        g.drawLine (area.getX(), area.getY() + (float) j * 3.0f, area.getRight(), area.getBottom() - 2.0f, 1.3f);
    }
    return image;
}

/** The element's art drawn by the cache and the same frame drawn straight from a copy of the strip,
    each over the same backdrop at the given scale; the largest difference of a colour byte. */
int largestDifference (ArtCache& cache, const ArtRef& art, const juce::Image& strip, int frame, int frameHeight,
                      juce::Rectangle<float> area, float scale, float opacity, bool onWholePixel)
{
    const auto canvasSize = juce::roundToInt (64.0f * scale);
    const auto draw = [&] (auto&& drawArt) {
        juce::Image canvas (juce::Image::ARGB, canvasSize, canvasSize, true, juce::SoftwareImageType());
        juce::Graphics g (canvas);
        g.fillAll (juce::Colour (0xff203040));
        g.addTransform (juce::AffineTransform::scale (scale));
        drawArt (g);
        return canvas;
    };
    const auto viaCache = draw ([&] (juce::Graphics& g) { cache.drawFrame (g, art, frame, area, opacity, onWholePixel); });
    const auto direct = draw ([&] (juce::Graphics& g) {
        g.setOpacity (opacity);
        g.drawImage (strip.getClippedImage ({ 0, frame * frameHeight, strip.getWidth(), frameHeight }).createCopy(), area);
    });

    int largest = 0;
    for (int y = 0; y < canvasSize; ++y)
        for (int x = 0; x < canvasSize; ++x)
        {
            const auto a = viaCache.getPixelAt (x, y), b = direct.getPixelAt (x, y);
            for (auto [p, q] : { std::pair (a.getRed(), b.getRed()), std::pair (a.getGreen(), b.getGreen()), std::pair (a.getBlue(), b.getBlue()) })
                largest = std::max (largest, std::abs ((int) p - (int) q));
        }
    return largest;
}
} // namespace

TEST (ArtCache, FramesDrawnFromTheCacheShowTheSamePixelsAsTheFullSizeFrame)
{
    DesignFiles files;
    files.addPng ("textured.png", texturedStrip (40, 40, 5));
    auto finder = files.finder (false);
    // The strip as the file decodes (the file keeps colours unpremultiplied, so translucent pixels round).
    const auto file = finder ("textured.png");
    const auto strip = juce::ImageFileFormat::loadFrom (file.data, (size_t) file.size);
    ArtCache cache (finder, [] (const juce::String&, const juce::String&) {});
    const ArtRef art { &cache, "textured.png", 5, false };

    // Redrawn frames may differ by a level or three where the framework's sampler rounds its start point
    // differently at another origin; the full-size frames are the very same drawing.
    const struct
    {
        juce::Rectangle<float> area;
        float scale, opacity;
        bool onWholePixel;
        int allowed;
    } cases[] = {
        { { 7.0f, 5.0f, 20.0f, 20.0f }, 1.0f, 1.0f, false, 2 },  // redrawn at half size
        { { 7.0f, 5.0f, 20.0f, 20.0f }, 1.0f, 0.55f, false, 2 }, // ... and drawn translucent
        { { 3.0f, 9.0f, 30.0f, 14.0f }, 1.0f, 1.0f, false, 2 },  // another size, another aspect
        { { 8.0f, 6.0f, 20.0f, 20.0f }, 1.5f, 1.0f, true, 3 },   // zoomed, on whole pixels: redrawn at 30 x 30
        { { 7.0f, 5.0f, 20.0f, 20.0f }, 1.5f, 1.0f, false, 0 },  // zoomed between pixels: the full-size frames
        { { 7.0f, 5.0f, 20.0f, 20.0f }, 2.0f, 0.7f, true, 0 },   // 40 x 40: the frames as they are
        { { 2.0f, 2.0f, 40.0f, 40.0f }, 1.0f, 1.0f, false, 0 },  // at its own size
        { { 2.5f, 2.0f, 20.0f, 20.0f }, 1.0f, 1.0f, false, 0 },  // between pixels
    };
    for (const auto& c : cases)
        for (int frame : { 0, 3, 4 })
            EXPECT_LE (largestDifference (cache, art, strip, frame, 40, c.area, c.scale, c.opacity, c.onWholePixel), c.allowed)
                << c.area.toString() << " at " << c.scale << ", opacity " << c.opacity << ", frame " << frame;

    // Each size shown is redrawn once and kept; the full-size strip stays only for the places that draw it.
    const auto stats = cache.getStats();
    EXPECT_EQ (stats.shown, 3);
    EXPECT_EQ (stats.shownBytes, (size_t) (20 * 20 * 5 * 4 + 30 * 14 * 5 * 4 + 30 * 30 * 5 * 4));
    EXPECT_EQ (stats.pictures, 1);
}

TEST (ArtCache, AComponentKnowsWhetherItsOriginFallsOnAWholeDevicePixel)
{
    // The window's tree: a root scaled as the editor scales it, an element in it, a knob in that.
    juce::Component top, root, element, knob;
    top.setBounds (0, 0, 400, 400);
    top.addChildComponent (root);
    root.setBounds (0, 0, 200, 200);
    root.setTransform (juce::AffineTransform::scale (1.5f));
    root.addChildComponent (element);
    element.addChildComponent (knob);
    knob.setBounds (2, 2, 20, 20);

    const auto whole = [&] (juce::Component& c, juce::Point<float> p, float snapshotScale) {
        juce::Image canvas (juce::Image::ARGB, 4, 4, true, juce::SoftwareImageType());
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (snapshotScale));
        return ArtCache::onWholeDevicePixel (g, c, p);
    };
    const struct
    {
        int x, y;
        juce::Point<float> point;
        bool onWholePixel;
    } cases[] = {
        { 2, 4, {}, true },          // 3, 6 on screen
        { 3, 4, {}, false },         // 4.5
        { 3, 4, { 1.0f, 0.0f }, true }, // 6
        { 0, 1, { 0.0f, 1.0f }, true },
    };
    for (const auto& c : cases)
    {
        element.setBounds (c.x, c.y, 40, 40);
        // In the window, the scale is the root's; a snapshot of the root alone applies it as the context's.
        EXPECT_EQ (whole (element, c.point, 1.5f), c.onWholePixel) << c.x << ", " << c.y;
        root.removeChildComponent (&element);
        juce::Component alone;
        alone.addChildComponent (element);
        EXPECT_EQ (whole (element, c.point, 1.5f), c.onWholePixel) << "snapshot " << c.x << ", " << c.y;
        alone.removeChildComponent (&element);
        root.addChildComponent (element);
    }
    element.setBounds (2, 2, 40, 40); // the knob at 4, 4: 6, 6 on screen
    EXPECT_TRUE (whole (knob, {}, 1.5f));
    EXPECT_FALSE (whole (knob, { 1.0f, 1.0f }, 1.5f));
}

TEST (ArtCache, PicturesNotDrawnForAWhileGiveTheirBytesBackBeyondTheBudget)
{
    DesignFiles files;
    for (auto name : { "a.png", "b.png", "c.png" })
        files.addPng (name, texturedStrip (20, 20, 1));
    auto finder = files.finder (false);
    int decodes = 0;
    auto counting = [&finder, &decodes] (const juce::String& name) {
        ++decodes;
        return finder (name);
    };
    ArtCache cache (counting, [] (const juce::String&, const juce::String&) {});
    juce::uint32 now = 10000;
    cache.setClockForTests ([&now] { return now; });
    constexpr size_t onePicture = 20 * 20 * 4;
    cache.setBudget (2 * onePicture, 1000);

    juce::Image canvas (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
    const auto show = [&] (const char* name) {
        juce::Graphics g (canvas);
        EXPECT_TRUE (cache.drawFrame (g, { &cache, name, 1, false }, 0, { 0.0f, 0.0f, 20.0f, 20.0f }, 1.0f));
    };

    // Three pictures on show at once: more than the budget, and all kept while they are drawn.
    show ("a.png");
    show ("b.png");
    show ("c.png");
    EXPECT_EQ (cache.getStats().pictureBytes, 3 * onePicture);
    EXPECT_EQ (decodes, 3);

    // Later only b and c are drawn; the next new picture pushes out a, the one not drawn for a while.
    now += 5000;
    show ("b.png");
    show ("c.png");
    now += 10;
    files.addPng ("d.png", texturedStrip (20, 20, 1));
    finder = files.finder (false);
    show ("d.png");
    EXPECT_EQ (cache.getStats().pictures, 3);
    show ("b.png");
    show ("c.png");
    EXPECT_EQ (decodes, 4);

    // Coming back to a decodes it again.
    show ("a.png");
    EXPECT_EQ (decodes, 5);

    // A smaller budget lets go at once of everything not drawn within the keep time.
    now += 5000;
    show ("a.png");
    cache.setBudget (0, 1000);
    EXPECT_EQ (cache.getStats().pictures, 1);
}

TEST (ArtCache, AfterAZoomThePictureIsDecodedInTheBackgroundAndHeldFramesStandInMeanwhile)
{
    DesignFiles files;
    files.addPng ("textured.png", texturedStrip (40, 40, 3)).add ("broken.png", "not a picture");
    auto finder = files.finder (false);
    std::atomic<int> decodes { 0 };
    juce::StringArray reported;
    ArtCache cache ([&finder, &decodes] (const juce::String& name) {
        ++decodes;
        return finder (name);
    },
                    [&reported] (const juce::String& file, const juce::String& message) { reported.add (message + file); });
    int arrivals = 0;
    cache.onArtArrived = [&arrivals] { ++arrivals; };
    cache.setDecodeInBackground (true);

    const ArtRef art { &cache, "textured.png", 3, false };
    const auto paint = [&] (float scale, const ArtRef& what, bool& drew) {
        juce::Image canvas (juce::Image::ARGB, 60, 60, true, juce::SoftwareImageType());
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        drew = cache.drawFrame (g, what, 1, { 0.0f, 0.0f, 20.0f, 20.0f }, 1.0f);
        return canvas;
    };
    const auto blank = [] (const juce::Image& image) {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;
        return true;
    };
    const auto waitForArrivals = [&arrivals] (int count) {
        for (int i = 0; i < 500 && arrivals < count; ++i)
            EditorFixture::runMessages (10);
        return arrivals >= count;
    };

    // Shown for the first time, the art is decoded at once: the first paint shows it.
    bool drew = false;
    EXPECT_FALSE (blank (paint (1.0f, art, drew)));
    EXPECT_TRUE (drew);
    EXPECT_EQ (decodes.load(), 1);
    EXPECT_EQ (cache.getStats().pictures, 0); // redrawn at 20 x 20, the full-size strip let go
    EXPECT_EQ (cache.getStats().shown, 1);

    // Zoomed, the full-size picture is asked for in the background and the paint does not wait: the
    // frames held at 20 x 20 stand in. Asking again while it is on its way decodes nothing more.
    EXPECT_FALSE (blank (paint (1.5f, art, drew)));
    EXPECT_TRUE (drew);
    paint (1.5f, art, drew);
    EXPECT_EQ (cache.getStats().pictures, 0);
    ASSERT_TRUE (waitForArrivals (1));
    EXPECT_EQ (decodes.load(), 2);
    paint (1.5f, art, drew);
    EXPECT_EQ (cache.getStats().pictures, 1);

    // A picture that does not decode is reported once and draws nothing.
    const ArtRef broken { &cache, "broken.png", 1, false };
    EXPECT_TRUE (blank (paint (1.0f, broken, drew)));
    EXPECT_FALSE (drew);
    paint (1.0f, broken, drew);
    EXPECT_EQ (reported.joinIntoString ("|"), "failed to load picture: broken.png");

    EXPECT_EQ (arrivals, 1);
}

TEST (ArtCache, SvgFramesDrawnIntoAPictureShowTheSamePixelsAsTheDrawable)
{
    DesignFiles files;
    files.add ("frames.svg", svgFrameSet (3));
    auto finder = files.finder (false);
    ArtCache cache (finder, [] (const juce::String&, const juce::String&) {});
    const auto svg = SafeXml::parse (svgFrameSet (3));
    const auto whole = juce::Drawable::createFromSVG (*svg);
    const ArtRef art { &cache, "frames.svg", 3, false, true };

    const struct
    {
        float scale, opacity;
        int x;
    } cases[] = { { 1.0f, 1.0f, 3 }, { 1.0f, 0.6f, 5 }, { 1.5f, 1.0f, 3 } };
    for (const auto& c : cases)
    {
        const auto scale = c.scale, opacity = c.opacity;
        const auto x = c.x;
        const auto draw = [&] (auto&& drawIt) {
            juce::Image canvas (juce::Image::ARGB, 120, 120, true, juce::SoftwareImageType());
            juce::Graphics g (canvas);
            g.fillAll (juce::Colour (0xff405060));
            g.addTransform (juce::AffineTransform::scale (scale));
            drawIt (g);
            return canvas;
        };
        for (int pass = 0; pass < 2; ++pass) // drawn, then from the picture kept
        {
            const auto viaCache = draw ([&] (juce::Graphics& g) { cache.drawVector (g, art, 0, *whole, { x, 7 }, { 0, 0, 20, 60 }, opacity); });
            const auto direct = draw ([&] (juce::Graphics& g) {
                g.addTransform (juce::AffineTransform::translation ((float) x, 7.0f));
                whole->draw (g, opacity);
            });
            int largest = 0;
            for (int py = 0; py < 120; ++py)
                for (int px = 0; px < 120; ++px)
                {
                    const auto a = viaCache.getPixelAt (px, py), b = direct.getPixelAt (px, py);
                    largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()) });
                }
            EXPECT_LE (largest, 1) << "scale " << scale << ", opacity " << opacity << ", pass " << pass;
        }
    }
    // Only the drawing at one pixel per design pixel is kept: one picture, whatever the opacity.
    EXPECT_EQ (cache.getStats().shown, 1);
    EXPECT_EQ (cache.getStats().shownBytes, (size_t) (20 * 60 * 4));
}
