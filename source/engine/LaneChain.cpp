#include "engine/LaneChain.h"

#include "dsp/DoublePair.h"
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
    const float knobs[numBands] = { lowKnob, midKnob, highKnob };

    for (int b = 0; b < numBands; ++b)
    {
        // The power is worked out again only when the knob moved.
        auto& cached = eqKnobCache[(size_t) b];

        if (! (cached.valid && cached.knob == knobs[b]))
            cached = { knobs[b], bandGainFactor (knobs[b]), true };

        if (! approximatelyEqual (cached.factor, eqGains[(size_t) b].getTargetValue()))
            eqGains[(size_t) b].setTargetValue (cached.factor);
    }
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

    // Left and right of a band side by side. The state-variable step is rearranged so that the
    // division by 1 + g (g + k) becomes a factor worked out once per block:
    //   bp = (s1 + g (x - s2)) / (1 + g (g + k)),  s1 <- 2 bp - s1,  s2 <- s2 + 2 g bp,
    // which is the same section (hp is not needed: the bell uses bp alone).
    struct Pair
    {
        DoublePair g, twoG, scale, k, s1, s2;
    };

    std::array<Pair, numBands> bands;

    for (size_t b = 0; b < numBands; ++b)
    {
        const auto& l = filters[2 * b];
        const auto& r = filters[2 * b + 1];
        auto& band = bands[b];
        band.g = { l.g, r.g };
        band.twoG = { 2.0 * l.g, 2.0 * r.g };
        band.scale = { 1.0 / (1.0 + l.g * (l.g + l.k)), 1.0 / (1.0 + r.g * (r.g + r.k)) };
        band.k = { l.k, r.k };
        band.s1 = { l.s1, r.s1 };
        band.s2 = { l.s2, r.s2 };
    }

    const auto step = [] (Pair& band, DoublePair x, DoublePair gk) noexcept {
        const auto bp = band.scale * (band.s1 + band.g * (x - band.s2));
        band.s1 = (bp + bp) - band.s1;
        band.s2 = band.s2 + band.twoG * bp;
        return x + gk * bp;
    };

    // A ringing tail that has decayed far below anything audible is let go at the first silent
    // input sample, so a lane that stopped sounding goes quiet (and is skipped) within a fraction
    // of a second instead of after the seconds the memories take to underflow. The rule looks
    // only at the samples, so it acts at the same sample whatever the block borders.
    const auto settleSilent = [&bands] (DoublePair x) noexcept {
        if (x.first() != 0.0 || x.second() != 0.0)
            return;

        auto largest = DoublePair (0.0);

        for (auto& band : bands)
            largest = max (largest, max (abs (band.s1), abs (band.s2)));

        if (std::max (largest.first(), largest.second()) < BellFilter::negligibleMemory)
            for (auto& band : bands)
                band.s1 = band.s2 = DoublePair (0.0);
    };

    const auto bandsSilent = [&bands]() noexcept {
        for (auto& band : bands)
            if (band.s1.first() != 0.0 || band.s1.second() != 0.0 || band.s2.first() != 0.0 || band.s2.second() != 0.0)
                return false;

        return true;
    };

    if (! ramping)
    {
        DoublePair gk[numBands];

        for (size_t b = 0; b < numBands; ++b)
            gk[b] = DoublePair ((double) eqGains[b].getCurrentValue()) * bands[b].k;

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = DoublePair ((double) left[i], (double) right[i]);
            settleSilent (x);
            x = step (bands[low], x, gk[low]);
            x = step (bands[mid], x, gk[mid]);
            x = step (bands[high], x, gk[high]);
            left[i] = (float) x.first();
            right[i] = (float) x.second();
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            auto x = DoublePair ((double) left[i], (double) right[i]);
            settleSilent (x);

            if (left[i] == 0.0f && right[i] == 0.0f && bandsSilent())
                continue;

            const auto gLow = (double) eqGains[low].getNextValue();
            const auto gMid = (double) eqGains[mid].getNextValue();
            const auto gHigh = (double) eqGains[high].getNextValue();

            x = step (bands[low], x, DoublePair (gLow) * bands[low].k);
            x = step (bands[mid], x, DoublePair (gMid) * bands[mid].k);
            x = step (bands[high], x, DoublePair (gHigh) * bands[high].k);
            left[i] = (float) x.first();
            right[i] = (float) x.second();
        }
    }

    for (size_t b = 0; b < numBands; ++b)
    {
        auto& l = filters[2 * b];
        auto& r = filters[2 * b + 1];
        l.s1 = bands[b].s1.first();
        r.s1 = bands[b].s1.second();
        l.s2 = bands[b].s2.first();
        r.s2 = bands[b].s2.second();
    }

    // A non-finite sample must not lock the lane up: drop the memories and start clean.
    for (auto& f : filters)
        if (! f.isStateFinite())
            f.clear();

    return true;
}
