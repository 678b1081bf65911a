#pragma once

#include "common/EngineConfig.h"
#include "dsp/FastExp.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>

/** The lane transient shaper: lifts or cuts the attack and the sustain of a drum.

    A transient measure t (0..1) comes either from two envelope followers (fast over slow, dynamic
    mode) or from a fixed hold-and-decay envelope restarted at every hit (static mode). The level
    t x attack + sustain-value x sustain, in dB and limited to +-max (attack limit, sustain limit),
    drives a smoothed gain on both channels. All followers run in double precision.

    The six limits below are atomic copies written by prepare; the audio thread turns a changed
    time into a coefficient at the lane's next processed block. Everything else is audio-thread
    state, touched by prepare/release only while no audio runs.
*/
class TransientShaper final
{
public:
    /** Values read from the developer settings for every processed block. */
    struct StaticEnvelope
    {
        bool enabled = false;
        float holdMs = 5.0f;
        float decayMs = 20.0f;
    };

    /** The six limits the lane receives from the developer settings. */
    struct Limits
    {
        float attackBoostMaxDB = 15.0f, sustainBoostMaxDB = 14.0f;
        float fastAttackMs = 0.5f, fastReleaseMs = 5.0f, slowAttackMs = 20.0f, slowReleaseMs = 150.0f;
    };

    struct Follower
    {
        double sampleRate = 0.0, attack = 0.0, release = 0.0, envelope = 0.0;

        double tick (double x) noexcept
        {
            envelope += (x > envelope ? attack : release) * (x - envelope);
            return envelope;
        }
    };

    TransientShaper() = default;

    //==============================================================================
    /** While no audio runs. Copies the limits, sets every rate-dependent coefficient; envelopes,
        gains and the static counter keep their values. */
    void prepare (double sampleRate, const Limits& limits) noexcept;

    /** While no audio runs. Envelopes 0, gain and sustain 1, counter at rest, no pending hit. */
    void release() noexcept;

    /** Audio thread. A hit starts at this sample of the current block (static mode). Every hit of
        the block restarts the counter at its own sample, so two hits in one host block act as they
        do in two. Offsets outside 0 .. maxHitOffset - 1 are ignored. */
    void markHit (int sampleOffset) noexcept
    {
        if (sampleOffset < 0 || sampleOffset >= maxHitOffset)
            return;

        hitMarks.set ((size_t) sampleOffset);
        triggerOffset = triggerOffset < 0 ? sampleOffset : std::min (triggerOffset, sampleOffset);
    }

    /** Audio thread. Processes numSamples samples of both channels in place. attackParam and
        sustainParam are the lane's 0..1 knobs (0.5 neutral). Nothing moves when both are within
        0.01 of neutral in bipolar terms; the caller also skips the call when the stage is bypassed.
        With inputSilent (the buffers hold only zeros) and a state that silence no longer moves
        (isSettled), the loop is skipped with exactly the result it would have had. Returns true
        when the samples were processed. */
    bool process (float* left, float* right, int numSamples, float attackParam, float sustainParam,
                  const StaticEnvelope& staticEnvelope, bool inputSilent = false) noexcept;

    /** One lane's shaper for processLanes: its shaper, buffers, knobs and silence, and what
        process returned for it. */
    struct Job
    {
        TransientShaper* shaper = nullptr;
        float* left = nullptr;
        float* right = nullptr;
        float attackParam = 0.5f, sustainParam = 0.5f;
        const StaticEnvelope* staticEnvelope = nullptr;
        bool inputSilent = false;
        bool processed = false;
    };

    /** Audio thread. process() for each job over the same numSamples samples (the shapers must be
        distinct), with the same bits: the sustain, level and gain steps of up to four lanes go side
        by side in SSE2 where the target has it, so that one lane's step fills another's wait. */
    static void processLanes (Job* jobs, int numJobs, int numSamples) noexcept;

    /** Audio thread. True when a sample of silence would leave every part of the state that can
        still reach the output unchanged, so any run of silence does too. */
    bool isSettled (bool staticMode, double attackDb, double sustainDb, double limit) const noexcept;

    /** Audio thread. Forgets the hits of the current block (the stage did not run for it). */
    void clearHits() noexcept;

    /** True when the amounts would change nothing (so no state moves). */
    static bool isNeutral (float attackParam, float sustainParam) noexcept;

    //==============================================================================
    Follower fast, slow;
    float outputGain = 1.0f;
    float gainSmoothing = 0.99f;
    float sustainValue = 1.0f;
    float sustainFalling = 0.99f;
    float sustainRising = 0.999f;

    std::atomic<float> attackBoostMaxDB { 15.0f }, sustainBoostMaxDB { 14.0f },
        fastAttackMs { 0.5f }, fastReleaseMs { 5.0f },
        slowAttackMs { 20.0f }, slowReleaseMs { 150.0f };

    float appliedFastAttackMs = -1.0f, appliedFastReleaseMs = -1.0f,
          appliedSlowAttackMs = -1.0f, appliedSlowReleaseMs = -1.0f;

    // Static envelope.
    static constexpr int counterAtRest = 100000;
    int counter = counterAtRest;
    static constexpr int maxHitOffset = EngineConfig::maxSubBlockSamples; // the longest block processed at once
    int triggerOffset = -1;                                               // sample of the current block where the first hit starts
    std::bitset<(size_t) maxHitOffset> hitMarks;                          // every sample of the current block where a hit starts
    int holdSamples = 0;
    float decayRate = 0.0f; // per sample, negative
    float appliedHoldMs = -1.0f, appliedDecayMs = -1.0f;
    double staticSampleRate = 0.0;

    /** The static envelope's decay reads as 0 once it is below e^this (1e-9): the level it still
        adds is a billionth of the attack amount (below 1e-7 dB at any limit the settings offer), and
        the lane can settle and be skipped about a second after a hit instead of when exp()
        underflows half a minute later. */
    static constexpr double negligibleDecayExponent = -20.72326583694641;

    /** 1 - exp (-1 / (ms x rate x 0.001)). */
    static double followerCoefficient (double milliseconds, double sampleRate) noexcept;

private:
    /** What a block's samples need beyond the state: the amounts in dB and the limit. */
    struct BlockLevels
    {
        double attackDb = 0.0, sustainDb = 0.0, limit = 0.0;
        bool staticMode = false;
    };

    /** The longest run of samples whose measures are worked out before their gains. */
    static constexpr int runLength = 64;

    /** The start of process(): false (with the hits forgotten and a silent counter advanced) when
        the block leaves the samples as they are; otherwise the levels to shape them with. */
    bool beginBlock (int numSamples, float attackParam, float sustainParam, const StaticEnvelope& staticEnvelope,
                     bool inputSilent, BlockLevels& levels) noexcept;

    /** The transient measures of samples start .. start + n - 1 of the block (n <= runLength), whose
        input is l[0 .. n - 1] and r[0 .. n - 1], into measure[0], measure[stride], ..., moving the
        followers or the static counter. bySegments takes the static measure a stretch between
        hits at a time (the same values as sample by sample, which process() keeps). */
    void measureRun (bool staticMode, const float* l, const float* r, int start, int n, double* measure, int stride,
                     bool bySegments) noexcept;
    void measureStaticBySegments (int start, int n, double* measure, int stride) noexcept;

    /** processLanes' kernel: the lanes (count of them, at most 4 G) that beginBlock let run. */
    template <int G>
    static void shapeGroups (Job* const* lanes, const BlockLevels* levels, int count, int numSamples) noexcept;

    void updateFollowerCoefficients() noexcept;
    double staticTransient() const noexcept;

    /** The sustain and output gain after one sample of transient measure t. */
    static void stepGain (double t, float& sustain, float& gain, float falling, float rising, float smoothing,
                          double attackDb, double sustainDb, double limit) noexcept
    {
        const auto r = (float) (1.0 - t);
        const auto c = r < sustain ? falling : rising;
        sustain = sustain * c + r * (1.0f - c);

        const auto levelDb = juce::jlimit (-limit, limit, t * attackDb + (double) sustain * sustainDb);
        const auto target = (float) FastExp::exp (levelDb * 0.11512925464970229);
        gain = gain * smoothing + target * (1.0f - smoothing);
    }

    void updateStaticEnvelope (const StaticEnvelope& settings) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransientShaper)
};
