#pragma once

#include <juce_core/juce_core.h>

#include <utility>

/** A value that the message thread and the loader thread both read and write (names, files,
    references): every access copies it in or out under a small lock of its own. Never touched by
    the audio thread. */
template <typename T>
class Guarded
{
public:
    Guarded() = default;
    Guarded (T initial) : value (std::move (initial)) {}

    Guarded (const Guarded&) = delete;
    Guarded& operator= (const Guarded&) = delete;

    T get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return value;
    }

    void set (T newValue)
    {
        // The old value is released outside the lock.
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            std::swap (value, newValue);
        }
    }

    Guarded& operator= (T newValue)
    {
        set (std::move (newValue));
        return *this;
    }

    operator T() const { return get(); }

private:
    mutable juce::SpinLock lock;
    T value {};
};
