/*
 * Turns the step pattern into drum hits for each audio block, and holds the edits to that pattern.
 * runSequencer fills sequencerEvents through scheduleEventsForBuffer, which calls scheduleBar
 * once, or twice when the block crosses the bar end, then triggers a voice for each event whose
 * lane is not muted. firedHits marks what has been scheduled in the current pass through the bar.
 * positionInBar advances only after scheduling, and not here while the host sets it.
 */
#include "engine/PluginProcessor.h"

#include "engine/HitTiming.h"

#include <cmath>

//==============================================================================
const StepData& PluginProcessor::getStepData (int bar, int lane, int step, int substep) const
{
    if (bar < 0 || bar >= DrumConstants::NUM_BARS || ! DrumConstants::isValidLane (lane)
        || step < 0 || step >= DrumConstants::MAX_STEPS || substep < 0 || substep >= DrumConstants::MAX_SUBSTEPS)
        return emptyStep;

    return pattern[bar].lanes[lane].steps[step][substep];
}

// Neither checks the index nor tells listeners; the callers do both, so clearAllSteps can reset
// the bars with a single notification.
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

    // At least one step is needed because scheduleBar divides the bar length by this count.
    const int count = juce::jlimit (1, DrumConstants::MAX_STEPS, numSteps);
    pattern[bar].lanes[lane].numSteps = count;

    // The parameter exists per lane, not per bar, so it takes the count last set in any bar.
    // convertTo0to1 is needed because the host is notified in normalised units.
    if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (
            parameters.getParameter (juce::String ("numSteps_") + DrumConstants::laneDigit (lane))))
        param->setValueNotifyingHost (param->convertTo0to1 ((float) count));
}

void PluginProcessor::setSwingAmount (float amount)
{
    if (auto* param = parameters.getParameter ("swing"))
        param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, amount));
}

//==============================================================================
// Step scheduler

int PluginProcessor::scheduleBar (int bar, double windowStart, double windowEnd, double position, int baseOffset)
{
    const double barLength = samplesPerBar.get();
    const auto& bars = pattern[juce::jlimit (0, DrumConstants::NUM_BARS - 1, bar)];

    HitTiming::Swing swing;
    swing.barLength = barLength;
    swing.barTicks = HitTiming::barTicks (timeSigNumerator.get(), timeSigDenominator.get());
    swing.grid = HitTiming::swingGridTicks (swingDivision.get());
    swing.amount = swingParam != nullptr ? swingParam->load (std::memory_order_relaxed) : 0.0f;
    int added = 0;

    // The latest a swung hit moves, in samples. A hit of a step lies within a quarter step before
    // the step and this after its end, so steps whose span misses the window are passed over.
    const double maxSwingDelay = swing.maxDelay();
    const auto clampTime = [barLength] (double t) { return t < 0.0 ? 0.0 : juce::jmin (t, barLength - 1.0); };

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const auto& lanePattern = bars.lanes[lane];
        const int numSteps = lanePattern.numSteps.get();
        auto& lengths = stepLengths[(size_t) lane];

        // The divisions are redone only when the bar length or step count changes. Entry 0 is a
        // whole step and entry k a k-th of it: 96000 samples in 16 steps give 6000, and 2000 for
        // three substeps.
        if (lengths.barLength != barLength || lengths.numSteps != numSteps)
        {
            lengths.barLength = barLength;
            lengths.numSteps = numSteps;
            lengths.substep[0] = barLength / numSteps;

            for (int k = 1; k <= DrumConstants::MAX_SUBSTEPS; ++k)
                lengths.substep[k] = lengths.substep[0] / k;
        }

        const double stepLength = lengths.substep[0];
        auto& fired = firedHits[(size_t) lane];

        for (int step = 0; step < numSteps; ++step)
        {
            const double stepStart = step * stepLength;

            // With 6000-sample steps, no swing and a step at 24000, the span is 22500 to 31500.
            // The extra sample on each side keeps a hit at the edge from being lost to rounding.
            if (clampTime (stepStart + 1.25 * stepLength + maxSwingDelay) + 1.0 < windowStart
                || clampTime (stepStart - 0.25 * stepLength) - 1.0 >= windowEnd)
                continue;

            const int numSubsteps = lanePattern.numSubsteps[step].get();
            const double substepLength = lengths.substep[numSubsteps];

            for (int sub = 0; sub < numSubsteps; ++sub)
            {
                const auto& data = lanePattern.steps[step][sub];
                const float velocity = data.velocity.get();
                // One bit per substep in a 64-bit mask, so MAX_STEPS * MAX_SUBSTEPS must not
                // exceed 64.
                const auto bit = (std::uint64_t) 1 << (step * DrumConstants::MAX_SUBSTEPS + sub);

                // Hits already fired in this pass need no time.
                if (! (velocity > 0.0f) || (fired & bit) != 0)
                    continue;

                const double clamped = HitTiming::hitTime (step, sub, stepLength, substepLength, data.feel.get(), swing);

                // The end is exclusive: a hit exactly there belongs to the next window.
                if (clamped < windowStart || clamped >= windowEnd)
                    continue;

                SequencerEvent event;
                // Caught-up hits lie before position and would get a negative offset; they sound
                // at the block's first sample instead.
                event.sampleOffset = juce::jmax (0, baseOffset + (int) (clamped - position));
                event.lane = lane;
                event.articulation = lanePattern.articulation[step].get();
                event.velocity = (int) (velocity * 127.0f);
                event.spread = data.spread.get();
                event.tune = data.tune.get();
                sequencerEvents.push_back (event); // capacity reserved for two full passes
                fired |= bit;
                ++added;
            }
        }
    }

    return added;
}

void PluginProcessor::scheduleEventsForBuffer (int numSamples)
{
    sequencerEvents.clear();

    const double barLength = samplesPerBar.get();

    if (! (barLength > 0.0) || ! std::isfinite (barLength) || numSamples <= 0)
        return;

    // Can be negative after startFree: at -100, a hit at bar time 0 falls on sample 100, where the
    // key was pressed.
    const double position = positionInBar.get();
    const double windowEnd = position + numSamples;
    double windowStart = position;

    if (catchUpSamples > 0.0)
    {
        // Reaches back once for hits the position jumped over, but not past the bar start; the
        // fired marks keep those already played from repeating.
        windowStart = juce::jmax (0.0, position - catchUpSamples);
        catchUpSamples = 0.0;
    }

    const int bar = playingBar.get();
    scheduleBar (bar, windowStart, juce::jmin (windowEnd, barLength), position, 0);

    if (windowEnd > barLength)
    {
        // The block crosses the bar end: a new pass through the same bar begins inside it.
        clearFiredHits();
        // With a 96000-sample bar, position 95800 and 512 samples, the first pass covers 95800 to
        // 96000 and this one 0 to 312, offset by 200.
        scheduleBar (bar, 0.0, windowEnd - barLength, 0.0, (int) (barLength - position));
    }
}

void PluginProcessor::runSequencer (int numSamples)
{
    const double barLength = samplesPerBar.get();

    if (! (barLength > 0.0) || ! std::isfinite (barLength))
        return;

    scheduleEventsForBuffer (numSamples);

    for (const auto& event : sequencerEvents)
    {
        // Muted hits still count as fired.
        const auto* mute = laneParams[(size_t) event.lane][laneMute];

        if (mute != nullptr && mute->load (std::memory_order_relaxed) > 0.5f)
            continue;

        triggerVoiceWithArticulation (event.lane, event.articulation, event.velocity, false, event.spread, event.tune,
                                      event.sampleOffset);
    }

    if (! hostLocked)
    {
        double position = positionInBar.get() + numSamples;

        if (position >= barLength)
        {
            position = std::fmod (position, barLength);
            // Also needed when the block ends exactly on the bar end: scheduleEventsForBuffer sees
            // no crossing there and leaves the old marks, which would silence the next pass.
            clearFiredHits();
        }

        positionInBar = position;
    }
}
