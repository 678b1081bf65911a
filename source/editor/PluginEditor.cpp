#include "PluginEditor.h"

PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), generic (p)
{
    processor.addStateListener (this);
    addAndMakeVisible (generic);
    setResizable (true, true);
    setSize (720, 560);
    startTimer (33);
}

PluginEditor::~PluginEditor()
{
    processor.removeStateListener (this);
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void PluginEditor::resized()
{
    generic.setBounds (getLocalBounds());
}

void PluginEditor::stateChanged (PluginProcessor::StateChangeType)
{
    // Called from any thread, the audio thread included: no work here, no allocation.
    refreshPending.store (true, std::memory_order_release);
}

void PluginEditor::timerCallback()
{
    if (refreshPending.exchange (false, std::memory_order_acquire))
        repaint();
}
