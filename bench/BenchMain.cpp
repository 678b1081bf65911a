#include "support/ScopedPresetsRoot.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <juce_events/juce_events.h>

// One main for every benchmark: JUCE is initialised once, as in the test main, so benchmarks can
// build the processor and its editor-side objects headless.
int main (int argc, char** argv)
{
    ::setenv ("DISPLAY", ":65000", 1); // headless, as the tests: no X server is ever used
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedPresetsRoot presetsRoot; // processors built here never touch the user's folders

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
