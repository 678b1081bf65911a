// The user manual the build makes: every place the window opens is on the page.
#include "presets/HelpPages.h"

#include <gtest/gtest.h>

TEST (ContentManual, HoldsEveryPlaceTheWindowOpens)
{
    const juce::File manual (ZORV_MANUAL);
    ASSERT_TRUE (manual.existsAsFile()) << manual.getFullPathName();
    const auto text = manual.loadFileAsString();

    EXPECT_TRUE (text.contains ("<title>ZORV User Manual</title>"));

    for (const auto& address : { HelpPages::addresses.manual, HelpPages::addresses.account })
    {
        // Both are places in the one installed page.
        EXPECT_EQ (juce::String (address.file), HelpPages::addresses.manual.file);

        if (address.anchor[0] != 0)
        {
            EXPECT_TRUE (text.contains ("id=\"" + juce::String (address.anchor) + "\"")) << address.anchor;
        }
    }

    const auto url = HelpPages::urlOf (HelpPages::addresses.account).toString (true);
    EXPECT_TRUE (url.startsWith ("file:///")) << url;
    EXPECT_TRUE (url.endsWith (".html#about")) << url;
    EXPECT_FALSE (url.contains (" ")) << url;
}
