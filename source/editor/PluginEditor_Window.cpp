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
                                                   juce::Rectangle<int> windowScreenBounds, juce::BorderSize<int> frame,
                                                   int designHeight, float scale)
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

    ScreenFit fit { scale };

    if (display == nullptr)
        return fit;

    const auto area = display->userArea;
    const bool tooTall = area.getHeight() - frame.getTopAndBottom() < juce::roundToInt ((float) designHeight * scale);
    const bool tooWide = area.getWidth() - frame.getLeftAndRight() < juce::roundToInt ((float) designWidth * scale);

    if (tooTall || tooWide)
    {
        // Shrink to fit, but never below three quarters of the design.
        if (tooTall)
            fit.scale = juce::jmin (fit.scale, (float) (area.getHeight() - frame.getTopAndBottom()) / (float) designHeight);

        if (tooWide)
            fit.scale = juce::jmin (fit.scale, (float) (area.getWidth() - frame.getLeftAndRight()) / (float) designWidth);

        fit.scale = juce::jmax (0.75f, fit.scale);
        fit.fits = false;
    }

    // In a direction where the window fits, it moves in to end at the usable area's edge; where it
    // had to shrink it stays where it is.
    if (! tooTall)
    {
        const int bottom = windowScreenBounds.getY() + frame.getTopAndBottom() + juce::roundToInt ((float) designHeight * fit.scale);
        fit.moveUp = juce::jmax (0, bottom - area.getBottom());
    }

    if (! tooWide)
    {
        const int right = windowScreenBounds.getX() + frame.getLeftAndRight() + juce::roundToInt ((float) designWidth * fit.scale);
        fit.moveLeft = juce::jmax (0, right - area.getRight());
    }

    return fit;
}

namespace
{
const juce::Array<juce::Displays::Display>* displaysOverride = nullptr;

const juce::Array<juce::Displays::Display>& screenDisplays()
{
    return displaysOverride != nullptr ? *displaysOverride : juce::Desktop::getInstance().getDisplays().displays;
}
} // namespace

void PluginEditor::setDisplaysForTests (const juce::Array<juce::Displays::Display>* displays) { displaysOverride = displays; }

PluginEditor::ScreenFit PluginEditor::fitWindowToScreen (int designHeight, float scale) const
{
    auto* window = getTopLevelComponent();
    juce::BorderSize<int> nativeFrame;

    if (auto* peer = window->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            nativeFrame = *border;

    // The window's outer edge, and everything between it and the editor: the native frame, then what
    // the window draws itself (the standalone app's title bar and borders).
    const auto outer = nativeFrame.addedTo (window->getScreenBounds());
    const auto inner = getScreenBounds();
    const juce::BorderSize<int> frame (juce::jmax (0, inner.getY() - outer.getY()), juce::jmax (0, inner.getX() - outer.getX()),
                                       juce::jmax (0, outer.getBottom() - inner.getBottom()),
                                       juce::jmax (0, outer.getRight() - inner.getRight()));

    return fitToScreen (screenDisplays(), outer, frame, designHeight, scale);
}

float PluginEditor::keepWindowOnScreen (int designHeight, float scale)
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return scale;

    const auto fit = fitWindowToScreen (designHeight, scale);

    if (fit.moveUp != 0 || fit.moveLeft != 0)
    {
        auto* window = getTopLevelComponent();
        window->setTopLeftPosition (window->getX() - fit.moveLeft, window->getY() - fit.moveUp);
    }

    return fit.scale;
}

bool PluginEditor::zoomFitsScreen (float factor) const
{
    return fitWindowToScreen (processor.keyboardVisible.load() ? designHeightOpen : designHeightClosed, factor).fits;
}

void PluginEditor::updateWindowForKeyboardDrawer (bool open)
{
    const int designHeight = open ? designHeightOpen : designHeightClosed;
    const float scale = keepWindowOnScreen (designHeight, (float) getWidth() * 0.001f);

    const int minHeight = juce::roundToInt (0.75f * (float) designHeight);
    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, juce::jmax (juce::roundToInt (1.5f * (float) designHeight), minHeight));
    constrainer.setFixedAspectRatio (0.0);
    setBounds (getX(), getY(), juce::roundToInt (1000.0f * scale), juce::roundToInt ((float) designHeight * scale));
    constrainer.setFixedAspectRatio (juce::jmax (0.0, aspectRatioFor (open)));
}

void PluginEditor::setZoomFactor (float factor)
{
    const int designHeight = processor.keyboardVisible.load() ? designHeightOpen : designHeightClosed;
    const float scale = keepWindowOnScreen (designHeight, factor);
    setBounds (getX(), getY(), juce::roundToInt (1000.0f * scale), juce::roundToInt ((float) designHeight * scale));
}
