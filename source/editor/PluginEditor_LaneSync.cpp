#include "editor/PluginEditor.h"

/*  The step lanes keep their own copy of what they draw and never read the pattern: whatever
    changes the pattern, the bar on show or a lane's step type copies the lanes it touched back in
    through here. Each field read is a single relaxed 32-bit value, so a lane shows old or new
    values, never torn ones, and the next copy shows the final state. */

namespace
{
/** The field of a substep that a lane of this step type shows: velocity, feel, spread or tune. */
float shownField (const StepData& data, int stepType)
{
    switch (stepType)
    {
        case 0:
            return data.velocity.get();
        case 1:
            return data.feel.get();
        case 2:
            return data.spread.get();
        case 3:
            return data.tune.get();
        default:
            return 0.0f;
    }
}
} // namespace

void PluginEditor::syncStepLaneData (int laneIndex)
{
    if (! juce::isPositiveAndBelow (laneIndex, DrumConstants::NUM_LANES))
        return;

    auto* lane = stepLanes[(size_t) laneIndex].get();

    if (lane == nullptr)
        return;

    // A bar outside the pattern shows as an empty lane of eight steps.
    const int bar = processor.currentBar.get();
    const auto* source = juce::isPositiveAndBelow (bar, DrumConstants::NUM_BARS) ? &processor.pattern[bar].lanes[laneIndex]
                                                                                 : nullptr;
    const int numSteps = source != nullptr ? source->numSteps.get() : 8;
    lane->setNumSteps (juce::jlimit (1, StepLane::maxSteps, numSteps));

    const int stepType = processor.laneStepType[laneIndex].get();
    lane->setParamMode (stepType);
    lane->setBipolar (stepType != 0);

    for (int step = 0; step < StepLane::maxSteps; ++step)
    {
        if (step < numSteps)
        {
            lane->setSubstepCount (step, source != nullptr ? juce::jlimit (1, StepLane::maxSubsteps, source->numSubsteps[step].get()) : 1);
            lane->setArticulation (step, source != nullptr ? source->articulation[step].get() : 0);

            // Every substep, whatever the count: shortening and lengthening a step loses nothing.
            for (int substep = 0; substep < StepLane::maxSubsteps; ++substep)
            {
                const auto& data = source != nullptr ? source->steps[step][substep] : PluginProcessor::emptyStep;
                lane->setStepValue (step, substep, shownField (data, stepType));
                lane->setStepVelocity (step, substep, data.velocity.get());
            }
        }
        else
        {
            // Beyond the lane's length: one empty substep; the articulation stays as the lane held it.
            lane->setSubstepCount (step, 1);

            for (int substep = 0; substep < StepLane::maxSubsteps; ++substep)
            {
                lane->setStepValue (step, substep, 0.0f);
                lane->setStepVelocity (step, substep, 0.0f);
            }
        }
    }
}
