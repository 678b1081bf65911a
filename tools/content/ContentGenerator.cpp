/*
 * Builds a content tree on disk: MIDI mappings, a step-fill beat and a pool of generated beats go
 * under "resources", and factory kits and beats under "presets". writeAllContent is the entry
 * point; it clears both folders, then runs the writers in turn and stops at the first that fails.
 * Fixed tables describe the mappings, kits, tempos and beats, and the writers turn them into XML
 * through writeXmlFile. Generated grooves take their random seed from the beat's own name, so the
 * name decides the pattern as well as the label. Beats refer to kits by folder, which findKit
 * resolves against the kit table.
 */
#include "ContentGenerator.h"

#include "ContentRandom.h"
#include "Grooves.h"
#include "common/AtomicFile.h"
#include "manifest/Manifest.h"
#include "samples/MidiMapping.h"
#include "PresetFiles.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace zorv::content
{
namespace
{
constexpr int numLanes = DrumConstants::NUM_LANES;

/** Every seed below is derived from this and a name, so one beat's content does not shift when
    another beat is added. */
constexpr std::uint64_t contentSeed = 0x5A0C0DE5EEDull;

// Hashes the UTF-8 bytes of the name, starting from contentSeed. The same name gives the same seed
// on each run, and renaming a beat gives it another seed and so another pattern.
std::uint64_t seedFor (const juce::String& name)
{
    const auto utf8 = name.toStdString();
    return fnv1a64 (utf8.data(), utf8.size(), contentSeed);
}

//==============================================================================
// MIDI mappings. Notes in slot order: kick, sidestick, snare, snare_roll, snare_2, tight_hat,
// tight_hat_2, loose_hat, open_hat, stomp_hat, tom_1, tom_1_roll, tom_2, tom_2_roll, ride, ride_bell,
// ride_choke, crash, crash_choke, perc1, perc2, perc3, measure1..measure8. -1 leaves a slot unmapped.
struct MappingDef
{
    const char* name;
    // A row must list a value for each slot. C++ fills a shorter row with 0, which is a real MIDI
    // note and not the -1 that marks an unmapped slot, so a newly added slot needs an entry in
    // each mapping.
    int notes[MidiMapping::NUM_SLOTS];
};

const MappingDef mappings[] = {
    // Bank A (36-43) is the kit on eight pads, bank B (44-51) the second sounds of each drum and the
    // percussion, bank C (52-55) rolls and chokes, bank D (60-67) the eight bars.
    { "8-Pad Drums",
      { 36, 44, 37, 45, -1, 38, -1, 46, 39, 47, 40, 52, 41, 53, 42, 48, 54, 43, 55, 49, 50, 51,
        60, 61, 62, 63, 64, 65, 66, 67 } },
    // The usual module layout: kick 36, snare head 38 and rim 40, cross-stick 37, hi-hat bow 42 / open
    // 46 / pedal 44, toms 48 (high) and 43 (floor), ride 51 with bell 53, crash 49, and the General MIDI
    // clap, cowbell and tambourine on the percussion lanes. Rolls and chokes have no pad note.
    { "Alesis E-Drums",
      { 36, 37, 38, -1, 40, 42, -1, -1, 46, 44, 48, -1, 43, -1, 51, 53, -1, 49, -1, 39, 56, 54,
        60, 62, 64, 65, 67, 69, 71, 72 } },
    // As above, with the hi-hat's edge zones: closed edge 22 and open edge 26 (the half-open "side").
    { "Roland V-Drums",
      { 36, 37, 38, -1, 40, 42, 22, 26, 46, 44, 48, -1, 43, -1, 51, 53, -1, 49, -1, 39, 56, 54,
        60, 62, 64, 65, 67, 69, 71, 72 } },
};

// Writes one file per table row and gives up at the first failed write, leaving the files already
// written in place. The row's name serves as both the mapping's name and the file name, so it must
// be unique and valid as a file name.
bool writeMappings (const juce::File& folder, juce::String& error)
{
    for (const auto& def : mappings)
    {
        MidiMapping mapping;
        mapping.name = def.name;
        // Stores -1 entries too, so no note that a new MidiMapping might start with ends up in a
        // slot the table leaves unmapped.
        for (int i = 0; i < MidiMapping::NUM_SLOTS; ++i)
            mapping.slots[i].note.store (def.notes[i]);

        if (! writeXmlFile (*mapping.toXml(), folder.getChildFile (juce::String (def.name) + ".mapping"), error))
            return false;
    }
    return true;
}

//==============================================================================
// Demo-pack drums, lanes in order: kick, snare, hi-hat, tom 1, tom 2, ride, crash, perc 1-3. The
// percussion lanes always hold clap, cowbell and tambourine in that order, which the grooves assume.
const Variations demoKitDrums { "Oak22", "Brass14", "Ember14", "Oak12", "Oak16", "Ember20", "Ember16",
                                "Clap", "Cowbell", "Tambourine" };

//==============================================================================
// The fill beat of the step-fill tool: four named bars, each lane at its default articulation.
bool writeFillBeat (const juce::File& folder, juce::String& error)
{
    // "1/2": first and second hit of each lane.
    static const float halfVelocities[numLanes][2] = {
        { 0.822f, 0.700f },
        { 0.807f, 0.700f },
        { 0.670f, 0.601f },
        { 0.797f, 0.720f },
        { 0.817f, 0.742f },
        { 0.417f, 0.461f },
        { 0.900f, 0.700f },
        { 0.812f, 0.700f },
        { 0.815f, 0.700f },
        { 0.645f, 0.700f },
    };

    struct FillBar
    {
        const char* name;
        // Must be divisible by the hit spacing below for the hits to be even across the bar, and
        // must divide 16 for the accent calculation to land on exact sixteenths.
        int numSteps;
        int every; // a hit on every n-th step
    };
    // The hits per bar are numSteps divided by every: 8/4 = 2, 8/2 = 4, 8/1 = 8 and 16/1 = 16. The
    // bar loop's limit of 4 has to match the number of rows here.
    static const FillBar fills[] = { { "1/2", 8, 4 }, { "1/4", 8, 2 }, { "1/8", 8, 1 }, { "1/16", 16, 1 } };

    auto groove = std::make_unique<Groove>();
    juce::StringArray barNames;

    for (int b = 0; b < DrumConstants::NUM_BARS; ++b)
    {
        auto& bar = groove->bars[b];
        // Comes before the early exit, so the bars after the fourth are also put in the reset
        // state before they are written.
        bar.reset();
        if (b >= 4)
            continue; // four unnamed empty bars

        const auto& fill = fills[b];
        // Only the four filled bars add a name, so the list is shorter than the bar array passed
        // to makeBeat, and a name's position in it is its bar index.
        barNames.add (fill.name);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            auto& lp = bar.lanes[lane];
            lp.numSteps = fill.numSteps;

            // Counts hits, not steps, because it indexes the two-entry rows of halfVelocities. The
            // first bar hits steps 0 and 4, giving indices 0 and 1. More hits in that bar would
            // read past the row.
            int hitNumber = 0;
            for (int step = 0; step < fill.numSteps; step += fill.every, ++hitNumber)
            {
                float velocity;
                if (b == 0)
                {
                    velocity = halfVelocities[lane][hitNumber];
                }
                else
                {
                    // Accented by the step's place in the bar: downbeat, half, quarter, eighth, sixteenth.
                    const int sixteenth = step * 16 / fill.numSteps;
                    // The tests run from the strongest position to the weakest, and the order
                    // matters because a multiple of 8 also passes the tests for 4 and 2. In the
                    // 8-step "1/8" bar, step 4 becomes sixteenth 8 and gets 0.9, while step 3
                    // becomes sixteenth 6 and gets 0.66.
                    const double weight = sixteenth % 16 == 0  ? 1.0
                                          : sixteenth % 8 == 0 ? 0.9
                                          : sixteenth % 4 == 0 ? 0.8
                                          : sixteenth % 2 == 0 ? 0.66
                                                               : 0.52;
                    // Scales the lane's first-hit velocity only; the second column is used by the
                    // first bar alone. The lower limit keeps quiet lanes from fading out: lane 5
                    // on an odd sixteenth gives 0.417 * 0.52, about 0.217, which is raised to
                    // 0.26.
                    velocity = roundTo3 (std::clamp ((double) halfVelocities[lane][0] * weight, 0.26, 0.9));
                }
                lp.steps[step][0].velocity = velocity;
            }
        }
    }

    // The kit path is literal text that repeats the folder and name of the "Demo" entry in
    // getKits(), so renaming that kit means changing it here as well. The drums use plain
    // defaults, without the adjustments that entry's shape function makes.
    const auto beat = makeBeat ("Stepfills", "Demo/Demo Kit", {}, makeDefaultDrumDetails (demoKitDrums),
                                groove->bars, barNames);
    return writeXmlFile (*beat, folder.getChildFile ("Stepfills.beat"), error);
}

//==============================================================================
// The dice pool: beats in tempo folders, every step of a multi-articulation lane written with its
// articulation, values with three decimals.
struct TempoFolder
{
    int bpm;
    // Order matters when the styles do not divide evenly into the folder's beats: those at the
    // front get the extra ones. The list must not be empty, since its size is used as a divisor.
    std::vector<Style> styles;
};

const std::vector<TempoFolder>& getTempoFolders()
{
    using S = Style;
    static const std::vector<TempoFolder> folders {
        { 70, { S::reggae, S::halfTime, S::hipHop, S::jazzRide, S::shuffle, S::afro } },
        { 80, { S::hipHop, S::reggae, S::halfTime, S::shuffle, S::funk, S::breakbeat } },
        { 90, { S::hipHop, S::funk, S::shuffle, S::halfTime, S::breakbeat, S::bossa } },
        { 100, { S::funk, S::rock, S::breakbeat, S::shuffle, S::hipHop, S::pop } },
        { 110, { S::funk, S::rock, S::pop, S::breakbeat, S::bossa, S::afro } },
        { 120, { S::rock, S::pop, S::bossa, S::shuffle, S::jazzRide, S::funk } },
        { 130, { S::rock, S::pop, S::bossa, S::jazzRide, S::afro, S::metal } },
        { 140, { S::rock, S::metal, S::jazzRide, S::afro, S::breakbeat, S::pop } },
        { 150, { S::metal, S::rock, S::jazzRide, S::pop, S::halfTime, S::breakbeat } },
        { 160, { S::metal, S::rock, S::jazzRide, S::halfTime, S::breakbeat, S::funk } },
    };
    return folders;
}

// With six styles per folder, the first five get two beats and the sixth gets one. Ten tempo
// folders make 110 beats in the pool.
constexpr int beatsPerTempoFolder = 11;

double threeDecimals (float value)
{
    // Rounding in double drops the digits that widening a float exposes, so 0.822f is written as
    // 0.822. Adding 0.0 turns negative zero into plain zero: -0.0004 rounds to -0.0, which could
    // otherwise show up in the XML as "-0".
    return std::round ((double) value * 1000.0) / 1000.0 + 0.0;
}

// Writes a sparse form of the groove. Each bar and lane gets an element, but silent steps of
// single-articulation lanes and silent substeps are left out, so a reader has to place steps and
// substeps by their index attribute and not by their position among the children.
void writePoolPattern (juce::XmlElement& pattern, const Groove& groove)
{
    for (int b = 0; b < DrumConstants::NUM_BARS; ++b)
    {
        auto* barXml = pattern.createNewChildElement ("Bar");
        barXml->setAttribute ("index", b);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto& lp = groove.bars[b].lanes[lane];
            const bool multiArticulation = DrumConstants::NUM_LANE_ARTICULATIONS[lane] > 1;

            auto* laneXml = barXml->createNewChildElement ("Lane");
            laneXml->setAttribute ("index", lane);
            laneXml->setAttribute ("numSteps", lp.numSteps.get());

            // All sixteen steps carry their articulation, so steps past the count that a longer
            // count later brings in keep the lane's own articulation.
            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                const int numSubsteps = lp.numSubsteps[step].get();
                // A step counts as a hit if at least one of its active substeps has a velocity
                // above zero. Substeps beyond numSubsteps are ignored, even if they hold a
                // velocity.
                bool hit = false;
                for (int j = 0; j < numSubsteps; ++j)
                    hit = hit || lp.steps[step][j].velocity.get() > 0.0f;

                // A silent step on a single-articulation lane has no articulation worth keeping,
                // so it is dropped whole, including its substep count.
                if (! hit && ! multiArticulation)
                    continue;

                auto* stepXml = laneXml->createNewChildElement ("Step");
                stepXml->setAttribute ("index", step);
                // This is the full division of the step, silent substeps included, so it can
                // exceed the number of Substep children. With three substeps of which the first
                // and last sound, it says 3 and the children have indices 0 and 2.
                stepXml->setAttribute ("numSubsteps", numSubsteps);
                if (multiArticulation)
                    stepXml->setAttribute ("articulation", lp.articulation[step].get());

                for (int j = 0; j < numSubsteps; ++j)
                {
                    const auto& sub = lp.steps[step][j];
                    if (sub.velocity.get() <= 0.0f)
                        continue;

                    auto* subXml = stepXml->createNewChildElement ("Substep");
                    subXml->setAttribute ("index", j);
                    subXml->setAttribute ("velocity", threeDecimals (sub.velocity.get()));
                    subXml->setAttribute ("feel", threeDecimals (sub.feel.get()));
                    subXml->setAttribute ("spread", threeDecimals (sub.spread.get()));
                    subXml->setAttribute ("tune", threeDecimals (sub.tune.get()));
                }
            }
        }
    }
}

// Generates the whole pool in memory and writes it as a single file at the end, so a failed write
// is reported once for the pool and not per beat.
bool writeDicePool (const juce::File& folder, juce::String& error)
{
    juce::XmlElement pool ("DicePool");
    auto groove = std::make_unique<Groove>();

    for (const auto& tempo : getTempoFolders())
    {
        // Starts afresh in each tempo folder, so numbering restarts at 1 there. A style's first
        // lookup creates a zero, which the pre-increment below turns into 1.
        std::map<Style, int> countPerStyle;
        for (int i = 0; i < beatsPerTempoFolder; ++i)
        {
            // Goes round the style list: with six styles, beat 6 is back at the first style and
            // becomes that style's number 2.
            const auto style = tempo.styles[(size_t) i % tempo.styles.size()];
            const auto name = juce::String (tempo.bpm) + " bpm/" + getStyleName (style) + " "
                              + juce::String (++countPerStyle[style]);

            // Each beat gets its own generator, so the number of random draws one beat makes has
            // no effect on the next. The seed depends on tempo, style name and count, so
            // reordering a folder's styles does not change the seed behind a given name.
            Random rng (seedFor (name));
            makeGroove (style, rng, *groove);

            // The parent element owns the children it creates, so these raw pointers need no
            // delete and stay valid while pool exists.
            auto* beat = pool.createNewChildElement ("Beat");
            beat->setAttribute ("name", name);
            writePoolPattern (*beat->createNewChildElement ("Pattern"), *groove);
        }
    }

    return writeXmlFile (pool, folder.getChildFile ("dice_pool.xml"), error);
}

//==============================================================================
// Factory kits and beats.
struct KitSpec
{
    // Serves as both the subfolder under "Kits" and the key findKit searches by. If two kits
    // shared a folder, only the first could be found.
    const char* folder;
    const char* name;
    Variations drums;
    // Adjusts the default details in place. It is a plain function pointer, so the lambdas in the
    // table cannot capture anything.
    void (*shape) (DrumDetails&);
};

// Places the three percussion lanes apart in the stereo image, with lanes 7 and 8 on one side and
// lane 9 on the other. Each kit's shape function calls it first, so a kit can still override a pan
// afterwards.
void spreadPercussion (DrumDetails& d)
{
    d[7].pan = 0.1f;
    d[8].pan = 0.25f;
    d[9].pan = -0.3f;
}

const std::vector<KitSpec>& getKits()
{
    // The indices in the shape functions are lanes, in the same order as the drum names: 0 kick, 1
    // snare, 2 hi-hat, 3 and 4 toms, 5 ride, 6 crash, 7 to 9 percussion. The Demo entry has to
    // stay first, because findKit falls back to the front of the list.
    static const std::vector<KitSpec> kits {
        { "Demo", "Demo Kit", demoKitDrums,
          [] (DrumDetails& d) {
              spreadPercussion (d);
              d[1].reverb = 0.15f;
              d[3].reverb = d[4].reverb = 0.1f;
              d[5].bloom = d[6].bloom = 0.55f;
          } },
        { "Rock", "Arena Oak", { "Oak22", "Brass14", "Frost15", "Oak12", "Oak16", "Frost21", "Frost17", "Clap", "Cowbell", "Tambourine" }, [] (DrumDetails& d) {
             spreadPercussion (d);
             d[0].punch = 0.65f;
             d[0].eqLow = 0.15f;
             d[0].attack = 0.6f;
             d[1].punch = 0.6f;
             d[1].bloom = 0.6f;
             d[1].reverb = 0.25f;
             d[3].bloom = d[4].bloom = 0.6f;
             d[3].reverb = d[4].reverb = 0.2f;
             d[5].bloom = d[6].bloom = 0.55f;
         } },
        { "Funk", "Tight Birch", { "Birch20", "Copper13", "Dusk13", "Oak12", "Oak16", "Dusk22", "Ember16", "Clap", "Cowbell", "Tambourine" }, [] (DrumDetails& d) {
             spreadPercussion (d);
             d[0].tighten = 0.35f;
             d[0].attack = 0.6f;
             d[0].bloom = 0.35f;
             d[1].tighten = 0.2f;
             d[1].punch = 0.6f;
             d[1].bloom = 0.35f;
             d[2].eqHi = 0.1f;
         } },
        { "Jazz", "Club Birch", { "Birch20", "Birch14", "Dusk13", "Oak12", "Oak16", "Dusk22", "Frost17", "Clap", "Cowbell", "Tambourine" }, [] (DrumDetails& d) {
             spreadPercussion (d);
             // Covers the percussion lanes too. An override of punch, bloom or sustain for a
             // single lane would have to come after this loop to survive.
             for (auto& lane : d)
             {
                 lane.punch = 0.45f;
                 lane.bloom = 0.6f;
                 lane.sustain = 0.55f;
             }
             d[0].eqLow = -0.05f;
             d[1].reverb = d[5].reverb = 0.1f;
         } },
        { "Hip-Hop", "Dusty Copper", { "Oak22", "Copper13", "Ember14", "Oak12", "Oak16", "Ember20", "Ember16", "Clap", "Cowbell", "Tambourine" }, [] (DrumDetails& d) {
             spreadPercussion (d);
             d[0].eqLow = 0.25f;
             d[0].sustain = 0.6f;
             d[1].grit = 0.65f;
             d[2].eqHi = -0.15f;
             d[2].grit = 0.6f;
             d[7].reverb = 0.15f;
         } },
        { "Metal", "Frost Heavy", { "Oak22", "Copper13", "Frost15", "Oak12", "Oak16", "Frost21", "Frost17", "Clap", "Cowbell", "Tambourine" }, [] (DrumDetails& d) {
             spreadPercussion (d);
             d[0].punch = 0.75f;
             d[0].attack = 0.7f;
             d[0].eqHi = 0.2f;
             d[0].tighten = 0.4f;
             d[1].punch = 0.65f;
             d[1].reverb = 0.2f;
             d[3].attack = d[4].attack = 0.6f;
         } },
        { "Pop", "Bright Ember", { "Birch20", "Brass14", "Ember14", "Oak12", "Oak16", "Ember20", "Ember16", "Clap", "Cowbell", "Tambourine" }, [] (DrumDetails& d) {
             spreadPercussion (d);
             d[2].eqHi = 0.1f;
             d[1].reverb = 0.3f;
             d[7].reverb = 0.25f;
         } },
        { "Latin", "Warm Dusk", { "Birch20", "Birch14", "Dusk13", "Oak12", "Oak16", "Dusk22", "Ember16", "Clap", "Cowbell", "Tambourine" }, [] (DrumDetails& d) {
             spreadPercussion (d);
             for (auto& lane : d)
                 lane.bloom = 0.6f;
             d[1].reverb = 0.12f;
         } },
    };
    return kits;
}

// Applies the kit's shape on top of the defaults, so a shape function lists only what differs. The
// kit file and the beats that use the kit both get their details here, which keeps the two in
// step.
DrumDetails kitDetails (const KitSpec& kit)
{
    auto details = makeDefaultDrumDetails (kit.drums);
    kit.shape (details);
    return details;
}

// Compares text through juce::String, as comparing the two char pointers directly would test
// addresses. The returned reference stays valid because the kit table is a static that is not
// modified after it is built.
const KitSpec& findKit (const char* folder)
{
    for (const auto& kit : getKits())
        if (juce::String (kit.folder) == folder)
            return kit;

    // An unknown folder is a mistake in the beat table. Debug builds stop here; in release builds
    // the beat gets the Demo kit instead.
    jassertfalse;
    return getKits().front();
}

struct BeatSpec
{
    const char* folder;
    const char* name;
    Style style;
    // Must match a KitSpec folder. It is separate from the beat's own folder because some share a
    // kit: the Reggae beat uses the Latin kit and the Blues beat the Rock kit.
    const char* kitFolder;
    SoundDesign sound;
    GrooveOptions options;
};

// Arguments are positional, so setting a later one means spelling out those before it: a beat that
// wants saturation must also pass swing and bloom, even at their defaults. SoundDesign fields not
// set here keep their own initial values.
SoundDesign sound (const char* impulse, float reverb, float swing = 0.0f, float bloom = 0.5f, float saturation = 0.0f,
                   float distress = 0.0f)
{
    SoundDesign s;
    s.reverbIRName = impulse;
    s.reverb = reverb;
    s.swingAmount = swing;
    s.bloom = bloom;
    s.saturation = saturation;
    s.distress = distress;
    return s;
}

const std::vector<BeatSpec>& getBeats()
{
    using S = Style;
    // The number in front of a name is passed on only as part of that name; makeGroove and
    // makeBeat get no separate tempo argument. Folder and name together form the seed, so changing
    // either also changes the generated pattern.
    static const std::vector<BeatSpec> beats {
        { "Demo", "120 Demo Beat", S::pop, "Demo", sound ("Room", 0.2f), { true, true } },
        { "Rock", "120 Straight Eights", S::rock, "Rock", sound ("Room", 0.2f, 0.0f, 0.6f), {} },
        { "Rock", "138 Driving Rock", S::rock, "Rock", sound ("Room", 0.15f, 0.0f, 0.55f, 0.15f), { false, true } },
        { "Rock", "92 Big Half-Time", S::halfTime, "Rock", sound ("Plate", 0.25f, 0.0f, 0.65f), {} },
        { "Funk", "104 Ghost Note Funk", S::funk, "Funk", sound ("Slap", 0.1f), { true, false } },
        { "Funk", "98 Break Funk", S::breakbeat, "Funk", sound ("Room", 0.1f, 0.15f), {} },
        { "Hip-Hop", "90 Boom Bap", S::hipHop, "Hip-Hop", sound ("Room", 0.1f, 0.35f, 0.5f, 0.3f, 0.2f), {} },
        { "Hip-Hop", "76 Late Night", S::halfTime, "Hip-Hop", sound ("Plate", 0.2f, 0.25f, 0.5f, 0.25f), {} },
        { "Jazz", "144 Ride Swing", S::jazzRide, "Jazz", sound ("Plate", 0.15f), {} },
        { "Jazz", "96 Slow Shuffle", S::shuffle, "Jazz", sound ("Room", 0.15f), { false, true } },
        { "Pop", "124 Four On The Floor", S::pop, "Pop", sound ("Plate", 0.2f), {} },
        { "Pop", "112 Tambourine Pop", S::pop, "Pop", sound ("Plate", 0.2f), { true, false } },
        { "Metal", "160 Double Kick", S::metal, "Metal", sound ("Gated (Short)", 0.15f, 0.0f, 0.45f, 0.2f), {} },
        { "Latin", "132 Bossa Nova", S::bossa, "Latin", sound ("Room", 0.15f), {} },
        { "Latin", "110 Afro Six-Eight", S::afro, "Latin", sound ("Room", 0.15f), { true, false } },
        { "Reggae", "74 One Drop", S::reggae, "Latin", sound ("Spring (Tank)", 0.25f), {} },
        { "Blues", "112 Texas Shuffle", S::shuffle, "Rock", sound ("Spring (Vintage)", 0.2f), {} },
    };
    return beats;
}

bool writeFactoryPresets (const juce::File& presets, juce::String& error)
{
    const auto kitsFolder = presets.getChildFile ("Kits");
    const auto beatsFolder = presets.getChildFile ("Beats");

    for (const auto& kit : getKits())
        if (! writeXmlFile (*makeKit (kit.name, kitDetails (kit)),
                            kitsFolder.getChildFile (kit.folder).getChildFile (juce::String (kit.name) + ".kit"), error))
            return false;

    // Shared by all the beats below and then by "init", so its bars still hold the last generated
    // beat when the loop ends. That is why they are reset before "init" is built.
    auto groove = std::make_unique<Groove>();

    for (const auto& spec : getBeats())
    {
        const auto& kit = findKit (spec.kitFolder);
        // Used three ways: as the name stored in the beat, as the seed text and as the relative
        // path of the file. The slash makes the subfolder, so "Rock/138 Driving Rock" ends up as
        // Beats/Rock/138 Driving Rock.beat.
        const auto presetName = juce::String (spec.folder) + "/" + spec.name;

        Random rng (seedFor (presetName));
        makeGroove (spec.style, rng, *groove, spec.options);

        // The beat gets both the kit's path and a full set of its drum details. The path has to
        // follow the folder and name pattern used for writing the .kit files above.
        const auto beat = makeBeat (presetName, juce::String (kit.folder) + "/" + kit.name, spec.sound, kitDetails (kit),
                                    groove->bars);
        if (! writeXmlFile (*beat, beatsFolder.getChildFile (presetName + ".beat"), error))
            return false;
    }

    // "init": an empty pattern (every step at its lane's default articulation) with the demo kit and
    // every sound-design value at its default.
    for (auto& bar : groove->bars)
        bar.reset();

    const auto& demo = findKit ("Demo");
    // Takes the demo kit's drums but not its shape function, so the pans, reverb and bloom set
    // there are absent from "init".
    const auto init = makeBeat ("init", juce::String (demo.folder) + "/" + demo.name, {},
                                makeDefaultDrumDetails (demo.drums), groove->bars);
    return writeXmlFile (*init, beatsFolder.getChildFile ("init.beat"), error);
}

} // namespace

// Returns true only if all five steps succeed. The old content is deleted before the first write,
// so a failure part-way leaves an incomplete tree and not the previous one.
bool writeAllContent (const juce::File& folder, juce::String& error)
{
    // Both subfolders are wiped on each run, so files added to them by hand are lost. Other
    // entries in the folder are not deleted here.
    const auto resources = folder.getChildFile ("resources");
    const auto presets = folder.getChildFile ("presets");

    // Start clean, so a renamed or removed preset does not linger from an earlier build.
    resources.deleteRecursively();
    presets.deleteRecursively();

    // The && chain skips the remaining steps after a failure. The manifest is last, so it is
    // written only once all the content is in place.
    return writeMappings (resources, error)
           && writeFillBeat (resources, error)
           && writeDicePool (resources, error)
           && writeFactoryPresets (presets, error)
           && GeneratorManifest::write (folder, error);
}
} // namespace zorv::content
