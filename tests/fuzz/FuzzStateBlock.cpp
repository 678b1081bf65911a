// libFuzzer target: the plug-in state block, restored into a processor running inside a plug-in
// host. Whatever the bytes say, every value the engine reads must stay within the model's ranges
// and finite, the load flags must be clear afterwards, and a block written from the restored state
// must restore to itself.
//
// One processor serves the whole run, and every input starts from the same state: a refused block
// notifies nobody and changes nothing, and after a block that was taken the start state is
// restored. So an input found here fails the same way when it is run alone.

#include "fuzz/FuzzChecks.h"
#include "engine/PluginProcessor.h"
#include "presets/PresetPaths.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace FuzzChecks;

namespace
{
/** Counts notifications: a restore that takes its block notifies, a refused one does not. */
struct NotificationCounter final : PluginProcessor::StateListener
{
    void stateChanged (PluginProcessor::StateChangeType) override { ++count; }
    int count = 0;
};

struct Harness
{
    Harness()
    {
        root.createDirectory();
        PresetPaths::setRootOverrideForTests (root);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        p.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        check (p != nullptr);

        for (auto* param : p->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
                rawValues.push_back (p->parameters.getRawParameterValue (ranged->paramID));

        // A restore clears the pattern before it reads one, so the start state holds none: the
        // reset after each input then has a third of the text to read.
        PatternXml::resetForLoad (p->pattern);
        juce::MemoryBlock fresh, again;
        p->getStateInformation (fresh);
        restore (fresh);
        p->getStateInformation (startState);
        restore (startState);
        p->getStateInformation (again);
        check (again == startState);

        p->addStateListener (&notifications);
    }

    ~Harness()
    {
        p->removeStateListener (&notifications);
        p.reset();
        root.deleteRecursively();
    }

    void restore (const juce::MemoryBlock& block)
    {
        p->setStateInformation (block.getData(), (int) block.getSize());
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("zorv_fuzz_state_" + juce::String::toHexString (juce::Random().nextInt64()));
    std::unique_ptr<PluginProcessor> p;
    std::vector<std::atomic<float>*> rawValues;
    NotificationCounter notifications;

    /** The state every input starts from, as the processor writes it. */
    juce::MemoryBlock startState;

    /** Hashes of the blocks written after a restore that were checked to restore to themselves. */
    std::unordered_set<std::size_t> checkedRoundTrips;
};

Harness& harness()
{
    static Harness instance;
    return instance;
}

void checkInvariants (Harness& h)
{
    auto& p = *h.p;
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

    for (const auto* value : h.rawValues)
        check (std::isfinite (value->load()));

    for (const auto& slot : p.midiMapping.slots)
        check (slot.note.load() == MidiMapping::UNMAPPED || (slot.note.load() >= 0 && slot.note.load() <= 127));

    check (! p.isLoading.load() && ! p.presetLoadInProgress.load());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    auto& p = *h.p;

    h.notifications.count = 0;
    p.setStateInformation (data, (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max()));

    // A refused block leaves the start state, which was checked before the run.
    if (h.notifications.count == 0)
    {
        check (! p.isLoading.load() && ! p.presetLoadInProgress.load());
        return 0;
    }

    checkInvariants (h);

    // What was restored writes a block that restores to the same block. A block checked before
    // (inputs often differ only in what the block does not keep) need not be checked again.
    juce::MemoryBlock first;
    p.getStateInformation (first);

    if (first == h.startState)
        return 0;

    const auto hash = std::hash<std::string_view>() (std::string_view (static_cast<const char*> (first.getData()), first.getSize()));

    if (h.checkedRoundTrips.count (hash) == 0)
    {
        h.restore (first);
        checkInvariants (h);

        juce::MemoryBlock second;
        p.getStateInformation (second);
        check (first == second);

        if (h.checkedRoundTrips.size() < 100000)
            h.checkedRoundTrips.insert (hash);
    }

    h.restore (h.startState);
    return 0;
}
