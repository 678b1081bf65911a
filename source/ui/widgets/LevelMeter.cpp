#include "ui/widgets/LevelMeter.h"

#include <cmath>

namespace
{
/** The bar's share of the meter's width on the -60..0 dB scale. Not clamped above: a level over
    0 dBFS draws past the end, where the component's clipping cuts it. */
float barProportion (float level)
{
    if (level <= 0.0f)
        return 0.0f;

    const float decibels = 20.0f * std::log10 (level);
    return decibels > -60.0f ? (60.0f + decibels) / 60.0f : 0.0f;
}
} // namespace

LevelMeter::LevelMeter()
{
    setInterceptsMouseClicks (false, false);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth();
    const auto H = (float) getHeight();

    // Two rows with a 2-pixel gap between them.
    const float barHeight = (H - 2.0f) * 0.5f;
    const float radius = barHeight * 0.5f;
    const float top = juce::jmin (H, barHeight);
    const float gap = juce::jmin (H - top, 2.0f);
    const float bottomY = top + gap;
    const float bottomHeight = H - top - gap;

    g.setColour (juce::Colour (0xff3f3f3fu));
    g.fillRoundedRectangle (0.0f, 0.0f, W, top, radius);
    g.fillRoundedRectangle (0.0f, bottomY, W, bottomHeight, radius);

    g.setColour (juce::Colours::white);

    if (const float p = barProportion (levelL); p > 0.02f)
        g.fillRoundedRectangle (0.0f, 1.0f, juce::jmax (p * W, 0.0f), juce::jmax (top - 2.0f, 0.0f), radius);

    if (const float p = barProportion (levelR); p > 0.02f)
        g.fillRoundedRectangle (0.0f, bottomY + 1.0f, juce::jmax (p * W, 0.0f), juce::jmax (bottomHeight - 2.0f, 0.0f), radius);

    if (gainReduction < 0.999f)
    {
        // Full width at 60 dB of reduction.
        const float length = juce::jmin (1.0f, -20.0f * std::log10 (gainReduction) / 60.0f) * W;

        if (length > 1.0f)
        {
            g.setColour (juce::Colour (0xffe8a030u));
            g.fillRect (W - length, H - 1.0f, length, 1.0f);
        }
    }
}
