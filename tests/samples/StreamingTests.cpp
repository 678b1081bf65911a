/*
 * Exercises chunked sample streaming against packs written to a temporary folder, whose encoded
 * audio depends on entry, frame and channel, so a wrong read shows as a wrong value. Typically a
 * test opens a pack, makes a sound from one entry, preloads its start, queues frames with
 * requestChunk and then does the streaming thread's work itself through serveNextRequest or
 * serveAllRequests, which keeps the order of events fixed. Chunks are then looked up by frame. The
 * manager's pool shares ownership of sounds and chunks, so dropping a pointer in a test does not
 * by itself free them. The stress test runs the real thread beside several readers.
 */
#include "support/AllocationCounter.h"
#include "packwriter/SamplePackWriter.h"
#include "support/TempFolder.h"
#include "samples/SampleManager.h"
#include "samples/StreamingManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

namespace
{
using Keys = std::vector<std::int64_t>;
// Chunk keys are start frames and multiples of this value: frame chunk + 5 and frame 2 * chunk - 1
// both belong to key chunk.
constexpr auto chunk = StreamingManager::chunkFrames;

/** A pack written to a temporary folder and opened; entry i's content id is i. */
SamplePack::Ptr openPack (const ScopedPackFolder& folder, const SamplePackWriter& writer,
                          const juce::String& fileName = "samples.kpak")
{
    const auto file = folder.getFile (fileName);
    // EXPECT is used because ASSERT can only return from a void function, so a pack that failed to
    // open is still handed to the caller.
    EXPECT_TRUE (writer.writeTo (file));
    auto pack = std::make_shared<SamplePack>();
    EXPECT_TRUE (pack->open (file));
    return pack;
}

/** True when every sample of the chunk is the encoded content of that entry. */
bool chunkMatches (const StreamingManager::SampleChunk& c, int contentId, int stride = 1)
{
    // The comparison is exact and uses the position in the entry, startFrame + i, so the right
    // audio at a wrong offset fails too. A chunk without samples passes, and a stride above 1
    // skips frames.
    for (int ch = 0; ch < c.buffer.getNumChannels(); ++ch)
        for (int i = 0; i < c.buffer.getNumSamples(); i += stride)
            if (c.buffer.getSample (ch, i) != SamplePackWriter::encodedSampleAsFloat (contentId, c.startFrame + i, ch))
                return false;

    return true;
}

/** Rewrites the file itself (same inode) with other bytes, as a copy over it does. */
bool overwriteInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    juce::FileOutputStream out (file);

    // JUCE opens an existing file positioned at its end, and truncate cuts at the current
    // position. Without going to 0 first, the new bytes would be appended to the old ones.
    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
        return false;

    out.write (bytes.getData(), bytes.getSize());
    // Buffered bytes are pushed out before the status is read, so that a failed write shows in the
    // result.
    out.flush();
    return out.getStatus().wasOk();
}

/** Puts another file in the path's place with one rename, as an installer or a sync tool does. */
bool renameOver (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // A sibling lies in the same folder, so the rename stays within one file system and can
    // replace the target in one step.
    const auto temp = file.getSiblingFile ("incoming.tmp");
    return temp.replaceWithData (bytes.getData(), bytes.getSize())
           && std::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

// Members are destroyed in reverse order, so the manager and whatever its pool holds go before the
// folder with the pack files.
class Streaming : public ::testing::Test
{
protected:
    // Content ids follow the order of the list, from 0, and are what chunkMatches takes as its
    // contentId.
    SamplePack::Ptr makePack (std::initializer_list<std::pair<const char*, std::int64_t>> entries, int channels = 1)
    {
        SamplePackWriter writer;

        for (const auto& [name, frames] : entries)
            writer.addEntry (name, frames, channels);

        // A new number for each pack keeps a second pack in one test from overwriting the file the
        // first one reads.
        return openPack (folder, writer, "pack" + juce::String (++numPacks) + ".kpak");
    }

    ScopedPackFolder folder;
    int numPacks = 0;
    StreamingManager manager;
};
} // namespace

// A preload runs from the start of the chunk holding the start frame to 8192 frames past the start
// frame, cut at the sample's end. From 4189 it ends at 4189 + 8192 = 12381, so a sample of 12381
// frames is complete and one of 12382 lacks its last frame. Frame 70000 lies in the second chunk,
// so that preload begins at key chunk and ends at 78192.
TEST_F (Streaming, PreloadGeometry)
{
    struct Case
    {
        // key is the start frame of the single chunk expected, and end is the frame after its last
        // one.
        std::int64_t total, startFrame, key, end;
        bool fullyLoaded;
    };

    const Case cases[] = {
        { 100000, 0, 0, 8192, false },
        { 5000, 0, 0, 5000, true },
        { 12381, 4189, 0, 12381, true },
        { 12382, 4189, 0, 12381, false },
        { 200000, 70000, chunk, 78192, false },
        { 200000, 200000, 0, 8192, false }, // at the end: from frame 0
        { 200000, -5, 0, 8192, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.total) + " from " + juce::String (c.startFrame));
        auto pack = makePack ({ { "a/b/c", c.total } }, 2);
        auto sound = manager.createStreamingSoundFromPack (pack, "a/b/c");
        ASSERT_EQ (sound->totalFrames, c.total);
        sound->loadInitialChunk (c.startFrame);

        EXPECT_EQ (sound->getChunkKeys(), Keys { c.key });
        EXPECT_EQ (sound->isFullyLoaded(), c.fullyLoaded);
        // Two channels of 4-byte floats, so 8192 frames make 2 * 8192 * 4 = 65536 bytes. A preload
        // stored under a later key is reported as 0 bytes.
        EXPECT_EQ (sound->getPreloadedBytes(), c.key == 0 ? 2 * (c.end - c.key) * 4 : 0);

        const auto stored = sound->getChunkContaining (c.key);
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->startFrame, c.key);
        EXPECT_EQ (stored->endFrame, c.end);
        EXPECT_TRUE (chunkMatches (*stored, 0));
        // The end is exclusive: the frame before it finds the stored chunk, while the frame at it
        // finds nothing even where the sample goes on.
        EXPECT_EQ (sound->getChunkContaining (c.end - 1), stored);
        EXPECT_EQ (sound->getChunkContaining (c.end), nullptr) << "past the preload, same key";
    }

    // A preload crossing a chunk boundary is stored as two chunks, so every preloaded frame is found.
    {
        auto pack = makePack ({ { "x/y/z", 70000 } }, 1);
        auto sound = manager.createStreamingSoundFromPack (pack, "x/y/z");
        // 65000 + 8192 = 73192 is past the 70000 frames of the sample, so the two chunks together
        // hold all of it.
        sound->loadInitialChunk (65000);
        EXPECT_EQ (sound->getChunkKeys(), (Keys { 0, chunk }));
        EXPECT_TRUE (sound->isFullyLoaded());
        ASSERT_NE (sound->getChunkContaining (69999), nullptr);
        EXPECT_TRUE (chunkMatches (*sound->getChunkContaining (69999), 0));
        EXPECT_EQ (sound->getChunkContaining (64999)->endFrame, chunk);
    }

    SamplePackWriter six;
    six.addEntry ("a/b/c", 20000);
    auto sound = manager.createStreamingSoundFromPack (openPack (folder, six, "six.kpak"), "a/b/c");
    sound->loadInitialChunk (4189);
    // The entry was added without a channel count, and the figure is that of six channels: (4189 +
    // 8192) * 6 * 4 = 297144 bytes.
    EXPECT_EQ (sound->getPreloadedBytes(), 297144);
    // A null pack still yields a sound object, one with nothing preloaded.
    EXPECT_EQ (manager.createStreamingSoundFromPack (nullptr, "a/b/c")->getPreloadedBytes(), 0);
}

// No thread is running, so the queue length between steps is exact. serveNextRequest handles one
// request and returns 0, or returns the idle wait when the queue is empty.
TEST_F (Streaming, RequestsAreDeduplicatedAndServedInOrder)
{
    auto pack = makePack ({ { "a/b/long", 5 * chunk }, { "a/b/other", 5 * chunk }, { "a/b/short", 30000 } });
    auto longSound = manager.createStreamingSoundFromPack (pack, "a/b/long");
    auto other = manager.createStreamingSoundFromPack (pack, "a/b/other");
    auto shortSound = manager.createStreamingSoundFromPack (pack, "a/b/short");

    // All three samples are longer than 8192 frames, so each sound starts with a partial chunk at
    // key 0.
    for (auto* s : { &longSound, &other, &shortSound })
        (*s)->loadInitialChunk (0);

    EXPECT_EQ (manager.serveNextRequest(), StreamingManager::idleWaitMs);

    longSound->requestChunk (chunk + 5);
    longSound->requestChunk (2 * chunk - 1); // same chunk
    other->requestChunk (chunk);             // same key, other sound
    longSound->requestChunk (5 * chunk);     // past the end: ignored
    longSound->requestChunk (-1);
    EXPECT_EQ (manager.getNumQueuedRequests(), 2);

    // Inside the preload's chunk but past its end: the full first chunk replaces the preload.
    longSound->requestChunk (9000);
    EXPECT_EQ (manager.getNumQueuedRequests(), 3);

    // One step serves only the oldest request, the long sound's second chunk. The other sound's
    // request and the one for frame 9000 keep waiting.
    EXPECT_EQ (manager.serveNextRequest(), 0);
    EXPECT_EQ (longSound->getChunkKeys(), (Keys { 0, chunk }));
    EXPECT_TRUE (other->getChunkKeys() == Keys { 0 }) << "served oldest first";
    manager.serveAllRequests();
    EXPECT_EQ (other->getChunkKeys(), (Keys { 0, chunk }));
    ASSERT_NE (longSound->getChunkContaining (9000), nullptr);
    EXPECT_EQ (longSound->getChunkContaining (9000)->endFrame, chunk);
    // The replacement is counted in full: chunk frames of one channel at 4 bytes each, no longer
    // just the preload's 8192.
    EXPECT_EQ (longSound->getPreloadedBytes(), chunk * 4);

    longSound->requestChunk (chunk + 100);
    EXPECT_EQ (manager.getNumQueuedRequests(), 0) << "present in full";

    // A sample longer than the preload but inside one chunk: served, never marked fully loaded,
    // and afterwards asks for nothing.
    EXPECT_FALSE (shortSound->isFullyLoaded());
    shortSound->requestChunk (20000);
    manager.serveAllRequests();
    EXPECT_FALSE (shortSound->isFullyLoaded());
    // The sample ends inside its first chunk, so a chunk from 0 to 30000 is as complete as it can
    // be, and the request for the last frame queues nothing.
    EXPECT_EQ (shortSound->getChunkContaining (29999)->endFrame, 30000);
    shortSound->requestChunk (29999);
    EXPECT_EQ (manager.getNumQueuedRequests(), 0);
    EXPECT_TRUE (chunkMatches (*shortSound->getChunkContaining (0), 2));
}

// A voice makes both calls while it plays, where a heap allocation could stall the audio, so they
// have to manage with memory they already have.
TEST_F (Streaming, RequestAndLookUpAllocateNothing)
{
    auto pack = makePack ({ { "a/b/c", 4 * chunk } });
    auto sound = manager.createStreamingSoundFromPack (pack, "a/b/c");
    sound->loadInitialChunk (0);

    // Counting starts only after the pack, the sound and the preload exist, since making them may
    // allocate. It covers this thread up to the check below, including the assertion inside the
    // loop.
    AllocationCounter::Scope scope;

    for (int i = 0; i < 3; ++i)
    {
        sound->requestChunk (i * chunk + 10);
        sound->requestChunk (i * chunk + 10);
        auto c = sound->getChunkContaining (10);
        EXPECT_NE (c, nullptr);
    }

    EXPECT_EQ (scope.count(), 0u);
    // Three keys are queued, each asked for twice. Frame 10 is already in the preload, yet key 0
    // is queued as well, because the preload ends short of its chunk.
    EXPECT_EQ (manager.getNumQueuedRequests(), 3);
}

TEST_F (Streaming, DroppedSoundsRequestIsNotRead)
{
    auto pack = makePack ({ { "a/b/c", 4 * chunk } });
    auto sound = manager.createStreamingSoundFromPack (pack, "a/b/c");
    sound->loadInitialChunk (0);
    sound->requestChunk (2 * chunk);
    EXPECT_EQ (manager.getNumPooledObjects(), 2); // the sound and its preload

    // Only the manager still refers to the sound now. The step takes the request off the queue and
    // returns 0 as for a served one; a chunk read for it would show up in the pool count.
    sound.reset();
    EXPECT_EQ (manager.serveNextRequest(), 0);
    EXPECT_EQ (manager.getNumQueuedRequests(), 0);
    EXPECT_EQ (manager.getNumPooledObjects(), 0) << "freed, and no chunk was read for it";
}

// Fills a sound to its limit and then adds chunks one at a time to see which one goes. Distance is
// measured from the chunk being added, and key 0 stays however far away it is.
TEST_F (Streaming, EvictionKeepsKeyZeroAndDropsTheFarthest)
{
    auto pack = makePack ({ { "a/b/c", 40 * chunk } });
    auto sound = manager.createStreamingSoundFromPack (pack, "a/b/c");
    sound->loadInitialChunk (0);

    Keys expected { 0 };

    // Key 0 and these fifteen make sixteen chunks, exactly the limit, so nothing is evicted yet.
    // Keys 8 and 9 are left out so that they can be added in the middle later.
    for (std::int64_t k : { 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17 })
    {
        sound->requestChunk (k * chunk);
        expected.push_back (k * chunk);
    }

    manager.serveAllRequests();
    ASSERT_EQ (sound->getChunkKeys(), expected);

    // Keys 1 and 17 are both 8 away from 9: the lower one goes.
    sound->requestChunk (9 * chunk);
    manager.serveAllRequests();
    EXPECT_EQ (sound->getChunkKeys(), (Keys { 0, 2 * chunk, 3 * chunk, 4 * chunk, 5 * chunk, 6 * chunk, 7 * chunk, 9 * chunk,
                                              10 * chunk, 11 * chunk, 12 * chunk, 13 * chunk, 14 * chunk, 15 * chunk,
                                              16 * chunk, 17 * chunk }));

    // Seen from 8, key 17 is 9 away and key 2 only 6. Seen from 39, key 2 is 37 away and goes
    // next. The order matters: were 39 served first, adding 8 would push it out again, as it is 31
    // away.
    sound->requestChunk (8 * chunk);  // 17 is farthest from 8
    sound->requestChunk (39 * chunk); // then 2; key 0 is never a candidate
    manager.serveAllRequests();
    const auto keys = sound->getChunkKeys();
    EXPECT_EQ ((int) keys.size(), StreamingManager::maxChunksPerSound);
    EXPECT_EQ (keys.front(), 0);
    EXPECT_EQ (keys.back(), 39 * chunk);
    EXPECT_EQ (std::count (keys.begin(), keys.end(), 17 * chunk), 0);
    EXPECT_EQ (std::count (keys.begin(), keys.end(), 2 * chunk), 0);

    // Offline reads are not bounded by the limit and return a stored chunk without a read.
    const auto offline = sound->loadAndGetChunk (30 * chunk + 1);
    ASSERT_NE (offline, nullptr);
    EXPECT_TRUE (chunkMatches (*offline, 0, 101));
    EXPECT_EQ ((int) sound->getChunkKeys().size(), StreamingManager::maxChunksPerSound + 1);
    EXPECT_EQ (sound->loadAndGetChunk (30 * chunk + 500), offline);
    // The last frame is 40 * chunk - 1, so this one is past the end and yields no chunk.
    EXPECT_EQ (sound->loadAndGetChunk (40 * chunk), nullptr);
}

// Replacing a chunk changes what lookups return and leaves the old object as it is, so a voice
// that holds it goes on reading the same 8192 frames.
TEST_F (Streaming, ReplacedChunkStaysReadableAndIsFreedOffTheAudioThread)
{
    auto pack = makePack ({ { "a/b/c", 3 * chunk } });
    auto sound = manager.createStreamingSoundFromPack (pack, "a/b/c");
    sound->loadInitialChunk (0);

    auto held = sound->getChunkContaining (100); // a voice reading the preload
    sound->requestChunk (20000);
    manager.serveAllRequests();

    const auto full = sound->getChunkContaining (100);
    ASSERT_NE (full, held);
    EXPECT_EQ (held->endFrame, StreamingManager::preloadFrames);
    EXPECT_TRUE (chunkMatches (*held, 0));

    // A weak pointer watches the chunk without owning it, so it expires exactly when the last
    // owner, here the pool, lets go.
    const std::weak_ptr<const StreamingManager::SampleChunk> watch (held);
    held.reset(); // the voice lets go: the pool still holds it, nothing is freed here
    EXPECT_FALSE (watch.expired());
    manager.releaseUnused();
    EXPECT_TRUE (watch.expired());

    // Offline first-chunk load marks a short sound fully loaded.
    auto pack2 = makePack ({ { "a/b/d", 20000 } });
    auto small = manager.createStreamingSoundFromPack (pack2, "a/b/d");
    EXPECT_FALSE (small->isFullyLoaded());
    // Frame 19999 is the sample's last and its chunk starts at 0, so this one read covers the
    // whole sample. A chunk served from the queue does not set the flag, as the short sound in the
    // request test shows.
    ASSERT_NE (small->loadAndGetChunk (19999), nullptr);
    EXPECT_TRUE (small->isFullyLoaded());
}

TEST_F (Streaming, SpareBuffersComeOnlyFromReleasedChunksAndCarryTheNewAudio)
{
    manager.startThread();
    EXPECT_EQ (manager.getNumSpareBuffers(), 0); // nothing is made ahead of streaming

    // Two channels, then one: a recycled buffer must take the next sound's shape and content.
    auto stereo = makePack ({ { "a/b/c", 2 * chunk } }, 2);
    // The short entry in front gives the streamed one content id 1. Audio left in the buffer from
    // the stereo entry, content id 0, would therefore fail the last check.
    auto mono = makePack ({ { "a/b/x", 10 }, { "a/b/d", 2 * chunk } }, 1); // content id 1, not 0
    {
        auto sound = manager.createStreamingSoundFromPack (stereo, "a/b/c");
        // Frame chunk opens the second of two whole chunks, so the buffer read here has the full
        // chunk length.
        ASSERT_NE (sound->loadAndGetChunk (chunk), nullptr);
        EXPECT_EQ (manager.getNumSpareBuffers(), 0);
    }

    // The sound is gone; emptying the pool keeps its full-chunk buffer for the next read.
    manager.shutdown();
    EXPECT_EQ (manager.getNumSpareBuffers(), 1);

    auto sound = manager.createStreamingSoundFromPack (mono, "a/b/d");
    const auto c = sound->loadAndGetChunk (chunk + 5);
    ASSERT_NE (c, nullptr);
    // The count going from 1 back to 0 shows that this read took the spare buffer, which had held
    // two channels and now has to hold one.
    EXPECT_EQ (manager.getNumSpareBuffers(), 0);
    EXPECT_EQ (c->buffer.getNumChannels(), 1);
    EXPECT_EQ (c->buffer.getNumSamples(), (int) chunk);
    EXPECT_TRUE (chunkMatches (*c, 1));
}

// The two names differ only in case. An exact match wins even over an earlier entry that matches
// without case; with no exact match, the all-capitals name gets the first entry that matches
// without case, index 0.
TEST_F (Streaming, EntryResolvedOnceExactFirstAndPackKeptAlive)
{
    SamplePackWriter writer;
    writer.addEntry ("1 Kick/big/Kick_V1_RR1", 1000, 1);
    writer.addEntry ("1 Kick/Big/Kick_V1_RR1", 2000, 2, 48000);
    auto pack = openPack (folder, writer);

    auto big = manager.createStreamingSoundFromPack (pack, "1 Kick/Big/Kick_V1_RR1");
    auto small = manager.createStreamingSoundFromPack (pack, "1 Kick/big/Kick_V1_RR1");
    auto shouted = manager.createStreamingSoundFromPack (pack, "1 KICK/BIG/KICK_V1_RR1");
    auto missing = manager.createStreamingSoundFromPack (pack, "1 Kick/Big/Kick_V1_RR2");
    pack.reset(); // the sounds keep the pack open

    EXPECT_EQ (big->totalFrames, 2000);
    EXPECT_EQ (big->numChannels, 2);
    EXPECT_EQ (big->sampleRate, 48000.0);
    EXPECT_EQ (small->totalFrames, 1000);
    EXPECT_EQ (shouted->getEntryIndex(), 0);
    EXPECT_EQ (missing->getEntryIndex(), -1);
    EXPECT_EQ (missing->totalFrames, 0);

    // These reads come after the test gave up its pack pointer, so they depend on the sounds
    // sharing ownership of the pack.
    for (auto& [sound, id] : { std::pair { big, 1 }, std::pair { small, 0 } })
    {
        sound->loadInitialChunk (0);
        ASSERT_NE (sound->getChunkContaining (0), nullptr);
        EXPECT_TRUE (chunkMatches (*sound->getChunkContaining (0), id));
    }

    // A sound without an entry has 0 frames, so frame 0 is already past its end: nothing is
    // preloaded and nothing is queued.
    missing->loadInitialChunk (0);
    missing->requestChunk (0);
    EXPECT_TRUE (missing->getChunkKeys().empty());
    EXPECT_EQ (manager.getNumQueuedRequests(), 0);
}

// Plays the sample with the calls a voice makes and compares each output sample for equality with
// one direct read of the whole entry.
TEST_F (Streaming, StreamedPlaybackMatchesFullyLoadedReference)
{
    constexpr std::int64_t total = 3 * chunk + 1234;
    auto pack = makePack ({ { "a/b/c", total } }, 6);

    juce::AudioBuffer<float> reference;
    // The final -1 asks for everything up to the end of the entry, which the returned frame count
    // confirms.
    ASSERT_EQ (pack->readSampleData (pack->entries[0], reference, 0, -1), (int) total);

    // The note starts inside the first chunk, on the last frame before a boundary, just after one,
    // and late in the third chunk. From chunk - 1, a block of 64 takes one frame from key 0 and 63
    // from key chunk.
    for (const std::int64_t startFrame : { (std::int64_t) 0, (std::int64_t) 4189, chunk - 1, chunk + 100, 2 * chunk + 60000 })
    {
        for (const int blockSize : { 64, 1000, 4096 })
        {
            SCOPED_TRACE (juce::String (startFrame) + " / " + juce::String (blockSize));
            auto sound = manager.createStreamingSoundFromPack (pack, "a/b/c");
            sound->loadInitialChunk (startFrame);

            // A voice: each block asks for the chunk it plays and the one 16384 frames ahead (held to
            // the last frame, or the tail chunk would be asked for only once it is due), reads what
            // is there, and the streaming thread keeps up between blocks.
            int mismatches = 0;
            StreamingManager::ChunkPtr current;

            for (auto pos = startFrame; pos < total; pos += blockSize)
            {
                sound->requestChunk (pos);
                sound->requestChunk (juce::jmin (pos + 16384, total - 1));

                for (auto f = pos; f < juce::jmin (total, pos + blockSize); ++f)
                {
                    // The held chunk is kept until a frame falls outside it, so playback runs to
                    // the end of the preload and only then picks up the full chunk that replaced
                    // it. While nothing is held, each frame tries the lookup again.
                    if (current == nullptr || f >= current->endFrame || f < current->startFrame)
                        current = sound->getChunkContaining (f);

                    for (int c = 0; c < 6; ++c)
                    {
                        // A buffer begins at its chunk's startFrame, so the entry frame is made
                        // relative to it. A missing chunk plays as 0, which is a mismatch unless
                        // the reference is 0 there too.
                        const auto got = current != nullptr ? current->buffer.getSample (c, (int) (f - current->startFrame)) : 0.0f;

                        if (got != reference.getSample (c, (int) f))
                            ++mismatches;
                    }
                }

                // The lookahead of 16384 frames is four blocks at the largest size of 4096, so a
                // chunk asked for ahead is in place before its first frame is due.
                manager.serveAllRequests();
            }

            EXPECT_EQ (mismatches, 0);
        }
    }
}

// A pack file replaced or rewritten while its sounds stream: what plays is the file the pack opened,
// or silence once that file has been rewritten in place, never the new file's bytes.
TEST_F (Streaming, PackChangedOnDiskNeverPlaysOtherBytes)
{
    constexpr std::int64_t total = 4 * chunk;

    SamplePackWriter original;
    original.addEntry ("a/b/c", total, 2);
    original.addEntry ("a/b/d", total, 2);
    // Built once, so that each case starts from the same bytes and can tell later whether the path
    // still holds them.
    const auto originalBytes = original.build();

    // The same layout with other bytes (scrambled), and a longer one.
    auto sameSize = original;
    sameSize.setScrambleKey (0x5a);
    auto longer = original;
    longer.addEntry ("a/b/e", 1000, 2);

    // On POSIX systems an open handle still reads the old data after its path is renamed over or
    // deleted, so those sounds play on. Writing into the same file changes what the handle would
    // read, and the pack then has to report the change.
    const struct
    {
        const char* what;
        std::function<bool (const juce::File&)> change;
        bool keepsPlaying; // else it falls silent
    } cases[] = {
        { "renamed over", [&] (const juce::File& f) { return renameOver (f, sameSize.build()); }, true },
        { "deleted", [] (const juce::File& f) { return f.deleteFile(); }, true },
        { "rewritten in place, same size", [&] (const juce::File& f) { return overwriteInPlace (f, sameSize.build()); }, false },
        { "rewritten in place, longer", [&] (const juce::File& f) { return overwriteInPlace (f, longer.build()); }, false },
        { "cut short in place", [&] (const juce::File& f) {
             // The bytes that remain are unchanged, yet a shortened file counts as changed like
             // the others.
             juce::MemoryBlock half (originalBytes);
             half.setSize (half.getSize() / 2);
             return overwriteInPlace (f, half);
         },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getFile ("changed.kpak");
        ASSERT_TRUE (file.replaceWithData (originalBytes.getData(), originalBytes.getSize()));
        // Installed a while ago: a rewrite is then sure to carry another modification time.
        ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

        auto pack = std::make_shared<SamplePack>();
        ASSERT_TRUE (pack->open (file));
        juce::AudioBuffer<float> reference;
        ASSERT_EQ (pack->readSampleData (pack->entries[1], reference, 0, -1), (int) total);

        auto sound = manager.createStreamingSoundFromPack (pack, "a/b/d");
        sound->loadInitialChunk (0);

        int otherBytes = 0, silent = 0, changedAt = -1;
        StreamingManager::ChunkPtr current;

        for (std::int64_t pos = 0; pos < total; pos += 1000)
        {
            // The change happens once, at the first block at or past the middle: earlier chunks
            // are in memory by then, and the later ones still have to be read.
            if (changedAt < 0 && pos >= total / 2)
            {
                ASSERT_TRUE (c.change (file));
                changedAt = (int) pos;
                juce::MemoryBlock now;
                // This checks the test itself: if the path could still be read with the original
                // bytes, no change took place and the case would prove nothing.
                EXPECT_TRUE (! file.loadFileAsData (now) || now != originalBytes) << "the path holds other bytes";
            }

            sound->requestChunk (pos);
            sound->requestChunk (juce::jmin (pos + 16384, total - 1));

            for (auto f = pos; f < juce::jmin (total, pos + 1000); ++f)
            {
                if (current == nullptr || f >= current->endFrame || f < current->startFrame)
                    current = sound->getChunkContaining (f);

                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto got = current != nullptr ? current->buffer.getSample (ch, (int) (f - current->startFrame)) : 0.0f;
                    const auto expected = reference.getSample (ch, (int) f);

                    // A zero where audio was expected counts as silence, and other differences
                    // count as foreign bytes. A frame that is 0 in the reference and plays as 0
                    // counts as neither.
                    if (got == 0.0f && expected != 0.0f)
                        ++silent;
                    else if (got != expected)
                        ++otherBytes;
                }
            }

            manager.serveAllRequests();
        }

        // The offline path reads the same way.
        const auto offline = sound->loadAndGetChunk (total - 1);

        EXPECT_EQ (otherBytes, 0);
        EXPECT_EQ (pack->hasChangedOnDisk(), ! c.keepsPlaying);

        if (c.keepsPlaying)
        {
            EXPECT_EQ (silent, 0);
            ASSERT_NE (offline, nullptr);
            EXPECT_TRUE (chunkMatches (*offline, 1));
        }
        else
        {
            // The last block before the middle looks 16384 frames ahead and so has already loaded
            // the chunk at 2 * chunk. Silence therefore begins with the chunk at 3 * chunk, the
            // first one that needs a read after the change.
            EXPECT_GT (silent, 0) << "the chunks read after the change are missing";
            // The offline read may return nothing or original audio, but not the audio of the new
            // file.
            EXPECT_TRUE (offline == nullptr || chunkMatches (*offline, 1));
        }

        // The chunk, the sound and the pack are let go before the sweep, so that the pool is the
        // last owner and the sweep can free them. The next case writes the same path again.
        current.reset();
        sound.reset();
        pack.reset();
        manager.releaseUnused();
        file.deleteFile();
    }
}

// Entries that share one block claim more audio than the file holds: the preload of their sounds
// stays within what the file can hold, and the sounds without a preload still play.
TEST_F (Streaming, PreloadIsBoundedByThePackFileAndTheBudget)
{
    SamplePackWriter writer;
    // This entry is exactly one preload long and is the only audio stored. The 63 entries after it
    // point at its block, so together the sounds claim 64 times the audio in the file.
    writer.addEntry ("a/b/0", StreamingManager::preloadFrames, SamplePack::MAX_CHANNELS);

    for (int i = 1; i < 64; ++i)
        writer.addSharedEntry ("a/b/" + juce::String (i), 0);

    auto pack = openPack (folder, writer, "shared.kpak");
    const auto fileSize = folder.getFile ("shared.kpak").getSize();
    std::vector<StreamingManager::SoundPtr> sounds;
    std::int64_t preloaded = 0;
    int withoutPreload = -1;

    for (int i = 0; i < 64; ++i)
    {
        sounds.push_back (manager.createStreamingSoundFromPack (pack, "a/b/" + juce::String (i)));
        sounds.back()->loadInitialChunk (0);
        preloaded += sounds.back()->getPreloadedBytes();

        // Preloads are booked in the order the sounds load, so this keeps the first sound that was
        // turned away, to read it on demand further down.
        if (sounds.back()->getPreloadedBytes() == 0 && withoutPreload < 0)
            withoutPreload = i;
    }

    EXPECT_LE (preloaded, SamplePack::PRELOAD_BYTES_PER_FILE_BYTE * fileSize);
    EXPECT_GT (preloaded, 0);
    // The pack and the manager each keep a total. With a single pack in use, both must equal the
    // sum over the sounds.
    EXPECT_EQ (pack->getPreloadReserved(), preloaded);
    EXPECT_EQ (manager.getPreloadBytesReserved(), preloaded);

    ASSERT_GE (withoutPreload, 0);
    auto& unloaded = *sounds[(size_t) withoutPreload];
    EXPECT_FALSE (unloaded.isFullyLoaded());
    const auto read = unloaded.loadAndGetChunk (100);
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (chunkMatches (*read, 0)) << "a sound without a preload reads its entry";

    // Sounds give their booking back when they go, even while only the pool still holds them.
    sounds.clear();
    // The test has called no sweep since it dropped the sounds, so this preload depends on their
    // bookings having been returned without one.
    auto again = manager.createStreamingSoundFromPack (pack, "a/b/7");
    again->loadInitialChunk (0);
    EXPECT_GT (again->getPreloadedBytes(), 0);
    again.reset();
    manager.releaseUnused();
    EXPECT_EQ (pack->getPreloadReserved(), 0);
    EXPECT_EQ (manager.getPreloadBytesReserved(), 0);

    // The budget across all packs binds the same way.
    const auto onePreload = (std::int64_t) 2 * StreamingManager::preloadFrames * (std::int64_t) sizeof (float);
    // One preload is 2 * 8192 * 4 = 65536 bytes and the budget is 163840. Two fit; the 32768 bytes
    // left over are not handed out as a shorter preload, so the third sound gets none, nor does
    // the sound from the second pack.
    manager.setPreloadBudget (2 * onePreload + onePreload / 2);
    const auto first = makePack ({ { "x/y/0", 3 * chunk }, { "x/y/1", 3 * chunk }, { "x/y/2", 3 * chunk } }, 2);
    const auto second = makePack ({ { "x/y/3", 3 * chunk } }, 2);
    const std::pair<SamplePack::Ptr, const char*> wanted[] = { { first, "x/y/0" }, { first, "x/y/1" }, { first, "x/y/2" }, { second, "x/y/3" } };
    std::vector<StreamingManager::SoundPtr> made;

    for (const auto& [p, name] : wanted)
    {
        made.push_back (manager.createStreamingSoundFromPack (p, name));
        made.back()->loadInitialChunk (0);
    }

    EXPECT_EQ (made[0]->getPreloadedBytes(), onePreload);
    EXPECT_EQ (made[1]->getPreloadedBytes(), onePreload);
    EXPECT_EQ (made[2]->getPreloadedBytes(), 0);
    EXPECT_EQ (made[3]->getPreloadedBytes(), 0);
    EXPECT_EQ (manager.getPreloadBytesReserved(), 2 * onePreload);

    made[0].reset();
    // A sound that was turned away may try again. Dropping the first sound gave back 65536 bytes,
    // so the total ends where it was.
    made[2]->loadInitialChunk (0);
    EXPECT_EQ (made[2]->getPreloadedBytes(), onePreload) << "room again once a preloaded sound is gone";
    EXPECT_EQ (manager.getPreloadBytesReserved(), 2 * onePreload);
}

// The library built from a pack whose hundred entries all point at one block: with 255 channels
// the entries are refused; with 8 the preload stays within what the file holds.
TEST_F (Streaming, LibraryPreloadOfALyingPackStaysWithinTheFile)
{
    // 9 lies just over the channel limit and the last value exactly on it, so both sides of the
    // check are covered.
    for (const int channels : { 255, 9, SamplePack::MAX_CHANNELS })
    {
        SCOPED_TRACE (channels);
        SamplePackWriter writer;
        // With 8 channels, 1024 frames take 1024 * 8 * 4 = 32768 bytes as floats, or 3276800 for a
        // hundred sounds, while the pack stores the block once.
        writer.addEntryWithSamples (SamplePackWriter::makeEntryName ("1 Kick", "Lie", "Kick", "A0", 1, 1),
                                    std::vector<std::int16_t> ((size_t) (1024 * channels), 1000), channels);

        for (int i = 1; i < 100; ++i)
            writer.addSharedEntry (SamplePackWriter::makeEntryName ("1 Kick", "Lie", "Kick", "A" + juce::String (i), 1, 1), 0);

        const auto file = folder.getFile ("lying" + juce::String (channels) + ".kpak");
        ASSERT_TRUE (writer.writeTo (file));
        auto pack = std::make_shared<SamplePack>();
        const auto opened = pack->open (file);
        EXPECT_EQ (opened, channels <= SamplePack::MAX_CHANNELS) << pack->problem;

        if (! opened)
            continue;

        SampleManager library (manager);
        // Set before the load, because the preloads are made during it.
        library.getSampleStartOffsetMs = [] { return 0; };
        library.loadFromPacks ({ pack });

        std::int64_t preloaded = 0;
        int sounds = 0;

        for (const auto& articulation : library.lanes[0].articulations)
        {
            if (const auto& sound = articulation.slots[0][0].sound)
            {
                preloaded += sound->getPreloadedBytes();
                ++sounds;
            }
        }

        // An entry whose preload is refused must still become a sound, so the count is 100
        // whatever was booked.
        EXPECT_EQ (sounds, 100);
        EXPECT_GT (preloaded, 0);
        EXPECT_LE (preloaded, SamplePack::PRELOAD_BYTES_PER_FILE_BYTE * file.getSize());
    }
}

// The streaming thread's work step lets nothing escape: a chunk whose memory cannot be had is
// dropped, and the voice's next request reads it.
TEST_F (Streaming, AChunkReadThatRunsOutOfMemoryIsDroppedAndAskedAgain)
{
    auto pack = makePack ({ { "a/b/c", 3 * chunk } });
    auto sound = manager.createStreamingSoundFromPack (pack, "a/b/c");
    sound->loadInitialChunk (0);
    sound->requestChunk (chunk);

    // On a fresh thread the read's scratch memory is new, so the read has to allocate.
    bool escaped = false;
    std::thread server ([&] {
        // The limit belongs to the thread that sets it, so it has to be made in here, and the
        // test's own allocations are unaffected. A full chunk of floats needs chunk * 4 bytes,
        // well above 65536.
        AllocationCounter::FailAbove noLargeBlocks (64 * 1024);

        // An exception that leaves a thread's function terminates the program, so it is caught and
        // reported as a test failure instead.
        try
        {
            manager.serveNextRequest();
        }
        catch (...)
        {
            escaped = true;
        }
    });
    // Joining first also makes the plain bool safe to read here.
    server.join();

    EXPECT_FALSE (escaped);
    EXPECT_EQ (sound->getChunkKeys(), Keys { 0 });
    // The failed request is removed and not put back, so the same chunk can be queued afresh
    // below.
    EXPECT_EQ (manager.getNumQueuedRequests(), 0);

    sound->requestChunk (chunk);
    manager.serveAllRequests();
    ASSERT_NE (sound->getChunkContaining (chunk), nullptr);
    EXPECT_TRUE (chunkMatches (*sound->getChunkContaining (chunk), 0));
}

//==============================================================================
TEST (StreamingStress, VoicesReadWhileChunksAreReplacedAndEvicted)
{
    ScopedPackFolder folder;
    SamplePackWriter writer;
    constexpr int numSounds = 3;
    constexpr std::int64_t total = 24 * chunk; // more chunks than a sound may hold

    for (int i = 0; i < numSounds; ++i)
        writer.addEntry ("a/b/" + juce::String (i), total, 1);

    auto pack = openPack (folder, writer);
    StreamingManager manager;
    std::vector<StreamingManager::SoundPtr> sounds;

    for (int i = 0; i < numSounds; ++i)
    {
        sounds.push_back (manager.createStreamingSoundFromPack (pack, "a/b/" + juce::String (i)));
        sounds.back()->loadInitialChunk (0);
    }

    manager.startThread();
    ASSERT_TRUE (manager.isThreadRunning());

    std::atomic<bool> stop { false };
    std::atomic<int> badSamples { 0 }, chunksRead { 0 };
    std::vector<std::thread> voices;

    for (int v = 0; v < 4; ++v)
    {
        voices.emplace_back ([&, v] {
            // A fixed seed for each voice repeats the same sequence of frames on every run, so
            // only the timing of the threads varies.
            std::mt19937 rng ((unsigned) v + 1);
            std::vector<StreamingManager::SoundPtr> mine (sounds);

            while (! stop.load())
            {
                const auto s = (int) (rng() % numSounds);
                const auto frame = (std::int64_t) (rng() % (std::uint32_t) total);
                auto& sound = *mine[(size_t) s];
                sound.requestChunk (frame);
                // Near the end of the sample this frame lies past the last one, and the request is
                // ignored.
                sound.requestChunk (frame + 16384);

                // A miss is normal, since the chunk may not be read yet or may have been evicted.
                // The pointer shares ownership, so a chunk that was found stays alive for the
                // whole loop below.
                if (auto c = sound.getChunkContaining (frame))
                {
                    ++chunksRead;

                    // Read the whole range while the streaming thread may replace or evict it.
                    for (auto f = frame; f < c->endFrame; f += 997)
                        if (c->buffer.getSample (0, (int) (f - c->startFrame)) != SamplePackWriter::encodedSampleAsFloat (s, f, 0))
                            ++badSamples;
                }
            }
        });
    }

    std::thread sweeper ([&] {
        while (! stop.load())
        {
            manager.releaseUnused();
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    stop = true;

    // The voices and the sweeper end before the shutdown, so the checks below run with nothing
    // else touching the sounds.
    for (auto& v : voices)
        v.join();

    sweeper.join();
    manager.shutdown();

    EXPECT_EQ (badSamples.load(), 0);
    // Without this, a run in which no lookup ever found a chunk would pass.
    EXPECT_GT (chunksRead.load(), 0);

    // The limit applies because these chunks came through the queue; offline reads, which may
    // exceed it, are not used here.
    for (auto& s : sounds)
        EXPECT_LE ((int) s->getChunkKeys().size(), StreamingManager::maxChunksPerSound);
}
