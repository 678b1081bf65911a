#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A strip across the top of the window showing the progress of a sample, kit or beat load; it draws
    nothing while there is no progress. The editor writes `progress` and repaints it. It never takes
    clicks: the strip lies over the top bar, whose controls must stay usable under it. Message thread
    only. */
class LoadingBar final : public juce::Component
{
public:
    LoadingBar();
    ~LoadingBar() override;

    void paint (juce::Graphics&) override;

    float progress = 0.0f; // 0 to 1

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingBar)
};
