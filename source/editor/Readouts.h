#pragma once

#include <juce_core/juce_core.h>

/** The texts the value readouts show while a knob is dragged: pure functions of the parameter's
    value in its own range (-1..1 for pan, tune and the EQ gains, 0..1 for the others).

    "One decimal" is the framework's fixed text with one decimal place; "signed" puts "+" in front
    of a number above 0 (a negative one carries its own "-"). These are the window's own texts; the
    parameters' host texts are separate. */
namespace Readouts
{
using Formatter = juce::String (*) (float value);

/** "-∞ dB" up to 0.001; below 0.5 the squared-gain curve 20·log10((2v)²), above it 24 dB per unit
    from 0.5; anything within ±0.05 dB reads "0.0 dB". */
juce::String masterVolume (float value);

/** 12 semitones per unit, "+6.0st"; within ±0.05 it reads "0st". */
juce::String tune (float value);

/** "C", "L 33%", "R 40%" (percent of full width, nearest integer). */
juce::String pan (float value);

/** A mic level: "-∞ dB" up to 0.001, else 24·log10(v) dB, signed. */
juce::String micLevel (float value);

/** 12 dB per unit, signed. */
juce::String eqGain (float value);

/** 20 Hz .. 20 kHz on a log scale: "632 Hz", "1.5 kHz" (kHz from 1000 Hz, before rounding). */
juce::String frequency (float value);

/** Percent around the centre: "-50%", "0%", "+100%". */
juce::String bipolarPercent (float value);

/** "30%". */
juce::String percent (float value);

/** The drum-detail readouts, in the order of EditorTables::drumKnobs. */
inline constexpr Formatter drumKnobFormatters[15] = { micLevel, micLevel, micLevel, pan, tune,
                                                      eqGain, eqGain, eqGain, frequency, frequency,
                                                      frequency, bipolarPercent, bipolarPercent, percent, percent };

/** The text shown for a level at or below the silence threshold: minus infinity decibels. */
inline const char* const minusInfinityDb = "-\xe2\x88\x9e dB";
} // namespace Readouts
