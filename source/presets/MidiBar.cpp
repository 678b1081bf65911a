#include "presets/MidiBar.h"

#include "engine/HitTiming.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if ! JUCE_WINDOWS
    #include <cerrno>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

namespace MidiBar
{
namespace
{
/** The bar's length in the file's ticks. */
double barTicks (Timing timing, int ticksPerQuarter) noexcept
{
    const bool signatureOk = timing.numerator > 0 && timing.denominator > 0;
    const double numerator = signatureOk ? timing.numerator : 4;
    const double denominator = signatureOk ? timing.denominator : 4;
    const double speed = std::isfinite (timing.speed) && timing.speed > 0.0f ? (double) timing.speed : 1.0;
    return numerator * 4.0 / denominator * (double) ticksPerQuarter / speed;
}

/** Where the file's tracks lie, found as the framework's MIDI file reader finds them, so a file is
    accepted or refused exactly as it would be. */
struct Layout
{
    struct Track
    {
        const std::uint8_t* data;
        int size;
    };

    int timeFormat = 0;
    std::vector<Track> tracks;
};

/** Reads a big-endian number of `bytes` bytes at d, if there is room. */
bool take (const std::uint8_t*& d, std::size_t& remaining, int bytes, std::uint32_t& value) noexcept
{
    if (remaining < (std::size_t) bytes)
        return false;

    value = 0;

    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | d[i];

    d += bytes;
    remaining -= (std::size_t) bytes;
    return true;
}

constexpr std::uint32_t fourCC (const char (&id)[5]) noexcept
{
    return ((std::uint32_t) (std::uint8_t) id[0] << 24) | ((std::uint32_t) (std::uint8_t) id[1] << 16)
           | ((std::uint32_t) (std::uint8_t) id[2] << 8) | (std::uint32_t) (std::uint8_t) id[3];
}

/** The header and the chunks, with the framework reader's rules: "MThd" at the start or in one of
    the eight words after a "RIFF"; a header length that fits the data (and is not used to skip);
    a type of at most 2, with exactly one track for type 0; the time format as a signed 16-bit
    number; then as many chunks as the header's signed 16-bit count, each inside the data, the
    "MTrk" ones being the tracks; and no byte after the last of them. */
bool readLayout (const std::uint8_t* d, std::size_t remaining, Layout& layout)
{
    std::uint32_t id = 0, value = 0;

    if (! take (d, remaining, 4, id))
        return false;

    if (id != fourCC ("MThd"))
    {
        if (id != fourCC ("RIFF"))
            return false;

        bool found = false;

        for (int i = 0; i < 8 && ! found; ++i)
        {
            if (! take (d, remaining, 4, id))
                return false;

            found = id == fourCC ("MThd");
        }

        if (! found)
            return false;
    }

    if (! take (d, remaining, 4, value) || value > remaining)
        return false;

    std::uint32_t type = 0, count = 0, format = 0;

    if (! take (d, remaining, 2, type) || type > 2 || ! take (d, remaining, 2, count) || (type == 0 && count != 1)
        || ! take (d, remaining, 2, format))
        return false;

    layout.timeFormat = (std::int16_t) (std::uint16_t) format;
    const int chunks = (std::int16_t) (std::uint16_t) count;

    for (int chunk = 0; chunk < chunks; ++chunk)
    {
        if (! take (d, remaining, 4, id) || ! take (d, remaining, 4, value) || remaining < value)
            return false;

        if (id == fourCC ("MTrk"))
            layout.tracks.push_back ({ d, (int) value });

        d += value;
        remaining -= value;
    }

    return remaining == 0;
}

#if ! JUCE_WINDOWS
/** An open file descriptor, closed on the way out. */
struct Descriptor
{
    int fd = -1;

    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};
#endif
} // namespace

NoteMap noteMapOf (const MidiMapping& mapping)
{
    NoteMap map {};

    for (int slot = 0; slot < MidiMapping::NUM_DRUM_SLOTS; ++slot)
    {
        const auto& s = mapping.slots[slot];
        const int note = s.note.load();

        if (juce::isPositiveAndBelow (note, 128) && map[(size_t) note].lane < 0 && DrumConstants::isValidLane (s.lane))
            map[(size_t) note] = { s.lane, s.articulation };
    }

    return map;
}

Outcome readFirstBar (const void* data, std::size_t size, const NoteMap& map, Timing timing, std::vector<Note>& notes,
                      std::size_t* eventsRead)
{
    notes.clear();

    if (eventsRead != nullptr)
        *eventsRead = 0;

    if (size > maxFileBytes)
        return Outcome::tooLarge;

    if (data == nullptr || size == 0)
        return Outcome::notMidi;

    Layout layout;

    if (! readLayout (static_cast<const std::uint8_t*> (data), size, layout))
        return Outcome::notMidi;

    const int ticksPerQuarter = layout.timeFormat;

    if (ticksPerQuarter < 0)
        return Outcome::timecode;

    if (ticksPerQuarter == 0)
        return Outcome::notMidi;

    const double length = barTicks (timing, ticksPerQuarter);
    std::size_t events = 0;

    for (const auto& track : layout.tracks)
    {
        // As the framework reads a track: delta time, then one message (running status kept); a
        // malformed event ends the track, not the file.
        const auto* d = track.data;
        int remaining = track.size;
        double t = 0.0;
        juce::uint8 lastStatusByte = 0;

        while (remaining > 0 && notes.size() < maxNotes && events < maxEvents)
        {
            const auto delay = juce::MidiMessage::readVariableLengthValue (d, remaining);

            if (! delay.isValid())
                break;

            d += delay.bytesUsed;
            remaining -= delay.bytesUsed;
            t += delay.value;

            // Delta times are never negative: the rest of the track is past the bar.
            if (remaining <= 0 || ! (t < length))
                break;

            int used = 0;
            const juce::MidiMessage message (d, remaining, used, lastStatusByte, t);

            if (used <= 0)
                break;

            d += used;
            remaining -= used;
            ++events;

            if (const auto firstByte = *message.getRawData(); (firstByte & 0xf0) != 0xf0)
                lastStatusByte = firstByte;

            if (! message.isNoteOn())
                continue;

            // A malformed file can put a status byte where the note belongs.
            const int noteNumber = message.getNoteNumber();

            if (! juce::isPositiveAndBelow (noteNumber, 128) || map[(size_t) noteNumber].lane < 0)
                continue;

            const auto& mapped = map[(size_t) noteNumber];

            // Kept below 1 however the division rounds.
            const double position = std::min (t / length, std::nextafter (1.0, 0.0));
            notes.push_back ({ mapped.lane, mapped.articulation, position, (float) message.getVelocity() / 127.0f });
        }
    }

    if (eventsRead != nullptr)
        *eventsRead = events;

    return notes.empty() ? Outcome::noMappedNotes : Outcome::imported;
}

FileRead readFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();

#if JUCE_WINDOWS
    if (! file.existsAsFile())
        return FileRead::notAFile;

    if (file.getSize() > (juce::int64) maxFileBytes)
        return FileRead::tooLarge;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return FileRead::unreadable;

    in.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes + 1);
#else
    const auto fullPath = file.getFullPathName();
    const char* const path = fullPath.toRawUTF8();
    struct stat info
    {};

    // A device is not even opened: opening some has effects of its own.
    if (::stat (path, &info) != 0)
        return FileRead::unreadable;

    if (! S_ISREG (info.st_mode))
        return FileRead::notAFile;

    const Descriptor fd { ::open (path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) };

    if (fd.fd < 0 || ::fstat (fd.fd, &info) != 0)
        return FileRead::unreadable;

    if (! S_ISREG (info.st_mode))
        return FileRead::notAFile;

    if (info.st_size > (off_t) maxFileBytes)
        return FileRead::tooLarge;

    // Read in whole chunks (some files of /proc read only in counts of 8) until the end or until
    // more than the limit came: room for the size the file reports, grown while it gives more.
    constexpr std::size_t chunk = 64 * 1024;
    constexpr std::size_t most = maxFileBytes + chunk;
    std::size_t total = 0;
    bytes.setSize (std::min (most, (std::size_t) info.st_size + chunk));

    while (total <= maxFileBytes)
    {
        if (bytes.getSize() - total < chunk)
            bytes.setSize (std::min (most, std::max (bytes.getSize() * 2, total + chunk)));

        const auto n = ::read (fd.fd, static_cast<char*> (bytes.getData()) + total, chunk);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            bytes.reset();
            return FileRead::unreadable;
        }

        if (n == 0)
            break;

        total += (std::size_t) n;
    }

    bytes.setSize (total);
#endif

    if (bytes.getSize() > maxFileBytes)
    {
        bytes.reset();
        return FileRead::tooLarge;
    }

    return FileRead::read;
}

double gridError (const std::vector<double>& positions, int n)
{
    double error = 0.0;

    for (const double p : positions)
        error += std::abs (p * n - std::round (p * n)); // std::round: halves away from zero

    return error;
}

int chooseStepCount (const std::vector<double>& positions)
{
    const auto error = [&] (int n) { return gridError (positions, n); };

    int choice = 8;
    double best = error (8);

    if (const double e16 = error (16); e16 < 0.9 * best)
    {
        choice = 16;
        best = e16;
    }

    if (const double e12 = error (12); e12 < 0.9 * best || (choice == 16 && e12 <= 1.1 * best))
    {
        choice = 12;
        best = e12;
    }

    const double e6 = error (6);
    const bool six = e6 <= 1.1 * best;

    if (six)
        best = e6;

    if (error (4) <= 1.1 * best)
        return 4;

    return six ? 6 : choice;
}

void placeLane (LanePattern& lane, int steps, const std::vector<Note>& sortedNotes)
{
    steps = juce::jlimit (1, DrumConstants::MAX_STEPS, steps);
    lane.numSteps = steps;

    int count[DrumConstants::MAX_STEPS] {};
    double played[DrumConstants::MAX_STEPS][DrumConstants::MAX_SUBSTEPS] {};

    for (const auto& note : sortedNotes)
    {
        const int step = juce::jlimit (0, steps - 1, (int) std::round (note.position * steps));

        if (count[step] == DrumConstants::MAX_SUBSTEPS)
            continue;

        const int substep = count[step]++;
        lane.steps[step][substep].velocity = juce::jlimit (0.01f, 1.0f, note.velocity);
        lane.articulation[step] = note.articulation;
        played[step][substep] = note.position;
    }

    for (int step = 0; step < steps; ++step)
    {
        const int c = count[step];
        lane.numSubsteps[step] = std::max (1, c);

        for (int substep = 0; substep < c; ++substep)
        {
            // Positive feel plays early: 1 is a quarter of a substep ahead of the grid point.
            const double length = 1.0 / (c * steps);
            const double expected = (double) step / steps + substep * length;
            const double feel = (expected - played[step][substep]) / (length / 4.0);

            if (std::abs (feel) > 0.04)
                lane.steps[step][substep].feel = (float) juce::jlimit (-1.0, 1.0, feel);
        }
    }
}

Outcome importBar (const void* data, std::size_t size, const MidiMapping& mapping, Timing timing, BarPattern& bar)
{
    std::vector<Note> notes;

    if (const auto outcome = readFirstBar (data, size, noteMapOf (mapping), timing, notes); outcome != Outcome::imported)
        return outcome;

    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b) { return a.position < b.position; });
    bar.reset();

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        std::vector<Note> laneNotes;
        std::vector<double> positions;

        for (const auto& note : notes)
            if (note.lane == lane)
            {
                laneNotes.push_back (note);
                positions.push_back (note.position);
            }

        if (! laneNotes.empty())
            placeLane (bar.lanes[lane], chooseStepCount (positions), laneNotes);
    }

    return Outcome::imported;
}

//==============================================================================
juce::MidiMessageSequence exportBar (const BarPattern* bar, const MidiMapping& mapping, const ExportSettings& settings)
{
    juce::MidiMessageSequence sequence;
    const double length = barTicks (settings.timing, exportTicksPerQuarter);

    if (bar != nullptr)
    {
        // The sequencer's own placing, with the file's ticks for its samples.
        auto atSpeedOne = settings.timing;
        atSpeedOne.speed = 1.0f;
        HitTiming::Swing swing;
        swing.barLength = length;
        swing.barTicks = barTicks (atSpeedOne, HitTiming::ticksPerQuarter);
        swing.grid = HitTiming::swingGridTicks (settings.swingDivision);
        swing.amount = settings.swing;

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            if (! settings.audible[(size_t) lane])
                continue;

            const auto& pattern = bar->lanes[lane];
            const int steps = pattern.numSteps.get();
            const double stepTicks = length / steps;

            for (int step = 0; step < steps; ++step)
            {
                const int substeps = pattern.numSubsteps[step].get();
                const double subTicks = stepTicks / substeps;
                const int articulation = pattern.articulation[step].get();

                // The mapping's first drum slot of this lane and articulation gives the note.
                int note = PluginProcessor::DRUM_NOTES[lane];

                for (int slot = 0; slot < MidiMapping::FIRST_MEASURE_SLOT; ++slot)
                {
                    const auto& s = mapping.slots[slot];

                    if (s.lane == lane && s.articulation == articulation)
                    {
                        if (const int mapped = s.note.load(); mapped >= 0)
                            note = mapped;
                        break;
                    }
                }

                for (int substep = 0; substep < substeps; ++substep)
                {
                    const auto& data = pattern.steps[step][substep];
                    const float velocity = data.velocity.get();

                    if (! (velocity > 0.0f))
                        continue;

                    const double on = HitTiming::hitTime (step, substep, stepTicks, subTicks, data.feel.get(), swing);
                    const auto byte = (juce::uint8) juce::jlimit (1, 127, (int) (velocity * 127.0f));
                    sequence.addEvent (juce::MidiMessage::noteOn (1, note % 128, byte), on);
                    sequence.addEvent (juce::MidiMessage::noteOff (1, note % 128), on + subTicks / 2.0);
                }
            }
        }
    }

    // Never an empty file: a silent bar exports one quiet middle C of a quarter bar.
    if (sequence.getNumEvents() == 0)
    {
        sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0.0);
        sequence.addEvent (juce::MidiMessage::noteOff (1, 60), length / 4.0);
    }

    sequence.sort(); // stable: equal times keep their order
    sequence.updateMatchedPairs();
    return sequence;
}

bool writeFile (const juce::MidiMessageSequence& sequence, juce::MemoryBlock& bytes)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (exportTicksPerQuarter);
    file.addTrack (sequence);

    juce::MemoryOutputStream out (bytes, false);
    return file.writeTo (out, 0);
}
} // namespace MidiBar
