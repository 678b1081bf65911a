#include "samples/StreamingManager.h"

#include <algorithm>
#include <cstdlib>

//==============================================================================
StreamingManager::StreamingSound::StreamingSound (StreamingManager& owner, const juce::String& entryName)
    : name (entryName), manager (owner), packEntryName (entryName)
{
}

StreamingManager::StreamingSound::~StreamingSound()
{
    if (preloadReserved > 0)
    {
        pack->releasePreload (preloadReserved);
        manager.preloadBytesReserved.fetch_sub (preloadReserved);
    }
}

std::shared_ptr<StreamingManager::SampleChunk>
    StreamingManager::StreamingSound::readChunk (std::int64_t start, std::int64_t end) const
{
    if (pack == nullptr || entryIndex < 0 || end <= start)
        return {};

    const auto& entry = pack->entries[(size_t) entryIndex];
    const auto wanted = (int) (end - start);

    auto chunk = std::make_shared<SampleChunk>();

    if (wanted == (int) chunkFrames)
        manager.takeSpareBuffer (chunk->buffer);

    const auto read = pack->readSampleData (entry, chunk->buffer, start, wanted);

    if (read <= 0)
        return {};

    // A pack cut short after it was opened: the unread tail plays as silence, never as garbage.
    if (read < wanted)
        for (int c = 0; c < chunk->buffer.getNumChannels(); ++c)
            chunk->buffer.clear (c, read, wanted - read);

    chunk->startFrame = start;
    chunk->endFrame = end;
    chunk->loaded = true;
    return chunk;
}

void StreamingManager::StreamingSound::storeChunk (ChunkPtr chunk, bool evict)
{
    // Caller holds the lock. Evicted and replaced chunks stay alive in the pool (and in any voice
    // still reading them) until the pool is emptied off the audio thread.
    if (evict)
    {
        while ((int) chunks.size() >= maxChunksPerSound)
        {
            auto victim = chunks.end();
            std::int64_t farthest = -1;

            for (auto it = chunks.begin(); it != chunks.end(); ++it)
            {
                if (it->first == 0)
                    continue;

                const auto distance = std::abs (it->first - chunk->startFrame);

                if (distance > farthest) // strictly greater: the lowest key wins a tie
                {
                    farthest = distance;
                    victim = it;
                }
            }

            if (victim == chunks.end())
                break;

            chunks.erase (victim);
        }
    }

    chunks[chunk->startFrame] = std::move (chunk);
}

void StreamingManager::StreamingSound::loadInitialChunk (std::int64_t startFrame)
{
    const auto start = (startFrame > 0 && startFrame < totalFrames) ? startFrame : (std::int64_t) 0;
    const auto key = chunkKeyFor (start);
    const auto end = juce::jmin (totalFrames, start + preloadFrames);

    if (pack == nullptr || entryIndex < 0 || end <= key)
        return;

    // The memory is booked before it is allocated; without room the sound streams from its first hit.
    const auto bytes = (std::int64_t) numChannels * (end - key) * (std::int64_t) sizeof (float);

    if (bytes > preloadReserved)
    {
        if (! manager.reservePreload (*pack, bytes - preloadReserved))
            return;

        preloadReserved = bytes;
    }

    // Look-ups find a frame by its chunk key, so a preload that crosses a chunk boundary is stored
    // as two chunks; one long chunk would hide the frames past the boundary.
    const auto boundary = key + chunkFrames;
    const std::int64_t ranges[2][2] = { { key, juce::jmin (end, boundary) }, { boundary, end } };
    std::int64_t storedEnd = key;

    for (const auto& range : ranges)
    {
        if (range[1] <= range[0])
            break;

        // The read happens without the lock, so nobody looking this sound up waits for the disk.
        auto chunk = readChunk (range[0], range[1]);

        if (chunk == nullptr)
            break;

        ChunkPtr stored (std::move (chunk));
        manager.addToPool (stored);

        const juce::ScopedLock sl (lock);
        storeChunk (stored, false);
        storedEnd = range[1];
    }

    if (key == 0 && storedEnd >= totalFrames && storedEnd > 0)
        fullyLoaded.store (true, std::memory_order_release);
}

void StreamingManager::StreamingSound::requestChunk (std::int64_t frame)
{
    if (frame < 0 || frame >= totalFrames || pack == nullptr || entryIndex < 0)
        return;

    const auto key = chunkKeyFor (frame);
    const auto end = juce::jmin (totalFrames, key + chunkFrames);

    {
        const juce::ScopedLock sl (lock);
        const auto it = chunks.find (key);

        // A shorter chunk at the key (the preload) does not count.
        if (it != chunks.end() && it->second->endFrame >= end)
            return;
    }

    manager.enqueue (*this, key, end);
}

StreamingManager::ChunkPtr StreamingManager::StreamingSound::getChunkContaining (std::int64_t frame) const
{
    const juce::ScopedLock sl (lock);
    const auto it = chunks.find (chunkKeyFor (frame));

    if (it != chunks.end())
    {
        const auto& chunk = *it->second;

        if (chunk.loaded && chunk.startFrame <= frame && chunk.endFrame > frame)
            return it->second;
    }

    return {};
}

StreamingManager::ChunkPtr StreamingManager::StreamingSound::loadAndGetChunk (std::int64_t frame)
{
    if (frame < 0)
        return {};

    if (auto present = getChunkContaining (frame))
        return present;

    const auto key = chunkKeyFor (frame);
    const auto end = juce::jmin (totalFrames, key + chunkFrames);

    if (end - key <= 0)
        return {};

    auto chunk = readChunk (key, end);

    if (chunk == nullptr)
        return {};

    ChunkPtr stored (std::move (chunk));
    manager.addToPool (stored);

    const juce::ScopedLock sl (lock);
    const auto it = chunks.find (key);

    if (it != chunks.end() && it->second->endFrame >= end)
        return it->second; // someone else stored it meanwhile

    storeChunk (stored, false); // offline reads are not bounded by the chunk limit

    if (key == 0 && end >= totalFrames)
        fullyLoaded.store (true, std::memory_order_release);

    return stored;
}

std::int64_t StreamingManager::StreamingSound::getPreloadedBytes() const
{
    const juce::ScopedLock sl (lock);
    const auto it = chunks.find (0);

    if (it == chunks.end())
        return 0;

    const auto& buffer = it->second->buffer;
    return (std::int64_t) buffer.getNumChannels() * buffer.getNumSamples() * (std::int64_t) sizeof (float);
}

std::vector<std::int64_t> StreamingManager::StreamingSound::getChunkKeys() const
{
    std::vector<std::int64_t> keys;
    const juce::ScopedLock sl (lock);

    for (const auto& [key, chunk] : chunks)
        keys.push_back (key);

    return keys;
}

//==============================================================================
StreamingManager::StreamingManager()
{
    tasks.resize ((size_t) requestQueueCapacity);
}

StreamingManager::~StreamingManager()
{
    shutdown();
}

StreamingManager::SoundPtr StreamingManager::createStreamingSoundFromPack (SamplePack::Ptr pack,
                                                                           const juce::String& entryName)
{
    const auto index = pack != nullptr ? pack->findEntry (entryName) : -1;

    if (index < 0)
    {
        auto sound = std::make_shared<StreamingSound> (*this, entryName);
        sound->pack = std::move (pack);
        addToPool (sound);
        return sound;
    }

    return createStreamingSoundFromPack (std::move (pack), index);
}

StreamingManager::SoundPtr StreamingManager::createStreamingSoundFromPack (SamplePack::Ptr pack, int entryIndex)
{
    if (pack == nullptr || entryIndex < 0 || entryIndex >= (int) pack->entries.size())
    {
        auto sound = std::make_shared<StreamingSound> (*this, juce::String());
        sound->pack = std::move (pack);
        addToPool (sound);
        return sound;
    }

    const auto& entry = pack->entries[(size_t) entryIndex];
    auto sound = std::make_shared<StreamingSound> (*this, entry.name);
    sound->sampleRate = entry.getSampleRate();
    sound->totalFrames = entry.numFrames;
    sound->numChannels = entry.numChannels;
    sound->entryIndex = entryIndex;
    sound->pack = std::move (pack);

    addToPool (sound);
    return sound;
}

void StreamingManager::startThread()
{
    const juce::ScopedLock sl (taskLock);

    if (threadStarted)
        return;

    streamingThread.addTimeSliceClient (this);
    streamingThread.startThread (juce::Thread::Priority::high);
    threadStarted = true;
}

void StreamingManager::shutdown()
{
    {
        const juce::ScopedLock sl (taskLock);

        for (auto& task : tasks)
            task = {};

        taskHead = 0;
        numTasks = 0;
    }

    streamingThread.removeTimeSliceClient (this);

    if (threadStarted)
    {
        streamingThread.stopThread (stopTimeoutMs);
        threadStarted = false;
    }

    releaseUnused();
}

bool StreamingManager::enqueue (StreamingSound& sound, std::int64_t key, std::int64_t end)
{
    const juce::ScopedLock sl (taskLock);
    const auto capacity = (int) tasks.size();

    for (int i = 0; i < numTasks; ++i)
    {
        const auto& task = tasks[(size_t) ((taskHead + i) % capacity)];

        // An expired entry at the same address is a sound that died; it is not this one.
        if (task.soundId == &sound && task.startFrame == key && ! task.sound.expired())
            return true;
    }

    if (numTasks == capacity)
        return false;

    auto& slot = tasks[(size_t) ((taskHead + numTasks) % capacity)];
    slot.sound = sound.weak_from_this(); // the slot is empty, so nothing is released here
    slot.soundId = &sound;
    slot.startFrame = key;
    slot.endFrame = end;
    ++numTasks;
    return true;
}

int StreamingManager::useTimeSlice()
{
    // The time-slice thread pauses about a millisecond between calls, so each call drains what is
    // queued rather than serving one chunk per pause.
    for (int i = 0; i < maxRequestsPerSlice; ++i)
    {
        if (streamingThread.threadShouldExit())
            return 0;

        const auto wait = serveNextRequest();

        if (wait != 0)
            return wait;
    }

    return 0;
}

int StreamingManager::serveNextRequest() noexcept
{
    try
    {
        return serveOneRequest();
    }
    catch (...)
    {
        // The request was taken off the queue already; the voice asks for the chunk again.
        return idleWaitMs;
    }
}

int StreamingManager::serveOneRequest()
{
    const std::lock_guard<std::mutex> serving (serveMutex);

    // Sounds that only the pool still holds die here, so their queued requests are dropped unread.
    releaseUnused();

    ChunkLoadingTask task;

    {
        const juce::ScopedLock sl (taskLock);

        if (numTasks == 0)
            return idleWaitMs;

        auto& front = tasks[(size_t) taskHead];
        task = std::move (front);
        front = {};
        taskHead = (taskHead + 1) % (int) tasks.size();
        --numTasks;
    }

    const auto sound = task.sound.lock();

    if (sound == nullptr)
        return 0;

    {
        const juce::ScopedLock sl (sound->lock);
        const auto it = sound->chunks.find (task.startFrame);

        if (it != sound->chunks.end() && it->second->endFrame >= task.endFrame)
            return 0;
    }

    auto chunk = sound->readChunk (task.startFrame, task.endFrame);

    if (chunk == nullptr)
        return 0;

    ChunkPtr stored (std::move (chunk));
    addToPool (stored);

    const juce::ScopedLock sl (sound->lock);
    const auto it = sound->chunks.find (task.startFrame);

    if (it == sound->chunks.end() || it->second->endFrame < task.endFrame)
        sound->storeChunk (std::move (stored), true);

    return 0;
}

void StreamingManager::serveAllRequests()
{
    while (getNumQueuedRequests() > 0)
        serveNextRequest();
}

int StreamingManager::getNumQueuedRequests() const
{
    const juce::ScopedLock sl (taskLock);
    return numTasks;
}

void StreamingManager::addToPool (std::shared_ptr<const void> object)
{
    const std::lock_guard<std::mutex> g (poolMutex);
    soundPool.push_back (std::move (object));
}

void StreamingManager::addToPool (ChunkPtr chunk)
{
    const std::lock_guard<std::mutex> g (poolMutex);
    chunkPool.push_back (std::move (chunk));
}

bool StreamingManager::reservePreload (const SamplePack& pack, std::int64_t bytes)
{
    const auto tryReserve = [&] {
        auto current = preloadBytesReserved.load();

        do
        {
            if (bytes > preloadBudget.load() - current)
                return false;
        }
        while (! preloadBytesReserved.compare_exchange_weak (current, current + bytes));

        if (pack.reservePreload (bytes))
            return true;

        preloadBytesReserved.fetch_sub (bytes);
        return false;
    };

    if (tryReserve())
        return true;

    // Sounds that only the pool still holds (a replaced kit) keep their bookings until freed.
    releaseUnused();
    return tryReserve();
}

bool StreamingManager::takeSpareBuffer (juce::AudioBuffer<float>& buffer)
{
    const std::lock_guard<std::mutex> g (poolMutex);

    if (spareBuffers.empty())
        return false;

    buffer = std::move (spareBuffers.back());
    spareBuffers.pop_back();
    return true;
}

void StreamingManager::releaseUnused()
{
    const std::lock_guard<std::mutex> g (poolMutex);

    // Freeing a sound drops its references to its chunks, so sounds go first.
    soundPool.erase (std::remove_if (soundPool.begin(), soundPool.end(),
                                     [] (const std::shared_ptr<const void>& p) { return p.use_count() == 1; }),
                     soundPool.end());

    size_t kept = 0;

    for (auto& chunk : chunkPool)
    {
        if (chunk.use_count() == 1)
        {
            // The pool is the only owner and the chunk was made non-const, so its buffer may be taken.
            auto& buffer = const_cast<SampleChunk&> (*chunk).buffer;

            if ((int) spareBuffers.size() < maxSpareBuffers && buffer.getNumSamples() == (int) chunkFrames)
                spareBuffers.push_back (std::move (buffer));

            chunk.reset();
        }
        else
        {
            chunkPool[kept++] = std::move (chunk);
        }
    }

    chunkPool.resize (kept);
}

int StreamingManager::getNumPooledObjects() const
{
    const std::lock_guard<std::mutex> g (poolMutex);
    return (int) (soundPool.size() + chunkPool.size());
}

int StreamingManager::getNumSpareBuffers() const
{
    const std::lock_guard<std::mutex> g (poolMutex);
    return (int) spareBuffers.size();
}
