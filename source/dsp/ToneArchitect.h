#pragma once

#include "dsp/TptFilters.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

/** A stereo channel strip in double precision: input gains, an optionally oversampled saturation
    stage, a five-band tone stage, an RMS compressor, an output gain and a dry/wet mix around them.
    It works in place on the first two channels of a float buffer; further channels are not touched.

    The engine owns two (distress and saturation) and feeds each from a macro knob through
    interpolateMacro(). Every setting is smoothed per processed sample, so a new parameter set takes
    effect gradually and never clicks.
*/
class ToneArchitect final
{
public:
    //==============================================================================
    /** The settings of one strip, as produced by interpolateMacro(). Plain value; the defaults are
        those of a default FXMacroMapping. Gains are in dB, frequencies in Hz. */
    struct Params
    {
        float inputGain = 0.0f;
        float outputGain = 0.0f;
        float satInputGain = 0.0f;
        float satOutputGain = 0.0f;
        float saturation = 0.0f;
        float low = 0.0f;
        float mid = 0.0f;
        float high = 0.0f;
        float lowCrossover = 40.0f;
        float highCrossover = 10000.0f;
        float lowPassFilter = 20000.0f;
        float highPassFilter = 20.0f;
        float threshold = 0.0f;
        float attack = 50.0f;
        float release = 3.0f;
        float compress = 0.0f;
        float compressorRatio = 6.0f;
        float mix = 100.0f;
        int32_t saturationType = 0;
        bool gainMatch = false;
        bool enableSaturation = false;
        bool enableToneShaper = false;
        bool enableCompressor = false;
    };

    /** A value that moves one hundredth of the remaining distance to its target per step. */
    struct SmoothedValue
    {
        double current = 0.0;
        double target = 0.0;

        double next() noexcept
        {
            current += (target - current) * 0.01;
            return current;
        }
        void snap() noexcept { current = target; }
        void setBoth (double v) noexcept { current = target = v; }
    };

    ToneArchitect();
    ~ToneArchitect();

    //==============================================================================
    /** Prepares for a sample rate and a largest block, creating a new oversampler (four times when
        oversampling is on, pass-through otherwise). Allocates; call while no audio is processed. */
    void initialize (double newSampleRate, int newMaxBlockSize, bool oversampling);

    /** Takes over a parameter set; it reaches the sound through the smoothing. Allocation-free;
        audio thread (or while no audio is processed). */
    void setParams (const Params& newParams) noexcept;

    /** Processes channels 0 and 1 in place. Blocks longer than the prepared maximum are processed in
        pieces, with the same result. Allocation-free once initialised; audio thread. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Clears filter, follower and detector states, the dry copy and the oversampler. Smoothed
        values, the tape feedback and the noise generator carry on. Call while no audio is processed. */
    void reset() noexcept;

    /** Moves every smoothed setting except the wet amount to its target. Call while no audio is
        processed (the engine does so right after setParams when it prepares). */
    void snapToTargets() noexcept;

    /** The last parameter set taken. */
    const Params& getParams() const noexcept { return params; }

    /** The targets of the saturation stage's smoothed settings, as the last setParams computed them. */
    struct SaturationTargets
    {
        double amount, harmonicDrive, postGainA, postGainB, tapeDrive, tapeGain;
    };

    SaturationTargets getSaturationTargets() const noexcept
    {
        return { saturationAmount.target, harmonicDrive.target, postGainA.target, postGainB.target,
                 tapeDrive.target, tapeGain.target };
    }

    /** Samples of latency the oversampler adds to the wet path (0 when it is off or absent). */
    int getOversamplerLatency() const noexcept;

    /** How the harmonic saturation (type 1) computes: stereo frames one at a time in pairs of
        doubles (SSE2 or plain), or two at a time in quads (AVX2). Both give the same bits. */
    enum class Kernel
    {
        pairs,
        quads
    };

    /** True when this processor can run the kernel (pairs always). */
    static bool hasKernel (Kernel kernel) noexcept;

    /** Chooses the kernel, for tests and benchmarks; one the processor lacks is ignored. A new
        strip uses the widest the processor has. Call while no audio is processed. */
    void setKernel (Kernel newKernel) noexcept;

    /** The dry/wet amount, set directly by the owner on the audio thread (the engine sets current
        and target to 1 in every block in which it engages the strip). */
    SmoothedValue wetAmount;

    //==============================================================================
    /** Filter building blocks; public so they can be tested on their own. The TPT sections are
        shared with the lane EQ. */
    using OnePole = TptFilters::OnePole;
    using StateVariable = TptFilters::StateVariable;
    using LinkwitzRiley = TptFilters::LinkwitzRiley;

    /** Soft-knee gain follower: target (1 + (D v)^10)^((r - 1) / 10), rising with a, falling with b. */
    struct GainFollower
    {
        double a = 1.0, b = 1.0, level = 1.0, ratio = 1.0;
        std::array<double, 2> s {};

        void clear() noexcept { s = {}; }
    };

    /** 1 - exp(-1 / (rate * ms * 0.001)). */
    static double timeCoefficient (double rate, double milliseconds) noexcept;

    /** dB to linear: 10^(dB / 20), exactly 0 at -100 dB and below. */
    static double decibelsToGain (double dB) noexcept;

private:
    //==============================================================================
    void setupSections() noexcept;
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept;
    void saturate (float* left, float* right, int numSamples) noexcept;
    void saturateType0 (double& left, double& right) noexcept;
    void saturateType1 (float* left, float* right, int numSamples) noexcept;
    void saturateType2 (double& left, double& right) noexcept;
    void toneStage (double& left, double& right) noexcept;
    double nextNoise() noexcept;

    //==============================================================================
    // Gains around the stages.
    SmoothedValue inputGain { 1.0, 1.0 }, outputGain { 1.0, 1.0 },
        satInputGain { 1.0, 1.0 }, satOutputGain { 1.0, 1.0 };

    // Saturation type 2: tape-like chain.
    SmoothedValue tapeDrive { 2.567, 2.567 }, tapeGain { 2.2, 2.2 };
    StateVariable tapeHighPass5, tapeFeedback1100, tapeNoise600, tapeBell40, tapeBell2203, tapeBell4400, tapeLowPass15635;
    OnePole tapeShelf195, tapeShelf26;
    double oscRate = 44100.0, oscFrequency = 900.0, oscPhase = -0.5;
    double modDepth = 3.2e-4, modScale = 6.0, modInput = 1.0;
    std::array<double, 2> tapeFeedbackValue {};
    uint64_t noiseState = 0x70f4f854e1e9f0a7ull;
    double feedbackAmount = 2.905;

    // Saturation amount, shared.
    SmoothedValue saturationAmount { 0.0, 0.0 };

    // Saturation type 0: tanh blend.
    OnePole blendLowShelf8, blendHighShelf10k;

    // Saturation type 1: harmonic series.
    SmoothedValue harmonicDrive { 0.323375, 0.323375 };
    OnePole harmonicDcBlock, harmonicPresence;
    std::array<double, 25> harmonicWeights {};
    std::array<double, 26> harmonicPowers {}; // the weighted sum as a polynomial in t, constant term first
    Kernel harmonicKernel = Kernel::pairs;
    SmoothedValue postGainA { 4.59445, 4.59445 }, postGainB { 2.05467, 2.05467 };

    // Tone stage.
    std::array<LinkwitzRiley, 4> crossovers;
    std::array<StateVariable, 6> allPasses;
    std::array<SmoothedValue, 5> bandWeights { { { 1.0, 1.0 }, { 1.0, 1.0 }, { 1.0, 1.0 }, { 1.0, 1.0 }, { 1.0, 1.0 } } };
    std::array<GainFollower, 5> bandFollowers;
    StateVariable toneLowPass, toneHighPass, rumbleHighPass;

    // Compressor.
    SmoothedValue makeupGain { 1.0, 1.0 };
    double rmsRate = 44100.0, rmsCoefficient = 0.0;
    std::array<double, 2> meanSquare {};
    GainFollower compressorFollower;
    double mixFactor = 1.0;

    //==============================================================================
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    using StereoSample = std::pair<double, double>; // left, right
    std::vector<StereoSample> dryBuffer;
    bool useOversampling = false;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    Params params;
    bool paramsApplied = false; // params is the set the coefficients and targets were computed from

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToneArchitect)
};
