/*
 * Empties a bar lane by lane, handing each lane its index to pick its default articulation.
 */
#include "engine/Pattern.h"

void LanePattern::reset (int lane) noexcept
{
    const int defaultArticulation = DrumConstants::isValidLane (lane) ? DrumConstants::DEFAULT_ARTICULATIONS[lane] : 0;

    numSteps = DrumConstants::DEFAULT_NUM_STEPS;
    // Clears the steps beyond numSteps too, so raising the count later uncovers no old hits.
    for (int step = 0; step < DrumConstants::MAX_STEPS; ++step)
    {
        numSubsteps[step] = 1;
        articulation[step] = defaultArticulation;
        for (auto& sub : steps[step])
            sub.clear();
    }
}

void BarPattern::reset() noexcept
{
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        lanes[lane].reset (lane);
}
