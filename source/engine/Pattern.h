#pragma once

#include "engine/DrumConstants.h"

#include <algorithm>
#include <atomic>
#include <cmath>

/** A value shared between threads without a lock: every load and store is a relaxed atomic
    access, so a reader sees either the old or the new value, never a torn one. Copying copies
    the current value, which lets whole bars be copied by value (clipboard, beat reference). */
template <typename T>
class Relaxed
{
public:
    constexpr Relaxed() noexcept = default;
    constexpr Relaxed (T initial) noexcept : value (initial) {}
    Relaxed (const Relaxed& other) noexcept : value (other.get()) {}

    Relaxed& operator= (const Relaxed& other) noexcept
    {
        set (other.get());
        return *this;
    }
    Relaxed& operator= (T newValue) noexcept
    {
        set (newValue);
        return *this;
    }

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }
    operator T() const noexcept { return get(); }

private:
    std::atomic<T> value {};
    static_assert (std::atomic<T>::is_always_lock_free);
};

/** An int shared between threads that can never hold a value outside [Min, Max]: every store
    clamps first, so the audio thread can divide by and index with it at any moment. */
template <int Min, int Max>
class BoundedInt
{
public:
    static constexpr int minimum = Min;
    static constexpr int maximum = Max;

    constexpr BoundedInt() noexcept : value (Min) {}
    constexpr BoundedInt (int initial) noexcept : value (clampValue (initial)) {}
    BoundedInt (const BoundedInt& other) noexcept : value (other.get()) {}

    BoundedInt& operator= (const BoundedInt& other) noexcept
    {
        set (other.get());
        return *this;
    }
    BoundedInt& operator= (int newValue) noexcept
    {
        set (newValue);
        return *this;
    }

    int get() const noexcept { return value.get(); }
    void set (int newValue) noexcept { value.set (clampValue (newValue)); }
    operator int() const noexcept { return get(); }

    static constexpr int clampValue (int v) noexcept { return v < Min ? Min : (v > Max ? Max : v); }

private:
    Relaxed<int> value;
};

/** One substep of a step. */
struct StepData
{
    Relaxed<float> velocity { 0.0f }; // 0..1, 0 means no hit
    Relaxed<float> feel { 0.0f };     // -1..1, positive plays early
    Relaxed<float> spread { 0.0f };   // -1..1, added to the lane's pan
    Relaxed<float> tune { 0.0f };     // -1..1, one unit is 12 semitones

    void clear() noexcept
    {
        velocity = 0.0f;
        feel = 0.0f;
        spread = 0.0f;
        tune = 0.0f;
    }

    bool operator== (const StepData& o) const noexcept
    {
        return velocity.get() == o.velocity.get() && feel.get() == o.feel.get()
               && spread.get() == o.spread.get() && tune.get() == o.tune.get();
    }
    bool operator!= (const StepData& o) const noexcept { return ! operator== (o); }
};

/** One lane of one bar. */
struct LanePattern
{
    BoundedInt<1, DrumConstants::MAX_STEPS> numSteps { DrumConstants::DEFAULT_NUM_STEPS };
    BoundedInt<1, DrumConstants::MAX_SUBSTEPS> numSubsteps[DrumConstants::MAX_STEPS] {
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1
    };
    BoundedInt<0, DrumConstants::MAX_ARTICULATIONS - 1> articulation[DrumConstants::MAX_STEPS] {};
    StepData steps[DrumConstants::MAX_STEPS][DrumConstants::MAX_SUBSTEPS];

    /** Back to an empty lane: 8 steps of one substep, no hits, the lane's default articulation. */
    void reset (int lane) noexcept;
};

struct BarPattern
{
    LanePattern lanes[DrumConstants::NUM_LANES];

    /** Resets every lane of this bar. */
    void reset() noexcept;
};

/** Clamps a float read from outside to [lo, hi]; non-finite values become 0 (then clamped). */
inline float clampFinite (float v, float lo, float hi) noexcept
{
    if (! std::isfinite (v))
        v = 0.0f;
    return std::clamp (v, lo, hi);
}
