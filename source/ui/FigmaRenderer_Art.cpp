// The renderer's art service: pictures come from the art cache (decoded when first drawn), SVG frame
// sets are cut into one drawable per frame and kept for the renderer's life, and the art of hidden
// pages is given to its elements when the page is first shown.

#include "ui/FigmaRenderer.h"
#include "ui/widgets/FilmstripSlider.h"

#include "common/SafeXml.h"

#include <iostream>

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
    return artCache.picture (fileName);
}

juce::Array<juce::Image> FigmaRenderer::splitFilmstrip (const juce::String& fileName, int numFrames, bool isHorizontal)
{
    return artCache.frames (fileName, numFrames, isHorizontal);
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
            // Named too, so that the cache can keep the frames drawn at the size shown.
            const ArtRef art { &artCache, info.svgFile, std::max (1, e->numFrames), e->isHorizontal, true };
            if (slider != nullptr)
            {
                slider->svgFrames = std::move (frames);
                slider->art = art;
                slider->repaint();
            }
            else
            {
                if (! frames.empty())
                    e->art = art;
                e->svgFrames = std::move (frames);
                e->repaint();
            }
            continue;
        }

        // Picture art is only named here; the cache decodes it when it is first drawn.
        const ArtRef art { &artCache, info.pngFile, std::max (1, e->numFrames), e->isHorizontal };
        if (e->numFrames < 2)
        {
            e->art = art;
        }
        else if (slider != nullptr)
        {
            slider->art = art;
            slider->repaint();
        }
        else if (! hasOtherWidget)
        {
            e->art = art;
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
    const auto pixels = artCache.getStats();
    ArtCacheStats stats;
    stats.pixelBytes = pixels.pixelBytes;
    stats.pictureBytes = pixels.pictureBytes;
    stats.shownBytes = pixels.shownBytes;
    stats.pictures = pixels.pictures;
    stats.shown = pixels.shown;
    for (const auto& [name, drawables] : svgCache)
        stats.drawables += (int) drawables.size();
    return stats;
}
