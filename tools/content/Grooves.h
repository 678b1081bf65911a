#pragma once

#include "ContentRandom.h"
#include "engine/Pattern.h"

/** A small grammar of drum grooves: per style a few one-bar sections written as step strings, fills,
    percussion layers and a feel, combined with seeded variations into eight-bar beats. */
namespace zorv::content
{
enum class Style
{
    rock,
    funk,
    hipHop,
    shuffle,
    bossa,
    reggae,
    metal,
    jazzRide,
    halfTime,
    breakbeat,
    pop,
    afro
};

/** "Rock", "Hip-Hop", "Jazz Ride" ... */
const char* getStyleName (Style style) noexcept;

struct Groove
{
    BarPattern bars[DrumConstants::NUM_BARS];
};

struct GrooveOptions
{
    /** Every percussion layer of the style plays (each in its own section), not a random choice. */
    bool everyPercussionLayer = false;

    /** The second section moves the time keeping from the hi-hat to the ride. */
    bool rideInSecondSection = false;
};

/** Eight bars: bars 1-3 a section, bar 4 the same with a short fill, bars 5-7 a second section (or the
    first again with its time keeping on the ride), bar 8 a longer fill; crashes open bars 1 and 5.
    Every hit has a velocity above 0, every articulation is one the lane has, and steps without a
    hit carry the lane's default articulation. */
void makeGroove (Style style, Random& rng, Groove& groove, const GrooveOptions& options = {});
} // namespace zorv::content
