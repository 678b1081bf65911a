#include "support/ScopedNativeDialogs.h"
#include "support/ScopedPresetsRoot.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // One JUCE initialiser for the whole run: message manager, fonts, the lot. No display needed.
    juce::ScopedJuceInitialiser_GUI juce;
    // Processors read and write their folders from construction on: keep every test's away from
    // the user's documents.
    ScopedPresetsRoot presetsRoot;
    // There is no display: a box or chooser the code asks for is recorded, never opened.
    ScopedNativeDialogs nativeDialogs;
    return RUN_ALL_TESTS();
}
