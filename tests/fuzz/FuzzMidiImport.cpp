// libFuzzer target: a dropped MIDI file read into one bar. The input is the file's bytes, imported at
// three time signatures and speeds through two mappings (the default one, and one where many slots
// share a few notes). After every import each bar's counts, articulations and step values must be
// inside the model's ranges; an import that reports a refusal must leave the bar exactly as it was,
// and one that reports success must have placed a hit on a grid of 4, 6, 8, 12 or 16 steps.

#include "fuzz/FuzzChecks.h"
#include "presets/MidiBar.h"
#include "presets/PatternXml.h"

#include <cstddef>
#include <cstdint>

namespace
{
/** A bar with something in every field, so any write of a refused import shows. */
void fill (BarPattern& bar)
{
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto& l = bar.lanes[lane];
        l.numSteps = 3 + lane;

        for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
        {
            l.numSubsteps[step] = 1 + (step + lane) % DrumConstants::MAX_SUBSTEPS;
            l.articulation[step] = (step + lane) % DrumConstants::NUM_LANE_ARTICULATIONS[lane];

            for (int sub = 0; sub < DrumConstants::MAX_SUBSTEPS; ++sub)
            {
                auto& s = l.steps[step][sub];
                s.velocity = (float) ((lane + step + sub) % 7) / 7.0f;
                s.feel = 0.25f;
                s.spread = -0.5f;
                s.tune = 0.125f;
            }
        }
    }
}

bool same (const BarPattern& a, const BarPattern& b)
{
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto& x = a.lanes[lane];
        const auto& y = b.lanes[lane];

        if (x.numSteps.get() != y.numSteps.get())
            return false;

        for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
        {
            if (x.numSubsteps[step].get() != y.numSubsteps[step].get() || x.articulation[step].get() != y.articulation[step].get())
                return false;

            for (int sub = 0; sub < DrumConstants::MAX_SUBSTEPS; ++sub)
                if (x.steps[step][sub] != y.steps[step][sub])
                    return false;
        }
    }

    return true;
}

/** Every hit of the imported bar on a lane with one of the import's grids; at least one hit. */
void checkImported (const BarPattern& bar)
{
    int hits = 0;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto& l = bar.lanes[lane];
        const int steps = l.numSteps.get();
        FuzzChecks::check (steps == 4 || steps == 6 || steps == 8 || steps == 12 || steps == 16);

        for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            for (int sub = 0; sub < DrumConstants::MAX_SUBSTEPS; ++sub)
                if (l.steps[step][sub].velocity.get() > 0.0f)
                {
                    FuzzChecks::check (step < steps && sub < l.numSubsteps[step].get());
                    FuzzChecks::check (l.steps[step][sub].velocity.get() >= 0.01f);
                    ++hits;
                }
    }

    FuzzChecks::check (hits > 0);
}

struct Harness
{
    Harness()
    {
        // Many drum slots on a few notes, some unmapped.
        for (int slot = 0; slot < MidiMapping::NUM_DRUM_SLOTS; ++slot)
            crowded.slots[slot].note = slot % 5 == 4 ? MidiMapping::UNMAPPED : 36 + slot % 3;

        fill (reference);
    }

    MidiMapping standard, crowded;
    BarPattern reference;
    PatternXml::Bars bars;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Harness harness;

    const MidiBar::Timing timings[] = { { 4, 4, 1.0f }, { 7, 8, 2.0f }, { 3, 4, 0.5f } };
    int run = 0;

    for (const auto* mapping : { &harness.standard, &harness.crowded })
        for (const auto& timing : timings)
        {
            auto& bar = harness.bars[run++ % DrumConstants::NUM_BARS];
            fill (bar);

            const auto outcome = MidiBar::importBar (data, size, *mapping, timing, bar);
            FuzzChecks::checkPattern (harness.bars);

            if (outcome == MidiBar::Outcome::imported)
                checkImported (bar);
            else
                FuzzChecks::check (same (bar, harness.reference));
        }

    return 0;
}
