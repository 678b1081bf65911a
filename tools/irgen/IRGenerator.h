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

/** Every channel of every impulse response is scaled to this energy norm: the square root of the sum
    of its squared samples, which is the gain it gives white noise. The reverb plays the files as they
    are (no normalisation on load), so equal energy is what makes the nine choices sit at a similar
    loudness: a send of 1 returns a wet signal about as loud as the dry one, whether the impulse is one
    slap echo or a five-second plate. Peak-normalising instead would make the long tails tens of dB
    louder than the short ones. */
constexpr double TARGET_ENERGY_NORM = 1.0;

/** No sample exceeds this magnitude (-1 dBFS), so nothing clips after 24-bit conversion. */
constexpr double PEAK_CEILING = 0.8912509381337456;

/** The last frames of every file stay below -96 dBFS: the tail has died away before the file ends. */
constexpr double TAIL_CEILING = 1.5848931924611134e-5;
constexpr int TAIL_FRAMES = 1000;

/** Renders impulse response `index` (0..8) as a stereo buffer of exactly its listed length.
    Deterministic: the same index always gives the same samples. */
juce::AudioBuffer<float> renderImpulse (int index);

/** Writes every impulse response as 24-bit stereo PCM WAV into `folder`. Returns false, with a reason in
    `error`, when a file cannot be written or a rendered impulse breaks the level or tail rules above. */
bool writeAllImpulses (const juce::File& folder, juce::String& error);
} // namespace zorv::irgen
