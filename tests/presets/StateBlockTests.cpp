/*
 * Checks how a PluginProcessor writes itself into a host's state block and reads itself back from
 * one. A block is a four-byte magic, a little-endian length, one line of XML and a zero byte; the
 * helpers build such blocks, take them apart, and mark a processor so that any unwanted restore
 * shows. Tests pass a block through restore, then look at the processor's public fields, its
 * parameters and the notifications a CountingListener gathered. They cover layout, refused blocks,
 * the full round trip, clamping, preset lookup and the loading flag. The last one restores on one
 * thread while another renders audio and kit loads are requested.
 */
#include <gtest/gtest.h>

#include "support/EngineFixture.h"
#include "support/OfflineRender.h"
#include "presets/PatternXml.h"
#include "support/ScopedPresetsRoot.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The wrapper type under which these tests expect blocks to be taken. A standalone processor
// ignores them, as StandaloneIgnoresEveryBlock checks, so a restore test built on that type would
// see no change at all.
constexpr auto plugInWrapper = juce::AudioProcessor::wrapperType_VST3;

/** Counts the notifications it receives. */
struct CountingListener final : PluginProcessor::StateListener
{
    void stateChanged (PluginProcessor::StateChangeType type) override
    {
        // The lock lets a notification arrive on a different thread from the one that reads the
        // list.
        const std::lock_guard<std::mutex> g (lock);
        types.push_back (type);
    }

    // Hands out a copy made under the lock, so a test can compare it while later notifications
    // still append to the original.
    std::vector<PluginProcessor::StateChangeType> received()
    {
        const std::lock_guard<std::mutex> g (lock);
        return types;
    }

    std::mutex lock;
    std::vector<PluginProcessor::StateChangeType> types;
};

/** The framework's binary wrapper around an XML text, with the length field given. */
juce::MemoryBlock wrap (const juce::String& xml, juce::int64 lengthField = -1)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    const auto bytes = xml.toUTF8();
    const auto length = (juce::uint32) std::strlen (bytes);
    // The stream writes integers little-endian, so 0x21324356 goes out as the bytes 56 43 32 21,
    // which read as "VC2!". The length after it counts the XML bytes only, not the closing zero:
    // an empty text gives length 0 and a block of 9 bytes.
    out.writeInt (0x21324356);
    out.writeInt ((int) (lengthField < 0 ? length : (juce::uint32) lengthField));
    out.write (bytes, length);
    out.writeByte (0);
    // The stream may grow the block beyond what was written and trims it on a flush. It has to
    // happen before the return, or the block could leave with spare bytes at its end and a wrong
    // size.
    out.flush();
    return block;
}

void restore (PluginProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock stateOf (PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Gives the value in the parameter's own range, not the normalised 0 to 1 one, so "numSteps_2" can
// read 13. The id must name an existing parameter, as the returned pointer is dereferenced
// directly.
float raw (PluginProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

void setRaw (PluginProcessor& p, const char* id, float value)
{
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.parameters.getParameter (id));
    // An unknown id fails the test here, but ASSERT only returns from this helper: the calling
    // test runs on. It is also why the helper returns void.
    ASSERT_NE (param, nullptr) << id;
    // The setter takes a normalised value, so the plain one is converted through the parameter's
    // own range first.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** A processor with a hit and non-default fields that any restore would change. */
void markState (PluginProcessor& p)
{
    // A reset lane has 8 steps, so 12 here cannot survive a cleared pattern. The values must stay
    // in step with expectMarkedState, which repeats them as literals.
    p.pattern[2].lanes[4].numSteps = 12;
    p.pattern[2].lanes[4].steps[3][0].velocity = 0.5f;
    p.playbackSpeed = 1.5f;
    p.currentKitName = "Before";
    p.freeBpm = 99.0f;
}

void expectMarkedState (PluginProcessor& p)
{
    EXPECT_EQ (p.pattern[2].lanes[4].numSteps.get(), 12);
    EXPECT_EQ (p.pattern[2].lanes[4].steps[3][0].velocity.get(), 0.5f);
    EXPECT_EQ (p.playbackSpeed.get(), 1.5f);
    EXPECT_EQ (p.currentKitName.get(), "Before");
    EXPECT_EQ (p.freeBpm.get(), 99.0f);
}

// True when the pattern is as a restore without any pattern data leaves it: 8 steps in each lane,
// one substep per step, articulation 0 and default step data. It looks for a reset pattern, not
// merely a silent one, so a changed length alone makes it false.
bool patternIsEmpty (const PluginProcessor& p)
{
    for (const auto& bar : p.pattern)
        for (const auto& lane : bar.lanes)
        {
            if (lane.numSteps.get() != 8)
                return false;

            // Runs over all the steps a lane can hold rather than its numSteps, so a hit stored
            // past the lane's current length is found too.
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                if (lane.numSubsteps[step].get() != 1 || lane.articulation[step].get() != 0)
                    return false;

                for (const auto& sub : lane.steps[step])
                    if (sub != StepData())
                        return false;
            }
        }

    return true;
}

// Cuts the XML out of a block: 8 header bytes are skipped, and 9 come off the size for the header
// and the closing zero. The block must hold at least those 9 bytes, or the length turns negative.
juce::String text (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}
} // namespace

//==============================================================================
TEST (StateBlock, WrapperIsMagicLengthOneLineOfXmlAndAZeroByte)
{
    OfflineRenderer renderer { plugInWrapper };
    auto& p = renderer.getProcessor();
    // Line breaks and quotes inside an attribute have to be escaped; written as they are, they
    // would break the one-line form or end the attribute early.
    p.currentPage = "two\nlines & \"quotes\"";

    juce::MemoryBlock block (100000, true); // old contents are replaced, not appended to
    p.getStateInformation (block);

    // Header and closing zero take 9 bytes, so anything larger has some text. Stopping here also
    // keeps the size minus 9 below from wrapping round.
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = text (block);
    // A space, not a line break, stands between the XML declaration and the root element, as the
    // whole text is a single line.
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZORVState>")) << xml.substring (0, 80);
    EXPECT_FALSE (xml.containsAnyOf ("\r\n"));
    EXPECT_FALSE (xml.containsChar (0));

    auto root = juce::parseXML (xml);
    ASSERT_NE (root, nullptr);
    juce::StringArray tags;
    for (auto* child : root->getChildIterator())
        tags.add (child->getTagName());
    // The order of the sections is part of the check, so adding or moving one in the writer means
    // changing this list.
    EXPECT_EQ (tags.joinIntoString (","),
               "ZORV_PARAMS,Patterns,Swing,PlaybackSpeed,UIState,OutputRouting,KitInfo,MidiMapping");

    const auto* ui = root->getChildByName ("UIState");
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getAttributeName (0), "soundDesignLocked");
    EXPECT_EQ (ui->getAttributeName (7), "windowWidth");
    // windowWidth at 7 and laneStepType9 at 17 leave places 8 to 16 for the nine lanes before it,
    // so an attribute inserted ahead of them shifts this index.
    EXPECT_EQ (ui->getAttributeName (17), "laneStepType9");

    const auto* info = root->getChildByName ("KitInfo");
    ASSERT_NE (info, nullptr);
    // Variation and reference alternate lane by lane: lane 0 takes places 4 and 5, and lane 1
    // starts at 6.
    EXPECT_EQ (info->getAttributeName (4), "variation0");
    EXPECT_EQ (info->getAttributeName (5), "kitRef0");
    EXPECT_EQ (info->getAttributeName (6), "variation1");
}

TEST (StateBlock, WritesOnlyStepsAndSubstepsThatHoldSomething)
{
    OfflineRenderer renderer { plugInWrapper };
    auto& p = renderer.getProcessor();
    PatternXml::resetForLoad (p.pattern);
    p.pattern[0].lanes[1].steps[5][2].velocity = 0.75f;

    auto root = juce::parseXML (text (stateOf (p)));
    ASSERT_NE (root, nullptr);
    // Bars and lanes are reached by position, not by an index attribute, so this is bar 0, lane 1.
    // That works only because lanes without hits are written as well.
    const auto* lane = root->getChildByName ("Patterns")->getChildElement (0)->getChildElement (1);
    ASSERT_NE (lane, nullptr);
    ASSERT_EQ (lane->getNumChildElements(), 1);
    const auto* step = lane->getChildElement (0);
    EXPECT_EQ (step->getIntAttribute ("index"), 5);
    ASSERT_EQ (step->getNumChildElements(), 1);
    EXPECT_EQ (step->getChildElement (0)->getIntAttribute ("index"), 2);
    // Lane 0 holds nothing, yet its element is there with no children: empty steps are left out,
    // empty lanes are not.
    EXPECT_EQ (root->getChildByName ("Patterns")->getChildElement (0)->getChildElement (0)->getNumChildElements(), 0);
}

TEST (StateBlock, BadBlocksChangeNothingAndNotifyNobody)
{
    OfflineRenderer source { plugInWrapper };
    const auto good = stateOf (source.getProcessor());
    const auto* goodBytes = static_cast<const char*> (good.getData());

    // Overwrites the second 32-bit word, the length field, in a copy, so the good block stays
    // intact for the other cases. The swap keeps the field little-endian on any machine.
    auto withLength = [&] (juce::uint32 length) {
        juce::MemoryBlock b (good);
        static_cast<juce::uint32*> (b.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return b;
    };

    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';

    // Cut in the middle of the XML, with the length field still saying the full length.
    const juce::MemoryBlock cutShort (goodBytes, good.getSize() / 2);

    // Entries that put a PlaybackSpeed of 2 ahead of the trouble catch a restore that stops
    // halfway: the marked speed is 1.5, so a value applied before the text is refused would show.
    // The 300-level text is well formed and is refused for its depth alone. In the entity entry,
    // an expanded name would turn "Before" into "Other".
    const struct
    {
        const char* what;
        juce::MemoryBlock block;
    } cases[] = {
        { "8 bytes", juce::MemoryBlock (goodBytes, 8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (0) },
        { "negative length", withLength (0xffffffffu) },
        { "text cut short", cutShort },
        { "not XML", wrap ("no markup here") },
        { "entity declaration", wrap ("<!DOCTYPE ZORVState [<!ENTITY k \"Other\">]><ZORVState><KitInfo kitName=\"&k;\"/></ZORVState>") },
        { "nested too deep", wrap ("<ZORVState><PlaybackSpeed speed=\"2\"/>" + juce::String::repeatedString ("<a>", 300)
                                   + juce::String::repeatedString ("</a>", 300) + "</ZORVState>") },
        { "nested 50,000 deep", wrap ("<ZORVState>" + juce::String::repeatedString ("<a>", 50000)) },
        { "text ending in &#x", wrap ("<ZORVState><PlaybackSpeed speed=\"2\"/>&#x") },
        { "empty text", wrap ("") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh processor per case, so one block that does get through cannot spoil the checks
        // of the next.
        OfflineRenderer target { plugInWrapper };
        auto& p = target.getProcessor();
        markState (p);
        CountingListener listener;
        p.addStateListener (&listener);

        restore (p, c.block);

        expectMarkedState (p);
        EXPECT_TRUE (listener.received().empty());
        // A refused block must also give back the flag that marks a preset load in progress, since
        // a flag left set would outlast the call.
        EXPECT_FALSE (p.presetLoadInProgress.load());
        // The listener is declared after the processor and so is destroyed first; it has to be
        // removed while both still exist.
        p.removeStateListener (&listener);
    }
}

TEST (StateBlock, LengthBeyondTheBytesIsCutToTheBytesPresent)
{
    OfflineRenderer source { plugInWrapper };
    source.getProcessor().pattern[1].lanes[0].steps[0][0].velocity = 1.0f;
    juce::MemoryBlock block (stateOf (source.getProcessor()));
    // The field claims 100,000,000 bytes, far more than the block has. Unlike the zero and
    // negative lengths above, this is no reason to refuse: the text is read up to the end of the
    // real bytes.
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 100000000);

    OfflineRenderer target { plugInWrapper };
    restore (target.getProcessor(), block);
    EXPECT_EQ (target.getProcessor().pattern[1].lanes[0].steps[0][0].velocity.get(), 1.0f);
}

TEST (StateBlock, StandaloneIgnoresEveryBlock)
{
    OfflineRenderer source { plugInWrapper };
    // With an empty pattern in the block, a restore that did go through would wipe the marked hit,
    // so the check below cannot pass by accident.
    PatternXml::resetForLoad (source.getProcessor().pattern);
    const auto block = stateOf (source.getProcessor());

    OfflineRenderer standalone { juce::AudioProcessor::wrapperType_Standalone };
    auto& p = standalone.getProcessor();
    markState (p);
    CountingListener listener;
    p.addStateListener (&listener);

    restore (p, block);
    restore (p, wrap ("<ZORVState/>"));

    expectMarkedState (p);
    EXPECT_TRUE (listener.received().empty());
    p.removeStateListener (&listener);
}

TEST (StateBlock, TextThatIsNotUtf8ReadsTheSameAtAnyAddress)
{
    // Texts that are not UTF-8: UTF-16 with either byte-order mark, of units without zero bytes as
    // the text ends at the first one (no XML, so nothing is restored), and code page 1252 XML.
    const struct
    {
        const char* what;
        std::string text;
        const char* kitName; // null: nothing restored
    } cases[] = {
        { "UTF-16, little-endian", "\xff\xfe\x2d\x4e\x87\x65\x41\x42", nullptr },
        { "UTF-16, big-endian, odd length", "\xfe\xff\x4e\x2d\x65\x87\x41", nullptr },
        { "code page 1252", "<ZORVState><KitInfo kitName=\"caf\xe9\"/></ZORVState>", "caf\xc3\xa9" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Magic, length, the text and a zero byte.
        std::vector<char> block (8);
        // The header is laid out by hand, because wrap takes a juce::String and these texts must
        // keep their raw bytes. The swaps make both words little-endian whatever the machine.
        const auto magic = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0x21324356);
        const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) c.text.size());
        std::memcpy (block.data(), &magic, 4);
        std::memcpy (block.data() + 4, &length, 4);
        block.insert (block.end(), c.text.begin(), c.text.end());
        block.push_back (0);

        // The host's block at an address that is a multiple of 8, then at the odd address past it.
        std::vector<std::uint64_t> storage (block.size() / 8 + 2);

        for (const int offset : { 0, 1 })
        {
            SCOPED_TRACE (offset);
            // The storage is (size / 8 + 2) words, which is at least 9 bytes more than the block,
            // so the copy shifted by one byte still fits. For the 8-byte text the block is 17
            // bytes and the storage 4 words, or 32 bytes, of which offset 1 uses 18.
            auto* start = reinterpret_cast<char*> (storage.data()) + offset;
            std::memcpy (start, block.data(), block.size());

            OfflineRenderer target { plugInWrapper };
            auto& p = target.getProcessor();
            markState (p);
            p.setStateInformation (start, (int) block.size());

            if (c.kitName == nullptr)
            {
                expectMarkedState (p);
            }
            else
            {
                // The single byte E9 is e acute in code page 1252 and must come back as the two
                // UTF-8 bytes C3 A9.
                EXPECT_EQ (p.currentKitName.get(), juce::String::fromUTF8 (c.kitName));
                // The block has no Patterns section, yet the hit that markState set is gone: a
                // restore that goes through resets the pattern first.
                EXPECT_TRUE (patternIsEmpty (p));
            }
        }
    }
}

//==============================================================================
TEST (StateBlock, RoundTripInAPlugInHost)
{
    // Declared ahead of the processors, so it is destroyed after them and the presets root stays
    // in place for as long as they live.
    ScopedPresetsRoot root;
    OfflineRenderer source { plugInWrapper };
    auto& a = source.getProcessor();

    PatternXml::resetForLoad (a.pattern);
    // Uses the far end of the ranges: 16 steps, a hit on step 15, and substep 2, the last of
    // three.
    a.pattern[0].lanes[0].numSteps = 16;
    a.pattern[0].lanes[0].numSubsteps[15] = 3;
    a.pattern[0].lanes[0].steps[15][2].velocity = 0.25f;
    // Compared with == after the trip, so the text must carry enough digits to give back exactly
    // the same float.
    a.pattern[0].lanes[0].steps[15][2].feel = -0.3300000429153442f;
    // An articulation on a step without any hit. The step still holds something and must be
    // written, or the value is lost.
    a.pattern[7].lanes[2].articulation[2] = 3;
    a.pattern[7].lanes[1].articulation[4] = 2;
    a.pattern[7].lanes[1].steps[4][0].tune = 0.1f;
    // Only the spread is set, on a substep beyond the step's count of one. It differs from default
    // step data, so it has to be saved although its velocity is zero.
    a.pattern[3].lanes[5].steps[0][3].spread = -1.0f;

    a.currentBar = 5;
    a.currentPage = "beatmaker";
    a.selectedDrumLane = 7;
    setRaw (a, "swing", 0.4f);
    a.swingDivision = 1;
    a.playbackSpeed = 0.75f;
    a.soundDesignLocked = true;
    a.kitLocked = true;
    a.micLinkEnabled = true;
    // Inside a host a missing syncMode reads as on, so off is the value that shows it was stored.
    a.syncMode = false;
    a.freeBpm = 133.5f;
    a.modwheel = 0.25f;
    a.pitchwheel = -0.5f;
    a.windowWidth = 1234;
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        a.laneStepType[lane] = lane % 4;
        // Runs from output 9 for lane 0 down to output 0 for lane 9, so swapped lanes or a lost
        // attribute would show.
        a.outputRouting[(size_t) lane] = 9 - lane;
    }

    a.currentKitName = "Gone Kit (missing)";
    a.currentBeatName = "Gone <Beat> & \"more\"";
    // The reference list below survives only while this flag is set. With it clear, a restore
    // takes the reference from the loaded variations instead, as
    // KitReferenceFollowsTheRestoredModifiedFlag checks.
    a.kitModified = true;
    a.beatModified = true;
    // The gaps matter: an empty entry must come back empty and in its place, so that "R9" stays
    // with lane 9.
    a.kitReferenceVariations = { "R0", "R1", "", "R3", "", "", "", "", "", "R9" };
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        a.sampleManager.loadVariation (lane, "V" + juce::String (lane), true); // names only: no pack

    setRaw (a, "punch_3", 0.2f);
    setRaw (a, "masterVolume", 0.3f);
    setRaw (a, "numSteps_2", 13.0f);
    setRaw (a, "mute_6", 1.0f);
    a.midiMapping.slots[4].note = 77;
    a.midiMapping.name = "My Pads";

    const auto block = stateOf (a);

    OfflineRenderer target { plugInWrapper };
    auto& b = target.getProcessor();
    CountingListener listener;
    b.addStateListener (&listener);
    restore (b, block);
    b.removeStateListener (&listener);

    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            const auto& x = a.pattern[bar].lanes[lane];
            const auto& y = b.pattern[bar].lanes[lane];
            // ASSERT rather than EXPECT, so a broken pattern stops at the first difference instead
            // of reporting every bar, lane and step.
            ASSERT_EQ (x.numSteps.get(), y.numSteps.get()) << bar << " " << lane;
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                ASSERT_EQ (x.numSubsteps[step].get(), y.numSubsteps[step].get());
                ASSERT_EQ (x.articulation[step].get(), y.articulation[step].get());
                for (int s = 0; s < DrumConstants::MAX_SUBSTEPS; ++s)
                    ASSERT_TRUE (x.steps[step][s] == y.steps[step][s]) << bar << " " << lane << " " << step << " " << s;
            }
        }

    EXPECT_EQ (b.currentBar.get(), 5);
    EXPECT_EQ (b.currentPage.get(), a.currentPage.get());
    EXPECT_EQ (b.selectedDrumLane.load(), 7);
    EXPECT_FLOAT_EQ (raw (b, "swing"), 0.4f);
    EXPECT_EQ (b.swingDivision.get(), 1);
    EXPECT_EQ (b.playbackSpeed.get(), 0.75f);
    EXPECT_TRUE (b.soundDesignLocked.load());
    EXPECT_TRUE (b.kitLocked.load());
    EXPECT_TRUE (b.micLinkEnabled.load());
    EXPECT_FALSE (b.syncMode.load());
    EXPECT_EQ (b.freeBpm.get(), 133.5f);
    EXPECT_EQ (b.modwheel.get(), 0.25f);
    EXPECT_EQ (b.pitchwheel.get(), -0.5f);
    EXPECT_EQ (b.windowWidth.load(), 1234);
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        EXPECT_EQ (b.laneStepType[lane].get(), lane % 4);
        EXPECT_EQ (b.outputRouting[(size_t) lane].load(), 9 - lane);
        EXPECT_EQ (b.sampleManager.getCurrentVariationName (lane), "V" + juce::String (lane));
    }

    EXPECT_EQ (b.currentKitName.get(), "Gone Kit (missing)");
    // No file has this name, so the file is empty while the name itself is kept and still shows
    // which kit the state was made with.
    EXPECT_EQ (b.currentKitFile.get(), juce::File());
    EXPECT_EQ (b.currentBeatName.get(), "Gone <Beat> & \"more\"");
    EXPECT_TRUE (b.kitModified.load());
    EXPECT_TRUE (b.beatModified.load());
    EXPECT_TRUE (b.kitReferenceVariations.get() == a.kitReferenceVariations.get());

    // Compares each parameter without listing ids, so a newly added one is covered as well. The
    // two fixed values after the loop guard against both processors merely sharing their defaults.
    for (auto* param : b.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (raw (a, ranged->paramID.toRawUTF8()), raw (b, ranged->paramID.toRawUTF8())) << ranged->paramID;
    }
    EXPECT_FLOAT_EQ (raw (b, "punch_3"), 0.2f);
    EXPECT_EQ (raw (b, "numSteps_2"), 13.0f);

    EXPECT_EQ (b.midiMapping.name, "My Pads");
    EXPECT_EQ (b.midiMapping.slots[4].note.load(), 77);

    EXPECT_FALSE (b.presetLoadInProgress.load());
    EXPECT_FALSE (b.isLoading.load());
    // A whole restore gives one notification of type everything, not one per section; a second one
    // would fail the comparison.
    EXPECT_EQ (listener.received(), std::vector<PluginProcessor::StateChangeType> { PluginProcessor::StateChangeType::everything });
}

TEST (StateBlock, NamesAreLookedUpAgainInTheirFolders)
{
    ScopedPresetsRoot root;
    const auto kits = root.getFolder().getChildFile ("Kits");
    const auto beats = root.getFolder().getChildFile ("Beats");
    const auto heavy = kits.getChildFile ("Rock/Heavy.kit");
    const auto groove = beats.getChildFile ("Funk/Groove.beat");
    ASSERT_TRUE (heavy.getParentDirectory().createDirectory());
    ASSERT_TRUE (groove.getParentDirectory().createDirectory());
    ASSERT_TRUE (heavy.replaceWithText ("<Kit name=\"Heavy\"/>"));
    ASSERT_TRUE (groove.replaceWithText ("<Beat name=\"Groove\"/>"));
    // Outside the presets folders: a name must never reach it.
    ASSERT_TRUE (root.getFolder().getChildFile ("Escape.kit").replaceWithText ("<Kit/>"));

    // A name that is found is rewritten as its path inside the folder, so "Heavy" comes back as
    // "Rock/Heavy". One that is not found stays as stored, with an empty file. "../Escape" would
    // reach an existing file if the path were resolved, so its empty result shows that the lookup
    // stayed inside the folder.
    const struct
    {
        const char* kitName;
        const char* beatName;
        juce::String expectedKit, expectedBeat;
        juce::File expectedKitFile, expectedBeatFile;
    } cases[] = {
        { "Heavy", "Groove", "Rock/Heavy", "Funk/Groove", heavy, groove }, // moved: found by base name
        { "Rock/Heavy", "Funk/Groove", "Rock/Heavy", "Funk/Groove", heavy, groove },
        { "Old (missing)", "Nowhere", "Old (missing)", "Nowhere", {}, {} },
        { "../Escape", "", "../Escape", "", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kitName);
        OfflineRenderer target { plugInWrapper };
        auto& p = target.getProcessor();
        restore (p, wrap (juce::String ("<ZORVState><KitInfo kitName=\"") + c.kitName + "\" beatName=\"" + c.beatName
                          + "\"/></ZORVState>"));
        EXPECT_EQ (p.currentKitName.get(), c.expectedKit);
        EXPECT_EQ (p.currentBeatName.get(), c.expectedBeat);
        EXPECT_EQ (p.currentKitFile.get(), c.expectedKitFile);
        EXPECT_EQ (p.currentBeatFile.get(), c.expectedBeatFile);
    }
}

//==============================================================================
TEST (StateBlock, RestoredValuesStayWithinTheirRanges)
{
    using Check = std::function<void (PluginProcessor&)>;

    // The return type is spelled out because a plain lambda would return the lane by value, and
    // the checks would then look at a copy.
    auto lane0 = [] (PluginProcessor& p) -> LanePattern& { return p.pattern[0].lanes[0]; };
    const int kickArticulations = DrumConstants::NUM_LANE_ARTICULATIONS[0];

    // Numbers outside a range go to its nearest end, NaN and infinity fall back to a default, and
    // steps or substeps with an index outside the pattern are dropped rather than moved to the
    // last valid one.
    const struct
    {
        const char* xml;
        Check check;
    } cases[] = {
        { "<Patterns><Bar index='0'><Lane index='0' numSteps='40'/></Bar></Patterns>",
          [&] (PluginProcessor& p) { EXPECT_EQ (lane0 (p).numSteps.get(), 16); } },
        { "<Patterns><Bar index='0'><Lane index='0' numSteps='0'/></Bar></Patterns>",
          [&] (PluginProcessor& p) { EXPECT_EQ (lane0 (p).numSteps.get(), 1); } },
        { "<Patterns><Bar index='0'><Lane index='0'><Step index='2' numSubsteps='9' articulation='99'/></Lane></Bar></Patterns>",
          [&] (PluginProcessor& p) {
              EXPECT_EQ (lane0 (p).numSubsteps[2].get(), 4);
              // Articulations count from 0, so 99 ends at the lane's count minus one.
              EXPECT_EQ (lane0 (p).articulation[2].get(), kickArticulations - 1);
          } },
        { "<Patterns><Bar index='0'><Lane index='0'><Step index='1'><Substep index='0' velocity='2' feel='-3' spread='nan' tune='inf'/></Step></Lane></Bar></Patterns>",
          [&] (PluginProcessor& p) {
              const auto& s = lane0 (p).steps[1][0];
              EXPECT_EQ (s.velocity.get(), 1.0f);
              EXPECT_EQ (s.feel.get(), -1.0f);
              // Clamping cannot settle a NaN and would turn infinity into an extreme, so both
              // become 0 here, unlike the velocity of 2 and the feel of -3, which go to 1 and -1.
              EXPECT_EQ (s.spread.get(), 0.0f);
              EXPECT_EQ (s.tune.get(), 0.0f);
          } },
        { "<Patterns><Bar index='0'><Lane index='0'><Step index='16' numSubsteps='3'/><Step index='3'><Substep index='4' velocity='1'/></Step></Lane></Bar></Patterns>",
          [] (PluginProcessor& p) { EXPECT_TRUE (patternIsEmpty (p)); } },
        { "<Patterns currentBar='9' selectedDrumLane='12'/>",
          [] (PluginProcessor& p) {
              // Bars and lanes count from 0, so 9 becomes 7, the last of eight bars, and 12
              // becomes 9, the last of ten lanes.
              EXPECT_EQ (p.currentBar.get(), 7);
              EXPECT_EQ (p.selectedDrumLane.load(), 9);
          } },
        { "<Patterns currentBar='-4' selectedDrumLane='-3'/>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (p.currentBar.get(), 0);
              EXPECT_EQ (p.selectedDrumLane.load(), 0);
          } },
        { "<PlaybackSpeed speed='3'/>", [] (PluginProcessor& p) { EXPECT_EQ (p.playbackSpeed.get(), 2.0f); } },
        { "<PlaybackSpeed speed='0.1'/>", [] (PluginProcessor& p) { EXPECT_EQ (p.playbackSpeed.get(), 0.5f); } },
        { "<PlaybackSpeed speed='nan'/>", [] (PluginProcessor& p) { EXPECT_EQ (p.playbackSpeed.get(), 1.0f); } },
        { "<Swing amount='3' division='7'/>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (raw (p, "swing"), 1.0f);
              EXPECT_EQ (p.swingDivision.get(), 3);
          } },
        { "<Swing amount='nan' division='-1'/>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (raw (p, "swing"), 0.0f);
              EXPECT_EQ (p.swingDivision.get(), 0);
          } },
        { "<UIState freeBpm='5' modwheel='4' pitchwheel='-9' windowWidth='100' laneStepType0='7' laneStepType1='-2'/>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (p.freeBpm.get(), 10.0f);
              EXPECT_EQ (p.modwheel.get(), 1.0f);
              EXPECT_EQ (p.pitchwheel.get(), -1.0f);
              // A positive width below the minimum is raised to 600, while a negative one, as in a
              // later case, becomes -1 rather than 600.
              EXPECT_EQ (p.windowWidth.load(), 600);
              EXPECT_EQ (p.laneStepType[0].get(), 3);
              EXPECT_EQ (p.laneStepType[1].get(), 0);
          } },
        { "<UIState freeBpm='2000' windowWidth='5000'/>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (p.freeBpm.get(), 960.0f);
              EXPECT_EQ (p.windowWidth.load(), 3000);
              EXPECT_TRUE (p.syncMode.load()); // absent: on inside a host
          } },
        { "<UIState windowWidth='-7' freeBpm='inf'/>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (p.windowWidth.load(), -1);
              // Infinity is not taken as a very high tempo, which would give 960; it falls back to
              // 120.
              EXPECT_EQ (p.freeBpm.get(), 120.0f);
          } },
        { "<OutputRouting lane0='-2' lane1='12' lane2='4'/>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (p.outputRouting[0].load(), 0);
              EXPECT_EQ (p.outputRouting[1].load(), 9);
              EXPECT_EQ (p.outputRouting[2].load(), 4);
              EXPECT_EQ (p.outputRouting[3].load(), 0); // absent: main output
          } },
        { "<ZORV_PARAMS><PARAM id='punch_1' value='nan'/><PARAM id='masterTune' value='inf'/><PARAM id='grit_1' value='0.25'/></ZORV_PARAMS>",
          [] (PluginProcessor& p) {
              // getDefaultValue is normalised, so it is converted to the parameter's own range
              // before it is compared with the raw value.
              EXPECT_EQ (raw (p, "punch_1"), p.parameters.getParameterRange ("punch_1").convertFrom0to1 (
                                                 p.parameters.getParameter ("punch_1")->getDefaultValue()));
              EXPECT_TRUE (std::isfinite (raw (p, "masterTune")));
              EXPECT_EQ (raw (p, "grit_1"), 0.25f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        OfflineRenderer target { plugInWrapper };
        auto& p = target.getProcessor();
        p.pattern[4].lanes[4].steps[0][0].velocity = 1.0f; // any restore clears the pattern
        restore (p, wrap (juce::String ("<ZORVState>") + c.xml + "</ZORVState>"));
        // Shows that the block was really taken; a refused one would leave the hit, and some
        // checks could then pass on untouched defaults.
        EXPECT_EQ (p.pattern[4].lanes[4].steps[0][0].velocity.get(), 0.0f);
        c.check (p);
    }
}

TEST (StateBlock, ValuesFromAFixedSetAreCheckedAndNothingElseRidesAlong)
{
    // A host block may carry anything: what is not one of the values an attribute can take is
    // refused or reset, so it is not written into every later block.
    const auto huge = juce::String::repeatedString ("x", 4 * 1024 * 1024);
    // Still the number 0.25, but with four million zeros behind it: the value must be used without
    // its text being kept.
    const auto hugeNumber = "0.25" + juce::String::repeatedString ("0", 4 * 1024 * 1024);

    // The size of an untouched processor's block is the yardstick. Further down, a restored
    // processor may exceed it by less than 1 KB, while the texts used here are 4 MB long.
    juce::int64 usualSize = 0;
    {
        OfflineRenderer fresh { plugInWrapper };
        usualSize = (juce::int64) stateOf (fresh.getProcessor()).getSize();
    }

    const auto defaultOf = [] (PluginProcessor& p, const char* id) {
        return p.parameters.getParameterRange (id).convertFrom0to1 (p.parameters.getParameter (id)->getDefaultValue());
    };

    using Check = std::function<void (PluginProcessor&)>;
    const auto page = [] (const char* expected) -> Check {
        // Captures the pointer by value, because the parameter of the outer lambda is gone by the
        // time the check runs.
        return [expected] (PluginProcessor& p) { EXPECT_EQ (p.currentPage.get(), expected); };
    };

    const struct
    {
        juce::String what, xml;
        Check check;
    } cases[] = {
        { "a huge page name", "<Patterns currentPage='" + huge + "'/>", page ("home") },
        { "a page that is no tab", "<Patterns currentPage='midi_mapping'/>", page ("home") },
        { "a page in another letter case", "<Patterns currentPage='Beatmaker'/>", page ("home") },
        { "an empty page name", "<Patterns currentPage=''/>", page ("home") },
        { "the beatmaker page", "<Patterns currentPage='beatmaker'/>", page ("beatmaker") },
        { "a parameter that does not exist", "<ZORV_PARAMS><PARAM id='" + huge + "' value='1'/><PARAM id='grit_1' value='0.25'/></ZORV_PARAMS>",
          [] (PluginProcessor& p) { EXPECT_EQ (raw (p, "grit_1"), 0.25f); } },
        { "an attribute a parameter does not have", "<ZORV_PARAMS><PARAM id='grit_1' value='0.25' note='" + huge + "'/></ZORV_PARAMS>",
          [] (PluginProcessor& p) { EXPECT_EQ (raw (p, "grit_1"), 0.25f); } },
        { "an attribute and a child of the parameter tree", "<ZORV_PARAMS note='" + huge + "'><Extra note='" + huge + "'/></ZORV_PARAMS>",
          [&] (PluginProcessor& p) { EXPECT_EQ (raw (p, "grit_1"), defaultOf (p, "grit_1")); } },
        { "a value with a huge text", "<ZORV_PARAMS><PARAM id='grit_1' value='" + hugeNumber + "'/></ZORV_PARAMS>",
          [] (PluginProcessor& p) { EXPECT_EQ (raw (p, "grit_1"), 0.25f); } },
        { "names too long to name anything",
          "<KitInfo kitName='" + huge + "' beatName='" + huge + "' variation3='" + huge + "' kitRef3='" + huge
              + "' kitModified='1'/><MidiMapping name='" + huge + "'><Slot id='kick' note='40'/></MidiMapping>",
          [] (PluginProcessor& p) {
              EXPECT_EQ (p.currentKitName.get(), "");
              EXPECT_EQ (p.currentBeatName.get(), "");
              EXPECT_EQ (p.sampleManager.getCurrentVariationName (3).length(), 0);
              EXPECT_EQ (p.kitReferenceVariations.get()[3], "");
              EXPECT_EQ (p.midiMapping.name.get(), "Untitled");
              // A refused mapping name does not take the slots with it: the note beside it is
              // still read.
              EXPECT_EQ (p.midiMapping.slots[(size_t) p.midiMapping.getSlotIndexForId ("kick")].note.load(), 40);
          } },
        { "a parameter given twice: the last one, as the framework takes it",
          "<ZORV_PARAMS><PARAM id='grit_1' value='0.25'/><PARAM id='grit_1' value='0.5'/></ZORV_PARAMS>",
          [] (PluginProcessor& p) { EXPECT_EQ (raw (p, "grit_1"), 0.5f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OfflineRenderer target { plugInWrapper };
        auto& p = target.getProcessor();
        p.currentPage = "beatmaker"; // a restore that has the attribute sets the page either way
        restore (p, wrap ("<ZORVState>" + c.xml + "</ZORVState>"));
        c.check (p);

        const auto next = stateOf (p);
        EXPECT_LT ((juce::int64) next.getSize(), usualSize + 1024) << "the next block carries the hostile text along";

        for (auto* param : p.getParameters())
            EXPECT_TRUE (std::isfinite (param->getValue()));
    }
}

TEST (StateBlock, SectionNamesCompareExactly)
{
    // Each section in another letter case is not that section; the exact one after it is.
    OfflineRenderer target { plugInWrapper };
    auto& p = target.getProcessor();
    markState (p);
    p.syncMode = false;

    // Each misspelled section carries a value that would show if it were read: bar 5, swing
    // division 0, speed 0.5, tempo 200, output 3, kit "Other". Only the exact Patterns section
    // counts, so the bar is 2.
    restore (p, wrap ("<ZORVState>"
                      "<zorv_params><PARAM id='grit_1' value='0.25'/></zorv_params>"
                      "<patterns currentBar='5'/><Patterns currentBar='2'/>"
                      "<swing division='0'/><playbackspeed speed='0.5'/><UISTATE freeBpm='200' syncMode='1'/>"
                      "<outputRouting lane0='3'/><kitinfo kitName='Other'/>"
                      "</ZORVState>"));

    EXPECT_EQ (p.currentBar.get(), 2);
    EXPECT_EQ (raw (p, "grit_1"), p.parameters.getParameterRange ("grit_1").convertFrom0to1 (
                                      p.parameters.getParameter ("grit_1")->getDefaultValue()));
    EXPECT_EQ (p.swingDivision.get(), 2);
    // A missing section leaves the marked speed alone, and the same goes for the tempo, the sync
    // mode and the kit name. Parameters and output routing are different: without their sections
    // they stand at default and at 0.
    EXPECT_EQ (p.playbackSpeed.get(), 1.5f);
    EXPECT_EQ (p.freeBpm.get(), 99.0f);
    EXPECT_FALSE (p.syncMode.load());
    EXPECT_EQ (p.outputRouting[0].load(), 0);
    EXPECT_EQ (p.currentKitName.get(), "Before");
}

TEST (StateBlock, KitReferenceFollowsTheRestoredModifiedFlag)
{
    // The percent sign is a placeholder that the loop replaces with 1 or 0.
    const char* const xml = "<ZORVState><KitInfo kitModified='%' variation0='Alpha' kitRef0='Other' kitRef1='Beta'/></ZORVState>";

    for (const bool modified : { false, true })
    {
        SCOPED_TRACE (modified);
        OfflineRenderer target { plugInWrapper };
        auto& p = target.getProcessor();
        restore (p, wrap (juce::String (xml).replace ("%", modified ? "1" : "0")));

        const auto reference = p.kitReferenceVariations.get();
        EXPECT_EQ (p.sampleManager.getCurrentVariationName (0), "Alpha");
        // A modified kit keeps the stored reference, "Other", so the difference from the loaded
        // "Alpha" remains. For an unmodified kit the reference is whatever is loaded now, and the
        // stored references are ignored.
        EXPECT_EQ (reference[0], modified ? "Other" : "Alpha");
        EXPECT_EQ (reference[1], modified ? "Beta" : p.sampleManager.getCurrentVariationName (1));
        EXPECT_EQ (p.kitModified.load(), modified);
    }
}

TEST (StateBlock, ImpulseNameWinsButTheBeatReferenceKeepsTheStoredIndex)
{
    OfflineRenderer target { plugInWrapper };
    auto& p = target.getProcessor();
    // Entry 3 is used below, and it must differ from the stored index 1 for the two to be told
    // apart.
    ASSERT_GE (p.irList.size(), 4u);

    const auto block = [&] (const juce::String& irName) {
        return wrap ("<ZORVState><ZORV_PARAMS><PARAM id='reverbType' value='1'/></ZORV_PARAMS>"
                     "<KitInfo beatModified='0' reverbIRName='"
                     + irName + "'/></ZORVState>");
    };

    restore (p, block (p.irList[3].displayName));
    EXPECT_EQ (raw (p, "reverbType"), 3.0f);
    // The name moved the parameter to 3, but the reference still holds the stored index 1. The
    // next check therefore finds a difference and marks the beat as modified, although the block
    // said beatModified 0.
    EXPECT_EQ (p.beatReference.reverbType, 1.0f);
    p.checkBeatModified();
    EXPECT_TRUE (p.beatModified.load());

    restore (p, block ("No Such Room"));
    // A name that is not in the list changes nothing, so the stored index 1 stands.
    EXPECT_EQ (raw (p, "reverbType"), 1.0f);
}

TEST (StateBlock, RestoreHoldsHitsBackOnlyWhileItRuns)
{
    OfflineRenderer target { plugInWrapper };
    auto& p = target.getProcessor();
    const auto block = wrap ("<ZORVState><ZORV_PARAMS><PARAM id='punch_1' value='0.125'/></ZORV_PARAMS></ZORVState>");

    // Seen from inside the restore: the parameter tree is applied first.
    struct FlagProbe final : juce::AudioProcessorValueTreeState::Listener
    {
        explicit FlagProbe (PluginProcessor& processor) : p (processor) {}
        // Called while the restore is setting parameters, which makes it the one place in this
        // test that sees the flag during the call.
        void parameterChanged (const juce::String&, float) override { loadingSeen.push_back (p.isLoading.load()); }
        PluginProcessor& p;
        std::vector<bool> loadingSeen;
    } probe (p);

    p.parameters.addParameterListener ("punch_1", &probe);
    // The value has to differ from the current one, or no change is reported and the probe records
    // nothing. One entry is expected, for one change.
    restore (p, block);
    p.parameters.removeParameterListener ("punch_1", &probe);
    EXPECT_EQ (probe.loadingSeen, std::vector<bool> { true });
    EXPECT_FALSE (p.isLoading.load());

    // A load that is running keeps its flag: it clears it itself.
    p.isLoading = true;
    restore (p, block);
    EXPECT_TRUE (p.isLoading.load());
    p.isLoading = false;
}

//==============================================================================
TEST (StateBlockStress, RestoresAndKitLoadsWhileTheAudioThreadPlays)
{
    ScopedPresetsRoot root;
    ASSERT_TRUE (root.getFolder().getChildFile ("Kits").createDirectory());
    ASSERT_TRUE (root.getFolder().getChildFile ("Kits/Two.kit").replaceWithText ("<Kit><Lane index='1' variation='Test'/></Kit>"));

    EngineFixture fixture { 48000.0, 256, plugInWrapper };
    fixture.loadKit();
    auto& p = fixture.processor();
    p.syncMode = false;

    // Two states with different patterns, routing and lane variations.
    std::vector<juce::MemoryBlock> blocks;
    for (int variant = 0; variant < 2; ++variant)
    {
        PatternXml::resetForLoad (p.pattern);
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            // Variant 0 fills 16 steps with up to 4 substeps; variant 1 has 3 steps and puts its
            // hits on every second step, in substep 1. Each restore thus changes lane lengths
            // under the playing audio thread.
            p.pattern[0].lanes[lane].numSteps = variant == 0 ? 16 : 3;
            p.pattern[0].lanes[lane].numSubsteps[1] = variant == 0 ? 4 : 1;
            for (int step = 0; step < 16; step += 1 + variant)
                p.pattern[0].lanes[lane].steps[step][variant].velocity = 1.0f;
            // Sends all lanes to output 0 in the first state and lane n to output n in the second,
            // so the routing changes during playback as well.
            p.outputRouting[(size_t) lane] = variant * lane;
        }
        p.playbackSpeed = variant == 0 ? 2.0f : 0.5f;
        p.sampleManager.setVariationNameOnly (2, variant == 0 ? "Test" : "Other");
        blocks.push_back (stateOf (p));
    }

    p.playRequestBar = 0;
    std::atomic<bool> done { false };

    // From here until both joins, an early return such as a failing ASSERT would destroy a
    // joinable thread and end the whole test program, so such checks wait until after the joins.
    std::thread audio ([&] {
        while (! done.load())
            fixture.getRenderer().renderBlock (256);
    });

    std::thread host ([&] {
        for (int i = 0; i < 40; ++i)
            restore (p, blocks[(size_t) i % 2]);
    });

    // The message thread asks for kits meanwhile; refused while a load or a restore holds the flag.
    for (int i = 0; i < 20; ++i)
    {
        p.loadKitAsync ("Two");
        juce::Thread::sleep (2);
    }

    // The host thread is joined before the audio thread is told to stop, so that all 40 restores
    // run against live rendering.
    host.join();
    done = true;
    audio.join();

    // Both threads have ended, so the pattern is no longer being rendered or restored while it is
    // read. A lane length outside 1 to 16 would mean that a restore left a damaged value behind.
    for (const auto& bar : p.pattern)
        for (const auto& lane : bar.lanes)
            ASSERT_TRUE (lane.numSteps.get() >= 1 && lane.numSteps.get() <= 16);

    // A kit load accepted near the end may still be running after the joins, so it gets up to 10
    // seconds before a flag that is still set counts as a failure.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (p.isLoading.load() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    EXPECT_FALSE (p.isLoading.load());
    EXPECT_FALSE (p.presetLoadInProgress.load());
}
