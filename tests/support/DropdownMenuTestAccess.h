#pragma once

#include "ui/DropdownMenu.h"

/** A popup menu's internal state and its timer and key-listener entry points, for tests that drive
    the menu step by step. Use it as a temporary: DropdownMenuTestAccess (menu).hoveredIndex(). */
struct DropdownMenuTestAccess
{
    explicit DropdownMenuTestAccess (DropdownMenu& m) noexcept : menu (m) {}

    int hoveredIndex() const noexcept { return menu.hoveredIndex; }
    int submenuIndex() const noexcept { return menu.submenuIndex; }
    DropdownMenu* submenu() const noexcept { return menu.submenu.get(); }
    bool allMode() const noexcept { return menu.allMode; }
    bool tracking() const noexcept { return menu.tracking; }
    bool submenuPending() const noexcept { return menu.submenuPending; }
    bool timerRunning() const noexcept { return menu.isTimerRunning(); }
    juce::Rectangle<int> panelBounds() const noexcept { return menu.panelBounds; }
    int scrollOffset() const noexcept { return menu.scrollOffset; }
    int visibleHeight() const noexcept { return menu.visibleHeight; }
    int contentHeight() const noexcept { return menu.contentHeight; }

    const std::vector<DropdownMenu::Item>& items() const noexcept { return menu.items; }
    float scale() const noexcept { return menu.scale; }

    /** Chooses the item as a click on its row does (nothing for folders, separators and disabled rows). */
    void choose (int index) { menu.selectItemAt (index); }

    /** Opens the submenu of a folder item as hovering it does. */
    void openSubmenu (int index) { menu.showSubmenu (index); }

    /** An item's row in the menu's coordinates; -1 is the all-mode header row. */
    juce::Rectangle<int> rowBounds (int index) const { return menu.getRowBounds (index); }

    /** One tick of the menu's 16 ms timer. */
    void tick() { menu.timerCallback(); }

    bool keyPressed (const juce::KeyPress& key) { return menu.keyPressed (key, &menu); }
    bool keyStateChanged (bool isKeyDown) { return menu.keyStateChanged (isKeyDown, &menu); }

    DropdownMenu& menu;
};
