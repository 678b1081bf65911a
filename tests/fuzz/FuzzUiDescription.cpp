// libFuzzer target: the readers of the window's UI description and theme. The input is handed to the
// renderer as both documents ("figma-elements.json" and "theme.json"); every picture it names is a
// small stand-in strip or frame set, so the run spends its time in the readers and the builder rather
// than in the image decoders. Whatever the input holds (malformed JSON, wrong types, huge numbers,
// deep nesting), the load ends, every element built keeps within the readers' limits, every page's
// held-back art loads, and the window paints.

#include "ui/FigmaRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

struct StandIns
{
    StandIns()
    {
        juce::Image strip (juce::Image::ARGB, 8, 48, true, juce::SoftwareImageType());
        strip.clear ({ 0, 0, 8, 24 }, juce::Colours::red);
        {
            juce::MemoryOutputStream out (png, false);
            juce::PNGImageFormat().writeImageToStream (strip, out);
        }
        png.append ("", 1);

        juce::String text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"48\">";
        for (int i = 0; i < 6; ++i)
            text << "<svg x=\"0\" y=\"" << 8 * i << "\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"" << i + 1 << "\" fill=\"#fff\"/></svg>";
        text << "</svg>";
        svg = text;
    }

    juce::MemoryBlock png;
    juce::String svg;
};

const StandIns& standIns()
{
    static const StandIns s;
    return s;
}

/** Checks every element under a component and paints nothing wrong. */
void checkTree (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* e = dynamic_cast<FigmaElement*> (child))
        {
            check (e->numFrames >= 1 && e->numFrames <= DesignJson::maxFrames);
            check (e->width >= 0 && e->width <= DesignJson::maxLength && e->height >= 0 && e->height <= DesignJson::maxLength);
            check (std::abs (e->x) <= DesignJson::maxCoordinate && std::abs (e->y) <= DesignJson::maxCoordinate);
            check (e->opacity >= 0.0f && e->opacity <= 1.0f);
            check (e->fontSize >= 0.0f && e->fontSize <= DesignJson::maxFontSize);
            check (e->strokeWeight >= 0.0f && e->strokeWeight <= DesignJson::maxStroke);
            check (e->cornerRadius >= 0.0f && e->cornerRadius <= DesignJson::maxStroke);
            check (std::isfinite (e->kerning) && std::abs (e->kerning) <= 1.0f);
            check (e->textW >= 0 && e->textH >= 0 && e->textW <= DesignJson::maxLength && e->textH <= DesignJson::maxLength);
            check (e->getWidth() >= 0 && e->getHeight() >= 0);
            check (e->frames.isEmpty() || e->frames.size() == e->numFrames);
        }
        checkTree (*child);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Never shut down: the framework's own shutdown list is a static that goes before this one would.
    [[maybe_unused]] static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    static std::ostringstream sink;
    std::cerr.rdbuf (sink.rdbuf()); // the renderer's log lines are not the fuzzer's output
    sink.str ({});

    // Bytes become text the way the renderer reads its documents: only valid UTF-8 does.
    const auto text = ResourceTables::Resource { reinterpret_cast<const char*> (data), (int) size }.asText();

    // The readers on their own.
    const auto document = DesignJson::parseDocument (text);
    const auto theme = DesignJson::readTheme (document);
    check (theme.menu.itemHeight >= 0 && theme.menu.itemHeight <= DesignJson::maxThemeLength);
    check (theme.menu.fontSize >= 0.0f && theme.menu.fontSize <= (float) DesignJson::maxThemeLength);
    check (theme.keyPillBrightness >= 0.0f && theme.keyPillBrightness <= 1.0f);
    const float alpha = size > 0 ? (float) data[0] / 200.0f - 0.1f : 1.0f;
    (void) DesignJson::parseHexColour (text, alpha);
    (void) DesignJson::parseThemeColour (text);

    // The whole build from the input.
    const auto utf8 = text.toRawUTF8();
    const auto bytes = (int) text.getNumBytesAsUTF8();
    FigmaRenderer renderer ([&] (const juce::String& name) -> ResourceTables::Resource {
        if (name == "figma-elements.json" || name == "theme.json")
            return { utf8, bytes };
        if (name.endsWithIgnoreCase (".svg"))
            return { standIns().svg.toRawUTF8(), (int) standIns().svg.getNumBytesAsUTF8() };
        if (name.endsWithIgnoreCase (".png"))
            return { static_cast<const char*> (standIns().png.getData()), (int) standIns().png.getSize() - 1 };
        return {};
    });
    if (renderer.loadFromBinaryData())
    {
        for (auto page : { "beatmaker", "midi_mapping", "save_beat_as_dialog", "save_kit_as_dialog", "home" })
            renderer.navigateTo (page);
        checkTree (renderer.root);

        renderer.root.setVisible (true);
        juce::Image image (juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        renderer.root.paintEntireComponent (g, true);
    }
    return 0;
}
