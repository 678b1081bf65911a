#pragma once

#include "support/OfflineRender.h"
#include "packwriter/SamplePackWriter.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <vector>

/** A processor built through the plug-in factory and rendered offline, with a fixture kit loaded
    into its sample library on the test's thread.

    The kit gives every lane one variation ("Test") holding each of the lane's articulations with
    one velocity layer and one round robin. The start offset is 0 ms unless a test sets it before
    loading, so a hit's first output frame is frame 0 of its sample. */
class EngineFixture
{
public:
    struct KitSpec
    {
        std::int64_t numFrames = 1000;
        std::uint32_t sampleRate = 44100;
        /** Constant content: the value of each of the six channels at every frame (as stored
            16-bit values). Empty: the writer's encoded content, different per entry and frame. */
        std::vector<std::int16_t> channelValues { 8192, 8192, 0, 0, 0, 0 };
        int numChannels = 6;
        int startOffsetMs = 0;
    };

    explicit EngineFixture (double sampleRate = 48000.0, int maxBlockSize = 512,
                            juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone);
    ~EngineFixture();

    /** Writes the kit and loads it into the library (synchronously, round robins included). */
    void loadKit (const KitSpec& spec);
    void loadKit() { loadKit (KitSpec()); }

    /** Turns every lane and master stage on (saturation, flanger, distress, reverb and its sends,
        EQ, transient shaper, tighten, pan) with four hits per lane, so a render runs the whole chain. */
    void setEveryStageOn();

    /** The writer's content id of the entry playing (lane, articulation); -1 when none. Lanes that
        share a folder (the toms, the percussion lanes) share their entries. */
    int contentIdFor (int lane, int articulation) const;

    PluginProcessor& processor() noexcept { return renderer.getProcessor(); }
    OfflineRenderer& getRenderer() noexcept { return renderer; }

    /** Sets a parameter by identifier to a denormalised value, as the host would. */
    void setParameter (const juce::String& id, float value);

    /** Sets one lane's steps in bar 0: numSteps steps of one substep, the listed steps at velocity 1. */
    void setSteps (int lane, int numSteps, std::initializer_list<int> stepsOn, int bar = 0);

    /** Renders `total` samples in blocks of `blockSize` with the processor's current mode; returns
        the main output's left channel. */
    std::vector<float> renderLeft (int total, int blockSize);

    /** The float the reader makes of a stored 16-bit value. */
    static float toFloat (std::int16_t v) noexcept { return (float) v * (32769.0f / 1073741824.0f); }

    /** Indices where a silent run ends (the sample before the first non-zero one): with constant
        content the fade-in's first gain is 0, so these are the hits' start samples. */
    static std::vector<int> onsets (const std::vector<float>& signal);

private:
    OfflineRenderer renderer;
    ScopedPackFolder folder;
    std::vector<std::vector<int>> ids; // [lane][articulation]
};
