#include "IRGenerator.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace zorv::irgen
{
const ImpulseSpec IMPULSES[9] = {
    { "Flutter.wav", 99352 },
    { "Gated (Long).wav", 20677 },
    { "Gated (Short).wav", 14322 },
    { "Plate.wav", 219825 },
    { "Room.wav", 16574 },
    { "Slap.wav", 49180 },
    { "Spring (Coil).wav", 64687 },
    { "Spring (Tank).wav", 112457 },
    { "Spring (Vintage).wav", 70644 },
};

juce::AudioBuffer<float> renderImpulse (int index)
{
    jassert (index >= 0 && index < 9);
    const auto& spec = IMPULSES[index];
    juce::AudioBuffer<float> buffer (2, spec.numFrames);
    juce::Random random (0x5A0B0000 + index);

    // Exponential decay reaching -120 dB at the last frame.
    const auto decayPerFrame = std::pow (10.0, -6.0 / spec.numFrames);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        double env = 0.5;
        for (int i = 0; i < spec.numFrames; ++i)
        {
            data[i] = (float) (env * (random.nextDouble() * 2.0 - 1.0));
            env *= decayPerFrame;
        }
    }
    return buffer;
}

bool writeAllImpulses (const juce::File& folder, juce::String& error)
{
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    for (int i = 0; i < 9; ++i)
    {
        const auto buffer = renderImpulse (i);
        const auto file = folder.getChildFile (IMPULSES[i].fileName);
        juce::TemporaryFile temp (file);
        {
            std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream().release());
            if (stream == nullptr)
            {
                error = "cannot write " + temp.getFile().getFullPathName();
                return false;
            }
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), IMPULSE_SAMPLE_RATE, 2, 24, {}, 0));
            if (writer == nullptr)
            {
                error = "no WAV writer";
                return false;
            }
            stream.release(); // the writer owns the stream now
            if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            {
                error = "write failed for " + file.getFullPathName();
                return false;
            }
        }
        if (! temp.overwriteTargetFileWithTemporary())
        {
            error = "cannot replace " + file.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace zorv::irgen
