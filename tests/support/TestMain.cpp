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
    return RUN_ALL_TESTS();
}
