/*
 * Paints a translucent dark track over the full width and a lighter fill from the left, as wide as
 * `progress` times the component's width.
 */
#include "ui/widgets/LoadingBar.h"

LoadingBar::LoadingBar()
{
    setInterceptsMouseClicks (false, false);
}

LoadingBar::~LoadingBar() = default;

void LoadingBar::paint (juce::Graphics& g)
{
    if (progress <= 0.0f)
        return;

    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    g.setColour (juce::Colour (0x66000000u));
    g.fillRect (0.0f, 0.0f, W, H);
    g.setColour (juce::Colour (0xccffffffu));
    g.fillRect (0.0f, 0.0f, juce::jmax (W * progress, 0.0f), H);
}
