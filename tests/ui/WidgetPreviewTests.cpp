// The step lanes and the keyboard drawn with the data that the design generator's sequencer preview
// shows, over the page art behind them, against that preview (drawer open, scales 1.0 and 1.5): the
// colours, separators, bars and text of the widgets must be the ones the design was drawn with.

#include "ui/widgets/PianoKeyboard.h"
#include "ui/widgets/StepLane.h"

#include "support/WidgetHarness.h"
#include "design/PreviewState.h"
#include "engine/DrumConstants.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const juce::File designFolder = juce::File (ZORV_GENERATED_DIR).getChildFile ("design");

const float scales[] = { 1.0f, 1.5f };

/** The window as the preview composes it at a scale, up to the widgets: the editor's ground and the
    art of the elements the widgets sit on (the page's pictures, the keyboard drawer). Widgets are
    then painted at their design positions under the same scale. */
struct Window
{
    explicit Window (float s)
        : scale (s),
          canvas (juce::Image::ARGB, juce::roundToInt (1000 * s), juce::roundToInt (918 * s), true, juce::SoftwareImageType()),
          preview (juce::ImageFileFormat::loadFrom (designFolder.getChildFile ("preview/sequencer_page_drawer_open_x" + juce::String (s, 1) + ".png")))
    {
        juce::Graphics g (canvas);
        g.fillAll (juce::Colour (0xff0d0d1a));
        g.addTransform (juce::AffineTransform::scale (s));
        for (const auto* name : { "background.png", "beatmaker_page.png" })
            g.drawImage (juce::ImageFileFormat::loadFrom (designFolder.getChildFile (name)), juce::Rectangle<float> (0, 48, 1000, 750));
        g.drawImage (juce::ImageFileFormat::loadFrom (designFolder.getChildFile ("keyboard_drawer.png")), juce::Rectangle<float> (0, 798, 1000, 120));
    }

    void paint (juce::Component& widget, int x, int y)
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setOrigin (x, y);
        widget.paint (g);
    }

    /** The window pixels of a design rectangle. */
    juce::Rectangle<int> area (int x, int y, int w, int h) const
    {
        return (juce::Rectangle<float> ((float) x, (float) y, (float) w, (float) h) * scale).toNearestInt();
    }

    float scale;
    juce::Image canvas, preview;
};

/** The step lanes' data as the sequencer preview's state writes it (tools/design/PreviewState.h). */
struct LaneCapture final : zorv::design::PreviewStateSink
{
    void show (const juce::String&, bool) override {}
    void setText (const juce::String&, const juce::String&) override {}
    void setToggle (const juce::String&, bool) override {}
    void setFrame (const juce::String&, bool, int) override {}
    void setValue (const juce::String&, float) override {}
    void setBackground (const juce::String&, juce::Colour) override {}
    void dropTextRect (const juce::String&) override {}
    void setAlpha (const juce::String&, float) override {}
    void setMeter (float, float, float) override {}
    void setKeyboard (const std::set<int>&, const std::map<int, int>&, const std::set<int>&) override {}
    void setLane (const juce::String& hostName, const zorv::design::PreviewLane& lane) override { lanes[hostName] = lane; }
    void setSelectedText (const juce::String&) override {}

    std::map<juce::String, zorv::design::PreviewLane> lanes;
};

/** The ten lanes filled with the preview's data, each step with its articulation index as the
    lane's pattern holds it: the widget and the preview both draw the glyph of that articulation's
    name. */
std::vector<std::unique_ptr<StepLane>> previewLanes()
{
    LaneCapture capture;
    zorv::design::applyPreviewState ("sequencer_page_drawer_open", capture);

    std::vector<std::unique_ptr<StepLane>> lanes;
    for (int lane = 0; lane < 10; ++lane)
    {
        const auto& d = capture.lanes.at ("lane" + juce::String (lane) + "_steps");
        juce::StringArray names;
        for (int a = 0; a < DrumConstants::NUM_LANE_ARTICULATIONS[lane]; ++a)
            names.add (DrumConstants::LANE_ARTICULATION_NAMES[lane][a]);
        auto l = std::make_unique<StepLane> (lane, names);
        l->setSize (582, 64);
        l->setNumSteps (d.numSteps);
        l->setParamMode (d.mode);
        l->setBipolar (d.mode != 0);
        for (int i = 0; i < d.numSteps; ++i)
        {
            l->setSubstepCount (i, d.substeps[i]);
            l->setArticulation (i, d.artic[i]);
            for (int j = 0; j < d.substeps[i]; ++j)
            {
                l->setStepVelocity (i, j, d.velocity[i][j]);
                l->setStepValue (i, j, d.values[i][j]);
            }
        }
        l->setPlayhead (d.playStep, -1);
        lanes.push_back (std::move (l));
    }
    return lanes;
}

struct Difference
{
    double mean = 0;     // mean absolute difference per colour channel, 0..255
    double farShare = 0; // share of pixels with a channel more than 24 away
};

Difference compare (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    double sum = 0;
    int far = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs ((int) p.getRed() - (int) q.getRed()) + std::abs ((int) p.getGreen() - (int) q.getGreen()) + std::abs ((int) p.getBlue() - (int) q.getBlue());
            far += WidgetHarness::channelDistance (p, q) > 24 ? 1 : 0;
        }
    const double pixels = (double) area.getWidth() * area.getHeight();
    return { sum / (3.0 * pixels), far / pixels };
}

// Thresholds: the preview and the widgets are drawn by the same software renderer with the same
// fonts, in the same build, so they match pixel for pixel; the margin is a handful of pixels. The
// keyboard's labels one point too large already put 0.08 % of its pixels far off, count text drawn
// opaque instead of at alpha 0xab 0.2 to 0.6 % of a lane's.
constexpr double maxMean = 0.01, maxFarShare = 0.0001;

TEST (WidgetPreview, StepLanesMatchTheSequencerPreview)
{
    const auto lanes = previewLanes();
    for (const float scale : scales)
    {
        Window window (scale);
        ASSERT_TRUE (window.preview.isValid());
        for (int lane = 0; lane < 10; ++lane)
            window.paint (*lanes[(size_t) lane], 405, 100 + 70 * lane);
        for (int lane = 0; lane < 10; ++lane)
        {
            SCOPED_TRACE ("scale " + std::to_string (scale) + ", lane " + std::to_string (lane));
            const auto d = compare (window.canvas, window.preview, window.area (405, 100 + 70 * lane, 582, 64));
            EXPECT_LT (d.mean, maxMean);
            EXPECT_LT (d.farShare, maxFarShare);
        }
    }
}

TEST (WidgetPreview, KeyboardMatchesTheSequencerPreview)
{
    juce::MemoryBlock fontData;
    ASSERT_TRUE (designFolder.getChildFile ("HelveticaNeueLTCom-Bd.ttf").loadFileAsData (fontData));

    PianoKeyboard keyboard;
    keyboard.setSize (896, 100);
    keyboard.labelTypeface = juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize());
    std::set<int> mapped;
    for (int n = 36; n <= 58; ++n)
        if (n != 57)
            mapped.insert (n);
    keyboard.setMappedNotes (mapped);
    keyboard.setBarKeys ({ { 60, 0 }, { 62, 1 }, { 64, 2 }, { 65, 3 }, { 67, 4 }, { 69, 5 }, { 71, 6 }, { 72, 7 } });
    keyboard.setKeyActive (38, true);
    keyboard.setKeyActive (42, true);

    for (const float scale : scales)
    {
        SCOPED_TRACE ("scale " + std::to_string (scale));
        Window window (scale);
        ASSERT_TRUE (window.preview.isValid());
        window.paint (keyboard, 88, 808);
        const auto d = compare (window.canvas, window.preview, window.area (88, 808, 896, 100));
        EXPECT_LT (d.mean, maxMean);
        EXPECT_LT (d.farShare, maxFarShare);
    }
}
} // namespace
