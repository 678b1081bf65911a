#pragma once

#include "engine/DrumConstants.h"
#include "engine/Pattern.h"
#include "samples/MidiMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <vector>

/** One bar of the pattern and a Standard MIDI File, both ways.

    Import: the notes of the file's first bar are mapped to lanes and articulations through a MIDI
    mapping, each lane gets the step grid that fits its timing best, and the notes become steps,
    substeps, velocities, articulations and feel.
    Export: the bar's hits become notes at the ticks the sequencer plays them at, with the notes the
    mapping gives their lanes and articulations.

    Plain functions over bytes, a mapping and a bar, and the reading of the dropped file: the
    editor's file drop and bar drag call them for the bar on show, and the fuzzer and the tests call
    them directly. */
namespace MidiBar
{
/** Files above this size are refused: by the size they report before a byte is read, or as soon as
    reading gives more. */
constexpr std::size_t maxFileBytes = 16 * 1024 * 1024;

/** The most notes of the first bar an import takes, in file order (track by track); later ones are
    left out. A bar holds at most 640 hits, and a played bar has a few dozen notes, so only a
    generated file reaches this; it keeps the work of any file the import accepts small. */
constexpr std::size_t maxNotes = 8192;

/** The most events of the first bar an import parses: a bar of drums, even with a dense controller
    track beside it, has a few thousand. Past this the rest of the file is left unread, so that the
    work of any file the import accepts stays small however its 16 MB are filled. */
constexpr std::size_t maxEvents = 1 << 18;

enum class Outcome
{
    imported,      // at least one note written; the bar was rewritten
    tooLarge,      // more than maxFileBytes
    notMidi,       // no data, or bytes the MIDI file reader refuses
    timecode,      // a file timed in SMPTE frames, not in ticks per quarter note
    noMappedNotes, // no note-on of the first bar is in the mapping
};

/** How the file's ticks are read as a bar: the time signature and the playback speed (at speed 2
    the bar is half as many ticks long). Values out of range read as 4/4 at speed 1. */
struct Timing
{
    int numerator = 4;
    int denominator = 4;
    float speed = 1.0f;
};

/** One note of the first bar: position is the fraction of the bar, 0 <= position < 1. */
struct Note
{
    int lane = -1;
    int articulation = 0;
    double position = 0.0;
    float velocity = 0.0f;
};

/** MIDI note -> lane and articulation from the mapping's drum slots (the measure keys are left
    out); where two slots share a note the lower slot wins. Unmapped notes have lane -1. */
using NoteMap = std::array<MidiMapping::ArticulationResult, 128>;
NoteMap noteMapOf (const MidiMapping& mapping);

/** Reads the file and collects its first bar's mapped note-ons (velocity above 0, any channel,
    every track), in file order, at most maxNotes of them. Returns imported when at least one note
    was collected.
    The file is accepted or refused as the framework's MIDI file reader does, and its events are
    parsed by the framework's message parser, but each track is read only up to the end of the bar
    (a track's events never go back in time), and reading stops at maxNotes notes or maxEvents
    events; `eventsRead`, when given, receives the number of events parsed. */
Outcome readFirstBar (const void* data, std::size_t size, const NoteMap& map, Timing timing, std::vector<Note>& notes,
                      std::size_t* eventsRead = nullptr);

/** The sum over the positions of their distance to the nearest point of a grid of n steps. */
double gridError (const std::vector<double>& positions, int n);

/** The step count (4, 6, 8, 12 or 16) whose grid fits the positions best; a coarser grid is kept
    unless a finer one fits clearly better, so a lane of straight quarter notes gets 4 steps. */
int chooseStepCount (const std::vector<double>& positions);

/** Writes one lane's notes, sorted by position, onto a grid of `steps` steps: up to four notes a
    step as substeps in arrival order (later ones dropped), the last note's articulation, and a feel
    for every note off its substep's grid point by more than 4 % of a quarter substep. */
void placeLane (LanePattern& lane, int steps, const std::vector<Note>& sortedNotes);

/** What reading a dropped file gave. */
enum class FileRead
{
    read,       // the whole file is in the block (it may be empty)
    notAFile,   // a folder, a pipe, a device or a socket: never read
    tooLarge,   // more than maxFileBytes, by its size or by what reading it gave
    unreadable, // it could not be opened or a read failed
};

/** Reads a dropped file into `bytes`, for any path a user can drop. Only a regular file is read: it
    is opened without blocking (a pipe with no writer would hold the open forever) and checked on
    the open descriptor, so a path swapped after the check cannot slip through. Reading stops as
    soon as more than maxFileBytes came (at most one 64 KiB read past it), so a file that grows or
    reports a wrong size (the files of /proc report 0) is refused as too large, never read without
    end. */
FileRead readFile (const juce::File& file, juce::MemoryBlock& bytes);

/** The whole import into bar (lane index = position in the bar's lanes). On any outcome but
    imported the bar is untouched; otherwise every lane is reset and the lanes with notes rewritten.
    The bar's fields are written one by one, so a reader on another thread may see it half done. */
Outcome importBar (const void* data, std::size_t size, const MidiMapping& mapping, Timing timing, BarPattern& bar);

//==============================================================================
/** Ticks per quarter note of an exported file. */
constexpr int exportTicksPerQuarter = 960;

/** What the export reads besides the bar and the mapping. */
struct ExportSettings
{
    Timing timing;
    float swing = 0.0f;    // the swing amount; 0 or below moves nothing
    int swingDivision = 2; // as the sequencer reads it (outside 0..3 swings on sixteenths)
    std::array<bool, DrumConstants::NUM_LANES> audible { true, true, true, true, true,
                                                         true, true, true, true, true }; // muted lanes export nothing
};

/** The bar as a sequence of notes, in ticks of exportTicksPerQuarter: each hit of an audible lane
    at the tick the sequencer plays it (feel and swing included, kept inside the bar), half a
    substep long, on channel 1, with the note of the mapping's first drum slot of its lane and
    articulation (the lane's own drum note when there is none) and a sounding velocity. Sorted by
    time, equal times in lane order, each note-on paired with its note-off. A bar with nothing to
    play, or no bar, gives one quiet middle C of a quarter bar, so the export is never empty. */
juce::MidiMessageSequence exportBar (const BarPattern* bar, const MidiMapping& mapping, const ExportSettings& settings);

/** The sequence as a format 0 Standard MIDI File of exportTicksPerQuarter ticks per quarter note;
    false when the framework's writer failed. */
bool writeFile (const juce::MidiMessageSequence& sequence, juce::MemoryBlock& bytes);
} // namespace MidiBar
