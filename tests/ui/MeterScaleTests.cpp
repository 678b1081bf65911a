// The output meter's scale in the top bar's art: its ticks must sit where the level meter's bars end
// for the levels they mark, so a bar reaching a tick reads as that level.

#include "ui/FigmaRenderer.h"
#include "ui/widgets/LevelMeter.h"

#include "support/DesignFixtures.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

namespace
{
/** The columns, left to right, of the marks drawn on one row of an image between two x. */
std::vector<int> marksOnRow (const juce::Image& image, int y, int from, int to)
{
    std::vector<int> columns;
    for (int x = from; x < to; ++x)
        if (image.getPixelAt (x, y).getBrightness() > 0.4f)
            columns.push_back (x);
    return columns;
}

/** The last column the meter lights for a level in dB, on the middle row of its upper bar. */
int barEnd (int width, int height, float decibels)
{
    LevelMeter meter;
    meter.setSize (width, height);
    meter.levelL = meter.levelR = juce::Decibels::decibelsToGain (decibels);
    juce::Image image (juce::Image::ARGB, width + 8, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        meter.paint (g);
    }
    const int row = (height - 2) / 4;
    int end = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, row).getBrightness() > 0.5f && image.getPixelAt (x, row).getSaturation() < 0.1f)
            end = x;
    return end;
}
} // namespace

TEST (MeterScale, TicksSitWhereTheMeterShowsTheirLevels)
{
    StderrCapture quiet;
    ScopedSharedMenuTheme keep;
    FigmaRenderer renderer;
    ASSERT_TRUE (renderer.loadFromBinaryData());
    auto* bar = renderer.findElement ("topbar");
    auto* host = renderer.findElement ("master_level");
    ASSERT_NE (bar, nullptr);
    ASSERT_NE (host, nullptr);

    juce::Image image (juce::Image::ARGB, bar->getWidth(), bar->getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        bar->paintEntireComponent (g, true);
    }
    const auto meter = bar->getLocalArea (host, host->getLocalBounds());

    // The ticks are marks just under the meter, within its width.
    const auto ticks = marksOnRow (image, meter.getBottom() + 2, meter.getX() - 2, meter.getRight() + 2);
    const float levels[] = { -48.0f, -24.0f, -12.0f, -6.0f, -3.0f, 0.0f };
    ASSERT_EQ (ticks.size(), std::size (levels));
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        SCOPED_TRACE (juce::String (levels[i]) + " dB");
        const int end = barEnd (meter.getWidth(), meter.getHeight(), levels[i]);
        ASSERT_GE (end, 0);
        EXPECT_NEAR (ticks[i] - meter.getX(), end, 1);
    }

    // The 0 dB mark is centred on its tick.
    auto* zero = renderer.findElement ("caption_meter_0db");
    ASSERT_NE (zero, nullptr);
    EXPECT_EQ (zero->textContent, "0");
    EXPECT_NEAR (bar->getLocalArea (zero, zero->getLocalBounds()).getCentreX(), ticks.back(), 1);
}
