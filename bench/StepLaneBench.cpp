// A step lane's repaint, as the editor triggers it on every playhead move: a busy 16-step hi-hat lane
// (articulation row, 2 to 4 substeps on some steps, hits everywhere) at its design size of 597 x 62,
// painted into an image at window scales 1.0 and 1.5. The reference, measured in the same run, fills
// the same rectangles as the lane (rules, separators, shades, bars and centre lines) with
// juce::Graphics in translucent colours and draws no text: the ratio is what the lane's own work
// (its text, colour changes and geometry) costs over the plain fills it cannot avoid.

#include "ui/widgets/StepLane.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

constexpr int laneWidth = 597, laneHeight = 62;

void fillBusyLane (StepLane& lane, bool bipolar)
{
    lane.setSize (laneWidth, laneHeight);
    lane.setNumSteps (16);
    lane.setParamMode (bipolar ? 2 : 0);
    lane.setBipolar (bipolar);
    juce::Random random (7);
    for (int i = 0; i < 16; ++i)
    {
        lane.setSubstepCount (i, 1 + (i % 4 == 3 ? 1 + i % 3 : 0));
        lane.setArticulation (i, i % 4);
        for (int j = 0; j < 4; ++j)
        {
            const float velocity = 0.3f + 0.7f * random.nextFloat();
            lane.setStepVelocity (i, j, velocity);
            lane.setStepValue (i, j, bipolar ? 2.0f * random.nextFloat() - 1.0f : velocity);
        }
    }
    lane.setPlayhead (5, -1);
}

/** The rectangles the lane fills, in its own order (text aside). */
std::vector<juce::Rectangle<float>> laneRectangles (const StepLane& lane)
{
    std::vector<juce::Rectangle<float>> rects;
    const float w = (float) laneWidth / 16.0f, H = (float) laneHeight, T = 28.0f, Hv = H - T, m = T + Hv / 2;
    for (int i = 0; i < 16; ++i)
    {
        const float x = (float) i * w;
        rects.push_back ({ x, 13, w, 1 });
        rects.push_back ({ x, 0, 1, 14 });
    }
    for (int i = 0; i < 16; ++i)
    {
        const float x = (float) i * w;
        rects.push_back ({ x, 27, w, 1 });
        rects.push_back ({ x, 14, 1, 14 });
    }
    for (int i = 0; i < 16; ++i)
    {
        const float x = (float) i * w;
        const int c = lane.steps[(size_t) i].substepCount;
        const float sw = w / (float) c;
        for (int j = 0; j < c; ++j)
        {
            const float xj = x + (float) j * sw, v = lane.steps[(size_t) i].value[j];
            rects.push_back ({ xj, T, sw, Hv });
            if (lane.bipolar)
            {
                rects.push_back (v >= 0 ? juce::Rectangle<float> (xj, m - v * Hv / 2, sw, v * Hv / 2) : juce::Rectangle<float> (xj, m, sw, -v * Hv / 2));
                rects.push_back ({ xj + 1, m, sw - 2, 1 });
            }
            else
            {
                rects.push_back ({ xj, H - v * Hv, sw, v * Hv });
            }
            if (j >= 1)
                rects.push_back ({ xj, T, 1, Hv });
        }
        rects.push_back ({ x, T, 1, Hv });
    }
    return rects;
}

void stepLaneRepaint (benchmark::State& state, float scale, bool bipolar)
{
    StepLane lane (2, { "Open", "Side", "Stomp", "Tip" });
    fillBusyLane (lane, bipolar);
    const auto rects = laneRectangles (lane);
    const juce::Colour colours[] = { juce::Colour (0x52ff69b4), juce::Colour (0x26000000), juce::Colour (0xffff312f) };

    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) laneWidth * scale), juce::roundToInt ((float) laneHeight * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    double laneSeconds = 0, fillSeconds = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        lane.paint (g);
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        laneSeconds += elapsed;

        start = Clock::now();
        size_t k = 0;
        for (const auto& r : rects)
        {
            g.setColour (colours[k++ % 3]);
            g.fillRect (r);
        }
        fillSeconds += secondsSince (start);
    }

    state.counters["lane_us"] = 1e6 * laneSeconds / (double) state.iterations();
    state.counters["plain_fills_us"] = 1e6 * fillSeconds / (double) state.iterations();
    state.counters["rectangles"] = (double) rects.size();
    state.counters["ratio_to_plain_fills"] = laneSeconds / fillSeconds;
}
} // namespace

BENCHMARK_CAPTURE (stepLaneRepaint, velocity_x1_0, 1.0f, false)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (stepLaneRepaint, velocity_x1_5, 1.5f, false)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (stepLaneRepaint, bipolar_x1_0, 1.0f, true)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (stepLaneRepaint, bipolar_x1_5, 1.5f, true)->UseManualTime()->Unit (benchmark::kMicrosecond);
