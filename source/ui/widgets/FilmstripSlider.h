#pragma once

#include "ui/ArtCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The window's knob: a rotary slider (range 0..1, 200 pixels of drag for the whole range, no text
    box, no wheel) that shows its value by drawing one frame of a filmstrip, picture frames or SVG
    drawables. Frame = round((numFrames - 1) x position), clamped to the frames there are. Ctrl-click
    or Cmd-click returns it to its double-click value when one is enabled. Message thread only. */
class FilmstripSlider final : public juce::Slider
{
public:
    /** Takes the picture frames (empty while the art waits for its page) and the frame count. */
    FilmstripSlider (juce::Array<juce::Image> frames, int numFrames);
    ~FilmstripSlider() override;

    void mouseDown (const juce::MouseEvent&) override;

    /** The frame a slider position 0..1 shows, within 0..count - 1 (0 when count < 1). */
    static int frameForPosition (int numFrames, double position, int count) noexcept;

    //==============================================================================
    class LAF final : public juce::LookAndFeel_V4
    {
    public:
        ~LAF() override = default;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                               float endAngle, juce::Slider&) override;

        FilmstripSlider* owner = nullptr;
    };

    juce::Array<juce::Image> frames;                        // index 0 for the lowest value
    std::vector<std::unique_ptr<juce::Drawable>> svgFrames; // take precedence over frames
    ArtRef art;                                              // drawn when neither is given
    int numFrames = 0;
    LAF lookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmstripSlider)
};
