// Opening the instrument's window, against a reference measured in the same run:
//   - constructing the editor (design built, every element wired, widgets hosted) and painting the
//     kit page once, against building the design alone and painting the same page; goal: the
//     editor adds at most 25 %.
// The processor is built once, outside the timing, with no sample pack (the window does not wait
// for one).

#include "editor/PluginEditor.h"

#include "support/ScopedNativeDialogs.h"
#include "support/StderrCapture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start) { return std::chrono::duration<double> (Clock::now() - start).count(); }

void paintOnce (juce::Component& c)
{
    juce::Image target (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (target);
    c.paintEntireComponent (g, true);
}
} // namespace

static void BM_OpenEditor (benchmark::State& state)
{
    StderrCapture quiet;
    // Without a pack the editor asks for the samples folder: the box is recorded, never shown.
    ScopedNativeDialogs dialogs;
    PluginProcessor processor;
    double editorSeconds = 0, designSeconds = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            editor->setVisible (true);
            paintOnce (*editor);
            const auto elapsed = secondsSince (start);
            state.SetIterationTime (elapsed);
            editorSeconds += elapsed;
        }

        start = Clock::now();
        {
            FigmaRenderer renderer;
            renderer.loadFromBinaryData();
            renderer.root.setVisible (true);
            paintOnce (renderer.root);
        }
        designSeconds += secondsSince (start);
    }

    const auto n = (double) state.iterations();
    state.counters["editor_ms"] = 1000.0 * editorSeconds / n;
    state.counters["design_alone_ms"] = 1000.0 * designSeconds / n;
    state.counters["editor_share_added"] = editorSeconds / designSeconds - 1.0;
}
BENCHMARK (BM_OpenEditor)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
