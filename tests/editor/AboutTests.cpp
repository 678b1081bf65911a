// The about page on the wired editor: the logo opens it with the version, presses outside its
// window or the close button close it, and the account entry opens the manual's product page.
#include "presets/HelpPages.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/ScopedNativeDialogs.h"
#include "support/WidgetHarness.h"

#include <gtest/gtest.h>

namespace
{
class AboutPage : public ::testing::Test
{
protected:
    AboutPage()
    {
        const auto manual = HelpPages::fileOf (HelpPages::addresses.account);
        manual.getParentDirectory().createDirectory();
        manual.replaceWithText ("<html></html>");
        dialogs.boxes.clear(); // the samples prompt of the construction
    }

    ScopedNativeDialogs dialogs;
    EditorFixture f { EditorFixture::Content::none };
    FigmaElement& page = f.element ("about");

    /** A press where a person would press: on whatever component of the page takes the point
        (a design point of the whole window), as the framework's hit test finds it. */
    void pressAt (juce::Point<int> designPoint)
    {
        auto* target = page.getComponentAt (designPoint - page.getPosition());
        ASSERT_NE (target, nullptr) << designPoint.toString();
        const auto local = target->getLocalPoint (&page, designPoint - page.getPosition()).toFloat();
        WidgetHarness::Mouse (*target).down (local.x, local.y);
        WidgetHarness::Mouse (*target).up (local.x, local.y);
    }

    void open() { WidgetHarness::Mouse (f.element ("logo")).down (4.0f, 4.0f); }
};
} // namespace

TEST_F (AboutPage, TheLogoOpensItWithTheVersionWhateverTheDesignSays)
{
    ASSERT_FALSE (page.isVisible());
    f.element ("version").textContent = "0.0.0 (design)";

    open();

    EXPECT_TRUE (page.isVisible());
    EXPECT_EQ (f.element ("version").textContent, "1.0.4 (6066a2e)");
    EXPECT_EQ (EditorTestAccess::versionText(), "1.0.4 (6066a2e)");

    // It covers the whole window, in front of everything.
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (0, 0, 1000, 918));
    auto& root = f.design().root;
    EXPECT_EQ (root.getIndexOfChildComponent (&page), root.getNumChildComponents() - 1);
}

TEST_F (AboutPage, PressesOutsideItsWindowCloseItAndPressesInsideDoNot)
{
    const auto window = f.element ("about_window").getBounds() + page.getPosition();

    struct Case
    {
        juce::Point<int> point;
        bool closes;
    };

    const Case cases[] = {
        { { 10, 10 }, true },                                     // over the top bar
        { { 500, 900 }, true },                                   // over the keyboard drawer
        { window.getTopLeft() + juce::Point<int> (-1, 5), true }, // just left of the window
        { window.getCentre() + juce::Point<int> (0, 40), false },
        { window.getTopLeft() + juce::Point<int> (2, window.getHeight() - 3), false },
    };

    for (const auto& c : cases)
    {
        open();
        pressAt (c.point);
        EXPECT_EQ (page.isVisible(), ! c.closes) << c.point.toString();
    }

    open();
    WidgetHarness::Mouse (f.element ("about_close")).click (4.0f, 4.0f);
    EXPECT_FALSE (page.isVisible());
}

TEST_F (AboutPage, TheAccountEntryOpensTheManualsProductPageOncePerClickAndStaysOff)
{
    open();
    auto& account = f.element ("my_kestrune");

    for (int clicks = 1; clicks <= 2; ++clicks)
    {
        WidgetHarness::Mouse (account).click (4.0f, 4.0f);
        ASSERT_EQ (dialogs.browserAddresses.size(), clicks);
        EXPECT_FALSE (account.toggled);
    }

    const auto address = dialogs.browserAddresses[0];
    EXPECT_TRUE (address.endsWith ("#about")) << address;
    EXPECT_EQ (juce::URL (address.upToLastOccurrenceOf ("#", false, false)).getLocalFile(),
               HelpPages::fileOf (HelpPages::addresses.manual));
    EXPECT_TRUE (page.isVisible());
    EXPECT_TRUE (dialogs.boxes.empty());
}
