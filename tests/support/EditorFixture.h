#pragma once

#include "editor/PluginEditor.h"
#include "support/OfflineRender.h"
#include "support/ScopedPresetsRoot.h"

#include <memory>

/** A processor with the demo content (factory kits, beats and mappings, the demo pack found
    through the samples-folder pointer) and its designed editor, headless.

    The processor is built as the standalone host builds it and renders offline on the test's
    thread; messages the editor posts run when the test calls runMessages. */
class EditorFixture
{
public:
    enum class Content
    {
        demo,    // presets and the demo pack
        presets, // presets only: the samples are missing
        none     // an empty presets root: no default beat, no pack
    };

    explicit EditorFixture (Content content = Content::demo,
                            juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone);
    ~EditorFixture();

    PluginProcessor& processor() noexcept { return renderer->getProcessor(); }
    OfflineRenderer& offline() noexcept { return *renderer; }
    PluginEditor& editor() noexcept { return *editorPtr; }
    FigmaRenderer& design() noexcept { return *editorPtr->getRenderer(); }
    const juce::File& presetsRoot() const noexcept { return root.getFolder(); }

    /** Opens a new editor (closing the one there is). */
    void openEditor();
    void closeEditor();

    /** Waits for the background sample-pack load to end (the demo content only). */
    void waitForPackLoad();

    /** Runs the message loop for about this long: posted state notices, async updates, timers. */
    static void runMessages (int milliseconds);

    /** The element or knob of that name; the test fails when the design lacks it. */
    FigmaElement& element (const juce::String& name);
    juce::Slider& knob (const juce::String& name);

    /** A parameter's normalised value, and a host-style write of one. */
    float normalised (const juce::String& parameterID);
    void setNormalised (const juce::String& parameterID, float value);

private:
    ScopedPresetsRoot root;
    std::unique_ptr<OfflineRenderer> renderer;
    std::unique_ptr<PluginEditor> editorPtr;
};
