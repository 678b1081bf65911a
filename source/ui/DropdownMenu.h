#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The window's popup menu: a themed panel with a soft shadow, ticked and disabled entries, text
    symbols, separators, nested submenus, a scrollbar when the list is taller than allowed and an
    optional all-mode header row that follows the Shift key.

    A root menu is created on the heap, configured through its public members and opened with
    showAt(); from then on the framework's modal manager owns it and deletes it some time after it
    is dismissed, so the caller keeps no pointer to it. The choice arrives once through onSelect,
    after the whole chain of menus has been dismissed. Each menu owns its open submenu.

    Every length of the shared Theme is in design pixels and is multiplied by the scale passed to
    showAt(). The pointer position, the mouse buttons and the modifier keys are polled through
    PointerState, so tests can drive hover intent, drag-release and the all mode without a real
    mouse. Message thread only. */
class DropdownMenu final : public juce::Component,
                           private juce::KeyListener,
                           private juce::Timer
{
public:
    //==============================================================================
    /** One entry; copied into the menu when it opens. */
    struct Item
    {
        juce::String text;
        juce::String symbol; // when not empty, drawn as symbol, two spaces, text
        int id = 0;          // what onSelect reports
        bool ticked = false; // a ticked leaf is drawn selected, with a check mark
        bool enabled = true;
        bool isSeparator = false;
        bool bold = false;          // the theme's bold typeface, when it has one
        std::vector<Item> subItems; // not empty: opens a submenu and cannot be chosen itself
    };

    /** The look of every menu of the process. Lengths are design pixels; colours ARGB. The design
        renderer overwrites the whole theme each time it loads the design (message thread). */
    struct Theme
    {
        juce::Colour bg { 0xffd4d4d4 };
        juce::Colour text { 0xff1d1d1f }; // the all-mode header uses it at alpha 0x80
        juce::Colour border { 0xffc2c1c1 };
        juce::Colour hoverBg { 0x59007aff };
        juce::Colour selectedBg { 0xff007aff };
        juce::Colour selectedText { 0xffffffff };
        juce::Colour disabledText { 0xff9e9e9e };
        float fontSize = 12.0f;
        float headerFontSize = 10.0f;
        int itemHeight = 24;
        int headerHeight = 18;
        int separatorHeight = 9;
        int padding = 4;  // above the first row, below the last, left and right of the rows
        int leftPad = 14; // the check-mark column
        int cornerRadius = 6;
        int shadowMargin = 16;               // the shadow ring around the panel
        juce::Typeface::Ptr regularTypeface; // null: the framework's default sans-serif
        juce::Typeface::Ptr boldTypeface;    // null: bold labels use the regular font
    };

    /** The one theme of the process, created with the defaults above on first use. */
    static Theme& getSharedTheme();

    //==============================================================================
    DropdownMenu();
    ~DropdownMenu() override;

    /** Receives the choice: the item's id and whether the menu it was chosen in was in all mode. */
    std::function<void (int id, bool allMode)> onSelect;

    int minWidth = 0;          // design pixels: least panel width
    int maxHeight = 0;         // design pixels: most viewport height; 0 or less means none
    float yOffset = 2.0f;      // design pixels between the anchor and the panel
    int rightMargin = -1;      // design pixels kept free at the parent's right; -1: the shadow margin
    juce::String allModeLabel; // the header row's text; empty means the menu has no all mode
    bool openUpwards = false;  // the panel opens above the anchor and grows upwards

    /** Lays the menu out and opens it. `position` is in screen coordinates: the visible panel's
        top-left corner goes there (its bottom-left corner when opening upwards), moved away by
        yOffset. `parent` is the component to show the menu in, or null for a desktop window.
        `startInAllMode` asks for the all mode from the start (whether Shift was down at the click).
        Message thread. */
    void showAt (juce::Point<int> position, const std::vector<Item>& items, float scale,
                 bool startInAllMode, juce::Component* parent);

    /** Closes this menu and its submenus; a root menu leaves the modal state. Message thread. */
    void dismiss();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void focusLost (FocusChangeType) override;
    void inputAttemptWhenModal() override;

    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;

private:
    friend struct DropdownMenuTestAccess;

    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    int itemAtPoint (juce::Point<float>) const;
    void handleItemHover (int index);
    void applyHover (int index);
    void setHoveredIndex (int index); // repaints the rows that change
    void repaintPanel();
    void showSubmenu (int index);
    void closeSubmenu();
    void selectItemAt (int index);
    void setAllMode (bool on);

    void cancelPendingSwitch();
    void stopTimerUnlessNeeded();
    bool isHeadingForSubmenu (juce::Point<float> p) const;
    bool submenuIsVisible() const;
    DropdownMenu& getRootMenu();

    juce::Font getRegularFont() const;
    juce::Font getBoldFont() const;
    juce::Point<float> getPointerPosition() const; // polled, in this menu's coordinates
    int computeContentHeight() const;
    int viewportLimit() const;
    bool contentScrolls() const noexcept { return contentHeight > visibleHeight; }
    int maxScrollOffset() const noexcept { return juce::jmax (0, contentHeight - visibleHeight); }
    juce::Rectangle<int> getViewport() const;
    juce::Rectangle<int> getRowBounds (int index) const; // full row; the header row is index -1
    juce::Rectangle<float> getScrollbarBand() const;
    bool isOnScrollbar (juce::Point<float>) const;
    float getThumbHeight() const;

    static int computePanelWidth (const std::vector<Item>&, float scale, int minWidth);

    bool allMode = false;
    bool isSubmenu = false;
    bool dismissed = false;
    DropdownMenu* parentMenu = nullptr;
    std::vector<Item> items;
    float scale = 1.0f;
    int hoveredIndex = -1;
    int submenuIndex = -1;
    juce::Component::SafePointer<juce::Component> parentComponent;
    std::unique_ptr<DropdownMenu> submenu;
    juce::Rectangle<int> panelBounds;
    bool submenuPending = false;
    int pendingIndex = -1;
    juce::Point<float> lastMousePos;
    bool tracking = false;
    bool buttonWasDown = false;
    int scrollOffset = 0;
    int visibleHeight = 0;
    int contentHeight = 0;
    bool draggingScrollbar = false;
    bool scrollbarHovered = false;
    float dragStartY = 0.0f;
    int dragStartOffset = 0;

    int itemHeight = 0;
    int separatorHeight = 0;
    int headerHeight = 0;
    int padding = 0;
    int leftPad = 0;
    int cornerRadius = 0;
    int shadowMargin = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropdownMenu)
};
