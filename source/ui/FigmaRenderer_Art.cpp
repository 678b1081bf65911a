// The renderer's art service: pictures and SVG frame sets come from the art cache (decoded or parsed
// when first drawn), and the art of hidden pages is given to its elements when the page is first shown.

#include "ui/FigmaRenderer.h"
#include "ui/widgets/FilmstripSlider.h"


#include <iostream>

namespace
{
std::vector<std::unique_ptr<juce::Drawable>> copiesOf (const std::vector<std::unique_ptr<juce::Drawable>>& drawables)
{
    std::vector<std::unique_ptr<juce::Drawable>> copies;
    copies.reserve (drawables.size());
    for (const auto& d : drawables)
        copies.push_back (d->createCopy());
    return copies;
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
    return copiesOf (artCache.vectorFrames (fileName, numFrames));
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
            // Only named here too: the set is parsed when first drawn, once for all that draw it.
            const ArtRef art { &artCache, info.svgFile, std::max (1, e->numFrames), e->isHorizontal, true };
            if (slider != nullptr)
            {
                slider->art = art;
                slider->repaint();
            }
            else
            {
                if (artCache.isPresent (info.svgFile))
                    e->art = art;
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
    stats.drawables = pixels.drawables;
    return stats;
}
