/*
 * Gives engine tests a processor with a small generated kit, and helpers to set parameters and
 * steps, render, and find where sound starts. loadKit writes a sample pack into the fixture's
 * folder, loads it, and records the entry index for each lane and articulation, which contentIdFor
 * then reads. Pattern and parameter changes go straight to the processor and are heard in the
 * blocks renderLeft asks for afterwards.
 */
#include "support/EngineFixture.h"

#include <cstdlib>
#include <iostream>

namespace
{
// Indexed by lane, so the order must follow the lane numbering. The labels become part of the
// pack's entry names.
const char* const DRUMS[DrumConstants::NUM_LANES] = { "Kick", "Snare", "Hat", "Tom", "Tom",
                                                      "Ride", "Crash", "Perc", "Perc", "Perc" };
} // namespace

// The ids start as one empty list per lane, so contentIdFor can answer -1 before a kit is loaded.
EngineFixture::EngineFixture (double sampleRate, int maxBlockSize, juce::AudioProcessor::WrapperType wrapper)
    : renderer (wrapper, sampleRate, maxBlockSize),
      ids ((size_t) DrumConstants::NUM_LANES)
{
}

EngineFixture::~EngineFixture()
{
    // Voices hold sounds of the fixture pack; let them go before the folder is deleted.
    processor().voicePool.cutAll();
}

void EngineFixture::loadKit (const KitSpec& spec)
{
    SamplePackWriter writer;
    std::map<juce::String, int> byName;

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        auto& laneIds = ids[(size_t) lane];
        laneIds.clear();

        for (int a = 0; a < DrumConstants::NUM_LANE_ARTICULATIONS[lane]; ++a)
        {
            const juce::String articulation = DrumConstants::NUM_LANE_ARTICULATIONS[lane] == 1
                                                  ? juce::String()
                                                  : juce::String (DrumConstants::LANE_ARTICULATION_NAMES[lane][a]);
            const auto name = SamplePackWriter::makeEntryName (SampleManager::LANE_FOLDER_PREFIXES[lane], "Test",
                                                               DRUMS[lane], articulation, 1, 1);

            // Lanes or articulations that come to the same entry name share one entry: the writer
            // gets the name once, and the stored index is added to laneIds for each of them.
            if (byName.count (name) == 0)
            {
                int index;

                if (spec.channelValues.empty())
                {
                    index = writer.addEntry (name, spec.numFrames, spec.numChannels, spec.sampleRate);
                }
                else
                {
                    std::vector<std::int16_t> data;
                    data.reserve ((size_t) (spec.numFrames * spec.numChannels));

                    // Samples are interleaved and constant over time. With values {100, 200} and
                    // two channels the data runs 100, 200, 100, 200; with a single value both
                    // channels get it, as the index wraps.
                    for (std::int64_t f = 0; f < spec.numFrames; ++f)
                        for (int c = 0; c < spec.numChannels; ++c)
                            data.push_back (spec.channelValues[(size_t) c % spec.channelValues.size()]);

                    index = writer.addEntryWithSamples (name, std::move (data), spec.numChannels, spec.sampleRate);
                }

                byName[name] = index;
            }

            laneIds.push_back (byName[name]);
        }
    }

    const auto file = folder.getFile ("kit.kpak");
    const bool written = writer.writeTo (file);
    auto pack = std::make_shared<SamplePack>();
    const bool opened = written && pack->open (file);
    jassert (opened);
    // jassert compiles to nothing in release builds, which would leave the variable unused.
    juce::ignoreUnused (opened);

    auto& p = processor();
    // The start offset is set before the pack is loaded, so the load already runs with it.
    p.devSettings.sampleStartOffsetMs = spec.startOffsetMs;
    p.sampleManager.loadFromPacks ({ pack });
    p.sampleManager.loadRemainingRoundRobinsNow();
}

int EngineFixture::contentIdFor (int lane, int articulation) const
{
    if (! DrumConstants::isValidLane (lane) || articulation < 0 || articulation >= (int) ids[(size_t) lane].size())
        return -1;
    return ids[(size_t) lane][(size_t) articulation];
}

void EngineFixture::setParameter (const juce::String& id, float value)
{
    // Takes the value in the parameter's own units and converts it to 0..1. An unknown ID aborts
    // the whole run, since a test that went on would measure the wrong settings.
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (processor().parameters.getParameter (id));

    if (param == nullptr)
    {
        std::cerr << "EngineFixture: no parameter " << id << "\n";
        std::abort();
    }

    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void EngineFixture::setSteps (int lane, int numSteps, std::initializer_list<int> stepsOn, int bar)
{
    // Switches on the first substep of the given steps at full velocity. Steps that were already
    // on stay on, so repeated calls add up, while numSteps is replaced.
    auto& lanePattern = processor().pattern[bar].lanes[lane];
    lanePattern.numSteps = numSteps;

    for (int step : stepsOn)
        lanePattern.steps[step][0].velocity = 1.0f;
}

std::vector<float> EngineFixture::renderLeft (int total, int blockSize)
{
    std::vector<float> out;
    out.reserve ((size_t) total);

    for (int pos = 0; pos < total; pos += blockSize)
    {
        // The last block is shortened to fit: 1000 samples in blocks of 512 render as 512 and 488.
        // blockSize must be above zero for the loop to advance.
        const int n = juce::jmin (blockSize, total - pos);
        auto& block = renderer.renderBlock (n);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
    }

    return out;
}

// Reports the index of the last silent sample before each start: {0, 0, 5, 5, 0, 3} gives 1 and 4.
// Silence means exactly zero, so a wave touching zero counts as a new start, and sound already
// present at index 0 is not reported.
std::vector<int> EngineFixture::onsets (const std::vector<float>& signal)
{
    std::vector<int> result;

    for (size_t i = 1; i < signal.size(); ++i)
        if (signal[i] != 0.0f && signal[i - 1] == 0.0f)
            result.push_back ((int) i - 1);

    return result;
}

// The lane settings use IDs ending in the lane number, such as attack_3. Every lane plays steps 0,
// 2, 4 and 6 of 8, so the lanes strike together and feed the effects at the same time.
void EngineFixture::setEveryStageOn()
{
    setParameter ("saturation", 0.6f);
    setParameter ("flanger", 0.5f);
    setParameter ("distress", 0.5f);
    setParameter ("reverb", 0.8f);
    setParameter ("masterPan", 0.3f);

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        const juce::String digit (lane);
        setParameter ("reverbLane_" + digit, 0.7f);
        setParameter ("eqLow_" + digit, 0.5f);
        setParameter ("eqHi_" + digit, -0.5f);
        setParameter ("attack_" + digit, 0.9f);
        setParameter ("sustain_" + digit, 0.2f);
        setParameter ("tighten_" + digit, 0.3f);
        setSteps (lane, 8, { 0, 2, 4, 6 });
    }
}
