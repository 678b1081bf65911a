#pragma once

#include "engine/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The processor's window, for now a transport strip (play/stop, the current beat and kit, the
    sample-pack state) above a generic parameter editor. It registers as a state listener; a
    notification only raises a flag, which the message thread picks up on its display timer. */
class PluginEditor final : public juce::AudioProcessorEditor,
                           private PluginProcessor::StateListener,
                           private juce::Timer
{
public:
    explicit PluginEditor (PluginProcessor&);
    ~PluginEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void stateChanged (PluginProcessor::StateChangeType type) override;
    void timerCallback() override;
    void updateTransportStrip();

    PluginProcessor& processor;
    juce::TextButton playButton { "Play" };
    juce::Label status;
    juce::String missingFolder;
    juce::GenericAudioProcessorEditor generic;
    std::atomic<bool> refreshPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
