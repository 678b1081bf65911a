#include "ui/DropdownMenu.h"

DropdownMenu::Theme& DropdownMenu::getSharedTheme()
{
    static Theme theme;
    return theme;
}
