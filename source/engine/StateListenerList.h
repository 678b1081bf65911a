#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

/** An ordered list of listeners without duplicates that can be walked from any thread while the
    message thread changes it.

    - A pass calls the listeners present when it starts, in the order they were added; one removed
      during the pass and not yet reached is skipped, one added during the pass is not called.
    - After remove() returns, that listener is never called again: remove() waits for calls to it
      that are already running on other threads (never for a call on its own thread, so a listener
      may remove itself from inside its callback).
    - A real-time caller never blocks: it only try-locks, and drops the call it cannot make at once.

    Nothing allocates during a pass. The list holds at most `capacity` listeners. */
template <typename Listener>
class StateListenerList
{
public:
    static constexpr int capacity = 32;
    static constexpr int maxCallsInFlight = 64;

    StateListenerList() { listeners.reserve (capacity); }

    /** Message thread. Appends unless already present. Returns false when the list is full. */
    bool add (Listener* listener)
    {
        if (listener == nullptr)
            return false;

        std::lock_guard<std::mutex> guard (lock);
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            return true;
        if ((int) listeners.size() >= capacity)
            return false;
        listeners.push_back (listener);
        return true;
    }

    /** Message thread. Removes the listener and waits until no other thread is inside a call to it. */
    void remove (Listener* listener)
    {
        const auto me = std::this_thread::get_id();
        std::unique_lock<std::mutex> guard (lock);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());

        // A call that claimed its slot before the erase is still running: wait for it to end. New
        // calls can no longer claim a slot for this listener, since claiming checks membership.
        while (isInCallOnOtherThread (listener, me))
            released.wait_for (guard, std::chrono::milliseconds (1));
    }

    bool contains (Listener* listener) const
    {
        std::lock_guard<std::mutex> guard (lock);
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    int size() const
    {
        std::lock_guard<std::mutex> guard (lock);
        return (int) listeners.size();
    }

    /** Any thread. Calls `callback (listener)` for each listener of the pass. With `realTime` set
        the caller never waits on the list's lock; a listener it cannot reach at once misses this pass. */
    template <typename Callback>
    void call (Callback&& callback, bool realTime)
    {
        std::array<Listener*, capacity> snapshot {};
        int count = 0;

        {
            std::unique_lock<std::mutex> guard (lock, std::defer_lock);
            if (! lockFor (guard, realTime))
                return;
            for (auto* l : listeners)
                snapshot[(size_t) count++] = l;
        }

        for (int i = 0; i < count; ++i)
        {
            auto* listener = snapshot[(size_t) i];
            const int slot = claimSlot (listener, realTime);
            if (slot < 0)
                continue;

            callback (*listener);
            releaseSlot (slot);
        }
    }

private:
    struct CallSlot
    {
        std::atomic<Listener*> listener { nullptr };
        std::thread::id thread;
    };

    bool lockFor (std::unique_lock<std::mutex>& guard, bool realTime)
    {
        if (realTime)
            return guard.try_lock();
        guard.lock();
        return true;
    }

    /** Marks a call to `listener` as running on this thread, if the listener is still present. */
    int claimSlot (Listener* listener, bool realTime)
    {
        std::unique_lock<std::mutex> guard (lock, std::defer_lock);
        if (! lockFor (guard, realTime))
            return -1;

        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            return -1;

        for (int i = 0; i < maxCallsInFlight; ++i)
        {
            auto& slot = slots[(size_t) i];
            // Acquire pairs with releaseSlot: whoever reuses a slot has seen the previous call end,
            // which a remove() that later finds the reused slot then inherits through the lock.
            if (slot.listener.load (std::memory_order_acquire) == nullptr)
            {
                slot.thread = std::this_thread::get_id();
                slot.listener.store (listener, std::memory_order_release);
                return i;
            }
        }
        return -1; // nesting deeper than we track: drop rather than call unprotected
    }

    void releaseSlot (int index)
    {
        slots[(size_t) index].listener.store (nullptr, std::memory_order_release);

        // Wake a remove() waiting for this call. Taking the lock first would make a real-time
        // caller wait, so the wake-up can be missed; remove() re-checks on a short timeout.
        released.notify_all();
    }

    bool isInCallOnOtherThread (Listener* listener, std::thread::id me) const
    {
        for (const auto& slot : slots)
            if (slot.listener.load (std::memory_order_acquire) == listener && slot.thread != me)
                return true;
        return false;
    }

    mutable std::mutex lock;
    std::condition_variable released;
    std::vector<Listener*> listeners;
    std::array<CallSlot, maxCallsInFlight> slots;
};
