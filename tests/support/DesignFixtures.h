#pragma once

// Small designs for the UI toolkit's tests: files handed to the renderer by name, in place of (or in
// front of) the embedded resource table.

#include "ui/DropdownMenu.h"
#include "ui/ResourceTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

class DesignFiles
{
public:
    DesignFiles& add (const juce::String& name, const juce::String& text)
    {
        juce::MemoryBlock block (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return add (name, std::move (block));
    }

    DesignFiles& add (const juce::String& name, juce::MemoryBlock data)
    {
        data.append ("", 1); // the tables keep a zero byte after every file
        (*files)[name] = std::move (data);
        return *this;
    }

    DesignFiles& addPng (const juce::String& name, const juce::Image& image)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return add (name, out.getMemoryBlock());
    }

    /** Looks up these files first and, unless told otherwise, the embedded table after them. */
    ResourceTables::Finder finder (bool alsoEmbedded = true) const
    {
        return [files = files, alsoEmbedded] (const juce::String& name) -> ResourceTables::Resource {
            if (const auto it = files->find (name); it != files->end())
                return { static_cast<const char*> (it->second.getData()), (int) it->second.getSize() - 1 };
            return alsoEmbedded ? ResourceTables::findUIResource (name) : ResourceTables::Resource();
        };
    }

private:
    std::shared_ptr<std::map<juce::String, juce::MemoryBlock>> files = std::make_shared<std::map<juce::String, juce::MemoryBlock>>();
};

/** A picture of one colour. */
inline juce::Image solidImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

/** A vertical strip of frames, frame j filled with the grey level j (so a frame tells its index). */
inline juce::Image numberedStrip (int frameWidth, int frameHeight, int frames, int extraRows = 0)
{
    juce::Image image (juce::Image::ARGB, frameWidth, frameHeight * frames + extraRows, true, juce::SoftwareImageType());
    for (int j = 0; j < frames; ++j)
        image.clear ({ 0, j * frameHeight, frameWidth, frameHeight }, juce::Colour ((juce::uint8) j, (juce::uint8) j, (juce::uint8) j));
    if (extraRows > 0)
        image.clear ({ 0, frameHeight * frames, frameWidth, extraRows }, juce::Colours::red);
    return image;
}

/** Puts the popup menus' shared theme back as it was: loading a design replaces it for the process. */
struct ScopedSharedMenuTheme
{
    ~ScopedSharedMenuTheme() { DropdownMenu::getSharedTheme() = saved; }

    DropdownMenu::Theme saved = DropdownMenu::getSharedTheme();
};
