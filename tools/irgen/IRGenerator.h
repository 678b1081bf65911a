#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace zorv::irgen
{
/** One impulse response the generator makes: file name and exact frame count. */
struct ImpulseSpec
{
    const char* fileName;
    int numFrames;
};

/** The nine impulse responses, in resource-table order. */
extern const ImpulseSpec IMPULSES[9];

constexpr double IMPULSE_SAMPLE_RATE = 44100.0;

/** Renders impulse response `index` (0..8) as a stereo buffer of exactly the spec'd length.
    Deterministic: the same index always gives the same samples. */
juce::AudioBuffer<float> renderImpulse (int index);

/** Writes every impulse response as 24-bit stereo PCM WAV into `folder`. Returns false on failure. */
bool writeAllImpulses (const juce::File& folder, juce::String& error);
} // namespace zorv::irgen
