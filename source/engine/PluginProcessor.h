#pragma once

#include "DrumConstants.h"
#include "Pattern.h"
#include "StateListenerList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

/** The drum instrument's processor: parameters, pattern and the audio callback, and the hub the
    editor and the preset code talk to. */
class PluginProcessor final : public juce::AudioProcessor
{
public:
    //==============================================================================
    /** Default MIDI note per lane, used when the MIDI mapping has no slot for a lane's hit. */
    static constexpr int DRUM_NOTES[DrumConstants::NUM_LANES] = { 36, 38, 42, 45, 47, 51, 49, 52, 53, 55 };

    static constexpr int NUM_OUTPUT_BUSES = 10;

    /** What changed, for state listeners. */
    enum class StateChangeType
    {
        everything = 0,
        transport = 1,
        pattern = 2,
        kit = 3
    };

    /** Receives the processor's change notifications, on whichever thread sends them (the audio
        thread included): an implementation must return quickly and never block. */
    class StateListener
    {
    public:
        virtual ~StateListener() = default;
        virtual void stateChanged (StateChangeType type) = 0;
    };

    /** One reverb impulse response the processor can load. */
    struct IREntry
    {
        juce::String resourceName; // name in the embedded resource table, e.g. "Flutter_wav"
        juce::String displayName;  // e.g. "Flutter"
        juce::String filePath;     // a WAV file to read instead of the resource; empty for embedded ones
    };

    /** Indices into each lane's entry of laneParams. */
    enum LaneParam
    {
        laneVolume,
        lanePan,
        laneTune,
        lanePunch,
        laneGrit,
        laneBloom,
        laneEqLow,
        laneEqMid,
        laneEqHi,
        laneEqLowFreq,
        laneEqMidFreq,
        laneEqHiFreq,
        laneAttack,
        laneSustain,
        laneTighten,
        laneReverb,
        laneMute,
        numLaneParams
    };

    //==============================================================================
    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    // State listeners

    /** Message thread. Appends the listener unless it is already registered. */
    void addStateListener (StateListener* listener);

    /** Message thread. After this returns the listener is never called again. */
    void removeStateListener (StateListener* listener);

    /** Any thread. Calls every registered listener synchronously, in the order they were added.
        On the audio thread a listener that cannot be reached without waiting misses the call. */
    void notifyStateListeners (StateChangeType type);

    //==============================================================================
    // Parameters

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The reverb impulse responses embedded in the program, sorted by display name. */
    static std::vector<IREntry> discoverIRs();

    /** Message thread. Puts one lane's drum details back to their defaults; other lanes ignored. */
    void resetDrumDetailDefaults (int lane);

    // Display texts of the float parameters; the maximum length is ignored.
    static juce::String percentText (float value, int maximumLength);
    static juce::String masterVolumeText (float value, int maximumLength);
    static juce::String micLevelText (float value, int maximumLength);
    static juce::String semitoneText (float value, int maximumLength);
    static juce::String panText (float value, int maximumLength);
    static juce::String eqGainText (float value, int maximumLength);
    static juce::String eqFrequencyText (float value, int maximumLength);
    static juce::String bipolarPercentText (float value, int maximumLength);

    //==============================================================================
    // Pattern

    /** Any thread. One substep, or the all-zero emptyStep for indices out of range. */
    const StepData& getStepData (int bar, int lane, int step, int substep) const;

    /** Message or loader thread. Resets all eight bars, then notifies `pattern`. */
    void clearAllSteps();

    /** Message thread. Resets one bar (0..7; anything else does nothing), then notifies `pattern`. */
    void clearBar (int bar);

    /** Message or loader thread. Stores a lane's step count (clamped to 1..16) and mirrors it in
        the lane's numSteps_ parameter. Out-of-range bars and lanes do nothing. */
    void setNumSteps (int bar, int lane, int numSteps);

    /** Sets the swing parameter to amount clamped to 0..1. */
    void setSwingAmount (float amount);

    /** Records whether the current beat differs from its reference. Filled in with change tracking. */
    void checkBeatModified();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    std::vector<IREntry> irList;

    // Raw parameter values for the audio thread; null when the parameter does not exist.
    std::atomic<float>* punchParam = nullptr;
    std::atomic<float>* gritParam = nullptr;
    std::atomic<float>* bloomParam = nullptr;
    std::atomic<float>* reverbParam = nullptr;
    std::atomic<float>* masterTuneParam = nullptr;
    std::atomic<float>* masterPanParam = nullptr;
    std::atomic<float>* swingParam = nullptr;
    std::array<std::array<std::atomic<float>*, numLaneParams>, DrumConstants::NUM_LANES> laneParams {};

    // Pattern: eight bars, written on the message and loader threads, read by the audio thread.
    BarPattern pattern[DrumConstants::NUM_BARS];
    BarPattern barClipboard;
    bool barClipboardValid = false;

    BoundedInt<0, DrumConstants::NUM_BARS - 1> currentBar { 0 };
    BoundedInt<0, DrumConstants::NUM_BARS - 1> playingBar { 0 };
    std::atomic<bool> isPlaying { false };
    BoundedInt<0, 3> swingDivision { 2 };
    Relaxed<float> playbackSpeed { 1.0f };
    BoundedInt<0, 3> laneStepType[DrumConstants::NUM_LANES] {};

    /** Output bus per lane: 0 main, 1..9 the further stereo buses. */
    std::array<std::atomic<int>, DrumConstants::NUM_LANES> outputRouting {};

    std::atomic<bool> processorReady { true };
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> keyboardVisible { false };

    static const StepData emptyStep;

private:
    //==============================================================================
    static BusesProperties createBusesProperties();
    void cacheParameterPointers();
    void resetBar (int bar);

    StateListenerList<StateListener> stateListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
