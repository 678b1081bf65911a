/*
 * Gives tests a direct view of one processor's internals: the constructor binds references to its
 * members, and the methods forward to the processor's own. No state is copied, so reads see
 * current values and writes change the processor itself. The processor must outlive every use.
 */
#pragma once

#include "engine/PluginProcessor.h"

/** The processor's audio-thread state and loader plumbing, for tests that check them directly.
    Use it as a temporary: ProcessorTestAccess (p).masterChain. */
struct ProcessorTestAccess
{
    explicit ProcessorTestAccess (PluginProcessor& p) noexcept
        : processor (p),
          samplePacks (p.samplePacks),
          catchUpSamples (p.catchUpSamples),
          latchedMeasureKeyCount (p.latchedMeasureKeyCount),
          sequencerEvents (p.sequencerEvents),
          laneBuffers (p.laneBuffers),
          laneOutput (p.laneOutput),
          reverbSendLeft (p.reverbSendLeft),
          reverbSendRight (p.reverbSendRight),
          laneChains (p.laneChains),
          masterChain (p.masterChain)
    {
    }

    /* Runs this step alone, on the calling thread, with no processBlock call around it. */
    void scheduleEventsForBuffer (int numSamples) { processor.scheduleEventsForBuffer (numSamples); }

    void processLaneAndMasterChains (juce::AudioBuffer<float>& output, int startSample, int numSamples)
    {
        processor.processLaneAndMasterChains (output, startSample, numSamples);
    }

    void postLoadFinishedNotice() { processor.postLoadFinishedNotice(); }

    PluginProcessor& processor;
    /* These references lead into the processor, not into this object, so one taken from a
       temporary stays usable after the temporary is gone. */
    std::vector<SamplePack::Ptr>& samplePacks;
    double& catchUpSamples;
    int& latchedMeasureKeyCount;
    std::vector<PluginProcessor::SequencerEvent>& sequencerEvents;
    juce::AudioBuffer<float>& laneBuffers;
    VoicePool::LaneOutput& laneOutput;
    std::array<float, PluginProcessor::MAX_RENDER_SAMPLES>& reverbSendLeft;
    std::array<float, PluginProcessor::MAX_RENDER_SAMPLES>& reverbSendRight;
    std::array<LaneChain, DrumConstants::NUM_LANES>& laneChains;
    MasterChain& masterChain;
};
