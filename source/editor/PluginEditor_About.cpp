// The about page: the logo opens it over the whole window with the version, the close button or a
// press outside its window closes it, and the account entry opens the manual's page about the
// product in the web browser.
#include "editor/PluginEditor.h"

#include "editor/ElementUpdates.h"

const char* const PluginEditor::versionText = "1.0.4 (6066a2e)";

void PluginEditor::showAboutPage()
{
    if (renderer == nullptr)
        return;

    renderer->loadDeferredImages ("about");

    auto* page = renderer->findElement ("about");

    if (page == nullptr)
        return;

    // No save dialog stays open, and holding the keyboard, behind it.
    hideAllSaveDialogs();

    if (auto* version = renderer->findElement ("version"))
        ElementUpdates::showText (*version, versionText);

    page->setVisible (true);
    page->toFront (false);
}

void PluginEditor::hideAboutPage()
{
    if (renderer != nullptr)
        if (auto* page = renderer->findElement ("about"))
            page->setVisible (false);
}
