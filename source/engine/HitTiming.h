#pragma once

#include "engine/Pattern.h"

/** Where in a bar a hit of the pattern plays: its step and substep, moved by its feel and by the
    swing, and kept inside the bar. The sequencer places hits with it in samples and the MIDI export
    in the file's ticks, so a bar plays and exports at the same places.

    Pure and allocation-free: the audio thread calls it for every hit it schedules. */
namespace HitTiming
{
/** Ticks in a quarter note: the unit of the swing grid, and of the exported MIDI files. */
constexpr int ticksPerQuarter = 960;

/** The swing grid in ticks for a swing division (0 .. 3: quarters .. thirty-seconds); any other
    division swings on sixteenths. */
constexpr int swingGridTicks (int division) noexcept
{
    constexpr int grids[4] = { 960, 480, 240, 120 };
    return (division >= 0 && division < 4) ? grids[division] : 240;
}

/** A bar's length in ticks at speed 1 for its time signature. */
constexpr double barTicks (int numerator, int denominator) noexcept
{
    return (double) numerator * 4.0 / (double) denominator * (double) ticksPerQuarter;
}

/** The swing of one bar, for times measured in any unit: `barLength` is the bar in that unit
    (samples for the sequencer, file ticks for the export), `barTicks` the bar in ticks at speed 1
    (what the grid is counted in). */
struct Swing
{
    double barLength = 0.0;
    double barTicks = 0.0;
    int grid = 240;      // ticks, from swingGridTicks
    float amount = 0.0f; // 0..1; nothing moves at 0 or below

    /** The most any hit is moved late, in the unit of barLength. */
    double maxDelay() const noexcept
    {
        return amount > 0.0f ? barLength * (double) ((float) grid * amount) * 0.48 / barTicks : 0.0;
    }

    /** Moves a time t of the bar by the swing. Off-beats of the grid move late; the delay rises
        from half a grid before the off-beat to its peak on it and falls back half a grid after.
        Times before the bar start never move. */
    double apply (double t) const noexcept
    {
        if (! (amount > 0.0f))
            return t;

        const int halfGrid = grid / 2;
        const int tick = (int) (t / barLength * barTicks);
        const int m = tick % (2 * grid);

        if (m < halfGrid || m >= grid + halfGrid)
            return t;

        const float r = m < grid ? (float) (m - halfGrid) / (float) (grid - halfGrid)
                                 : (float) (grid + halfGrid - m) / (float) halfGrid;
        return t + barLength * (double) ((float) grid * r * amount) * 0.48 / barTicks;
    }
};

/** Where substep `substep` of step `step` plays in a lane whose steps are stepLength long and
    whose substeps in that step are substepLength long: positive feel plays early by up to a
    quarter substep (a feel outside -1..1 or not a number is clamped first), then the swing, then
    the time is kept between the bar start and the bar's last unit. */
inline double hitTime (int step, int substep, double stepLength, double substepLength, float feel,
                       const Swing& swing) noexcept
{
    const double t = swing.apply (step * stepLength + substep * substepLength
                                  - 0.25 * substepLength * (double) clampFinite (feel, -1.0f, 1.0f));
    return t < 0.0 ? 0.0 : std::min (t, swing.barLength - 1.0);
}
} // namespace HitTiming
