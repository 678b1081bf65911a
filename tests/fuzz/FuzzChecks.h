#pragma once

// Invariant checks shared by the libFuzzer targets: a failed check aborts, which libFuzzer reports
// with the input that caused it.

#include "presets/PatternXml.h"

#include <cmath>
#include <cstdlib>

namespace FuzzChecks
{
inline void check (bool condition)
{
    if (! condition)
        std::abort();
}

inline bool within (float v, float lo, float hi)
{
    return std::isfinite (v) && v >= lo && v <= hi;
}

/** Counts, articulations and step values of every bar inside the model's ranges. */
inline void checkPattern (const PatternXml::Bars& bars)
{
    for (const auto& bar : bars)
        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            const auto& lp = bar.lanes[lane];
            check (lp.numSteps.get() >= 1 && lp.numSteps.get() <= DrumConstants::MAX_STEPS);

            for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
            {
                check (lp.numSubsteps[step].get() >= 1 && lp.numSubsteps[step].get() <= DrumConstants::MAX_SUBSTEPS);
                check (lp.articulation[step].get() >= 0
                       && lp.articulation[step].get() < DrumConstants::NUM_LANE_ARTICULATIONS[lane]);

                for (const auto& sub : lp.steps[step])
                    check (within (sub.velocity.get(), 0.0f, 1.0f) && within (sub.feel.get(), -1.0f, 1.0f)
                           && within (sub.spread.get(), -1.0f, 1.0f) && within (sub.tune.get(), -1.0f, 1.0f));
            }
        }
}
} // namespace FuzzChecks
