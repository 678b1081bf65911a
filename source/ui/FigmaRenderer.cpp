/*
 * Loads the design once, then answers lookups by name and switches pages. The load order matters:
 * the theme looks up typefaces that the font step registered, wiring looks up elements that must
 * already be built, and the first navigation comes last. Lookups go through hash maps of plain
 * pointers, and an unknown name gives null, which the callers here test for. Tabs and close
 * buttons act through callbacks that lead back into navigateTo or a lookup.
 */
#include "ui/FigmaRenderer.h"
#include "ui/DropdownMenu.h"

#include <iostream>

namespace
{
/** The embedded fonts and the typeface keys they are registered under. The italic faces take the
    upright weight plus 10, so every face has a key of its own. */
struct EmbeddedFont
{
    const char* file;
    const char* family;
    int weight;
};

constexpr EmbeddedFont embeddedFonts[] = {
    { "HelveticaNeueLTCom-Lt.ttf", "Helvetica Neue LT Com", 300 },
    { "HelveticaNeueLTCom-Roman.ttf", "Helvetica Neue LT Com", 400 },
    { "HelveticaNeueLTCom-Bd.ttf", "Helvetica Neue LT Com", 700 },
    { "HelveticaNeueLTCom-It.ttf", "Helvetica Neue LT Com", 410 },
    { "HelveticaNeueLTCom-BdIt.ttf", "Helvetica Neue LT Com", 710 },
};

// Must match the family in the table above exactly, since it becomes part of the key the menu
// typefaces are looked up by.
const juce::String designFamily { "Helvetica Neue LT Com" };

juce::String typefaceKey (const juce::String& family, int weight)
{
    return family + "|" + juce::String (weight);
}
} // namespace

// Members are initialised in declaration order, and findResource is declared before artCache, so
// the cache receives a finder that is already set. A null finder falls back to the UI resource
// table.
FigmaRenderer::FigmaRenderer (ResourceTables::Finder finder)
    : findResource (finder != nullptr ? std::move (finder) : ResourceTables::Finder (ResourceTables::findUIResource)),
      artCache (findResource, [this] (const juce::String& fileName, const juce::String& message) { reportArtFailure (fileName, message); })
{
    // The callback doesn't say which element was waiting, so everything under root is repainted.
    artCache.onArtArrived = [this] { root.repaint(); };
}

FigmaRenderer::~FigmaRenderer()
{
    // Widgets go before the elements that hold them, and children before their parents.
    deferredImages.clear();
    // The two owned arrays delete their objects; the maps between them hold only borrowed
    // pointers.
    ownedWidgets.clear (true);
    widgets.clear();
    elementsByName.clear();
    elements.clear (true);
}

//==============================================================================
void FigmaRenderer::registerWidget (const juce::String& name, WidgetFactory factory)
{
    // Registering a name again replaces its earlier factory.
    widgetFactories[key (name)] = std::move (factory);
}

bool FigmaRenderer::loadFromBinaryData()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    loadFontsFromBinaryData();

    // The theme is optional: without it the defaults stay and loading goes on. Fonts must be
    // registered by now, because applyTheme fetches two of them.
    if (const auto theme = findResource ("theme.json"); theme.isValid())
        applyTheme (DesignJson::parseDocument (theme.asText()));

    const auto description = findResource ("figma-elements.json");
    if (! description.isValid())
        return false;
    const auto document = DesignJson::parseDocument (description.asText());
    if (! DesignJson::isObject (document))
        return false;

    // The clamp keeps a negative or huge size in the description from reaching setSize.
    designWidth = juce::jlimit (0, DesignJson::maxLength, DesignJson::readInt (document.getProperty ("width", {})));
    designHeight = juce::jlimit (0, DesignJson::maxLength, DesignJson::readInt (document.getProperty ("height", {})));
    root.setSize (designWidth, designHeight);

    const auto* list = document.getProperty ("elements", {}).getArray();
    if (list == nullptr)
        return false;

    // The page is settled once per top-level entry and handed down to the build. An entry that
    // isn't an object gets an empty name and so no page.
    for (const auto& entry : *list)
        buildElement (entry, root, pageForTopLevel (DesignJson::isObject (entry) ? entry.getProperty ("name", {}).toString() : juce::String()));

    // Counted before navigateTo, because visiting a page removes its entry from deferredImages.
    size_t deferred = 0;
    for (const auto& [page, infos] : deferredImages)
        deferred += infos.size();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    std::cerr << "FigmaRenderer: loaded " << elements.size() << " elements, " << picturesOutsidePages.size() << " images (" << deferred
              << " deferred) from BinaryData in " << juce::String (elapsed, 1) << "ms\n"
              << std::flush;

    wireBehaviors();
    navigateTo ("home");
    return true;
}

juce::String FigmaRenderer::pageForTopLevel (const juce::String& name)
{
    // Only this element's name differs from its page's name. The dialogs listed below are pages
    // under their own names, and for other names, home_page included, the result is empty.
    if (name == "beatmaker_page")
        return "beatmaker";
    if (name == "midi_mapping" || name == "save_beat_as_dialog" || name == "save_kit_as_dialog")
        return name;
    return {};
}

void FigmaRenderer::loadFontsFromBinaryData()
{
    for (const auto& font : embeddedFonts)
    {
        // A face that is absent or can't be created is skipped, and getTypeface later returns null
        // for it.
        const auto resource = findResource (font.file);
        if (! resource.isValid() || resource.size <= 0)
            continue;
        if (auto typeface = juce::Typeface::createSystemTypefaceFor (resource.data, (size_t) resource.size))
            typefaceCache[key (typefaceKey (font.family, font.weight))] = typeface;
    }
}

void FigmaRenderer::applyTheme (const juce::var& document)
{
    if (! DesignJson::isObject (document))
        return;
    const auto theme = DesignJson::readTheme (document);
    if (theme.hasMenu)
    {
        // The whole shared theme is replaced, from the built-in defaults: the disabled colour and the
        // separator height have no key and keep theirs.
        const auto& m = theme.menu;
        DropdownMenu::Theme menu;
        menu.bg = m.bg;
        menu.text = m.text;
        menu.border = m.border;
        menu.hoverBg = m.hoverBg;
        menu.selectedBg = m.selectedBg;
        menu.selectedText = m.selectedText;
        menu.itemHeight = m.itemHeight;
        menu.headerHeight = m.headerHeight;
        menu.padding = m.padding;
        menu.leftPad = m.leftPad;
        menu.cornerRadius = m.cornerRadius;
        menu.shadowMargin = m.shadowMargin;
        // Without font settings the sizes keep the menu's built-in defaults, while the typefaces
        // below are set either way.
        if (m.hasFonts)
        {
            menu.fontSize = m.fontSize;
            menu.headerFontSize = m.headerFontSize;
        }
        menu.regularTypeface = getTypeface (designFamily, 400);
        menu.boldTypeface = getTypeface (designFamily, 700);
        DropdownMenu::getSharedTheme() = menu;
    }
    // Read separately from the menu part, so a theme may give either one alone.
    if (theme.hasKeyPillBrightness)
        keyPillBrightness = theme.keyPillBrightness;
}

void FigmaRenderer::wireBehaviors()
{
    // FigmaElement::mouseUp calls onValueChange only while no onClick is set. It flips a tab's
    // toggled flag first, and navigateTo then sets the flag from the page, so clicking the active
    // tab leaves it on.
    if (auto* home = findElement ("home"))
        home->onValueChange = [this] (FigmaElement*, float) { navigateTo ("home"); };
    if (auto* beatmaker = findElement ("beatmaker"))
        beatmaker->onValueChange = [this] (FigmaElement*, float) { navigateTo ("beatmaker"); };

    for (auto name : { "save_beat_as_dialog", "save_kit_as_dialog", "save_mapping_as_dialog", "midi_mapping", "about" })
        if (auto* element = findElement (name))
            element->setVisible (false);

    const std::pair<const char*, const char*> closers[] = {
        { "cancel_beat", "save_beat_as_dialog" },
        { "cancel_kit", "save_kit_as_dialog" },
        { "midi_mapping_close", "midi_mapping" },
    };
    // Each callback keeps its own copy of the dialog's name and looks the dialog up on the click.
    // The value is ignored, so the dialog hides whichever way the button toggles.
    for (const auto& [button, dialog] : closers)
        if (auto* element = findElement (button))
            element->onValueChange = [this, target = juce::String (dialog)] (FigmaElement*, float) {
                if (auto* d = findElement (target))
                    d->setVisible (false);
            };
}

//==============================================================================
FigmaElement* FigmaRenderer::findElement (const juce::String& name) const
{
    const auto it = elementsByName.find (key (name));
    return it != elementsByName.end() ? it->second : nullptr;
}

juce::Component* FigmaRenderer::getWidget (const juce::String& name) const
{
    const auto it = widgets.find (key (name));
    return it != widgets.end() ? it->second : nullptr;
}

juce::Slider* FigmaRenderer::getSlider (const juce::String& name) const
{
    // The cast passes null through, so an unknown name and a widget of another kind both give
    // null.
    return dynamic_cast<juce::Slider*> (getWidget (name));
}

juce::TextEditor* FigmaRenderer::getTextEditor (const juce::String& name) const
{
    return dynamic_cast<juce::TextEditor*> (getWidget (name));
}

juce::Typeface::Ptr FigmaRenderer::getTypeface (const juce::String& family, int weight) const
{
    // The weight must match exactly, with no nearest face: asking for 500 gives null even when 400
    // and 700 are registered.
    const auto it = typefaceCache.find (key (typefaceKey (family, weight)));
    return it != typefaceCache.end() ? it->second : nullptr;
}

//==============================================================================
void FigmaRenderer::navigateTo (const juce::String& page)
{
    currentPage = page;
    // Runs before the page is made visible, so its elements have their art assigned by the first
    // paint. On later visits the entry is gone and this returns at once.
    loadDeferredImages (page);

    if (auto* home = findElement ("home_page"))
        home->setVisible (page == "home");
    if (auto* beatmaker = findElement ("beatmaker_page"))
        beatmaker->setVisible (page == "beatmaker");

    for (auto tab : { "home", "beatmaker" })
        if (auto* element = findElement (tab))
        {
            // The flag is written directly, without a mouse event, so the frame has to be
            // recomputed by hand.
            element->toggled = page == tab;
            element->updateFrameFromState();
        }

    // Called last, so a listener finds the pages and tabs already switched.
    if (onPageChanged)
        onPageChanged (page);
}
