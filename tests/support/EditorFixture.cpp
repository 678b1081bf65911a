/*
 * Sets up a presets folder, a processor inside an offline renderer and an editor on top, in that
 * order, and takes them down in reverse. There is no running message loop: posted work waits until
 * runMessages drains the queue on the calling thread. The lookup helpers report a missing element
 * or knob as a test failure and still return a usable reference.
 */
#include "support/EditorFixture.h"

#include <gtest/gtest.h>

namespace juce
{
// The framework's own dispatch step (Linux), used to run posted messages in a test.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
const juce::File generatedDir (ZORV_GENERATED_DIR);
}

EditorFixture::EditorFixture (Content content, juce::AudioProcessor::WrapperType wrapper)
{
    if (content != Content::none)
    {
        const auto presets = generatedDir.getChildFile ("content/presets");
        const auto mappings = generatedDir.getChildFile ("content/resources");

        for (const auto* folder : { "Kits", "Beats" })
            presets.getChildFile (folder).copyDirectoryTo (root.getFolder().getChildFile (folder));

        root.getFolder().getChildFile ("Mappings").createDirectory();

        for (const auto& f : mappings.findChildFiles (juce::File::findFiles, false, "*.mapping"))
            f.copyFileTo (root.getFolder().getChildFile ("Mappings").getChildFile (f.getFileName()));
    }

    // The pack is found through the samples-folder pointer (copying it per test would only cost time).
    root.pointSamplesAt (content == Content::demo ? generatedDir.getChildFile ("demo/Samples")
                                                  : root.getFolder().getChildFile ("NoSamplesHere"));

    // The processor is created here, so the presets and the samples pointer have to be in place by
    // now.
    renderer = std::make_unique<OfflineRenderer> (wrapper, 44100.0, 512);

    if (content == Content::demo)
        waitForPackLoad();

    openEditor();
}

EditorFixture::~EditorFixture()
{
    // The editor goes first because it works on the processor the renderer owns. Messages still
    // queued are then run while that processor exists, and it is destroyed last.
    closeEditor();
    runMessages (0);
    renderer.reset();
}

void EditorFixture::openEditor()
{
    // reset() alone would build the new editor before destroying the old one, leaving two alive on
    // one processor for a moment.
    closeEditor();
    editorPtr.reset (dynamic_cast<PluginEditor*> (processor().createEditor()));
}

void EditorFixture::closeEditor() { editorPtr.reset(); }

void EditorFixture::waitForPackLoad()
{
    auto& p = processor();

    // Waits up to 60 seconds for the loader; a null thread means there is nothing to wait for.
    // Messages are run afterwards so that those posted during the load get delivered.
    if (p.loaderThread != nullptr)
        p.loaderThread->waitForThreadToExit (60000);

    runMessages (0);
}

void EditorFixture::runMessages (int milliseconds)
{
    // Negative times count as 0. The loop body runs at least once, so runMessages (0) empties the
    // queue a single time and returns without sleeping.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds);

    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        if (juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (1);
    }
    while (juce::Time::getMillisecondCounter() < end);
}

FigmaElement& EditorFixture::element (const juce::String& name)
{
    auto* found = design().findElement (name);

    if (found == nullptr)
    {
        ADD_FAILURE() << "the design has no element " << name;
        static FigmaElement missing;
        return missing;
    }

    return *found;
}

juce::Slider& EditorFixture::knob (const juce::String& name)
{
    auto* found = design().getSlider (name);

    if (found == nullptr)
    {
        ADD_FAILURE() << "the design has no knob " << name;
        static juce::Slider missing;
        return missing;
    }

    return *found;
}

float EditorFixture::normalised (const juce::String& parameterID)
{
    // Normalised values lie in 0..1, so -1 tells an unknown ID from a real reading.
    auto* parameter = processor().parameters.getParameter (parameterID);
    return parameter != nullptr ? parameter->getValue() : -1.0f;
}

void EditorFixture::setNormalised (const juce::String& parameterID, float value)
{
    if (auto* parameter = processor().parameters.getParameter (parameterID))
        parameter->setValueNotifyingHost (value);
}
