#include "ui/ArtCache.h"

namespace
{
std::string pictureKey (const juce::String& fileName)
{
    return ("p|" + fileName).toStdString();
}

std::string shownKey (const ArtRef& art, int width, int height)
{
    return ("s|" + art.file + "|" + juce::String (art.numFrames) + (art.horizontal ? "h|" : "v|") + juce::String (width) + "x"
            + juce::String (height))
        .toStdString();
}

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
    return horizontal ? juce::Rectangle<int> (index * width, 0, width, height) : juce::Rectangle<int> (0, index * height, width, height);
}

bool isWhole (float v) noexcept
{
    return v == std::floor (v);
}
} // namespace

ArtCache::ArtCache (ResourceTables::Finder finder, Report reportToUse)
    : findResource (std::move (finder)), report (std::move (reportToUse)), clock ([] { return juce::Time::getMillisecondCounter(); })
{
}

ArtCache::~ArtCache() = default;

void ArtCache::setBudget (size_t bytes, juce::uint32 keep)
{
    budgetBytes = bytes;
    keepMs = keep;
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

void ArtCache::touch (Entry& entry)
{
    entry.lastDrawn = clock();
    recency.splice (recency.begin(), recency, entry.order);
}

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
    evictBeyondBudget (&entry);
    return entry;
}

void ArtCache::evictBeyondBudget (const Entry* keep)
{
    const auto now = clock();
    while (totalBytes > budgetBytes && ! recency.empty())
    {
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

const juce::Array<juce::Image>& ArtCache::framesOf (Entry& entry, const juce::String& fileName, int numFrames, bool horizontal)
{
    if (entry.framesCutFor == numFrames && entry.horizontal == horizontal)
        return entry.frames;

    entry.frames.clearQuick();
    entry.framesCutFor = numFrames;
    entry.horizontal = horizontal;

    const auto& strip = entry.image;
    if (! strip.isValid() || numFrames < 1)
        return entry.frames;

    const int width = horizontal ? strip.getWidth() / numFrames : strip.getWidth();
    const int height = horizontal ? strip.getHeight() : strip.getHeight() / numFrames;
    if (width < 1 || height < 1)
    {
        // A strip with fewer pixels than frames: no frame is cut (nothing past its end is read).
        report (fileName, "picture too small for " + juce::String (numFrames) + " frames: ");
        return entry.frames;
    }

    entry.frames.ensureStorageAllocated (numFrames);
    for (int j = 0; j < numFrames; ++j)
        entry.frames.add (strip.getClippedImage (frameArea (j, width, height, horizontal)));
    return entry.frames;
}

juce::Array<juce::Image> ArtCache::frames (const juce::String& fileName, int numFrames, bool horizontal)
{
    if (! picture (fileName).isValid())
        return {};
    return framesOf (*findEntry (pictureKey (fileName)), fileName, numFrames, horizontal);
}

//==============================================================================
ArtCache::Entry* ArtCache::shownSizeEntry (const ArtRef& art, int width, int height)
{
    const auto key = shownKey (art, width, height);
    if (auto* entry = findEntry (key))
        return entry;
    if (drawnAtFullSize.count (key) != 0)
        return nullptr;

    const int count = std::max (1, art.numFrames);

    // The full-size picture: the cache's own when it holds it, else decoded for this once.
    juce::Image full;
    const bool held = findEntry (pictureKey (art.file)) != nullptr;
    if (held)
        full = findEntry (pictureKey (art.file))->image;
    else
        full = decode (art.file);
    if (! full.isValid())
        return nullptr;

    Entry source;
    source.image = full;
    const auto& views = framesOf (source, art.file, count, art.horizontal);
    if (views.isEmpty())
        return nullptr;

    // Only frames larger than their place are redrawn; others are drawn from the picture as they are.
    const auto frameSize = views.getReference (0).getBounds();
    if (frameSize.getWidth() <= width || frameSize.getHeight() <= height)
    {
        // Drawn from the picture itself, which is about to be: keep what was just decoded.
        drawnAtFullSize.insert (key);
        if (! held)
            insert (pictureKey (art.file), std::move (full), false);
        return nullptr;
    }

    juce::Image shown (juce::Image::ARGB, art.horizontal ? width * count : width, art.horizontal ? height : height * count, true,
                       juce::SoftwareImageType());
    {
        juce::Graphics g (shown);
        for (int j = 0; j < count; ++j)
            g.drawImage (views.getReference (j), frameArea (j, width, height, art.horizontal).toFloat());
    }

    auto& entry = insert (key, std::move (shown), true);
    framesOf (entry, art.file, count, art.horizontal);
    return &entry;
}

bool ArtCache::drawFrame (juce::Graphics& g, const ArtRef& art, int index, juce::Rectangle<float> area, float opacity)
{
    if (! art.isSet())
        return false;

    const int count = std::max (1, art.numFrames);
    const juce::Array<juce::Image>* views = nullptr;

    // One device pixel per design pixel at a whole-pixel place: the frames redrawn at this size show
    // the same pixels as the full-size picture drawn into the place.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && isWhole (area.getX()) && isWhole (area.getY())
        && isWhole (area.getWidth()) && isWhole (area.getHeight()) && area.getWidth() >= 1.0f && area.getHeight() >= 1.0f)
    {
        if (auto* entry = shownSizeEntry (art, (int) area.getWidth(), (int) area.getHeight()))
        {
            touch (*entry);
            views = &entry->frames;
        }
    }

    if (views == nullptr)
    {
        if (! picture (art.file).isValid())
            return false;
        views = &framesOf (*findEntry (pictureKey (art.file)), art.file, count, art.horizontal);
    }

    if (views->isEmpty())
        return false;

    g.setOpacity (opacity);
    g.drawImage (views->getReference (juce::jlimit (0, views->size() - 1, index)), area);
    return true;
}

//==============================================================================
ArtCache::Stats ArtCache::getStats() const
{
    Stats stats;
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
