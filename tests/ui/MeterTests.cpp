/*
 * Paints a level meter and a loading bar into off-screen images and checks the result pixel by
 * pixel. render draws a component over a chosen background, and countInRow with a colour test
 * turns one row into a pixel count that the tables compare with an expected width. The meter's
 * drawing tests rely on one fixed size, which the row constants belong to, and each case sets the
 * fields of a new component before painting it. The last test paints nothing: it stacks both
 * components in a window and asks which one a point hits.
 */
#include <gtest/gtest.h>

#include "ui/widgets/LevelMeter.h"
#include "ui/widgets/LoadingBar.h"

namespace
{
// The image takes the component's size, so bounds must be set first. With the default background,
// pixels that are not painted keep an alpha of 0.
juce::Image render (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, false);
    return image;
}

// Compares each channel, alpha included, with a little room for rounding. The channels are widened
// to int before subtracting, so a negative difference does not wrap round.
bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** How many pixels of row y pass the test. */
template <typename Test>
int countInRow (const juce::Image& image, int y, Test&& test)
{
    int n = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        n += test (image.getPixelAt (x, y)) ? 1 : 0;

    return n;
}

// Blue separates the two colours, since both are strong in red: above 0xa0 is the white bar, below
// 0x70 the orange line. The grey of the empty rows, 0x3f, is too dark for either test.
bool isWhiteBar (juce::Colour c) { return c.getRed() > 0xa0 && c.getBlue() > 0xa0; }
bool isOrange (juce::Colour c) { return c.getRed() > 0xb0 && c.getBlue() < 0x70; }

// A 200 x 20 meter: rows 0..9 and 11..20 with a 2-pixel gap; bars 1..8 and 12..19 (centre rows 4
// and 15); the gain-reduction line is the bottom row, 19.
constexpr int meterWidth = 200, meterHeight = 20, leftBarRow = 4, rightBarRow = 15, bottomRow = 19;

struct LevelMeterFixture
{
    LevelMeterFixture() { meter.setBounds (0, 0, meterWidth, meterHeight); }
    LevelMeter meter;
};
} // namespace

//==============================================================================
TEST (LevelMeterTests, SilentMeterShowsTwoGreyRowsAndNothingElse)
{
    LevelMeterFixture f;
    const auto image = render (f.meter);
    const juce::Colour grey (0xff3f3f3fu);

    // The bottom row is part of the lower grey row, where the orange line would lie over it.
    for (int y : { 2, leftBarRow, 7, 13, rightBarRow, bottomRow })
        EXPECT_TRUE (near (image.getPixelAt (100, y), grey)) << "row " << y;

    EXPECT_EQ (image.getPixelAt (100, 10).getAlpha(), 0) << "the gap between the rows stays clear";
    EXPECT_EQ (countInRow (image, leftBarRow, isWhiteBar), 0);
    EXPECT_EQ (countInRow (image, rightBarRow, isWhiteBar), 0);
    EXPECT_EQ (countInRow (image, bottomRow, isOrange), 0);
}

TEST (LevelMeterTests, BarWidthFollowsTheDecibelScaleOnEachSide)
{
    struct Case
    {
        float level;
        int expectedWidth; // pixels of the 200-pixel row
    };

    // The scale is linear in decibels from -60 to 0. For 0.1, -20 dB is 40 / 60 of 200, or 133
    // pixels. A proportion of at most 0.02 draws nothing: 0.0011 would come to about 3 pixels and
    // gives 0.
    const Case cases[] = {
        { 0.0f, 0 },
        { 0.001f, 0 },   // -60 dB
        { 0.0011f, 0 },  // -59.2 dB: proportion 0.014, at most 0.02
        { 0.00126f, 7 }, // -58 dB: proportion 0.033
        { 0.1f, 133 },   // -20 dB
        { 0.5f, 180 },   // -6 dB
        { 1.0f, 200 },   // 0 dB fills the row
        { 2.0f, 200 },   // above 0 dB the bar runs past the end and is cut off
    };

    for (const auto& c : cases)
    {
        // One side is set at a time while the other stays silent, so swapped or mixed channels
        // show up.
        for (const bool left : { true, false })
        {
            LevelMeterFixture f;
            (left ? f.meter.levelL : f.meter.levelR) = c.level;
            const auto image = render (f.meter);
            const int lit = countInRow (image, left ? leftBarRow : rightBarRow, isWhiteBar);
            const int other = countInRow (image, left ? rightBarRow : leftBarRow, isWhiteBar);

            // One pixel of leeway, because most of the widths are not whole numbers: 133.3 for -20
            // dB, for example.
            EXPECT_NEAR (lit, c.expectedWidth, 1) << "level " << c.level << (left ? " left" : " right");
            EXPECT_EQ (other, 0) << "level " << c.level << " leaks into the other side";

            if (c.expectedWidth > 0)
            {
                // Column 2 lies inside even the shortest bar of the table, which is 7 pixels.
                EXPECT_TRUE (isWhiteBar (image.getPixelAt (2, left ? leftBarRow : rightBarRow))) << "bars start at the left edge";
            }
        }
    }
}

TEST (LevelMeterTests, GainReductionLineGrowsLeftwardsFromTheRightEdge)
{
    struct Case
    {
        float gainReduction;
        int expectedLength;
    };

    // The length is the reduction in dB over 60, times 200: 6 dB gives 20 pixels and 20 dB gives
    // 67. For 0.97 it comes to 0.9 of a pixel, which is left out. 1.0e-5 is 100 dB and would need
    // 333 pixels, so it is held at 200.
    const Case cases[] = {
        { 1.0f, 0 },
        { 0.999f, 0 },   // no reduction worth showing
        { 0.97f, 0 },    // 0.26 dB: a line under a pixel long is not drawn
        { 0.5f, 20 },    // 6 dB: a tenth of the width
        { 0.1f, 67 },    // 20 dB
        { 0.001f, 200 }, // 60 dB: the whole width
        { 1.0e-5f, 200 } // more is held at the whole width
    };

    for (const auto& c : cases)
    {
        LevelMeterFixture f;
        f.meter.levelR = 1.0f; // a full bar just above the line must not be mistaken for it
        f.meter.gainReduction = c.gainReduction;
        const auto image = render (f.meter);

        EXPECT_NEAR (countInRow (image, bottomRow, isOrange), c.expectedLength, 1) << "gain " << c.gainReduction;
        EXPECT_EQ (countInRow (image, bottomRow - 1, isOrange), 0) << "one pixel high";

        if (c.expectedLength > 1)
        {
            EXPECT_TRUE (isOrange (image.getPixelAt (meterWidth - 1, bottomRow))) << "anchored at the right edge";
            // Two pixels left of where the line should begin: column 178 for a length of 20. For
            // the full width the column is -2, outside the image, which reads as transparent and
            // so is not orange.
            EXPECT_FALSE (isOrange (image.getPixelAt (meterWidth - c.expectedLength - 2, bottomRow)));
        }
    }
}

//==============================================================================
TEST (LoadingBarTests, DrawsNothingWithoutProgressAndSplitsLightFromDimWithIt)
{
    // A middle grey, so that both the lighter and the darker part stand out from it. On black or
    // white one of the two could not be told from the background.
    const juce::Colour background (0xff808080u);

    struct Case
    {
        float progress;
        int lightPixels; // of 100
    };

    // The light part is the progress times 100 pixels, and the dim part takes the rest. Zero and
    // negative progress leave the background as it was.
    for (const auto& c : { Case { 0.0f, 0 }, Case { -0.5f, 0 }, Case { 0.5f, 50 }, Case { 0.25f, 25 }, Case { 1.0f, 100 } })
    {
        LoadingBar bar;
        bar.setBounds (0, 0, 100, 2);
        bar.progress = c.progress;
        const auto image = render (bar, background);

        for (int y = 0; y < 2; ++y)
        {
            const int light = countInRow (image, y, [&] (juce::Colour p) { return p.getBrightness() > background.getBrightness() + 0.1f; });
            const int dim = countInRow (image, y, [&] (juce::Colour p) { return p.getBrightness() < background.getBrightness() - 0.1f; });
            // Exact equality, not a margin: even a faint tint over the background would count as
            // drawing.
            const int untouched = countInRow (image, y, [&] (juce::Colour p) { return p == background; });

            // No leeway is needed here, since these fractions of 100 pixels are whole numbers.
            EXPECT_EQ (light, c.lightPixels) << "progress " << c.progress;
            EXPECT_EQ (dim, c.progress > 0.0f ? 100 - c.lightPixels : 0) << "progress " << c.progress;
            EXPECT_EQ (untouched, c.progress > 0.0f ? 0 : 100) << "progress " << c.progress;
        }
    }
}

//==============================================================================
// The loading strip lies over the top bar and the meter over its element: clicks must reach what
// lies below, whatever they show.
TEST (MeterTests, LoadingBarAndLevelMeterLetClicksThroughToWhatLiesBelow)
{
    juce::Component window, topBar, masterLevel;
    window.setBounds (0, 0, 1000, 100);
    // getComponentAt finds nothing in a component that is not visible, so the window needs this
    // although it is never put on screen.
    window.setVisible (true);
    topBar.setBounds (0, 0, 1000, 48);
    masterLevel.setBounds (800, 60, 150, 20);
    window.addAndMakeVisible (topBar);
    window.addAndMakeVisible (masterLevel);

    LoadingBar bar;
    bar.setBounds (0, 0, 1000, 2);
    window.addAndMakeVisible (bar);
    // The bar has to be in front. Lying below the top bar it would not be asked, and the test
    // would pass for the wrong reason.
    bar.toFront (false);

    LevelMeter meter;
    // Covers its element completely, so a point on the element always falls on the meter first.
    meter.setBounds (masterLevel.getLocalBounds());
    masterLevel.addAndMakeVisible (meter);
    masterLevel.setInterceptsMouseClicks (true, true);

    for (const float progress : { 0.0f, 0.5f })
    {
        bar.progress = progress;
        // At half progress this point lies under the light part and the next one, at the right
        // end, under the dim part. Both are within the bar's two rows.
        EXPECT_EQ (window.getComponentAt (juce::Point<int> (10, 1)), &topBar) << "progress " << progress;
        EXPECT_EQ (window.getComponentAt (juce::Point<int> (999, 0)), &topBar) << "progress " << progress;
    }

    meter.levelL = meter.levelR = 1.0f;
    // The point is (50, 5) inside the meter, on a bar at full level, and still the element below
    // gets the click.
    EXPECT_EQ (window.getComponentAt (juce::Point<int> (850, 65)), &masterLevel);
}
