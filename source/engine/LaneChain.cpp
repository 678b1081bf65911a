#include "engine/LaneChain.h"

#include "dsp/MacroMappings.h"

#include <algorithm>
#include <cmath>

//==============================================================================
double LaneChain::bandFrequency (float knob) noexcept
{
    static constexpr double freqLogRange = 9.965784284662087; // log2 1000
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

bool LaneChain::process (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent) noexcept
{
    if (numSamples <= 0)
        return false;

    bool wrote = processEq (left, right, numSamples, settings, inputSilent);

    // The EQ may have rung on into the silent input, so the shaper can only count on silence if not.
    if (! settings.shaperBypass)
        wrote = shaper.process (left, right, numSamples, settings.attack, settings.sustain,
                                settings.staticEnvelope, inputSilent && ! wrote)
                || wrote;
    else
        shaper.clearHits();

    return wrote;
}

bool LaneChain::filtersSilent() const noexcept
{
    return std::all_of (filters.begin(), filters.end(), [] (const BellFilter& f) { return f.isSilent(); });
}

void LaneChain::advanceEqGains (int numSamples) noexcept
{
    // Sample by sample: SmoothedValue::skip adds step x n at once, which rounds differently from n
    // single steps and would make the ramp depend on the block size.
    for (auto& gain : eqGains)
        for (int i = 0; i < numSamples && gain.isSmoothing(); ++i)
            gain.getNextValue();
}

bool LaneChain::processEq (float* left, float* right, int numSamples, const Settings& settings, bool inputSilent) noexcept
{
    bool flat = true;

    for (auto& gain : eqGains)
        flat = flat && ! gain.isSmoothing() && std::abs (gain.getTargetValue()) <= 0.001f;

    if (settings.eqBypass || flat)
    {
        advanceEqGains (numSamples);
        return false;
    }

    // Zero memories fed zeros stay zero and put out zeros, so such a sample is skipped exactly.
    // The band gains hold still over it too: they rise from flat over the lane's first sounding
    // samples, and a rule kept per sample gives the same ramp whatever the block borders.
    if (inputSilent && filtersSilent())
        return false;

    bool ramping = false;

    for (auto& gain : eqGains)
        ramping = ramping || gain.isSmoothing();

    const double frequencies[numBands] = { bandFrequency (settings.eqLowFreq),
                                           bandFrequency (settings.eqMidFreq),
                                           bandFrequency (settings.eqHiFreq) };

    for (size_t f = 0; f < filters.size(); ++f)
        filters[f].setFrequency (frequencies[f / 2]);

    for (int i = 0; i < numSamples; ++i)
    {
        if (ramping && left[i] == 0.0f && right[i] == 0.0f && filtersSilent())
            continue;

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

    return true;
}
