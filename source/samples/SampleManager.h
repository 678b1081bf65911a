#pragma once

#include "engine/DrumConstants.h"
#include "samples/SamplePack.h"
#include "samples/StreamingManager.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

/** The drum sample library.

    For each of the ten lanes it holds the one loaded variation (a recorded drum, named by its folder
    in the packs), its articulations, and per articulation a grid of up to five velocity layers by
    five round robins of streamed sounds, built from the pack entry names:

        <lane folder>/<variation>/<drum>[_<articulation>]_V<layer 1..5>_RR<round robin 1..5>

    `lock` guards `lanes` and the pack list; writers hold it only for short stores, never while a
    sound is read from disk. The audio thread only ever try-locks it (getSample). The library and every
    sound share ownership of the packs, so replacing the pack set never leaves a dangling pack. */
class SampleManager final
{
public:
    static constexpr int NUM_LANES = DrumConstants::NUM_LANES;
    static constexpr int MAX_VELOCITY_LAYERS = 5;
    static constexpr int MAX_ROUND_ROBINS = 5;

    /** Upper velocity bounds (inclusive) of layers 1 to 5, as the velocity threshold callback gives them. */
    using Thresholds = std::array<int, MAX_VELOCITY_LAYERS>;

    /** Lane folder prefixes in lane order; the toms share one folder, the three percussion lanes another. */
    static const char* const LANE_FOLDER_PREFIXES[NUM_LANES];
    /** The same names as strings, so the audio thread can pass them to the callbacks without allocating. */
    static const juce::String LANE_FOLDER_STRINGS[NUM_LANES];
    /** The articulation name used for velocity look-ups when an articulation has no name. */
    static const juce::String DEFAULT_ARTICULATION_NAME;

    //==============================================================================
    struct SampleSlot
    {
        StreamingManager::SoundPtr sound;
        double sampleRate = 44100.0;
        std::int64_t numFrames = 0;
        /** The sound's preloaded bytes when the slot was made: what the library's total counts for it. */
        std::int64_t preloadedBytes = 0;
    };

    struct ArticulationSamples
    {
        ArticulationSamples() = default;
        ArticulationSamples (ArticulationSamples&& other) noexcept;

        juce::String name;
        SampleSlot slots[MAX_VELOCITY_LAYERS][MAX_ROUND_ROBINS];
        int roundRobinCounter = 0; // changed only under the lock
        std::atomic<int> numRoundRobins { MAX_ROUND_ROBINS };
        int numVelocityLayers = MAX_VELOCITY_LAYERS;
    };

    struct LaneSamples
    {
        juce::String currentVariationName;
        std::vector<ArticulationSamples> articulations; // sorted by name, ignoring case
    };

    /** The result of a pick. Empty (no sound, indexes -1) when nothing was picked. */
    struct SampleRef
    {
        StreamingManager::SoundPtr sound;
        double sampleRate = 44100.0;
        std::int64_t numFrames = 0;
        int lane = -1, articulation = -1, velocityLayer = -1, roundRobin = -1;
    };

    /** An entry name taken apart by the grammar. */
    struct ParsedName
    {
        juce::String laneFolder, variation, articulation;
        int velocityLayer = -1, roundRobin = -1; // 0-based
    };

    /** Any thread. Splits a name into its first three "/" tokens; false when it has fewer than three. */
    static bool splitEntryName (const juce::String& entryName, juce::String& laneFolder,
                                juce::String& variation, juce::String& leaf);
    /** Any thread. Reads articulation, layer and round robin from a leaf; false when the leaf does not
        follow the grammar or an index is outside 0..4. */
    static bool parseLeaf (const juce::String& leaf, juce::String& articulation, int& velocityLayer,
                           int& roundRobin);
    /** Any thread. Both of the above. */
    static bool parseEntryName (const juce::String& entryName, ParsedName& result);
    /** True when the folder token belongs to the lane (prefix match, case-sensitive). */
    static bool folderBelongsToLane (const juce::String& laneFolder, int lane);

    //==============================================================================
    explicit SampleManager (StreamingManager& streamingManagerToUse);
    ~SampleManager();

    /** Message thread, at construction. Fills displayNames and displayOrder from the display-name
        table (tab-separated "display name, folder" lines; "#" comments). */
    void loadDisplayNames (const void* data, size_t numBytes);

    /** Loader thread. Rebuilds every lane from the packs, keeping each lane's variation (or the one
        chosen for it while this load runs) when the new set still has it. An empty list changes nothing. Stops the round-robin loader first.
        shouldStop, when given, is asked between sounds: once it answers true the load ends where it
        is (lanes not reached yet stay empty), so that quitting never waits for a whole pack. */
    void loadFromPacks (const std::vector<SamplePack::Ptr>& newPacks,
                        const std::function<bool()>& shouldStop = nullptr);

    /** Loader or message thread. Makes the name the lane's variation and loads its sounds; true when
        a sound was made or the variation is already loaded. */
    bool loadVariation (int lane, const juce::String& name, bool firstRoundRobinOnly);

    /** Loader or message thread. Sets the lane's variation name and empties it. */
    void setVariationNameOnly (int lane, const juce::String& name);

    /** Not the audio thread. The lane's variation names across the packs, in display order. */
    juce::StringArray getAvailableVariations (int lane) const;
    /** Any thread but the audio thread. Sorts into display order: listed names by position, then the
        rest ignoring case. */
    void sortByDisplayOrder (juce::StringArray& names) const;
    /** Not the audio thread. Index of the lane's variation in getAvailableVariations, or -1. */
    int getCurrentVariationIndex (int lane) const;
    /** Not the audio thread. A copy of the lane's variation name. Takes only the small lock of the
        names, never `lock`, so the window can ask as often as it likes without the audio thread ever
        finding the library busy. */
    juce::String getCurrentVariationName (int lane) const;
    /** Not the audio thread. The ten lanes' variation names, read together under the names' lock. */
    std::array<juce::String, NUM_LANES> getCurrentVariationNames() const;
    /** Not the audio thread. The packs of the last loadFromPacks. */
    std::vector<SamplePack::Ptr> getPacks() const;

    //==============================================================================
    /** Audio thread; never waits and allocates nothing. A busy lock drops the hit (empty result). */
    SampleRef getSample (int lane, int articulationIndex, int velocity);

    /** Caller holds the lock. The velocity layer for a hit, within the articulation's layers. */
    int velocityToLayer (int lane, int articulationIndex, int velocity) const;

    /** Loader or message thread. Stops a running round-robin loader and starts a new one that loads
        round robins 2 to 5 of the loaded lanes, lowest round robins first. */
    void loadRemainingRoundRobins();
    /** The same work on the calling thread (tests, offline rendering); stops a running loader first. */
    void loadRemainingRoundRobinsNow();
    /** Not the audio thread. Asks the loader to stop and waits until it has (it stops between sounds). */
    void stopRoundRobinLoader();
    /** Not the audio thread. Waits up to the time-out for a running loader to finish; true when none runs. */
    bool waitForRoundRobinLoader (int timeoutMs) const;
    /** Any thread; takes no lock. True from just before the round-robin loader thread starts until its
        job has ended (finished, cancelled or stopped). */
    bool isLoadingRoundRobins() const noexcept { return roundRobinsLoading.load(); }
    /** The same flag under its older name. */
    bool isRoundRobinLoaderRunning() const noexcept { return isLoadingRoundRobins(); }

    /** Any thread; takes no lock. The preloaded bytes of the sounds the lanes hold, each counted as
        it was when its slot was made (later streaming into a sound does not change it). */
    std::int64_t getPreloadedBytes() const noexcept { return heldPreloadBytes.load(); }

    //==============================================================================
    /** Recursive; guards lanes and the pack list. */
    juce::CriticalSection lock;
    LaneSamples lanes[NUM_LANES];

    /** Tuning callbacks, replaced by the owner after construction (before other threads use them). */
    std::function<int()> getSampleStartOffsetMs;
    std::function<Thresholds (const juce::String& laneFolder, const juce::String& variation,
                              const juce::String& articulation)>
        getVelocityThresholds;
    std::function<bool (const juce::String& laneFolder, const juce::String& variation,
                        const juce::String& articulation)>
        hasVelocityOverride;

    /** Called on the round-robin loader's thread after each round robin it stores (lane,
        articulation, layer, round robin). */
    std::function<void (int, int, int, int)> onRoundRobinLoaded;

    /** Filled once at construction, read-only afterwards. */
    std::unordered_map<juce::String, juce::String> displayNames;
    std::unordered_map<juce::String, int> displayOrder;

    /** Progress 0..1 of the running load, for the loading bar. */
    std::atomic<float> loadProgress { 0.0f };
    std::atomic<bool> cancelRoundRobinLoad { false };

private:
    struct FoundEntry
    {
        SamplePack::Ptr pack;
        int entryIndex = -1;
        juce::String articulation;
        int velocityLayer = 0, roundRobin = 0;
    };

    class RRLoaderThread;

    SampleSlot makeSlot (const SamplePack::Ptr& pack, int entryIndex);
    /** Caller holds the lock. Puts the slot in place of the target, keeping the byte total. */
    void storeSlot (SampleSlot& target, SampleSlot&& slot);
    /** Caller holds the lock. Takes the lane's sounds out of the byte total; the caller then empties
        or replaces the lane's articulations. */
    void uncountLane (int lane);
    /** Caller holds the lock. Sets the lane's variation name and publishes a copy for the readers
        that must not take the lock. */
    void setCurrentVariationName (int lane, const juce::String& name);
    bool buildLane (int lane, const juce::String& variation, const std::vector<FoundEntry>& found,
                    const std::function<bool()>& shouldStop = nullptr);
    void loadRemainingRoundRobinsImpl();

    StreamingManager& streamingManager;
    std::vector<SamplePack::Ptr> packs;
    std::uint32_t laneGeneration[NUM_LANES] {}; // bumped whenever a lane's articulations are replaced

    // Changed only under the lock, read without it.
    std::atomic<std::int64_t> heldPreloadBytes { 0 };

    // The lanes' variation names as the last writer under `lock` left them. Written under both
    // locks, read under namesLock alone; the audio thread never takes namesLock.
    mutable juce::CriticalSection namesLock;
    juce::String publishedVariationNames[NUM_LANES];

    mutable std::mutex loaderControl; // serialises starting and stopping the round-robin loader
    std::unique_ptr<juce::Thread> rrLoaderThread;
    std::atomic<bool> roundRobinsLoading { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleManager)
};
