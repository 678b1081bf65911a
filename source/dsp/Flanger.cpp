/*
 * Delays each channel by a time that a sine LFO sweeps, feeds a low-passed copy of the delayed
 * signal back into the line, and mixes the delayed signal with the dry one. Setting parameters
 * only moves ramp targets (the stereo phase offset excepted); processing advances each ramp once
 * per sample frame, so both channels see the same values. A full set of channels goes to a stereo
 * loop that keeps its state in locals, fewer go through a general loop, and both leave their state
 * in the same members, so calls may alternate. Preparing sizes the line for the rate, snaps the
 * ramps and clears the history.
 */
#include "dsp/Flanger.h"

#include "dsp/MacroMappings.h"

#include <cmath>

//==============================================================================
void Flanger::LinearRamp::setTarget (float newTarget) noexcept
{
    // Repeating the current target must not restart the ramp: a caller that sets unchanged
    // parameters for every block would otherwise keep stretching a glide that is still under way.
    if (approximatelyEqual (newTarget, target))
        return;

    target = newTarget;

    if (rampLength <= 0)
    {
        current = target;
        step = 0.0f;
        stepsLeft = 0;
        return;
    }

    stepsLeft = rampLength;
    // The slope starts from the present value, not the old target, so a change in mid-ramp bends
    // the curve without a jump. From 0 to 1 over 2400 steps, each step adds about 0.000417.
    step = (target - current) / (float) rampLength;
}

float Flanger::LinearRamp::advance() noexcept
{
    if (stepsLeft > 0)
    {
        --stepsLeft;
        // The last step lands exactly on the target, whatever the rounding of the steps before.
        current = stepsLeft == 0 ? target : current + step;
    }

    return current;
}

// Drops any glide in progress and jumps to its target. A negative length counts as 0, which makes
// later target changes immediate.
void Flanger::LinearRamp::setRampLengthAndSnap (int newRampLength) noexcept
{
    rampLength = juce::jmax (0, newRampLength);
    current = target;
    step = 0.0f;
    stepsLeft = 0;
}

//==============================================================================
Flanger::Flanger()
{
    feedback.current = feedback.target = 0.0f;
    mix.current = mix.target = 0.0f;
    depth.current = depth.target = 0.0f;
    speed.current = speed.target = 0.5f;
    colourCoefficient.current = colourCoefficient.target = 1.0f;
    centreDelay.current = centreDelay.target = 2.0f;

    // Give the line its channels now, so that processing before the first prepare is safe.
    delayLine.prepare ({ sampleRate, 2048, (juce::uint32) numChannels });
}

void Flanger::prepare (double newSampleRate)
{
    // A rate that is zero, negative or non-finite leaves the previous set-up and all history as
    // they were.
    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
        return;

    sampleRate = newSampleRate;

    // 20 ms holds the longest delay (10 ms centre plus a 5 ms sweep) with room to spare.
    const auto capacity = (int) std::ceil (0.02 * sampleRate) + 1;
    delayLine.setMaximumDelayInSamples (capacity);
    delayLine.prepare ({ sampleRate, 2048, (juce::uint32) numChannels });

    // The coefficient depends on the rate; a set taken at another rate would shift the colour.
    if (colourFrequency > 0.0f)
        colourCoefficient.target = colourCoefficientFor (colourFrequency);

    // Ramps last 50 ms: 2400 samples at 48 kHz, where the capacity above comes to 961. The colour
    // target has to be recomputed before the loop below, since snapping copies each target into
    // the current value.
    const auto rampLength = (int) std::floor (0.05 * sampleRate);

    for (auto* ramp : { &feedback, &mix, &depth, &speed, &colourCoefficient, &centreDelay })
        ramp->setRampLengthAndSnap (rampLength);

    lfoPhase.fill (0.0f);
    lastDelayed.fill (0.0f);
    colourState.fill (0.0f);
}

// Clears the audio history and the LFO phase but leaves the ramps alone, so parameters keep their
// values and any glide continues.
void Flanger::reset() noexcept
{
    delayLine.reset();
    lfoPhase.fill (0.0f);
    lastDelayed.fill (0.0f);
    colourState.fill (0.0f);
}

// Coefficient of a one-pole low-pass, always relative to the current sample rate. At 48 kHz, 200
// Hz gives about 0.026 and 20 kHz about 0.93; a coefficient of 1 would pass the signal unfiltered.
float Flanger::colourCoefficientFor (float frequency) const noexcept
{
    return 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * frequency / (float) sampleRate);
}

void Flanger::setParams (const Params& p) noexcept
{
    // A non-finite value keeps the previous target, so nothing non-finite reaches the delay line.
    const auto setClamped = [] (LinearRamp& ramp, float value, float low, float high) {
        if (std::isfinite (value))
            ramp.setTarget (juce::jlimit (low, high, value));
    };

    // The feedback gain stays below one in magnitude, since at one or above the recirculating
    // signal could build up instead of dying away.
    setClamped (feedback, p.feedback, -0.95f, 0.95f);
    setClamped (mix, p.mix, 0.0f, 1.0f);
    setClamped (depth, p.depth, 0.0f, 1.0f);
    setClamped (speed, p.speed, 0.01f, 10.0f);
    setClamped (centreDelay, p.centreDelay, 0.5f, 10.0f);

    // The offset is not ramped: a new value applies in full from the next process call.
    if (std::isfinite (p.phase))
        phaseOffset = juce::jlimit (0.0f, 1.0f, p.phase);

    if (std::isfinite (p.color))
    {
        colourFrequency = juce::jlimit (200.0f, 20000.0f, p.color);
        colourCoefficient.setTarget (colourCoefficientFor (colourFrequency));
    }
}

float Flanger::delayInSamplesFor (float lfo, float depthValue, float centreDelayMs) const noexcept
{
    const auto sweep = 5.0f * depthValue;
    // The LFO runs from 0 to 1, so the sweep only lengthens the delay from its centre. With a 2 ms
    // centre and full depth it spans 2 to 7 ms, or 96 to 336 samples at 48 kHz. The floor is one
    // sample.
    return juce::jmax (1.0f, (lfo * sweep + centreDelayMs) * (float) sampleRate * 0.001f);
}

void Flanger::process (juce::AudioBuffer<float>& buffer) noexcept
{
    process (buffer, 0, buffer.getNumSamples());
}

void Flanger::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // The start is limited first because the room left for the count depends on it: in a
    // 512-sample buffer, start 500 with count 64 processes 12 samples.
    startSample = juce::jlimit (0, buffer.getNumSamples(), startSample);
    numSamples = juce::jlimit (0, buffer.getNumSamples() - startSample, numSamples);

    const auto channelsToProcess = juce::jmin (numChannels, buffer.getNumChannels());
    float* channelData[numChannels] = {};

    for (int ch = 0; ch < channelsToProcess; ++ch)
        channelData[ch] = buffer.getWritePointer (ch, startSample);

    if (channelsToProcess == numChannels)
    {
        processStereo (channelData[0], channelData[1], numSamples);
        return;
    }

    const auto rate = (float) sampleRate;
    const auto maxDelay = (float) delayLine.getMaximumDelayInSamples();
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto fb = feedback.advance();
        const auto wet = mix.advance();
        const auto depthValue = depth.advance();
        const auto speedValue = speed.advance();
        const auto c = colourCoefficient.advance();
        const auto centre = centreDelay.advance();

        for (int ch = 0; ch < channelsToProcess; ++ch)
        {
            auto phi = lfoPhase[(size_t) ch] + (ch == 1 ? phaseOffset : 0.0f);

            // The phase is below 1 and the offset at most 1, so one subtraction is enough to wrap:
            // 0.75 + 0.5 becomes 0.25.
            if (phi >= 1.0f)
                phi -= 1.0f;

            const auto lfo = 0.5f * std::sin (twoPi * phi) + 0.5f;
            const auto delay = delayInSamplesFor (lfo, depthValue, centre);

            auto& state = colourState[(size_t) ch];
            // The filter takes the delayed sample from the previous frame, as this frame's is not
            // read until after the push, which already needs the feedback.
            state += (lastDelayed[(size_t) ch] - state) * c;

            const auto x = channelData[ch][i];
            delayLine.pushSample (ch, x + state * fb);

            // Limiting the read to the line's capacity matters when the requested delay is longer
            // than the line was sized for.
            const auto delayed = delayLine.popSample (ch, juce::jmin (delay, maxDelay));
            lastDelayed[(size_t) ch] = delayed;

            channelData[ch][i] = x * (1.0f - wet) + delayed * wet;
        }

        auto phi = lfoPhase[0] + speedValue / rate;

        if (phi >= 1.0f)
            phi -= 1.0f;

        lfoPhase[0] = phi;
        // Both phases are kept equal, with the offset added only on use, so a later stereo call
        // can resume from the first one alone.
        lfoPhase[1] = phi;
    }
}

void Flanger::processStereo (float* left, float* right, int numSamples) noexcept
{
    // The loop above for two channels, the state held in locals across the delay line's calls.
    if (numSamples <= 0)
        return;

    const auto rate = (float) sampleRate;
    const auto maxDelay = (float) delayLine.getMaximumDelayInSamples();
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    const auto offset = phaseOffset;

    auto phase = lfoPhase[0];
    auto stateLeft = colourState[0], stateRight = colourState[1];
    auto lastLeft = lastDelayed[0], lastRight = lastDelayed[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto fb = feedback.advance();
        const auto wet = mix.advance();
        const auto depthValue = depth.advance();
        const auto speedValue = speed.advance();
        const auto c = colourCoefficient.advance();
        const auto centre = centreDelay.advance();

        // One channel's step: its LFO phase, colour filter, delay line and mix.
        const auto step = [&] (int ch, float phaseShift, float& state, float& last, float* samples) {
            auto phi = phase + phaseShift;

            if (phi >= 1.0f)
                phi -= 1.0f;

            const auto lfo = 0.5f * std::sin (twoPi * phi) + 0.5f;
            const auto delay = delayInSamplesFor (lfo, depthValue, centre);
            state += (last - state) * c;

            const auto x = samples[i];
            delayLine.pushSample (ch, x + state * fb);
            last = delayLine.popSample (ch, juce::jmin (delay, maxDelay));
            samples[i] = x * (1.0f - wet) + last * wet;
        };

        // Both channels must run before the phase moves on, because the lambda reads it by
        // reference; their filter and feedback states stay separate.
        step (0, 0.0f, stateLeft, lastLeft, left);
        step (1, offset, stateRight, lastRight, right);

        phase = phase + speedValue / rate;

        if (phase >= 1.0f)
            phase -= 1.0f;
    }

    // Hands the locals back so that the next block, in either loop, continues without a break in
    // the sweep or the feedback.
    lfoPhase[0] = lfoPhase[1] = phase;
    colourState[0] = stateLeft;
    colourState[1] = stateRight;
    lastDelayed[0] = lastLeft;
    lastDelayed[1] = lastRight;
}
