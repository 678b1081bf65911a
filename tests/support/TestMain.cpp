#include "editor/PluginEditor.h"
#include "support/ScopedNativeDialogs.h"
#include "support/ScopedPresetsRoot.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The suite runs headless whatever the machine has: with no DISPLAY the framework would connect
    // to ":0", and an X server there (a window test's virtual display, a desktop) would make window
    // code behave differently from run to run, or end the run when it goes away. A display that
    // cannot exist keeps every run the same.
    ::setenv ("DISPLAY", ":65000", 1);
    // One JUCE initialiser for the whole run: message manager, fonts, the lot. No display needed.
    juce::ScopedJuceInitialiser_GUI juce;
    // Processors read and write their folders from construction on: keep every test's away from
    // the user's documents.
    ScopedPresetsRoot presetsRoot;
    // There is no display: a box or chooser the code asks for is recorded, never opened.
    ScopedNativeDialogs nativeDialogs;
    // Editors decode a picture only when a test paints it, and then at once.
    PluginEditor::setArtPreparedAsOnScreenForTests (false);
    return RUN_ALL_TESTS();
}
