// The filmstrip knob: the frame a value shows (picture and SVG frames), its drag, Ctrl-click reset
// and the wheel it leaves to its parent.

#include "ui/widgets/FilmstripSlider.h"

#include "support/DesignFixtures.h"
#include "support/UiEvents.h"

#include <gtest/gtest.h>

namespace
{
// Frame j is a plain grey of level j, so a pixel read back is the frame's index. This works for up
// to 256 frames, the range of a colour channel.
juce::Array<juce::Image> numberedFrames (int count)
{
    juce::Array<juce::Image> frames;
    for (int j = 0; j < count; ++j)
        frames.add (solidImage (4, 4, juce::Colour ((juce::uint8) j, (juce::uint8) j, (juce::uint8) j)));
    return frames;
}

/** The frame a slider shows: the grey level (or, for drawables, the blue level) at its centre; -1 when it draws nothing. */
int shownFrame (FilmstripSlider& slider, bool blue = false)
{
    // Starts fully transparent, so an alpha of 0 later means that nothing was painted.
    juce::Image image (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
    {
        // The graphics context ends with this block, before the pixel is read.
        juce::Graphics g (image);
        slider.paintEntireComponent (g, true);
    }
    // The centre of a 20 x 20 slider. The slider must have been given that size, or this point may
    // miss its picture.
    const auto pixel = image.getPixelAt (10, 10);
    if (pixel.getAlpha() == 0)
        return -1;
    return blue ? pixel.getBlue() : pixel.getRed();
}

// Only blue carries the number, and the rectangle covers the whole 20 x 20 slider so that its
// centre is filled.
std::unique_ptr<juce::Drawable> drawableNumber (int n)
{
    auto rect = std::make_unique<juce::DrawableRectangle>();
    rect->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 20.0f)));
    rect->setFill (juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) n));
    return rect;
}
} // namespace

TEST (FilmstripSlider, ValueChoosesTheFrame)
{
    // The frame is the value's share of the range times the last frame's index, rounded. A quarter
    // of 127 is 31.75 and gives 32; with 129 frames one half falls exactly on 64. For the step
    // count, (5 - 1) / 15 of 15 is 4.
    const struct
    {
        int numFrames;
        double minimum, maximum, interval, value;
        int frame;
    } cases[] = {
        { 128, 0.0, 1.0, 0.0, 0.0, 0 },
        { 128, 0.0, 1.0, 0.0, 0.25, 32 }, // 31.75
        { 128, 0.0, 1.0, 0.0, 0.5, 64 },  // 63.5 rounds to the even 64
        { 128, 0.0, 1.0, 0.0, 1.0, 127 },
        { 129, 0.0, 1.0, 0.0, 0.5, 64 },
        { 16, 1.0, 16.0, 1.0, 5.0, 4 }, // the step-count knob: 5 steps show frame 4
        { 16, 1.0, 16.0, 1.0, 16.0, 15 },
    };
    for (const auto& c : cases)
    {
        FilmstripSlider slider (numberedFrames (c.numFrames), c.numFrames);
        slider.setSize (20, 20);
        // The range goes first because a slider holds its value within the current range; 16 set
        // before it would be cut down.
        slider.setRange (c.minimum, c.maximum, c.interval);
        slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (shownFrame (slider), c.frame) << c.numFrames << " frames at " << c.value;
    }
}

TEST (FilmstripSlider, SvgFramesComeFirstAndAreClampedToTheirCount)
{
    // Has both kinds of art. The pictures alone would show 0 at the lowest value, so reading 10
    // proves that the drawables are preferred.
    FilmstripSlider slider (numberedFrames (128), 128);
    slider.setSize (20, 20);
    for (int i = 1; i <= 3; ++i)
        slider.svgFrames.push_back (drawableNumber (i * 10));
    slider.setValue (0.0, juce::dontSendNotification);
    EXPECT_EQ (shownFrame (slider, true), 10);
    // The frame still follows from the 128 of the constructor, not from the three drawables: 0.01
    // x 127 = 1.27, which is frame 1.
    slider.setValue (0.01, juce::dontSendNotification); // frame 1
    EXPECT_EQ (shownFrame (slider, true), 20);
    slider.setValue (1.0, juce::dontSendNotification); // frame 127 of 3 drawables: the last
    EXPECT_EQ (shownFrame (slider, true), 30);

    // Without art (a page not shown yet) it draws nothing and still turns.
    FilmstripSlider waiting ({}, 128);
    waiting.setSize (20, 20);
    EXPECT_EQ (shownFrame (waiting), -1);
    // 100 pixels up is half of the 200 that cover the range.
    UiEvents::drag (waiting, { 10.0f, 150.0f }, { { 10.0f, 50.0f } });
    EXPECT_DOUBLE_EQ (waiting.getValue(), 0.5);
}

TEST (FilmstripSlider, Drag)
{
    // 200 pixels cover the range, up or right; Shift changes nothing (the framework's rotary drag).
    const struct
    {
        double start;
        juce::Point<float> to;
        bool shift;
        double value;
    } cases[] = {
        { 0.0, { 100.0f, 50.0f }, false, 0.5 },
        { 0.0, { 100.0f, 50.0f }, true, 0.5 },
        { 0.0, { 200.0f, 150.0f }, false, 0.5 },
        { 0.0, { 150.0f, 100.0f }, false, 0.5 },
        { 0.5, { 100.0f, 200.0f }, false, 0.25 },
        { 0.5, { 100.0f, 200.0f }, true, 0.25 },
        { 0.0, { 100.0f, -300.0f }, false, 1.0 },
        { 0.2, { 100.0f, 400.0f }, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        FilmstripSlider slider (numberedFrames (128), 128);
        slider.setSize (20, 20);
        slider.setValue (c.start, juce::dontSendNotification);
        int changes = 0;
        // Attached after the starting value is set. A drag here has one move, so one change is
        // expected; press and release must not add others.
        slider.onValueChange = [&] { ++changes; };
        UiEvents::drag (slider, { 100.0f, 150.0f }, { c.to }, c.shift ? UiEvents::shiftLeft : UiEvents::left);
        EXPECT_NEAR (slider.getValue(), c.value, 1e-9) << c.start << " to " << c.to.toString() << (c.shift ? " with Shift" : "");
        EXPECT_EQ (changes, c.value != c.start ? 1 : 0);
    }
}

TEST (FilmstripSlider, CtrlClickReturnsToTheDoubleClickValue)
{
    // Of the four combinations only an enabled knob with a return value may react. The others must
    // keep 0.8 and send no callback.
    for (const bool hasReturnValue : { true, false })
        for (const bool enabled : { true, false })
        {
            SCOPED_TRACE (juce::String (hasReturnValue ? "return value" : "none") + (enabled ? ", enabled" : ", disabled"));
            juce::Component parent;
            FilmstripSlider slider (numberedFrames (128), 128);
            parent.addAndMakeVisible (slider);
            slider.setSize (20, 20);
            slider.setValue (0.8, juce::dontSendNotification);
            if (hasReturnValue)
                slider.setDoubleClickReturnValue (true, 0.3);
            parent.setEnabled (enabled); // a disabled parent disables the knob
            juce::StringArray calls;
            slider.onDragStart = [&] { calls.add ("start"); };
            slider.onValueChange = [&] { calls.add ("value"); };
            slider.onDragEnd = [&] { calls.add ("end"); };

            const juce::Point<float> at (10.0f, 10.0f);
            slider.mouseDown (UiEvents::at (slider, at, UiEvents::ctrlLeft, at));
            // Moves 100 pixels up, which in a plain drag would add 0.5. The value must not follow,
            // whether or not the press has reset it.
            slider.mouseDrag (UiEvents::at (slider, { 10.0f, -90.0f }, UiEvents::ctrlLeft, at)); // no drag starts
            slider.mouseUp (UiEvents::at (slider, { 10.0f, -90.0f }, {}, at));

            const bool resets = hasReturnValue && enabled;
            EXPECT_DOUBLE_EQ (slider.getValue(), resets ? 0.3 : 0.8);
            // The reset is reported as a complete gesture, once and in this order, so a listener
            // that brackets edits between start and end sees the change inside them.
            EXPECT_EQ (calls.joinIntoString (","), resets ? "start,value,end" : "");
        }
}

TEST (FilmstripSlider, WheelGoesToTheParent)
{
    // Counts the wheel events that arrive, so the test sees them being passed on and not just
    // ignored by the knob.
    struct Parent : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    } parent;
    FilmstripSlider slider (numberedFrames (128), 128);
    parent.addAndMakeVisible (slider);
    slider.setSize (20, 20);
    // The middle of the range, where a wheel step in either direction would show.
    slider.setValue (0.5, juce::dontSendNotification);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    slider.mouseWheelMove (UiEvents::at (slider, { 10.0f, 10.0f }), wheel);
    EXPECT_EQ (parent.wheels, 1);
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.5);
}
