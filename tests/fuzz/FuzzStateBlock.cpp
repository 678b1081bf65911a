// libFuzzer target: the plug-in state block, restored into a processor running inside a plug-in
// host. Whatever the bytes say, every value the engine reads must stay within the model's ranges
// and finite, the load flags must be clear afterwards, and a block written from the restored state
// must restore to itself.

#include "fuzz/FuzzChecks.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetPaths.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace FuzzChecks;

namespace
{
PluginProcessor& processor()
{
    struct Instance
    {
        Instance()
        {
            root.createDirectory();
            PresetPaths::setRootOverrideForTests (root);
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
            p.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
            check (p != nullptr);
        }

        ~Instance()
        {
            p.reset();
            root.deleteRecursively();
        }

        juce::ScopedJuceInitialiser_GUI juce;
        juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("zorv_fuzz_state_" + juce::String::toHexString (juce::Random().nextInt64()));
        std::unique_ptr<PluginProcessor> p;
    };

    static Instance instance;
    return *instance.p;
}

void checkInvariants (PluginProcessor& p)
{
    checkPattern (p.pattern);

    check (p.currentBar.get() >= 0 && p.currentBar.get() < DrumConstants::NUM_BARS);
    check (p.selectedDrumLane.load() >= 0 && p.selectedDrumLane.load() < DrumConstants::NUM_LANES);
    check (p.swingDivision.get() >= 0 && p.swingDivision.get() <= 3);
    check (within (p.playbackSpeed.get(), 0.5f, 2.0f));
    check (within (p.freeBpm.get(), 10.0f, 960.0f));
    check (within (p.modwheel.get(), -1.0f, 1.0f) && within (p.pitchwheel.get(), -1.0f, 1.0f));
    check (p.windowWidth.load() == -1 || (p.windowWidth.load() >= 600 && p.windowWidth.load() <= 3000));

    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
    {
        check (p.laneStepType[lane].get() >= 0 && p.laneStepType[lane].get() <= 3);
        check (p.outputRouting[(size_t) lane].load() >= 0 && p.outputRouting[(size_t) lane].load() < PluginProcessor::NUM_OUTPUT_BUSES);
    }

    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            check (std::isfinite (p.parameters.getRawParameterValue (ranged->paramID)->load()));

    for (const auto& slot : p.midiMapping.slots)
        check (slot.note.load() == MidiMapping::UNMAPPED || (slot.note.load() >= 0 && slot.note.load() <= 127));

    check (! p.isLoading.load() && ! p.presetLoadInProgress.load());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& p = processor();

    p.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));
    checkInvariants (p);

    // What was restored writes a block that restores to the same block.
    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    p.setStateInformation (first.getData(), (int) first.getSize());
    checkInvariants (p);
    p.getStateInformation (second);
    check (first == second);

    return 0;
}
