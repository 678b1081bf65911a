/*
 * Opens, draws and runs a popup menu whose rows can open nested menus of the same class. showAt
 * copies the rows, turns the theme's lengths into scaled pixels, places the box and, for a root
 * menu, enters modal state. Layout, hit testing and painting then share panelBounds (the box with
 * its shadow margin), scrollOffset and visibleHeight, so these must agree before a repaint. Mouse
 * events and a polling timer both feed handleItemHover, which either switches rows at once or
 * waits while the pointer heads for an open submenu. A choice made at any depth goes through
 * selectItemAt to the root, which is dismissed before its callback runs.
 */
#include "ui/DropdownMenu.h"

#include "ui/PointerState.h"

namespace
{
// About 62 polls a second, used for press-drag-release, the delayed submenu switch and watching
// Shift.
constexpr int timerIntervalMs = 16;

// computePanelWidth measures this string and paint draws it, so a change to the prefix or its two
// spaces keeps the width and the drawing in step.
juce::String labelOf (const DropdownMenu::Item& item)
{
    return item.symbol.isNotEmpty() ? item.symbol + "  " + item.text : item.text;
}

// A ticked row that has a submenu does not count: it is painted as a plain row with a chevron,
// without the tick or the selected colours.
bool isTickedLeaf (const DropdownMenu::Item& item)
{
    return item.ticked && item.subItems.empty();
}

// A null typeface falls back to the framework's default font at the same height, so a menu can be
// measured and drawn before the theme has typefaces.
juce::Font makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    return typeface != nullptr ? juce::Font (typeface).withHeight (height) : juce::Font (height);
}

/** Inside or on the edge of the triangle a, b, c (either winding). */
bool triangleContains (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> p)
{
    // Cross product: its sign tells on which side of the line from-to the point q lies, and it is
    // 0 on the line itself.
    auto side = [] (juce::Point<float> from, juce::Point<float> to, juce::Point<float> q) {
        return (to.x - from.x) * (q.y - from.y) - (to.y - from.y) * (q.x - from.x);
    };

    // The point is outside when the signs are mixed. For a (0,0), b (10,0), c (0,10), the point
    // (2,2) gives 20, 60, 20 and is inside; (12,2) gives 20, -40, 120 and is outside. Zeros count
    // for neither side, which is why edges and corners are inside.
    const auto d1 = side (a, b, p), d2 = side (b, c, p), d3 = side (c, a, p);
    const bool anyNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool anyPositive = d1 > 0 || d2 > 0 || d3 > 0;
    return ! (anyNegative && anyPositive);
}

// The strength falls with the square of the distance from the panel, from just under 4% to 0 at
// the outermost ring. With 10 rings, ring 1 gives 0.04 x 0.81 x 255, rounded to 8. rings must not
// be 0; drawShadow's loop does not run in that case.
juce::uint8 ringAlpha (int i, int rings)
{
    const float fraction = 1.0f - (float) i / (float) rings;
    return (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, 0.04f * fraction * fraction) * 255.0f);
}

/** A soft shadow around the panel: rings of faint black, one pixel lower than centred, darker
    towards the panel. Filling every ring as one rounded shape would blend all of them over the
    whole panel (most of a tall menu's first paint). An opaque panel hides what lies under it, so
    each ring is filled as its four rounded corners and the plain bands it adds outside the panel
    between them: the same blends, pixel for pixel, without the hidden part. (Not by clipping a
    whole ring to the corners: the software renderer blends the last pixel before a clip edge
    differently.) */
void drawShadow (juce::Graphics& g, juce::Rectangle<int> panel, int rings, int cornerRadius, bool panelIsOpaque)
{
    for (int i = rings; i >= 1; --i)
    {
        const auto alpha = ringAlpha (i, rings);

        // The outer rings round to nothing: of 10 rings, numbers 10, 9 and 8 have alpha 0 and cost
        // no drawing.
        if (alpha == 0)
            continue;

        g.setColour (juce::Colours::black.withAlpha (alpha));
        const auto ring = panel.expanded (i).translated (0, 1);
        const int radius = cornerRadius + i;
        const int corner = 2 * radius; // a piece that holds one rounded corner whole

        // A see-through panel shows the shadow beneath it, so the whole ring is needed. A ring too
        // small for two corner pieces side by side is also filled whole, since overlapping pieces
        // would blend twice.
        if (! panelIsOpaque || ring.getWidth() < 2 * corner || ring.getHeight() < 2 * corner)
        {
            g.fillRoundedRectangle (ring.toFloat(), (float) radius);
            continue;
        }

        const auto r = (float) radius;
        const auto c = (float) corner;
        const auto left = (float) ring.getX(), top = (float) ring.getY();
        const auto right = (float) (ring.getRight() - corner), bottom = (float) (ring.getBottom() - corner);
        // One row per piece, in the order top left, top right, bottom left, bottom right, matching
        // origins; the one true flag rounds the piece's outward corner and leaves the other three
        // square.
        const bool roundedCorners[4][4] = { { true, false, false, false }, { false, true, false, false }, { false, false, true, false }, { false, false, false, true } };
        const juce::Point<float> origins[4] = { { left, top }, { right, top }, { left, bottom }, { right, bottom } };

        for (int k = 0; k < 4; ++k)
        {
            juce::Path piece;
            piece.addRoundedRectangle (origins[k].x, origins[k].y, c, c, r, r,
                                       roundedCorners[k][0], roundedCorners[k][1], roundedCorners[k][2], roundedCorners[k][3]);
            g.fillPath (piece);
        }

        // The bands run between the corner pieces and stop at the panel's edge. As the ring sits
        // one pixel low, ring 3 adds 2 pixels above the panel, 4 below and 3 at either side.
        const int bandWidth = ring.getWidth() - 2 * corner, bandHeight = ring.getHeight() - 2 * corner;
        g.fillRect (ring.getX() + corner, ring.getY(), bandWidth, panel.getY() - ring.getY());
        g.fillRect (ring.getX() + corner, panel.getBottom(), bandWidth, ring.getBottom() - panel.getBottom());
        g.fillRect (ring.getX(), ring.getY() + corner, panel.getX() - ring.getX(), bandHeight);
        g.fillRect (panel.getRight(), ring.getY() + corner, ring.getRight() - panel.getRight(), bandHeight);
    }
}
} // namespace

//==============================================================================
DropdownMenu::Theme& DropdownMenu::getSharedTheme()
{
    // One theme serves every menu, and callers get a reference to change it in place. An open menu
    // keeps the lengths it scaled in showAt, but paint reads colours and fonts afresh.
    static Theme theme;
    return theme;
}

DropdownMenu::DropdownMenu() = default;

DropdownMenu::~DropdownMenu()
{
    // The submenu is closed while this object is still whole, because a submenu reaches its parent
    // through a raw pointer.
    closeSubmenu();
    removeKeyListener (this);
}

//==============================================================================
void DropdownMenu::showAt (juce::Point<int> position, const std::vector<Item>& newItems, float newScale,
                           bool startInAllMode, juce::Component* parent)
{
    // The rows are copied, so the caller's list may go away afterwards. showSubmenu relies on this
    // when it passes a reference into its own rows.
    items = newItems;
    scale = newScale;
    parentComponent = parent;
    hoveredIndex = -1;
    submenuIndex = -1;
    scrollOffset = 0;
    allMode = false;

    const auto& theme = getSharedTheme();
    const auto scaled = [this] (int length) { return juce::roundToInt ((float) length * scale); };
    // Each length is rounded once here and reused for layout, hit testing and painting, so the
    // three cannot drift apart by a pixel at fractional scales.
    itemHeight = scaled (theme.itemHeight);
    separatorHeight = scaled (theme.separatorHeight);
    headerHeight = scaled (theme.headerHeight);
    padding = scaled (theme.padding);
    leftPad = scaled (theme.leftPad);
    cornerRadius = scaled (theme.cornerRadius);
    shadowMargin = scaled (theme.shadowMargin);

    const int S = shadowMargin, P = padding;
    const int panelWidth = computePanelWidth (items, scale, minWidth);
    // viewportLimit compares with contentHeight, so contentHeight has to be computed first.
    contentHeight = computeContentHeight();
    visibleHeight = viewportLimit();

    const int boxWidth = panelWidth + 2 * S;
    int boxHeight = visibleHeight + 2 * S + 2 * P;
    const int gap = juce::roundToInt (yOffset * scale);

    setOpaque (false);

    if (isSubmenu)
    {
        // Submenus live inside the root menu, which covers the whole parent.
        auto& root = getRootMenu();
        // position is in screen coordinates. Subtracting the shadow margin puts the visible panel,
        // not its shadow, at that point. The outer jmax comes last, so a box larger than the root
        // keeps its left and top edges in view.
        const auto local = root.getLocalPoint (nullptr, position);
        const int x = juce::jmax (0, juce::jmin (local.x - S, root.getWidth() - boxWidth));
        const int y = juce::jmax (0, juce::jmin (local.y - S + gap, root.getHeight() - boxHeight));
        setBounds (x, y, boxWidth, boxHeight);
        panelBounds = { 0, 0, boxWidth, boxHeight };
        root.addAndMakeVisible (this);
    }
    else if (parent != nullptr)
    {
        const auto local = parent->getLocalPoint (nullptr, position);
        const int margin = rightMargin >= 0 ? juce::roundToInt ((float) rightMargin * scale) : S;
        // The visible panel's right edge stays at least margin pixels inside the parent. A
        // negative rightMargin means the shadow's width, which keeps the whole box inside.
        const int x = juce::jmax (0, juce::jmin (local.x - S, parent->getWidth() - boxWidth + S - margin));
        // Opening upwards puts the visible bottom edge gap pixels above the position; opening
        // downwards puts the visible top edge gap pixels below it.
        int y = openUpwards ? local.y - gap - boxHeight + S
                            : local.y + gap - S;

        const int parentHeight = parent->getHeight();

        if (! openUpwards && y + boxHeight > parentHeight)
        {
            // A menu that would pass the bottom is first shortened, though not below three rows.
            // With parent height 400, y 300, margin 10, padding 4 and rows of 20, room is 72 and
            // the box ends at 400. At y 340 only 32 would be left, so room is 60.
            const int room = juce::jmax (parentHeight - y - 2 * S - 2 * P, 3 * itemHeight);

            if (room < visibleHeight)
            {
                visibleHeight = room;
                boxHeight = visibleHeight + 2 * S + 2 * P;
            }
        }

        // Whatever still sticks out is moved up: the box of 88 at y 340 from the case above goes
        // to 312. The next step keeps the top in view if the box is taller than the parent.
        if (y + boxHeight > parentHeight)
            y = parentHeight - boxHeight;

        y = juce::jmax (y, 0);
        panelBounds = { x, y, boxWidth, boxHeight };

        // The component covers the parent so that submenus have room as its children; panelBounds
        // alone marks where the menu is drawn, and hitTest leaves the rest free.
        setBounds (parent->getLocalBounds());
        parent->addAndMakeVisible (this);
        toFront (false);
    }
    else
    {
        const int y = openUpwards ? position.y + S - gap - boxHeight
                                  : position.y - S + gap;
        setBounds (position.x - S, y, boxWidth, boxHeight);
        panelBounds = { 0, 0, boxWidth, boxHeight };
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    setWantsKeyboardFocus (true);
    addKeyListener (this);

    // The last argument makes the framework delete the menu once its modal state ends, so a root
    // menu must be created with new and not be owned elsewhere. Submenus are owned by their parent
    // menu and get input as children of the modal root.
    if (! isSubmenu)
        enterModalState (true, nullptr, true);

    if (isShowing() || isOnDesktop()) // a menu inside a parent that is not on screen (tests) has no focus to take
        grabKeyboardFocus();

    // Has to follow the placement, since setAllMode resizes panelBounds from the edge the menu is
    // anchored to.
    if (allModeLabel.isNotEmpty() && startInAllMode)
        setAllMode (true);

    if (! isSubmenu)
    {
        // Opened from a press that is still held: releasing over an item chooses it.
        if (PointerState::getModifiers().isLeftButtonDown())
            tracking = buttonWasDown = true;

        if (tracking || allModeLabel.isNotEmpty())
            startTimer (timerIntervalMs);
    }
}

// Closes this menu and its submenus without calling onSelect.
void DropdownMenu::dismiss()
{
    if (dismissed)
        return;

    // Set before anything else: hiding the menu and ending the modal state can take the focus
    // away, and focusLost would then call back into this method.
    dismissed = true;
    tracking = false;
    submenuPending = false;
    pendingIndex = -1;
    stopTimer();
    closeSubmenu();
    removeKeyListener (this);

    // Ending the modal state also schedules the root's deletion, which happens later from the
    // message loop, so the steps below can still use the object.
    if (! isSubmenu && isCurrentlyModal (false))
        exitModalState (0);

    setVisible (false);

    if (isOnDesktop())
        removeFromDesktop();
}

//==============================================================================
int DropdownMenu::computePanelWidth (const std::vector<Item>& list, float s, int minimumWidth)
{
    // Works from the arguments and the shared theme, not from a shown menu, so showSubmenu can
    // learn a child's width before placing it. The shadow is not included.
    const auto& theme = getSharedTheme();
    const auto regular = makeFont (theme.regularTypeface, theme.fontSize * s);
    const auto bold = theme.boldTypeface != nullptr ? makeFont (theme.boldTypeface, theme.fontSize * s) : regular;
    const int margins = juce::roundToInt (16.0f * s) + juce::roundToInt ((float) theme.leftPad * s);
    const int chevron = juce::roundToInt (12.0f * s);

    int width = juce::jmax (juce::roundToInt (100.0f * s), juce::roundToInt ((float) minimumWidth * s));

    for (const auto& item : list)
    {
        if (item.isSeparator)
            continue;

        const auto& font = item.bold ? bold : regular;
        // At scale 1 with a leftPad of 20, a 90 pixel label needs 90 + 16 + 20 = 126, or 138 with
        // a chevron. The widest row wins, and the result is at least 100 or minimumWidth,
        // whichever is larger.
        const int itemWidth = juce::roundToInt (font.getStringWidthFloat (labelOf (item))) + margins
                              + (item.subItems.empty() ? 0 : chevron);
        width = juce::jmax (width, itemWidth);
    }

    return width;
}

int DropdownMenu::computeContentHeight() const
{
    // The header row counts only in all mode; the padding above and below is left out and added by
    // the callers.
    int height = allMode ? headerHeight : 0;

    for (const auto& item : items)
        height += item.isSeparator ? separatorHeight : itemHeight;

    return height;
}

int DropdownMenu::viewportLimit() const
{
    const int limit = juce::roundToInt ((float) maxHeight * scale);
    // A maxHeight of 0 or less means no limit.
    return maxHeight > 0 && limit < contentHeight ? limit : contentHeight;
}

void DropdownMenu::setAllMode (bool on)
{
    // Both the timer and key changes call this repeatedly, so an unchanged mode must return before
    // any layout or repaint.
    if (allModeLabel.isEmpty() || on == allMode)
        return;

    allMode = on;
    contentHeight = computeContentHeight();
    visibleHeight = viewportLimit();

    const int height = visibleHeight + 2 * shadowMargin + 2 * padding;

    const auto before = panelBounds;

    // The edge next to the opening position stays put: an upward menu grows at its top, a downward
    // one at its bottom.
    if (openUpwards)
        panelBounds = panelBounds.withTop (panelBounds.getBottom() - height);
    else
        panelBounds.setHeight (height);

    scrollOffset = juce::jlimit (0, maxScrollOffset(), scrollOffset);
    // The union covers the old area too, so a panel that shrinks leaves no remains behind.
    repaint (before.getUnion (panelBounds));
}

//==============================================================================
juce::Rectangle<int> DropdownMenu::getViewport() const
{
    const int S = shadowMargin;
    // The area rows scroll in. It takes off the padding only vertically, so separators and the
    // scrollbar can use the panel's full width.
    return { panelBounds.getX() + S, panelBounds.getY() + S + padding, panelBounds.getWidth() - 2 * S, visibleHeight };
}

// A negative index stands for the header row; otherwise index must be below items.size(). The
// result moves with scrollOffset and may lie outside the viewport.
juce::Rectangle<int> DropdownMenu::getRowBounds (int index) const
{
    const int S = shadowMargin, P = padding;
    int top = panelBounds.getY() + S + P - scrollOffset;
    int height = headerHeight;

    if (index >= 0)
    {
        top += allMode ? headerHeight : 0;

        for (int i = 0; i < index; ++i)
            top += items[(size_t) i].isSeparator ? separatorHeight : itemHeight;

        height = items[(size_t) index].isSeparator ? separatorHeight : itemHeight;
    }

    return { panelBounds.getX() + S + P, top, panelBounds.getWidth() - 2 * S - 2 * P, height };
}

juce::Rectangle<float> DropdownMenu::getScrollbarBand() const
{
    const auto viewport = getViewport().toFloat();
    // The band is wider than the drawn thumb so it is easy to grab: at scale 1 with the visible
    // edge at 200 it spans 187 to 203.
    const float visibleRight = (float) (panelBounds.getRight() - shadowMargin);
    const float left = visibleRight - 13.0f * scale;
    return { left, viewport.getY(), visibleRight + 3.0f * scale - left, viewport.getHeight() };
}

bool DropdownMenu::isOnScrollbar (juce::Point<float> p) const
{
    return contentScrolls() && getScrollbarBand().contains (p);
}

float DropdownMenu::getThumbHeight() const
{
    // The thumb takes the share of the track that is visible: 200 of 800 pixels gives 200 x 200 /
    // 800 = 50. The lower limit keeps it large enough to grab in long menus.
    return juce::jmax ((float) visibleHeight * (float) visibleHeight / (float) contentHeight, 20.0f * scale);
}

// Gives -1 for the scrollbar, separators, the header and empty space. Disabled rows do return
// their index, and selectItemAt refuses them.
int DropdownMenu::itemAtPoint (juce::Point<float> p) const
{
    if (isOnScrollbar (p))
        return -1;

    const auto viewport = getViewport();
    const int S = shadowMargin, P = padding;
    const int rowX = panelBounds.getX() + S + P;
    const int rowWidth = panelBounds.getWidth() - 2 * S - 2 * P;
    int top = panelBounds.getY() + S + P - scrollOffset + (allMode ? headerHeight : 0);

    for (int i = 0; i < (int) items.size(); ++i)
    {
        const auto& item = items[(size_t) i];
        const int height = item.isSeparator ? separatorHeight : itemHeight;

        // Rows scrolled completely out of the viewport are ruled out first, since their rectangles
        // still exist above or below it.
        if (! item.isSeparator && top < viewport.getBottom() && top + itemHeight > viewport.getY()
            && juce::Rectangle<int> (rowX, top, rowWidth, itemHeight).toFloat().contains (p))
            return i;

        top += height;
    }

    return -1;
}

//==============================================================================
DropdownMenu& DropdownMenu::getRootMenu()
{
    auto* root = this;

    while (root->parentMenu != nullptr)
        root = root->parentMenu;

    return *root;
}

juce::Point<float> DropdownMenu::getPointerPosition() const
{
    return getLocalPoint (nullptr, PointerState::getScreenPosition());
}

bool DropdownMenu::submenuIsVisible() const
{
    return submenu != nullptr && submenu->isVisible();
}

void DropdownMenu::stopTimerUnlessNeeded()
{
    // The timer has three users: following a held button, a delayed submenu switch and watching
    // Shift. Clear the flag that ended before calling this.
    if (! tracking && ! submenuPending && allModeLabel.isEmpty())
        stopTimer();
}

void DropdownMenu::cancelPendingSwitch()
{
    submenuPending = false;
    pendingIndex = -1;
    stopTimerUnlessNeeded();
}

bool DropdownMenu::isHeadingForSubmenu (juce::Point<float> p) const
{
    if (! submenuIsVisible())
        return false;

    // The triangle from where the pointer last was to the submenu's nearer visible edge, spanning
    // the submenu's box: a pointer inside it is on its way to the submenu.
    const auto box = getLocalArea (submenu.get(), submenu->getLocalBounds()).toFloat();
    const float left = box.getX() + (float) shadowMargin;
    const float right = box.getRight() - (float) shadowMargin;
    // With the pointer last at (100,50) and a submenu whose visible left edge is at 200 and whose
    // box runs from y 40 to 200, (150,80) is inside the triangle, while (105,80) is too steep and
    // is not.
    const float edgeX = std::abs (left - lastMousePos.x) <= std::abs (right - lastMousePos.x) ? left : right;

    return triangleContains (lastMousePos, { edgeX, box.getY() }, { edgeX, box.getBottom() }, p);
}

void DropdownMenu::handleItemHover (int index)
{
    // Moving diagonally to the submenu crosses other rows. Switching at once would close the
    // submenu under way, so the new row is only remembered and timerCallback decides. Crossing
    // further rows replaces pendingIndex but keeps the running timer.
    if (submenuIsVisible() && submenuIndex >= 0 && submenuIndex != index)
    {
        if (isHeadingForSubmenu (getPointerPosition().roundToInt().toFloat()))
        {
            pendingIndex = index;

            if (! submenuPending)
            {
                submenuPending = true;
                startTimer (timerIntervalMs);
            }

            return;
        }
    }

    cancelPendingSwitch();
    applyHover (index);
}

void DropdownMenu::setHoveredIndex (int index)
{
    if (index == hoveredIndex)
        return;

    // Only the two rows change: the menu covers its whole parent, which must not repaint with it.
    for (const int row : { hoveredIndex, index })
        if (juce::isPositiveAndBelow (row, (int) items.size()))
            repaint (getRowBounds (row));

    hoveredIndex = index;
}

void DropdownMenu::repaintPanel()
{
    repaint (panelBounds.reduced (shadowMargin));
}

void DropdownMenu::applyHover (int index)
{
    setHoveredIndex (index);

    if (juce::isPositiveAndBelow (index, (int) items.size()) && ! items[(size_t) index].subItems.empty())
        showSubmenu (index);
    else
        closeSubmenu();
}

void DropdownMenu::showSubmenu (int index)
{
    // The pointer is still on the row whose submenu is open; rebuilding it would lose its hover
    // and scroll state.
    if (index == submenuIndex)
        return;

    closeSubmenu();

    if (! juce::isPositiveAndBelow (index, (int) items.size()) || items[(size_t) index].subItems.empty())
        return;

    const auto& subItems = items[(size_t) index].subItems;

    // Stored in the member before showAt, because showing it takes the keyboard focus and the
    // root's focusLost looks through this chain to see that the focus stayed within the menu.
    submenu = std::make_unique<DropdownMenu>();
    submenu->isSubmenu = true;
    submenu->parentMenu = this;
    submenu->minWidth = minWidth;
    submenu->maxHeight = maxHeight;
    submenuIndex = index;

    const int childWidth = computePanelWidth (subItems, scale, minWidth);
    // showAt places the visible panel at this point, so the two panels meet edge to edge without
    // their shadows between them.
    juce::Point<int> anchor { panelBounds.getRight() - shadowMargin, getRowBounds (index).getY() };

    // Open to the left when the submenu would pass the right edge of the root menu's area.
    if (localPointToGlobal (anchor).x + childWidth > getRootMenu().getScreenBounds().getRight())
        anchor.x = panelBounds.getX() + shadowMargin - childWidth;

    submenu->showAt (localPointToGlobal (anchor), subItems, scale, false, parentComponent);
}

void DropdownMenu::closeSubmenu()
{
    if (submenu != nullptr)
    {
        submenu->dismiss();
        submenu.reset();
    }

    // Cleared even without a submenu, or showSubmenu would take the same row for already open and
    // do nothing.
    submenuIndex = -1;
}

void DropdownMenu::selectItemAt (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) items.size()))
        return;

    const auto& item = items[(size_t) index];

    if (item.isSeparator || ! item.enabled || ! item.subItems.empty())
        return;

    // Copied out because item lives in this menu's rows, which may be gone after the dismissal.
    const int id = item.id;
    const bool chosenInAllMode = allMode;
    auto& root = getRootMenu();
    // Taken from the root, where onSelect is set, and cleared there so that a choice is reported
    // once. The callback runs when the menu is already off the screen.
    auto callback = std::move (root.onSelect);
    root.onSelect = nullptr;

    // Dismissing the root deletes its submenus, this one perhaps included: only locals from here.
    root.dismiss();

    if (callback)
        callback (id, chosenInAllMode);
}

//==============================================================================
void DropdownMenu::mouseMove (const juce::MouseEvent& e)
{
    const bool onScrollbar = isOnScrollbar (e.position);

    // The thumb is drawn wider while the pointer is on the band, so a repaint is needed only when
    // that changes.
    if (onScrollbar != scrollbarHovered)
    {
        scrollbarHovered = onScrollbar;
        repaintPanel();
    }

    const int index = itemAtPoint (e.position);

    if (index != hoveredIndex)
        handleItemHover (index);

    // Updated last: handleItemHover needs the previous position as the tip of the triangle towards
    // the submenu.
    lastMousePos = e.position;
}

void DropdownMenu::mouseExit (const juce::MouseEvent&)
{
    cancelPendingSwitch();

    // Leaving this menu for its submenu keeps the parent row lit, to show which row the submenu
    // belongs to.
    if (! submenuIsVisible())
        setHoveredIndex (-1);
}

void DropdownMenu::mouseDown (const juce::MouseEvent& e)
{
    // panelBounds includes the shadow, so a press on the shadow does not close the menu. Rows are
    // chosen on release, in mouseUp.
    if (! panelBounds.toFloat().contains (e.position))
    {
        if (! isSubmenu)
            dismiss();

        return;
    }

    if (isOnScrollbar (e.position))
    {
        draggingScrollbar = true;
        dragStartY = e.position.y;
        dragStartOffset = scrollOffset;
        repaintPanel();
    }
}

void DropdownMenu::mouseDrag (const juce::MouseEvent& e)
{
    if (! draggingScrollbar)
        return;

    const float track = (float) visibleHeight - getThumbHeight();

    if (track > 0.0f)
    {
        // Scales pointer travel to content travel. With 800 pixels of content, 200 visible and a
        // thumb of 50, the track is 150, so dragging 30 scrolls 600 x 30 / 150 = 120. Measuring
        // from the press keeps rounding errors from adding up.
        const auto moved = (float) (contentHeight - visibleHeight) * (e.position.y - dragStartY) / track;
        scrollOffset = juce::jlimit (0, maxScrollOffset(), dragStartOffset + juce::roundToInt (moved));
        repaintPanel();
    }
}

void DropdownMenu::mouseUp (const juce::MouseEvent& e)
{
    // The release that ends a scrollbar drag must not choose the row it happens to be over.
    if (draggingScrollbar)
    {
        draggingScrollbar = false;
        repaintPanel();
        return;
    }

    selectItemAt (itemAtPoint (e.position));
}

void DropdownMenu::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    if (! contentScrolls())
        return;

    // A deltaY of 0.25 with rows of 24 moves 72 pixels, three rows; a positive delta scrolls back
    // towards the top.
    const int step = juce::roundToInt ((float) itemHeight * 12.0f * wheel.deltaY);
    scrollOffset = juce::jlimit (0, maxScrollOffset(), scrollOffset - step);
    repaintPanel();
}

bool DropdownMenu::hitTest (int x, int y)
{
    if (panelBounds.contains (x, y))
        return true;

    // Submenus (nested ones too) are children of the root: the root must let their clicks through.
    for (auto* menu = submenu.get(); menu != nullptr; menu = menu->submenu.get())
        if (menu->isVisible() && getLocalArea (menu, menu->getLocalBounds()).contains (x, y))
            return true;

    // A press elsewhere in the parent reaches the component below, which the modal state blocks;
    // the framework then calls inputAttemptWhenModal and the menu closes.
    return false;
}

void DropdownMenu::focusLost (FocusChangeType)
{
    if (isSubmenu || dismissed)
        return;

    if (auto* focused = getCurrentlyFocusedComponent())
        for (auto* menu = submenu.get(); menu != nullptr; menu = menu->submenu.get())
            if (focused == menu || menu->isParentOf (focused))
                return;

    dismiss();
}

void DropdownMenu::inputAttemptWhenModal()
{
    if (! isSubmenu)
        dismiss();
}

//==============================================================================
void DropdownMenu::timerCallback()
{
    const auto screen = PointerState::getScreenPosition();
    const auto modifiers = PointerState::getModifiers();

    // Press-drag-release: the press that opened the menu belongs to another component, so the
    // menu follows the held button by polling.
    if (tracking && ! isSubmenu)
    {
        const bool down = modifiers.isLeftButtonDown();
        const auto local = getLocalPoint (nullptr, screen);
        const int index = itemAtPoint (local);
        int subIndex = -1;
        bool insideSubmenu = false;

        if (submenuIsVisible())
        {
            subIndex = submenu->itemAtPoint (submenu->getLocalPoint (nullptr, screen));
            insideSubmenu = submenu->getScreenBounds().toFloat().contains (screen);
        }

        // Over the submenu the row that opened it stays lit. setHoveredIndex changes just the
        // highlight, so this path does not open a deeper submenu.
        if (subIndex >= 0 || insideSubmenu)
        {
            cancelPendingSwitch();

            setHoveredIndex (submenuIndex);

            if (subIndex >= 0)
                submenu->setHoveredIndex (subIndex);
        }
        else if (index != hoveredIndex)
        {
            handleItemHover (index);
        }

        lastMousePos = local;

        // The release is the change from down to up; showAt sets buttonWasDown so the first poll
        // can already see it. Releasing over no row passes -1, which chooses nothing and leaves
        // the menu open for ordinary clicks.
        if (! down && buttonWasDown)
        {
            tracking = false;

            if (subIndex >= 0)
                submenu->selectItemAt (subIndex);
            else
                selectItemAt (index);

            // A successful choice has dismissed the menu and stopped its timer already.
            if (! dismissed)
                stopTimerUnlessNeeded();

            return;
        }

        buttonWasDown = down;

        if (! down)
        {
            tracking = false;
            stopTimerUnlessNeeded();
            return;
        }
    }

    if (submenuPending)
    {
        // The pointer has arrived, so the remembered row is dropped and the submenu stays open.
        if (submenuIsVisible() && submenu->getScreenBounds().toFloat().contains (screen))
        {
            cancelPendingSwitch();
            lastMousePos = getLocalPoint (nullptr, screen);
            return;
        }

        // Rounded to whole pixels as in handleItemHover, so that a resting pointer compares equal
        // to the stored position.
        const auto p = getLocalPoint (nullptr, screen).roundToInt().toFloat();

        if (isHeadingForSubmenu (p))
        {
            // A pointer at rest stays at the triangle's apex: the switch waits until it moves.
            lastMousePos = p;
            return;
        }

        lastMousePos = p;
        // cancelPendingSwitch resets pendingIndex to -1, so the row is read first.
        const int index = pendingIndex;
        cancelPendingSwitch();
        applyHover (index);
    }

    if (allModeLabel.isNotEmpty())
        setAllMode (modifiers.isShiftDown());

    stopTimerUnlessNeeded();
}

bool DropdownMenu::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        // Escape closes the whole menu, not just the current level. When pressed in a submenu this
        // deletes it, so nothing here may use members afterwards.
        getRootMenu().dismiss();
        return true;
    }

    return false;
}

bool DropdownMenu::keyStateChanged (bool, juce::Component*)
{
    if (allModeLabel.isNotEmpty())
        setAllMode (PointerState::getModifiers().isShiftDown());

    // Returning false leaves the key change to other listeners.
    return false;
}

//==============================================================================
juce::Font DropdownMenu::getRegularFont() const
{
    const auto& theme = getSharedTheme();
    return makeFont (theme.regularTypeface, theme.fontSize * scale);
}

juce::Font DropdownMenu::getBoldFont() const
{
    const auto& theme = getSharedTheme();
    return theme.boldTypeface != nullptr ? makeFont (theme.boldTypeface, theme.fontSize * scale) : getRegularFont();
}

void DropdownMenu::paint (juce::Graphics& g)
{
    const auto& theme = getSharedTheme();
    const int S = shadowMargin, P = padding;
    const auto X = panelBounds.getX(), Y = panelBounds.getY(), Wb = panelBounds.getWidth(), Hb = panelBounds.getHeight();
    const juce::Rectangle<float> panel ((float) (X + S), (float) (Y + S), (float) (Wb - 2 * S), (float) (Hb - 2 * S));
    const auto radius = (float) cornerRadius;

    // Painted before the panel, which then covers the shadow's inner part.
    drawShadow (g, panel.toNearestIntEdges(), S, cornerRadius, theme.bg.isOpaque());

    g.setColour (theme.bg);
    g.fillRoundedRectangle (panel, radius);
    g.setColour (theme.border);
    // Moved in by half a pixel so the one pixel outline fills whole pixels and stays within the
    // panel.
    g.drawRoundedRectangle (panel.getX() + 0.5f, panel.getY() + 0.5f, juce::jmax (0.0f, panel.getWidth() - 1.0f),
                            juce::jmax (0.0f, panel.getHeight() - 1.0f), radius, 1.0f);

    const auto viewport = getViewport();
    const auto regular = getRegularFont();
    const auto bold = getBoldFont();
    const bool scrolls = contentScrolls();

    {
        juce::Graphics::ScopedSaveState clip (g);
        // Partly scrolled rows must not paint over the padding and border; the state is restored
        // before the scrollbar is drawn.
        g.reduceClipRegion (viewport);

        int top = Y + S + P - scrollOffset;

        if (allMode)
        {
            g.setFont (makeFont (theme.regularTypeface, theme.headerFontSize * scale));
            g.setColour (theme.text.withAlpha ((juce::uint8) 0x80));
            g.drawText (allModeLabel, X + S + juce::roundToInt (8.0f * scale), top, Wb - 2 * S - juce::roundToInt (16.0f * scale),
                        headerHeight, juce::Justification::centredLeft, false);
            top += headerHeight;
        }

        const int rowX = X + S + P;
        // Rows give up 10 scaled pixels on the right when the menu scrolls, so that fills and
        // chevrons stay clear of the thumb.
        const int rowWidth = Wb - 2 * S - 2 * P - (scrolls ? juce::roundToInt (10.0f * scale) : 0);
        const auto descentOffset = juce::roundToInt (regular.getDescent() / 2.0f);
        const int labelWidth = juce::jmax (0, juce::jmax (0, rowWidth - leftPad) - juce::roundToInt (8.0f * scale));

        for (int i = 0; i < (int) items.size(); ++i)
        {
            const auto& item = items[(size_t) i];
            const int height = item.isSeparator ? separatorHeight : itemHeight;
            const int rowTop = top;
            top += height;

            if (rowTop + height <= viewport.getY() || rowTop >= viewport.getBottom())
                continue;

            if (item.isSeparator)
            {
                g.setColour (theme.border);
                g.fillRect (X + S + juce::roundToInt (4.0f * scale), rowTop + separatorHeight / 2,
                            Wb - 2 * S - juce::roundToInt (8.0f * scale), 1);
                continue;
            }

            const bool tickedLeaf = isTickedLeaf (item);
            const bool hovered = i == hoveredIndex && item.enabled;
            auto labelColour = item.enabled ? theme.text : theme.disabledText;
            juce::Colour fill;

            // The tick takes precedence over hovering: a hovered ticked row gets a lighter
            // selected colour, not hoverBg. Plain rows keep the default transparent fill and skip
            // the drawing below.
            if (hovered && ! tickedLeaf)
            {
                fill = theme.hoverBg;
            }
            else if (tickedLeaf)
            {
                fill = hovered ? theme.selectedBg.brighter (0.2f) : theme.selectedBg;
                labelColour = theme.selectedText;
            }

            const juce::Rectangle<int> row (rowX, rowTop, rowWidth, itemHeight);

            if (! fill.isTransparent())
            {
                g.setColour (fill);
                g.fillRoundedRectangle (row.toFloat(), 4.0f * scale);
            }

            g.setColour (labelColour);

            if (tickedLeaf)
            {
                g.setFont (regular);
                g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93")), rowX, rowTop, leftPad, itemHeight,
                            juce::Justification::centred, false);
            }

            if (! item.subItems.empty())
            {
                const float ascent = regular.getAscent();
                const auto ax = (float) (rowX + rowWidth - juce::roundToInt (12.0f * scale));
                // The chevron is sized by the font, so it follows the scale: an ascent of 16 gives
                // arms reaching 4 pixels up and down and a tip 4.8 pixels to the right.
                const auto cy = (float) (rowTop + itemHeight / 2);
                juce::Path chevron;
                chevron.startNewSubPath (ax, cy - ascent / 4.0f);
                chevron.lineTo (ax + 0.3f * ascent, cy);
                chevron.lineTo (ax, cy + ascent / 4.0f);
                g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
            }

            g.setFont (item.bold ? bold : regular);
            g.drawText (labelOf (item), rowX + leftPad, rowTop + descentOffset, labelWidth, itemHeight,
                        juce::Justification::centredLeft, false);
        }
    }

    if (scrolls)
    {
        const float thumbHeight = getThumbHeight();
        // The inverse of the drag calculation: offset 300 of 600, with 200 visible and a thumb of
        // 50, puts the thumb 75 pixels below the top of the track. The divisor is above 0 because
        // this runs only for a scrolling menu.
        const float thumbTop = (float) (Y + S + P)
                               + (float) scrollOffset / (float) (contentHeight - visibleHeight) * ((float) visibleHeight - thumbHeight);
        const bool active = scrollbarHovered || draggingScrollbar;
        const float width = (active ? 8.0f : 6.0f) * scale;
        const float right = panel.getRight() - 2.0f * scale;

        g.setColour (juce::Colour (active ? 0xff4a4a6au : 0xff8a8aa6u));
        g.fillRoundedRectangle (right - width, thumbTop, width, thumbHeight, width * 0.5f);
    }
}
