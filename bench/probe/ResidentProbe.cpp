#include "engine/PluginProcessor.h"
#include "support/ScopedPresetsRoot.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

/*  Prints the resident memory of this process at one point of the start-up, for MemoryBench, which
    runs it once per point so that the figures do not carry over from one another:

        zorv_resident_probe juce                 JUCE initialised and a bare AudioProcessor made
        zorv_resident_probe processor            the processor made with no sample pack
        zorv_resident_probe prepared             the same, then prepared at 48 kHz, 512 samples
        zorv_resident_probe pack <samples dir>   the processor made with the pack in that folder

    Output: one line "resident <bytes> preload <bytes>".
*/
namespace juce
{
// The Linux message loop's one-message step (not in JUCE's public headers).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
std::int64_t residentBytes()
{
    long pages = 0, resident = 0;

    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }

    return (std::int64_t) resident * (std::int64_t) sysconf (_SC_PAGESIZE);
}

class BareProcessor final : public juce::AudioProcessor
{
public:
    BareProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Main", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

void waitForLoads (PluginProcessor& p)
{
    if (p.loaderThread != nullptr)
        p.loaderThread->waitForThreadToExit (120000);

    p.sampleManager.waitForRoundRobinLoader (120000);

    // Notices the loaders posted (the editor's refresh and the like) run as they would live.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

int report (std::int64_t resident, std::int64_t preload)
{
    std::printf ("resident %lld preload %lld\n", (long long) resident, (long long) preload);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;

    ::setenv ("DISPLAY", ":65000", 1); // headless: no X server is ever used
    const juce::String mode (argv[1]);
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedPresetsRoot root; // an empty root: no pack, no user settings

    if (mode == "juce")
    {
        BareProcessor bare;
        return report (residentBytes(), 0);
    }

    if (mode == "pack")
    {
        if (argc < 3)
            return 2;

        root.pointSamplesAt (juce::File (juce::String (argv[2])));
    }

    PluginProcessor processor;
    waitForLoads (processor);

    if (mode == "prepared")
        processor.prepareToPlay (48000.0, 512);
    else if (mode != "processor" && mode != "pack")
        return 2;

    return report (residentBytes(), processor.sampleManager.getPreloadedBytes());
}
