#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The master output's left and right peak levels as two horizontal bars on a -60 to 0 dB scale,
    with the limiter's gain reduction as a thin orange line along the bottom, growing leftwards from
    the right edge. It reads nothing by itself: the editor writes the fields and repaints it. It
    never takes clicks, so what lies below it stays usable. Message thread only. */
class LevelMeter final : public juce::Component
{
public:
    LevelMeter();
    ~LevelMeter() override;

    void paint (juce::Graphics&) override;

    float levelL = 0.0f;        // left peak, linear (1.0 = 0 dBFS)
    float levelR = 0.0f;        // right peak, linear
    float gainReduction = 1.0f; // the limiter's linear gain: 1.0 is none, smaller is more

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
