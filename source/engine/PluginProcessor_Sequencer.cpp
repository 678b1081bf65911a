#include "PluginProcessor.h"

//==============================================================================
const StepData& PluginProcessor::getStepData (int bar, int lane, int step, int substep) const
{
    if (bar < 0 || bar >= DrumConstants::NUM_BARS || ! DrumConstants::isValidLane (lane)
        || step < 0 || step >= DrumConstants::MAX_STEPS || substep < 0 || substep >= DrumConstants::MAX_SUBSTEPS)
        return emptyStep;

    return pattern[bar].lanes[lane].steps[step][substep];
}

void PluginProcessor::resetBar (int bar)
{
    pattern[bar].reset();
}

void PluginProcessor::clearAllSteps()
{
    for (int bar = 0; bar < DrumConstants::NUM_BARS; ++bar)
        resetBar (bar);

    checkBeatModified();
    notifyStateListeners (StateChangeType::pattern);
}

void PluginProcessor::clearBar (int bar)
{
    if (bar < 0 || bar >= DrumConstants::NUM_BARS)
        return;

    resetBar (bar);
    checkBeatModified();
    notifyStateListeners (StateChangeType::pattern);
}

void PluginProcessor::setNumSteps (int bar, int lane, int numSteps)
{
    if (bar < 0 || bar >= DrumConstants::NUM_BARS || ! DrumConstants::isValidLane (lane))
        return;

    const int count = juce::jlimit (1, DrumConstants::MAX_STEPS, numSteps);
    pattern[bar].lanes[lane].numSteps = count;

    if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (
            parameters.getParameter (juce::String ("numSteps_") + DrumConstants::laneDigit (lane))))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) count));
}

void PluginProcessor::setSwingAmount (float amount)
{
    if (auto* param = parameters.getParameter ("swing"))
        param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, amount));
}

void PluginProcessor::checkBeatModified()
{
    // The beat reference and its comparison arrive with preset change tracking.
}
