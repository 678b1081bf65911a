/*
 * Builds the plugin processor and checks the name it reports.
 */
#include <gtest/gtest.h>
#include "PluginProcessor.h"

TEST (Smoke, ProcessorBuilds)
{
    PluginProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("ZORV"));
}
