#pragma once

#include "support/DropdownMenuTestAccess.h"

#include <string>

/** The popup menu that is open (modal) now, or null. */
inline DropdownMenu* openMenu()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    return manager->getNumModalComponents() > 0 ? dynamic_cast<DropdownMenu*> (manager->getModalComponent (0)) : nullptr;
}

/** A menu's items as one line: "text:id" per leaf, "*" after a ticked one, a folder as
    "folder[...]" around its items, separated by " | ". */
inline std::string describeItems (const std::vector<DropdownMenu::Item>& items)
{
    std::string out;

    for (const auto& item : items)
    {
        if (! out.empty())
            out += " | ";

        out += item.text.toStdString();

        if (! item.subItems.empty())
            out += "[" + describeItems (item.subItems) + "]" + (item.ticked ? "*" : "") + (item.id != 0 ? "#" : "");
        else
            out += ":" + std::to_string (item.id) + (item.ticked ? "*" : "");
    }

    return out;
}
