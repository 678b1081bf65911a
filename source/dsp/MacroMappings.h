#pragma once

#include "dsp/Flanger.h"
#include "dsp/ToneArchitect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

/** Float comparison with a relative tolerance: equal when |a - b| <= FLT_MIN, or when
    |a - b| <= FLT_EPSILON x max(|a|, |b|). Infinite and NaN values are equal only when identical.
    (JUCE 7's juce::approximatelyEqual uses a different rule; the macro curves depend on this one.) */
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= FLT_MIN || diff <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
}

/** The same rule in double precision. */
inline bool approximatelyEqual (double a, double b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const auto diff = std::abs (a - b);
    return diff <= DBL_MIN || diff <= DBL_EPSILON * std::max (std::abs (a), std::abs (b));
}

//==============================================================================
/** One setting of an effect block as a function of its macro knob: min at 0, max at 1, shaped by
    x^curve. A range may run downwards; min == max is a constant. */
struct MacroRange
{
    float min = 0.0f;
    float max = 0.0f;
    float curve = 1.0f;

    /** The value at knob position x (single precision). */
    float evaluate (float x) const noexcept;
};

//==============================================================================
/** The mapping of one ToneArchitect: a MacroRange per setting and the four stage switches.
    The developer settings address the ranges by Param id (see findRange). */
struct FXMacroMapping
{
    FXMacroMapping() noexcept;

    MacroRange inputGain, outputGain, satInputGain, satOutputGain, saturation,
        low, mid, high, lowCrossover, highCrossover, lowPassFilter, highPassFilter,
        threshold, attack, release, compress, compressorRatio, mix, gainMatch, saturationType;

    bool oversampling = false; // read by ToneArchitect::initialize, not by interpolateMacro
    bool enableSaturation = false;
    bool enableToneShaper = false;
    bool enableCompressor = false;

    static constexpr int numRanges = 20;

    /** The Param ids in evaluation order: "InputGain", "OutputGain", ... "SaturationType". */
    static const char* const paramIds[numRanges];

    /** The range with this Param id (exact comparison), or nullptr for an unknown id. */
    MacroRange* findRange (const juce::String& paramId) noexcept;
    const MacroRange* findRange (const juce::String& paramId) const noexcept;

    /** The range at an index of paramIds (0..19), or nullptr when out of range. */
    MacroRange* getRange (int index) noexcept;
    const MacroRange* getRange (int index) const noexcept;
};

/** Evaluates every range at knob position x into a parameter set. Pure and allocation-free; any
    thread. */
ToneArchitect::Params interpolateMacro (const FXMacroMapping& mapping, float x) noexcept;

//==============================================================================
/** The mapping of the Flanger: seven ranges, addressed by the developer settings by Param id.
    Its defaults hold until the developer settings replace them. */
struct FlangerMacroMapping
{
    MacroRange speed { 0.2f, 1.5f, 1.0f };
    MacroRange depth { 0.1f, 0.7f, 1.0f };
    MacroRange centreDelay { 2.0f, 2.0f, 1.0f };
    MacroRange feedback { 0.0f, 0.6f, 1.0f };
    MacroRange phase { 0.0f, 0.25f, 1.0f };
    MacroRange color { 20000.0f, 3000.0f, 1.0f };
    MacroRange mix { 0.0f, 0.65f, 1.0f };

    static constexpr int numRanges = 7;

    /** The Param ids in evaluation order: "Speed", "Depth", "CentreDelay", "Feedback", "Phase",
        "Color", "Mix". */
    static const char* const paramIds[numRanges];

    /** The range with this Param id (exact comparison), or nullptr for an unknown id. */
    MacroRange* findRange (const juce::String& paramId) noexcept;
    const MacroRange* findRange (const juce::String& paramId) const noexcept;

    /** The range at an index of paramIds (0..6), or nullptr when out of range. */
    MacroRange* getRange (int index) noexcept;
    const MacroRange* getRange (int index) const noexcept;
};

/** Evaluates the seven ranges at knob position x. Nothing is clamped here; the flanger clamps
    when it takes the set. Pure and allocation-free; any thread. */
Flanger::Params interpolateMacro (const FlangerMacroMapping& mapping, float x) noexcept;
