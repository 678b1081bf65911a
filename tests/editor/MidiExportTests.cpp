// A bar dragged out of the window: the MIDI file it becomes (read back with the framework's reader),
// its name and replacement, and the failures that must start no drag.
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/ProcessorTestAccess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TempFolder.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace
{
using Content = EditorFixture::Content;

/** One exported note as the file holds it. */
struct Note
{
    // Start and end are in ticks from the bar's start. The expected lists rely on this field
    // order: { 960, 36, 63, 1440 } is note 36 at velocity 63, from tick 960 to tick 1440.
    int on, note, velocity, off;

    bool operator== (const Note& o) const { return on == o.on && note == o.note && velocity == o.velocity && off == o.off; }
};

// gtest finds this through the type's namespace, so a failed comparison of two vectors prints
// readable notes instead of raw bytes.
std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "{" << n.on << ", " << n.note << ", " << n.velocity << ", " << n.off << "}";
}

/** Reads the bytes as a Standard MIDI File: format 0, one track, 960 ticks per quarter; every
    note-on is channel 1 and paired with a 0x80 note-off of velocity 0. Empty on any fault. */
std::vector<Note> readNotes (const juce::MemoryBlock& bytes)
{
    std::vector<Note> notes;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    // The size test has to come first: 14 bytes is a whole header chunk, and data[9] is read from
    // it. The format is a big-endian 16-bit number at bytes 8 and 9, so its low byte sits at 9.
    if (bytes.getSize() < 14 || juce::String::fromUTF8 ((const char*) data, 4) != "MThd" || data[9] != 0)
    {
        ADD_FAILURE() << "not a format 0 file";
        return notes;
    }

    // With false the stream reads the caller's bytes in place, so they must outlive it.
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;

    // With false the reader adds no note-offs of its own, so one missing from the file still shows
    // up as a failure below.
    if (! file.readFrom (in, false))
    {
        ADD_FAILURE() << "the reader refused the file";
        return notes;
    }

    EXPECT_EQ (file.getTimeFormat(), 960);

    if (file.getNumTracks() != 1)
    {
        ADD_FAILURE() << file.getNumTracks() << " tracks";
        return notes;
    }

    // A copy, because the file hands out its track as const and pairing the notes changes the
    // sequence.
    juce::MidiMessageSequence track (*file.getTrack (0));
    track.updateMatchedPairs();

    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto* event = track.getEventPointer (i);
        const auto& m = event->message;

        if (m.isMetaEvent())
        {
            EXPECT_TRUE (m.isEndOfTrackMetaEvent()) << "no tempo, signature or name events";
            continue;
        }

        // Note-offs are passed over here and reached through the note-on they are paired with.
        if (! m.isNoteOn())
            continue;

        EXPECT_EQ (m.getChannel(), 1);
        const auto* off = event->noteOffObject;

        // isNoteOff (false) rejects a note-on of velocity 0, which MIDI also lets stand for a
        // note-off, so only a real 0x80 message passes.
        if (off == nullptr || ! off->message.isNoteOff (false) || off->message.getVelocity() != 0)
        {
            ADD_FAILURE() << "a note-on without its note-off";
            continue;
        }

        // The timestamps are still ticks, since nothing here has converted the file to seconds.
        notes.push_back ({ (int) m.getTimeStamp(), m.getNoteNumber(), m.getVelocity(), (int) off->message.getTimeStamp() });
    }

    return notes;
}

// Sets the first substep of the listed steps and leaves the others as they were, so a second call
// adds hits: { 0 } and then { 2 } gives a bar with both.
void setSteps (LanePattern& lane, int steps, std::initializer_list<int> on, float velocity = 1.0f)
{
    lane.numSteps.set (steps);

    for (int step : on)
        lane.steps[step][0].velocity.set (velocity);
}

// Finds the first slot below FIRST_MEASURE_SLOT that plays this articulation of this lane. The
// result is an index only when it is not -1.
int slotFor (const MidiMapping& mapping, int lane, int articulation)
{
    for (int slot = 0; slot < MidiMapping::FIRST_MEASURE_SLOT; ++slot)
        if (mapping.slots[slot].lane == lane && mapping.slots[slot].articulation == articulation)
            return slot;

    return -1;
}

/** What lstat says of a path (all zero when there is nothing there). */
struct stat entryInfo (const juce::File& file)
{
    struct stat info = {};
    // lstat describes a link itself, not what it points to, which is how the tests tell a replaced
    // link from a followed one. A failed call leaves a mode of 0, which S_ISREG rejects.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        info = {};
    return info;
}

/** Where a test may move the export folder aside. */
juce::File movedAside (const juce::File& folder) { return folder.getSiblingFile (folder.getFileName() + "-moved"); }

// Shared set-up: an editor on an empty bar, a private export folder, and a drag hook that records
// drags in place of the platform. Tests set hits through `p`, export through dragOut() or
// `access`, and look at `drag` and `folder` afterwards.
class MidiExport : public ::testing::Test
{
protected:
    // The members are built before this body runs, so `drag` is given the folder's path before the
    // mkdir below. Mode 0700 leaves group and others no access, the state that the folder failure
    // cases then break.
    MidiExport()
    {
        // It stands for the user's private folder, and is checked as that one is.
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
        // The expected lists name every note in the file, so bar 0 has to start without hits.
        p.pattern[0].reset();
    }

    ~MidiExport() override
    {
        folder.deleteRecursively();
        // One failure case moves the real folder here and leaves a link in its place. Deleting the
        // link does not delete what it points to, so the moved folder needs its own call.
        movedAside (folder).deleteRecursively();
    }

    /** Drags the MIDI handle as the user does; the notes of the file the drag carried. */
    std::vector<Note> dragOut()
    {
        auto& handle = f.element ("midi_drag");
        WidgetHarness::Mouse mouse (handle);
        // Counted before the gesture, so a test may drag several times and each call still demands
        // exactly one new drag.
        const auto before = drag.drags.size();
        mouse.down (4.0f, 4.0f);
        mouse.drag (30.0f, 4.0f);
        mouse.up (30.0f, 4.0f);

        if (drag.drags.size() != before + 1)
        {
            ADD_FAILURE() << "drags started: " << drag.drags.size() - before;
            return {};
        }

        // Compares the file as it stands after the button is released with the bytes recorded for
        // the drag, so a file changed or removed in between is noticed.
        EXPECT_EQ (bytesOf (juce::File (drag.drags.back().path)), drag.drags.back().bytes);
        return readNotes (drag.drags.back().bytes);
    }

    // The order of these members matters: `p` and `access` are bound to `f`, and `drag` takes
    // `folder`, so each must come after what it uses. They are destroyed in reverse.
    EditorFixture f { Content::none };
    PluginProcessor& p = f.processor();
    juce::File folder = uniqueTempFolder ("zorv-midi-export");
    EditorTestAccess::ScopedMidiDrag drag { folder };
    EditorTestAccess access { f.editor() };
};

// Eight notes evenly across the bar, each half a step long. At 3840 ticks a step is 480 and a note
// 240; at 1920 they are 240 and 120; at 2880, 360 and 180.
std::vector<Note> eighthKicks (int barTicks)
{
    std::vector<Note> notes;

    for (int step = 0; step < 8; ++step)
        notes.push_back ({ step * barTicks / 8, 36, 127, step * barTicks / 8 + barTicks / 16 });

    return notes;
}
} // namespace

//==============================================================================
struct ExportCase
{
    const char* what;
    // Runs on the fixture's processor after bar 0 was reset, so it only has to set what differs
    // from an empty bar.
    std::function<void (PluginProcessor&)> setUp;
    std::vector<Note> expected;
};

// gtest picks this up by its name and signature, so a failing case is reported by its description.
void PrintTo (const ExportCase& c, std::ostream* os) { *os << c.what; }

class MidiExportFile : public MidiExport, public ::testing::WithParamInterface<ExportCase>
{
};

TEST_P (MidiExportFile, HoldsTheBarsHitsAtTheirTicks)
{
    const auto& c = GetParam();
    c.setUp (p);
    EXPECT_EQ (dragOut(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Bars, MidiExportFile,
    ::testing::Values (
        ExportCase { "eight kicks at 4/4", [] (PluginProcessor& p) { setSteps (p.pattern[0].lanes[0], 8, { 0, 1, 2, 3, 4, 5, 6, 7 }); },
                     eighthKicks (3840) },
        ExportCase { "double speed halves the bar",
                     [] (PluginProcessor& p) {
                         setSteps (p.pattern[0].lanes[0], 8, { 0, 1, 2, 3, 4, 5, 6, 7 });
                         // The bar's 3840 ticks become 1920 and the eight steps shrink with it,
                         // from 480 ticks to 240.
                         p.playbackSpeed.set (2.0f);
                     },
                     eighthKicks (1920) },
        ExportCase { "3/4 bar",
                     [] (PluginProcessor& p) {
                         setSteps (p.pattern[0].lanes[0], 8, { 0, 1, 2, 3, 4, 5, 6, 7 });
                         // Three quarters of 960 ticks make 2880, still split into eight steps,
                         // now 360 ticks each.
                         p.timeSigNumerator.set (3);
                     },
                     eighthKicks (2880) },
        ExportCase { "swing moves the off-beat sixteenth only",
                     [] (PluginProcessor& p) {
                         auto& kick = p.pattern[0].lanes[0];
                         // Sixteen steps of 240 ticks put step 1 at 240. It is expected at 355,
                         // 115 ticks late, while step 2 stays at 480.
                         setSteps (kick, 16, { 0, 1, 2 });
                         // Splits step 0 into halves of 120 ticks. The second half must stay at
                         // 120 despite full swing, and both notes last 60 ticks, half a substep.
                         kick.numSubsteps[0].set (2);
                         kick.steps[0][1].velocity.set (1.0f);
                         p.swingDivision.set (2);
                         p.setSwingAmount (1.0f);
                     },
                     { { 0, 36, 127, 60 }, { 120, 36, 127, 180 }, { 355, 36, 127, 475 }, { 480, 36, 127, 600 } } },
        ExportCase { "feel never plays before the bar",
                     [] (PluginProcessor& p) {
                         setSteps (p.pattern[0].lanes[0], 8, { 0, 1 });
                         // A positive feel plays early, which would put the first hit before the
                         // bar, so it is held at tick 0 and keeps its 240 ticks.
                         p.pattern[0].lanes[0].steps[0][0].feel.set (1.0f);
                         // A feel of -1 plays late by a quarter of the 480-tick step: 480 + 120 =
                         // 600.
                         p.pattern[0].lanes[0].steps[1][0].feel.set (-1.0f);
                     },
                     { { 0, 36, 127, 240 }, { 600, 36, 127, 840 } } },
        ExportCase { "velocities are sounding bytes",
                     [] (PluginProcessor& p) {
                         auto& kick = p.pattern[0].lanes[0];
                         // 0.005 x 127 is 0.635, which would truncate to 0, and a note-on of
                         // velocity 0 means note-off. The expected byte is therefore 1.
                         setSteps (kick, 4, { 0 }, 0.005f);
                         // 0.5 x 127 is 63.5 and the expected byte is 63, so the value is cut and
                         // not rounded.
                         kick.steps[1][0].velocity.set (0.5f);
                         kick.steps[2][0].velocity.set (1.0f);
                     },
                     { { 0, 36, 1, 480 }, { 960, 36, 63, 1440 }, { 1920, 36, 127, 2400 } } },
        ExportCase { "equal ticks keep lane order",
                     [] (PluginProcessor& p) {
                         // Lane 2 is filled before lane 0 on purpose: note 36 must still come
                         // first, by lane number and not by the order of editing.
                         setSteps (p.pattern[0].lanes[2], 4, { 0 });
                         setSteps (p.pattern[0].lanes[0], 4, { 0 });
                     },
                     { { 0, 36, 127, 480 }, { 0, 42, 127, 480 } } },
        ExportCase { "a muted lane exports nothing",
                     [] (PluginProcessor& p) {
                         setSteps (p.pattern[0].lanes[0], 4, { 0 });
                         setSteps (p.pattern[0].lanes[1], 4, { 1 });
                         // The host-facing value is normalised, so 1.0 is the switch's "on". Only
                         // lane 1's note 38 is left, at step 1 of 4, tick 960.
                         p.parameters.getParameter ("mute_0")->setValueNotifyingHost (1.0f);
                     },
                     { { 960, 38, 127, 1440 } } },
        ExportCase { "an all-muted bar is one quiet middle C",
                     [] (PluginProcessor& p) {
                         setSteps (p.pattern[0].lanes[0], 4, { 0 });
                         p.parameters.getParameter ("mute_0")->setValueNotifyingHost (1.0f);
                     },
                     { { 0, 60, 1, 960 } } },
        ExportCase { "an empty bar is one quiet middle C", [] (PluginProcessor&) {}, { { 0, 60, 1, 960 } } },
        ExportCase { "the snare's sidestick plays the mapping's note",
                     [] (PluginProcessor& p) {
                         auto& snare = p.pattern[0].lanes[1];
                         setSteps (snare, 4, { 0 });
                         // Articulation 1 on step 0 changes the note from the lane's 38 to the 37
                         // that the mapping holds for it.
                         snare.articulation[0].set (1);
                     },
                     { { 0, 37, 127, 480 } } },
        ExportCase { "an unmapped articulation plays the lane's note",
                     [] (PluginProcessor& p) {
                         auto& snare = p.pattern[0].lanes[1];
                         setSteps (snare, 4, { 0 });
                         snare.articulation[0].set (1);
                         // A note of -1 marks the slot as unmapped, so the export must fall back
                         // to the lane's own 38.
                         p.midiMapping.slots[slotFor (p.midiMapping, 1, 1)].note.store (-1);
                     },
                     { { 0, 38, 127, 480 } } }));

//==============================================================================
TEST_F (MidiExport, TheFileIsNamedForTheBarAndReplacedByTheNextExport)
{
    // Bars count from 0 here and from 1 in the file name, so bar 4 becomes "Measure 5".
    p.currentBar.set (4);
    setSteps (p.pattern[4].lanes[0], 4, { 0 });
    ASSERT_EQ (dragOut(), (std::vector<Note> { { 0, 36, 127, 480 } }));
    EXPECT_EQ (drag.drags.back().path, folder.getChildFile ("ZORV Measure 5.mid").getFullPathName());

    // This adds step 2 to step 0, so the second export differs from the first and an old file
    // offered again would fail.
    setSteps (p.pattern[4].lanes[0], 4, { 2 });
    EXPECT_EQ (dragOut(), (std::vector<Note> { { 0, 36, 127, 480 }, { 1920, 36, 127, 2400 } }));
    // A single entry shows both that the second export took the first one's place and that no
    // temporary file stayed behind.
    EXPECT_EQ (entriesUnder (folder), juce::StringArray ("ZORV Measure 5.mid"));
    EXPECT_FALSE (access.midiDragBusy());
    EXPECT_TRUE (access.pendingMidiDragFile().isEmpty());
}

TEST_F (MidiExport, AFileAnotherProgramHoldsIsReplacedNotAppendedTo)
{
    const auto target = folder.getChildFile ("ZORV Measure 1.mid");
    ASSERT_TRUE (target.replaceWithText ("old bytes another program wrote"));
    // If the export wrote into the existing file, this stream and the dragged file would share
    // their contents. A new file put under the same name keeps them apart.
    juce::FileOutputStream holder (target); // opened for appending, and kept open
    ASSERT_TRUE (holder.openedOk());

    setSteps (p.pattern[0].lanes[0], 4, { 0 });
    EXPECT_EQ (dragOut(), (std::vector<Note> { { 0, 36, 127, 480 } }));

    // What the holder writes later goes to the file it holds, not to the dragged one.
    const auto dragged = bytesOf (target);
    holder.writeText ("more", false, false, nullptr);
    // Without the flush the text could still sit in the stream's buffer, and the comparison below
    // would pass without proving anything.
    holder.flush();
    EXPECT_EQ (bytesOf (target), dragged);
}

TEST_F (MidiExport, ALinkPlantedAtTheExportNameIsReplacedNotWrittenThrough)
{
    // Another user's planted link would name a file of this user's, like a shell profile.
    ScopedPackFolder elsewhere;
    const auto victim = elsewhere.getFile ("profile");
    // This file is not created, so a link to it dangles. An export that wrote through the link
    // would bring it into being.
    const auto nowhere = elsewhere.getFile ("planted");
    ASSERT_TRUE (victim.replaceWithText ("export PATH=\"$HOME/bin:$PATH\"\n"));
    const auto victimBytes = bytesOf (victim);
    const auto target = folder.getChildFile ("ZORV Measure 1.mid");
    setSteps (p.pattern[0].lanes[0], 4, { 0 });

    const std::pair<const char*, juce::File> links[] = { { "a link to another file", victim }, { "a dangling link", nowhere } };

    for (const auto& [what, linked] : links)
    {
        // On the first pass there is nothing to delete, which also counts as success. On the
        // second this removes the regular file that the first export left.
        ASSERT_TRUE (target.deleteFile());
        ASSERT_TRUE (juce::File::createSymbolicLink (target, linked.getFullPathName(), false)) << what;

        EXPECT_EQ (dragOut(), (std::vector<Note> { { 0, 36, 127, 480 } })) << what;
        ASSERT_FALSE (drag.drags.empty()) << what;
        EXPECT_EQ (drag.drags.back().path, target.getFullPathName()) << what << ": the same name is offered";
        EXPECT_TRUE (S_ISREG (entryInfo (target).st_mode)) << what << ": the link itself was replaced";

        EXPECT_EQ (bytesOf (victim), victimBytes) << what;
        EXPECT_FALSE (nowhere.exists()) << what << ": nothing made where the link pointed";
        // Looks at the whole folder, so a file made there under some other name is caught too.
        EXPECT_EQ (entriesUnder (elsewhere.getFolder()), juce::StringArray ("profile")) << what;
        EXPECT_EQ (entriesUnder (folder), juce::StringArray ("ZORV Measure 1.mid")) << what;
    }
}

struct ExportFailure
{
    // More than a label: a text containing "full" makes the test run the export under a file-size
    // limit of 0.
    const char* what;
    // Runs after one good export, so `target` exists when it is called. It breaks the folder or
    // the target for the next export.
    std::function<void (const juce::File& folder, const juce::File& target)> breakIt;
};

void PrintTo (const ExportFailure& c, std::ostream* os) { *os << c.what; }

class MidiExportFailure : public MidiExport, public ::testing::WithParamInterface<ExportFailure>
{
};

TEST_P (MidiExportFailure, StartsNoDragAndLeavesTheOldFile)
{
    // An earlier export of the bar, which must never be dragged in place of a fresh one.
    setSteps (p.pattern[0].lanes[0], 4, { 0 });
    // A real export comes first, so the old file is one the exporter itself made and the folder is
    // known to work before it is broken.
    ASSERT_EQ (dragOut().size(), 1u);
    const auto target = folder.getChildFile ("ZORV Measure 1.mid");
    const auto old = bytesOf (target);
    // Cleared so that the check for no drags counts only the failing export.
    drag.drags.clear();
    // A second hit makes a fresh export differ from the old file, so an overwritten target would
    // show.
    setSteps (p.pattern[0].lanes[0], 4, { 1 });

    GetParam().breakIt (folder, target);

    // GTEST_SKIP inside breakIt returns only from that lambda, so the test has to ask and leave by
    // itself.
    if (IsSkipped())
        return;

    // Taken after the break, since the refused folder must stay in its broken state. The mode
    // holds the entry's type as well as its permissions, so a link or plain file put in the
    // folder's place must also remain one.
    const auto folderBefore = entryInfo (folder);

    {
        // The file-size limit stands in for a full disk where the case asks for it.
        const std::unique_ptr<ScopedFileSizeLimit> limit (juce::String (GetParam().what).contains ("full") ? new ScopedFileSizeLimit (0) : nullptr);
        // Calls the export directly instead of through the mouse, so little else runs under the
        // limit, which ends with this block before the checks.
        access.exportShownBarForDrag();
    }

    EXPECT_TRUE (drag.drags.empty());
    EXPECT_FALSE (access.midiDragBusy()) << "the next drag may try again";
    EXPECT_TRUE (access.pendingMidiDragFile().isEmpty());

    // A folder that is not the user's alone is refused as it is, never changed to fit.
    EXPECT_EQ (entryInfo (folder).st_mode, folderBefore.st_mode);
    EXPECT_EQ (entryInfo (folder).st_uid, folderBefore.st_uid);

    // Some cases leave no file here: the target became a folder, or its parent a plain file. In
    // the link case the old export is still reached through the link.
    if (target.existsAsFile())
    {
        EXPECT_EQ (bytesOf (target), old);
    }

    // A write that fails part of the way must also clear up its temporary file.
    for (const auto& name : entriesUnder (folder))
        EXPECT_FALSE (name.endsWith (".tmp")) << name;
}

INSTANTIATE_TEST_SUITE_P (
    Failures, MidiExportFailure,
    ::testing::Values (ExportFailure { "a full disk", [] (const juce::File&, const juce::File&) {} },
                       ExportFailure { "a folder in the way of the file",
                                       [] (const juce::File&, const juce::File& target) {
                                           ASSERT_TRUE (target.deleteFile());
                                           // Creates the target as a folder with something inside,
                                           // so a plain delete cannot clear it out of the way.
                                           ASSERT_TRUE (target.getChildFile ("held").createDirectory());
                                       } },
                       ExportFailure { "no folder to write in",
                                       [] (const juce::File& folder, const juce::File&) {
                                           ASSERT_TRUE (folder.deleteRecursively());
                                           // With a plain file in the folder's place, nothing can
                                           // be created under that path.
                                           ASSERT_TRUE (folder.replaceWithText ("a file, not a folder"));
                                       } },
                       ExportFailure { "a folder others may read",
                                       [] (const juce::File& folder, const juce::File&) {
                                           ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
                                       } },
                       ExportFailure { "a folder the group may write",
                                       [] (const juce::File& folder, const juce::File&) {
                                           ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0770), 0);
                                       } },
                       ExportFailure { "a link in the folder's place, to a private folder",
                                       [] (const juce::File& folder, const juce::File&) {
                                           // The moved folder keeps its mode and owner, so the
                                           // link itself is the only thing left to refuse.
                                           ASSERT_TRUE (folder.moveFileTo (movedAside (folder)));
                                           ASSERT_TRUE (juce::File::createSymbolicLink (folder, movedAside (folder).getFullPathName(), false));
                                       } },
                       ExportFailure { "a folder another user owns", [] (const juce::File& folder, const juce::File&) {
                                          // Needs the right to give a folder away (root, as in the suite's containers).
                                          if (::chown (folder.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1) != 0)
                                              GTEST_SKIP() << "cannot give a folder to another user here";
                                      } }));

TEST_F (MidiExport, ADragEventDuringAnExportStartsNothing)
{
    setSteps (p.pattern[0].lanes[0], 4, { 0 });
    int nested = 0;

    // A drag event that arrives while the drag is being started (inside the platform's call).
    PluginEditor::MidiDragHooks hooks;
    hooks.folder = folder;
    // Takes the place of the platform's drag call and asks for another export while the first is
    // still under way.
    hooks.startDrag = [&] (const juce::String&) {
        ++nested;
        access.exportShownBarForDrag();
    };
    PluginEditor::setMidiDragHooksForTests (&hooks);
    access.exportShownBarForDrag();
    // Cleared while the local `hooks` still exists, because its address was handed over above.
    PluginEditor::setMidiDragHooksForTests (nullptr);

    // The outer export starts one drag and the nested one none. Without the busy check each start
    // would lead to another, with no end.
    EXPECT_EQ (nested, 1);
    EXPECT_FALSE (access.midiDragBusy());
}

//==============================================================================
TEST_F (MidiExport, TheFileHoldsEachHitWhereTheSequencerPlaysIt)
{
    // Lanes of several grids with substeps, each hit with its own feel, so the hits fall on and
    // between the swing grid's points.
    struct LaneSetup
    {
        int lane, steps, substeps;
    };
    // The hits add up to 16 + 36 + 24 + 10 = 86, which `n` holds after the loops.
    const LaneSetup lanes[] = { { 0, 16, 1 }, { 3, 12, 3 }, { 5, 6, 4 }, { 7, 5, 2 } };
    const float feels[] = { 0.0f, 0.37f, -0.61f, 1.0f, -1.0f, 0.13f, -0.29f };
    int n = 0;

    for (const auto& l : lanes)
    {
        auto& lane = p.pattern[0].lanes[l.lane];
        lane.numSteps.set (l.steps);

        for (int step = 0; step < l.steps; ++step)
        {
            lane.numSubsteps[step].set (l.substeps);

            for (int sub = 0; sub < l.substeps; ++sub)
            {
                lane.steps[step][sub].velocity.set (1.0f);
                // The counter runs on across steps and lanes, so the seven feels fall differently
                // in each lane: lane 3 starts at n = 16 and takes feels[2], -0.61.
                lane.steps[step][sub].feel.set (feels[n++ % 7]);
            }
        }
    }

    struct Case
    {
        const char* what;
        int numerator, denominator;
        float speed, swing;
    };

    const Case cases[] = {
        { "no swing", 4, 4, 1.0f, 0.0f },         { "full swing", 4, 4, 1.0f, 1.0f },
        { "some swing", 4, 4, 1.0f, 0.37f },      { "half speed", 4, 4, 0.5f, 1.0f },
        { "double speed", 4, 4, 2.0f, 1.0f },     { "double speed, some swing", 4, 4, 2.0f, 0.61f },
        { "a speed off the grid", 4, 4, 0.7f, 1.0f }, { "another", 4, 4, 1.3f, 0.8f },
        { "3/4", 3, 4, 1.0f, 1.0f },              { "7/8 at double speed", 7, 8, 2.0f, 0.9f },
    };

    // 120 BPM at 48 kHz: 24000 samples a quarter, 25 a tick at speed 1 (the bar's length in
    // samples is worked out as the transport does).
    const double samplesPerQuarter = 48000.0 / (120.0 / 60.0);

    for (const auto& c : cases)
    {
        // Ten cases at four swing divisions give 40 runs over the same 86 hits.
        for (int division = 0; division < 4; ++division)
        {
            SCOPED_TRACE (juce::String (c.what) + ", swing division " + juce::String (division));
            p.timeSigNumerator = c.numerator;
            p.timeSigDenominator = c.denominator;
            p.playbackSpeed.set (c.speed);
            p.swingDivision.set (division);
            p.setSwingAmount (c.swing);

            // For 7/8 at double speed this is 24000 x 3.5 / 2 = 42000 samples, and 1680 ticks
            // below. Speed divides both, so a file tick is 25 samples in every case.
            const double barSamples = samplesPerQuarter * ((double) c.numerator * 4.0 / (double) c.denominator) / c.speed;
            const double barTicks = 960.0 * ((double) c.numerator * 4.0 / (double) c.denominator) / c.speed;
            p.samplesPerBar = barSamples;
            // Each run schedules the same bar again, so the position and the record of fired hits
            // must go back to the start.
            p.positionInBar = 0.0;
            p.playingBar.set (0);
            p.firedHits.fill (0);

            ProcessorTestAccess engine (p);
            // The whole bar goes through as one buffer, so every offset counts from the bar's
            // start. A bar that is not a whole number of samples, as at speed 0.7, is cut down to
            // one.
            engine.scheduleEventsForBuffer ((int) barSamples);
            std::vector<double> played;

            // Both keep a late hit inside the bar: the sequencer on its last sample, the file on
            // its last tick.
            const double lastTick = (barTicks - 1.0) * barSamples / barTicks;

            // In a bar of 96000 samples the last tick lies at 95975, so a hit the sequencer holds
            // on sample 95999 is brought back to 95975 to match the file.
            for (const auto& event : engine.sequencerEvents)
                played.push_back (std::min ((double) event.sampleOffset, lastTick));

            // Takes the sequence straight from the editor, with no file or drag, and the loop
            // below turns its ticks into samples.
            const auto sequence = access.shownBarAsMidi();
            std::vector<double> exported;

            for (int i = 0; i < sequence.getNumEvents(); ++i)
                if (const auto& m = sequence.getEventPointer (i)->message; m.isNoteOn())
                    exported.push_back (m.getTimeStamp() * barSamples / barTicks);

            // The hits are compared by rank, so the played ones are put in time order, as the
            // sequence's events already are.
            std::sort (played.begin(), played.end());
            ASSERT_EQ (played.size(), (size_t) n);
            // Equal sizes are required before the loop, which indexes both lists with the same k.
            ASSERT_EQ (exported.size(), played.size());

            // The sequencer starts a hit on the sample its time falls in. Samples and file ticks
            // round apart, so a hit that lies on a whole tick of the swing grid may be counted a
            // tick early on one side: its swing then differs by one tick's step of the swing's ramp
            // (0.96 x swing ticks of the grid, at the most). Nothing else may tell them apart.
            const double ramp = 0.96 * c.swing * barSamples / (barTicks * c.speed);

            for (size_t k = 0; k < played.size(); ++k)
            {
                // With no swing the ramp is 0 and a hit may lie less than one sample before its
                // exported time. With full swing at 4/4 and speed 1 the ramp is 0.96 x 25 = 24
                // samples, so a hit exported at 6000 may be played from 5975 to 6024.
                EXPECT_LE (played[k], exported[k] + ramp + 1.0e-6) << "hit " << k;
                // The added 1.0 covers the fraction lost when the sequencer puts a hit on a whole
                // sample.
                EXPECT_GT (played[k] + 1.0, exported[k] - ramp - 1.0e-6) << "hit " << k;
            }
        }
    }
}
