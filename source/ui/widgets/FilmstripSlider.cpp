/*
 * Draws a rotary slider as one frame of a strip, picked by the slider's position. The slider
 * installs its own member as look-and-feel, so painting arrives in drawRotarySlider, which reads
 * the art back through owner. Sources are tried in a fixed order: svgFrames, then frames, then art
 * through its cache. Each branch picks its index with frameForPosition, which scales by the
 * nominal frame count but clamps to the frames at hand.
 */
#include "ui/widgets/FilmstripSlider.h"

FilmstripSlider::FilmstripSlider (juce::Array<juce::Image> framesToUse, int frameCount)
    : frames (std::move (framesToUse)), numFrames (frameCount)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.0);
    setScrollWheelEnabled (false); // the wheel passes on to the parent
    setMouseDragSensitivity (200);
    // Set before the look-and-feel is installed, since drawRotarySlider draws nothing without an
    // owner.
    lookAndFeel.owner = this;
    setLookAndFeel (&lookAndFeel);
}

FilmstripSlider::~FilmstripSlider()
{
    // The member look-and-feel is destroyed before the Slider base, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
}

int FilmstripSlider::frameForPosition (int frameCount, double position, int count) noexcept
{
    if (count < 1)
        return 0;
    // With frameCount 101, position 0.25 gives frame 25; if only 20 frames exist, it is clamped to
    // 19.
    return juce::jlimit (0, count - 1, juce::roundToInt ((double) (frameCount - 1) * position));
}

void FilmstripSlider::mouseDown (const juce::MouseEvent& e)
{
    // A press with either modifier skips Slider::mouseDown, so the base class does not begin its
    // usual drag handling for it.
    if (! (e.mods.isCtrlDown() || e.mods.isCommandDown()))
    {
        Slider::mouseDown (e);
        return;
    }
    // The slider's own double-click action: back to the double-click value, inside a drag gesture.
    Slider::mouseDoubleClick (e);
}

// The two angles go unused because the turn of the knob is already in the frames.
void FilmstripSlider::LAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float,
                                             float, juce::Slider&)
{
    if (owner == nullptr)
        return;

    if (! owner->svgFrames.empty())
    {
        const int index = frameForPosition (owner->numFrames, position, (int) owner->svgFrames.size());
        if (owner->art.isSet() && owner->art.vector)
        {
            owner->art.cache->drawVector (g, owner->art, index, *owner->svgFrames[(size_t) index], { x, y }, { width, height }, 1.0f,
                                          ArtCache::onWholeDevicePixel (g, *owner, { (float) x, (float) y }));
        }
        else
        {
            // Restores the translation afterwards. This path draws at the drawable's own size,
            // without fitting it to width and height.
            juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::translation ((float) x, (float) y));
            owner->svgFrames[(size_t) index]->draw (g, 1.0f);
        }
    }
    else if (! owner->frames.isEmpty())
    {
        const int index = frameForPosition (owner->numFrames, position, owner->frames.size());
        g.drawImage (owner->frames.getReference (index), juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height));
    }
    else if (owner->art.isSet() && owner->art.vector)
    {
        const auto& drawables = owner->art.cache->vectorFrames (owner->art.file, owner->art.numFrames);
        const int index = frameForPosition (owner->numFrames, position, std::max (1, (int) drawables.size()));
        owner->art.cache->drawVectorFrame (g, owner->art, index, { x, y }, { width, height }, 1.0f,
                                           ArtCache::onWholeDevicePixel (g, *owner, { (float) x, (float) y }));
    }
    else if (owner->art.isSet())
    {
        // The limit is the art's own frame count: at position 1, a slider count of 101 with 50
        // frames of art gives 100, clamped to 49.
        const int index = frameForPosition (owner->numFrames, position, std::max (1, owner->art.numFrames));
        owner->art.cache->drawFrame (g, owner->art, index, juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height), 1.0f,
                                     ArtCache::onWholeDevicePixel (g, *owner, { (float) x, (float) y }));
    }
}
