/*
 * Draws pictures and SVG frames from a cache of decoded images held to a byte budget. Raster art
 * enters through drawFrame: shownSizeOf works out whether the place covers whole device pixels,
 * framesToDraw finds or makes frames for it, and the result is drawn pixel for pixel or scaled.
 * SVG art enters through drawVectorFrame, which parses the file once per frame count and keeps
 * each frame's rendering in the same entries map. That map, the recency list and totalBytes
 * describe the same set and must change together. With background decoding on, a worker thread
 * fills only the decoded queue, under decodedLock, and handleAsyncUpdate moves its results into
 * the cache.
 */
#include "ui/ArtCache.h"

#include "common/SafeXml.h"

namespace
{
// The prefixes "p|", "s|" and "v|" keep full-size pictures, redrawn strips and rendered SVG frames
// apart in the one entries map.
std::string pictureKey (const juce::String& fileName)
{
    return ("p|" + fileName).toStdString();
}

// Size and frame layout are part of the key, so one file can be held at several sizes. Ten
// vertical frames of knob.png shown at 40 by 40 give "s|knob.png|10v|40x40".
std::string shownKey (const ArtRef& art, int width, int height)
{
    return ("s|" + art.file + "|" + juce::String (art.numFrames) + (art.horizontal ? "h|" : "v|") + juce::String (width) + "x"
            + juce::String (height))
        .toStdString();
}

// Counts whole lines including their padding, which is what the pixels occupy in memory. An
// invalid image counts as 0 and must not reach BitmapData.
size_t bytesOf (const juce::Image& image)
{
    if (! image.isValid())
        return 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return (size_t) pixels.lineStride * (size_t) image.getHeight();
}

/** The area of frame `index` in a strip of frames of the given size. */
juce::Rectangle<int> frameArea (int index, int width, int height, bool horizontal)
{
    // Frame 3 of a vertical strip of 40 by 40 frames is the area (0, 120, 40, 40); in a horizontal
    // strip it is (120, 0, 40, 40).
    return horizontal ? juce::Rectangle<int> (index * width, 0, width, height) : juce::Rectangle<int> (0, index * height, width, height);
}

bool isWhole (float v) noexcept
{
    return v == std::floor (v);
}

/** Within the framework's own tolerance for drawing a picture without resampling (1/8 pixel). */
bool isNearlyWhole (float v) noexcept
{
    // The limit is about 0.0039, so 60.003 passes and 60.01 does not. This absorbs the rounding
    // left by multiplying with a display scale.
    return std::abs (v - std::round (v)) < 1.0f / 256.0f;
}

/** One frame of an SVG frame set as a document of its own, drawn at its own origin. */
std::unique_ptr<juce::Drawable> standaloneFrame (const juce::XmlElement& frame)
{
    // The frame's x and y are deliberately absent from the copied attributes: they place it within
    // the frame set, and carrying them over would shift the drawing away from its own origin.
    juce::XmlElement svg ("svg");
    svg.setAttribute ("xmlns", "http://www.w3.org/2000/svg");
    svg.setAttribute ("width", frame.getStringAttribute ("width", "0"));
    svg.setAttribute ("height", frame.getStringAttribute ("height", "0"));
    if (const auto viewBox = frame.getStringAttribute ("viewBox"); viewBox.isNotEmpty())
        svg.setAttribute ("viewBox", viewBox);
    if (const auto fill = frame.getStringAttribute ("fill"); fill.isNotEmpty())
        svg.setAttribute ("fill", fill);
    // The children are copied because each XmlElement owns its children; the copies belong to svg
    // and the source document stays whole.
    for (auto* child : frame.getChildIterator())
        svg.addChildElement (new juce::XmlElement (*child));
    return juce::Drawable::createFromSVG (svg);
}
} // namespace

ArtCache::ArtCache (ResourceTables::Finder finder, Report reportToUse)
    : findResource (std::move (finder)), report (std::move (reportToUse)), clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

ArtCache::~ArtCache()
{
    // The decoder goes first because its jobs capture this and trigger updates. Cancelling before
    // the jobs have ended would let one of them post another update.
    decoder.reset();
    cancelPendingUpdate();
}

void ArtCache::setBudget (size_t bytes, juce::uint32 keep)
{
    budgetBytes = bytes;
    keepMs = keep;
    // No entry is exempt here, but those drawn within the new keep time still stay, so the total
    // can remain above a lowered budget.
    evictBeyondBudget (nullptr);
}

void ArtCache::setClockForTests (std::function<juce::uint32()> clockToUse)
{
    clock = std::move (clockToUse);
}

//==============================================================================
ArtCache::Entry* ArtCache::findEntry (const std::string& key)
{
    const auto found = entries.find (key);
    return found != entries.end() ? &found->second : nullptr;
}

// Splicing moves the existing list node, so entry.order stays valid. Setting the time and moving
// to the front together keeps the list sorted by lastDrawn, which evictBeyondBudget relies on.
void ArtCache::touch (Entry& entry)
{
    entry.lastDrawn = clock();
    recency.splice (recency.begin(), recency, entry.order);
}

// The key must not be in the cache yet: a second insert would leave two list nodes for one entry
// and count its bytes twice. Callers look the key up first.
ArtCache::Entry& ArtCache::insert (const std::string& key, juce::Image image, bool shownSize)
{
    recency.push_front (key);
    auto& entry = entries[key];
    entry.image = std::move (image);
    entry.bytes = bytesOf (entry.image);
    entry.shownSize = shownSize;
    entry.lastDrawn = clock();
    entry.order = recency.begin();
    totalBytes += entry.bytes;
    // The new entry is exempt from eviction, so the returned reference is valid even when this one
    // picture exceeds the whole budget.
    evictBeyondBudget (&entry);
    return entry;
}

void ArtCache::evictBeyondBudget (const Entry* keep)
{
    // The times are unsigned, so the subtraction below survives the counter wrapping round: drawn
    // at 0xFFFFFFF0 and checked at 0x10 gives 32 ms.
    const auto now = clock();
    while (totalBytes > budgetBytes && ! recency.empty())
    {
        // A copy, not a reference: pop_back destroys the list's string before the map entry is
        // erased by the same key.
        const auto oldestKey = recency.back();
        auto* oldest = findEntry (oldestKey);
        // The list runs from the most to the least recently drawn: when the oldest was drawn within the
        // keep time, so was everything else.
        if (oldest == nullptr || oldest == keep || now - oldest->lastDrawn < keepMs)
            break;
        totalBytes -= oldest->bytes;
        recency.pop_back();
        entries.erase (oldestKey);
    }
}

// Returns the picture without storing it; callers insert it under the key they need. A name in
// missing is answered without another look-up or report.
juce::Image ArtCache::decode (const juce::String& fileName)
{
    if (missing.count (fileName.toStdString()) != 0)
        return {};

    juce::Image image;
    if (const auto resource = findResource (fileName); resource.isValid() && resource.size > 0)
        image = juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size);

    // A failure is remembered: the file is looked for, and reported, once.
    if (! image.isValid())
    {
        missing.insert (fileName.toStdString());
        report (fileName, "failed to load picture: ");
    }
    return image;
}

// Checks only that the resource exists and has bytes, without decoding. A file that is present but
// cannot be decoded therefore counts as present until a decode puts it in missing.
bool ArtCache::isPresent (const juce::String& fileName)
{
    if (missing.count (fileName.toStdString()) != 0)
        return false;
    if (const auto resource = findResource (fileName); resource.isValid() && resource.size > 0)
        return true;
    missing.insert (fileName.toStdString());
    report (fileName, "failed to load picture: ");
    return false;
}

// The returned image shares its pixels with the entry by reference count, so it stays usable after
// the entry is evicted, though its memory is then no longer in totalBytes.
juce::Image ArtCache::picture (const juce::String& fileName)
{
    const auto key = pictureKey (fileName);
    if (auto* entry = findEntry (key))
    {
        touch (*entry);
        return entry->image;
    }
    auto image = decode (fileName);
    if (! image.isValid())
        return {};
    return insert (key, std::move (image), false).image;
}

// Cuts the entry's image into frames and keeps the last cut. Asking for another count or direction
// refills the same array, so a reference from an earlier call then shows the new cut.
const juce::Array<juce::Image>& ArtCache::framesOf (Entry& entry, const juce::String& fileName, int numFrames, bool horizontal)
{
    if (entry.framesCutFor == numFrames && entry.horizontal == horizontal)
        return entry.frames;

    entry.frames.clearQuick();
    // The cut is recorded before the checks below, so a strip that cannot be cut is reported once
    // rather than on each draw with the same layout.
    entry.framesCutFor = numFrames;
    entry.horizontal = horizontal;

    const auto& strip = entry.image;
    if (! strip.isValid() || numFrames < 1)
        return entry.frames;

    // Integer division drops what is left over: a vertical strip 643 pixels high with 10 frames
    // gives frames of 64, and the last 3 rows belong to none.
    const int width = horizontal ? strip.getWidth() / numFrames : strip.getWidth();
    const int height = horizontal ? strip.getHeight() : strip.getHeight() / numFrames;
    if (width < 1 || height < 1)
    {
        // A strip with fewer pixels than frames: no frame is cut (nothing past its end is read).
        report (fileName, "picture too small for " + juce::String (numFrames) + " frames: ");
        return entry.frames;
    }

    entry.frames.ensureStorageAllocated (numFrames);
    // The clipped images are views of the strip's pixels, not copies, which is why the entry's
    // bytes count the strip alone.
    for (int j = 0; j < numFrames; ++j)
        entry.frames.add (strip.getClippedImage (frameArea (j, width, height, horizontal)));
    return entry.frames;
}

juce::Array<juce::Image> ArtCache::frames (const juce::String& fileName, int numFrames, bool horizontal)
{
    if (! picture (fileName).isValid())
        return {};
    // The entry is there to dereference: picture has either touched it or just inserted it, and
    // insert does not evict its own entry. The array is returned by value, so a later cut or
    // eviction leaves the caller's frames alone.
    return framesOf (*findEntry (pictureKey (fileName)), fileName, numFrames, horizontal);
}

//==============================================================================
void ArtCache::erase (const std::string& key)
{
    if (auto* entry = findEntry (key))
    {
        // The bytes and the list node are taken from the entry, so both steps have to come before
        // the map erase that destroys it.
        totalBytes -= entry->bytes;
        recency.erase (entry->order);
        entries.erase (key);
    }
}

// Builds a strip in the same direction as the source, so framesOf can cut it again without
// remainder: 10 horizontal frames at 40 by 40 make a 400 by 40 image. It starts out transparent,
// which keeps the frames' alpha.
juce::Image ArtCache::redrawAtSize (const juce::Array<juce::Image>& views, int width, int height, bool horizontal)
{
    const int count = views.size();
    juce::Image shown (juce::Image::ARGB, horizontal ? width * count : width, horizontal ? height : height * count, true,
                       juce::SoftwareImageType());
    juce::Graphics g (shown);
    for (int j = 0; j < count; ++j)
    {
        // Clipped to the frame: a scaled picture is clipped to its outline, and the renderer builds that
        // clip over the whole clip region, which would be the whole strip for every frame.
        const auto area = frameArea (j, width, height, horizontal);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        g.drawImage (views.getReference (j), area.toFloat());
    }
    return shown;
}

// Looks for frames in order of cost: already redrawn at this size, then the full-size picture,
// then a decode. Null means the file has failed, is being decoded in the background, or cannot be
// cut into frames. atShownSize tells the caller whether the frames match device pixels or still
// need scaling.
const juce::Array<juce::Image>* ArtCache::framesToDraw (const ArtRef& art, bool knownShownSize, int width, int height, bool& atShownSize)
{
    const int count = std::max (1, art.numFrames);
    atShownSize = false;

    std::string shown;
    if (knownShownSize)
    {
        shown = shownKey (art, width, height);
        if (auto* entry = findEntry (shown))
        {
            touch (*entry);
            atShownSize = true;
            return &entry->frames;
        }
    }

    auto* full = findEntry (pictureKey (art.file));
    if (full == nullptr)
    {
        // Tested before any request, so a file that has failed is not queued again on each
        // repaint.
        if (missing.count (art.file.toStdString()) != 0)
            return nullptr;
        // In the background only where frames held at another size can stand in meanwhile (the window
        // zoomed or resized); art shown for the first time is decoded at once, so that a page or the
        // window never shows without its art.
        if (decoder != nullptr && (pending.count (art.file.toStdString()) != 0 || standIn (art) != nullptr))
        {
            requestDecode (art.file);
            return nullptr;
        }
        auto image = decode (art.file);
        if (! image.isValid())
            return nullptr;
        full = &insert (pictureKey (art.file), std::move (image), false);
        // Marks the picture as not yet used at full size. If this first draw makes a smaller
        // strip, the full-size pixels can go; a draw that uses them clears the mark.
        full->notDrawnYet = true;
    }
    touch (*full);

    // A count below 1 was raised to 1, so such art is treated as a single frame covering the whole
    // picture.
    const auto& views = framesOf (*full, art.file, count, art.horizontal);
    if (views.isEmpty())
        return nullptr;

    // Frames larger than their place are redrawn at its size, once; the full-size picture goes unless
    // something draws it as it is.
    if (! shown.empty() && drawnAtFullSize.count (shown) == 0)
    {
        const auto frameSize = views.getReference (0).getBounds();
        // Both sides must be larger. A 128 by 128 frame in a 40 by 40 place is redrawn, while a
        // 128 by 32 frame is drawn from the full-size picture.
        if (frameSize.getWidth() > width && frameSize.getHeight() > height)
        {
            auto& entry = insert (shown, redrawAtSize (views, width, height, art.horizontal), true);
            framesOf (entry, art.file, count, art.horizontal);
            // Remembers the newest size by key, not by pointer, because the strip may be evicted
            // before standIn asks for it.
            latestShownSize[art.file.toStdString()] = shown;
            if (full->notDrawnYet)
                erase (pictureKey (art.file));
            atShownSize = true;
            return &entry.frames;
        }
        // Records that this size needs no redrawn strip, so later draws skip the comparison.
        drawnAtFullSize.insert (shown);
    }

    full->notDrawnYet = false;
    return &full->frames;
}

// Only a strip with the same frame count and direction will do; otherwise the index would pick a
// different part of the art. Null also when the remembered strip has been evicted.
ArtCache::Entry* ArtCache::standIn (const ArtRef& art)
{
    if (const auto latest = latestShownSize.find (art.file.toStdString()); latest != latestShownSize.end())
        if (auto* entry = findEntry (latest->second); entry != nullptr && entry->framesCutFor == std::max (1, art.numFrames)
                                                      && entry->horizontal == art.horizontal && ! entry->frames.isEmpty())
            return entry;
    return nullptr;
}

bool ArtCache::drawStandIn (juce::Graphics& g, const ArtRef& art, int index, juce::Rectangle<float> area, float opacity)
{
    // While the picture is decoded, frames already held at another size stand in for it.
    if (auto* entry = standIn (art))
    {
        g.setOpacity (opacity);
        g.drawImage (entry->frames.getReference (juce::jlimit (0, entry->frames.size() - 1, index)), area);
    }
    return true;
}

bool ArtCache::onWholeDevicePixel (juce::Graphics& g, const juce::Component& component, juce::Point<float> position)
{
    // The scale the transforms between the component and its top-level component apply; what the
    // context's scale holds beyond it is the display's (or a snapshot's) own.
    float inner = 1.0f;
    const juce::Component* top = &component;
    for (auto* c = &component; c->getParentComponent() != nullptr; c = c->getParentComponent())
    {
        // The root of the determinant is the scale of a uniform transform: a scale of 1.5 has
        // determinant 2.25. Rotation and translation leave it unchanged.
        if (c->isTransformed())
            inner *= std::sqrt (std::abs (c->getTransform().getDeterminant()));
        top = c->getParentComponent();
    }

    // With a context scale of 3 and component transforms of 1.5, outer is 2. A position that maps
    // to 15 in the top-level component then lies on device pixel 30. Without the division the
    // component's scale would count twice, as getLocalPoint already applies it.
    const auto outer = g.getInternalContext().getPhysicalPixelScaleFactor() / inner;
    const auto device = top->getLocalPoint (&component, position) * outer;
    return isNearlyWhole (device.x) && isNearlyWhole (device.y);
}

std::optional<juce::Rectangle<int>> ArtCache::shownSizeOf (juce::Graphics& g, juce::Rectangle<float> area, bool originOnWholePixel)
{
    // A place that starts on a whole device pixel and spans whole device pixels: art redrawn at its size
    // in device pixels, and drawn there pixel for pixel, shows what the art drawn into the place would.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Unless the caller vouches for the origin, only an unscaled context with whole coordinates is
    // accepted.
    const bool whole = originOnWholePixel || (scale == 1.0f && isWhole (area.getX()) && isWhole (area.getY()));
    const auto width = area.getWidth() * scale, height = area.getHeight() * scale;
    // At scale 1.5 a place of 40 by 20 gives 60 by 30, while a width of 41 gives 61.5 and is
    // refused. The lower limit rejects places that would round to an image without pixels.
    if (! whole || ! isNearlyWhole (width) || ! isNearlyWhole (height) || width < 0.5f || height < 0.5f)
        return std::nullopt;
    // Only the size carries meaning; the rectangle's position is left at zero.
    return juce::Rectangle<int> (juce::roundToInt (width), juce::roundToInt (height));
}

void ArtCache::drawAtShownSize (juce::Graphics& g, const juce::Image& picture, juce::Point<float> origin, float opacity)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    g.setOpacity (opacity);
    if (scale == 1.0f)
        g.drawImageAt (picture, juce::roundToInt (origin.x), juce::roundToInt (origin.y));
    else
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / scale).translated (origin));
}

// Renders the drawable once per frame and device size, then reuses the pixels. The drawable itself
// is not in the key, so the same art and index must come with the same drawable.
void ArtCache::drawVector (juce::Graphics& g, const ArtRef& art, int index, const juce::Drawable& drawable, juce::Point<int> origin,
                           juce::Rectangle<int> size, float opacity, bool originOnWholePixel)
{
    const auto shown = art.isSet() ? shownSizeOf (g, size.withPosition (origin).toFloat(), originOnWholePixel) : std::nullopt;
    // Without a set art there is no key to store under, and off whole pixels a stored picture
    // would be resampled, so the drawable is drawn directly.
    if (! shown)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::translation ((float) origin.x, (float) origin.y));
        drawable.draw (g, opacity);
        return;
    }

    const auto key = ("v|" + art.file + "|" + juce::String (art.numFrames) + "|" + juce::String (index) + "|" + juce::String (shown->getWidth())
                      + "x" + juce::String (shown->getHeight()))
                         .toStdString();
    auto* entry = findEntry (key);
    if (entry == nullptr)
    {
        juce::Image picture (juce::Image::ARGB, shown->getWidth(), shown->getHeight(), true, juce::SoftwareImageType());
        {
            // The inner scope ends the Graphics before the picture is moved into the cache, so its
            // drawing is finished by then.
            juce::Graphics pg (picture);
            pg.addTransform (juce::AffineTransform::scale ((float) shown->getWidth() / (float) size.getWidth(),
                                                           (float) shown->getHeight() / (float) size.getHeight()));
            // Rendered at full opacity; the requested opacity is applied when the stored picture
            // is drawn, so one entry serves all opacities.
            drawable.draw (pg, 1.0f);
        }
        entry = &insert (key, std::move (picture), true);
    }
    else
    {
        touch (*entry);
    }

    drawAtShownSize (g, entry->image, origin.toFloat(), opacity);
}

// Returns false for unset art, vector art and art that cannot be loaded or cut. True means the
// frame was drawn or its picture is still being decoded.
bool ArtCache::drawFrame (juce::Graphics& g, const ArtRef& art, int index, juce::Rectangle<float> area, float opacity,
                          bool originOnWholePixel)
{
    if (! art.isSet() || art.vector)
        return false;

    const auto shown = shownSizeOf (g, area, originOnWholePixel);
    bool atShownSize = false;
    const auto* views = framesToDraw (art, shown.has_value(), shown ? shown->getWidth() : 0, shown ? shown->getHeight() : 0, atShownSize);
    if (views == nullptr)
        return pending.count (art.file.toStdString()) != 0 && drawStandIn (g, art, index, area, opacity);

    // An index outside the strip shows the first or last frame. The range is valid because
    // framesToDraw does not return an empty array.
    const auto& frame = views->getReference (juce::jlimit (0, views->size() - 1, index));
    if (atShownSize)
    {
        drawAtShownSize (g, frame, area.getPosition(), opacity);
    }
    else
    {
        g.setOpacity (opacity);
        g.drawImage (frame, area);
    }
    return true;
}

//==============================================================================
void ArtCache::setDecodeInBackground (bool shouldDecodeInBackground)
{
    // The decoder's existence is the mode itself, so asking for the current mode changes nothing
    // and does not disturb queued jobs.
    if (shouldDecodeInBackground == (decoder != nullptr))
        return;
    if (shouldDecodeInBackground)
        decoder = std::make_unique<juce::ThreadPool> (1, 0, juce::Thread::Priority::low);
    else
        stopDecoding();
}

void ArtCache::stopDecoding()
{
    decoder.reset(); // waits for the picture being decoded; the others are never started
    cancelPendingUpdate();
    // Called directly, after the worker has stopped and the posted update is cancelled, so
    // pictures already decoded are kept instead of lost.
    handleAsyncUpdate();
    // Jobs that were never started leave their names behind. If these stayed, requestDecode would
    // take them for queued after decoding is switched on again and add no job.
    pending.clear();
}

// Needs a live decoder. The pending set allows one job per file, however often the art is
// repainted meanwhile.
void ArtCache::requestDecode (const juce::String& fileName)
{
    if (! pending.insert (fileName.toStdString()).second)
        return;

    // The job works on its own copies of the finder and the name, and touches neither entries nor
    // missing, which have no lock. A failed decode is queued too, as an invalid image, so that its
    // name still leaves pending.
    decoder->addJob ([this, finder = findResource, fileName] {
        juce::Image image;
        if (const auto resource = finder (fileName); resource.isValid() && resource.size > 0)
            image = juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size);
        {
            const std::lock_guard<std::mutex> lock (decodedLock);
            decoded.push_back ({ fileName, std::move (image) });
        }
        triggerAsyncUpdate();
    });
}

void ArtCache::handleAsyncUpdate()
{
    // Swapping under the lock keeps it short: the worker can add more pictures while these are
    // inserted.
    std::vector<Decoded> arrived;
    {
        const std::lock_guard<std::mutex> lock (decodedLock);
        arrived.swap (decoded);
    }
    if (arrived.empty())
        return;

    for (auto& picture : arrived)
    {
        pending.erase (picture.file.toStdString());
        if (! picture.image.isValid())
        {
            missing.insert (picture.file.toStdString());
            report (picture.file, "failed to load picture: ");
        }
        else if (findEntry (pictureKey (picture.file)) == nullptr)
        {
            // Reached only if picture has not loaded the same file meanwhile, as insert must not
            // get a key twice. The mark lets framesToDraw drop the full-size picture once a
            // smaller strip is made from it.
            insert (pictureKey (picture.file), std::move (picture.image), false).notDrawnYet = true;
        }
    }
    // Called once per batch, after the whole batch is in the cache, so a repaint it causes can
    // find all of these pictures.
    if (onArtArrived)
        onArtArrived();
}

//==============================================================================
//==============================================================================
const ArtCache::Drawables& ArtCache::vectorFrames (const juce::String& fileName, int numFrames)
{
    const auto key = (fileName + "|" + juce::String (numFrames)).toStdString();
    if (const auto found = vectors.find (key); found != vectors.end())
        return found->second;

    // The empty set is stored before parsing, so a file that fails is found as an empty result
    // next time and is neither parsed nor reported again for this count.
    auto& result = vectors[key];
    const auto resource = findResource (fileName);
    const auto xml = resource.isValid() ? SafeXml::parse (resource.asText()) : nullptr;
    if (xml == nullptr)
    {
        report (fileName, "failed to parse SVG XML: ");
        return result;
    }

    // These pointers refer into xml, which outlives the loop below; standaloneFrame copies what it
    // needs.
    std::vector<const juce::XmlElement*> nested;
    for (auto* child : xml->getChildIterator())
        if (child->getTagName() == "svg")
            nested.push_back (child);

    if ((int) nested.size() < numFrames)
    {
        // Not a frame set of this many frames: the whole file is one drawable.
        if (auto whole = juce::Drawable::createFromSVG (*xml))
            result.push_back (std::move (whole));
    }
    else
    {
        for (int i = 0; i < numFrames; ++i)
            if (auto frame = standaloneFrame (*nested[(size_t) i]))
                result.push_back (std::move (frame));
    }

    if (result.empty() && numFrames > 0)
        report (fileName, "SVG makes no drawable: ");
    return result;
}

bool ArtCache::drawVectorFrame (juce::Graphics& g, const ArtRef& art, int index, juce::Point<int> origin, juce::Rectangle<int> size,
                                float opacity, bool originOnWholePixel)
{
    // An empty set means the SVG gave nothing to draw, and false tells the caller so.
    const auto& drawables = vectorFrames (art.file, art.numFrames);
    if (drawables.empty())
        return false;
    const auto& drawable = *drawables[(size_t) juce::jlimit (0, (int) drawables.size() - 1, index)];
    drawVector (g, art, index, drawable, origin, size, opacity, originOnWholePixel);
    return true;
}

ArtCache::Stats ArtCache::getStats() const
{
    Stats stats;
    for (const auto& [key, set] : vectors)
        stats.drawables += (int) set.size();
    // Rendered SVG frames are inserted with shownSize set, so they count as shown along with the
    // redrawn strips. Frame views add no bytes of their own.
    for (const auto& [key, entry] : entries)
    {
        if (entry.shownSize)
        {
            ++stats.shown;
            stats.shownBytes += entry.bytes;
        }
        else
        {
            ++stats.pictures;
            stats.pictureBytes += entry.bytes;
        }
    }
    stats.pixelBytes = stats.pictureBytes + stats.shownBytes;
    return stats;
}
