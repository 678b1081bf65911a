#pragma once

#include "ui/ArtCache.h"
#include "ui/DesignJson.h"
#include "ui/FigmaElement.h"
#include "ui/ResourceTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/** Builds and owns the window's whole surface from the embedded design: registers the five fonts,
    applies the theme (to the popup menus' shared theme), builds every element of the UI description into a tree of FigmaElements under
    one root component (with knobs and text editors in place of the elements that call for them),
    hides the dialogs and secondary pages, and wires the page tabs and dialog close buttons.

    Afterwards it is the editor's directory of the surface: elements and widgets by name, page
    switching, the held-back art of hidden pages, the typefaces. Elements and widgets live as long as
    the renderer. Message thread only. */
class FigmaRenderer final
{
public:
    /** The design's files come from the UI resource table; tests pass a finder of their own. */
    explicit FigmaRenderer (ResourceTables::Finder finder = ResourceTables::findUIResource);
    ~FigmaRenderer();

    //==============================================================================
    /** Makes the widget for the element of that name; registered before the load. May return null. */
    using WidgetFactory = std::function<juce::Component*(FigmaElement*)>;

    void registerWidget (const juce::String& name, WidgetFactory factory);

    /** Fonts, theme, the whole element tree, one "FigmaRenderer: loaded ..." line on standard error,
        the built-in behaviours, then the kit page. False when the UI description is missing, not a
        JSON object, or has no "elements" array; nothing is built then. */
    bool loadFromBinaryData();

    FigmaElement* findElement (const juce::String& name) const;
    juce::Slider* getSlider (const juce::String& name) const;
    juce::TextEditor* getTextEditor (const juce::String& name) const;
    juce::Component* getWidget (const juce::String& name) const;
    juce::Typeface::Ptr getTypeface (const juce::String& family, int weight) const;

    /** Shows "home" or "beatmaker" (any other name hides both main pages), loading the page's held-back
        art on its first visit, sets the two tabs and calls onPageChanged. */
    void navigateTo (const juce::String& page);

    /** Loads the held-back art of a page once, into its elements or their knobs, and logs the time. */
    void loadDeferredImages (const juce::String& page);

    //==============================================================================
    // Building (FigmaRenderer_Build.cpp).
    void buildElement (const juce::var& element, juce::Component& parent, const juce::String& page);
    void applyVisuals (FigmaElement& element, const juce::var& visuals);

    // Art (FigmaRenderer_Art.cpp).
    /** The picture at its own size, from the art cache; invalid for a missing or broken file. */
    juce::Image loadImage (const juce::String& fileName);
    /** The frames of a picture strip, views of the cached picture's pixels. */
    juce::Array<juce::Image> splitFilmstrip (const juce::String& fileName, int numFrames, bool isHorizontal);
    std::vector<std::unique_ptr<juce::Drawable>> splitSvgFilmstrip (const juce::String& fileName, int numFrames);

    /** Where the elements' and knobs' picture art is decoded and held. */
    ArtCache& getArtCache() noexcept { return artCache; }

    /** What the art caches hold: the art cache's decoded pixels (pictures at their own size and
        frames redrawn at the size shown) and the SVG drawables. */
    struct ArtCacheStats
    {
        size_t pixelBytes = 0;   // pictureBytes + shownBytes
        size_t pictureBytes = 0; // decoded files at their own size
        size_t shownBytes = 0;   // frames redrawn at the size they are shown
        int pictures = 0, shown = 0, drawables = 0;
    };
    ArtCacheStats getArtCacheStats() const;

    //==============================================================================
    struct DeferredImageInfo
    {
        FigmaElement* element = nullptr;
        juce::String pngFile, svgFile; // exactly one is set
    };

    /** Which page an element's art belongs to, from its top-level element's name; empty for none. */
    static juce::String pageForTopLevel (const juce::String& topLevelName);

    //==============================================================================
    std::function<void (const juce::String& page)> onPageChanged;
    float uiScale = 1.0f;           // window width / design width; written by the editor
    float keyPillBrightness = 1.0f; // the theme's mapping.keyPillBrightness
    juce::Component root;
    int designWidth = 1000, designHeight = 918;

private:
    template <typename Value>
    using NameMap = std::unordered_map<std::string, Value>;

    static std::string key (const juce::String& name) { return name.toStdString(); }

    void loadFontsFromBinaryData();
    void applyTheme (const juce::var& theme);
    void wireBehaviors();
    void applyDescription (FigmaElement& element, const DesignJson::ElementDescription& description);
    juce::Component* makeWidget (FigmaElement& element, bool artWaitsForPage);
    void placeWidget (FigmaElement& element, std::unique_ptr<juce::Component> widget);
    void reportArtFailure (const juce::String& fileName, const juce::String& message);

    ResourceTables::Finder findResource;

    juce::OwnedArray<FigmaElement> elements;
    NameMap<FigmaElement*> elementsByName;
    ArtCache artCache;
    std::unordered_set<std::string> picturesOutsidePages; // the files the load line counts
    NameMap<juce::Typeface::Ptr> typefaceCache;
    juce::String currentPage { "home" };
    NameMap<WidgetFactory> widgetFactories;
    NameMap<juce::Component*> widgets;
    juce::OwnedArray<juce::Component> ownedWidgets;
    NameMap<std::vector<DeferredImageInfo>> deferredImages;
    std::unordered_set<std::string> reportedArt; // files whose failure has been logged

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FigmaRenderer)
};
