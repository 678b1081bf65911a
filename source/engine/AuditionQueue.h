#pragma once

#include <juce_core/juce_core.h>

#include <array>

/** Hits the editor auditions, passed to the audio callback without a lock: a 16-entry ring with
    one producer (the message thread) and one consumer (the audio thread). At most 15 entries wait;
    a further one is dropped. */
class AuditionQueue final
{
public:
    static constexpr int CAPACITY = 16;

    struct Hit
    {
        int lane = -1;
        int velocity = 0;
        int articulation = 0;
        float spread = 0.0f;
        float tune = 0.0f;
    };

    AuditionQueue() = default;

    /** Producer thread only. False when the ring is full and the hit was dropped. */
    bool push (const Hit& hit) noexcept
    {
        const auto scope = fifo.write (1);

        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;

        entries[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = hit;
        return true;
    }

    /** Consumer thread only. Calls fn for every waiting hit, oldest first, and frees them. */
    template <typename Fn>
    void popAll (Fn&& fn) noexcept
    {
        const auto scope = fifo.read (fifo.getNumReady());
        scope.forEach ([this, &fn] (int index) { fn (entries[(size_t) index]); });
    }

    /** Any thread. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { CAPACITY };
    std::array<Hit, CAPACITY> entries {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuditionQueue)
};
