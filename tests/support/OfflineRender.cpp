/*
 * Takes a factory-built processor through a host's life cycle: construction prepares it, blocks
 * pass through processBlock, destruction releases it. Longer renders are cut into blocks that
 * share one buffer and one running block index for the play head.
 */
#include "support/OfflineRender.h"

OfflineRenderer::OfflineRenderer (juce::AudioProcessor::WrapperType wrapper, double rate, int maxBlock)
    : sampleRate (rate), maxBlockSize (maxBlock)
{
    // The processor's base constructor reads this type, so it is set before the factory runs and
    // reset after, or later processors would pick it up.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    processor.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    jassert (processor != nullptr);

    processor->setNonRealtime (true);
    processor->setPlayHead (&playHead);
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    processor->prepareToPlay (sampleRate, maxBlockSize);
    buffer.setSize (processor->getTotalNumOutputChannels(), maxBlockSize);
}

OfflineRenderer::~OfflineRenderer()
{
    processor->releaseResources();
    processor->setPlayHead (nullptr);
}

juce::AudioBuffer<float>& OfflineRenderer::renderBlock (int numSamples, juce::MidiBuffer midi)
{
    if (numSamples > buffer.getNumSamples())
        buffer.setSize (buffer.getNumChannels(), numSamples, false, false, true);

    // At least two channels, since render() copies channels 0 and 1 whatever the bus layout.
    buffer.setSize (juce::jmax (2, processor->getTotalNumOutputChannels()), numSamples, false, false, true);
    buffer.clear();
    playHead.setBlockIndex (blockIndex++);
    processor->processBlock (buffer, midi);
    return buffer;
}

juce::AudioBuffer<float> OfflineRenderer::render (int totalSamples, int blockSize)
{
    juce::AudioBuffer<float> out (2, totalSamples);
    out.clear();
    for (int pos = 0; pos < totalSamples; pos += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 512 give 512, then 488.
        const int n = juce::jmin (blockSize, totalSamples - pos);
        auto& block = renderBlock (n);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, block, ch, 0, n);
    }
    return out;
}
