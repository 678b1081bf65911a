#pragma once

#include "samples/SamplePack.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

/** Streams sample audio from the packs in 65536-frame chunks.

    Each StreamingSound holds a small preload, read synchronously when the library is built, and
    gets further chunks from one streaming thread when voices ask for them. The audio thread only
    looks chunks up and queues requests into a preallocated queue; a chunk that is not there yet
    plays as silence.

    Lifetimes: a stored chunk is immutable and shared; replacing or evicting one only swaps map
    entries, so a voice holding a chunk keeps reading valid memory. Every chunk and every sound is
    also held by the manager's release pool until nobody else refers to it, and the pool is emptied
    only off the audio thread, so the audio thread never frees audio memory. */
class StreamingManager final : private juce::TimeSliceClient
{
public:
    static constexpr std::int64_t chunkFrames = 65536;
    static constexpr std::int64_t preloadFrames = 8192;
    static constexpr int maxChunksPerSound = 16;
    static constexpr int idleWaitMs = 10;
    static constexpr int stopTimeoutMs = 5000;
    /** Requests beyond this many waiting are dropped; the voice asks again on its next block. */
    static constexpr int requestQueueCapacity = 1024;
    /** Requests served by one call of the streaming thread before it checks in with its thread. */
    static constexpr int maxRequestsPerSlice = 64;
    /** Full-chunk buffers kept for reuse when their chunks are released: fresh memory is costly to
        touch, so new chunks take these first. None are made ahead: a chunk read with no spare left
        gets fresh memory on the streaming thread, so a manager that never streams holds none. */
    static constexpr int maxSpareBuffers = 32;
    /** Preloaded float bytes that all live sounds may hold together, unless set otherwise. A sound
        whose preload would pass the budget, or its pack's own limit (SamplePack::reservePreload),
        is made without one: it streams from its first hit. */
    static constexpr std::int64_t defaultPreloadBudget = (std::int64_t) 1 << 30;

    static std::int64_t chunkKeyFor (std::int64_t frame) noexcept { return frame - frame % chunkFrames; }

    //==============================================================================
    struct SampleChunk
    {
        juce::AudioBuffer<float> buffer; // sample 0 is frame startFrame
        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0; // exclusive
        bool loaded = false;
    };

    using ChunkPtr = std::shared_ptr<const SampleChunk>;

    //==============================================================================
    class StreamingSound final : public std::enable_shared_from_this<StreamingSound>
    {
    public:
        /** Use StreamingManager::createStreamingSoundFromPack. */
        StreamingSound (StreamingManager& owner, const juce::String& entryName);
        /** Gives its preload back to the budgets. */
        ~StreamingSound();

        /** Loader threads. Synchronous preload: from the start of the chunk holding startFrame to
            preloadFrames past it (a start outside the sample preloads from frame 0). Nothing is
            preloaded when the preload budgets cannot take it. */
        void loadInitialChunk (std::int64_t startFrame);

        /** Audio thread; allocates nothing and never blocks on disk. Queues a read of the chunk
            holding the frame unless it is stored in full or already queued. */
        void requestChunk (std::int64_t frame);

        /** Any thread. The stored chunk holding the frame, or null. Keep the pointer while reading
            the chunk; dropping it is safe on the audio thread. */
        ChunkPtr getChunkContaining (std::int64_t frame) const;

        /** Audio thread when rendering offline only (it reads from disk and allocates). The chunk
            holding the frame, read at once when missing. */
        ChunkPtr loadAndGetChunk (std::int64_t frame);

        /** Any thread. Bytes held by the chunk at key 0. */
        std::int64_t getPreloadedBytes() const;

        /** Any thread. True when the preload reaches the end of the sample: no requests needed. */
        bool isFullyLoaded() const noexcept { return fullyLoaded.load (std::memory_order_acquire); }

        /** Any thread. The keys of the stored chunks, in order (allocates; not for the audio thread). */
        std::vector<std::int64_t> getChunkKeys() const;

        /** The pack entry this sound reads, resolved once at creation; -1 when not found. */
        int getEntryIndex() const noexcept { return entryIndex; }

        const juce::String name;
        StreamingManager& manager;

        std::atomic<bool> fullyLoaded { false };
        double sampleRate = 44100.0;
        std::int64_t totalFrames = 0;
        int numChannels = 2;
        SamplePack::Ptr pack;
        juce::String packEntryName;

    private:
        friend class StreamingManager;

        /** Reads [start, end) into a new chunk; null when nothing could be read. */
        std::shared_ptr<SampleChunk> readChunk (std::int64_t start, std::int64_t end) const;
        void storeChunk (ChunkPtr chunk, bool evict);

        int entryIndex = -1;
        std::int64_t preloadReserved = 0; // booked against the budgets by loadInitialChunk
        mutable juce::CriticalSection lock;
        std::map<std::int64_t, ChunkPtr> chunks;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingSound)
    };

    using SoundPtr = std::shared_ptr<StreamingSound>;

    //==============================================================================
    StreamingManager();
    ~StreamingManager() override;

    /** Loader threads. A sound for the pack's entry of that name (exact match first, then ignoring
        case). Without a pack or a matching entry the sound has no entry and reads nothing. */
    SoundPtr createStreamingSoundFromPack (SamplePack::Ptr pack, const juce::String& entryName);

    /** Loader threads. A sound for the pack's entry at that index (already resolved by the caller). */
    SoundPtr createStreamingSoundFromPack (SamplePack::Ptr pack, int entryIndex);

    /** Message thread, before audio runs. Starts the streaming thread (once). Without the thread,
        requests wait until serveNextRequest() is called. */
    void startThread();

    /** Message thread. Drops every queued request, stops the thread and frees what the pool holds
        alone. Also called by the destructor. */
    void shutdown();

    /** Streaming thread, or any one thread when the thread is not running (tests, offline tools).
        Serves the oldest queued request; returns the milliseconds until the next call is useful.
        Throws nothing: a request whose read fails for want of memory is dropped (the voice asks
        again), so the streaming thread never dies of it. */
    int serveNextRequest() noexcept;

    /** Serves requests until the queue is empty (synchronous use). */
    void serveAllRequests();

    /** Not the audio thread. Frees every pooled sound and chunk that nobody else holds. */
    void releaseUnused();

    /** Any thread. */
    int getNumQueuedRequests() const;
    bool isThreadRunning() const { return streamingThread.isThreadRunning(); }
    /** Not the audio thread. Objects the release pool keeps alive. */
    int getNumPooledObjects() const;
    /** Not the audio thread. Full-chunk buffers kept for reuse. */
    int getNumSpareBuffers() const;
    /** Any thread. Preloaded bytes booked by the live sounds. */
    std::int64_t getPreloadBytesReserved() const noexcept { return preloadBytesReserved.load(); }
    /** Before sounds are made. Replaces defaultPreloadBudget (tests, tools). */
    void setPreloadBudget (std::int64_t bytes) noexcept { preloadBudget = bytes; }

private:
    struct ChunkLoadingTask
    {
        std::weak_ptr<StreamingSound> sound;
        const StreamingSound* soundId = nullptr; // identity for de-duplication without locking the weak pointer
        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0;
    };

    int useTimeSlice() override;
    bool enqueue (StreamingSound& sound, std::int64_t key, std::int64_t end);
    void addToPool (std::shared_ptr<const void> object);
    void addToPool (ChunkPtr chunk);
    bool takeSpareBuffer (juce::AudioBuffer<float>& buffer);
    bool reservePreload (const SamplePack& pack, std::int64_t bytes);
    int serveOneRequest();

    juce::TimeSliceThread streamingThread { "Sample Streaming Thread" };
    bool threadStarted = false;

    // A fixed ring: the audio thread writes into slots whose weak pointers the streaming thread has
    // already reset, so it never releases anything.
    mutable juce::CriticalSection taskLock;
    std::vector<ChunkLoadingTask> tasks;
    int taskHead = 0, numTasks = 0;

    std::mutex serveMutex; // one server at a time (thread or synchronous caller)

    // Declared before the pool, so that sounds the pool frees last can still give their preload back.
    std::atomic<std::int64_t> preloadBytesReserved { 0 };
    std::atomic<std::int64_t> preloadBudget { defaultPreloadBudget };

    mutable std::mutex poolMutex;
    std::vector<std::shared_ptr<const void>> soundPool;
    std::vector<ChunkPtr> chunkPool;
    std::vector<juce::AudioBuffer<float>> spareBuffers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingManager)
};
