/*
 * Turns one macro knob position into a full parameter set for a ToneArchitect or a Flanger. Each
 * mapping holds one MacroRange per setting, and interpolateMacro evaluates them all at the same x
 * and copies the results into a fresh Params. The paramIds tables and the pointer arrays in
 * getRange are parallel lists: findRange turns an id into an index with the first and a range with
 * the second. Edits made through those pointers change the mapping itself, so they show up in the
 * next interpolateMacro call.
 */
#include "dsp/MacroMappings.h"

#include <cstring>

// x is not clamped, so a position outside 0..1 extrapolates past min or max. A negative x with a
// fractional curve gives NaN from std::pow.
float MacroRange::evaluate (float x) const noexcept
{
    auto v = min;

    // A constant returns before x is used, so even a NaN position cannot disturb it.
    if (approximatelyEqual (min, max))
        return v;

    // A curve of 1 skips the power and uses x as it is. For 20000 down to 3000 at x = 0.5, curve 1
    // gives t = 0.5 and 11500, while curve 2 gives t = 0.25 and 15750.
    const auto t = approximatelyEqual (curve, 1.0f) ? x : std::pow (x, curve);
    v = min + (max - min) * t;
    return v;
}

//==============================================================================
const char* const FXMacroMapping::paramIds[FXMacroMapping::numRanges] = {
    "InputGain", "OutputGain", "SatInputGain", "SatOutputGain", "Saturation",
    "Low", "Mid", "High", "LowCrossover", "HighCrossover", "LowPassFilter", "HighPassFilter",
    "Threshold", "Attack", "Release", "Compress", "CompressorRatio", "Mix", "GainMatch", "SaturationType"
};

namespace
{
MacroRange constantRange (float value) noexcept
{
    return { value, value, 1.0f };
}
} // namespace

// Starts every range as a constant, so the knob has no effect on this block until ranges are
// replaced.
FXMacroMapping::FXMacroMapping() noexcept
{
    const ToneArchitect::Params defaults;

    inputGain = constantRange (defaults.inputGain);
    outputGain = constantRange (defaults.outputGain);
    satInputGain = constantRange (defaults.satInputGain);
    satOutputGain = constantRange (defaults.satOutputGain);
    saturation = constantRange (defaults.saturation);
    low = constantRange (defaults.low);
    mid = constantRange (defaults.mid);
    high = constantRange (defaults.high);
    lowCrossover = constantRange (defaults.lowCrossover);
    highCrossover = constantRange (defaults.highCrossover);
    lowPassFilter = constantRange (defaults.lowPassFilter);
    highPassFilter = constantRange (defaults.highPassFilter);
    threshold = constantRange (defaults.threshold);
    attack = constantRange (defaults.attack);
    release = constantRange (defaults.release);
    compress = constantRange (defaults.compress);
    compressorRatio = constantRange (defaults.compressorRatio);
    mix = constantRange (defaults.mix);
    // The switch and the type are stored as floats too: 0 reads back as off, being below 0.5, and
    // as type 0.
    gainMatch = constantRange (0.0f);
    saturationType = constantRange (0.0f);
}

MacroRange* FXMacroMapping::getRange (int index) noexcept
{
    // Must keep the order of paramIds. A swapped pair would still compile, but findRange would
    // then return another setting's range. The pointers lead into this object and are valid only
    // as long as it lives.
    MacroRange* const ranges[numRanges] = {
        &inputGain, &outputGain, &satInputGain, &satOutputGain, &saturation,
        &low, &mid, &high, &lowCrossover, &highCrossover, &lowPassFilter, &highPassFilter,
        &threshold, &attack, &release, &compress, &compressorRatio, &mix, &gainMatch, &saturationType
    };

    return juce::isPositiveAndBelow (index, numRanges) ? ranges[index] : nullptr;
}

const MacroRange* FXMacroMapping::getRange (int index) const noexcept
{
    // Casting const away is harmless here because the other overload only takes addresses, and the
    // result becomes a pointer to const again.
    return const_cast<FXMacroMapping*> (this)->getRange (index);
}

MacroRange* FXMacroMapping::findRange (const juce::String& paramId) noexcept
{
    for (int i = 0; i < numRanges; ++i)
        if (paramId == paramIds[i])
            return getRange (i);

    return nullptr;
}

const MacroRange* FXMacroMapping::findRange (const juce::String& paramId) const noexcept
{
    return const_cast<FXMacroMapping*> (this)->findRange (paramId);
}

//==============================================================================
ToneArchitect::Params interpolateMacro (const FXMacroMapping& mapping, float x) noexcept
{
    ToneArchitect::Params p;

    p.inputGain = mapping.inputGain.evaluate (x);
    p.outputGain = mapping.outputGain.evaluate (x);
    p.satInputGain = mapping.satInputGain.evaluate (x);
    p.satOutputGain = mapping.satOutputGain.evaluate (x);
    p.saturation = mapping.saturation.evaluate (x);
    p.low = mapping.low.evaluate (x);
    p.mid = mapping.mid.evaluate (x);
    p.high = mapping.high.evaluate (x);
    p.lowCrossover = mapping.lowCrossover.evaluate (x);
    p.highCrossover = mapping.highCrossover.evaluate (x);
    p.lowPassFilter = mapping.lowPassFilter.evaluate (x);
    p.highPassFilter = mapping.highPassFilter.evaluate (x);
    p.threshold = mapping.threshold.evaluate (x);
    p.attack = mapping.attack.evaluate (x);
    p.release = mapping.release.evaluate (x);
    p.compress = mapping.compress.evaluate (x);
    p.compressorRatio = mapping.compressorRatio.evaluate (x);
    p.mix = mapping.mix.evaluate (x);

    // Halves round away from zero, so 1.5 selects type 2. Out-of-range values stay unknown types
    // (which pass audio through) instead of overflowing the conversion.
    const auto type = mapping.saturationType.evaluate (x);
    // The finite test has to come first, since clamping does not remove a NaN and std::lround has
    // no defined result for one. A value of 5e9 becomes type 1000000, which
    // ToneArchitect::saturate leaves unprocessed, as it does -1.
    p.saturationType = std::isfinite (type) ? (int32_t) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, type)) : -1;
    // A range from 0 to 1 with curve 1 switches on at x = 0.5. NaN fails the comparison and gives
    // off.
    p.gainMatch = mapping.gainMatch.evaluate (x) >= 0.5f;

    p.enableSaturation = mapping.enableSaturation;
    p.enableToneShaper = mapping.enableToneShaper;
    p.enableCompressor = mapping.enableCompressor;
    return p;
}

//==============================================================================
const char* const FlangerMacroMapping::paramIds[FlangerMacroMapping::numRanges] = {
    "Speed", "Depth", "CentreDelay", "Feedback", "Phase", "Color", "Mix"
};

MacroRange* FlangerMacroMapping::getRange (int index) noexcept
{
    // Same order as this struct's paramIds, for the same reason as in FXMacroMapping::getRange.
    MacroRange* const ranges[numRanges] = { &speed, &depth, &centreDelay, &feedback, &phase, &color, &mix };
    return juce::isPositiveAndBelow (index, numRanges) ? ranges[index] : nullptr;
}

const MacroRange* FlangerMacroMapping::getRange (int index) const noexcept
{
    return const_cast<FlangerMacroMapping*> (this)->getRange (index);
}

// "Mix" is an id in both mappings, so the object searched decides which effect's range is found.
MacroRange* FlangerMacroMapping::findRange (const juce::String& paramId) noexcept
{
    for (int i = 0; i < numRanges; ++i)
        if (paramId == paramIds[i])
            return getRange (i);

    return nullptr;
}

const MacroRange* FlangerMacroMapping::findRange (const juce::String& paramId) const noexcept
{
    return const_cast<FlangerMacroMapping*> (this)->findRange (paramId);
}

// With the default ranges, x = 0.5 gives a speed of 0.85 Hz, a feedback of 0.3 and a mix of 0.325;
// at x = 0 the mix is 0, fully dry.
Flanger::Params interpolateMacro (const FlangerMacroMapping& mapping, float x) noexcept
{
    Flanger::Params p;
    p.speed = mapping.speed.evaluate (x);
    p.depth = mapping.depth.evaluate (x);
    p.centreDelay = mapping.centreDelay.evaluate (x);
    p.feedback = mapping.feedback.evaluate (x);
    p.phase = mapping.phase.evaluate (x);
    p.color = mapping.color.evaluate (x);
    p.mix = mapping.mix.evaluate (x);
    return p;
}
