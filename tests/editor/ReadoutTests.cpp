#include "editor/Readouts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::String minusInfinity = juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e dB"));

struct Vector
{
    Readouts::Formatter format;
    const char* formatter;
    float value;
    juce::String text;
};

/** 20 Hz times 1000 to the power v, as the readout computes it. */
float hertzAt (float v) { return 20.0f * std::pow (2.0f, 9.965784f * v); }

/** The value at which the readout's frequency is the given one. */
float valueForHertz (float hertz) { return std::log2 (hertz / 20.0f) / 9.965784f; }
} // namespace

TEST (Readouts, TextVectors)
{
    const Vector vectors[] = {
        // Master volume: silence, the squared-gain curve below 0.5, 24 dB per unit above it.
        { Readouts::masterVolume, "masterVolume", 0.5f, "0.0 dB" },
        { Readouts::masterVolume, "masterVolume", 1.0f, "+12.0 dB" },
        { Readouts::masterVolume, "masterVolume", 0.25f, "-12.0 dB" },
        { Readouts::masterVolume, "masterVolume", 0.0f, minusInfinity },
        { Readouts::masterVolume, "masterVolume", 0.001f, minusInfinity },
        { Readouts::masterVolume, "masterVolume", 0.5005f, "0.0 dB" }, // +0.012 dB is within the dead zone
        { Readouts::masterVolume, "masterVolume", 0.75f, "+6.0 dB" },
        // Tune: twelve semitones per unit, no blank before "st".
        { Readouts::tune, "tune", 0.5f, "+6.0st" },
        { Readouts::tune, "tune", -1.0f, "-12.0st" },
        { Readouts::tune, "tune", 0.002f, "0st" }, // 0.024 semitones
        { Readouts::tune, "tune", -0.25f, "-3.0st" },
        { Readouts::tune, "tune", 0.0f, "0st" },
        // Pan: percent of full width to either side.
        { Readouts::pan, "pan", -0.33f, "L 33%" },
        { Readouts::pan, "pan", 0.0f, "C" },
        { Readouts::pan, "pan", 0.004f, "C" },
        { Readouts::pan, "pan", 0.4f, "R 40%" },
        { Readouts::pan, "pan", -1.0f, "L 100%" },
        // Mic level: 24·log10(v).
        { Readouts::micLevel, "micLevel", 0.5f, "-7.2 dB" },
        { Readouts::micLevel, "micLevel", 0.001f, minusInfinity },
        { Readouts::micLevel, "micLevel", 1.0f, "0.0 dB" },
        // EQ gain: 12 dB per unit, signed.
        { Readouts::eqGain, "eqGain", 0.0f, "0.0 dB" },
        { Readouts::eqGain, "eqGain", 0.25f, "+3.0 dB" },
        { Readouts::eqGain, "eqGain", -0.5f, "-6.0 dB" },
        // Frequency: 20 Hz .. 20 kHz.
        { Readouts::frequency, "frequency", 0.0f, "20 Hz" },
        { Readouts::frequency, "frequency", 1.0f, "20.0 kHz" },
        { Readouts::frequency, "frequency", 0.5f, "632 Hz" },
        { Readouts::frequency, "frequency", valueForHertz (999.6f), "1000 Hz" }, // kHz only from 1000, before rounding
        { Readouts::frequency, "frequency", valueForHertz (1500.0f), "1.5 kHz" },
        // Percent around the centre, signed.
        { Readouts::bipolarPercent, "bipolarPercent", 0.5f, "0%" },
        { Readouts::bipolarPercent, "bipolarPercent", 1.0f, "+100%" },
        { Readouts::bipolarPercent, "bipolarPercent", 0.0f, "-100%" },
        { Readouts::bipolarPercent, "bipolarPercent", 0.25f, "-50%" },
        // Plain percent.
        { Readouts::percent, "percent", 0.3f, "30%" },
        { Readouts::percent, "percent", 0.0f, "0%" },
        { Readouts::percent, "percent", 1.0f, "100%" },
    };

    for (const auto& v : vectors)
        EXPECT_EQ (v.format (v.value), v.text) << v.formatter << " (" << v.value << ")";
}

TEST (Readouts, FrequencyThresholdSitsBeforeRounding)
{
    // The vector above only means something when its value really lands just under 1000 Hz.
    const float hertz = hertzAt (valueForHertz (999.6f));
    EXPECT_GE (hertz, 999.5f);
    EXPECT_LT (hertz, 1000.0f);

    // And the first value at 1000 Hz or above reads in kilohertz.
    EXPECT_EQ (Readouts::frequency (valueForHertz (1000.5f)), "1.0 kHz");
}

TEST (Readouts, InfinitySignIsUtf8)
{
    const auto text = Readouts::micLevel (0.0f);
    EXPECT_EQ (text.length(), 5);
    EXPECT_EQ (text[1], (juce::juce_wchar) 0x221e);
    EXPECT_EQ (text.toStdString(), "-\xe2\x88\x9e dB");
}
