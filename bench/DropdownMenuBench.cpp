// Opening a 100-item popup menu in the window at the largest zoom (scale 1.5, the window 1500 x 1377):
// building it, laying it out (every label measured), placing it (the viewport shrinks to the room
// below the anchor) and painting its first frame into an image. The reference, measured in the same
// run, is what the framework's own popup menu does for the same list when it opens: building a
// juce::PopupMenu of the 100 items, asking the look-and-feel for each item's ideal size and painting
// its background and the rows that fit into an image of the same size.

#include "support/DropdownMenuTestAccess.h"
#include "ui/DropdownMenu.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace juce
{
// The framework's own dispatch step (Linux): the modal manager deletes dismissed menus through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

constexpr float benchScale = 1.5f;

std::vector<DropdownMenu::Item> hundredItems()
{
    std::vector<DropdownMenu::Item> items;

    for (int i = 0; i < 100; ++i)
    {
        DropdownMenu::Item item;
        item.text = "Factory/Kit " + juce::String (i) + " Room Tight";
        item.id = i + 1;
        item.ticked = i == 7;
        items.push_back (item);
    }

    return items;
}

void runPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** The framework's menu for the same list, laid out and painted as it is when it opens. */
int openReferenceMenu (const std::vector<DropdownMenu::Item>& items, juce::LookAndFeel& lf, juce::Rectangle<int> panel)
{
    juce::PopupMenu menu;

    for (const auto& item : items)
        menu.addItem (item.id, item.text, item.enabled, item.ticked);

    int width = 0;
    std::vector<int> heights;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSize (it.getItem().text, it.getItem().isSeparator, 24, w, h);
        width = juce::jmax (width, w);
        heights.push_back (h);
    }

    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (benchScale));
    const auto designHeight = juce::roundToInt ((float) panel.getHeight() / benchScale);
    lf.drawPopupMenuBackground (g, width, designHeight);

    int y = 0, index = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next() && y < designHeight; ++index)
    {
        const auto& item = it.getItem();
        const auto h = heights[(size_t) index];
        lf.drawPopupMenuItem (g, { 0, y, width, h }, item.isSeparator, item.isEnabled, index == 3, item.isTicked,
                              false, item.text, {}, nullptr, nullptr);
        y += h;
    }

    return width;
}
} // namespace

static void BM_OpenDropdownMenu100 (benchmark::State& state)
{
    const auto items = hundredItems();
    juce::Component window;
    window.setBounds (0, 0, 1500, 1377);
    window.setVisible (true);
    juce::LookAndFeel_V4 referenceLook;

    double openSeconds = 0, referenceSeconds = 0;
    juce::Rectangle<int> panel;

    for (auto _ : state)
    {
        auto start = Clock::now();
        juce::Component::SafePointer<DropdownMenu> menu (new DropdownMenu());
        menu->onSelect = [] (int, bool) {};
        menu->showAt ({ 300, 120 }, items, benchScale, false, &window);
        panel = DropdownMenuTestAccess (*menu).panelBounds(); // with its shadow ring
        const auto image = menu->createComponentSnapshot (panel, true, 1.0f);
        const auto elapsed = secondsSince (start);
        state.SetIterationTime (elapsed);
        openSeconds += elapsed;
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));

        menu->dismiss();
        runPendingMessages(); // the modal manager deletes it, outside the measured time

        if (menu != nullptr)
            state.SkipWithError ("the dismissed menu was not deleted");

        start = Clock::now();
        benchmark::DoNotOptimize (openReferenceMenu (items, referenceLook, panel));
        referenceSeconds += secondsSince (start);
    }

    state.counters["open_us"] = 1.0e6 * openSeconds / (double) state.iterations();
    state.counters["juce_popup_us"] = 1.0e6 * referenceSeconds / (double) state.iterations();
    state.counters["ratio_to_juce_popup"] = openSeconds / referenceSeconds;
    state.counters["panel_height_px"] = panel.getHeight();
}
BENCHMARK (BM_OpenDropdownMenu100)->UseManualTime()->Unit (benchmark::kMicrosecond);
