#pragma once

#include "engine/PluginProcessor.h"

#include <functional>
#include <memory>
#include <vector>

/** A play head that answers from a script: the test sets the position the host reports for the
    next block (or a function of the block index), as a host would. */
class ScriptedPlayHead final : public juce::AudioPlayHead
{
public:
    using Script = std::function<juce::AudioPlayHead::PositionInfo (int blockIndex)>;

    void setScript (Script newScript) { script = std::move (newScript); }

    /** A fixed position for every block. */
    void setPosition (const juce::AudioPlayHead::PositionInfo& info)
    {
        script = [info] (int) { return info; };
    }

    void setBlockIndex (int index) noexcept { blockIndex = index; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! script)
            return {};
        return script (blockIndex);
    }

private:
    Script script;
    int blockIndex = 0;
};

/** Builds the processor as a host would (through the plug-in factory, with a wrapper type) and
    renders blocks offline, without an audio device. */
class OfflineRenderer
{
public:
    explicit OfflineRenderer (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone,
                              double sampleRate = 44100.0, int maxBlockSize = 512);
    ~OfflineRenderer();

    PluginProcessor& getProcessor() noexcept { return *processor; }
    ScriptedPlayHead& getPlayHead() noexcept { return playHead; }

    /** Renders one block of `numSamples` into an internal buffer with every output bus's channels,
        passing `midi` (sample positions relative to the block). Returns the buffer. */
    juce::AudioBuffer<float>& renderBlock (int numSamples, juce::MidiBuffer midi = {});

    /** Renders `totalSamples` in blocks of `blockSize` and returns the main output (2 channels). */
    juce::AudioBuffer<float> render (int totalSamples, int blockSize);

    double getSampleRate() const noexcept { return sampleRate; }

private:
    std::unique_ptr<PluginProcessor> processor;
    ScriptedPlayHead playHead;
    juce::AudioBuffer<float> buffer;
    double sampleRate;
    int maxBlockSize;
    int blockIndex = 0;
};
