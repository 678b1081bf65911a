#include "editor/Readouts.h"

#include <cmath>

namespace
{
/** The number with one decimal place, "+" in front when it is above 0. */
juce::String signedOneDecimal (float number)
{
    const juce::String text (number, 1);
    return number > 0.0f ? "+" + text : text;
}

juce::String minusInfinity() { return juce::String (juce::CharPointer_UTF8 (Readouts::minusInfinityDb)); }
} // namespace

namespace Readouts
{
juce::String masterVolume (float value)
{
    if (value <= 0.001f)
        return minusInfinity();

    const float gain = value <= 0.5f ? 20.0f * std::log10 ((2.0f * value) * (2.0f * value)) : (value - 0.5f) * 24.0f;

    if (std::abs (gain) < 0.05f)
        return "0.0 dB";

    return signedOneDecimal (gain) + " dB";
}

juce::String tune (float value)
{
    const float semitones = 12.0f * value;

    if (std::abs (semitones) < 0.05f)
        return "0st";

    return signedOneDecimal (semitones) + "st";
}

juce::String pan (float value)
{
    const int amount = juce::roundToInt (100.0f * value);

    if (amount == 0)
        return "C";

    return amount < 0 ? "L " + juce::String (-amount) + "%" : "R " + juce::String (amount) + "%";
}

juce::String micLevel (float value)
{
    if (value <= 0.001f)
        return minusInfinity();

    return signedOneDecimal (24.0f * std::log10 (value)) + " dB";
}

juce::String eqGain (float value) { return signedOneDecimal (12.0f * value) + " dB"; }

juce::String frequency (float value)
{
    // 20 Hz times 1000 to the power v; the exponent's factor is log2 1000 in single precision.
    constexpr float log2Of1000 = 9.965784f;
    const float hertz = 20.0f * std::pow (2.0f, log2Of1000 * value);

    // Compared before rounding: 999.6 Hz still reads in hertz, as "1000 Hz".
    if (hertz >= 1000.0f)
        return juce::String (hertz * 0.001f, 1) + " kHz";

    return juce::String (juce::roundToInt (hertz)) + " Hz";
}

juce::String bipolarPercent (float value)
{
    const int amount = juce::roundToInt ((value - 0.5f) * 200.0f);
    return (amount > 0 ? "+" : "") + juce::String (amount) + "%";
}

juce::String percent (float value) { return juce::String (juce::roundToInt (100.0f * value)) + "%"; }
} // namespace Readouts
