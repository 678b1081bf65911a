// The renderer's art service: pictures by file name, picture strips cut into frames, SVG frame sets
// cut into one drawable per frame, all cached for the renderer's life, and the art of hidden pages
// held back until the page is first shown.

#include "ui/FigmaRenderer.h"
#include "ui/widgets/FilmstripSlider.h"

#include "common/SafeXml.h"

#include <iostream>
#include <unordered_set>

namespace
{
juce::String frameKey (const juce::String& fileName, int numFrames)
{
    return fileName + "|" + juce::String (numFrames);
}

std::vector<std::unique_ptr<juce::Drawable>> copiesOf (const std::vector<std::unique_ptr<juce::Drawable>>& drawables)
{
    std::vector<std::unique_ptr<juce::Drawable>> copies;
    copies.reserve (drawables.size());
    for (const auto& d : drawables)
        copies.push_back (d->createCopy());
    return copies;
}

/** One frame of an SVG frame set as a document of its own, drawn at its own origin. */
std::unique_ptr<juce::Drawable> standaloneFrame (const juce::XmlElement& frame)
{
    juce::XmlElement svg ("svg");
    svg.setAttribute ("xmlns", "http://www.w3.org/2000/svg");
    svg.setAttribute ("width", frame.getStringAttribute ("width", "0"));
    svg.setAttribute ("height", frame.getStringAttribute ("height", "0"));
    if (const auto viewBox = frame.getStringAttribute ("viewBox"); viewBox.isNotEmpty())
        svg.setAttribute ("viewBox", viewBox);
    if (const auto fill = frame.getStringAttribute ("fill"); fill.isNotEmpty())
        svg.setAttribute ("fill", fill);
    for (auto* child : frame.getChildIterator())
        svg.addChildElement (new juce::XmlElement (*child));
    return juce::Drawable::createFromSVG (svg);
}
} // namespace

void FigmaRenderer::reportArtFailure (const juce::String& fileName, const juce::String& message)
{
    if (reportedArt.insert (key (fileName)).second)
        std::cerr << "FigmaRenderer: " << message << fileName << "\n"
                  << std::flush;
}

//==============================================================================
juce::Image FigmaRenderer::loadImage (const juce::String& fileName)
{
    if (const auto cached = imageCache.find (key (fileName)); cached != imageCache.end())
        return cached->second;

    juce::Image image;
    if (const auto resource = findResource (fileName); resource.isValid() && resource.size > 0)
        image = juce::ImageFileFormat::loadFrom (resource.data, (size_t) resource.size);

    // A failure is cached too: the file is looked for, and reported, once.
    imageCache[key (fileName)] = image;
    if (! image.isValid())
        reportArtFailure (fileName, "failed to load picture: ");
    return image;
}

juce::Array<juce::Image> FigmaRenderer::splitFilmstrip (const juce::String& fileName, const juce::Image& strip, int numFrames, bool isHorizontal)
{
    const auto cacheKey = key (frameKey (fileName, numFrames));
    if (const auto cached = filmstripCache.find (cacheKey); cached != filmstripCache.end())
        return cached->second;

    juce::Array<juce::Image> frames;
    if (strip.isValid() && numFrames >= 1)
    {
        const int frameWidth = isHorizontal ? strip.getWidth() / numFrames : strip.getWidth();
        const int frameHeight = isHorizontal ? strip.getHeight() : strip.getHeight() / numFrames;
        if (frameWidth < 1 || frameHeight < 1)
        {
            // A strip with fewer pixels than frames: no frame is cut (nothing past its end is read).
            reportArtFailure (fileName, "picture too small for " + juce::String (numFrames) + " frames: ");
        }
        else
        {
            frames.ensureStorageAllocated (numFrames);
            for (int j = 0; j < numFrames; ++j)
            {
                const auto area = isHorizontal ? juce::Rectangle<int> (j * frameWidth, 0, frameWidth, frameHeight)
                                               : juce::Rectangle<int> (0, j * frameHeight, frameWidth, frameHeight);
                frames.add (strip.getClippedImage (area).createCopy());
            }
        }
    }
    filmstripCache[cacheKey] = frames;
    return frames;
}

std::vector<std::unique_ptr<juce::Drawable>> FigmaRenderer::splitSvgFilmstrip (const juce::String& fileName, int numFrames)
{
    const auto cacheKey = key (frameKey (fileName, numFrames));
    if (const auto cached = svgCache.find (cacheKey); cached != svgCache.end())
        return copiesOf (cached->second);

    std::vector<std::unique_ptr<juce::Drawable>> result;
    const auto resource = findResource (fileName);
    const auto xml = resource.isValid() ? SafeXml::parse (resource.asText()) : nullptr;
    if (xml == nullptr)
    {
        // Remembered as an empty set: the file is parsed, and reported, once.
        reportArtFailure (fileName, "failed to parse SVG XML: ");
        svgCache[cacheKey].clear();
        return result;
    }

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
        reportArtFailure (fileName, "SVG makes no drawable: ");

    svgCache[cacheKey] = copiesOf (result);
    return result;
}

//==============================================================================
void FigmaRenderer::loadDeferredImages (const juce::String& page)
{
    const auto entry = deferredImages.find (key (page));
    if (entry == deferredImages.end())
        return;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto infos = std::move (entry->second);
    deferredImages.erase (entry);

    for (const auto& info : infos)
    {
        auto* e = info.element;
        auto* slider = dynamic_cast<FilmstripSlider*> (getWidget (e->name));
        const bool hasOtherWidget = slider == nullptr && getWidget (e->name) != nullptr;

        if (info.svgFile.isNotEmpty())
        {
            auto frames = splitSvgFilmstrip (info.svgFile, e->numFrames);
            if (slider != nullptr)
            {
                slider->svgFrames = std::move (frames);
                slider->repaint();
            }
            else
            {
                e->svgFrames = std::move (frames);
                e->repaint();
            }
            continue;
        }

        const auto picture = loadImage (info.pngFile);
        if (e->numFrames < 2)
        {
            if (picture.isValid() && picture != e->image)
                e->image = picture;
        }
        else if (picture.isValid())
        {
            auto frames = splitFilmstrip (info.pngFile, picture, e->numFrames, e->isHorizontal);
            if (slider != nullptr)
            {
                slider->frames = std::move (frames);
                slider->repaint();
            }
            else if (! hasOtherWidget)
            {
                e->frames = std::move (frames);
            }
        }
        e->repaint();
    }

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    std::cerr << "FigmaRenderer: loaded " << infos.size() << " deferred images for '" << page << "' in " << juce::String (elapsed, 1)
              << "ms\n"
              << std::flush;
}

//==============================================================================
FigmaRenderer::ArtCacheStats FigmaRenderer::getArtCacheStats() const
{
    ArtCacheStats stats;
    std::unordered_set<const juce::ImagePixelData*> counted;
    auto bytes = [&] (const juce::Image& image) -> size_t {
        if (! image.isValid() || ! counted.insert (image.getPixelData()).second)
            return 0;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        return (size_t) pixels.lineStride * (size_t) image.getHeight();
    };
    for (const auto& [name, image] : imageCache)
    {
        stats.pictures += image.isValid() ? 1 : 0;
        stats.pictureBytes += bytes (image);
    }
    for (const auto& [name, frames] : filmstripCache)
        for (const auto& frame : frames)
        {
            ++stats.frames;
            stats.frameBytes += bytes (frame);
        }
    stats.pixelBytes = stats.pictureBytes + stats.frameBytes;
    for (const auto& [name, drawables] : svgCache)
        stats.drawables += (int) drawables.size();
    return stats;
}
