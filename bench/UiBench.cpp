// The window built from the embedded design, each figure against a reference measured in the same run:
//   - building the whole window and painting the kit page once, against decoding the art that page
//     shows (every picture and SVG file of its visible elements, once); goal: at most 2x;
//   - painting the whole window into an image at scale 1.0 and 1.5, kit page and sequencer page,
//     against drawing one picture of the window's size into the same image (a plain blit).
// The art caches' memory after the kit page is painted, after every page has been painted at 100 %,
// and after every page has been painted again at 150 %, is reported as counters of the build benchmark.

#include "ui/FigmaRenderer.h"

#include "support/StderrCapture.h"

#include <UIBinaryData.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** The art files of the elements the kit page shows when the window opens. */
std::set<juce::String> kitPageArt()
{
    const auto root = juce::JSON::parse (juce::String::fromUTF8 (UIBinaryData::figmaelements_json, UIBinaryData::figmaelements_jsonSize));
    std::set<juce::String> files;
    std::function<void (const juce::var&)> walk = [&] (const juce::var& e) {
        if (e["imgFile"].toString().isNotEmpty())
            files.insert (e["imgFile"].toString());
        if (auto* children = e["children"].getArray())
            for (const auto& child : *children)
                walk (child);
    };
    for (const auto& top : *root["elements"].getArray())
    {
        const auto name = top["name"].toString();
        if (name == "keyboard_drawer" || name == "background" || name == "home_page" || name == "beatmaker" || name == "home"
            || name == "topbar")
            walk (top);
    }
    return files;
}

/** Decodes each file as the framework does: pictures by format detection, SVG files into one drawable. */
size_t decodeArt (const std::set<juce::String>& files)
{
    size_t made = 0;
    for (const auto& file : files)
    {
        const auto resource = ResourceTables::findUIResource (file);
        if (file.endsWithIgnoreCase (".svg"))
        {
            if (auto xml = juce::parseXML (resource.asText()))
                made += juce::Drawable::createFromSVG (*xml) != nullptr ? 1u : 0u;
        }
        else
        {
            made += juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size).isValid() ? 1u : 0u;
        }
    }
    return made;
}
} // namespace

static void BM_BuildWindow (benchmark::State& state)
{
    const auto art = kitPageArt();
    StderrCapture quiet;
    double buildSeconds = 0, decodeSeconds = 0;
    FigmaRenderer::ArtCacheStats kitPage, allPages, allPagesZoomed;

    for (auto _ : state)
    {
        auto start = Clock::now();
        {
            // Built and painted once: pictures are decoded when first drawn.
            FigmaRenderer renderer;
            if (! renderer.loadFromBinaryData())
                state.SkipWithError ("the design did not load");
            const auto area = renderer.root.getLocalBounds();
            renderer.root.createComponentSnapshot (area, true, 1.0f);
            const auto elapsed = secondsSince (start);
            state.SetIterationTime (elapsed);
            buildSeconds += elapsed;
            kitPage = renderer.getArtCacheStats();

            // Every page and dialog shown and painted, at 100 % and then at 150 %.
            const auto showEverything = [&renderer, area] (float scale) {
                for (auto page : { "beatmaker", "home" })
                {
                    renderer.navigateTo (page);
                    renderer.root.createComponentSnapshot (area, true, scale);
                }
                for (auto dialog : { "midi_mapping", "save_beat_as_dialog", "save_kit_as_dialog" })
                    if (auto* e = renderer.findElement (dialog))
                    {
                        renderer.loadDeferredImages (dialog);
                        e->setVisible (true);
                        renderer.root.createComponentSnapshot (area, true, scale);
                        e->setVisible (false);
                    }
            };
            showEverything (1.0f);
            allPages = renderer.getArtCacheStats();
            showEverything (1.5f);
            allPagesZoomed = renderer.getArtCacheStats();
        }

        start = Clock::now();
        if (decodeArt (art) != art.size())
            state.SkipWithError ("kit page art did not decode");
        decodeSeconds += secondsSince (start);
    }

    const auto n = (double) state.iterations();
    state.counters["build_and_paint_ms"] = 1000.0 * buildSeconds / n;
    state.counters["decode_kit_art_ms"] = 1000.0 * decodeSeconds / n;
    state.counters["ratio_to_decoding"] = buildSeconds / decodeSeconds;
    const auto megabytes = [] (size_t bytes) { return (double) bytes / (1024.0 * 1024.0); };
    state.counters["kit_page_art_MB"] = megabytes (kitPage.pixelBytes);
    state.counters["all_pages_art_MB"] = megabytes (allPages.pixelBytes);
    state.counters["all_pages_shown_size_MB"] = megabytes (allPages.shownBytes);
    state.counters["then_at_150_art_MB"] = megabytes (allPagesZoomed.pixelBytes);
    state.counters["then_at_150_full_size_MB"] = megabytes (allPagesZoomed.pictureBytes);
    state.counters["kit_page_drawables"] = kitPage.drawables;
    state.counters["all_pages_drawables"] = allPages.drawables;
}
BENCHMARK (BM_BuildWindow)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

static void BM_PaintWindow (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 10.0f;
    const bool sequencer = state.range (1) != 0;

    StderrCapture quiet;
    FigmaRenderer renderer;
    renderer.loadFromBinaryData();
    if (sequencer)
        renderer.navigateTo ("beatmaker");
    renderer.root.setVisible (true);

    const int width = juce::roundToInt (1000.0f * scale), height = juce::roundToInt (918.0f * scale);
    juce::Image target (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Image picture (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    picture.clear (picture.getBounds(), juce::Colours::darkgrey);

    double paintSeconds = 0, blitSeconds = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            renderer.root.paintEntireComponent (g, true);
        }
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        paintSeconds += elapsed;

        start = Clock::now();
        {
            juce::Graphics g (target);
            g.drawImageAt (picture, 0, 0);
        }
        blitSeconds += secondsSince (start);
    }

    const auto n = (double) state.iterations();
    state.counters["paint_ms"] = 1000.0 * paintSeconds / n;
    state.counters["window_picture_ms"] = 1000.0 * blitSeconds / n;
    state.counters["ratio_to_window_picture"] = paintSeconds / blitSeconds;
}
BENCHMARK (BM_PaintWindow)
    ->ArgsProduct ({ { 10, 15 }, { 0, 1 } })
    ->ArgNames ({ "scale_x10", "sequencer" })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
