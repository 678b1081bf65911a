/*
 * Builds eight-bar drum beats by stamping text step strings into lanes and then varying them with
 * a seeded generator. makeGroove looks up the style's table row and, for each bar, writes a
 * section, swaps in kick variants and percussion layers, and adds comping, ghost notes and an open
 * hat before the bar gets its fill or crash. finish then walks the whole groove once to spread
 * levels and timing. Every draw comes from the one Random passed in, so adding, removing or moving
 * a draw changes what all later draws decide.
 */
#include "Grooves.h"

#include "PresetFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorv::content
{
namespace
{
// These index BarPattern::lanes and DrumConstants::DEFAULT_ARTICULATIONS, so they have to follow
// the engine's lane order; a mismatch would still compile but put hits on another drum.
constexpr int kick = 0, snare = 1, hat = 2, tom1 = 3, tom2 = 4, ride = 5, crash = 6, clap = 7, bell = 8,
              tambourine = 9;

/** One lane of one bar as text, one character per step (the text's length is the lane's step count):
    '.' rest, 'X' accent, 'x' normal, 'o' soft, 'g' ghost, 'f' flam, 'r' and 'R' rolls of 3 and 4 strokes,
    and articulations: hi-hat 'O' open, 'h' side, 'p' stomp; snare 'k' sidestick, 'd' drag; toms 'd'
    drag; ride 'b' bell, 'c' choke; crash 'c' choke. */
struct Line
{
    int lane;
    // The length sets the resolution of this lane alone, so an 8-step hi-hat can run beside a
    // 16-step kick in the same bar.
    const char* steps;
};

using Section = std::vector<Line>;

// Bit flags: makeGroove tests a layer's mask with & against the section being written, so
// bothSections has to stay the union of the other two.
enum SectionMask
{
    firstSection = 1,
    secondSection = 2,
    bothSections = 3
};

/** An optional percussion line, played in the sections of its mask when the beat draws it. */
struct Layer
{
    Line line;
    // Drawn once per beat, not per bar, so a layer that is on plays in every bar of its sections.
    double chance;
    int sections;
};

// One row of the style table. Rows are initialised by position, so a field added or moved here
// must be added or moved in each row as well; two neighbouring doubles swapped by mistake would
// compile.
struct StyleDef
{
    Style style;
    const char* name;
    std::vector<Section> sections;
    // Whole replacement kick lines for the middle bars of a section. May be empty, which keeps the
    // section's own kick.
    std::vector<const char*> kickVariants;
    std::vector<Layer> layers;
    int fillGrid;         // 16 or 12: the grid snare and toms take in a fill bar
    float level;          // scales every velocity of the style
    double ghostChance;   // per bar: ghost notes between the strokes of a 16-step snare
    double openHatChance; // per bar: the hi-hat opens on the last off-beat
    double rideChance;    // per beat: the second section keeps time on the ride
    double feelJitter;    // +- feel of every hit
    double backbeatFeel;  // feel of the snare on beats 2 and 4 (negative: laid back)
    double offbeatFeel;   // feel of the off-beat sixteenths of a 16-step hi-hat or ride
    bool comping;         // snare and kick comping drawn per bar (jazz)
};

const std::vector<StyleDef>& getStyles()
{
    // Built on first use and kept until the program ends, so references to a row stay valid.
    // Reading the first rock section: the kick hits steps 0, 8 and 10 of 16, the snare has accents
    // on 4 and 12, and the hi-hat alternates normal and soft strokes on a grid of 8.
    static const std::vector<StyleDef> styles {
        { Style::rock, "Rock", { { { kick, "x.......x.x....." }, { snare, "....X.......X..." }, { hat, "xoxoxoxo" } }, { { kick, "x.....x.x.x....." }, { snare, "....X.......X..." }, { hat, "xoxoxoxo" } }, { { kick, "x.......x......." }, { snare, "....X.......X..." }, { hat, "xoxoxoxoxoxoxoxo" } }, { { kick, "x..x....x.x....." }, { snare, "....X..g....X..." }, { ride, "xoxoxoxo" }, { hat, "..p...p." } } }, { "x.......x.x..x..", "x.x.....x.x.....", "x......xx.x....." }, { { { tambourine, "..x...x...x...x." }, 0.35, bothSections }, { { clap, "....x.......x..." }, 0.2, secondSection }, { { bell, "xoxoxoxo" }, 0.25, secondSection } }, 16, 1.0f, 0.15, 0.3, 0.4, 0.05, 0.0, 0.0, false },

        { Style::funk, "Funk", { { { kick, "x..x..x...x..x.." }, { snare, "....X..g.g..X..g" }, { hat, "xoxoxoxoxoxoxoxo" } }, { { kick, "x.x...x..x.x...." }, { snare, "g...X..g.g.gX..g" }, { hat, "xoxoxoxOxoxoxoxo" } }, { { kick, "x......x.xx....." }, { snare, "....X..g.g.gX..g" }, { hat, "xoxoxoxoxoxoxoho" } } }, { "x..x..x...x...x.", "x.x..x....x..x.." }, { { { bell, "x..x..x...x.x..." }, 0.5, bothSections }, { { tambourine, "oxoxoxoxoxoxoxox" }, 0.3, secondSection }, { { clap, "....x.......x..." }, 0.3, secondSection } }, 16, 0.95f, 0.5, 0.35, 0.15, 0.04, 0.0, 0.0, false },

        { Style::hipHop, "Hip-Hop", { { { kick, "x......x..x....." }, { snare, "....X.......X..." }, { hat, "xoxoxoxo" } }, { { kick, "x.....x...x..x.." }, { snare, "....X.......X..." }, { hat, "xoxoxoxoxoxoxoxo" } }, { { kick, "x..x......xx...." }, { snare, "....X...g...X..." }, { hat, "xxxoxxxoxxxoxxRo" } } }, { "x......x..x..x..", "x.x....x..x....." }, { { { clap, "....x.......x..." }, 0.55, bothSections }, { { tambourine, "..x...x...x...x." }, 0.2, secondSection }, { { bell, "x......x..x....." }, 0.2, secondSection } }, 16, 0.95f, 0.3, 0.2, 0.1, 0.08, -0.2, -0.3, false },

        { Style::shuffle, "Shuffle", { { { kick, "x.....x....." }, { snare, "...X.....X.." }, { hat, "x.ox.ox.ox.o" } }, { { kick, "x....ox....o" }, { snare, "...X.g...X.g" }, { ride, "x.ox.ox.ox.o" }, { hat, "...p.....p.." } }, { { kick, "x.....x..x.." }, { snare, "..gX....gX.." }, { hat, "x.ox.ox.ox.o" } } }, { "x..x..x.....", "x.....x....o" }, { { { tambourine, "...x.....x.." }, 0.35, bothSections }, { { clap, "...x.....x.." }, 0.12, secondSection }, { { bell, "x..x..x..x.." }, 0.2, secondSection } }, 12, 0.9f, 0.0, 0.2, 0.35, 0.05, 0.0, 0.0, false },

        { Style::bossa, "Bossa", { { { kick, "x..xx..xx..xx..x" }, { snare, "k..k..k...k..k.." }, { hat, "xoxoxoxoxoxoxoxo" } }, { { kick, "x..xx..xx..xx..x" }, { snare, "k..k...k..k..k.." }, { ride, "xoxoxoxo" }, { hat, "..p...p." } } }, { "x..x..x.x..x..x.", "x...x..xx...x..x" }, { { { tambourine, "o.x.o.x.o.x.o.x." }, 0.35, bothSections }, { { bell, "x..x..x...x..x.." }, 0.4, secondSection } }, 16, 0.78f, 0.0, 0.1, 0.3, 0.04, 0.0, 0.0, false },

        { Style::reggae, "Reggae", { { { kick, "......x....." }, { snare, "......k....." }, { hat, "x.ox.ox.ox.o" } }, { { kick, "......x....." }, { snare, "......X....." }, { hat, "..x..x..x..x" } }, { { kick, "x..x..x..x.." }, { snare, "......k....." }, { hat, "x.ox.ox.ox.o" } } }, { "......x..o.." }, { { { bell, "..x..x..x..x" }, 0.3, bothSections }, { { tambourine, "...x.....x.." }, 0.3, secondSection }, { { clap, "......x....." }, 0.15, secondSection } }, 12, 0.85f, 0.0, 0.25, 0.2, 0.05, -0.1, 0.0, false },

        { Style::metal, "Metal", { { { kick, "xxxxxxxxxxxxxxxx" }, { snare, "....X.......X..." }, { ride, "bbbbbbbb" } }, { { kick, "x.x.x.x.x.x.x.x." }, { snare, "....X.......X..." }, { hat, "XxXxXxXx" } }, { { kick, "xxxxxxxxxxxxxxxx" }, { snare, "x.x.x.x.x.x.x.x." }, { crash, "x.x.x.x." } }, { { kick, "x..x..x...x..x.." }, { snare, "........X......." }, { crash, "xxxxxxxx" } } }, { "xx.xx.xxxx.xx.xx", "x..xx..xx..xx..x" }, { { { bell, "x.x.x.x." }, 0.25, secondSection } }, 16, 1.0f, 0.0, 0.1, 0.3, 0.03, 0.0, 0.0, false },

        { Style::jazzRide, "Jazz Ride", { { { ride, "x..x.xx..x.x" }, { hat, ".p.p" }, { kick, "g..g..g..g.." }, { snare, "............" } }, { { ride, "x..x.xx..x.x" }, { hat, ".p.p" }, { kick, "..........o." }, { snare, "....g....x.." } }, { { ride, "X..x.xX..x.x" }, { hat, ".p.p" }, { kick, "g.....g....." }, { snare, "..g.....g..." } } }, {}, { { { tambourine, ".x.x" }, 0.1, secondSection } }, 12, 0.8f, 0.0, 0.0, 0.0, 0.06, 0.0, 0.0, true },

        { Style::halfTime, "Half-Time", { { { kick, "x.........x....." }, { snare, "........X......." }, { hat, "xoxoxoxoxoxoxoxo" } }, { { kick, "x.....x...x....." }, { snare, "........X......g" }, { hat, "xoxoxoxo" } }, { { kick, "x......x.xx....." }, { snare, "........X......." }, { ride, "xoxoxoxo" } } }, { "x.........xx....", "x.x.......x....." }, { { { clap, "........x......." }, 0.35, bothSections }, { { tambourine, "oxoxoxoxoxoxoxox" }, 0.3, secondSection }, { { bell, "x.....x.....x..." }, 0.2, secondSection } }, 16, 0.95f, 0.5, 0.25, 0.25, 0.06, -0.1, -0.1, false },

        { Style::breakbeat, "Breakbeat", { { { kick, "x.x.......xx...." }, { snare, "....X..g.g..X..g" }, { hat, "xoxoxoxoxoxoxoxo" } }, { { kick, "x.........x.x..." }, { snare, "....X.....g.X..g" }, { hat, "xoxoxoxO" } }, { { kick, "x..x......x..x.." }, { snare, "....X..x.g..X..." }, { ride, "xoxoxoxoxoxoxoxo" } } }, { "x.x.......x.x...", "x.x...x...xx...." }, { { { tambourine, "x.xx.x.xx." }, 0.4, bothSections }, { { bell, "x..x..x.." }, 0.3, secondSection }, { { clap, "x.x..." }, 0.3, secondSection } }, 16, 0.95f, 0.45, 0.3, 0.2, 0.05, -0.05, 0.0, false },

        { Style::pop, "Pop", { { { kick, "x...x...x...x..." }, { snare, "....X.......X..." }, { hat, "x.O.x.O.x.O.x.O." } }, { { kick, "x...x...x...x..." }, { snare, "....X.......X..." }, { hat, "xoxoxoxoxoxoxoxo" } }, { { kick, "x.....x.x......." }, { snare, "....X.......X..." }, { hat, "xoxoxoxo" } } }, { "x...x...x...x.x.", "x...x...x..xx..." }, { { { clap, "....x.......x..." }, 0.6, bothSections }, { { tambourine, "oxoxoxoxoxoxoxox" }, 0.5, secondSection }, { { bell, "..x...x...x...x." }, 0.25, secondSection } }, 16, 0.95f, 0.1, 0.2, 0.25, 0.03, 0.0, 0.0, false },

        { Style::afro, "Afro", { { { bell, "x.x.xx.x.x.x" }, { kick, "x.....x....." }, { snare, "...k.....k.." }, { hat, "x..x..x..x.." }, { tambourine, "xoxxoxxoxxox" } }, { { bell, "x.x.xx.x.x.x" }, { kick, "x..x..x..x.." }, { snare, "......X....." }, { tom2, "....x.....x." }, { hat, "x.x.x." } } }, { "x.....x..x.." }, { { { clap, "..x..x" }, 0.3, secondSection } }, 12, 0.88f, 0.0, 0.15, 0.2, 0.05, 0.0, 0.0, false },
    };
    return styles;
}

// Linear search by the enum value, so the order of the rows is free except for the first, which is
// the fallback.
const StyleDef& getStyle (Style style)
{
    for (const auto& def : getStyles())
        if (def.style == style)
            return def;

    jassertfalse;
    return getStyles().front();
}

//==============================================================================
struct Stroke
{
    // Before scaling by the style's level; place applies that.
    float velocity;
    int articulation; // -1: the lane's default articulation
    int substeps;
};

// Translates one step character into a stroke. A rest or unknown character returns false and
// leaves s unset, so callers may read s only after true. A letter for an articulation the lane
// lacks still gives a hit with that letter's velocity, but on the default articulation: 'O' on the
// bell is a plain stroke at 0.8.
bool strokeFor (int lane, char c, Stroke& s)
{
    const bool snareOrTom = lane == snare || lane == tom1 || lane == tom2;

    switch (c)
    {
        case 'X':
            s = { 0.95f, -1, 1 };
            return true;
        case 'x':
            s = { 0.8f, -1, 1 };
            return true;
        case 'o':
            s = { 0.6f, -1, 1 };
            return true;
        case 'g':
            s = { 0.27f, -1, 1 };
            return true;
        case 'f':
            s = { 0.85f, -1, 2 };
            return true;
        case 'r':
            s = { 0.75f, -1, 3 };
            return true;
        case 'R':
            s = { 0.75f, -1, 4 };
            return true;
        case 'O':
            // Hi-hat articulations are 0 for open, 1 for side and 2 for stomp; openHat relies on
            // these being different from 3, the one it takes as time keeping.
            s = { 0.8f, lane == hat ? 0 : -1, 1 };
            return true;
        case 'h':
            s = { 0.72f, lane == hat ? 1 : -1, 1 };
            return true;
        case 'p':
            s = { 0.62f, lane == hat ? 2 : -1, 1 };
            return true;
        case 'k':
            s = { 0.72f, lane == snare ? 1 : -1, 1 };
            return true;
        case 'd':
            s = { 0.72f, snareOrTom ? 0 : -1, 1 };
            return true;
        case 'b':
            s = { 0.82f, lane == ride ? 0 : -1, 1 };
            return true;
        case 'c':
            s = { 0.85f, lane == ride ? 1 : (lane == crash ? 0 : -1), 1 };
            return true;
        default:
            return false;
    }
}

// Returns a step to a single empty substep with the lane's default articulation, which is what
// keeps steps without a hit uniform in the output.
void clearStep (LanePattern& lp, int lane, int step)
{
    lp.numSubsteps[step] = 1;
    lp.articulation[step] = DrumConstants::DEFAULT_ARTICULATIONS[lane];
    // Runs over all substeps, not just those in use, so the later strokes of an old roll cannot
    // come back when the step is subdivided again.
    for (auto& sub : lp.steps[step])
        sub.clear();
}

// A velocity above 0 is what makes a substep a hit, and only the substeps in use count.
bool hasHit (const LanePattern& lp, int step)
{
    for (int j = 0; j < lp.numSubsteps[step]; ++j)
        if (lp.steps[step][j].velocity.get() > 0.0f)
            return true;
    return false;
}

bool hasAnyHit (const LanePattern& lp)
{
    for (int k = 0; k < lp.numSteps; ++k)
        if (hasHit (lp, k))
            return true;
    return false;
}

// Replaces whatever the step held with the given stroke. It neither checks step against the lane's
// grid nor changes that grid, so the caller has to set numSteps first.
void place (LanePattern& lp, int lane, int step, const Stroke& stroke, float level)
{
    clearStep (lp, lane, step);
    lp.articulation[step] = stroke.articulation < 0 ? DrumConstants::DEFAULT_ARTICULATIONS[lane] : stroke.articulation;
    lp.numSubsteps[step] = stroke.substeps;

    // With level 1, a flam 'f' becomes about 0.32 then 0.85, and a four-stroke roll 'R' climbs
    // 0.375, 0.5, 0.625, 0.75.
    const float v = stroke.velocity * level;
    for (int j = 0; j < stroke.substeps; ++j)
    {
        float sub = v;
        if (stroke.substeps == 2 && j == 0)
            sub = v * 0.38f; // flam: a soft grace note before the stroke
        else if (stroke.substeps > 2)
            sub = v * (0.5f + 0.5f * (float) j / (float) (stroke.substeps - 1)); // roll: rising to the stroke

        // The floor of 0.05 keeps a soft stroke at a low level from reaching 0, where hasHit and
        // finish would take it for a rest.
        lp.steps[step][j].velocity = std::clamp (sub, 0.05f, 1.0f);
    }

    // The two strokes of a flam sit close together around the step's middle, not a whole substep apart.
    if (stroke.substeps == 2)
    {
        lp.steps[step][0].feel = -1.0f;
        lp.steps[step][1].feel = 1.0f;
    }
}

// Replaces the whole lane, its grid included, so a later line for the same lane wins over an
// earlier one. makeGroove uses this to lay kick variants and layers over a section.
void writeLine (BarPattern& bar, int lane, const char* text, float level)
{
    auto& lp = bar.lanes[lane];
    const int n = (int) std::strlen (text);
    jassert (n >= 1 && n <= DrumConstants::MAX_STEPS);

    lp.reset (lane);
    lp.numSteps = n;
    for (int k = 0; k < std::min (n, DrumConstants::MAX_STEPS); ++k)
    {
        Stroke s;
        if (strokeFor (lane, text[k], s))
            place (lp, lane, k, s, level);
    }
}

/** Moves the lane onto a grid of newSteps steps, keeping its hits where the old grid divides the new one. */
void regrid (LanePattern& lp, int lane, int newSteps)
{
    const int oldSteps = lp.numSteps;
    if (oldSteps == newSteps)
        return;

    // Copied first because the reset below wipes the hits that are about to be moved.
    const LanePattern old = lp;
    lp.reset (lane);
    lp.numSteps = newSteps;
    // No common grid, such as 12 steps onto 16: the lane stays empty on the new grid instead of
    // having its hits shifted in time.
    if (newSteps % oldSteps != 0)
        return;

    // From 8 steps to 16 the factor is 2, so a hit on step 3 lands on step 6, the same moment of
    // the bar. Substeps, articulation and feel move with it.
    const int factor = newSteps / oldSteps;
    for (int k = 0; k < oldSteps; ++k)
    {
        const int to = k * factor;
        lp.numSubsteps[to] = old.numSubsteps[k].get();
        lp.articulation[to] = old.articulation[k].get();
        for (int j = 0; j < DrumConstants::MAX_SUBSTEPS; ++j)
            lp.steps[to][j] = old.steps[k][j];
    }
}

/** Clears every step at or after the given fraction of the bar. */
void clearFrom (LanePattern& lp, int lane, double fraction)
{
    // Works by position in the bar, so one fraction suits lanes of any grid: 0.75 clears steps 6
    // and 7 of 8, or 12 to 15 of 16. The small tolerance makes sure a step exactly on the boundary
    // is cleared despite rounding.
    for (int k = 0; k < lp.numSteps; ++k)
        if ((double) k / (double) lp.numSteps >= fraction - 1.0e-9)
            clearStep (lp, lane, k);
}

//==============================================================================
const std::vector<const char*>& getFills (int length)
{
    // One character per step: 's' 'S' 'g' snare, 'f' snare flam, 'r' 'R' snare rolls, 'h' 'H' tom 1,
    // 'd' tom 1 drag, 'l' 'L' tom 2, 'e' tom 2 drag, 'k' kick, 'K' kick and snare together.
    static const std::vector<const char*> three { "shl", "sss", "fhl", "hhl", "r.S", "SHL" };
    // Each string must have exactly as many characters as the length its list serves, because
    // applyFill reads that many without looking for the end. Rests are written as '.', not left
    // out.
    static const std::vector<const char*> four { "ssss", "sShL", "fshl", "Rsss", "hhll", "s.SL", "gsSS", "kShL", "dhel", "SSLL" };
    static const std::vector<const char*> six { "sssHhL", "s.sh.l", "fsshll", "rsshhl", "Sss.LL", "hhhlll", "sfshlL" };
    static const std::vector<const char*> eight { "ssssHHLL", "s.ss.hhl", "f.f.h.L.", "RrssHhlL", "sshhllkK", "gsSsHhLl",
                                                  "k.Sk.SLL", "ssshhhll", "d.h.e.l.", "SsSsHhLl", "ssfsHlHL" };
    // Lengths 3 and 6 come from a fill grid of 12, 4 and 8 from a grid of 16; the default serves
    // 8.
    switch (length)
    {
        case 3:
            return three;
        case 4:
            return four;
        case 6:
            return six;
        default:
            return eight;
    }
}

// Overwrites the end of the bar with a fill. The tail is first cleared on each lane's own grid,
// then the lanes the fill plays are moved to the fill's grid, and only then are strokes placed,
// since their step numbers count in that grid.
void applyFill (BarPattern& bar, const StyleDef& def, Random& rng, bool longFill)
{
    const int grid = def.fillGrid;
    // Half a bar or one beat: on a grid of 16 the long fill covers steps 8 to 15 and the short one
    // steps 12 to 15; on 12 they start at 6 and 9.
    const int length = longFill ? grid / 2 : grid / 4;
    const int start = grid - length;
    const char* fill = rng.pick (getFills (length));
    // A fill without kick strokes leaves the groove's kick running underneath; one with its own
    // kicks takes over that lane so the two do not mix.
    const bool kicksInFill = std::strpbrk (fill, "kK") != nullptr;
    const double from = (double) start / (double) grid;

    // Hi-hat and ride are silenced so that time keeping stops during the fill. They need no
    // regridding below, as no fill character plays them.
    for (int lane : { snare, hat, ride, tom1, tom2 })
        clearFrom (bar.lanes[lane], lane, from);
    if (kicksInFill)
        clearFrom (bar.lanes[kick], kick, from);

    for (int lane : { snare, tom1, tom2 })
        regrid (bar.lanes[lane], lane, grid);
    if (kicksInFill)
        regrid (bar.lanes[kick], kick, grid);

    for (int i = 0; i < length; ++i)
    {
        // Rises from 0 on the first step to 1 on the last, so a stroke at the start of the fill
        // gets 80% of the style's level and the final one all of it.
        const float progress = length > 1 ? (float) i / (float) (length - 1) : 1.0f;
        const float level = def.level * (0.8f + 0.2f * progress); // fills build up to the next bar
        const int step = start + i;

        auto hit = [&] (int lane, Stroke stroke) { place (bar.lanes[lane], lane, step, stroke, level); };

        // The fill alphabet differs from the one in strokeFor: 'h' is tom 1 here but a side stroke
        // there, so strings cannot be moved between the two tables.
        switch (fill[i])
        {
            case 's':
                hit (snare, { 0.8f, -1, 1 });
                break;
            case 'S':
                hit (snare, { 0.95f, -1, 1 });
                break;
            case 'g':
                hit (snare, { 0.3f, -1, 1 });
                break;
            case 'f':
                hit (snare, { 0.85f, -1, 2 });
                break;
            case 'r':
                hit (snare, { 0.8f, -1, 3 });
                break;
            case 'R':
                hit (snare, { 0.8f, -1, 4 });
                break;
            case 'h':
                hit (tom1, { 0.8f, -1, 1 });
                break;
            case 'H':
                hit (tom1, { 0.95f, -1, 1 });
                break;
            case 'd':
                // Articulation 0 on a tom is the drag, matching 'd' in strokeFor.
                hit (tom1, { 0.75f, 0, 1 });
                break;
            case 'l':
                hit (tom2, { 0.8f, -1, 1 });
                break;
            case 'L':
                hit (tom2, { 0.95f, -1, 1 });
                break;
            case 'e':
                hit (tom2, { 0.75f, 0, 1 });
                break;
            case 'k':
                hit (kick, { 0.85f, -1, 1 });
                break;
            case 'K':
                hit (kick, { 0.95f, -1, 1 });
                hit (snare, { 0.95f, -1, 1 });
                break;
            default:
                break;
        }
    }
}

// Marks the start of a section with a crash on the first step, and makes sure a kick sounds under
// it even when the pattern starts without one, as the reggae lines with their single kick on step
// 6 do.
void addCrash (BarPattern& bar, float level)
{
    auto& lp = bar.lanes[crash];
    // A crash lane that already plays, as in some metal sections, keeps its pattern and grid and
    // only has its first step replaced. An empty one takes the kick's grid.
    if (! hasAnyHit (lp))
    {
        lp.reset (crash);
        lp.numSteps = bar.lanes[kick].numSteps.get();
    }
    place (lp, crash, 0, { 0.95f, -1, 1 }, level);

    auto& k = bar.lanes[kick];
    if (! hasHit (k, 0))
        place (k, kick, 0, { 0.9f, -1, 1 }, level);
}

// Only odd steps of a 16-step snare are candidates, which are the sixteenths between the eighths.
// Each free one gets a ghost with a 30% chance; existing strokes are never replaced, so written
// accents survive.
void addGhosts (LanePattern& lp, Random& rng, float level)
{
    if (lp.numSteps != 16)
        return;

    for (int k = 1; k < 16; k += 2)
        if (! hasHit (lp, k) && rng.chance (0.3))
            place (lp, snare, k, { 0.27f, -1, 1 }, level);
}

/** Opens the hi-hat on the bar's last off-beat, when the hat is keeping time with its tip. */
void openHat (BarPattern& bar, float level)
{
    auto& lp = bar.lanes[hat];
    bool keepsTime = false;
    // Articulation 3 is the closed tip stroke. A hat that only plays the pedal, as it does once
    // writeSection has moved its line to the ride, has none and is left alone.
    for (int k = 0; k < lp.numSteps; ++k)
        keepsTime = keepsTime || (hasHit (lp, k) && lp.articulation[k].get() == 3);
    if (! keepsTime)
        return;

    const int n = lp.numSteps;
    int step = -1;
    // The step is 7 of 8, 14 of 16 or 11 of 12: the last eighth in straight time, the last triplet
    // in shuffled time. A grid that fits neither case gets no opening.
    if (n % 8 == 0)
        step = n * 7 / 8;
    else if (n % 3 == 0)
        step = n - 1;
    if (step >= 0)
        place (lp, hat, step, { 0.8f, 0, 1 }, level);
}

// Adds improvised snare and kick strokes on a triplet grid of 12; a lane on another grid is
// skipped. A drawn stroke replaces what the section wrote on that step.
void comp (BarPattern& bar, Random& rng, float level)
{
    auto& s = bar.lanes[snare];
    if (s.numSteps == 12)
    {
        for (int beat = 0; beat < 4; ++beat)
        {
            // The third triplet of each beat, steps 2, 5, 8 and 11. Three in ten of these are soft
            // strokes at 0.6, the others ghosts at 0.27.
            if (rng.chance (0.35))
                place (s, snare, beat * 3 + 2, { rng.chance (0.3) ? 0.6f : 0.27f, -1, 1 }, level);
            if (rng.chance (0.1))
                place (s, snare, beat * 3, { 0.27f, -1, 1 }, level);
        }
    }

    auto& k = bar.lanes[kick];
    if (k.numSteps == 12 && rng.chance (0.25))
        place (k, kick, 2 + 3 * rng.nextInt (4), { 0.6f, -1, 1 }, level); // a "bomb" on a triplet
}

/** Writes a section; on the ride, the hi-hat's line moves to the ride and the hat plays beats 2 and 4. */
void writeSection (BarPattern& bar, const StyleDef& def, const Section& section, bool onRide)
{
    for (const auto& line : section)
    {
        if (! (onRide && line.lane == hat))
        {
            writeLine (bar, line.lane, line.steps, def.level);
            continue;
        }

        const int n = (int) std::strlen (line.steps);
        // Zero-filled and one longer than the longest line, so both texts are terminated however
        // many steps are copied; writeLine depends on that to measure them.
        char rideText[DrumConstants::MAX_STEPS + 1] = {};
        char pedalText[DrumConstants::MAX_STEPS + 1] = {};
        for (int k = 0; k < n && k < DrumConstants::MAX_STEPS; ++k)
        {
            const char c = line.steps[k];
            rideText[k] = c == 'O' ? 'b' : (c == 'h' ? 'x' : (c == 'p' ? '.' : c));
            pedalText[k] = '.';
        }
        // Beats 2 and 4 begin a quarter and three quarters into the bar: steps 4 and 12 of 16, 3
        // and 9 of 12, 1 and 3 of 4. A length not divisible by four has no such steps, and the
        // pedal stays silent.
        if (n % 4 == 0)
        {
            pedalText[n / 4] = 'p';
            pedalText[3 * n / 4] = 'p';
        }
        writeLine (bar, ride, rideText, def.level);
        writeLine (bar, hat, pedalText, def.level);
    }
}

// True on the first step of beats 2 and 4 for any grid. With 16 steps, step 4 gives 16 / 16 = 1
// and step 12 gives 48 / 16 = 3, both odd; step 8 gives 2 and is rejected.
bool isBackbeat (int step, int numSteps)
{
    return (step * 4) % numSteps == 0 && ((step * 4 / numSteps) % 2) == 1;
}

/** The human part: level and timing spread, laid-back backbeats, spread and tune where they suit. */
void finish (Groove& groove, const StyleDef& def, Random& rng)
{
    // Drawn once before the loops, so each choice holds for all eight bars and the beat keeps one
    // character.
    const bool spreadOn = rng.chance (0.35);
    const bool tuneOn = rng.chance (0.35);
    const bool twoToneBell = rng.chance (0.5);

    for (auto& bar : groove.bars)
    {
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            auto& lp = bar.lanes[lane];
            for (int k = 0; k < lp.numSteps; ++k)
            {
                // Two substeps identify a flam, since no other stroke uses that count. Its strokes
                // keep the feel of -1 and 1 set by place; jitter would pull the grace note away
                // from its main stroke.
                const bool flam = lp.numSubsteps[k] == 2;
                for (int j = 0; j < lp.numSubsteps[k]; ++j)
                {
                    auto& sub = lp.steps[k][j];
                    double v = sub.velocity.get();
                    // Rests use no draws, so adding or removing a single hit shifts the variation
                    // of every hit after it.
                    if (v <= 0.0)
                        continue;

                    v *= 1.0 + rng.range (-0.06, 0.06);
                    // The spread of 6% can push an accent of 0.95 just past 1, so the result is
                    // clamped; the lower limit keeps the hit audible to the velocity test above.
                    sub.velocity = roundTo3 (std::clamp (v, 0.05, 1.0));

                    if (! flam)
                    {
                        double feel = rng.range (-def.feelJitter, def.feelJitter);
                        if (lane == snare && isBackbeat (k, lp.numSteps))
                            feel += def.backbeatFeel;
                        if ((lane == hat || lane == ride) && lp.numSteps == 16 && k % 2 == 1)
                            feel += def.offbeatFeel;
                        sub.feel = roundTo3 (std::clamp (feel, -1.0, 1.0));
                    }

                    if (spreadOn && (lane == hat || lane == ride || lane == clap || lane == tambourine))
                        sub.spread = roundTo3 (rng.range (-0.12, 0.12));
                    if (tuneOn && (lane == tom1 || lane == tom2))
                        sub.tune = roundTo3 (rng.range (-0.03, 0.03));
                    if (twoToneBell && lane == bell && k % 2 == 1)
                        sub.tune = -0.25f; // three semitones down: the low bell of a pair
                }
            }
        }
    }
}
} // namespace

//==============================================================================
const char* getStyleName (Style style) noexcept
{
    return getStyle (style).name;
}

// Fills the groove bar by bar; the same generator state, style and options give the same result.
// Within a bar the order matters: whole lanes are written first, single strokes are added to them,
// and a fill comes after those additions because it clears the end of the bar.
void makeGroove (Style style, Random& rng, Groove& groove, const GrooveOptions& options)
{
    const auto& def = getStyle (style);
    const int numSections = (int) def.sections.size();

    const int first = rng.nextInt (numSections);
    int second = first;
    // Adding 1 plus a draw below numSections - 1 can never lead back to the first section: with 4
    // sections and first = 2, the candidates are 3, 0 and 1. In the other 40% of beats the second
    // half repeats the first section.
    if (numSections > 1 && rng.chance (0.6))
        second = (first + 1 + rng.nextInt (numSections - 1)) % numSections;

    // With the option set, the chance is not drawn at all, so options also alter the random
    // sequence for the rest of the beat. The same holds for the layers below.
    const bool rideInSecond = options.rideInSecondSection || rng.chance (def.rideChance);

    std::vector<bool> layerOn;
    for (const auto& layer : def.layers)
        layerOn.push_back (options.everyPercussionLayer || rng.chance (layer.chance));

    for (int b = 0; b < DrumConstants::NUM_BARS; ++b)
    {
        auto& bar = groove.bars[b];
        // The caller's groove may hold an earlier beat, and a section writes only some of the
        // lanes.
        bar.reset();

        const bool isSecond = b >= 4;
        const int positionInSection = b % 4;

        writeSection (bar, def, def.sections[(size_t) (isSecond ? second : first)], isSecond && rideInSecond);

        // Only the second and third bar of a section may vary their kick, so the bar that states
        // the section and the one that ends in a fill keep the written line.
        if ((positionInSection == 1 || positionInSection == 2) && ! def.kickVariants.empty() && rng.chance (0.3))
            writeLine (bar, kick, rng.pick (def.kickVariants), def.level);

        for (size_t i = 0; i < def.layers.size(); ++i)
        {
            const auto& layer = def.layers[i];
            // Layers sit at 85% of the style's level to stay behind the main drums.
            if (layerOn[i] && (layer.sections & (isSecond ? secondSection : firstSection)) != 0)
                writeLine (bar, layer.line.lane, layer.line.steps, def.level * 0.85f);
        }

        if (def.comping)
            comp (bar, rng, def.level);
        if (rng.chance (def.ghostChance))
            addGhosts (bar.lanes[snare], rng, def.level);
        // Left out of the fourth bar, whose last beat belongs to the fill.
        if (positionInSection != 3 && rng.chance (def.openHatChance))
            openHat (bar, def.level);
        // Bar 8 gets a half-bar fill 65% of the time, bar 4 only 15%; otherwise the fill lasts one
        // beat.
        if (positionInSection == 3)
            applyFill (bar, def, rng, b == 7 ? rng.chance (0.65) : rng.chance (0.15));
        if (positionInSection == 0)
            addCrash (bar, def.level);
    }

    // Runs after all bars are complete, because place resets a step and would discard any
    // variation already applied to it.
    finish (groove, def, rng);
}
} // namespace zorv::content
