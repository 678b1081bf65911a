#pragma once

#include "engine/BellFilter.h"
#include "engine/TransientShaper.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** The chain of one lane after its voices: a three-band bell EQ and the transient shaper, in place
    on the lane's stereo buffer. The reverb send and the output routing are done by the owner, which
    knows the buses.

    Audio thread, except prepare and release, which run while no audio is processed.
*/
class LaneChain final
{
public:
    /** The lane's knob values for one block, as read from the parameters (already finite). */
    struct Settings
    {
        float eqLowFreq = 0.5f, eqMidFreq = 0.5f, eqHiFreq = 0.5f; // 0..1 over 20 Hz..20 kHz
        float attack = 0.5f, sustain = 0.5f;                       // 0..1, 0.5 neutral
        bool eqBypass = false;
        bool shaperBypass = false;
        TransientShaper::StaticEnvelope staticEnvelope;
    };

    enum Band
    {
        low,
        mid,
        high,
        numBands
    };

    LaneChain() = default;

    //==============================================================================
    /** While no audio runs. Gives every filter the rate, the shaper its rate and limits, and the
        band gains the ramp length; the gains restart from flat (0) and reach their targets over the
        first ramp of the lane's output (they hold still on samples where the input and every
        filter memory are zero). Filter memories and shaper envelopes stay. */
    void prepare (double sampleRate, int rampLengthSamples, const TransientShaper::Limits& limits) noexcept;

    /** While no audio runs. Clears the filter memories and the shaper state. */
    void release() noexcept;

    /** Audio thread, once per block before the lane is processed: the band gain knobs (-1..1)
        become the targets of the band gain factors G = 10^(12 v / 20) - 1. */
    void setEqGains (float lowKnob, float midKnob, float highKnob) noexcept;

    /** Audio thread. EQ, then the transient shaper, over numSamples samples in place: every
        sample of the block, wherever the lane's voices start and end, so filter memories, envelopes
        and gain ramps move the same way whatever the host block size.

        inputSilent says that the buffers hold only zeros (no voice of the lane rendered). A stage
        whose state would not move under silent input is then skipped, which gives exactly what
        running it would give. Returns false when both stages were skipped that way, i.e. the
        buffers still hold only zeros. */
    bool process (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent = false) noexcept;

    /** Audio thread. process() in two steps: the EQ, which returns true when it wrote the buffers,
        then the transient shaper, given what the EQ returned; together they do what process does. */
    bool processEq (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent) noexcept;
    bool processShaper (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent,
                        bool eqWrote) noexcept;

    /** One lane's EQ for processEqs: its chain, buffers, settings and silence, and what processEq
        returned for it. */
    struct EqJob
    {
        LaneChain* chain = nullptr;
        float* left = nullptr;
        float* right = nullptr;
        const Settings* settings = nullptr;
        bool inputSilent = false;
        bool wrote = false;
    };

    /** The ways processEqs can filter lanes whose band gains hold still: two lanes side by side
        (SSE2 where the target has it), or four in AVX registers where the processor has AVX. Both
        give the same bits as processEq. */
    enum class EqKernel
    {
        portable,
        avx
    };

    /** Whether this processor can run the kernel. */
    static bool hasEqKernel (EqKernel kernel) noexcept;

    /** Audio thread. processEq for each job over the same numSamples samples (the chains must be
        distinct), with the same results; lanes whose band gains hold still are filtered several
        at a time, which costs little more than one. */
    static void processEqs (EqJob* jobs, int numJobs, int numSamples) noexcept;

    /** processEqs on the given kernel, which must be one hasEqKernel() allows. */
    static void processEqs (EqJob* jobs, int numJobs, int numSamples, EqKernel kernel) noexcept;

    /** Audio thread. processShaper for each job after processEqs gave it its wrote flag, with the
        same results: wrote[j] receives what processShaper returns for job j. The shapers of
        several lanes go side by side. */
    static void processShapers (const EqJob* jobs, int numJobs, int numSamples, bool* wrote) noexcept;

    /** Audio thread. A hit starts at this sample of the current block (for the static envelope). */
    void markHit (int sampleOffset) noexcept { shaper.markHit (sampleOffset); }

    //==============================================================================
    /** The band frequency of a 0..1 knob: 20 x 2^(v log2 1000) Hz, 20 Hz at 0 and 20 kHz at 1. */
    static double bandFrequency (float knob) noexcept;

    /** G = 10^(12 v / 20) - 1 for a band gain knob v. */
    static float bandGainFactor (float knob) noexcept;

    // Left low, right low, left mid, right mid, left high, right high.
    std::array<BellFilter, 6> filters;
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, numBands> eqGains;
    TransientShaper shaper;

private:
    struct EqRun;

    /** Whether the EQ runs over the block (and whether its gains ramp); tunes the filters. */
    bool beginEq (int numSamples, const Settings& settings, bool inputSilent, bool& ramping) noexcept;
    void loadEq (EqRun& run) const noexcept;
    void storeEq (const EqRun& run) noexcept;
    void runRamping (float* left, float* right, int numSamples) noexcept;
    void endEq() noexcept;

    /** Filters the lanes of up to six jobs with steady gains (two with the portable kernel), all
        in one pass. */
    static void runSteady (EqKernel kernel, EqJob* const* jobs, int count, int numSamples) noexcept;
    void advanceEqGains (int numSamples) noexcept;
    bool filtersSilent() const noexcept;

    /** The last knob value given to setEqGains for a band and its factor. */
    struct KnobFactor
    {
        float knob = 0.0f, factor = 0.0f;
        bool valid = false;
    };

    std::array<KnobFactor, numBands> eqKnobCache {};

    /** The last frequency knob value a band was tuned from and its frequency. */
    struct KnobFrequency
    {
        float knob = 0.0f;
        double frequency = 0.0;
        bool valid = false;
    };

    std::array<KnobFrequency, numBands> freqKnobCache {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneChain)
};
