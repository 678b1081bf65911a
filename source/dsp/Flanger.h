#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

/** The stereo flanger behind the flanger macro.

    A sine LFO sweeps the delay of a short linearly interpolated delay line between the centre delay
    and centre + 5 x depth milliseconds. The delayed signal is fed back through a one-pole colour
    low-pass and mixed with the dry signal. The right channel's LFO runs ahead of the left one by
    the phase offset. Every setting except the phase offset glides linearly to a new value over
    50 ms, so a new parameter set never clicks.

    It runs in place on channels 0 and 1 of a buffer (channel 0 alone for a mono buffer).
*/
class Flanger final
{
public:
    //==============================================================================
    /** The flanger's settings, as produced by interpolateMacro(). Plain value; the flanger clamps
        every field when it takes the set (see setParams). The defaults are a neutral flanger: the
        values the smoothed settings start from, fully dry. */
    struct Params
    {
        float speed = 0.5f;       // LFO rate in Hz, 0.01..10
        float depth = 0.0f;       // sweep width, 0..1 of 5 ms
        float centreDelay = 2.0f; // ms, 0.5..10
        float feedback = 0.0f;    // -0.95..0.95
        float phase = 0.0f;       // right channel's LFO lead in cycles, 0..1
        float color = 20000.0f;   // cut-off of the feedback low-pass in Hz, 200..20000
        float mix = 0.0f;         // wet share, 0..1
    };

    //==============================================================================
    /** A float that moves to a new target in equal steps over a fixed number of samples and lands
        exactly on it. A target approximately equal to the present one is ignored. */
    struct LinearRamp
    {
        float current = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        int stepsLeft = 0;
        int rampLength = 0;

        void setTarget (float newTarget) noexcept;

        /** Moves one step and returns the new current value. */
        float advance() noexcept;

        /** Sets a new ramp length and ends any ramp in progress at its target. */
        void setRampLengthAndSnap (int newRampLength) noexcept;

        bool isRamping() const noexcept { return stepsLeft > 0; }
    };

    //==============================================================================
    Flanger();

    /** Prepares for a sample rate: a new delay line of 20 ms plus one sample for two channels, ramps
        of 50 ms ending at their targets, and cleared LFO phases and filter memories. A non-positive
        or non-finite rate is ignored. Allocates; call while no audio is processed. */
    void prepare (double newSampleRate);

    /** Clears the delay line, the LFO phases and the filter memories; the settings keep their
        values. Call while no audio is processed (when the engine releases its resources). */
    void reset() noexcept;

    /** Takes a parameter set: every value is clamped to its range and becomes the target of its
        ramp; the phase offset changes at once. A non-finite field keeps its previous target.
        Allocation-free; audio thread (or while no audio is processed). */
    void setParams (const Params& newParams) noexcept;

    /** Processes numSamples samples from startSample in place on channels 0 and 1 (channel 0 alone
        when the buffer has one channel; a buffer without channels still advances the settings).
        Allocation-free; audio thread. */
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Processes the whole buffer in place. Allocation-free; audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    //==============================================================================
    double getSampleRate() const noexcept { return sampleRate; }
    float getPhaseOffset() const noexcept { return phaseOffset; }
    int getMaximumDelayInSamples() const noexcept { return delayLine.getMaximumDelayInSamples(); }

    const LinearRamp& getFeedback() const noexcept { return feedback; }
    const LinearRamp& getMix() const noexcept { return mix; }
    const LinearRamp& getDepth() const noexcept { return depth; }
    const LinearRamp& getSpeed() const noexcept { return speed; }
    const LinearRamp& getColourCoefficient() const noexcept { return colourCoefficient; }
    const LinearRamp& getCentreDelay() const noexcept { return centreDelay; }

    /** The delay in samples, as process computes it, for an LFO value (0..1), a depth (0..1) and a
        centre delay in ms, at the current sample rate. At least one sample. */
    float delayInSamplesFor (float lfo, float depthValue, float centreDelayMs) const noexcept;

private:
    //==============================================================================
    static constexpr int numChannels = 2;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> delayLine { 4410 };

    LinearRamp feedback, mix, depth, speed, colourCoefficient, centreDelay;

    std::array<float, numChannels> lfoPhase {};
    std::array<float, numChannels> lastDelayed {};
    std::array<float, numChannels> colourState {};
    float phaseOffset = 0.0f;
    double sampleRate = 44100.0;

    // The clamped colour frequency of the last parameter set (negative before the first), so that
    // prepare can recompute the coefficient for a new sample rate.
    float colourFrequency = -1.0f;

    float colourCoefficientFor (float frequency) const noexcept;
    void processStereo (float* left, float* right, int numSamples) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Flanger)
};
