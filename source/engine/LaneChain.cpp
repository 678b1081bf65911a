#include "LaneChain.h"

#include "MacroMappings.h"

#include <cmath>

//==============================================================================
double LaneChain::bandFrequency (float knob) noexcept
{
    static constexpr double freqLogRange = 9.965784284662087;  // log2 1000
    const auto v = std::isfinite (knob) ? juce::jlimit (0.0, 1.0, (double) knob) : 0.5;
    return 20.0 * std::exp2 (v * freqLogRange);
}

float LaneChain::bandGainFactor (float knob) noexcept
{
    const auto v = std::isfinite (knob) ? juce::jlimit (-1.0, 1.0, (double) knob) : 0.0;
    return (float) (std::pow (10.0, 12.0 * v * 0.05) - 1.0);
}

void LaneChain::prepare (double sampleRate, int rampLengthSamples, const TransientShaper::Limits& limits) noexcept
{
    for (auto& f : filters)
        f.prepare (sampleRate);

    shaper.prepare (sampleRate, limits);

    // Flat until the lane plays; the first blocks of output ramp to the knobs.
    for (auto& gain : eqGains)
    {
        gain.reset (juce::jmax (0, rampLengthSamples));
        gain.setCurrentAndTargetValue (0.0f);
    }
}

void LaneChain::release() noexcept
{
    for (auto& f : filters)
        f.clear();

    shaper.release();
}

void LaneChain::setEqGains (float lowKnob, float midKnob, float highKnob) noexcept
{
    const float targets[numBands] = { bandGainFactor (lowKnob), bandGainFactor (midKnob), bandGainFactor (highKnob) };

    for (int b = 0; b < numBands; ++b)
        if (! approximatelyEqual (targets[b], eqGains[(size_t) b].getTargetValue()))
            eqGains[(size_t) b].setTargetValue (targets[b]);
}

void LaneChain::process (float* left, float* right, int numSamples, const Settings& settings) noexcept
{
    if (numSamples <= 0)
        return;

    processEq (left, right, numSamples, settings);

    if (! settings.shaperBypass)
        shaper.process (left, right, numSamples, settings.attack, settings.sustain, settings.staticEnvelope);
}

void LaneChain::processEq (float* left, float* right, int numSamples, const Settings& settings) noexcept
{
    bool flat = true;

    for (auto& gain : eqGains)
        flat = flat && ! gain.isSmoothing() && std::abs (gain.getTargetValue()) <= 0.001f;

    if (settings.eqBypass || flat)
    {
        for (auto& gain : eqGains)
            gain.skip (numSamples);
        return;
    }

    const double frequencies[numBands] = { bandFrequency (settings.eqLowFreq),
                                           bandFrequency (settings.eqMidFreq),
                                           bandFrequency (settings.eqHiFreq) };

    for (size_t f = 0; f < filters.size(); ++f)
        filters[f].setFrequency (frequencies[f / 2]);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto gLow = (double) eqGains[low].getNextValue();
        const auto gMid = (double) eqGains[mid].getNextValue();
        const auto gHigh = (double) eqGains[high].getNextValue();

        auto l = (double) left[i];
        l = filters[0].process (l, gLow);
        l = filters[2].process (l, gMid);
        l = filters[4].process (l, gHigh);

        auto r = (double) right[i];
        r = filters[1].process (r, gLow);
        r = filters[3].process (r, gMid);
        r = filters[5].process (r, gHigh);

        left[i] = (float) l;
        right[i] = (float) r;
    }

    // A non-finite sample must not lock the lane up: drop the memories and start clean.
    for (auto& f : filters)
        if (! f.isStateFinite())
            f.clear();
}
