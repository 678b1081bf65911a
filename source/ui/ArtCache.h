#pragma once

#include "ui/ResourceTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ArtCache;

/** Where a component's picture art comes from: a file of the design, cut into numFrames frames along
    its width (horizontal) or height. Nothing is decoded until the art is first drawn. */
struct ArtRef
{
    ArtCache* cache = nullptr;
    juce::String file;
    int numFrames = 1;
    bool horizontal = false;
    bool vector = false; // an SVG frame set, drawn from the cache's drawables (vectorFrames)

    bool isSet() const noexcept { return cache != nullptr && file.isNotEmpty(); }
};

/** The window's decoded pictures, held within a budget of bytes.

    A picture is decoded when it is first drawn. Frames of a strip are drawn from the strip itself,
    never copied out of it. Where a place starts on a whole device pixel and spans whole device pixels
    and the picture's frames are larger than that (the design's art is made at twice its size), the
    frames are redrawn once at the size shown, with the drawing the window would make, and drawn there
    pixel for pixel; the full-size picture is let go. At 100 % the window then holds a quarter of the
    pixels and shows the same ones. Places between device pixels draw the full-size picture, as before.
    SVG frames are drawn into pictures of the size shown by the same rule.

    Pictures not drawn for a while (pages not on show) give their bytes back, least recently drawn
    first, whenever the cache grows past its budget; what was drawn within the last keep time stays, so
    a page larger than the budget is never decoded again on every paint.

    Decoding may run on a background thread of the cache's own: a picture that frames held at another
    size can stand in for (the window was zoomed or resized) is then asked for and drawn when it arrives
    (onArtArrived says so), the stand-in drawn meanwhile, so that a resize never waits for a decode. Art
    shown for the first time is decoded at once, so that no page shows without it. Message thread only,
    the decoding itself aside. */
class ArtCache final : private juce::AsyncUpdater
{
public:
    using Report = std::function<void (const juce::String& fileName, const juce::String& message)>;

    ArtCache (ResourceTables::Finder finder, Report report);
    ~ArtCache();

    /** Draws frame `index` (clamped to the frames there are) of the art into `area`, at `opacity`.
        False when the picture cannot be decoded or cut into that many frames (reported once); true
        while it is being decoded in the background. */
    bool drawFrame (juce::Graphics& g, const ArtRef& art, int index, juce::Rectangle<float> area, float opacity,
                    bool originOnWholePixel = false);

    /** Draws one frame of an SVG frame set, a drawable drawn at `origin` whose art lies within `size`.
        On whole device pixels it is drawn once into a picture of that size in device pixels, kept
        within the budget, and the picture is drawn from then on; elsewhere the drawable draws itself. */
    void drawVector (juce::Graphics& g, const ArtRef& art, int index, const juce::Drawable& drawable, juce::Point<int> origin,
                     juce::Rectangle<int> size, float opacity, bool originOnWholePixel = false);

    using Drawables = std::vector<std::unique_ptr<juce::Drawable>>;

    /** The drawables of an SVG frame set cut into numFrames frames, one per frame, each drawn at its own
        origin; the whole file as one drawable when it holds fewer frames; none when it does not parse
        (reported once). Parsed when first asked for and kept for the cache's life, one set for all that
        draw it. */
    const Drawables& vectorFrames (const juce::String& fileName, int numFrames);

    /** Draws frame `index` (clamped) of vector art from its parsed set, as drawVector does. False when
        the set has no drawable. */
    bool drawVectorFrame (juce::Graphics& g, const ArtRef& art, int index, juce::Point<int> origin, juce::Rectangle<int> size,
                          float opacity, bool originOnWholePixel = false);

    /** Whether `position`, in the component's coordinates, falls on a whole device pixel as the
        component paints into `g`: the callers' `originOnWholePixel`. At other scales than one device
        pixel per design pixel, art is redrawn at the size shown only where this holds. */
    static bool onWholeDevicePixel (juce::Graphics& g, const juce::Component& component, juce::Point<float> position);

    /** The decoded picture at its own size; an invalid image for a file that is missing or broken
        (looked for, and reported, once). */
    juce::Image picture (const juce::String& fileName);

    /** False, and reported once, when the file is not there to decode; nothing is decoded. */
    bool isPresent (const juce::String& fileName);

    /** The frames of a picture, each a view of the picture's pixels; empty when it cannot be cut. */
    juce::Array<juce::Image> frames (const juce::String& fileName, int numFrames, bool horizontal);

    //==============================================================================
    /** Decodes pictures that something can stand in for on a thread of the cache's own from now on
        (off: at once, on the message thread, which is how it starts). Turning it off waits for the
        picture being decoded. */
    void setDecodeInBackground (bool shouldDecodeInBackground);

    /** Called on the message thread when pictures decoded in the background have arrived. */
    std::function<void()> onArtArrived;

    static constexpr size_t defaultBudgetBytes = (size_t) 96 << 20;
    static constexpr juce::uint32 defaultKeepMs = 2000;

    void setBudget (size_t bytes, juce::uint32 keepMs);

    /** The clock the keep time is read from; tests give their own. */
    void setClockForTests (std::function<juce::uint32()> clock);

    struct Stats
    {
        size_t pixelBytes = 0;   // pictureBytes + shownBytes
        size_t pictureBytes = 0; // pictures held at their own size
        size_t shownBytes = 0;   // frames redrawn at the size shown, SVG frames drawn into pictures
        int pictures = 0, shown = 0;
        int drawables = 0; // parsed SVG frames
    };
    Stats getStats() const;

private:
    struct Entry
    {
        juce::Image image;                // the whole picture (or strip of redrawn frames)
        juce::Array<juce::Image> frames;  // views of it, one per frame
        int framesCutFor = 0;             // the frame count the views were cut for
        bool horizontal = false;
        size_t bytes = 0;
        juce::uint32 lastDrawn = 0;
        bool shownSize = false;
        bool notDrawnYet = false; // decoded, not yet drawn at its own size
        std::list<std::string>::iterator order;
    };

    Entry* findEntry (const std::string& key);
    Entry& insert (const std::string& key, juce::Image image, bool shownSize);
    void erase (const std::string& key);
    void touch (Entry& entry);
    void evictBeyondBudget (const Entry* keep);
    juce::Image decode (const juce::String& fileName);
    const juce::Array<juce::Image>& framesOf (Entry& entry, const juce::String& fileName, int numFrames, bool horizontal);
    static std::optional<juce::Rectangle<int>> shownSizeOf (juce::Graphics& g, juce::Rectangle<float> area, bool originOnWholePixel);
    static void drawAtShownSize (juce::Graphics& g, const juce::Image& picture, juce::Point<float> origin, float opacity);
    static juce::Image redrawAtSize (const juce::Array<juce::Image>& views, int width, int height, bool horizontal);
    const juce::Array<juce::Image>* framesToDraw (const ArtRef& art, bool knownShownSize, int width, int height, bool& atShownSize);
    Entry* standIn (const ArtRef& art);
    bool drawStandIn (juce::Graphics& g, const ArtRef& art, int index, juce::Rectangle<float> area, float opacity);
    void requestDecode (const juce::String& fileName);
    void stopDecoding();
    void handleAsyncUpdate() override;

    struct Decoded
    {
        juce::String file;
        juce::Image image;
    };

    ResourceTables::Finder findResource;
    Report report;
    std::function<juce::uint32()> clock;

    std::unordered_map<std::string, Entry> entries;
    std::list<std::string> recency; // most recently drawn first
    std::unordered_set<std::string> missing;
    std::unordered_set<std::string> drawnAtFullSize; // shown sizes whose frames are not larger than the place
    std::unordered_map<std::string, std::string> latestShownSize; // file -> key of its latest redrawn frames
    std::unordered_set<std::string> pending;                       // files being decoded in the background
    std::unordered_map<std::string, Drawables> vectors;            // file|frames -> parsed SVG frame set

    std::unique_ptr<juce::ThreadPool> decoder;
    std::mutex decodedLock;
    std::vector<Decoded> decoded;
    size_t totalBytes = 0;
    size_t budgetBytes = defaultBudgetBytes;
    juce::uint32 keepMs = defaultKeepMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtCache)
};
