#pragma once

#include "common/EngineConfig.h"
#include "dsp/Flanger.h"
#include "dsp/MacroMappings.h"
#include "engine/ReverbSets.h"
#include "dsp/ToneArchitect.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** The main bus after the lanes have been summed into it: saturation, flanger, reverb return,
    distress, master volume, master pan, calibration gain and a peak limiter, then the meters.

    Each of the four effects fades in and out over 30 ms instead of switching, and costs nothing
    while it is off. The reverb plays the set ReverbSets hands it for the block.

    Audio thread, except the constructor, setMappings, prepare and release, which run while no
    audio is processed.
*/
class MasterChain final
{
public:
    using Smoothed = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** The block's knob values and switches (already finite and in range). */
    struct Settings
    {
        float saturation = 0.0f, flanger = 0.0f, distress = 0.0f; // 0..1
        int reverbType = 0;
        float masterVolume = 0.5f; // 0..1, 0.5 unity
        float masterPan = 0.0f;    // -1..1
        float calibrationGain = 1.0f;
        bool bypassSaturation = false, bypassFlanger = false, bypassReverb = false,
             bypassDistress = false, bypassLimiter = false;
    };

    static constexpr float effectThreshold = 0.001f; // a macro below this switches its effect off
    /** Silent send samples after which a reverb of this many partitions has nothing left to
        say: the response itself, plus the engine's latency and its last overlap (two blocks). */
    static constexpr int64_t tailSpan (int partitions) noexcept { return (int64_t) (partitions + 2) * ReverbSets::blockSize; }

    /** The longest tail: past it a silent bus skips the effects. */
    static constexpr int64_t liveSilenceSpan = (int64_t) (ReverbSets::maxPartitions + 2) * ReverbSets::blockSize;
    static constexpr int maxBlockSize = EngineConfig::maxSubBlockSamples;

    MasterChain();

    //==============================================================================
    /** While no audio runs. The audio thread's copies of the effect mappings. */
    void setMappings (const FXMacroMapping& distress, const FXMacroMapping& saturation,
                      const FlangerMacroMapping& flanger);

    /** While no audio runs. Sets every rate-dependent quantity, readies the effect blocks for
        blocks of up to samplesPerBlock (and of the engine's sub-blocks of maxBlockSize), starts the smoothed
        values at the settings' current state and resets the limiter. Allocates. The reverb tail
        counter and the meters keep their values. */
    void prepare (double sampleRate, int samplesPerBlock, const Settings& current);

    /** While no audio runs. Clears the memories of the tone shapers and the flanger. */
    void release() noexcept;

    /** Audio thread. Processes numSamples (at most maxBlockSize) of the main bus in place. left and right
        may be null when the bus has no such channel: the effects then stay off, the gains and
        meters act on what exists. sendLeft and sendRight hold the block's reverb send. */
    void process (float* left, float* right, int numSamples, const Settings& settings,
                  ReverbSets& reverb, const float* sendLeft, const float* sendRight) noexcept;

    //==============================================================================
    /** The master gain of a 0..1 knob: 0 at 0, (2v)^2 up to 0.5, then +24 dB per unit. */
    static float masterVolumeGainFor (float knob) noexcept;

    /** Channel gains of the master pan p (-1..1): unity on both at the centre; the far channel
        falls as sqrt 2 x the constant-power law and reaches 0 at the end, the near one stays at 1.
        One continuous law, no step anywhere. */
    static void panGains (float p, float& leftGain, float& rightGain) noexcept;

    //==============================================================================
    ToneArchitect distressBlock, saturationBlock;
    Flanger flanger;

    FXMacroMapping distressMapping, saturationMapping;
    FlangerMacroMapping flangerMapping;
    float lastFlangerMacro = -1.0f;

    Smoothed saturationOnOff { 1.0f }, flangerOnOff { 1.0f }, reverbOnOff { 1.0f }, distressOnOff { 1.0f };
    // The dry copy of a stage fading in or out; between the faded stages, scratch for the reverb's
    // output and the limiter's envelope.
    juce::AudioBuffer<float> dryBuffer;

    /** Send samples since the reverb send was last non-zero; saturates instead of wrapping. */
    int32_t reverbSilentSamples = 117440512;

    Smoothed masterVolumeGain { 1.0f }, masterPanValue { 0.0f };

    float limiterCeiling = 0.8912509f; // -1 dBFS
    float limiterEnvelope = 0.0f;
    float limiterRelease = 0.0f;
    float limiterBlockGain = 1.0f;

    // Readings of the last block, published by the owner.
    float meterLevelLeft = 0.0f, meterLevelRight = 0.0f, limiterGain = 1.0f;
    float meterDecay = 0.9914f;

    // meterDecay to the power of a block length, for the length and decay it was worked out from.
    float meterDecayBase = -1.0f, meterDecayPower = 1.0f;
    int meterDecayLength = -1;

private:
    //==============================================================================
    static float onOffTarget (bool bypassed, float macro) noexcept;
    static void setTarget (Smoothed& value, float target) noexcept;

    template <typename ProcessFn>
    void runFadedStage (Smoothed& onOff, bool live, float* left, float* right, int numSamples, ProcessFn&& processWet) noexcept;

    void processReverb (float* left, float* right, int numSamples, const Settings& settings,
                        ReverbSets& reverb, const float* sendLeft, const float* sendRight) noexcept;
    void applyGains (float* left, float* right, int numSamples, const Settings& settings) noexcept;
    void applyLimiter (float* left, float* right, int numSamples) noexcept;
    void applyStereoLimiter (float* left, float* right, int numSamples) noexcept;
    void updateMeters (const float* left, const float* right, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterChain)
};
