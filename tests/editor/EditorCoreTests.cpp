// The editor's life and its window: size limits and aspect ratio per drawer state, the first size,
// remembered widths, zoom, the window title tag, and teardown with every widget hosted.

#include "common/RealtimeThread.h"
#include "support/AllocationCounter.h"
#include "support/DesignFixtures.h"
#include "support/EditorFixture.h"
#include "support/EditorTestAccess.h"
#include "support/HeadlessWindow.h"
#include "support/MidiFileBytes.h"
#include "support/ScopedAtomicFileLog.h"
#include "support/ScopedNativeDialogs.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
constexpr auto host = juce::AudioProcessor::wrapperType_VST3;
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;

struct SizeCase
{
    bool drawerOpen;
    int minW, minH, maxW, maxH;
    double aspect;
};
} // namespace

TEST (EditorWindow, LimitsAndAspectRatioFollowTheDrawer)
{
    EditorFixture f (EditorFixture::Content::none, host);
    auto& editor = f.editor();

    const SizeCase cases[] = {
        { false, 750, 598, 1500, 1197, 1.2531328201293945 },
        { true, 750, 688, 1500, 1377, 1.0893245935440063 },
    };

    for (const auto& c : cases)
    {
        editor.updateWindowForKeyboardDrawer (c.drawerOpen);
        const auto& limits = editor.getConstrainer();
        EXPECT_EQ (limits.getMinimumWidth(), c.minW) << c.drawerOpen;
        EXPECT_EQ (limits.getMinimumHeight(), c.minH) << c.drawerOpen;
        EXPECT_EQ (limits.getMaximumWidth(), c.maxW) << c.drawerOpen;
        EXPECT_EQ (limits.getMaximumHeight(), c.maxH) << c.drawerOpen;
        EXPECT_DOUBLE_EQ (limits.getFixedAspectRatio(), c.aspect) << c.drawerOpen;
    }
}

TEST (EditorWindow, StoredWidthsAreMadeSafeBeforeUse)
{
    const std::pair<int, int> cases[] = {
        { 0, 1000 },
        { -1, 1000 },
        { -5000, 1000 },
        { 1, 750 },
        { 749, 750 },
        { 1203, 1203 },
        { 1500, 1500 },
        { 1501, 1500 },
        { 1000000000, 1500 },
    };

    for (const auto& [stored, usable] : cases)
        EXPECT_EQ (PluginEditor::usableWindowWidth (stored), usable) << stored;
}

TEST (EditorWindow, FirstSizeComesFromTheStateInAHostAndFromTheUserSettingsStandalone)
{
    {
        EditorFixture f (EditorFixture::Content::none, host);
        f.processor().windowWidth.store (1203);
        f.openEditor();
        EXPECT_EQ (f.editor().getWidth(), 1203);
        EXPECT_EQ (f.editor().getHeight(), 1104);
        EXPECT_FLOAT_EQ (f.design().uiScale, 1.203f);
        EXPECT_TRUE (f.design().root.getTransform().mat00 > 1.2029f && f.design().root.getTransform().mat00 < 1.2031f);

        // Closing the drawer in a host keeps the width and cuts the height.
        f.editor().updateWindowForKeyboardDrawer (false);
        EXPECT_EQ (f.editor().getWidth(), 1203);
        EXPECT_EQ (f.editor().getHeight(), 960);

        // No state width inside a host: the user settings width.
        f.processor().windowWidth.store (-1);
        f.processor().userSettings.windowWidth = 900;
        f.openEditor();
        EXPECT_EQ (f.editor().getWidth(), 900);
    }

    {
        EditorFixture f (EditorFixture::Content::none, standalone);
        f.processor().windowWidth.store (1203); // ignored standalone
        f.processor().userSettings.windowWidth = 1100;
        f.openEditor();
        EXPECT_EQ (f.editor().getWidth(), 1100);

        // A broken settings file cannot open an unusable window.
        for (const int stored : { 0, -3, 99999 })
        {
            f.processor().userSettings.windowWidth = stored;
            f.openEditor();
            EXPECT_EQ (f.editor().getWidth(), PluginEditor::usableWindowWidth (stored)) << stored;
        }
    }
}

TEST (EditorWindow, WidthChangesOfThreeOrMoreAreRemembered)
{
    EditorFixture f (EditorFixture::Content::none, host);
    auto& editor = f.editor();
    auto& p = f.processor();
    const auto settingsFile = p.userSettings.file;

    ASSERT_EQ (editor.getWidth(), 1000);
    editor.setSize (1002, 920);
    EXPECT_EQ (p.userSettings.windowWidth, 1000);

    editor.setSize (1003, 921);
    EXPECT_EQ (p.userSettings.windowWidth, 1003);
    EXPECT_EQ (p.windowWidth.load(), 1003);

    // The file follows once the size has settled.
    EditorTestAccess { editor }.settleWindowSize();
    ASSERT_TRUE (settingsFile.existsAsFile());
    EXPECT_TRUE (settingsFile.loadFileAsString().contains ("1003"));
}

namespace
{
/** The width the user settings file holds, as the next start reads it. */
int widthOnDisk (const juce::File& file)
{
    UserSettings read;
    read.file = file;
    read.read();
    return read.windowWidth;
}

/** Mouse events delivered through a window's peer, as the platform delivers them: the component
    under the pointer and whoever listens to it see the whole gesture. */
struct PeerMouse
{
    juce::ComponentPeer& peer;
    juce::Point<float> at;
    juce::int64 time = juce::Time::currentTimeMillis();

    void send (juce::ModifierKeys mods)
    {
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time += 20);
    }

    void moveTo (juce::Point<float> p, juce::ModifierKeys mods)
    {
        at = p;
        send (mods);
    }
};
} // namespace

TEST (EditorWindow, AResizeWritesTheUserSettingsOnceWhenTheSizeSettles)
{
    enum class Settles
    {
        afterAQuietMoment,
        onTheCornersRelease,
        asTheWindowCloses
    };

    for (const auto how : { Settles::afterAQuietMoment, Settles::onTheCornersRelease, Settles::asTheWindowCloses })
    {
        SCOPED_TRACE ((int) how);
        EditorFixture f (EditorFixture::Content::none, standalone);
        auto& p = f.processor();
        const auto settingsFile = p.userSettings.file;
        const auto fileName = settingsFile.getFileName();

        ScopedAtomicFileLog writes;
        int finalWidth = 0;

        {
            auto& editor = f.editor();
            EditorTestAccess access { editor };
            ASSERT_EQ (editor.getWidth(), 1000);

            if (how == Settles::onTheCornersRelease)
            {
                // The real corner, dragged step by step and held still before the release.
                auto* corner = access.resizeCorner();
                ASSERT_NE (corner, nullptr);
                HeadlessWindow window (editor);
                window.setSize (1600, 1500); // room for the larger window
                auto* peer = window.getPeer();
                ASSERT_NE (peer, nullptr);

                const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
                const auto start = corner->getBounds().getCentre().toFloat();
                PeerMouse mouse { *peer, start };
                mouse.send ({});
                mouse.send (left);

                for (int offset = 4; offset <= 240; offset += 4)
                    mouse.moveTo (start + juce::Point<float> ((float) offset, (float) offset), left);

                finalWidth = editor.getWidth();
                EXPECT_GE (finalWidth, 1200) << "the drag resized the window";
                EXPECT_EQ (writes.writesTo (fileName), 0) << "no write while the corner is held";
                EXPECT_TRUE (access.settingsSavePending());

                mouse.send ({});
                EXPECT_EQ (writes.writesTo (fileName), 1) << "one write as the corner is let go";
                EXPECT_FALSE (access.settingsSavePending());
                EXPECT_EQ (editor.getWidth(), finalWidth);
            }
            else
            {
                // A drag as the host or the window manager delivers it: sizes only, 3 px and more apart.
                for (int width = 1003; width <= 1300; width += 3)
                    editor.setSize (width, juce::roundToInt (width / editor.getConstrainer().getFixedAspectRatio()));

                finalWidth = editor.getWidth();
                ASSERT_EQ (finalWidth, 1300);
                EXPECT_EQ (p.userSettings.windowWidth, 1300) << "remembered at once";
                EXPECT_EQ (p.windowWidth.load(), 1300);
                EXPECT_EQ (writes.writesTo (fileName), 0) << "no write per step";
                EXPECT_TRUE (access.settingsSavePending());

                if (how == Settles::afterAQuietMoment)
                {
                    // The real timer: messages run until its quiet moment has passed.
                    for (int i = 0; i < 400 && access.settingsSavePending(); ++i)
                        EditorFixture::runMessages (25);

                    EXPECT_EQ (writes.writesTo (fileName), 1);
                }
            }
        }

        if (how == Settles::asTheWindowCloses)
            f.closeEditor();

        EXPECT_EQ (writes.writesTo (fileName), 1) << "one write for the whole resize";
        EXPECT_EQ (widthOnDisk (settingsFile), finalWidth);
    }
}

TEST (EditorWindow, AnotherInstancesWidthNeverSnapsThisWindowBack)
{
    EditorFixture f (EditorFixture::Content::none, host);
    auto& p = f.processor();
    p.windowWidth.store (1000); // as a restored state left it
    f.openEditor();
    auto& editor = f.editor();

    // Another instance left 1200 in the shared settings; this one's state still says 1000.
    p.userSettings.windowWidth = 1200;
    editor.setSize (1200, 1102);
    EXPECT_EQ (p.windowWidth.load(), 1200);

    // A later state notice (a preset saved, say) keeps the window as the user left it.
    p.notifyStateListeners (PluginProcessor::StateChangeType::everything);
    EditorFixture::runMessages (20);
    EXPECT_EQ (editor.getWidth(), 1200);
}

TEST (EditorWindow, ZoomFactorsGiveTheirSizesAtTheDrawerState)
{
    EditorFixture f (EditorFixture::Content::none, host);
    auto& editor = f.editor();

    struct Zoom
    {
        float factor;
        bool drawerOpen;
        int width, height;
    };
    const Zoom cases[] = {
        { 0.75f, true, 750, 688 },
        { 1.0f, true, 1000, 918 },
        { 1.25f, true, 1250, 1148 },
        { 1.5f, true, 1500, 1377 },
        { 0.75f, false, 750, 598 },
        { 1.25f, false, 1250, 998 },
        { 1.5f, false, 1500, 1197 },
    };

    for (const auto& c : cases)
    {
        f.processor().keyboardVisible.store (c.drawerOpen);
        editor.updateWindowForKeyboardDrawer (c.drawerOpen);
        editor.setZoomFactor (c.factor);
        EXPECT_EQ (editor.getWidth(), c.width) << c.factor << " " << c.drawerOpen;
        EXPECT_EQ (editor.getHeight(), c.height) << c.factor << " " << c.drawerOpen;
        EXPECT_FLOAT_EQ (f.design().uiScale, (float) c.width / 1000.0f);
    }
}

//==============================================================================
// The standalone window fitted to its screen as the drawer opens or closes, against stand-in
// display lists: the display is chosen by the window's centre, a window taller than the usable
// area shrinks (never below 0.75 of the design), one that fits but reaches below it moves up.
namespace
{
juce::Displays::Display display (juce::Rectangle<int> total, juce::Rectangle<int> user)
{
    juce::Displays::Display d {};
    d.totalArea = total;
    d.userArea = user;
    d.scale = 1.0;
    d.dpi = 96.0;
    return d;
}

const auto fullHd = display ({ 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 });
const auto secondToTheRight = display ({ 1920, 0, 1280, 800 }, { 1920, 0, 1280, 770 });
const auto tallToTheRight = display ({ 1920, 0, 1920, 1200 }, { 1920, 30, 1920, 1170 });

// A gap between them; a window centred in it is as near to one as to the other.
const auto squareLeft = display ({ 0, 0, 1000, 1000 }, { 0, 0, 1000, 950 });
const auto squareRight = display ({ 2000, 0, 1000, 1000 }, { 2000, 0, 1000, 800 });

struct FitCase
{
    const char* what;
    std::vector<juce::Displays::Display> displays;
    juce::Rectangle<int> window; // screen bounds of the window, frame included
    int frame, designHeight;
    float scale;
    int width, height, moveUp; // the editor's size after the fit, and how far the window moves up
};
} // namespace

TEST (EditorWindow, TheStandaloneWindowFitsItsScreen)
{
    const FitCase cases[] = {
        { "fits and stays", { fullHd }, { 100, 50, 1000, 946 }, 28, 918, 1.0f, 1000, 918, 0 },
        { "exactly the usable height, no frame", { display ({ 0, 0, 1000, 918 }, { 0, 0, 1000, 918 }) }, { 0, 0, 1000, 918 }, 0, 918, 1.0f, 1000, 918, 0 },
        { "too tall: shrinks to the usable height less the frame", { display ({ 0, 0, 1440, 930 }, { 0, 0, 1440, 900 }) }, { 0, 0, 1000, 946 }, 28, 918, 1.0f, 950, 872, 0 },
        { "too tall with the drawer closed", { display ({ 0, 0, 1440, 930 }, { 0, 0, 1440, 900 }) }, { 0, 0, 1200, 986 }, 28, 798, 1.2f, 1093, 872, 0 },
        { "tiny screen: never below 0.75", { display ({ 0, 0, 1024, 730 }, { 0, 0, 1024, 700 }) }, { 0, 0, 1000, 946 }, 28, 918, 1.0f, 750, 688, 0 },
        { "off the bottom: moves up to the usable bottom", { fullHd }, { 100, 300, 1000, 946 }, 28, 918, 1.0f, 1000, 918, 206 },
        { "on the second display: its usable height", { fullHd, secondToTheRight }, { 2000, 20, 1000, 946 }, 28, 918, 1.0f, 808, 742, 0 },
        { "on the second display: its usable bottom", { fullHd, tallToTheRight }, { 2000, 400, 1000, 946 }, 28, 918, 1.0f, 1000, 918, 146 },
        { "on no display: the nearest", { fullHd, secondToTheRight }, { 3500, 20, 1000, 946 }, 28, 918, 1.0f, 808, 742, 0 },
        { "equally near two displays: the later", { squareLeft, squareRight }, { 1000, 41, 1000, 918 }, 28, 918, 1.0f, 841, 772, 0 },
        { "no display: unchanged", {}, { 0, 5000, 1000, 946 }, 28, 918, 1.0f, 1000, 918, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::Array<juce::Displays::Display> displays;

        for (const auto& d : c.displays)
            displays.add (d);

        const auto fit = PluginEditor::fitToScreen (displays, c.window, juce::BorderSize<int> (c.frame, 0, 0, 0), c.designHeight, c.scale);
        EXPECT_EQ (juce::roundToInt (1000.0f * fit.scale), c.width);
        EXPECT_EQ (juce::roundToInt ((float) c.designHeight * fit.scale), c.height);
        EXPECT_EQ (fit.moveUp, c.moveUp);
    }
}

//==============================================================================
// Zoom and the drawer in a window like the app's, against stand-in displays: zoom entries the
// screen cannot hold are not offered, and whatever the window becomes, it stays on its screen.
namespace
{
/** Stands in for the app's window: the editor under a title bar and inside a border, the window
    following the editor's size as the app's does. At 150 % with the drawer open it is the app's
    1508 x 1411. */
class DecoratedWindow final : public juce::Component
{
public:
    static constexpr int border = 4, titleBar = 26;

    explicit DecoratedWindow (juce::Component& content) : editor (content)
    {
        addAndMakeVisible (editor);
        editor.setTopLeftPosition (border, border + titleBar);
        childBoundsChanged (&editor);
    }

    ~DecoratedWindow() override { removeChildComponent (&editor); }

    void childBoundsChanged (juce::Component*) override
    {
        setSize (editor.getWidth() + 2 * border, editor.getHeight() + 2 * border + titleBar);
    }

private:
    juce::Component& editor;
};

/** A display with nothing reserved at its edges but a panel of this height at the top. */
juce::Displays::Display screen (int width, int height, int panel = 0, int x = 0)
{
    return display ({ x, 0, width, height }, { x, panel, width, height - panel });
}

/** Which of the four zoom entries the options menu offers, as "1" or "0" from 75 % to 150 %. */
std::string offeredZooms (PluginEditor& editor)
{
    for (const auto& item : EditorTestAccess { editor }.optionsMenuItems())
    {
        if (item.text != "Zoom")
            continue;

        std::string offered;

        for (const auto& entry : item.subItems)
            offered += entry.enabled ? "1" : "0";

        return offered;
    }

    return "no zoom entry";
}

/** Puts the editor at a scale and drawer state with no display to fit to. */
void startAt (EditorFixture& f, float scale, bool drawerOpen)
{
    f.processor().keyboardVisible.store (drawerOpen);
    f.editor().updateWindowForKeyboardDrawer (drawerOpen);
    f.editor().setZoomFactor (scale);
}
} // namespace

TEST (EditorWindow, ZoomEntriesTheScreenCannotHoldAreNotOffered)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Displays::Display> displays;
        bool drawerOpen;
        std::string offered; // 75 %, 100 %, 125 %, 150 %
    };

    // The window is 8 wider and 34 taller than the editor: 758 x 722, 1008 x 952, 1258 x 1182 and
    // 1508 x 1411 with the drawer open; 632, 832, 1032 and 1231 high with it closed.
    const Case cases[] = {
        { "1920 x 1200", { screen (1920, 1200) }, true, "1110" },
        { "1920 x 1200 with a panel: 125 % would hang under it by its title bar", { screen (1920, 1200, 30) }, true, "1100" },
        { "1920 x 1200 with a panel, drawer closed", { screen (1920, 1200, 30) }, false, "1110" },
        { "2560 x 1440 with a panel", { screen (2560, 1440, 40) }, true, "1110" },
        { "2560 x 1440 with a panel, drawer closed", { screen (2560, 1440, 40) }, false, "1111" },
        { "a laptop", { screen (1366, 768, 28) }, true, "1000" },
        { "too small for any: the smallest is still offered", { screen (1280, 720, 30) }, true, "1000" },
        { "a portrait screen: too narrow for 125 %", { screen (1080, 1920, 40) }, true, "1100" },
        { "the display the window is on, not the larger one", { screen (1280, 800, 0, 0), screen (2560, 1440, 0, 1280) }, false, "1000" },
        { "no display to go by", {}, true, "1111" },
    };

    EditorFixture f (EditorFixture::Content::none, standalone);
    DecoratedWindow window (f.editor());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAt (f, 1.0f, c.drawerOpen);
        window.setTopLeftPosition (10, 10);

        const EditorTestAccess::ScopedDisplays displays (c.displays);
        EXPECT_EQ (offeredZooms (f.editor()), c.offered);
    }
}

TEST (EditorWindow, InAHostTheEditorItselfMustFitForAZoomToBeOffered)
{
    EditorFixture f (EditorFixture::Content::none, host);
    startAt (f, 1.0f, true);
    f.editor().setTopLeftPosition (10, 10);

    // 1148 high at 125 % fits under a 30 px panel: the host's window around it is the host's.
    const EditorTestAccess::ScopedDisplays displays ({ screen (1920, 1200, 30) });
    EXPECT_EQ (offeredZooms (f.editor()), "1110");
}

TEST (EditorWindow, ZoomAndTheDrawerKeepTheWindowOnItsScreen)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Displays::Display> displays;
        float startScale;
        bool drawerOpen;
        juce::Point<int> startAt; // the window's top left
        int zoomId;               // the options menu's zoom entry; 0: the drawer button; -1: the app's start
        juce::Rectangle<int> window;
        int editorWidth, editorHeight;
    };

    const Case cases[] = {
        { "a larger zoom moves the window up and left", { screen (1920, 1200) }, 1.0f, true, { 900, 400 }, 103, { 662, 18, 1258, 1182 }, 1250, 1148 },
        { "a zoom that fits where the window is leaves it there", { screen (1920, 1200) }, 1.0f, true, { 100, 10 }, 101, { 100, 10, 758, 722 }, 750, 688 },
        { "to the usable area's edges on the second display", { screen (1920, 1080), screen (1920, 1200, 30, 1920) }, 1.0f, false, { 3000, 600 }, 103, { 2582, 168, 1258, 1032 }, 1250, 998 },
        { "a zoom too large shrinks to the usable height, the title bar counted", { screen (1920, 1200, 30) }, 1.0f, true, { 800, 30 }, 104, { 675, 30, 1245, 1170 }, 1237, 1136 },
        { "the drawer opening counts the title bar too", { screen (1920, 970, 30) }, 1.0f, false, { 0, 30 }, 0, { 0, 30, 995, 940 }, 987, 906 },
        { "the drawer opening low on the screen moves the window up", { screen (1920, 1200) }, 1.0f, false, { 200, 500 }, 0, { 200, 248, 1008, 952 }, 1000, 918 },
        { "a window restored at a zoom too large for this screen is fitted at the start", { screen (1920, 1200, 30) }, 1.5f, true, { 418, 30 }, -1, { 418, 30, 1245, 1170 }, 1237, 1136 },
    };

    EditorFixture f (EditorFixture::Content::none, standalone);
    auto& editor = f.editor();
    DecoratedWindow window (editor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startAt (f, c.startScale, c.drawerOpen);
        window.setTopLeftPosition (c.startAt);

        const EditorTestAccess::ScopedDisplays displays (c.displays);

        if (c.zoomId < 0)
        {
            editor.keepWindowOnItsScreen();
        }
        else if (c.zoomId != 0)
        {
            EditorTestAccess { editor }.optionChosen (c.zoomId);
        }
        else
        {
            f.processor().keyboardVisible.store (! c.drawerOpen);
            editor.updateWindowForKeyboardDrawer (! c.drawerOpen);
        }

        EXPECT_EQ (editor.getWidth(), c.editorWidth);
        EXPECT_EQ (editor.getHeight(), c.editorHeight);
        EXPECT_EQ (window.getBounds().toString(), c.window.toString()) << "x y width height";
    }
}

TEST (EditorWindow, InAHostAZoomNeverMovesTheWindowOrChangesItsSize)
{
    EditorFixture f (EditorFixture::Content::none, host);
    auto& editor = f.editor();
    startAt (f, 1.0f, true);
    editor.setTopLeftPosition (300, 200);

    const EditorTestAccess::ScopedDisplays displays ({ screen (1280, 800) });
    EditorTestAccess { editor }.optionChosen (104);
    EXPECT_EQ (editor.getBounds().toString(), "300 200 1500 1377");
}

TEST (EditorWindow, TheWorktreeTagIsAddedToTheWindowTitleOnce)
{
    EditorFixture f (EditorFixture::Content::none, host);
    juce::Component window ("Drums");

    ::setenv ("ZORV_WORKTREE", "dev", 1);
    window.addChildComponent (f.editor());
    EXPECT_EQ (window.getName(), "Drums [dev]");
    window.removeChildComponent (&f.editor());
    window.addChildComponent (f.editor());
    EXPECT_EQ (window.getName(), "Drums [dev]");
    window.removeChildComponent (&f.editor());

    ::setenv ("ZORV_WORKTREE", "", 1);
    juce::Component other ("Drums");
    other.addChildComponent (f.editor());
    EXPECT_EQ (other.getName(), "Drums");
    other.removeChildComponent (&f.editor());
    ::unsetenv ("ZORV_WORKTREE");
}

TEST (EditorLife, OpensWithEveryWidgetHostedAndClosesCleanlyWithNoticesInFlight)
{
    EditorFixture f (EditorFixture::Content::presets, standalone);
    auto& p = f.processor();

    for (int round = 0; round < 3; ++round)
    {
        f.openEditor();
        auto& editor = f.editor();
        ASSERT_NE (editor.getRenderer(), nullptr);
        EXPECT_TRUE (EditorTestAccess { editor }.isReady());

        ASSERT_NE (editor.getKeyboard(), nullptr);
        EXPECT_NE (editor.getKeyboard()->getParentComponent(), nullptr);
        ASSERT_NE (editor.getLevelMeter(), nullptr);
        EXPECT_NE (editor.getLevelMeter()->getParentComponent(), nullptr);
        ASSERT_NE (editor.getLoadingBar(), nullptr);
        EXPECT_EQ (editor.getLoadingBar()->getParentComponent(), &editor.getRenderer()->root);

        for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        {
            ASSERT_NE (editor.getStepLane (lane), nullptr) << lane;
            EXPECT_NE (editor.getStepLane (lane)->getParentComponent(), nullptr) << lane;
        }

        editor.setVisible (true);
        f.setNormalised ("punch_3", 0.9f);                                     // an async update pending
        p.notifyStateListeners (PluginProcessor::StateChangeType::everything); // a posted refresh pending
        EditorTestAccess { editor }.tick();
        f.closeEditor();

        // What was posted finds no editor.
        EditorFixture::runMessages (20);
    }

    // The user settings were saved as the editor closed.
    EXPECT_TRUE (p.userSettings.file.existsAsFile());
}

TEST (EditorLife, ParameterBurstsCollapseIntoOneModifiedCheck)
{
    EditorFixture f (EditorFixture::Content::presets, standalone);
    auto& p = f.processor();
    EditorTestAccess access { f.editor() };
    EditorFixture::runMessages (20);
    const int before = access.modifiedChecks();

    // A host automating many parameters before the message thread runs.
    for (int lane = 0; lane < DrumConstants::NUM_LANES; ++lane)
        f.setNormalised ("tune_" + juce::String (lane), 0.3f);
    f.setNormalised ("punch", 0.2f);
    EditorFixture::runMessages (20);
    EXPECT_EQ (access.modifiedChecks(), before + 1);
    EXPECT_TRUE (p.beatModified.load());
}

TEST (EditorLife, TheWindowsChecksBesideTheAudioThreadCostItNoHitAndNoAllocation)
{
    EditorFixture f (EditorFixture::Content::demo, standalone);
    auto& p = f.processor();
    auto& library = p.sampleManager;
    auto& editor = f.editor();
    EditorTestAccess access { editor };
    ASSERT_TRUE (library.waitForRoundRobinLoader (60000)) << "no loader may hold the library's lock";

    int lane = -1;
    {
        const juce::ScopedLock sl (library.lock);
        for (int l = 0; l < DrumConstants::NUM_LANES && lane < 0; ++l)
            if (! library.lanes[l].articulations.empty() && library.lanes[l].articulations[0].slots[0][0].sound != nullptr)
                lane = l;
    }
    ASSERT_GE (lane, 0) << "the demo pack gives a lane a sound";

    // With nothing beside it, every hit finds a sound, whatever round robin it lands on.
    for (int i = 0; i < 50; ++i)
        ASSERT_NE (library.getSample (lane, 0, 100).sound, nullptr);

    // The audio thread: hits that try the library's lock, and parameter changes of a lane and a
    // global parameter as they reach the window's parameter listener there (host automation).
    const juce::String laneParameterID ("punch_3"), globalParameterID ("punch");
    std::atomic<bool> stop { false };
    std::atomic<int> hits { 0 };
    int dropped = 0;
    std::size_t allocations = 0, largest = 0;

    std::thread audio ([&] {
        const RealtimeThread::Scope realtime;
        AllocationCounter::Scope counting;

        while (! stop.load())
        {
            if (library.getSample (lane, 0, 100).sound == nullptr)
                ++dropped;

            access.parameterChanged (laneParameterID);
            access.parameterChanged (globalParameterID);
            hits.fetch_add (1);
        }

        allocations = counting.count();
        largest = counting.largest();
    });

    while (hits.load() == 0)
        std::this_thread::yield();

    // The message thread beside it: the modified checks a knob drag or a step edit runs, and the
    // display refresh that shows their answers and the selected drum's variation.
    for (int round = 0; round < 3000; ++round)
    {
        for (int drag = 0; drag < 4; ++drag)
        {
            access.parameterChanged ("punch_3");
            access.runAsyncUpdate();
        }

        editor.showSelectedDrum (round % DrumConstants::NUM_LANES);
        access.tick();
    }

    stop.store (true);
    audio.join();

    EXPECT_GT (hits.load(), 0);
    EXPECT_EQ (dropped, 0) << "hits lost to the window holding the library's lock, of " << hits.load();
    EXPECT_EQ (allocations, 0u) << "largest " << largest;

    // What the audio thread changes is still checked, from the window's next tick.
    EditorFixture::runMessages (0);
    p.beatModified = false;
    std::thread ([&] {
        const RealtimeThread::Scope realtime;
        p.parameters.getParameter (laneParameterID)->setValueNotifyingHost (0.95f);
    }).join();
    EXPECT_TRUE (access.laneParamsDirty());
    access.tick();
    EditorFixture::runMessages (0);
    EXPECT_FALSE (access.laneParamsDirty());
    EXPECT_TRUE (p.beatModified.load());
}

TEST (EditorLife, AFullBeatLoadRunsNoModifiedCheckOfItsOwn)
{
    EditorFixture f (EditorFixture::Content::presets, standalone);
    auto& p = f.processor();
    EditorTestAccess access { f.editor() };
    EditorFixture::runMessages (20);
    const int before = access.modifiedChecks();

    const auto beats = p.getAvailableBeats();
    ASSERT_GE (beats.size(), 2);
    p.loadBeatAsync (beats[beats.indexOf (p.currentBeatName.get()) == 0 ? 1 : 0]);

    if (p.loaderThread != nullptr)
        p.loaderThread->waitForThreadToExit (30000);

    EditorFixture::runMessages (50);

    // Some 200 parameter writes, applied while the load was marked: at most the one coalesced
    // update, which only consumed the flags; the load's own references decide the state.
    EXPECT_LE (access.modifiedChecks() - before, 1);
    EXPECT_FALSE (p.beatModified.load());
    EXPECT_FALSE (p.kitModified.load());
}

//==============================================================================
// A UI description that cannot be read leaves the editor without its surface: it opens, answers
// the host, hears the processor and closes as ever, and builds nothing.
TEST (EditorLife, RunsWithoutItsSurfaceWhenTheDesignCannotBeRead)
{
    const std::pair<const char*, const char*> broken[] = {
        { "no description", nullptr },
        { "empty", "" },
        { "cut short", "{ \"width\": 1000, \"height\": 918, \"elements\": [ { \"name\": \"play\"" },
        { "a list, not an object", "[ { \"name\": \"play\" } ]" },
        { "no element list", "{ \"width\": 1000, \"height\": 918 }" },
        { "elements not a list", "{ \"width\": 1000, \"height\": 918, \"elements\": { \"name\": \"play\" } }" },
    };

    EditorFixture f (EditorFixture::Content::none, standalone);
    auto& p = f.processor();
    ScopedSharedMenuTheme menuTheme;
    ScopedPackFolder folder;
    const auto midi = folder.getFile ("bar.mid");
    const auto bytes = MidiFileBytes::write ({ { { { 0.0, 36 }, { 480.0, 38 } }, {} } });
    ASSERT_TRUE (midi.replaceWithData (bytes.getData(), bytes.getSize()));

    for (const auto& [what, text] : broken)
    {
        SCOPED_TRACE (what);
        DesignFiles files;

        if (text != nullptr)
            files.add ("figma-elements.json", text);

        const auto embedded = files.finder();
        EditorTestAccess::ScopedDesignFinder finder ([embedded, missing = text == nullptr] (const juce::String& name) {
            return missing && name == "figma-elements.json" ? ResourceTables::Resource() : embedded (name);
        });

        ScopedNativeDialogs dialogs;
        p.userSettings.windowWidth = 1000;
        p.windowWidth.store (-1);
        f.openEditor();
        auto& editor = f.editor();
        EditorTestAccess access { editor };

        EXPECT_EQ (editor.getRenderer(), nullptr);
        EXPECT_EQ (editor.getKeyboard(), nullptr);
        EXPECT_EQ (editor.getLevelMeter(), nullptr);
        EXPECT_EQ (editor.getLoadingBar(), nullptr);
        EXPECT_EQ (editor.getStepLane (0), nullptr);
        for (auto* child : editor.getChildren())
            EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr) << "nothing but the resize corner";
        EXPECT_TRUE (access.isReady());
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1000, 918));
        EXPECT_EQ (dialogs.boxTitles(), juce::StringArray ("Samples Not Found")) << "the samples prompt does not need the surface";

        // The host, the processor and the window reach it as ever.
        EXPECT_EQ (editor.getControlParameterIndex (editor), -1);
        f.setNormalised ("punch_3", 0.8f);
        f.setNormalised ("masterVolume", 0.3f);

        for (auto type : { PluginProcessor::StateChangeType::everything, PluginProcessor::StateChangeType::pattern,
                           PluginProcessor::StateChangeType::kit, PluginProcessor::StateChangeType::transport })
        {
            p.notifyStateListeners (type);
            access.stateChanged (type);
        }

        access.tick();
        EditorFixture::runMessages (50);
        editor.updateDisplays();
        editor.rebindDrumKnobs();
        editor.showSelectedDrum (3);
        editor.refreshKeyboardMapping();
        access.keyboardNoteOn (38, 100);
        access.keyboardNoteOff (38);
        access.pitchWheelMoved (0.5);

        editor.updateWindowForKeyboardDrawer (false);
        EXPECT_EQ (editor.getHeight(), 798);
        editor.updateWindowForKeyboardDrawer (true);
        editor.setZoomFactor (1.25f);
        EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1250, 1148));
        EXPECT_EQ (p.userSettings.windowWidth, 1250) << "the width is still remembered";

        EXPECT_TRUE (editor.isInterestedInFileDrag ({ midi.getFullPathName() }));
        editor.filesDropped ({ midi.getFullPathName() }, 10, 10);

        const auto image = juce::Image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        EXPECT_EQ (image.getPixelAt (50, 50).getARGB(), 0xff0d0d1au) << "a plain background in place of the design";

        ASSERT_TRUE (p.userSettings.file.deleteFile());
        f.closeEditor();
        EXPECT_TRUE (p.userSettings.file.existsAsFile()) << "closing still saves the user settings";
        EditorFixture::runMessages (20);
    }
}
