#include "engine/PluginProcessor.h"
#include "BenchKit.h"
#include "support/ScopedPresetsRoot.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

/*  Not a timing: with ZORV_CAPTURE_DIR set, BM_CaptureDemoBeat renders 20 s of the demo beat with
    the kit's own settings and again with every lane stage and master effect on, at 64 and at 512
    samples a block, and writes the main bus as interleaved 32-bit floats into that folder (one
    file per case). Two builds' captures can then be compared sample by sample. Without the
    variable it is not registered.
*/

namespace
{
void captureDemoBeat (benchmark::State& state, const juce::File& folder)
{
    constexpr double rate = 44100.0;

    if (! demoContentGenerated (state) || ! folder.createDirectory())
        return;

    for (auto _ : state)
    {
        for (const bool busy : { false, true })
        {
            for (const int blockSize : { 64, 512 })
            {
                ScopedPresetsRoot root;
                useDemoContent (root);

                std::unique_ptr<PluginProcessor> p (dynamic_cast<PluginProcessor*> (createPluginFilter()));
                p->setRateAndBufferSizeDetails (rate, blockSize);
                waitForStartupContent (*p);

                if (busy)
                    setEverythingOn (*p, true);

                p->prepareToPlay (rate, blockSize);
                p->playRequestBar.store (0);

                juce::AudioBuffer<float> buffer (p->getTotalNumOutputChannels(), blockSize);
                juce::MidiBuffer midi;
                juce::MemoryBlock out;

                for (int b = 0; b < (int) (20.0 * rate) / blockSize; ++b)
                {
                    p->processBlock (buffer, midi);

                    // Disk reads are not waited for in a render this fast: give them a moment.
                    juce::Thread::sleep (1);

                    for (int i = 0; i < blockSize; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            const auto x = buffer.getSample (ch, i);
                            out.append (&x, sizeof (x));
                        }
                }

                folder.getChildFile (juce::String (busy ? "busy" : "kit") + "_" + juce::String (blockSize) + ".f32")
                    .replaceWithData (out.getData(), out.getSize());

                p->releaseResources();
                p->voicePool.cutAll();
            }
        }
    }
}

const bool registered = [] {
    if (const auto* dir = std::getenv ("ZORV_CAPTURE_DIR"))
    {
        const juce::File folder (juce::String::fromUTF8 (dir));
        benchmark::RegisterBenchmark ("BM_CaptureDemoBeat", [folder] (benchmark::State& s) { captureDemoBeat (s, folder); })
            ->Iterations (1);
    }
    return true;
}();
} // namespace
