#include "editor/PluginEditor.h"

PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), generic (p)
{
    processor.addStateListener (this);

    // Starts the shown bar, or stops; the audio callback carries the request out.
    playButton.onClick = [this] {
        if (processor.isPlaying.load())
            processor.stopRequest.store (true);
        else
            processor.playRequestBar.store (processor.currentBar.get());
    };

    addAndMakeVisible (playButton);
    addAndMakeVisible (status);
    addAndMakeVisible (generic);
    updateTransportStrip();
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
    auto area = getLocalBounds();
    auto strip = area.removeFromTop (36).reduced (6, 4);
    playButton.setBounds (strip.removeFromLeft (72));
    strip.removeFromLeft (8);
    status.setBounds (strip);
    generic.setBounds (area);
}

void PluginEditor::updateTransportStrip()
{
    playButton.setButtonText (processor.isPlaying.load() ? "Stop" : "Play");

    const auto named = [] (const juce::String& name, bool modified) {
        return (name.isEmpty() ? juce::String ("-") : name) + (modified ? " *" : "");
    };

    auto text = "Beat: " + named (processor.currentBeatName.get(), processor.beatModified.load())
                + "     Kit: " + named (processor.currentKitName.get(), processor.kitModified.load());

    if (processor.isLoading.load())
        text << "     Loading " << juce::roundToInt (100.0f * processor.sampleManager.loadProgress.load()) << "%";
    else if (processor.samplesMissing.load())
    {
        // The folder comes from a pointer file: read once per missing spell, not on every tick.
        if (missingFolder.isEmpty())
            missingFolder = PluginProcessor::getSamplesDirectory().getFullPathName();

        text << "     No sample pack in " << missingFolder;
    }

    if (! processor.samplesMissing.load())
        missingFolder = {};

    if (status.getText() != text)
        status.setText (text, juce::dontSendNotification);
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

    updateTransportStrip();
}

//==============================================================================
// The processor's editor factory lives with the editor, so the engine never includes it.
juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }
