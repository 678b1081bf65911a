#pragma once

#include "dsp/Convolution.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

/** One impulse response loaded into a left and a right convolution engine. */
struct ReverbSet
{
    ReverbConvolution left, right;

    /** Both engines cleared: no impulse response, silence out. While no thread processes the set. */
    void reset() noexcept
    {
        left.reset();
        right.reset();
    }

    int getNumPartitions() const noexcept { return left.getNumPartitions(); }
};

/** The two reverb sets and the hand-over between the impulse loader (message thread) and the
    audio thread.

    The audio thread plays the active set and only ever posts a request. The loader fills the other
    set and then makes it active. The audio thread publishes the set it took for a block
    (setInUse) and the loader never fills that set, so a loader that finishes one load and starts
    the next while a long block still plays the old set waits for the block to end.
*/
class ReverbSets final
{
public:
    /** Where an impulse response comes from: a WAV file when filePath names one, else the embedded
        resource. */
    struct Source
    {
        juce::String resourceName;
        juce::String filePath;
    };

    /** A request the loader has taken: load irIndex into setIndex, then complete it. */
    struct Claim
    {
        int irIndex;
        int setIndex;
    };

    static constexpr int blockSize = 2048;
    static constexpr int maxPartitions = 128;
    static constexpr float silenceThreshold = 1.6e-5f;

    /** Allocates nothing: a set's engines (about 8 MB) are made the first time an impulse response
        is loaded into it (getSet), so a processor that never plays the reverb does not hold them. */
    ReverbSets() = default;

    //==============================================================================
    /** Message thread (or while no audio runs). Resets the set, then reads the impulse response
        from its source, converts it to the engine rate and loads its partitions. On any failure the
        set stays reset (silence). Returns true when an impulse response was loaded. */
    static bool loadImpulse (ReverbSet& set, const Source& source, double engineRate);

    /** The partition count for a used length in frames: ceil (L / 2048), 1 for 0, at most 128. */
    static int partitionsFor (int usedLength) noexcept;

    /** Message thread. Steps 1 to 3 of the loader tick: takes the pending request and marks a load
        as running, unless there is none, one runs, or the audio thread still plays the target set
        (the request then waits for the next tick). */
    std::optional<Claim> claimRequest() noexcept;

    /** Message thread. Makes the loaded set active and records its index. */
    void completeRequest (const Claim& claim) noexcept;

    /** While no audio runs. Both sets reset, not ready, nothing loaded. */
    void release() noexcept;

    //==============================================================================
    /** Audio thread. Posts index for loading when it is not the loaded one and no load runs. */
    void requestImpulse (int index) noexcept;

    /** Audio thread, once per block: takes the active set and publishes it as in use; null when
        no impulse response is ready. Pair with endBlock(). The active set was made before it became
        active (the switch and irReady are stored after the load), so this never sees it half-built. */
    ReverbSet* beginBlock() noexcept;

    /** Audio thread: the block no longer uses any set. */
    void endBlock() noexcept { setInUse.store (-1); }

    /** Not on the audio thread. The set, made (reset, empty) the first time it is asked for. Only
        for a set no block plays: preparation, release, or the target of a claimed request. */
    ReverbSet& getSet (int index);

    /** Any thread. The set when it has been made, else null. */
    const ReverbSet* findSet (int index) const noexcept { return sets[(size_t) (index & 1)].get(); }

    //==============================================================================
    std::array<std::unique_ptr<ReverbSet>, 2> sets;
    std::atomic<int> activeReverbSet { 0 };
    std::atomic<int> requestedIR { -1 };
    std::atomic<bool> irLoading { false };
    std::atomic<bool> irReady { false };
    std::atomic<int> loadedIR { -1 };
    std::atomic<int> setInUse { -1 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbSets)
};
