/*
 * Shows a DropdownMenu inside an 800 x 600 window that is not on the desktop and checks its
 * layout, hover, choices, closing, scrolling and drawn pixels. The fixture's open() configures and
 * shows a menu and records what onSelect reports in choices. Tests then drive the menu in two
 * ways: by events sent straight to its handlers, or by changing the polled pointer, button and
 * Shift state and running the menu's timer step with tick(). A dismissed menu stays allocated
 * until posted messages are run, so tests can still query it after it has closed. The shared theme
 * outlives a test, so the fixture resets it first and restores it at the end.
 */
#include <gtest/gtest.h>

#include "support/DropdownMenuTestAccess.h"
#include "support/ScopedPointerState.h"
#include "support/UiEvents.h"

#include <optional>

namespace juce
{
// The framework's own dispatch step (Linux), used to run posted messages in a test.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using Item = DropdownMenu::Item;
using Access = DropdownMenuTestAccess;
using juce::Point;
using juce::Rectangle;

// An item without sub-items. The defaults make it enabled and unticked; because enabled comes
// first, a ticked item has to pass both flags, as in leaf ("Picked", 40, true, true).
Item leaf (const juce::String& text, int id, bool enabled = true, bool ticked = false)
{
    Item item;
    item.text = text;
    item.id = id;
    item.enabled = enabled;
    item.ticked = ticked;
    return item;
}

// Separators count in the row numbering: in { leaf, separator, leaf } the last leaf is row 2.
Item separator()
{
    Item item;
    item.isSeparator = true;
    return item;
}

Item withSubmenu (const juce::String& text, std::vector<Item> subItems)
{
    Item item;
    item.text = text;
    item.id = 999; // never reported: items with sub-items cannot be chosen
    item.subItems = std::move (subItems);
    return item;
}

// The ids are the row index plus one, so a choice tells which row was hit: clicking row 1 reports
// id 2.
std::vector<Item> threeItems() { return { leaf ("One", 1), leaf ("Two", 2), leaf ("Six", 3) }; }

// The id is 100 plus the row index, which identifies a row even after scrolling: id 102 is row 2.
// A count of 0 gives an empty list.
std::vector<Item> manyItems (int count)
{
    std::vector<Item> list;

    for (int i = 0; i < count; ++i)
        list.push_back (leaf ("Item " + juce::String (i), 100 + i));

    return list;
}

/** Runs what the framework has posted (the modal manager deletes dismissed menus this way). */
void runPendingMessages()
{
    // Passing true makes the dispatch return at once when the queue is empty, and its false result
    // ends the loop. The limit of 1000 keeps a test from hanging if the handlers go on posting new
    // messages.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// One report from onSelect. Equality lets a test compare the whole list at once, which checks the
// values, their order and the number of reports together.
struct Choice
{
    int id;
    bool allMode;
    bool operator== (const Choice& other) const { return id == other.id && allMode == other.allMode; }
};

// Lets GoogleTest print a choice in a failure message, for example as (2, all). It is found by
// argument-dependent lookup, so it has to stay in the same namespace as Choice.
std::ostream& operator<< (std::ostream& os, const Choice& c)
{
    return os << "(" << c.id << ", " << (c.allMode ? "all" : "one") << ")";
}

/** A window that is not on the desktop: its coordinates are the screen's, so the pointer the tests
    set and the positions of the events they send agree. Menus open in it with the default theme. */
class DropdownMenuTest : public ::testing::Test
{
protected:
    DropdownMenuTest()
    {
        // getSharedTheme() gives a reference, so this copy must be taken before the next line
        // overwrites the theme with defaults.
        savedTheme = DropdownMenu::getSharedTheme();
        DropdownMenu::getSharedTheme() = {};
        window.setBounds (0, 0, 800, 600);
        window.setVisible (true);
    }

    // The order matters. Dismissing a menu leaves its deletion to a posted message, and running
    // the messages here carries that out while the window (the menus' parent) and choices (which
    // onSelect writes to) still exist; members are destroyed only after this body.
    ~DropdownMenuTest() override
    {
        // An entry is null if its menu was already deleted during the test.
        for (auto& menu : opened)
            if (menu != nullptr)
                menu->dismiss();

        runPendingMessages();
        DropdownMenu::getSharedTheme() = savedTheme;
    }

    // Shows a new menu in the window and returns it. Nothing here deletes it: the modal manager
    // does so after a dismissal, so the returned reference is good only until posted messages are
    // next run. A test that goes beyond that point must hold a SafePointer.
    DropdownMenu& open (const std::vector<Item>& items, Point<int> anchor = { 100, 100 },
                        const std::function<void (DropdownMenu&)>& configure = {}, float scale = 1.0f,
                        bool startInAllMode = false)
    {
        auto* menu = new DropdownMenu();
        // Besides the report itself, this notes whether the menu was still visible or modal at the
        // moment of the call. That cannot be found out later, because by then the menu has closed
        // in either order.
        menu->onSelect = [this, menu] (int id, bool allMode) {
            choices.push_back ({ id, allMode });
            stillShowingAtChoice = menu->isVisible() || menu->isCurrentlyModal (false);
        };

        // Settings must be made before showAt(), which lays out the panel: a minWidth of 150 set
        // here gives a box 182 wide as soon as the menu is open.
        if (configure)
            configure (*menu);

        menu->showAt (anchor, items, scale, startInAllMode, &window);
        opened.emplace_back (menu);
        return *menu;
    }

    /** Moves the pointer and sends the move to the menu under it, as the framework does: the menu
        that the pointer leaves gets an exit first. */
    void moveTo (Point<float> p)
    {
        // The polled state is changed first, so a handler that reads the pointer for itself finds
        // it at the same place as the event it is given.
        pointer.moveTo (p);
        // The point is rounded only for this search; the event below keeps its fraction.
        // getComponentAt() asks hitTest(), so a point outside the panel misses the root menu
        // although that covers the whole window. The cast then gives null and no move is sent.
        auto* target = dynamic_cast<DropdownMenu*> (window.getComponentAt (p.roundToInt()));

        // Events carry the receiver's own coordinates, hence the conversion: a submenu's origin is
        // the corner of its box, not that of the window. A menu deleted since the last move reads
        // as null here and gets no exit.
        if (under != nullptr && under.getComponent() != target)
            under->mouseExit (UiEvents::mouseAt (*under, under->getLocalPoint (&window, p)));

        under = target;

        if (target != nullptr)
            target->mouseMove (UiEvents::mouseAt (*target, target->getLocalPoint (&window, p)));
    }

    // A whole click: the hover that comes before it, the press and the release. If no menu lies at
    // the point, only the pointer moves.
    void clickAt (Point<float> p)
    {
        moveTo (p);

        // Held separately from the member because the press may dismiss the menu. The check before
        // mouseUp() drops the release if the menu is gone by then.
        if (juce::Component::SafePointer<DropdownMenu> target = under.getComponent())
        {
            const auto local = target->getLocalPoint (&window, p);
            target->mouseDown (UiEvents::mouseAt (*target, local, UiEvents::leftButton()));

            if (target != nullptr)
                target->mouseUp (UiEvents::mouseAt (*target, local));
        }
    }

    /** The centre of an item's row, in window (screen) coordinates. */
    Point<float> rowCentre (DropdownMenu& menu, int index)
    {
        // rowBounds() is relative to the menu it belongs to, so the conversion makes this work for
        // submenus too. For a root opened at (100, 100), row 0 spans (104, 106) to (196, 130) and
        // its centre is (150, 118).
        return window.getLocalPoint (&menu, Access (menu).rowBounds (index).getCentre().toFloat());
    }

    juce::Component window;
    ScopedPointerState pointer;
    // Safe pointers, because the menus are deleted by the message queue and not by the fixture.
    std::vector<juce::Component::SafePointer<DropdownMenu>> opened;
    // The menu that received the last move, or null if the pointer was over none. moveTo() uses it
    // to find which menu is owed an exit.
    juce::Component::SafePointer<DropdownMenu> under;
    std::vector<Choice> choices;
    // Overwritten at each choice, so it means something only once choices has an entry.
    bool stillShowingAtChoice = false;
    DropdownMenu::Theme savedTheme;
};
} // namespace

//==============================================================================
TEST_F (DropdownMenuTest, ShortListOpensTheLeastPanelBelowTheAnchor)
{
    // A box is the visible panel plus a ring of 16 design pixels on every side. At scale 1 the
    // visible panel is 100 x 80 at (100, 102), two pixels below the anchor, so the box starts at
    // (84, 86) and measures 132 x 112. At 1.5 the ring is 24 and the offset 3: x = 100 - 24 = 76
    // and y = 103 - 24 = 79.
    struct Case
    {
        float scale;
        int leftPad;
        int minWidth;
        Rectangle<int> box; // the panel with its shadow ring, in the window
    };

    // Three short labels: the panel is 100 design pixels wide (less than 70 pixels of label with
    // the default check column of 14, less than 66 with the design's 18) and 3 rows + padding high.
    const Case cases[] = {
        { 1.0f, 14, 0, { 84, 86, 132, 112 } },
        { 1.0f, 18, 0, { 84, 86, 132, 112 } },
        { 1.0f, 14, 150, { 84, 86, 182, 112 } },
        { 1.5f, 14, 0, { 76, 79, 198, 168 } }, // 150 + 2 x 24 wide; 3 x 36 + 2 x 6 + 2 x 24 high
    };

    for (const auto& c : cases)
    {
        // Set before opening, because the panel's width is worked out from the theme. The fixture
        // restores the saved theme after the test.
        DropdownMenu::getSharedTheme().leftPad = c.leftPad;
        auto& menu = open (
            threeItems(), { 100, 100 }, [&] (DropdownMenu& m) { m.minWidth = c.minWidth; }, c.scale);

        // The box is given in the menu's coordinates. It can be compared with window coordinates
        // only because the root covers the window exactly, which the next check confirms.
        EXPECT_EQ (Access (menu).panelBounds(), c.box) << "scale " << c.scale << ", leftPad " << c.leftPad;
        EXPECT_EQ (menu.getBounds(), window.getLocalBounds()) << "the menu covers its parent";
        EXPECT_TRUE (menu.isCurrentlyModal (false));
        menu.dismiss();
    }
}

TEST_F (DropdownMenuTest, RowsStartOnePaddingInsideTheVisiblePanelAndOnlyTheyAreHit)
{
    // The visible panel is (100, 102, 100, 80); rows are 92 wide from (104, 106), 24 high.
    auto& menu = open (threeItems());

    struct Case
    {
        Point<float> at;
        int hovered;
    };

    // A row owns its left and top edges but not its right and bottom ones: y 130 is row 1, and y
    // 178 = 106 + 3 x 24 is already padding. The last case goes from padding back to a row, to
    // show that the hover returns.
    const Case cases[] = {
        { { 104, 106 }, 0 },
        { { 195.5f, 129.5f }, 0 },
        { { 104, 130 }, 1 },
        { { 150, 177.5f }, 2 },
        { { 103.5f, 120 }, -1 }, // left padding
        { { 196, 120 }, -1 },    // right padding
        { { 150, 105.5f }, -1 }, // top padding
        { { 150, 178 }, -1 },    // bottom padding
        { { 150, 120 }, 0 },
    };

    for (const auto& c : cases)
    {
        moveTo (c.at);
        EXPECT_EQ (Access (menu).hoveredIndex(), c.hovered) << c.at.toString();
    }

    // hitTest() answers for the whole box, ring included, and decides whether the menu gets the
    // mouse at all. Which row is hovered is a separate question, so a point can be hit and still
    // hover nothing.
    EXPECT_TRUE (menu.hitTest (100, 102));
    EXPECT_TRUE (menu.hitTest (84, 86)) << "the shadow ring belongs to the panel";
    EXPECT_FALSE (menu.hitTest (83, 120)) << "outside the panel, clicks fall through";
    EXPECT_FALSE (menu.hitTest (300, 300));
}

TEST_F (DropdownMenuTest, PlacementKeepsThePanelInsideItsParent)
{
    struct Case
    {
        const char* what;
        Point<int> anchor;
        int itemCount;
        // The gap kept between the visible panel and the parent's right edge: with 0 the panel
        // ends at 684 + 16 + 100 = 800, with 40 at 760. The value -1 selects the default, where it
        // ends at 784 and the ring just fits.
        int rightMargin;
        // Puts the visible panel's bottom edge two pixels above the anchor. From 300 it is 298, so
        // the box ends at 314 and starts at 314 - 112 = 202.
        bool openUpwards;
        // Limits the height of the rows shown, without padding or ring; 0 means no limit. A limit
        // of 100 gives a box of 100 + 8 + 32 = 140.
        int maxHeight;
        Rectangle<int> box;
        // The height left for rows. From anchor y 400 the box runs from 386 to 600, which is 214,
        // less 32 of ring and 8 of padding: 174. From 580 that would be less than three rows, so
        // it is held at 72 and the box moves up to 600 - 112 = 488.
        int visibleHeight;
    };

    const Case cases[] = {
        { "plain", { 300, 100 }, 3, -1, false, 0, { 284, 86, 132, 112 }, 72 },
        { "right edge keeps a shadow margin", { 790, 100 }, 3, -1, false, 0, { 668, 86, 132, 112 }, 72 },
        { "right margin 0", { 790, 100 }, 3, 0, false, 0, { 684, 86, 132, 112 }, 72 },
        { "right margin 40", { 790, 100 }, 3, 40, false, 0, { 644, 86, 132, 112 }, 72 },
        { "left edge", { 5, 100 }, 3, -1, false, 0, { 0, 86, 132, 112 }, 72 },
        { "top edge", { 100, 5 }, 3, -1, false, 0, { 84, 0, 132, 112 }, 72 },
        { "shrinks to the room left", { 10, 400 }, 20, -1, false, 0, { 0, 386, 132, 214 }, 174 },
        { "no fewer than 3 rows, then pushed up", { 10, 580 }, 20, -1, false, 0, { 0, 488, 132, 112 }, 72 },
        { "max height", { 10, 100 }, 20, -1, false, 100, { 0, 86, 132, 140 }, 100 },
        { "upwards: bottom edge above the anchor", { 10, 300 }, 3, -1, true, 0, { 0, 202, 132, 112 }, 72 },
        { "upwards, held inside the top", { 10, 50 }, 3, -1, true, 0, { 0, 0, 132, 112 }, 72 },
    };

    for (const auto& c : cases)
    {
        auto& menu = open (manyItems (c.itemCount), c.anchor, [&] (DropdownMenu& m) {
            m.rightMargin = c.rightMargin;
            m.openUpwards = c.openUpwards;
            m.maxHeight = c.maxHeight;
        });

        EXPECT_EQ (Access (menu).panelBounds(), c.box) << c.what;
        EXPECT_EQ (Access (menu).visibleHeight(), c.visibleHeight) << c.what;
        menu.dismiss();
    }
}

//==============================================================================
TEST_F (DropdownMenuTest, HoverFollowsThePointerAndSubmenusOpenBesideTheirItem)
{
    const std::vector<Item> items { leaf ("Alpha", 1), withSubmenu ("More", { leaf ("Sub A", 21), leaf ("Sub B", 22) }),
                                    separator(), leaf ("Delta", 4) };

    struct Case
    {
        Point<int> anchor;
        int submenuBoxX; // the submenu's panel starts at the root panel's right edge, or ends at its left edge
    };

    // One anchor for each side. At 100 the root's visible panel ends at 200 and the submenu's
    // starts there, so its box is at 200 - 16 = 184. At 700 the root is pushed back to 684..784,
    // which leaves no room on the right, so the submenu's visible panel ends at 684 and its box
    // starts at 684 - 100 - 16 = 568.
    for (const auto& c : { Case { { 100, 100 }, 184 }, Case { { 700, 100 }, 568 } })
    {
        auto& menu = open (items, c.anchor);
        Access root (menu);

        moveTo (rowCentre (menu, 0));
        EXPECT_EQ (root.hoveredIndex(), 0);
        EXPECT_EQ (root.submenu(), nullptr);

        moveTo (rowCentre (menu, 1));
        ASSERT_NE (root.submenu(), nullptr);
        EXPECT_EQ (root.submenuIndex(), 1);
        // The row's top is 130: the submenu's visible panel starts yOffset (2) below it.
        EXPECT_EQ (root.submenu()->getBounds(), (Rectangle<int> { c.submenuBoxX, 116, 132, 88 })) << c.anchor.toString();
        EXPECT_EQ (root.submenu()->getParentComponent(), &menu) << "submenus live inside the root menu";

        // The side the submenu took decides which way leads away from it. A move towards it could
        // fall into the intent triangle, and the hover would then stay where it was.
        const bool submenuOnTheRight = c.submenuBoxX > menu.getLocalPoint (&window, rowCentre (menu, 1)).x;
        moveTo (rowCentre (menu, 2) + Point<float> (submenuOnTheRight ? -40.0f : 40.0f, 0)); // the separator, away from the submenu
        EXPECT_EQ (root.hoveredIndex(), -1) << "separators are never hovered";
        EXPECT_EQ (root.submenu(), nullptr);

        moveTo (rowCentre (menu, 3));
        EXPECT_EQ (root.hoveredIndex(), 3);

        moveTo ({ 5, 590 }); // off the panel: the menu gets its exit
        EXPECT_EQ (root.hoveredIndex(), -1);
        menu.dismiss();
    }
}

TEST_F (DropdownMenuTest, PointerHeadingForAnOpenSubmenuKeepsItOpen)
{
    // Root rows from (104, 106), 24 high: "More" is row 0 (106..130), then B, C. Its submenu's box
    // is (184, 92, 132, 112), its visible panel from x 200: the intent triangle runs from the last
    // pointer position to (200, 92) and (200, 204). The submenu's shadow ring covers x 184 onwards,
    // so the moves stay left of it.
    const std::vector<Item> items { withSubmenu ("More", { leaf ("Sub A", 21), leaf ("Sub B", 22), leaf ("Sub C", 23) }),
                                    leaf ("B", 2), leaf ("C", 3) };

    struct Case
    {
        const char* what;
        Point<float> to;
        bool keepsSubmenu;
    };

    // From the apex (150, 118), the triangle spans y 105 to 161 at x 175, so (175, 140) is inside.
    // At x 180 its lower edge is at 169.6, which just admits (180, 165). At x 160 it reaches only
    // to 135, so (160, 170) is outside, and points at x 150 or less make no progress towards the
    // submenu.
    const Case cases[] = {
        { "diagonally towards the submenu", { 175, 140 }, true },
        { "steeply towards its lower corner", { 180, 165 }, true },
        { "straight down", { 150, 160 }, false },
        { "back to the left", { 120, 140 }, false },
        { "down and away from it", { 160, 170 }, false },
    };

    for (const auto& c : cases)
    {
        auto& menu = open (items);
        Access root (menu);

        // Opens the submenu and also sets the apex from which the next move is judged.
        moveTo ({ 150, 118 });
        ASSERT_NE (root.submenu(), nullptr);

        moveTo (c.to);
        EXPECT_EQ (root.submenu() != nullptr, c.keepsSubmenu) << c.what;
        // While the submenu is kept, row 0 stays hovered although the pointer is over another row.
        // Otherwise the row under the pointer counts: row 1 spans y 130 to 154, so (120, 140)
        // gives 1 and (150, 160) gives 2.
        EXPECT_EQ (root.hoveredIndex(), c.keepsSubmenu ? 0 : menu.getLocalPoint (&window, c.to).y < 154 ? 1
                                                                                                        : 2)
            << c.what;
        // A move inside the triangle puts the switch to the other row off; it does not drop it.
        EXPECT_EQ (root.submenuPending(), c.keepsSubmenu) << c.what;
        EXPECT_EQ (root.timerRunning(), c.keepsSubmenu) << c.what << ": the timer runs only while a switch waits";
        menu.dismiss();
    }
}

TEST_F (DropdownMenuTest, WaitingSwitchHoldsWhileThePointerRestsAndAppliesWhenItLeavesTheTriangle)
{
    const std::vector<Item> items { withSubmenu ("More", { leaf ("Sub A", 21), leaf ("Sub B", 22), leaf ("Sub C", 23) }),
                                    leaf ("B", 2), leaf ("C", 3) };

    {
        // Resting on another item: every tick finds the pointer at the triangle's apex.
        auto& menu = open (items);
        Access root (menu);
        moveTo ({ 150, 118 });
        // This point is over row B but inside the triangle, so the switch starts waiting and the
        // point becomes the new apex.
        moveTo ({ 175, 140 });

        // Repeated ticks with the pointer at rest must leave the wait as it is: what ends it is
        // where the pointer goes, not how many ticks have passed.
        for (int i = 0; i < 5; ++i)
            root.tick();

        EXPECT_NE (root.submenu(), nullptr);
        EXPECT_EQ (root.hoveredIndex(), 0);
        EXPECT_TRUE (root.submenuPending());

        // Moving on, away from the submenu: the waiting switch is applied.
        moveTo ({ 170, 142 });
        // The point (170, 142) is to the left of the apex (175, 140) and so outside the triangle.
        // Its y lies between 130 and 154, which is why row 1 becomes hovered.
        EXPECT_EQ (root.submenu(), nullptr);
        EXPECT_EQ (root.hoveredIndex(), 1);
        EXPECT_FALSE (root.submenuPending());
        EXPECT_FALSE (root.timerRunning());
        menu.dismiss();
    }
    {
        // The pointer leaves the triangle between moves: the next tick applies the switch.
        auto& menu = open (items);
        Access root (menu);
        moveTo ({ 150, 118 });
        moveTo ({ 175, 140 });
        // This changes only the polled position and sends no event, so the tick is the menu's one
        // chance to notice that the pointer has left.
        pointer.moveTo ({ 120, 145 });
        root.tick();

        EXPECT_EQ (root.submenu(), nullptr);
        EXPECT_EQ (root.hoveredIndex(), 1);
        EXPECT_FALSE (root.timerRunning());
        menu.dismiss();
    }
    {
        // Each waiting tick measures from where the pointer was at the last one: a point inside the
        // first triangle but behind the pointer's newer position switches.
        auto& menu = open (items);
        Access root (menu);
        moveTo ({ 150, 118 });
        moveTo ({ 175, 140 });
        // From the apex (175, 140) the triangle spans y 130.4 to 152.8 at x 180, so (180, 150) is
        // inside. The switch goes on waiting and the apex moves here.
        pointer.moveTo ({ 180, 150 });
        root.tick();
        EXPECT_NE (root.submenu(), nullptr);
        // At x 177 the first triangle spans about 136 to 145, so (177, 141) would have kept the
        // submenu open there. It is to the left of the newer apex at x 180, and therefore the
        // switch is applied.
        pointer.moveTo ({ 177, 141 });
        root.tick();

        EXPECT_EQ (root.submenu(), nullptr);
        EXPECT_EQ (root.hoveredIndex(), 1);
        menu.dismiss();
    }
    {
        // Arriving in the submenu cancels the switch and keeps the item that opened it hovered.
        auto& menu = open (items);
        Access root (menu);
        moveTo ({ 150, 118 });
        moveTo ({ 175, 140 });
        // Kept so that the later comparison can tell the same submenu staying open from a closed
        // and reopened one.
        auto* sub = root.submenu();
        ASSERT_NE (sub, nullptr);
        // Crossing into the submenu sends the root an exit before the submenu gets its move. The
        // root must not clear its hover on that exit, or the opening item would go dark while its
        // submenu is in use.
        moveTo (rowCentre (*sub, 1));

        EXPECT_EQ (root.submenu(), sub);
        EXPECT_FALSE (root.submenuPending());
        EXPECT_EQ (root.hoveredIndex(), 0);
        EXPECT_EQ (Access (*sub).hoveredIndex(), 1);

        clickAt (rowCentre (*sub, 1));
        EXPECT_EQ (choices, (std::vector<Choice> { { 22, false } }));
    }
}

//==============================================================================
TEST_F (DropdownMenuTest, ClickChoosesOnlyEnabledLeavesAndReportsOnceAfterDismissal)
{
    const std::vector<Item> items { leaf ("Alpha", 10), separator(), leaf ("Off", 12, false),
                                    withSubmenu ("More", { leaf ("Sub", 30) }), leaf ("Picked", 40, true, true) };

    struct Case
    {
        const char* what;
        int row;
        int subRow; // -1: click the root's row
        // Empty where the click has to leave the menu open, modal and without a report.
        std::optional<int> chosen;
    };

    const Case cases[] = {
        { "leaf", 0, -1, 10 },
        { "separator", 1, -1, std::nullopt },
        { "disabled", 2, -1, std::nullopt },
        { "item with sub-items", 3, -1, std::nullopt },
        { "submenu leaf", 3, 0, 30 },
        { "ticked leaf", 4, -1, 40 },
    };

    for (const auto& c : cases)
    {
        choices.clear();
        // A safe pointer, because the menu is deleted within this case once messages are run, and
        // that deletion is itself checked.
        juce::Component::SafePointer<DropdownMenu> menu (&open (items));
        clickAt (rowCentre (*menu, c.row));

        // The first click opened the submenu through its hover and chose nothing, so the choice
        // checked below can only come from this second click.
        if (c.subRow >= 0)
        {
            auto* sub = Access (*menu).submenu();
            ASSERT_NE (sub, nullptr) << c.what;
            clickAt (rowCentre (*sub, c.subRow));
        }

        if (c.chosen)
        {
            EXPECT_EQ (choices, (std::vector<Choice> { { *c.chosen, false } })) << c.what;
            EXPECT_FALSE (stillShowingAtChoice) << c.what << ": the choice arrives after the menu closed";
            EXPECT_EQ (Access (*menu).submenu(), nullptr);

            // A second release (or a stray tick) reports nothing more.
            menu->mouseUp (UiEvents::mouseAt (*menu, menu->getLocalPoint (&window, rowCentre (*menu, 0))));
            EXPECT_EQ (choices.size(), 1u) << c.what;

            // The dismissed menu has existed up to here, which is what made the second release
            // above possible.
            runPendingMessages();
            EXPECT_EQ (menu.getComponent(), nullptr) << c.what << ": the modal manager deletes the dismissed menu";
        }
        else
        {
            EXPECT_TRUE (choices.empty()) << c.what;
            EXPECT_TRUE (menu->isVisible()) << c.what;
            EXPECT_TRUE (menu->isCurrentlyModal (false)) << c.what;
            menu->dismiss();
        }
    }
}

TEST_F (DropdownMenuTest, PressDragReleaseChoosesWhereTheButtonComesUp)
{
    // The menu opens on a press that another component keeps: only the polled pointer and button
    // tell it where the drag goes, one timer tick at a time.
    const std::vector<Item> items { leaf ("Alpha", 1), withSubmenu ("More", { leaf ("Sub A", 21), leaf ("Sub B", 22) }),
                                    leaf ("Off", 3, false), leaf ("Delta", 4) };

    enum class Where
    {
        rootRow,
        subRow,
        outside
    };

    struct Step
    {
        Where where;
        int row;
    };

    struct Case
    {
        const char* what;
        std::vector<Step> drag; // the button is down at each step, then comes up at the last one
        std::optional<Choice> chosen;
    };

    const Case cases[] = {
        { "onto a leaf", { { Where::rootRow, 0 }, { Where::rootRow, 3 } }, Choice { 4, false } },
        { "into a submenu", { { Where::rootRow, 1 }, { Where::subRow, 1 } }, Choice { 22, false } },
        { "released outside", { { Where::rootRow, 0 }, { Where::outside, 0 } }, std::nullopt },
        { "released on a disabled item", { { Where::rootRow, 2 } }, std::nullopt },
        { "released on the submenu's item", { { Where::rootRow, 1 } }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        choices.clear();
        pointer.moveTo ({ 120, 90 }); // on the element that was pressed, above the panel
        // The button must be down before open(), because the menu settles while it is being shown
        // whether it follows a drag. The pointer is over no row yet, so the drag starts without a
        // hovered item.
        pointer.setLeftButtonDown (true);
        auto& menu = open (items);
        Access root (menu);

        EXPECT_TRUE (root.tracking()) << c.what;
        EXPECT_TRUE (root.timerRunning()) << c.what;
        root.tick();

        // Steps build on each other: a subRow step relies on an earlier step onto "More" having
        // opened the submenu.
        for (const auto& step : c.drag)
        {
            // This is the polled pointer's moveTo(), not the fixture's, so the menu receives no
            // mouse event and learns of the move only from the tick below.
            if (step.where == Where::rootRow)
                pointer.moveTo (rowCentre (menu, step.row));
            else if (step.where == Where::subRow)
                pointer.moveTo (rowCentre (*root.submenu(), step.row));
            else
                pointer.moveTo ({ 500, 500 });

            root.tick();

            if (step.where == Where::rootRow)
            {
                EXPECT_EQ (root.hoveredIndex(), step.row) << c.what;
            }

            if (step.where == Where::subRow)
            {
                EXPECT_EQ (root.hoveredIndex(), root.submenuIndex()) << c.what << ": the opening item stays lit";
                EXPECT_EQ (Access (*root.submenu()).hoveredIndex(), step.row) << c.what;
            }
        }

        // The pointer stays where the last step left it. The tick finds the button up and settles
        // the drag at that place.
        pointer.setLeftButtonDown (false);
        root.tick();

        if (c.chosen)
        {
            EXPECT_EQ (choices, (std::vector<Choice> { *c.chosen })) << c.what;
            EXPECT_FALSE (menu.isVisible()) << c.what;
        }
        else
        {
            EXPECT_TRUE (choices.empty()) << c.what;
            EXPECT_TRUE (menu.isVisible()) << c.what << ": left open for an ordinary click";
            EXPECT_FALSE (root.tracking()) << c.what;
            EXPECT_FALSE (root.timerRunning()) << c.what;

            // With the drag over, the menu must respond to ordinary events again. This click also
            // brings the cases without a drag choice up to one entry, which the size check below
            // counts on.
            clickAt (rowCentre (menu, 0));
            EXPECT_EQ (choices, (std::vector<Choice> { { 1, false } })) << c.what;
        }

        root.tick(); // a late tick chooses nothing more
        EXPECT_EQ (choices.size(), 1u) << c.what;
        // Reached with the menu already closed by its choice. The object still exists, since no
        // messages have been run in this loop.
        menu.dismiss();
    }
}

TEST_F (DropdownMenuTest, TimerRunsOnlyWhileSomethingNeedsPolling)
{
    auto& plain = open (threeItems());
    EXPECT_FALSE (Access (plain).timerRunning()) << "no held button, no all mode";
    plain.dismiss();

    // The label alone starts the polling here: neither Shift nor a mouse button is down.
    auto& withAllMode = open (threeItems(), { 100, 100 }, [] (DropdownMenu& m) { m.allModeLabel = "All"; });
    Access access (withAllMode);
    EXPECT_TRUE (access.timerRunning()) << "an all-mode menu follows Shift for its whole life";
    access.tick();
    EXPECT_TRUE (access.timerRunning());
    withAllMode.dismiss();
    // The menu can still be asked after its dismissal because its deletion waits for a posted
    // message.
    EXPECT_FALSE (access.timerRunning());
}

//==============================================================================
TEST_F (DropdownMenuTest, ShiftSwitchesTheAllModeHeaderAndTheChoiceCarriesIt)
{
    auto& menu = open (threeItems(), { 100, 100 }, [] (DropdownMenu& m) { m.allModeLabel = "All lanes"; });
    Access access (menu);
    // Both are measured before Shift goes down, as the baseline for the growth by the 18 pixel
    // header.
    const auto closedPanel = access.panelBounds();
    const auto firstRow = access.rowBounds (0);

    EXPECT_FALSE (access.allMode());

    // Key-state changes and timer ticks both read Shift as it is now.
    pointer.setShiftDown (true);
    access.keyStateChanged (true);
    EXPECT_TRUE (access.allMode());
    EXPECT_EQ (access.contentHeight(), 3 * 24 + 18);
    EXPECT_EQ (access.panelBounds(), closedPanel.withHeight (closedPanel.getHeight() + 18)) << "grows downwards";
    // The panel's top stays put while the rows move down, so the same point can change its
    // meaning: y 120 is in row 0 without the header, and in the header (106 to 124) with it.
    EXPECT_EQ (access.rowBounds (0), firstRow.translated (0, 18)) << "the header row comes first";

    pointer.setShiftDown (false);
    access.tick();
    EXPECT_FALSE (access.allMode());
    EXPECT_EQ (access.panelBounds(), closedPanel);

    pointer.setShiftDown (true);
    // The tick has to come before the click, because rowCentre() then measures the layout with the
    // header in it.
    access.tick();
    clickAt (rowCentre (menu, 1));
    EXPECT_EQ (choices, (std::vector<Choice> { { 2, true } }));
}

TEST_F (DropdownMenuTest, AllModeStartsFromTheOpeningClickOnlyWithALabel)
{
    struct Case
    {
        const char* what;
        juce::String label;
        bool openUpwards;
        bool startInAllMode;
        bool expectAllMode;
    };

    const Case cases[] = {
        { "label, Shift at the click", "All steps", false, true, true },
        { "label, upwards", "All steps", true, true, true },
        { "label, no Shift", "All steps", false, false, false },
        { "no label", "", false, true, false },
    };

    for (const auto& c : cases)
    {
        choices.clear();
        auto& menu = open (
            threeItems(), { 300, 300 }, [&] (DropdownMenu& m) {
                m.allModeLabel = c.label;
                m.openUpwards = c.openUpwards;
            },
            1.0f, c.startInAllMode);
        Access access (menu);
        // Three rows, 4 pixels of padding at top and bottom and the ring's 16 at top and bottom
        // make 112. The header adds 18, giving 130.
        const int plainHeight = 3 * 24 + 8 + 32;

        EXPECT_EQ (access.allMode(), c.expectAllMode) << c.what;
        EXPECT_EQ (access.panelBounds().getHeight(), plainHeight + (c.expectAllMode ? 18 : 0)) << c.what;

        if (c.openUpwards)
        {
            // The visible panel's bottom stays at 298 with or without a header, so the extra 18
            // pixels go to the top: the box then starts at 314 - 130 = 184.
            EXPECT_EQ (access.panelBounds().getBottom(), 300 - 2 + 16) << c.what << ": grows upwards";
        }
        else
        {
            EXPECT_EQ (access.panelBounds().getY(), 300 + 2 - 16) << c.what;
        }

        // Set only after the checks above: while the menu opened Shift was up, so its first mode
        // came from the argument to showAt() and not from the key.
        pointer.setShiftDown (c.startInAllMode); // Shift still held, as it was at the click
        clickAt (rowCentre (menu, 0));
        EXPECT_EQ (choices, (std::vector<Choice> { { 1, c.expectAllMode } })) << c.what;
        pointer.setShiftDown (false);
    }
}

TEST_F (DropdownMenuTest, SubmenuChoicesNeverCarryTheAllMode)
{
    // The root has a label, starts in all mode and sees Shift held, so everything that could turn
    // the mode on is present. The choice must still come out as false, because it is made in a
    // submenu.
    auto& menu = open (
        { withSubmenu ("More", { leaf ("Sub", 30) }) }, { 100, 100 },
        [] (DropdownMenu& m) { m.allModeLabel = "All"; }, 1.0f, true);
    pointer.setShiftDown (true);
    moveTo (rowCentre (menu, 0));
    auto* sub = Access (menu).submenu();
    ASSERT_NE (sub, nullptr);
    EXPECT_FALSE (Access (*sub).timerRunning());

    clickAt (rowCentre (*sub, 0));
    EXPECT_EQ (choices, (std::vector<Choice> { { 30, false } }));
}

//==============================================================================
TEST_F (DropdownMenuTest, EscapeWithoutModifiersClosesTheWholeChainAndOtherKeysPassOn)
{
    struct Case
    {
        juce::KeyPress key;
        // Sends the key to the submenu instead of the root. Escape there has to close the root as
        // well, not just the submenu.
        bool fromSubmenu;
        bool closes;
    };

    // A single modifier is enough to stop Escape from closing the menu. The arrow, return, space
    // and letter keys show that the menu has no keyboard navigation and leaves those keys to
    // others.
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey), false, true },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false, false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::commandModifier, 0), false, false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false, false },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false, false },
        { juce::KeyPress (juce::KeyPress::downKey), false, false },
        { juce::KeyPress (juce::KeyPress::returnKey), false, false },
        { juce::KeyPress (juce::KeyPress::spaceKey), false, false },
        { juce::KeyPress ('a'), false, false },
    };

    for (const auto& c : cases)
    {
        auto& menu = open ({ leaf ("Alpha", 1), withSubmenu ("More", { leaf ("Sub", 30) }) });
        moveTo (rowCentre (menu, 1));
        auto* sub = Access (menu).submenu();
        ASSERT_NE (sub, nullptr);

        // The result tells the framework whether the key is used up; false lets it travel on to
        // other handlers, so an unused key must not be swallowed.
        const bool consumed = Access (c.fromSubmenu ? *sub : menu).keyPressed (c.key);

        EXPECT_EQ (consumed, c.closes) << c.key.getTextDescription();
        EXPECT_EQ (menu.isVisible(), ! c.closes) << c.key.getTextDescription();
        EXPECT_EQ (menu.isCurrentlyModal (false), ! c.closes) << c.key.getTextDescription();
        EXPECT_EQ (Access (menu).submenu() == nullptr, c.closes) << c.key.getTextDescription();
        menu.dismiss();
    }

    EXPECT_TRUE (choices.empty());
}

TEST_F (DropdownMenuTest, OutsideClicksAndFocusLossCloseOnlyTheRoot)
{
    struct Case
    {
        const char* what;
        // Calls the handler directly, since a window that is not on the desktop receives no real
        // clicks or focus changes.
        std::function<void (DropdownMenu& root, DropdownMenu& sub)> act;
        bool closes;
    };

    const Case cases[] = {
        { "click outside while modal", [] (DropdownMenu& root, DropdownMenu&) { root.inputAttemptWhenModal(); }, true },
        { "press outside the panel", [] (DropdownMenu& root, DropdownMenu&) { root.mouseDown (UiEvents::mouseAt (root, { 600, 500 }, UiEvents::leftButton())); }, true },
        { "root loses focus", [] (DropdownMenu& root, DropdownMenu&) { root.focusLost (juce::Component::focusChangedByMouseClick); }, true },
        { "submenu told of an outside click", [] (DropdownMenu&, DropdownMenu& sub) { sub.inputAttemptWhenModal(); }, false },
        { "submenu loses focus", [] (DropdownMenu&, DropdownMenu& sub) { sub.focusLost (juce::Component::focusChangedByMouseClick); }, false },
        { "press on the submenu's shadow", [] (DropdownMenu&, DropdownMenu& sub) { sub.mouseDown (UiEvents::mouseAt (sub, { 2, 2 }, UiEvents::leftButton())); }, false },
    };

    for (const auto& c : cases)
    {
        auto& menu = open ({ leaf ("Alpha", 1), withSubmenu ("More", { leaf ("Sub", 30) }) });
        moveTo (rowCentre (menu, 1));
        auto* sub = Access (menu).submenu();
        ASSERT_NE (sub, nullptr);

        // The root lets clicks through to its submenu, and nowhere else outside its panel.
        const auto subCentre = menu.getLocalArea (sub, sub->getLocalBounds()).getCentre();
        EXPECT_TRUE (menu.hitTest (subCentre.x, subCentre.y));
        EXPECT_FALSE (menu.hitTest (600, 500));

        c.act (menu, *sub);
        EXPECT_EQ (! menu.isVisible(), c.closes) << c.what;
        EXPECT_EQ (Access (menu).submenu() == nullptr, c.closes) << c.what;
        menu.dismiss();
    }

    EXPECT_TRUE (choices.empty()) << "closing without a choice reports nothing";
}

//==============================================================================
TEST_F (DropdownMenuTest, WheelAndScrollbarStayWithinTheContent)
{
    // 20 rows of 24 in a viewport of 100: offsets 0..380; the thumb is max(100² / 480, 20) high.
    auto& menu = open (manyItems (20), { 100, 100 }, [] (DropdownMenu& m) { m.maxHeight = 100; });
    Access access (menu);
    ASSERT_EQ (access.visibleHeight(), 100);
    ASSERT_EQ (access.contentHeight(), 480);

    // Sends one wheel move and returns the resulting offset. The menu keeps its offset between
    // calls, so each expected value below depends on those before it.
    const auto wheel = [&] (float deltaY) {
        juce::MouseWheelDetails details {};
        details.deltaY = deltaY;
        menu.mouseWheelMove (UiEvents::mouseAt (menu, { 150, 150 }), details);
        return access.scrollOffset();
    };

    EXPECT_EQ (wheel (-0.25f), 72); // three rows: 24 x 12 x 0.25
    // A delta of 1 is worth 24 x 12 = 288 pixels: 72 + 288 = 360, and the next 648 is cut to 380.
    // Going back by 0.1 takes off 28.8, which leaves 351 after rounding, and 2.0 would pass the
    // top and stops at 0.
    EXPECT_EQ (wheel (-1.0f), 360);
    EXPECT_EQ (wheel (-1.0f), 380);
    EXPECT_EQ (wheel (0.1f), 351);
    EXPECT_EQ (wheel (2.0f), 0);

    // The thumb is dragged from wherever it is pressed on the band; the content does not jump.
    const auto band = Point<float> (196, 150);
    // A press, one drag and a release. The offset is read before the release, so it shows the
    // effect of the drag alone.
    const auto drag = [&] (float fromY, float toY) {
        menu.mouseDown (UiEvents::mouseAt (menu, band.withY (fromY), UiEvents::leftButton()));
        menu.mouseDrag (UiEvents::mouseAt (menu, band.withY (toY), UiEvents::leftButton()));
        const int offset = access.scrollOffset();
        menu.mouseUp (UiEvents::mouseAt (menu, band.withY (toY)));
        return offset;
    };

    // The distance the thumb can travel: the viewport's 100 less a thumb of 100 x 100 / 480 =
    // 20.83, which is 79.17. Dragging by 10 therefore scrolls 380 x 10 / 79.17 = 48 pixels.
    const float track = 100.0f - 100.0f * 100.0f / 480.0f;
    // At offset 0 the thumb covers y 106 to about 127, so a press at 150 is below it, and the
    // offset must still stay 0. Each drag starts where the last one ended: the offsets run 0, 48,
    // 380, 332 and 0.
    EXPECT_EQ (drag (150, 150), 0);
    EXPECT_EQ (drag (150, 160), juce::roundToInt (380.0f * 10.0f / track));
    EXPECT_EQ (drag (110, 1000), 380);
    EXPECT_EQ (drag (200, 190), 380 - juce::roundToInt (380.0f * 10.0f / track));
    EXPECT_EQ (drag (120, -500), 0);
    EXPECT_TRUE (choices.empty()) << "releasing a scrollbar drag chooses nothing";

    // The band is not part of the rows; after scrolling two rows, the top row is item 2.
    moveTo ({ 196, 118 });
    EXPECT_EQ (access.hoveredIndex(), -1);
    wheel (-2.0f / 12.0f);
    EXPECT_EQ (access.scrollOffset(), 48);
    // The viewport's top is at 106, so y 108 is 2 pixels into it. With 48 scrolled away that is
    // position 50 in the content, inside row 2 (48 to 72).
    moveTo ({ 150, 108 });
    EXPECT_EQ (access.hoveredIndex(), 2);
    clickAt ({ 150, 108 });
    EXPECT_EQ (choices, (std::vector<Choice> { { 102, false } }));
}

TEST_F (DropdownMenuTest, MenuThatFitsIgnoresTheWheelAndHasNoScrollbarBand)
{
    auto& menu = open (threeItems());
    juce::MouseWheelDetails details {};
    // One full unit would scroll by 288 pixels if there were anything to scroll, but the content
    // is only 72 high and fits.
    details.deltaY = -1.0f;
    menu.mouseWheelMove (UiEvents::mouseAt (menu, { 150, 120 }), details);
    EXPECT_EQ (Access (menu).scrollOffset(), 0);

    moveTo ({ 194, 118 }); // where a scrollbar band would be
    EXPECT_EQ (Access (menu).hoveredIndex(), 0);
}

//==============================================================================
namespace
{
// The tolerance, applied to each channel, allows for rounding when colours are blended. The
// channels are unsigned bytes, but they are promoted to int before the subtraction, so a negative
// difference reaches abs() correctly.
bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Includes the alpha, so that two colours differing only there can be told apart in a failure
// message.
std::string hex (juce::Colour c) { return c.toDisplayString (true).toStdString(); }

/** The darkest channel of any pixel in the area: text shows as the darkest ink of its label. */
int darkestInk (const juce::Image& image, Rectangle<int> area)
{
    // Starting at the brightest value means that an empty area returns 255, the same as pure
    // white.
    int darkest = 255;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            darkest = juce::jmin (darkest, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue());
        }

    return darkest;
}
} // namespace

TEST_F (DropdownMenuTest, RowsAreFilledAndLabelledByTheirState)
{
    const auto& theme = DropdownMenu::getSharedTheme();
    const std::vector<Item> items { leaf ("Plain", 1), leaf ("Ticked", 2, true, true), separator(),
                                    leaf ("Off", 4, false), leaf ("Off ticked", 5, false, true),
                                    leaf ("Hover ticked", 6, true, true) };

    struct Case
    {
        const char* what;
        int hovered;
        int row;
        juce::Colour fill;
    };

    // The hover colour is painted over the panel's fill, so the expected value is the blend of the
    // two. This holds for an opaque hover colour as well as for a translucent one.
    const auto hoverOverBg = theme.bg.overlaidWith (theme.hoverBg);
    const Case cases[] = {
        { "plain", -1, 0, theme.bg },
        { "hovered", 0, 0, hoverOverBg },
        { "ticked leaf", -1, 1, theme.selectedBg },
        { "hovered ticked leaf", 5, 5, juce::Colour (0xff2a90ffu) },
        { "disabled, hovered", 3, 3, theme.bg },
        { "disabled ticked leaf", -1, 4, theme.selectedBg },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh menu, so no hover is carried over from the case before.
        auto& menu = open (items);
        Access access (menu);

        if (c.hovered >= 0)
            moveTo (rowCentre (menu, c.hovered));

        // Paints the menu into an image at scale 1, so a menu coordinate is also the image's pixel
        // coordinate.
        const auto image = menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f);
        const auto row = access.rowBounds (c.row);
        const auto probe = Point<int> (row.getRight() - 4, row.getCentreY()); // clear of the label

        EXPECT_TRUE (near (image.getPixelAt (probe.x, probe.y), c.fill))
            << c.what << ": " << hex (image.getPixelAt (probe.x, probe.y)) << " instead of " << hex (c.fill);
        menu.dismiss();
    }

    auto& menu = open (items);
    Access access (menu);
    const auto image = menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f);
    // Leaves out the check column on the left, so that a tick mark is not taken for the label's
    // ink.
    const auto labelArea = [&] (int row) { return access.rowBounds (row).withTrimmedLeft (14).withTrimmedRight (8); };

    EXPECT_LT (darkestInk (image, labelArea (0)), 0x60) << "enabled labels in the text colour";
    // A disabled label is held between two bounds: the first fails if it is drawn in the darker
    // enabled colour, the second if it is not drawn at all, because the bare fill is lighter than
    // 0xc0.
    EXPECT_GE (darkestInk (image, labelArea (3)), 0x9e - 4) << "disabled labels never darker than the disabled colour";
    EXPECT_LT (darkestInk (image, labelArea (3)), 0xc0) << "but drawn";
    EXPECT_TRUE (near (image.getPixelAt (150, access.rowBounds (2).getY() + 4), theme.border)) << "separator rule";
    EXPECT_TRUE (near (image.getPixelAt (150, access.rowBounds (2).getY() + 2), theme.bg));

    // A faint shadow around the visible panel, fading to nothing at the ring's outer corner.
    const auto panel = access.panelBounds().reduced (16);
    // getBottom() is one past the panel's last row of pixels, so this pixel shows the shadow and
    // nothing of the panel.
    const auto below = image.getPixelAt (panel.getCentreX(), panel.getBottom());
    EXPECT_GT (below.getAlpha(), 0);
    EXPECT_LT (below.getAlpha(), 80);
    EXPECT_EQ (image.getPixelAt (84, 86).getAlpha(), 0);
    EXPECT_TRUE (near (image.getPixelAt (panel.getCentreX(), panel.getY() + 2), theme.bg)) << "panel fill inside the outline";
    EXPECT_TRUE (near (image.getPixelAt (panel.getCentreX(), panel.getY()), theme.border)) << "outline";
}

TEST_F (DropdownMenuTest, ScrollbarThumbDarkensWhileHovered)
{
    auto& menu = open (manyItems (20), { 100, 100 }, [] (DropdownMenu& m) { m.maxHeight = 100; });

    // The thumb's right edge is 2 pixels inside the visible panel's (200): 6 wide, 8 when hovered.
    const auto thumbColour = [&] {
        // Painted anew at each call, so the same lambda shows the colour before and after the
        // hover. At offset 0 the thumb spans x 192 to 198 and y 106 to about 127, which contains
        // this point at both widths.
        const auto image = menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f);
        return image.getPixelAt (195, 112);
    };

    EXPECT_TRUE (near (thumbColour(), juce::Colour (0xff8a8aa6u))) << hex (thumbColour());
    moveTo ({ 195, 112 });
    EXPECT_TRUE (near (thumbColour(), juce::Colour (0xff4a4a6au))) << hex (thumbColour());

    // No thumb on a menu that fits.
    menu.dismiss();
    auto& fits = open (threeItems());
    const auto image = fits.createComponentSnapshot (fits.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (near (image.getPixelAt (195, 112), DropdownMenu::getSharedTheme().bg));
}

TEST_F (DropdownMenuTest, AllModeHeaderIsDrawnInHalfStrengthText)
{
    auto& menu = open (
        threeItems(), { 100, 100 }, [] (DropdownMenu& m) { m.allModeLabel = "ALL LANES"; }, 1.0f, true);
    const auto image = menu.createComponentSnapshot (menu.getLocalBounds(), true, 1.0f);
    // Index -1 addresses the header row, which lies above row 0.
    const auto header = Access (menu).rowBounds (-1);
    const int ink = darkestInk (image, header);

    // 1d1d1f at alpha 0x80 over d4d4d4 is about 0x78 at its darkest.
    EXPECT_LT (ink, 0xa0);
    EXPECT_GT (ink, 0x60);
}

namespace
{
// A plain background of a known colour, so that the blended shadow can be worked out exactly.
struct Backdrop final : juce::Component
{
    explicit Backdrop (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};
} // namespace

TEST_F (DropdownMenuTest, ShadowMatchesItsRingsOverAnyBackground)
{
    // The shadow is S rings: ring i is the visible panel grown by i, one pixel down, corner radius
    // R + i, black at alpha round(0.04 (1 - i/S)² x 255), drawn from the outermost in, then the
    // panel. Drawn that way here, it must give the menu's pixels outside the panel and, through a
    // translucent panel, in its padding too.
    for (const float scale : { 1.0f, 1.5f })
    {
        for (const auto panelColour : { juce::Colour (0xffd4d4d4u), juce::Colour (0x80d4d4d4u) })
        {
            for (const auto backdropColour : { juce::Colours::transparentBlack, juce::Colour (0xff808890u), juce::Colours::white })
            {
                const auto what = "scale " + std::to_string (scale) + ", panel " + hex (panelColour) + " over " + hex (backdropColour);
                DropdownMenu::getSharedTheme().bg = panelColour;
                // Lives for one round only. It is sent to the back so that the menu is drawn over
                // it, and it is taken out of the window once the menu is dismissed.
                Backdrop backdrop (backdropColour);
                backdrop.setBounds (window.getLocalBounds());
                window.addAndMakeVisible (backdrop);
                backdrop.toBack();

                auto& menu = open (manyItems (12), { 100, 100 }, {}, scale);
                const auto box = Access (menu).panelBounds();
                // Ring width and corner radius are rounded to whole pixels after scaling: 16 and 6
                // at scale 1, 24 and 9 at 1.5.
                const int S = juce::roundToInt (16.0f * scale), R = juce::roundToInt (6.0f * scale);
                const auto panel = box.reduced (S);
                // Taken from the window and not from the menu, so that the backdrop is part of the
                // blend.
                const auto drawn = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);

                juce::Image expected (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
                {
                    juce::Graphics g (expected);
                    g.fillAll (backdropColour);

                    // The rings are filled shapes that lie on top of each other, so the shadow
                    // adds up and gets darker towards the panel.
                    for (int i = S; i >= 1; --i)
                    {
                        // The fraction falls to 0 at the outermost ring. At scale 1, i = 16 gives
                        // alpha 0, i = 12 gives 0.04 x 0.25² x 255 = 0.64, rounded to 1, and i = 1
                        // gives 9. The rounding is done ring by ring, so blending one combined
                        // alpha would not give the same pixels.
                        const float fraction = 1.0f - (float) i / (float) S;
                        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) juce::roundToInt (0.04f * fraction * fraction * 255.0f)));
                        g.fillRoundedRectangle (panel.toFloat().expanded ((float) i).translated (0, 1), (float) (R + i));
                    }

                    // The rings also fill the area beneath the panel. An opaque panel hides them
                    // there, while one with alpha 0x80 lets them darken it.
                    g.setColour (panelColour);
                    g.fillRoundedRectangle (panel.toFloat(), (float) R);
                }

                // Outside the panel, and the left padding (clear of the outline and the rows).
                const auto leftPadding = Rectangle<int> (panel.getX() + 2, panel.getY() + 2 * R, 2, panel.getHeight() - 4 * R);
                // Pixels are compared exactly, without a tolerance. The second count guards
                // against an empty success: if the expected image had no shadow, both images could
                // match as plain backdrop.
                int differing = 0, shadowed = 0;

                for (int y = box.getY(); y < box.getBottom(); ++y)
                    for (int x = box.getX(); x < box.getRight(); ++x)
                        if (! panel.contains (x, y) || leftPadding.contains (x, y))
                        {
                            differing += drawn.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
                            shadowed += expected.getPixelAt (x, y) != backdropColour ? 1 : 0;
                        }

                EXPECT_EQ (differing, 0) << what;
                EXPECT_GT (shadowed, 2 * (panel.getWidth() + panel.getHeight())) << what << ": the rings do show";

                menu.dismiss();
                window.removeChildComponent (&backdrop);
            }
        }
    }
}
