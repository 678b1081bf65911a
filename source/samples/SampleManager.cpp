/*
 * Finds drum samples in the open packs by their entry names and keeps one variation per lane as a
 * grid of velocity layers and round robins. A load parses the names, empties the lane under
 * `lock`, makes the sounds outside it and stores them one by one. A generation number per lane
 * tells a running load that its lane was replaced meanwhile. A background thread can add further
 * round robins later, checking again before it stores that the lane still matches. getSample
 * try-locks the same grid, turns the velocity into a layer and steps through the round robins.
 */
#include "samples/SampleManager.h"
#include "common/EngineConfig.h"
#include "samples/DevSettings.h"

#include <algorithm>
#include <cstring>
#include <map>

// Lanes with the same prefix find the same pack entries, but each loads its own sounds and can
// have its own variation.
const char* const SampleManager::LANE_FOLDER_PREFIXES[NUM_LANES] = {
    "1 Kick",
    "2 Snare",
    "3 Hat",
    "4 Tom",
    "4 Tom",
    "5 Ride",
    "6 Crash",
    "7 Percussion",
    "7 Percussion",
    "7 Percussion",
};

// The pointers above are constant-initialised, so they are in place before these strings are built
// from them at start-up.
const juce::String SampleManager::LANE_FOLDER_STRINGS[NUM_LANES] = {
    LANE_FOLDER_PREFIXES[0],
    LANE_FOLDER_PREFIXES[1],
    LANE_FOLDER_PREFIXES[2],
    LANE_FOLDER_PREFIXES[3],
    LANE_FOLDER_PREFIXES[4],
    LANE_FOLDER_PREFIXES[5],
    LANE_FOLDER_PREFIXES[6],
    LANE_FOLDER_PREFIXES[7],
    LANE_FOLDER_PREFIXES[8],
    LANE_FOLDER_PREFIXES[9],
};

const juce::String SampleManager::DEFAULT_ARTICULATION_NAME ("Default");

namespace
{
/** The C library's atoi rules (leading white space, optional sign, digits; none reads 0), saturating
    instead of overflowing. */
int readLeadingInt (juce::String::CharPointerType p)
{
    while (p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // Wider than the result on purpose: the cap in the loop is 2^40, and ten times that plus a
    // digit still fits in 64 bits. A run of twenty nines therefore stays at the cap and leaves the
    // function as 1000000.
    std::int64_t value = 0;

    while (p.isDigit())
    {
        value = juce::jmin ((std::int64_t) 1 << 40, value * 10 + (p.getAndAdvance() - '0'));
    }

    return (int) juce::jlimit ((std::int64_t) -1000000, (std::int64_t) 1000000, negative ? -value : value);
}

/** Cuts the leaf before the last `marker` (ignoring case) and returns the index written after it,
    minus one; -1 when the marker is missing. */
int takeIndex (juce::String& leaf, const char* marker)
{
    // The last marker counts, so a drum name that happens to contain the same letters earlier does
    // no harm. For "Kick_Soft_V3_RR2" and "_RR" this is 12.
    const auto at = leaf.lastIndexOfIgnoreCase (marker);

    if (at < 0)
        return -1;

    // Reading stops at the first character that is not a digit, so "_RR2.wav" gives index 1. A
    // marker without a number reads 0 and gives -1, the same answer as a missing marker.
    const auto index = readLeadingInt ((leaf.getCharPointer() + (at + (int) std::strlen (marker)))) - 1;
    leaf = leaf.substring (0, at);
    return index;
}

// The 5 must agree with MAX_VELOCITY_LAYERS and MAX_ROUND_ROBINS: this check is what keeps parsed
// indexes inside the slot grid.
bool isValidIndex (int index) { return index >= 0 && index < 5; }

/** An entry of one lane, its name split into tokens; valid only during the call it is passed to. */
struct LaneEntry
{
    const SamplePack::Ptr& pack;
    int index;
    const juce::String& variation;
    const juce::String& leaf;
};

/** Calls fn (const LaneEntry&) for every entry of the open packs, in pack and entry order, whose
    name has at least three tokens and whose folder token belongs to the lane. When `stop` is given
    it is checked before every pack and every entry; the result is false when it ended the walk. */
template <typename Fn>
bool forEachEntryOfLane (const std::vector<SamplePack::Ptr>& packs, int lane, Fn&& fn,
                         const std::atomic<bool>* stop = nullptr)
{
    // An invalid lane visits nothing but still counts as a completed walk, because false is
    // reserved for a walk that `stop` ended.
    if (! DrumConstants::isValidLane (lane))
        return true;

    const auto& prefix = SampleManager::LANE_FOLDER_STRINGS[lane];

    for (const auto& pack : packs)
    {
        if (stop != nullptr && stop->load())
            return false;

        if (pack == nullptr || ! pack->isOpen)
            continue;

        for (size_t i = 0; i < pack->entries.size(); ++i)
        {
            if (stop != nullptr && stop->load())
                return false;

            // A reference, so that passing over another lane's entry costs no string copy.
            const auto& name = pack->entries[i].name;
            juce::String folder, variation, leaf;

            // The prefix test passes over the other lanes' entries without splitting their names.
            if (name.startsWith (prefix) && SampleManager::splitEntryName (name, folder, variation, leaf)
                && SampleManager::folderBelongsToLane (folder, lane))
                fn (LaneEntry { pack, (int) i, variation, leaf });
        }
    }

    return true;
}
} // namespace

//==============================================================================
SampleManager::ArticulationSamples::ArticulationSamples (ArticulationSamples&& other) noexcept
    : name (std::move (other.name)),
      roundRobinCounter (other.roundRobinCounter),
      numRoundRobins (other.numRoundRobins.load()),
      numVelocityLayers (other.numVelocityLayers)
{
    // An array cannot be moved as a whole in the initialiser list. The plain numbers are copied,
    // so the source slots still show their preloadedBytes afterwards and must not be taken out of
    // the byte total again.
    for (int l = 0; l < MAX_VELOCITY_LAYERS; ++l)
        for (int r = 0; r < MAX_ROUND_ROBINS; ++r)
            slots[l][r] = std::move (other.slots[l][r]);
}

//==============================================================================
bool SampleManager::splitEntryName (const juce::String& entryName, juce::String& laneFolder,
                                    juce::String& variation, juce::String& leaf)
{
    // The outputs are written only once both separators are found, so a false result leaves them
    // untouched. Empty tokens are accepted here.
    const auto first = entryName.indexOfChar ('/');

    if (first < 0)
        return false;

    const auto second = entryName.indexOfChar (first + 1, '/');

    if (second < 0)
        return false;

    // Whatever follows a third separator is ignored: "1 Kick/Maple/Kick_V1_RR1/x" has the leaf
    // "Kick_V1_RR1".
    const auto third = entryName.indexOfChar (second + 1, '/');
    laneFolder = entryName.substring (0, first);
    variation = entryName.substring (first + 1, second);
    leaf = third < 0 ? entryName.substring (second + 1) : entryName.substring (second + 1, third);
    return true;
}

// Works from the end of the leaf: "Kick_Soft_V3_RR2" loses "_RR2" (round robin 1), then "_V3"
// (layer 2), and "Kick_Soft" leaves the articulation "Soft". The order matters: in "Kick_RR2_V3"
// the first cut removes the layer too, so the leaf is rejected. After a false result the index
// outputs may hold unusable values.
bool SampleManager::parseLeaf (const juce::String& leafIn, juce::String& articulation, int& velocityLayer,
                               int& roundRobin)
{
    auto leaf = leafIn;
    roundRobin = takeIndex (leaf, "_RR");

    if (! isValidIndex (roundRobin))
        return false;

    velocityLayer = takeIndex (leaf, "_V");

    if (! isValidIndex (velocityLayer))
        return false;

    const auto underscore = leaf.lastIndexOfChar ('_');
    // An underscore in first place does not separate anything, so "_Soft" has no articulation, as
    // has plain "Kick". With several underscores the last part counts: "Floor_Tom_Rim" gives
    // "Rim".
    articulation = underscore >= 1 ? leaf.substring (underscore + 1) : juce::String();
    return true;
}

// The fields are filled as the parsing goes, so after a false result some of them may already be
// set.
bool SampleManager::parseEntryName (const juce::String& entryName, ParsedName& result)
{
    juce::String leaf;
    return splitEntryName (entryName, result.laneFolder, result.variation, leaf)
           && parseLeaf (leaf, result.articulation, result.velocityLayer, result.roundRobin);
}

bool SampleManager::folderBelongsToLane (const juce::String& laneFolder, int lane)
{
    // Being a prefix test, it also accepts longer folder names: "4 Toms" belongs to lanes 3 and 4.
    return lane >= 0 && lane < NUM_LANES && laneFolder.startsWith (LANE_FOLDER_STRINGS[lane]);
}

//==============================================================================
class SampleManager::RRLoaderThread final : public juce::Thread
{
public:
    explicit RRLoaderThread (SampleManager& o) : juce::Thread ("RR Loader"), owner (o) {}

    // The job watches the owner's cancelRoundRobinLoad, not the thread's own exit signal, so
    // whoever stops this thread has to raise that flag as well.
    void run() override
    {
        // Nothing may escape a thread; a failed sound ends the job with the round robins stored so far.
        try
        {
            owner.loadRemainingRoundRobinsImpl();
        }
        catch (...)
        {
        }

        // Reached after a normal end, a cancel and an exception alike, so the loading flag cannot
        // stay up once the job is over.
        owner.roundRobinsLoading = false;
    }

private:
    // Must outlive the thread; the owner's destructor ensures this by waiting for it.
    SampleManager& owner;
};

//==============================================================================
SampleManager::SampleManager (StreamingManager& streamingManagerToUse)
    : getSampleStartOffsetMs ([] { return EngineConfig::defaultSampleStartOffsetMs; }),
      getVelocityThresholds ([] (const juce::String&, const juce::String&, const juce::String&) { return DevSettings::DEFAULT_THRESHOLDS; }),
      hasVelocityOverride ([] (const juce::String&, const juce::String&, const juce::String&) { return false; }),
      streamingManager (streamingManagerToUse)
{
}

SampleManager::~SampleManager()
{
    // Waits before the members are destroyed, since the thread uses the lanes, the packs and the
    // lock until it ends.
    stopRoundRobinLoader();
}

//==============================================================================
void SampleManager::loadDisplayNames (const void* data, size_t numBytes)
{
    // Emptied first, so a null or empty table leaves no display order and sorting falls back to
    // the names alone.
    displayNames.clear();
    displayOrder.clear();

    if (data == nullptr || numBytes == 0)
        return;

    // UTF-8 when the table is valid UTF-8 (it is, as we write it), else one character per byte.
    const auto* bytes = static_cast<const char*> (data);
    juce::String text;

    if (juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes))
    {
        text = juce::String::fromUTF8 (bytes, (int) numBytes);
    }
    else
    {
        // Each byte becomes the character with that code. The unsigned cast keeps bytes from 128
        // up from turning into negative values first.
        for (size_t i = 0; i < numBytes; ++i)
            text += juce::String::charToString ((juce::juce_wchar) (std::uint8_t) bytes[i]);
    }

    // Counts accepted lines only, so comments and malformed lines take up no position.
    int kept = 0;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto trimmed = line.trim();

        if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
            continue;

        // Searched in the untrimmed line: trimming would remove a leading tab and with it the
        // empty first column, leaving the folder name without its separator.
        const auto tab = line.indexOfChar ('\t');

        if (tab < 0)
            continue;

        // Columns after the second are ignored.
        const auto nextTab = line.indexOfChar (tab + 1, '\t');
        const auto display = line.substring (0, tab).trim();
        const auto folder = (nextTab < 0 ? line.substring (tab + 1) : line.substring (tab + 1, nextTab)).trim();

        if (folder.isEmpty())
            continue;

        // A folder listed twice takes the name and the position of its later line.
        displayNames[folder] = display;
        displayOrder[folder] = kept++;
    }
}

//==============================================================================
SampleManager::SampleSlot SampleManager::makeSlot (const SamplePack::Ptr& pack, int entryIndex)
{
    // Loads sample data, so both callers run it without holding `lock`; otherwise getSample would
    // drop hits during the load. An empty slot is the sign of failure.
    SampleSlot slot;
    slot.sound = streamingManager.createStreamingSoundFromPack (pack, entryIndex);

    if (slot.sound == nullptr)
        return {};

    // A negative offset would ask for frames before the sample; it means no offset.
    const auto offsetMs = juce::jmax (0, getSampleStartOffsetMs != nullptr ? getSampleStartOffsetMs() : 0);
    // Milliseconds become whole frames at the sound's own rate: 250 ms at 48000 Hz is frame 12000.
    slot.sound->loadInitialChunk ((std::int64_t) ((double) offsetMs * 0.001 * slot.sound->sampleRate));
    slot.sampleRate = slot.sound->sampleRate;
    slot.numFrames = slot.sound->totalFrames;
    // Read after loadInitialChunk so that the count reflects that load. The number is kept in the
    // slot because the same amount has to be subtracted later.
    slot.preloadedBytes = slot.sound->getPreloadedBytes();
    return slot;
}

void SampleManager::storeSlot (SampleSlot& target, SampleSlot&& slot)
{
    // Adds the difference, before the move overwrites the old count: replacing 1000 bytes with
    // 1500 adds 500. An empty target counts 0.
    heldPreloadBytes += slot.preloadedBytes - target.preloadedBytes;
    target = std::move (slot);
}

// Has to run before the articulations are cleared or swapped, as it reads their slots. Running it
// twice without emptying the lane would subtract the same bytes twice.
void SampleManager::uncountLane (int lane)
{
    std::int64_t bytes = 0;

    for (const auto& articulation : lanes[lane].articulations)
        for (const auto& layer : articulation.slots)
            for (const auto& slot : layer)
                bytes += slot.preloadedBytes;

    heldPreloadBytes -= bytes;
}

// Puts an empty grid in place first and then fills it slot by slot, so hits can already use the
// sounds that have arrived. True when at least one sound was stored, even if the load was then
// stopped or overtaken.
bool SampleManager::buildLane (int lane, const juce::String& variation, const std::vector<FoundEntry>& found,
                               const std::function<bool()>& shouldStop)
{
    // Articulation names in the order they first appear, then sorted ignoring case.
    juce::StringArray names;

    // The comparison is case-sensitive, so "Rim" and "rim" are two articulations; the stable sort
    // below keeps them in order of appearance.
    for (const auto& f : found)
        names.addIfNotAlreadyThere (f.articulation);

    std::stable_sort (names.begin(), names.end(),
                      [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });

    // Allocated before the lock is taken, which leaves only a swap to do under it.
    std::vector<ArticulationSamples> fresh ((size_t) names.size());

    for (int i = 0; i < names.size(); ++i)
        fresh[(size_t) i].name = names[i];

    std::uint32_t generation;

    {
        const juce::ScopedLock sl (lock);
        setCurrentVariationName (lane, variation);
        uncountLane (lane);
        lanes[lane].articulations.swap (fresh);
        // This load's token: any later change of the lane raises the number, and the stores below
        // then stop.
        generation = ++laneGeneration[lane];
    }

    // Done after the lock is released, so that destroying the old sounds does not make getSample
    // miss a hit.
    fresh.clear(); // the replaced sounds go back to the streaming manager's pool

    std::vector<int> topLayer ((size_t) names.size(), 0), topRoundRobin ((size_t) names.size(), 0);
    bool madeAny = false;

    for (const auto& f : found)
    {
        const auto a = (size_t) names.indexOf (f.articulation);
        // The highest index plus one, not the number of entries: layers 0 and 2 alone give 3.
        topLayer[a] = juce::jmax (topLayer[a], f.velocityLayer + 1);
        topRoundRobin[a] = juce::jmax (topRoundRobin[a], f.roundRobin + 1);

        if (shouldStop != nullptr && shouldStop())
            break; // the counts below still describe the slots filled so far

        auto slot = makeSlot (f.pack, f.entryIndex);

        if (slot.sound == nullptr)
            continue;

        const juce::ScopedLock sl (lock);

        // Another load replaced this lane meanwhile: its grid is not ours to fill.
        if (laneGeneration[lane] != generation)
            return madeAny;

        // The articulation index is still right because the generation has not changed. If two
        // entries name the same slot, the later one replaces the earlier.
        storeSlot (lanes[lane].articulations[a].slots[f.velocityLayer][f.roundRobin], std::move (slot));
        madeAny = true;
    }

    const juce::ScopedLock sl (lock);

    if (laneGeneration[lane] == generation)
    {
        for (size_t a = 0; a < (size_t) names.size(); ++a)
        {
            // An articulation that a stop left unreached has 0 here; at least 1 is stored. After a
            // load of first round robins only, this is 1 and getSample repeats that one until the
            // loader raises it.
            lanes[lane].articulations[a].numRoundRobins = juce::jmax (1, topRoundRobin[a]);
            lanes[lane].articulations[a].numVelocityLayers = juce::jmax (1, topLayer[a]);
        }
    }

    return madeAny;
}

void SampleManager::loadFromPacks (const std::vector<SamplePack::Ptr>& newPacks,
                                   const std::function<bool()>& shouldStop)
{
    if (newPacks.empty())
        return;

    // Comes before the lanes are touched, so that no background load is running against the old
    // packs.
    stopRoundRobinLoader();
    loadProgress = 0.0f;

    juce::String remembered[NUM_LANES];
    std::uint32_t clearedGeneration[NUM_LANES];

    {
        // The pack list and the lanes change in one hold of the lock, so nobody sees new packs
        // beside old sounds. The names must be remembered before they are cleared.
        const juce::ScopedLock sl (lock);
        packs = newPacks;

        for (int lane = 0; lane < NUM_LANES; ++lane)
        {
            remembered[lane] = lanes[lane].currentVariationName;
            setCurrentVariationName (lane, {});
            uncountLane (lane);
            lanes[lane].articulations.clear();
            clearedGeneration[lane] = ++laneGeneration[lane];
        }
    }

    // Per lane, per variation (code-point order), the valid entries in pack and entry order.
    std::map<juce::String, std::vector<FoundEntry>> byLane[NUM_LANES];
    bool anyValid = false;

    for (int lane = 0; lane < NUM_LANES; ++lane)
    {
        // This pass only reads names; no sound is made until it is known which variations exist.
        forEachEntryOfLane (newPacks, lane, [&] (const LaneEntry& entry) {
            FoundEntry found { entry.pack, entry.index, {}, 0, 0 };

            if (parseLeaf (entry.leaf, found.articulation, found.velocityLayer, found.roundRobin))
            {
                byLane[lane][entry.variation].push_back (std::move (found));
                anyValid = true;
            }
        });
    }

    // Without one usable entry the lanes stay empty and unnamed, and the progress still reaches
    // its end.
    if (! anyValid)
    {
        loadProgress = 1.0f;
        return;
    }

    for (int lane = 0; lane < NUM_LANES; ++lane)
    {
        if (byLane[lane].empty())
            continue;

        if (shouldStop != nullptr && shouldStop())
            return;

        // A variation chosen for the lane since the lanes were cleared (a state restore while
        // the pack loads) wins over the one the lane had before.
        auto wanted = remembered[lane];
        {
            const juce::ScopedLock sl (lock);
            if (laneGeneration[lane] != clearedGeneration[lane])
                wanted = lanes[lane].currentVariationName;
        }

        // An exact match. An empty or vanished name normally finds nothing, and the lane then
        // takes the first variation in map order; there is one, since lanes without entries were
        // skipped above.
        const auto kept = byLane[lane].find (wanted);
        const auto& chosen = kept != byLane[lane].end() ? *kept : *byLane[lane].begin();
        buildLane (lane, chosen.first, chosen.second, shouldStop);
        // A tenth per lane: after lane 3 the bar stands at 0.4. Lanes without entries do not move
        // it.
        loadProgress = (float) (lane + 1) * 0.1f;
    }

    loadProgress = 1.0f;
}

bool SampleManager::loadVariation (int lane, const juce::String& name, bool firstRoundRobinOnly)
{
    if (lane < 0 || lane >= NUM_LANES)
        return false;

    std::vector<SamplePack::Ptr> packsToRead;

    {
        const juce::ScopedLock sl (lock);
        auto& l = lanes[lane];

        // The name alone is not enough, since setVariationNameOnly can leave a named lane empty.
        // When this returns, firstRoundRobinOnly has no effect on what is loaded.
        if (l.currentVariationName == name && ! l.articulations.empty())
            return true;

        setCurrentVariationName (lane, name);

        // Before any pack is loaded the name is only remembered; loadFromPacks will select it.
        if (packs.empty())
            return false;

        // The lane is emptied before the packs are searched, and the new generation ends a build
        // still running for it.
        uncountLane (lane);
        l.articulations.clear();
        ++laneGeneration[lane];
        packsToRead = packs;
    }

    std::vector<FoundEntry> found;

    forEachEntryOfLane (packsToRead, lane, [&] (const LaneEntry& entry) {
        FoundEntry f { entry.pack, entry.index, {}, 0, 0 };

        // Testing the variation first saves parsing the leaves of the others. With
        // firstRoundRobinOnly just index 0 is kept, and loadRemainingRoundRobins can add the rest.
        if (entry.variation == name && parseLeaf (entry.leaf, f.articulation, f.velocityLayer, f.roundRobin)
            && ! (firstRoundRobinOnly && f.roundRobin >= 1))
            found.push_back (std::move (f));
    });

    // The lane keeps the requested name but has no sounds.
    if (found.empty())
        return false;

    return buildLane (lane, name, found);
}

// The new generation makes a running build of the lane give up, and makes a running loadFromPacks
// prefer this name if it has not reached the lane yet. A later loadVariation with the same name
// still loads, because the lane is empty.
void SampleManager::setVariationNameOnly (int lane, const juce::String& name)
{
    if (lane < 0 || lane >= NUM_LANES)
        return;

    const juce::ScopedLock sl (lock);
    setCurrentVariationName (lane, name);
    uncountLane (lane);
    lanes[lane].articulations.clear();
    ++laneGeneration[lane];
}

//==============================================================================
juce::StringArray SampleManager::getAvailableVariations (int lane) const
{
    juce::StringArray names;

    if (lane < 0 || lane >= NUM_LANES)
        return names;

    // Walks a copy of the pack list, so `lock` is not held during the search. A variation is
    // listed even if none of its leaves can be parsed.
    forEachEntryOfLane (getPacks(), lane, [&names] (const LaneEntry& entry) {
        names.addIfNotAlreadyThere (entry.variation);
    });

    sortByDisplayOrder (names);
    return names;
}

void SampleManager::sortByDisplayOrder (juce::StringArray& names) const
{
    // With A at position 0 and C at 1, the names b, C, A become A, C, b. Unlisted names that
    // differ only in case keep their order.
    std::stable_sort (names.begin(), names.end(), [this] (const juce::String& a, const juce::String& b) {
        const auto ia = displayOrder.find (a);
        const auto ib = displayOrder.find (b);
        const bool hasA = ia != displayOrder.end(), hasB = ib != displayOrder.end();

        if (hasA && hasB)
            return ia->second < ib->second;

        if (hasA != hasB)
            return hasA;

        return a.compareIgnoreCase (b) < 0;
    });
}

int SampleManager::getCurrentVariationIndex (int lane) const
{
    if (lane < 0 || lane >= NUM_LANES)
        return -1;

    // Gives -1 for a name that was remembered but is not in the packs.
    return getAvailableVariations (lane).indexOf (getCurrentVariationName (lane));
}

juce::String SampleManager::getCurrentVariationName (int lane) const
{
    if (lane < 0 || lane >= NUM_LANES)
        return {};

    const juce::ScopedLock sl (namesLock);
    return publishedVariationNames[lane];
}

std::array<juce::String, SampleManager::NUM_LANES> SampleManager::getCurrentVariationNames() const
{
    std::array<juce::String, NUM_LANES> names;
    const juce::ScopedLock sl (namesLock);

    for (int lane = 0; lane < NUM_LANES; ++lane)
        names[(size_t) lane] = publishedVariationNames[lane];

    return names;
}

void SampleManager::setCurrentVariationName (int lane, const juce::String& name)
{
    lanes[lane].currentVariationName = name;

    // Taken while `lock` is already held. The order must stay `lock` first, then namesLock; taking
    // them the other way round elsewhere could deadlock.
    const juce::ScopedLock sl (namesLock);
    publishedVariationNames[lane] = name;
}

std::vector<SamplePack::Ptr> SampleManager::getPacks() const
{
    const juce::ScopedLock sl (lock);
    return packs;
}

//==============================================================================
SampleManager::SampleRef SampleManager::getSample (int lane, int articulationIndex, int velocity)
{
    SampleRef result;

    if (lane < 0 || lane >= NUM_LANES)
        return result;

    // Waiting here could hold up the audio callback for as long as a loader has the lock.
    const juce::ScopedTryLock tl (lock);

    if (! tl.isLocked())
        return result;

    auto& articulations = lanes[lane].articulations;

    if (articulationIndex < 0 || articulationIndex >= (int) articulations.size())
        return result;

    auto& art = articulations[(size_t) articulationIndex];
    const auto layer = velocityToLayer (lane, articulationIndex, velocity);
    // At least 1 keeps the remainder below from dividing by zero, and the upper limit keeps it
    // inside the row. With three round robins the picks run 0, 1, 2, 0.
    const auto n = juce::jlimit (1, MAX_ROUND_ROBINS, art.numRoundRobins.load());
    const auto roundRobin = art.roundRobinCounter % n;
    art.roundRobinCounter = (roundRobin + 1) % n;

    // The slot may still be empty while a lane loads. The result then has its indexes set but no
    // sound, so callers must test the sound.
    const auto& slot = art.slots[layer][roundRobin];
    result.sound = slot.sound;
    result.sampleRate = slot.sampleRate;
    result.numFrames = slot.numFrames;
    result.lane = lane;
    result.articulation = articulationIndex;
    result.velocityLayer = layer;
    result.roundRobin = roundRobin;
    return result;
}

int SampleManager::velocityToLayer (int lane, int articulationIndex, int velocity) const
{
    const auto& l = lanes[lane];
    const auto& art = l.articulations[(size_t) articulationIndex];
    const auto numLayers = juce::jlimit (1, MAX_VELOCITY_LAYERS, art.numVelocityLayers);
    // Both choices are existing strings, so this binds a reference without copying.
    const auto& articulationName = art.name.isEmpty() ? DEFAULT_ARTICULATION_NAME : art.name;
    int layer;

    if (hasVelocityOverride != nullptr && getVelocityThresholds != nullptr
        && hasVelocityOverride (LANE_FOLDER_STRINGS[lane], l.currentVariationName, articulationName))
    {
        const auto t = getVelocityThresholds (LANE_FOLDER_STRINGS[lane], l.currentVariationName, articulationName);
        // The bounds are inclusive: with 30, 60, 90 and 110, velocity 60 is layer 1 and 61 is
        // layer 2. The fifth bound is not read, as anything above the fourth falls in layer 4.
        layer = velocity <= t[0] ? 0 : velocity <= t[1] ? 1
                                   : velocity <= t[2]   ? 2
                                   : velocity <= t[3]   ? 3
                                                        : 4;
    }
    else
    {
        // Splits 0 to 127 evenly: with three layers, 42 gives 126 / 128 = 0, 43 gives 129 / 128 =
        // 1 and 127 gives 2.
        layer = numLayers * velocity / 128;
    }

    // The thresholds know nothing of how many layers were recorded: layer 4 becomes 2 in an
    // articulation with three. Velocities outside 0 to 127 are caught here too.
    return juce::jlimit (0, numLayers - 1, layer);
}

//==============================================================================
void SampleManager::loadRemainingRoundRobins()
{
    const std::lock_guard<std::mutex> g (loaderControl);

    cancelRoundRobinLoad = true;

    // The thread object is replaced only once it has finished: its job stops between sounds.
    if (rrLoaderThread != nullptr)
    {
        rrLoaderThread->signalThreadShouldExit();
        // Waits without a time limit. onRoundRobinLoaded must not call this from the loader
        // thread, as the thread would wait for itself.
        rrLoaderThread->waitForThreadToExit (-1);
    }

    // Cleared here too: a thread that ended without running its job never cleared the flag itself.
    roundRobinsLoading = false;
    // Lowered after the old thread has ended, or that one might carry on, and before the new one
    // starts, or it would return at its first check.
    cancelRoundRobinLoad = false;
    auto thread = std::make_unique<RRLoaderThread> (*this);

    // Raised before the thread starts, so that the thread's own clearing at its end comes after it.
    roundRobinsLoading = true;

    if (! thread->startThread (juce::Thread::Priority::low))
        roundRobinsLoading = false;

    rrLoaderThread = std::move (thread);
}

void SampleManager::loadRemainingRoundRobinsNow()
{
    stopRoundRobinLoader();
    // Stopping leaves the cancel flag up, and the job would return at once without this. Unlike on
    // the thread, an exception from the job reaches the caller here.
    cancelRoundRobinLoad = false;
    loadRemainingRoundRobinsImpl();
}

void SampleManager::stopRoundRobinLoader()
{
    const std::lock_guard<std::mutex> g (loaderControl);
    // Raised before the wait, since this is the flag the job looks at. It stays up until the next
    // start lowers it.
    cancelRoundRobinLoad = true;

    if (rrLoaderThread != nullptr)
    {
        rrLoaderThread->signalThreadShouldExit();
        rrLoaderThread->waitForThreadToExit (-1);
    }

    roundRobinsLoading = false;
}

bool SampleManager::waitForRoundRobinLoader (int timeoutMs) const
{
    // Held during the whole wait, so a start or stop from another thread has to wait until this
    // call returns.
    const std::lock_guard<std::mutex> g (loaderControl);
    const auto* thread = rrLoaderThread.get();
    return thread == nullptr || thread->waitForThreadToExit (timeoutMs);
}

// First lists the empty slots that a pack entry could fill, then makes the sounds one at a time.
// The lanes may change between the two steps, so each pending entry carries the names it was
// gathered under.
void SampleManager::loadRemainingRoundRobinsImpl()
{
    struct PendingEntry
    {
        SamplePack::Ptr pack;
        int entryIndex;
        int lane, articulation, velocityLayer, roundRobin;
        juce::String variation, articulationName;
    };

    std::vector<PendingEntry> pending;

    // Gathering: round robins 2 to 5 whose slot in the loaded lane is still empty.
    for (int lane = 0; lane < NUM_LANES; ++lane)
    {
        if (cancelRoundRobinLoad)
            return;

        juce::String variation;
        juce::StringArray articulationNames;
        std::vector<std::array<std::array<bool, MAX_ROUND_ROBINS>, MAX_VELOCITY_LAYERS>> filled;
        std::vector<SamplePack::Ptr> packsToRead;

        {
            // Takes a snapshot of the lane, so the search through the pack names runs without the
            // lock.
            const juce::ScopedLock sl (lock);
            variation = lanes[lane].currentVariationName;
            packsToRead = packs;

            for (const auto& art : lanes[lane].articulations)
            {
                articulationNames.add (art.name);
                auto& f = filled.emplace_back();

                for (int l = 0; l < MAX_VELOCITY_LAYERS; ++l)
                    for (int r = 0; r < MAX_ROUND_ROBINS; ++r)
                        f[(size_t) l][(size_t) r] = art.slots[l][r].sound != nullptr;
            }
        }

        if (variation.isEmpty())
            continue;

        auto gather = [&] (const LaneEntry& entry) {
            juce::String articulation;
            int layer = 0, roundRobin = 0;

            // Index 0 is passed over, as the lane's own load is what fills it.
            if (entry.variation != variation || ! parseLeaf (entry.leaf, articulation, layer, roundRobin)
                || roundRobin < 1)
                return;

            const auto a = articulationNames.indexOf (articulation); // exact: first with that name

            if (a >= 0 && ! filled[(size_t) a][(size_t) layer][(size_t) roundRobin])
                pending.push_back ({ entry.pack, entry.index, lane, a, layer, roundRobin, variation, articulation });
        };

        // A false result means a cancel, and the job ends before any sound has been made.
        if (! forEachEntryOfLane (packsToRead, lane, gather, &cancelRoundRobinLoad))
            return;
    }

    // Every articulation gets its second round robins first, then its third, and so on.
    std::stable_sort (pending.begin(), pending.end(),
                      [] (const PendingEntry& x, const PendingEntry& y) { return x.roundRobin < y.roundRobin; });

    for (const auto& p : pending)
    {
        if (cancelRoundRobinLoad)
            return;

        auto slot = makeSlot (p.pack, p.entryIndex);

        // A sound that cannot be made is passed over and the others still load.
        if (slot.sound == nullptr)
            continue;

        bool stored = false;

        {
            const juce::ScopedLock sl (lock);
            auto& l = lanes[p.lane];

            // Stored only into the lane, variation and articulation it was gathered for, from a pack
            // that is still loaded, and never over a slot filled meanwhile.
            const bool stillCurrent = l.currentVariationName == p.variation
                                      && p.articulation < (int) l.articulations.size()
                                      && l.articulations[(size_t) p.articulation].name == p.articulationName
                                      && std::find (packs.begin(), packs.end(), p.pack) != packs.end();

            if (stillCurrent)
            {
                auto& art = l.articulations[(size_t) p.articulation];
                auto& target = art.slots[p.velocityLayer][p.roundRobin];

                // If several packs have an entry for the same slot, the first one stored stays and
                // the later sounds are dropped.
                if (target.sound == nullptr)
                {
                    storeSlot (target, std::move (slot));
                    // Raised, never lowered: storing index 2 makes the count at least 3, and from
                    // then on getSample includes that round robin in its cycle.
                    art.numRoundRobins = juce::jmax (art.numRoundRobins.load(), p.roundRobin + 1);
                    stored = true;
                }
            }
        }

        // Called after the lock is released, so a slow callback does not block getSample.
        if (stored && onRoundRobinLoaded != nullptr)
            onRoundRobinLoaded (p.lane, p.articulation, p.velocityLayer, p.roundRobin);
    }
}
