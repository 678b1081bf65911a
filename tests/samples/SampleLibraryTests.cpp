/*
 * Tests how packs of named entries become playable lanes: names are parsed, matched to lanes by
 * folder, and one variation per lane is built into slots indexed by velocity layer and round
 * robin. The fixture writes small packs to a temporary folder, opens them and passes them to
 * loadFromPacks; the tests then look at the lanes, the progress and the sounds. Layers and round
 * robins count from 1 in names and from 0 in slots. Samples depend on an entry's place in its
 * pack, so a slot can be checked against the very entry it should hold.
 */
#include "samples/SampleManager.h"
#include "packwriter/SamplePackWriter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
// Layer and round robin are given as the names spell them, from 1: layer 3 and round robin 2 of
// kick Big give 1 Kick/Big/Kick_V3_RR2, which a lane keeps in slots[2][1].
juce::String entry (const char* folder, const char* variation, const char* drum, const char* articulation, int layer, int rr)
{
    return SamplePackWriter::makeEntryName (folder, variation, drum, articulation, layer, rr);
}

class SampleLibrary : public ::testing::Test
{
protected:
    SampleLibrary()
    {
        // With no offset, preloading starts at frame 0. The library calls this while it makes
        // sounds, so a test that wants another value sets it before its load.
        library.getSampleStartOffsetMs = [] { return 0; };
    }

    /** Writes and opens a pack of short one-channel entries. */
    SamplePack::Ptr makePack (const juce::StringArray& names, std::int64_t frames = 100)
    {
        SamplePackWriter writer;

        for (const auto& n : names)
            writer.addEntry (n, frames, 1);

        // The running number gives every pack its own file, so a second pack does not overwrite
        // one that is still open.
        const auto file = folder.getFile ("pack" + juce::String (++numPacks) + ".kpak");
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a pack.
        EXPECT_TRUE (writer.writeTo (file));
        auto pack = std::make_shared<SamplePack>();
        EXPECT_TRUE (pack->open (file));
        return pack;
    }

    /** A kit: kick Big (3 layers x 2 round robins) and big, snare Main with articulations written
        out of order and Drag on layers 1 and 3 only, a tom and a percussion folder shared by lanes,
        and entries that follow no grammar. */
    SamplePack::Ptr makeKit()
    {
        // The order of adding matters: sample content follows the index, so Kick_V1_RR1 is content
        // 0 and Kick_V1_RR2 is content 1. Tests that read audio back rely on these numbers.
        juce::StringArray names;

        for (int layer = 1; layer <= 3; ++layer)
            for (int rr = 1; rr <= 2; ++rr)
                names.add (entry ("1 Kick", "Big", "Kick", "", layer, rr));

        names.add (entry ("1 Kick", "big", "Kick", "", 1, 1));
        names.add (entry ("2 Snare", "Main", "Snare", "Single", 1, 1));
        names.add (entry ("2 Snare", "Main", "Snare", "drag", 1, 1));
        names.add (entry ("2 Snare", "Main", "Snare", "drag", 3, 1));
        names.add (entry ("2 Snare", "Main", "Snare", "Rim", 1, 1));
        names.add (entry ("4 Tom", "Floor A", "Tom", "", 1, 1));
        names.add (entry ("7 Percussion", "Shaker", "Shaker", "", 1, 1));
        // Two parts where three are needed. The next name has round robin 6, one above the highest
        // accepted.
        names.add ("1 Kick/Big");
        names.add ("1 Kick/Big/Kick_V1_RR6");
        names.add ("9 Other/Big/Kick_V1_RR1");
        return makePack (names);
    }

    // Members are destroyed in reverse order: the library first, then the streaming manager it was
    // given, and the folder with the pack files last. Keep this order when adding members.
    ScopedPackFolder folder;
    int numPacks = 0;
    StreamingManager streaming;
    SampleManager library { streaming };
};

juce::String soundName (const SampleManager::SampleSlot& slot)
{
    return slot.sound != nullptr ? slot.sound->name : juce::String();
}
} // namespace

TEST (SampleEntryNames, Grammar)
{
    // Rows for refused names stop after the flag, which leaves their text pointers null. The loop
    // therefore reads the other members only when valid is set.
    struct Case
    {
        const char* name;
        bool valid;
        const char* folder;
        const char* variation;
        const char* articulation;
        int layer, rr;
    };

    // Parsed numbers are one less than the written ones, which run from 1 to 5: V3_RR2 gives 2 and
    // 1. The articulation is the last part before the layer, so Kick_Rim_Shot gives Shot, but it
    // needs a drum name in front, so _Drag gives none. The V and RR markers match in either case,
    // a blank or plus sign before a number is accepted, and path parts after the third are
    // ignored.
    const Case cases[] = {
        { "2 Snare/X/Snare_Drag_V3_RR2", true, "2 Snare", "X", "Drag", 2, 1 },
        { "1 Kick/X/Kick_V1_RR1", true, "1 Kick", "X", "", 0, 0 },
        { "1 Kick/X/Kick_v3_rr2", true, "1 Kick", "X", "", 2, 1 },
        { "1 Kick/X/Kick_V5_RR5", true, "1 Kick", "X", "", 4, 4 },
        { "1 Kick/X/Kick_Rim_Shot_V1_RR1", true, "1 Kick", "X", "Shot", 0, 0 },
        { "1 Kick/X/_Drag_V1_RR1", true, "1 Kick", "X", "", 0, 0 },
        { "1 Kick/X/Kick_V 2_RR +3", true, "1 Kick", "X", "", 1, 2 },
        { "1 Kick/X/Kick_V1_RR1/more/parts", true, "1 Kick", "X", "", 0, 0 },
        { "a//Kick_V1_RR1", true, "a", "", "", 0, 0 },
        { "2 Snare/X/Snare_V2_Vibe_RR1", false },
        { "2 Snare/X/Snare_Drag_V3_RR6", false },
        { "2 Snare/X/Snare_Drag_V3_RR0", false },
        { "2 Snare/X/Snare_Drag_V0_RR1", false },
        { "2 Snare/X/Snare_Drag_V6_RR1", false },
        { "2 Snare/X/Snare_Drag_RR1", false },
        { "2 Snare/X/Snare_Drag_V1", false },
        { "2 Snare/X/Snare_V1_RR99999999999999999999", false },
        { "2 Snare/X/Snare_V1_RR-1", false },
        { "2 Snare/Snare_V1_RR1", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SampleManager::ParsedName parsed;
        ASSERT_EQ (SampleManager::parseEntryName (c.name, parsed), c.valid);

        if (c.valid)
        {
            EXPECT_EQ (parsed.laneFolder, c.folder);
            EXPECT_EQ (parsed.variation, c.variation);
            EXPECT_EQ (parsed.articulation, c.articulation);
            EXPECT_EQ (parsed.velocityLayer, c.layer);
            EXPECT_EQ (parsed.roundRobin, c.rr);
        }
    }

    // A folder reaches a lane when it begins with the lane's folder name, case included: 1 Kick
    // Extra reaches lane 0, 1 kick none. 3 Ha is only a beginning of lane 2's 3 Hat and matches
    // nothing. One folder can serve several lanes.
    const std::pair<const char*, std::vector<int>> lanes[] = {
        { "1 Kick", { 0 } },
        { "1 Kick Extra", { 0 } },
        { "1 kick", {} },
        { "4 Tom", { 3, 4 } },
        { "7 Percussion", { 7, 8, 9 } },
        { "3 Ha", {} },
    };

    for (const auto& [folderName, expected] : lanes)
    {
        std::vector<int> got;

        for (int lane = 0; lane < SampleManager::NUM_LANES; ++lane)
            if (SampleManager::folderBelongsToLane (folderName, lane))
                got.push_back (lane);

        EXPECT_EQ (got, expected) << folderName;
    }
}

TEST_F (SampleLibrary, BuildsEveryLaneFromThePacks)
{
    library.loadFromPacks ({ makeKit() });
    EXPECT_EQ (library.loadProgress.load(), 1.0f);

    const auto& kick = library.lanes[0];
    EXPECT_EQ (kick.currentVariationName, "Big") << "code-point order: Big before big";
    ASSERT_EQ (kick.articulations.size(), 1u);
    EXPECT_EQ (kick.articulations[0].numVelocityLayers, 3);
    EXPECT_EQ (kick.articulations[0].numRoundRobins.load(), 2);
    EXPECT_EQ (soundName (kick.articulations[0].slots[2][1]), "1 Kick/Big/Kick_V3_RR2");
    EXPECT_EQ (kick.articulations[0].slots[2][1].numFrames, 100);
    EXPECT_EQ (kick.articulations[0].slots[2][1].sampleRate, 44100.0);
    // The slot array has room beyond the layers in use, and those slots stay null.
    EXPECT_EQ (kick.articulations[0].slots[3][0].sound, nullptr);

    const auto& snare = library.lanes[1];
    ASSERT_EQ (snare.articulations.size(), 3u);
    // Articulations are sorted without regard to case. By code point, Rim and Single would come
    // before drag.
    EXPECT_EQ (snare.articulations[0].name, "drag");
    EXPECT_EQ (snare.articulations[1].name, "Rim");
    EXPECT_EQ (snare.articulations[2].name, "Single");
    // The count is the highest layer written, not the number of layers that have sounds: drag has
    // layers 1 and 3 and counts 3. Code that walks the layers must expect null slots inside the
    // range.
    EXPECT_EQ (snare.articulations[0].numVelocityLayers, 3);
    EXPECT_EQ (snare.articulations[0].slots[1][0].sound, nullptr) << "layer 2 was never written";
    EXPECT_NE (snare.articulations[0].slots[2][0].sound, nullptr);
    EXPECT_EQ (snare.articulations[2].numVelocityLayers, 1);
    EXPECT_EQ (snare.articulations[2].numRoundRobins.load(), 1);

    EXPECT_TRUE (library.lanes[2].currentVariationName.isEmpty());
    EXPECT_TRUE (library.lanes[2].articulations.empty());

    for (const int lane : { 3, 4 })
        EXPECT_EQ (soundName (library.lanes[lane].articulations[0].slots[0][0]), "4 Tom/Floor A/Tom_V1_RR1");

    for (const int lane : { 7, 8, 9 })
        EXPECT_EQ (library.lanes[lane].currentVariationName, "Shaker");

    // Sounds are preloaded and read their own entry.
    const auto chunk = kick.articulations[0].slots[0][1].sound->getChunkContaining (0);
    ASSERT_NE (chunk, nullptr);
    // Slot [0][1] holds Kick_V1_RR2, the second entry written, so its samples carry content number
    // 1.
    EXPECT_EQ (chunk->buffer.getSample (0, 7), SamplePackWriter::encodedSampleAsFloat (1, 7, 0));
}

TEST_F (SampleLibrary, ReloadKeepsVariationsAndEmptyListChangesNothing)
{
    const auto kit = makeKit();
    library.loadFromPacks ({ kit });
    ASSERT_TRUE (library.loadVariation (0, "big", false));
    EXPECT_EQ (soundName (library.lanes[0].articulations[0].slots[0][0]), "1 Kick/big/Kick_V1_RR1");

    // A finished load leaves 1 here, so one half would reveal any write made by the empty load.
    library.loadProgress = 0.5f;
    library.loadFromPacks ({});
    EXPECT_EQ (library.loadProgress.load(), 0.5f);
    EXPECT_EQ (library.lanes[0].currentVariationName, "big");
    EXPECT_EQ (library.getPacks().size(), 1u);

    library.loadFromPacks ({ makeKit() });
    EXPECT_EQ (library.lanes[0].currentVariationName, "big") << "kept when the new set has it";

    // Neither name is the remembered big, so the lane takes the first in order. Digits compare as
    // characters, so 10 Inch comes before 2 Inch although it was added second.
    library.loadFromPacks ({ makePack ({ entry ("1 Kick", "2 Inch", "Kick", "", 1, 1),
                                         entry ("1 Kick", "10 Inch", "Kick", "", 1, 1) }) });
    EXPECT_EQ (library.lanes[0].currentVariationName, "10 Inch");
    // A new set replaces the old one as a whole, so a lane without entries in it is emptied and
    // does not keep its former sounds.
    EXPECT_TRUE (library.lanes[1].currentVariationName.isEmpty());

    // A pack without one usable name still counts as a load, unlike the empty list above: the
    // lanes are cleared and the progress reaches 1.
    library.loadFromPacks ({ makePack ({ "no/grammar", "x/y/z_V1" }) });
    EXPECT_EQ (library.loadProgress.load(), 1.0f);

    for (const auto& lane : library.lanes)
    {
        EXPECT_TRUE (lane.currentVariationName.isEmpty());
        EXPECT_TRUE (lane.articulations.empty());
    }
}

TEST_F (SampleLibrary, ProgressStepsLaneByLane)
{
    // Each sound made asks for the start offset: record the progress at that moment. Lanes with
    // entries each add their tenth when built (lane n: (n + 1) / 10); the end is 1.
    std::vector<float> progressWhileLoading;
    library.getSampleStartOffsetMs = [&] {
        const float progress = library.loadProgress.load();
        if (progressWhileLoading.empty() || progressWhileLoading.back() != progress)
            progressWhileLoading.push_back (progress);
        return 0;
    };

    // Starting from 1 shows that the load itself goes back to 0, the first value recorded.
    library.loadProgress = 1.0f;
    library.loadFromPacks ({ makePack ({ entry ("5 Ride", "R", "Ride", "", 1, 1), entry ("1 Kick", "K", "Kick", "", 1, 1),
                                         entry ("3 Hat", "H", "Hat", "Open", 1, 1) }) });

    // Lane 0 is built at 0 and leaves 0.1, lane 2 is built at 0.1 and leaves 0.3, lane 4 is built
    // at 0.3. The order in the pack, ride first, plays no part, and the empty lanes 1 and 3 add no
    // step.
    EXPECT_EQ (progressWhileLoading, (std::vector<float> { 0.0f, 0.1f, 0.3f }));
    EXPECT_EQ (library.loadProgress.load(), 1.0f);
}

TEST_F (SampleLibrary, VariationChosenWhileThePacksLoadIsKept)
{
    // A host restores its project while the pack still loads: a lane's variation chosen after the
    // load took the lanes' names must not be replaced by the name the lane had before.
    const auto kit = makePack ({ entry ("1 Kick", "A", "Kick", "", 1, 1), entry ("1 Kick", "B", "Kick", "", 1, 1),
                                 entry ("2 Snare", "S", "Snare", "", 1, 1) });

    library.loadVariation (0, "A", true); // no pack yet: only recorded
    library.loadVariation (1, "S", true);

    bool chosen = false;
    // The load calls this function while it works, and the false it returns lets the load run to
    // its end. Since loadVariation is called from inside, the load must hold nothing here that
    // loadVariation would wait for.
    library.loadFromPacks ({ kit }, [&] {
        if (! chosen)
        {
            chosen = true;
            library.loadVariation (0, "B", true);
            library.loadVariation (1, "Gone", true);
        }
        return false;
    });

    ASSERT_TRUE (chosen);
    EXPECT_EQ (library.lanes[0].currentVariationName, "B");
    ASSERT_EQ (library.lanes[0].articulations.size(), 1u);
    EXPECT_EQ (soundName (library.lanes[0].articulations[0].slots[0][0]), "1 Kick/B/Kick_V1_RR1");
    EXPECT_EQ (library.lanes[1].currentVariationName, "S") << "a name the packs lack still gives the first variation";
}

TEST_F (SampleLibrary, SplitSetBuildsLikeOnePack)
{
    SamplePackWriter writer;

    for (const auto* variation : { "A", "B" })
        for (int layer = 1; layer <= 2; ++layer)
            for (int rr = 1; rr <= 3; ++rr)
                writer.addEntry (entry ("3 Hat", variation, "Hat", "Closed", layer, rr), 50, 1);

    std::vector<SamplePack::Ptr> packs;

    for (const auto& file : writer.writeSplitSet (folder.getFolder(), 3))
    {
        auto pack = std::make_shared<SamplePack>();
        ASSERT_TRUE (pack->open (file));
        packs.push_back (pack);
    }

    library.loadFromPacks (packs);
    // Unlike an index, at throws on an empty list, so a failed build ends the test cleanly. The
    // reference is good until lane 2 is loaded again.
    const auto& art = library.lanes[2].articulations.at (0);
    EXPECT_EQ (library.lanes[2].currentVariationName, "A");
    EXPECT_EQ (art.numRoundRobins.load(), 3);
    EXPECT_EQ (art.numVelocityLayers, 2);

    for (int layer = 0; layer < 2; ++layer)
        for (int rr = 0; rr < 3; ++rr)
            EXPECT_EQ (soundName (art.slots[layer][rr]), entry ("3 Hat", "A", "Hat", "Closed", layer + 1, rr + 1));

    EXPECT_EQ (library.getAvailableVariations (2), (juce::StringArray { "A", "B" }));
}

TEST_F (SampleLibrary, LoadVariationResults)
{
    // Lanes run from 0 to 9, so -1 and 10 are the nearest indices outside.
    EXPECT_FALSE (library.loadVariation (-1, "Big", false));
    EXPECT_FALSE (library.loadVariation (10, "Big", false));

    // Before any pack: the name is remembered and chosen by the pack load.
    EXPECT_FALSE (library.loadVariation (0, "big", true));
    EXPECT_EQ (library.lanes[0].currentVariationName, "big");
    library.loadFromPacks ({ makeKit() });
    EXPECT_EQ (library.lanes[0].currentVariationName, "big");

    // First round robin only, then a full load of the same name reloads nothing.
    ASSERT_TRUE (library.loadVariation (0, "Big", true));
    const auto& art = library.lanes[0].articulations.at (0);
    EXPECT_EQ (art.numRoundRobins.load(), 1);
    EXPECT_EQ (art.numVelocityLayers, 3);
    // Only the first round robin of each layer is loaded and the count says 1 to match, so a
    // choice within the count does not reach this empty slot.
    EXPECT_EQ (art.slots[0][1].sound, nullptr);
    // Holding the pointer keeps the sound alive, so a newly made one could not turn up at the same
    // address and pass for it.
    const auto firstSound = art.slots[0][0].sound;
    // The name is already loaded, so the call succeeds without touching the slots, although more
    // round robins were asked for. Those come from loadRemainingRoundRobins or
    // loadRemainingRoundRobinsNow.
    EXPECT_TRUE (library.loadVariation (0, "Big", false));
    EXPECT_EQ (library.lanes[0].articulations.at (0).slots[0][0].sound, firstSound);
    EXPECT_EQ (library.lanes[0].articulations.at (0).numRoundRobins.load(), 1);

    EXPECT_FALSE (library.loadVariation (0, "BIG", false)) << "variation names match exactly";
    // A failed choice is not undone: the wanted name stays recorded, the former sounds are gone
    // and the index is -1.
    EXPECT_EQ (library.lanes[0].currentVariationName, "BIG");
    EXPECT_TRUE (library.lanes[0].articulations.empty());
    EXPECT_EQ (library.getCurrentVariationIndex (0), -1);

    ASSERT_TRUE (library.loadVariation (0, "big", false));
    EXPECT_EQ (soundName (library.lanes[0].articulations.at (0).slots[0][0]), "1 Kick/big/Kick_V1_RR1");
    EXPECT_EQ (library.getCurrentVariationIndex (0), 1);

    // Drops the lane's sounds and loads none, even though the packs do hold Big.
    library.setVariationNameOnly (0, "Big");
    EXPECT_EQ (library.lanes[0].currentVariationName, "Big");
    EXPECT_TRUE (library.lanes[0].articulations.empty());
    library.setVariationNameOnly (11, "x");

    EXPECT_TRUE (library.getAvailableVariations (-1).isEmpty());
    EXPECT_TRUE (library.getAvailableVariations (10).isEmpty());
    EXPECT_EQ (library.getCurrentVariationIndex (10), -1);
}

TEST_F (SampleLibrary, StartOffsetPreloadsFromItAndNegativeMeansZero)
{
    const auto pack = makePack ({ entry ("1 Kick", "K", "Kick", "", 1, 1) }, 20000);

    // At 44100 frames a second, 95 ms are 4189.5 frames, cut to 4189; 8192 more are preloaded,
    // which ends at 12381, well inside the 20000 frames. A negative offset counts as 0 and ends at
    // 8192.
    for (const auto& [offsetMs, preloadEnd] : { std::pair { 95, 4189 + 8192 }, std::pair { -10, 8192 }, std::pair { 0, 8192 } })
    {
        // A C++17 lambda cannot capture a structured binding by name, so the value is copied into
        // ms.
        library.getSampleStartOffsetMs = [ms = offsetMs] { return ms; };
        // Empties the lane first, so the sound found below was made in this round with this
        // round's offset.
        library.setVariationNameOnly (0, {});
        library.loadFromPacks ({ pack });
        const auto sound = library.lanes[0].articulations.at (0).slots[0][0].sound;
        ASSERT_NE (sound, nullptr);
        EXPECT_EQ (sound->getChunkContaining (0)->endFrame, preloadEnd) << offsetMs;
    }
}

TEST_F (SampleLibrary, DisplayNamesAndOrder)
{
    // Each line is a display name, a tab and a folder. Blank lines, lines starting with # after
    // any indent, and lines without a folder are skipped; blanks around a field, the carriage
    // return and a third field are dropped.
    const char* table = "# Kicks\n"
                        "Big Kick\tBig\n"
                        "\n"
                        "   \t  \n"
                        "  # indented comment\tC\n"
                        "No folder\t \n"
                        "Just one field\n"
                        "Crash Wide \t  B  \textra\r\n"
                        "Later Big\tBig\n";
    library.loadDisplayNames (table, std::strlen (table));

    EXPECT_EQ (library.displayNames.size(), 2u);
    EXPECT_EQ (library.displayNames.at ("B"), "Crash Wide");
    EXPECT_EQ (library.displayNames.at ("Big"), "Later Big");
    // Only accepted lines take a number: Big is 0, B is 1 and the second Big is 2, whatever was
    // skipped between them.
    EXPECT_EQ (library.displayOrder.at ("B"), 1);
    EXPECT_EQ (library.displayOrder.at ("Big"), 2) << "a folder listed twice takes its later line";

    juce::StringArray names { "C", "Big", "a", "B" };
    // Listed folders come first by number, B (1) before Big (2). The rest follow without regard to
    // case, so a comes before C.
    library.sortByDisplayOrder (names);
    EXPECT_EQ (names, (juce::StringArray { "B", "Big", "a", "C" }));

    library.loadFromPacks ({ makePack ({ entry ("6 Crash", "C", "Crash", "", 1, 1), entry ("6 Crash", "a", "Crash", "", 1, 1),
                                         entry ("6 Crash", "B", "Crash", "", 1, 1) }) });
    EXPECT_EQ (library.getAvailableVariations (6), (juce::StringArray { "B", "a", "C" }));
    // With no remembered name, the lane takes the first of the sorted list, so a table loaded
    // before the packs also decides the default variation.
    EXPECT_EQ (library.lanes[6].currentVariationName, "B");
    EXPECT_EQ (library.getCurrentVariationIndex (6), 0);

    library.loadDisplayNames (nullptr, 0);
    EXPECT_TRUE (library.displayNames.empty());
}

TEST_F (SampleLibrary, ReplacedPacksStayAliveForHeldSounds)
{
    library.loadFromPacks ({ makeKit() });
    const auto held = library.getSample (0, 0, 10);
    ASSERT_NE (held.sound, nullptr);
    // A weak pointer, so that the test itself does not keep the pack alive; after the reload only
    // the held sound does.
    const std::weak_ptr<const SamplePack> oldPack (held.sound->pack);

    library.loadFromPacks ({ makePack ({ entry ("1 Kick", "New", "Kick", "", 1, 1) }) });
    EXPECT_EQ (library.lanes[0].currentVariationName, "New");
    ASSERT_FALSE (oldPack.expired()) << "the playing sound still holds its pack";

    const auto chunk = held.sound->loadAndGetChunk (50);
    ASSERT_NE (chunk, nullptr);
    EXPECT_EQ (chunk->buffer.getSample (0, 50), SamplePackWriter::encodedSampleAsFloat (0, 50, 0));
}

//==============================================================================
TEST_F (SampleLibrary, PreloadTotalFollowsEveryChangeToTheLanes)
{
    // Entries of different lengths and channel counts, so that a sound counted in place of another
    // shows in the total.
    int made = 0;
    // The count runs on across calls, so no two entries have the same length: the first has 87
    // frames and 2 channels, the second 124 and 3, the third 161 and 1. It also makes each file
    // name different.
    const auto writePack = [&] (const juce::StringArray& names) {
        SamplePackWriter writer;

        for (const auto& n : names)
        {
            ++made;
            writer.addEntry (n, 50 + 37 * made, 1 + made % 3);
        }

        const auto file = folder.getFile ("sized" + juce::String (made) + ".kpak");
        EXPECT_TRUE (writer.writeTo (file));
        auto pack = std::make_shared<SamplePack>();
        EXPECT_TRUE (pack->open (file));
        return pack;
    };

    juce::StringArray kit;

    for (const auto* variation : { "Big", "Other" })
        for (int layer = 1; layer <= 2; ++layer)
            for (int rr = 1; rr <= 3; ++rr)
                kit.add (entry ("1 Kick", variation, "Kick", "", layer, rr));

    for (int rr = 1; rr <= 2; ++rr)
        kit.add (entry ("2 Snare", "Main", "Snare", "Rim", 1, rr));

    kit.add (entry ("7 Percussion", "Shaker", "Shaker", "", 1, 1));
    const auto pack = writePack (kit);

    // The same names again with other lengths: a later pack's sound replaces an earlier one's.
    const auto overlapping = writePack ({ entry ("1 Kick", "Big", "Kick", "", 1, 1), entry ("2 Snare", "Main", "Snare", "Rim", 1, 2) });
    const auto small = writePack ({ entry ("1 Kick", "Big", "Kick", "", 1, 1) });

    // Counts the bytes anew from the slots, to check the total the library keeps. A sound is added
    // for every slot that holds it, so the shaker counts in each lane that has it.
    const auto walk = [this] {
        std::int64_t bytes = 0;

        for (const auto& lane : library.lanes)
            for (const auto& articulation : lane.articulations)
                for (const auto& layer : articulation.slots)
                    for (const auto& slot : layer)
                        if (slot.sound != nullptr)
                            bytes += slot.sound->getPreloadedBytes();

        return bytes;
    };

    // The steps run in order on one library, each from the state the step before left. An ASSERT
    // in a lambda leaves only that lambda, so the totals are compared even after a failed step.
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "pack load", [&] { library.loadFromPacks ({ pack }); } },
        { "variation, first round robins", [&] { ASSERT_TRUE (library.loadVariation (0, "Other", true)); } },
        { "round robins on this thread", [&] { library.loadRemainingRoundRobinsNow(); } },
        { "variation, all round robins", [&] { ASSERT_TRUE (library.loadVariation (0, "Big", false)); } },
        { "variation the packs lack", [&] { EXPECT_FALSE (library.loadVariation (1, "Gone", true)); } },
        { "variation named only", [&] { library.setVariationNameOnly (7, "Shaker"); } },
        { "variation, first round robins again", [&] { ASSERT_TRUE (library.loadVariation (1, "Main", true)); } },
        { "round robins on the loader thread", [&] {
             library.loadRemainingRoundRobins();
             // The loader has to finish before the totals are compared, or slots could still be
             // filling between the two counts.
             ASSERT_TRUE (library.waitForRoundRobinLoader (10000));
         } },
        { "reload with overlapping packs", [&] { library.loadFromPacks ({ pack, overlapping }); } },
        { "reload with a smaller set", [&] { library.loadFromPacks ({ small }); } },
    };

    EXPECT_EQ (library.getPreloadedBytes(), 0);

    for (const auto& [what, step] : steps)
    {
        SCOPED_TRACE (what);
        step();
        // Without this, a library that had lost all its sounds would pass with 0 on both sides.
        EXPECT_GT (walk(), 0);
        EXPECT_EQ (library.getPreloadedBytes(), walk());
    }

    // The small set filled only lane 0, so emptying it must bring the total to exactly 0. Anything
    // left would belong to a sound dropped without being subtracted.
    library.setVariationNameOnly (0, {});
    EXPECT_EQ (library.getPreloadedBytes(), 0);
}
