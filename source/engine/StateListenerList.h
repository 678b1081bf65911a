#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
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
    - A pass takes no lock and allocates nothing, so a real-time caller never waits and never
      misses a listener.

    The listeners sit in a block of slots. add() appends to it, and when it is full moves the
    listeners still present into a new, larger block (on the message thread) and publishes that;
    a pass already walking the old block finishes on it. Old blocks are freed by a later add() or
    remove() once no pass was running at a moment after they were replaced (no pass can still
    hold them then), and by the destructor.

    Each call marks itself in one of maxCallsInFlight call marks, so that remove() can wait for it.
    Only more calls than that running at once (nested passes on many threads) lose a call: that
    asserts in a debug build and is counted in getNumDroppedCalls(). */
template <typename Listener>
class StateListenerList
{
public:
    static constexpr int initialCapacity = 32;
    static constexpr int maxCallsInFlight = 64;

    StateListenerList() : live (std::make_unique<Block> (initialCapacity))
    {
        current.store (live.get());
    }

    ~StateListenerList()
    {
        // Destroyed while a pass runs: the owner broke its own lifetime rules.
        jassert (passesRunning.load() == 0);
    }

    /** Message thread. Appends unless already present; false only for a null listener. May
        allocate (when the block is full). */
    bool add (Listener* listener)
    {
        if (listener == nullptr)
            return false;

        const std::lock_guard<std::mutex> guard (writeLock);
        auto& block = *live;
        const int used = block.used.load (std::memory_order_relaxed);

        if (block.indexOf (listener, used) >= 0)
            return true;

        if (used < block.capacity)
        {
            block.slots[(size_t) used].store (listener);
            block.used.store (used + 1, std::memory_order_release);
        }
        else
        {
            replaceBlock (listener);
        }

        freeRetiredBlocksIfIdle();
        return true;
    }

    /** Message thread. Removes the listener and waits until no other thread is inside a call to it. */
    void remove (Listener* listener)
    {
        if (listener == nullptr)
            return;

        {
            const std::lock_guard<std::mutex> guard (writeLock);

            // In the retired blocks too: a pass still walking one re-checks its slot there.
            live->clear (listener);

            for (auto& block : retired)
                block->clear (listener);

            freeRetiredBlocksIfIdle();
        }

        // A call that marked itself before the slot was cleared may still run: wait for it to end.
        // A call marking itself from now on sees the cleared slot and backs out. Calls are short,
        // so the first re-checks only yield; after that the wait sleeps on the wake-up.
        const auto me = std::this_thread::get_id();

        for (int attempt = 0; attempt < 64; ++attempt)
        {
            if (! isInCallOnOtherThread (listener, me))
                return;

            std::this_thread::yield();
        }

        std::unique_lock<std::mutex> waitGuard (waitLock);

        while (isInCallOnOtherThread (listener, me))
            released.wait_for (waitGuard, std::chrono::milliseconds (1));
    }

    /** Message thread. */
    bool contains (Listener* listener) const
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        return live->indexOf (listener, live->used.load (std::memory_order_relaxed)) >= 0;
    }

    /** Message thread. The listeners present. */
    int size() const
    {
        const std::lock_guard<std::mutex> guard (writeLock);
        int count = 0;

        for (int i = 0; i < live->used.load (std::memory_order_relaxed); ++i)
            if (live->slots[(size_t) i].load() != nullptr)
                ++count;

        return count;
    }

    /** Any thread; never waits and allocates nothing. Calls `callback (listener)` for each listener
        of the pass. */
    template <typename Callback>
    void call (Callback&& callback)
    {
        // Counted before the block is read: a block replaced after this point is not freed until
        // the count has dropped back.
        passesRunning.fetch_add (1);
        auto& block = *current.load();
        const int used = block.used.load (std::memory_order_acquire);

        for (int i = 0; i < used; ++i)
        {
            auto* listener = block.slots[(size_t) i].load();

            if (listener == nullptr)
                continue;

            const int mark = markCall (listener);

            if (mark < 0)
                continue;

            // Marked first, then checked: either remove() cleared the slot before this load (the
            // call backs out) or its scan of the marks, which follows the clear, sees this mark.
            if (block.slots[(size_t) i].load() == listener)
                callback (*listener);

            unmarkCall (mark);
        }

        passesRunning.fetch_sub (1);
    }

    /** Calls lost because maxCallsInFlight calls were already running. */
    int getNumDroppedCalls() const noexcept { return droppedCalls.load(); }

private:
    //==============================================================================
    struct Block
    {
        explicit Block (int capacityToUse)
            : capacity (capacityToUse), slots ((size_t) capacityToUse)
        {
        }

        int indexOf (Listener* listener, int usedSlots) const
        {
            for (int i = 0; i < usedSlots; ++i)
                if (slots[(size_t) i].load() == listener)
                    return i;

            return -1;
        }

        void clear (Listener* listener)
        {
            const int index = indexOf (listener, used.load (std::memory_order_relaxed));

            if (index >= 0)
                slots[(size_t) index].store (nullptr);
        }

        const int capacity;
        std::vector<std::atomic<Listener*>> slots; // cleared slots hold null until the block is replaced
        std::atomic<int> used { 0 };
    };

    struct CallMark
    {
        std::atomic<bool> taken { false };
        std::atomic<std::thread::id> thread {};
        std::atomic<Listener*> listener { nullptr };
    };

    //==============================================================================
    /** Writer. Moves the listeners still present and the new one into a fresh block (twice the
        room they need, at least the initial capacity) and publishes it. */
    void replaceBlock (Listener* listener)
    {
        const auto& old = *live;
        const int oldUsed = old.used.load (std::memory_order_relaxed);
        int present = 0;

        for (int i = 0; i < oldUsed; ++i)
            if (old.slots[(size_t) i].load() != nullptr)
                ++present;

        auto fresh = std::make_unique<Block> (std::max (initialCapacity, 2 * (present + 1)));
        int used = 0;

        for (int i = 0; i < oldUsed; ++i)
            if (auto* l = old.slots[(size_t) i].load())
                fresh->slots[(size_t) used++].store (l);

        fresh->slots[(size_t) used++].store (listener);
        fresh->used.store (used, std::memory_order_relaxed);

        current.store (fresh.get()); // publishes the filled block
        retired.push_back (std::move (live));
        live = std::move (fresh);
    }

    /** Writer. A moment with no pass running means no pass holds a block replaced before it. */
    void freeRetiredBlocksIfIdle()
    {
        if (! retired.empty() && passesRunning.load() == 0)
            retired.clear();
    }

    int markCall (Listener* listener) noexcept
    {
        const auto me = std::this_thread::get_id();

        for (int i = 0; i < maxCallsInFlight; ++i)
        {
            auto& mark = marks[(size_t) i];
            bool expected = false;

            if (mark.taken.load (std::memory_order_relaxed)
                || ! mark.taken.compare_exchange_strong (expected, true, std::memory_order_acquire))
                continue;

            mark.thread.store (me);
            mark.listener.store (listener);
            return i;
        }

        // More calls at once than are tracked: calling unmarked could outlive remove(), so the
        // call is dropped, loudly.
        droppedCalls.fetch_add (1);
        jassertfalse;
        return -1;
    }

    void unmarkCall (int index) noexcept
    {
        auto& mark = marks[(size_t) index];
        mark.listener.store (nullptr);
        mark.taken.store (false, std::memory_order_release);

        // Wakes a remove() waiting for this call. Taking waitLock first would make a real-time
        // caller wait, so the wake-up can be missed; remove() re-checks on a short timeout.
        released.notify_all();
    }

    bool isInCallOnOtherThread (Listener* listener, std::thread::id me) const
    {
        for (const auto& mark : marks)
            if (mark.listener.load() == listener && mark.thread.load() != me)
                return true;

        return false;
    }

    //==============================================================================
    mutable std::mutex writeLock;                // add and remove; a pass never takes it
    std::unique_ptr<Block> live;                 // the block add() appends to (writer only)
    std::atomic<Block*> current { nullptr };     // the block a pass walks: live, published
    std::vector<std::unique_ptr<Block>> retired; // replaced blocks a pass may still walk (writer only)
    std::atomic<int> passesRunning { 0 };

    std::array<CallMark, maxCallsInFlight> marks;
    std::atomic<int> droppedCalls { 0 };
    std::mutex waitLock;
    std::condition_variable released;

    JUCE_DECLARE_NON_COPYABLE (StateListenerList)
};
