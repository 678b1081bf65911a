// Window size: the design (1000 x 918 design pixels) scaled to the window's width, the bottom 120
// pixels cut off while the keyboard drawer is closed, limits of 0.75 to 1.5 times the design.
#include "editor/PluginEditor.h"

#include <cmath>
#include <limits>

int PluginEditor::usableWindowWidth (int storedWidth) noexcept
{
    if (storedWidth < 1)
        return designWidth;

    return juce::jlimit (minWidth, maxWidth, storedWidth);
}

double PluginEditor::aspectRatioFor (bool drawerOpen) noexcept
{
    // Computed in single precision, as the window's limits have always been.
    return (double) (1000.0f / (float) (drawerOpen ? designHeightOpen : designHeightClosed));
}

void PluginEditor::resized()
{
    if (renderer != nullptr)
    {
        const float scale = (float) getWidth() / (float) renderer->designWidth;
        renderer->root.setTransform (juce::AffineTransform::scale (scale));
        renderer->root.setBounds (0, 0, renderer->designWidth, renderer->designHeight);
        renderer->uiScale = scale;

        for (auto& lane : stepLanes)
            if (lane != nullptr)
                lane->uiScale = scale;
    }

    if (! editorReady)
        return;

    // This instance's own width is always recorded, so a later state notice never snaps the
    // window back to a width another instance left in the shared settings.
    const int width = getWidth();

    if (std::abs (width - processor.windowWidth.load()) >= 3)
        processor.windowWidth.store (width);

    if (std::abs (width - processor.userSettings.windowWidth) >= 3)
    {
        // Remembered at once, written to disk once the size settles: a corner drag would
        // otherwise write and sync the file for every step of the drag.
        processor.userSettings.windowWidth = width;
        processor.windowWidth.store (width);
        settingsSaver.sizeChanged();
    }
}

void PluginEditor::SettingsSaver::saveIfPending()
{
    if (! isTimerRunning())
        return;

    stopTimer();
    settings.save();
}

PluginEditor::ScreenFit PluginEditor::fitToScreen (const juce::Array<juce::Displays::Display>& displays,
                                                   juce::Rectangle<int> windowScreenBounds, int frame, int designHeight, float scale)
{
    // The display that holds the window's centre; else the one whose centre is nearest to it.
    const auto centre = windowScreenBounds.getCentre();
    const juce::Displays::Display* display = nullptr;

    for (const auto& d : displays)
    {
        if (d.totalArea.contains (centre))
        {
            display = &d;
            break;
        }
    }

    if (display == nullptr)
    {
        double nearest = std::numeric_limits<double>::max();

        for (const auto& d : displays)
        {
            const double distance = d.totalArea.getCentre().getDistanceFrom (centre);

            if (distance <= nearest) // a tie goes to the later display
            {
                nearest = distance;
                display = &d;
            }
        }
    }

    ScreenFit fit { scale, 0 };

    if (display == nullptr)
        return fit;

    const int available = display->userArea.getHeight() - frame;
    const int needed = juce::roundToInt ((float) designHeight * scale);

    if (available < needed)
    {
        // Shrink to fit, but never below three quarters of the design.
        fit.scale = juce::jmax (0.75f, (float) available / (float) designHeight);
    }
    else
    {
        const int bottom = windowScreenBounds.getY() + frame + needed;

        if (bottom > display->userArea.getBottom())
            fit.moveUp = bottom - display->userArea.getBottom();
    }

    return fit;
}

void PluginEditor::updateWindowForKeyboardDrawer (bool open)
{
    const int designHeight = open ? designHeightOpen : designHeightClosed;
    float scale = (float) getWidth() * 0.001f;

    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        auto* window = getTopLevelComponent();
        int frame = 0;

        if (auto* peer = window->getPeer())
            if (const auto border = peer->getFrameSizeIfPresent())
                frame = border->getTop() + border->getBottom();

        const auto fit = fitToScreen (juce::Desktop::getInstance().getDisplays().displays, window->getScreenBounds(), frame,
                                      designHeight, scale);
        scale = fit.scale;

        if (fit.moveUp != 0)
            window->setTopLeftPosition (window->getX(), window->getY() - fit.moveUp);
    }

    const int minHeight = juce::roundToInt (0.75f * (float) designHeight);
    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, juce::jmax (juce::roundToInt (1.5f * (float) designHeight), minHeight));
    constrainer.setFixedAspectRatio (0.0);
    setBounds (getX(), getY(), juce::roundToInt (1000.0f * scale), juce::roundToInt ((float) designHeight * scale));
    constrainer.setFixedAspectRatio (juce::jmax (0.0, aspectRatioFor (open)));
}

void PluginEditor::setZoomFactor (float factor)
{
    const int designHeight = processor.keyboardVisible.load() ? designHeightOpen : designHeightClosed;
    setBounds (getX(), getY(), juce::roundToInt (1000.0f * factor), juce::roundToInt ((float) designHeight * factor));
}
