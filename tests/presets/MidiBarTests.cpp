// A MIDI file read into one bar: the grid each lane gets and where its notes land, the mapping of
// notes to lanes, the bar's length from the time signature and the speed, and the files that change
// nothing.
#include "presets/MidiBar.h"
#include "presets/PatternXml.h"
#include "support/MidiFileBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
using MidiBar::Outcome;
using MidiFileBytes::Hit;
using MidiFileBytes::Track;

/** The bar as text, every field, to see that a refused import left it exactly as it was. */
juce::String textOf (const BarPattern& bar)
{
    static PatternXml::Bars bars;
    PatternXml::resetForLoad (bars);
    bars[0] = bar;
    juce::XmlElement xml ("Pattern");
    PatternXml::write (xml, bars);
    return xml.toString();
}

/** A bar with something in every lane, so a clear shows. */
void fill (BarPattern& bar)
{
    for (auto& lane : bar.lanes)
    {
        lane.numSteps = 16;
        for (int step = 0; step < 16; ++step)
        {
            lane.numSubsteps[step] = 2;
            lane.steps[step][1].velocity = 0.5f;
            lane.steps[step][1].tune = 0.25f;
        }
    }
}

struct Import
{
    MidiMapping mapping;
    MidiBar::Timing timing;
    BarPattern bar;

    Outcome run (const juce::MemoryBlock& file)
    {
        return MidiBar::importBar (file.getData(), file.getSize(), mapping, timing, bar);
    }
};

//==============================================================================
/** Where one note lands: step, substep and feel. */
struct Placed
{
    int step, substep;
    float feel = 0.0f;
};

struct GridCase
{
    const char* what;
    std::vector<double> ticks;
    int steps;
    std::vector<Placed> placed; // every hit of the lane
    int ticksPerQuarter = 960;
};

void PrintTo (const GridCase& c, std::ostream* os) { *os << c.what; }

std::vector<double> every (double spacing, int count, double start = 0.0)
{
    std::vector<double> ticks;
    for (int i = 0; i < count; ++i)
        ticks.push_back (start + i * spacing);
    return ticks;
}

std::vector<Placed> onePerStep (int steps)
{
    std::vector<Placed> placed;
    for (int s = 0; s < steps; ++s)
        placed.push_back ({ s, 0 });
    return placed;
}

/** Sixteenths at 9600 ticks a quarter, with step 5 played a tenth of a step late and step 9 a
    two-hundredth of a step early. */
GridCase sixteenthsOffGrid()
{
    auto ticks = every (2400.0, 16);
    ticks[5] += 240.0;
    ticks[9] -= 12.0;
    auto placed = onePerStep (16);
    placed[5].feel = -0.4f;
    return { "sixteenths, one late by a tenth of a step, one early within the tolerance", ticks, 16, placed, 9600 };
}

/** Fifteen sixteenths, one in the last half step of the bar and one on the next bar's downbeat. */
GridCase lastHalfStep()
{
    auto ticks = every (240.0, 15);
    ticks.push_back (3780.0);
    ticks.push_back (3840.0);
    auto placed = onePerStep (16);
    placed[15].feel = -1.0f;
    return { "a hit in the last half step lands on the last step; the next bar's downbeat is left out", ticks, 16, placed };
}

class MidiImportGrid : public ::testing::TestWithParam<GridCase>
{
};

TEST_P (MidiImportGrid, EachLaneGetsTheGridThatFitsItsTiming)
{
    const auto& c = GetParam();
    Import import;
    ASSERT_EQ (import.run (MidiFileBytes::hitsAt (c.ticks, 36, c.ticksPerQuarter)), Outcome::imported);

    const auto& lane = import.bar.lanes[DrumConstants::kick];
    EXPECT_EQ (lane.numSteps.get(), c.steps);

    for (int step = 0; step < c.steps; ++step)
    {
        int count = 0;
        for (const auto& p : c.placed)
            count += p.step == step ? 1 : 0;

        EXPECT_EQ (lane.numSubsteps[step].get(), std::max (1, count)) << "step " << step;

        for (int sub = 0; sub < DrumConstants::MAX_SUBSTEPS; ++sub)
        {
            const auto expected = std::find_if (c.placed.begin(), c.placed.end(),
                                                [&] (const Placed& p) { return p.step == step && p.substep == sub; });
            const bool hit = expected != c.placed.end();
            EXPECT_EQ (lane.steps[step][sub].velocity.get() > 0.0f, hit) << "step " << step << " substep " << sub;
            EXPECT_NEAR (lane.steps[step][sub].feel.get(), hit ? expected->feel : 0.0f, 1.0e-4)
                << "step " << step << " substep " << sub;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Vectors, MidiImportGrid,
    ::testing::Values (
        GridCase { "quarter notes: every grid fits, the coarsest wins", every (960.0, 4), 4, onePerStep (4) },
        GridCase { "eighth notes", every (480.0, 8), 8, onePerStep (8) },
        GridCase { "sixteenth notes", every (240.0, 16), 16, onePerStep (16) },
        GridCase { "eighth-note triplets", every (320.0, 12), 12, onePerStep (12) },
        GridCase { "quarter-note triplets", every (640.0, 6), 6, onePerStep (6) },
        GridCase { "a flam after the second beat: two substeps, the second a quarter substep early at most",
                   { 0.0, 960.0, 1080.0, 1920.0, 2880.0 },
                   4,
                   { { 0, 0 }, { 1, 0 }, { 1, 1, 1.0f }, { 2, 0 }, { 3, 0 } } },
        GridCase { "five hits on one step: four substeps, the fifth dropped",
                   { 0.0, 1.0, 2.0, 3.0, 4.0, 960.0, 1920.0, 2880.0 },
                   4,
                   { { 0, 0 }, { 0, 1, 1.0f }, { 0, 2, 1.0f }, { 0, 3, 1.0f }, { 1, 0 }, { 2, 0 }, { 3, 0 } } },
        sixteenthsOffGrid(), lastHalfStep()));

TEST (MidiImport, GridErrorsOfAFlam)
{
    const std::vector<double> positions { 0.0, 0.25, 0.28125, 0.5, 0.75 };
    const std::pair<int, double> errors[] = { { 4, 0.125 }, { 6, 1.3125 }, { 8, 0.25 }, { 12, 0.375 }, { 16, 0.5 } };

    for (const auto& [n, error] : errors)
        EXPECT_DOUBLE_EQ (MidiBar::gridError (positions, n), error) << n << " steps";

    EXPECT_EQ (MidiBar::chooseStepCount (positions), 4);
}

//==============================================================================
TEST (MidiImport, NotesGoToTheirMappedLanesAndArticulationsFromEveryTrack)
{
    Import import;
    fill (import.bar);

    // A format 1 file: a tempo and time-signature track, an empty track, then two tracks of notes on
    // other channels, with notes the mapping does not know, a measure key and a zero-velocity note-on.
    Track meta;
    meta.events = { juce::MidiMessage::tempoMetaEvent (500000), juce::MidiMessage::timeSignatureMetaEvent (7, 8) };
    Track kicks { { { 0.0, 36, 127, 1 }, { 1920.0, 36, 1, 1 }, { 960.0, 20 }, { 480.0, 60 } }, {} };
    Track snares { { { 960.0, 37, 64, 3 }, { 2880.0, 38, 100, 16 } }, { juce::MidiMessage::noteOn (10, 38, (juce::uint8) 0).withTimeStamp (1440.0) } };

    ASSERT_EQ (import.run (MidiFileBytes::write ({ meta, Track {}, kicks, snares })), Outcome::imported);

    const auto& kick = import.bar.lanes[DrumConstants::kick];
    EXPECT_EQ (kick.numSteps.get(), 4);
    EXPECT_FLOAT_EQ (kick.steps[0][0].velocity.get(), 1.0f);
    EXPECT_FLOAT_EQ (kick.steps[1][0].velocity.get(), 0.0f) << "note 20 is not mapped";
    EXPECT_FLOAT_EQ (kick.steps[2][0].velocity.get(), 0.01f) << "velocity 1 of 127 is raised to the least hit";
    EXPECT_FLOAT_EQ (kick.steps[3][0].velocity.get(), 0.0f);

    const auto& snare = import.bar.lanes[DrumConstants::snare];
    EXPECT_EQ (snare.numSteps.get(), 4) << "the zero-velocity note-on is a note-off";
    EXPECT_FLOAT_EQ (snare.steps[1][0].velocity.get(), 64.0f / 127.0f);
    EXPECT_EQ (snare.articulation[1].get(), 1) << "note 37 is the sidestick";
    EXPECT_EQ (snare.articulation[3].get(), 2) << "note 38 is the snare";
    EXPECT_EQ (snare.articulation[0].get(), DrumConstants::DEFAULT_ARTICULATIONS[DrumConstants::snare]);

    // The lanes without notes are emptied, as a cleared bar's are.
    BarPattern cleared;
    cleared.reset();
    cleared.lanes[DrumConstants::kick] = kick;
    cleared.lanes[DrumConstants::snare] = snare;
    EXPECT_EQ (textOf (import.bar), textOf (cleared));
}

TEST (MidiImport, ANoteOfTwoSlotsGoesToTheLowerSlot)
{
    Import import;
    import.mapping.slots[3].note = 70; // snare roll, articulation 0
    import.mapping.slots[1].note = 70; // sidestick, articulation 1
    import.mapping.slots[0].note = -1; // the kick unmapped: 36 is now nobody's

    ASSERT_EQ (import.run (MidiFileBytes::hitsAt ({ 0.0, 1920.0 }, 70)), Outcome::imported);
    EXPECT_EQ (import.bar.lanes[DrumConstants::snare].articulation[0].get(), 1);
    EXPECT_GT (import.bar.lanes[DrumConstants::snare].steps[0][0].velocity.get(), 0.0f);

    EXPECT_EQ (import.run (MidiFileBytes::hitsAt ({ 0.0 }, 36)), Outcome::noMappedNotes);
}

TEST (MidiImport, TheBarLengthFollowsTheTimeSignatureAndSpeed)
{
    struct Case
    {
        const char* what;
        MidiBar::Timing timing;
        std::vector<double> ticks;
        int steps;
        std::vector<int> hitSteps;
    };

    const Case cases[] = {
        { "3/4: three quarters fit six steps", { 3, 4, 1.0f }, { 0.0, 960.0, 1920.0, 2880.0 }, 6, { 0, 2, 4 } },
        { "7/8: the bar is 3360 ticks, 1680 its middle", { 7, 8, 1.0f }, { 0.0, 1680.0, 3360.0 }, 4, { 0, 2 } },
        { "6/8: six eighths", { 6, 8, 1.0f }, every (480.0, 7), 6, { 0, 1, 2, 3, 4, 5 } },
        { "speed 2: the first half of a 4/4 bar is the whole bar", { 4, 4, 2.0f }, { 0.0, 960.0, 2880.0 }, 4, { 0, 2 } },
        { "speed 0.5: two bars of the file", { 4, 4, 0.5f }, { 0.0, 3840.0, 7680.0 }, 4, { 0, 2 } },
        { "a zero signature reads as 4/4", { 0, 0, 1.0f }, every (960.0, 5), 4, { 0, 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Import import;
        import.timing = c.timing;
        ASSERT_EQ (import.run (MidiFileBytes::hitsAt (c.ticks)), Outcome::imported);

        const auto& kick = import.bar.lanes[DrumConstants::kick];
        EXPECT_EQ (kick.numSteps.get(), c.steps);

        std::vector<int> hits;
        for (int step = 0; step < kick.numSteps.get(); ++step)
            if (kick.steps[step][0].velocity.get() > 0.0f)
                hits.push_back (step);

        EXPECT_EQ (hits, c.hitSteps);
    }
}

//==============================================================================
TEST (MidiImport, AFileThatCannotBeImportedLeavesTheBarAsItWas)
{
    const auto kicks = MidiFileBytes::hitsAt ({ 0.0, 960.0 });
    auto truncated = kicks;
    truncated.setSize (kicks.getSize() - 3);
    const char notMidi[] = "RIFF\x10\0\0\0WAVEfmt ";

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        Outcome outcome;
    };

    const Case cases[] = {
        { "no bytes", {}, Outcome::notMidi },
        { "another file type", { notMidi, sizeof (notMidi) }, Outcome::notMidi },
        { "a header alone", { kicks.getData(), 14 }, Outcome::notMidi },
        { "a track cut short", truncated, Outcome::notMidi },
        { "SMPTE time", MidiFileBytes::write ({ Track { { { 0.0, 36 } }, {} } }, -1), Outcome::timecode },
        { "only notes the mapping does not know", MidiFileBytes::hitsAt ({ 0.0, 960.0 }, 21), Outcome::noMappedNotes },
        { "mapped notes only after the first bar", MidiFileBytes::hitsAt ({ 3840.0 }), Outcome::noMappedNotes },
        { "a well-formed file over 16 MB", MidiFileBytes::paddedTo (kicks, MidiBar::maxFileBytes + 1), Outcome::tooLarge },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Import import;
        fill (import.bar);
        const auto before = textOf (import.bar);

        EXPECT_EQ (import.run (c.bytes), c.outcome);
        EXPECT_EQ (textOf (import.bar), before);
    }

    // At the limit itself the padded file imports: the padding is read past, not refused.
    Import import;
    EXPECT_EQ (import.run (MidiFileBytes::paddedTo (kicks, MidiBar::maxFileBytes)), Outcome::imported);
}

//==============================================================================
/** The first bar's mapped note-ons as the framework's own MIDI file reader gives them: the whole
    file parsed into sequences, every event of every track looked at. What the import's reader must
    match for any file below the note cap. */
Outcome referenceFirstBar (const juce::MemoryBlock& file, const MidiBar::NoteMap& map, MidiBar::Timing timing,
                           std::vector<MidiBar::Note>& notes)
{
    notes.clear();
    juce::MemoryInputStream stream (file, false);
    juce::MidiFile midi;

    if (file.isEmpty() || ! midi.readFrom (stream, false))
        return Outcome::notMidi;

    if (midi.getTimeFormat() <= 0)
        return midi.getTimeFormat() < 0 ? Outcome::timecode : Outcome::notMidi;

    const double length = timing.numerator * 4.0 / timing.denominator * midi.getTimeFormat() / timing.speed;

    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* event : *midi.getTrack (track))
        {
            const auto& m = event->message;
            const double t = m.getTimeStamp();

            if (m.isNoteOn() && t < length && juce::isPositiveAndBelow (m.getNoteNumber(), 128)
                && map[(size_t) m.getNoteNumber()].lane >= 0)
                notes.push_back ({ map[(size_t) m.getNoteNumber()].lane, map[(size_t) m.getNoteNumber()].articulation,
                                   std::min (t / length, std::nextafter (1.0, 0.0)), (float) m.getVelocity() / 127.0f });
        }

    return notes.empty() ? Outcome::noMappedNotes : Outcome::imported;
}

/** Big-endian bytes of a chunk header or field. */
void appendNumber (juce::MemoryBlock& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
    {
        const auto byte = (char) (value >> (8 * i));
        out.append (&byte, 1);
    }
}

/** A file of the given header fields and chunks, written byte by byte. */
juce::MemoryBlock rawFile (int type, int count, int timeFormat, const std::vector<std::pair<const char*, juce::MemoryBlock>>& chunks)
{
    juce::MemoryBlock out ("MThd", 4);
    appendNumber (out, 6, 4);
    appendNumber (out, (std::uint32_t) type, 2);
    appendNumber (out, (std::uint32_t) count, 2);
    appendNumber (out, (std::uint32_t) timeFormat, 2);

    for (const auto& [id, body] : chunks)
    {
        out.append (id, 4);
        appendNumber (out, (std::uint32_t) body.getSize(), 4);
        out.append (body.getData(), body.getSize());
    }

    return out;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock out;
    for (const int v : values)
        appendNumber (out, (std::uint32_t) v, 1);
    return out;
}

TEST (MidiImport, TheReaderTakesTheNotesTheFrameworksReaderGives)
{
    const MidiMapping mapping;
    const auto map = MidiBar::noteMapOf (mapping);

    // Event streams the framework's reader handles in its own ways: running status, running status
    // across a system message, a sysex with its length, meta events of every size, a note cut short
    // by the end of the track, a delta time that never ends.
    const auto events = bytes ({ 0x00, 0x99, 36, 100, 0x10, 38, 90, 0x00, 0xf0, 0x03, 0x43, 0x12, 0xf7, 0x08, 42, 80,
                                 0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, 0x20, 0x89, 36, 0, 0x83, 0x60, 0x99, 46, 127,
                                 0x00, 0xff, 0x01, 0x05, 'h', 'e', 'l', 'l', 'o', 0x81, 0x00, 36, 64 });
    const auto cut = bytes ({ 0x00, 0x99, 36, 100, 0x87, 0x40, 0x99, 38 });
    const auto endlessDelta = bytes ({ 0x00, 0x99, 36, 100, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x99, 38, 100 });
    const auto lateStart = bytes ({ 0x9e, 0x00, 0x99, 36, 100, 0x00, 38, 100 });
    const auto padded = MidiFileBytes::paddedTo (MidiFileBytes::hitsAt ({ 0.0, 960.0 }), 4096);

    std::vector<juce::MemoryBlock> files = {
        MidiFileBytes::hitsAt ({ 0.0, 480.0, 960.0, 1440.0, 1920.0, 3839.0, 3840.0, 5000.0 }),
        MidiFileBytes::write ({ Track { { { 0.0, 36 }, { 960.0, 38, 20, 2 } }, {} }, Track { { { 0.0, 37, 127, 16 } }, {} } }),
        rawFile (0, 1, 96, { { "MTrk", events } }),
        rawFile (1, 3, 96, { { "MTrk", cut }, { "Junk", events }, { "MTrk", endlessDelta } }),
        rawFile (1, 2, 96, { { "MTrk", lateStart }, { "MTrk", events } }),
        rawFile (0, 2, 96, { { "MTrk", events }, { "MTrk", events } }),
        rawFile (2, 0x8000, 96, {}),
        rawFile (1, 0x8001, 96, { { "MTrk", events } }),
        rawFile (1, 1, 0, { { "MTrk", events } }),
        rawFile (1, 1, 0xe728, { { "MTrk", events } }),
        padded,
    };

    // A RIFF wrapper, as some programs save: the header is found a few words in.
    juce::MemoryBlock riff ("RIFF\0\0\0\0RMIDdata\0\0\0\0", 20);
    riff.append (files[2].getData(), files[2].getSize());
    files.push_back (riff);

    // A header that claims more than its six bytes, and bytes after the last chunk.
    auto longHeader = files[2];
    longHeader[7] = 8;
    files.push_back (longHeader);
    auto trailing = files[1];
    trailing.append ("\0", 1);
    files.push_back (trailing);

    // Every file cut at every length, and a few thousand with bytes changed at random.
    const auto whole = files;
    for (const auto& file : whole)
        for (size_t n = 0; n < std::min<size_t> (file.getSize(), 200); ++n)
            files.emplace_back (file.getData(), n);

    juce::Random random (20240611);
    for (int i = 0; i < 4000; ++i)
    {
        auto file = whole[(size_t) random.nextInt ((int) whole.size())];
        for (int changes = 1 + random.nextInt (4); --changes >= 0;)
            file[random.nextInt ((int) file.getSize())] = (char) random.nextInt (256);
        files.push_back (file);
    }

    const MidiBar::Timing timings[] = { { 4, 4, 1.0f }, { 3, 4, 2.0f } };
    int checked = 0;

    for (const auto& timing : timings)
        for (const auto& file : files)
        {
            std::vector<MidiBar::Note> expected, notes;
            const auto wanted = referenceFirstBar (file, map, timing, expected);
            const auto outcome = MidiBar::readFirstBar (file.getData(), file.getSize(), map, timing, notes);

            ASSERT_EQ (outcome, wanted) << "file " << checked;
            ASSERT_EQ (notes.size(), expected.size()) << "file " << checked;

            for (size_t n = 0; n < notes.size(); ++n)
            {
                EXPECT_EQ (notes[n].lane, expected[n].lane);
                EXPECT_EQ (notes[n].articulation, expected[n].articulation);
                EXPECT_EQ (notes[n].position, expected[n].position);
                EXPECT_EQ (notes[n].velocity, expected[n].velocity);
            }

            ++checked;
        }
}

TEST (MidiImport, TheWorkIsBoundedByTheBarAndTheNoteCap)
{
    const MidiMapping mapping;
    const auto map = MidiBar::noteMapOf (mapping);
    std::vector<MidiBar::Note> notes;
    std::size_t events = 0;

    // Two tracks of four kicks on the quarter notes, then a bar later millions of snares, with
    // running status: near 16 MB, all past the first bar.
    juce::MemoryOutputStream track;
    for (int beat = 0; beat < 4; ++beat)
        track.write (beat == 0 ? "\x00\x99\x24\x64" : "\x87\x40\x99\x24\x64", beat == 0 ? 4 : 5);
    track.write ("\x87\x40\x26\x64", 4); // on the second bar's downbeat
    const size_t tail = (MidiBar::maxFileBytes / 2 - 64 - track.getDataSize()) / 3;
    track.preallocate (track.getDataSize() + tail * 3);
    for (size_t n = 0; n < tail; ++n)
        track.write ("\x00\x26\x64", 3);

    const auto late = rawFile (1, 2, 960, { { "MTrk", track.getMemoryBlock() }, { "MTrk", track.getMemoryBlock() } });
    ASSERT_LE (late.getSize(), MidiBar::maxFileBytes);
    ASSERT_GT (late.getSize(), MidiBar::maxFileBytes - 1024);

    EXPECT_EQ (MidiBar::readFirstBar (late.getData(), late.getSize(), map, {}, notes, &events), Outcome::imported);
    EXPECT_EQ (notes.size(), 8u);
    EXPECT_EQ (events, 8u) << "no event past the first bar is parsed";

    Import import;
    ASSERT_EQ (import.run (late), Outcome::imported);
    EXPECT_EQ (import.bar.lanes[DrumConstants::kick].numSteps.get(), 4);
    EXPECT_EQ (import.bar.lanes[DrumConstants::snare].steps[0][0].velocity.get(), 0.0f);

    // Far more notes in the first bar than any bar holds, their velocities counting up: the first
    // maxNotes of them are taken, in file order, and nothing after them is parsed.
    juce::MemoryOutputStream crowded;
    crowded.write ("\x00\x99", 2);
    const size_t count = 100000;
    for (size_t n = 0; n < count; ++n)
    {
        const char note[] = { 36, (char) (1 + n % 127), 0 };
        crowded.write (note, 3);
    }

    const auto many = rawFile (0, 1, 960, { { "MTrk", crowded.getMemoryBlock() } });
    EXPECT_EQ (MidiBar::readFirstBar (many.getData(), many.getSize(), map, {}, notes, &events), Outcome::imported);
    ASSERT_EQ (notes.size(), MidiBar::maxNotes);
    EXPECT_EQ (events, MidiBar::maxNotes);
    for (size_t n = 0; n < notes.size(); ++n)
        ASSERT_EQ (notes[n].velocity, (float) (1 + n % 127) / 127.0f) << n;

    ASSERT_EQ (import.run (many), Outcome::imported);
    EXPECT_EQ (import.bar.lanes[DrumConstants::kick].numSubsteps[0].get(), 4);

    // More events in the first bar than maxEvents (program changes, running status), then a kick:
    // parsing stops at the cap, before the kick.
    juce::MemoryOutputStream busy;
    busy.write ("\x00\xc9", 2);
    for (size_t n = 0; n < MidiBar::maxEvents; ++n)
        busy.write ("\x01\x00", 2);
    busy.write ("\x99\x24\x64", 3);

    const auto flood = rawFile (0, 1, 960, { { "MTrk", busy.getMemoryBlock() } });
    EXPECT_EQ (MidiBar::readFirstBar (flood.getData(), flood.getSize(), map, {}, notes, &events), Outcome::noMappedNotes);
    EXPECT_EQ (events, MidiBar::maxEvents);
}
} // namespace
