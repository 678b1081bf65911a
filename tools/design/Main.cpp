// Writes the window's design: the UI description, the theme, every picture of the UI resource table,
// the five font files and the page previews. Deterministic: the same inputs give the same bytes.
//
//   zorv_designgen <output folder> <light> <roman> <bold> <italic> <bold italic>

#include "Art.h"
#include "Layout.h"
#include "Preview.h"
#include "manifest/Manifest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
using namespace zorv::design;

// Each DynamicObject is reference-counted and gets its owner when it is wrapped in a juce::var, so
// none is deleted by hand. The menu's row height, padding, left pad, corner radius, shadow margin
// and font size are repeated as plain numbers in the preview's MenuPaint, so change both together.
juce::var themeJson()
{
    auto* menu = new juce::DynamicObject();
    menu->setProperty ("bg", "#d4d4d4");
    menu->setProperty ("text", "#1d1d1f");
    menu->setProperty ("border", "#c2c1c1");
    menu->setProperty ("hoverBg", "rgba(0,122,255,0.35)");
    menu->setProperty ("selectedBg", "#007aff");
    menu->setProperty ("selectedText", "#ffffff");
    menu->setProperty ("itemHeight", 24);
    menu->setProperty ("headerHeight", 18);
    menu->setProperty ("padding", 4);
    menu->setProperty ("leftPad", 18);
    menu->setProperty ("cornerRadius", 6);
    menu->setProperty ("shadowMargin", 16);

    auto* fonts = new juce::DynamicObject();
    fonts->setProperty ("menuSize", 12);
    fonts->setProperty ("menuHeaderSize", 10);

    auto* mapping = new juce::DynamicObject();
    mapping->setProperty ("keyPillBrightness", 0.9);

    auto* root = new juce::DynamicObject();
    root->setProperty ("_comment", "Popup menus and the MIDI mapping page's held key pills.");
    root->setProperty ("menu", juce::var (menu));
    root->setProperty ("fonts", juce::var (fonts));
    root->setProperty ("mapping", juce::var (mapping));
    return juce::var (root);
}

// Text goes out with bare line feeds and no byte order mark, which keeps the bytes the same on
// every platform. On failure, error names the file.
bool writeText (const juce::File& file, const juce::String& text, juce::String& error)
{
    if (file.replaceWithText (text, false, false, "\n"))
        return true;
    error = "cannot write " + file.getFullPathName();
    return false;
}

bool run (const juce::File& folder, const juce::StringArray& fontPaths, juce::String& error)
{
    Fonts fonts;
    if (! fonts.load (fontPaths, error))
        return false;

    // The fonts are already loaded here, so a bad font path fails before the old output is
    // touched. The folder goes with everything in it, so a picture dropped from the design leaves
    // no stale file.
    folder.deleteRecursively();
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }

    const auto layout = buildLayout (fonts);
    if (! writeText (folder.getChildFile ("figma-elements.json"), juce::JSON::toString (toJson (layout.description)), error)
        || ! writeText (folder.getChildFile ("theme.json"), juce::JSON::toString (themeJson()), error))
        return false;

    for (const auto& face : fonts.faces)
        if (! folder.getChildFile (face.embeddedName).replaceWithData (face.data.getData(), face.data.getSize()))
        {
            error = "cannot write " + face.embeddedName;
            return false;
        }

    if (! writePictures (layout, fonts, folder, error))
        return false;
    // Reads the description and the pictures back from the folder, so it has to follow both
    // writing steps; the manifest is written once the previews are in place too.
    if (! writePreviews (folder, fonts, folder.getChildFile ("preview"), error))
        return false;
    return GeneratorManifest::write (folder, error);
}
} // namespace

int main (int argc, char* argv[])
{
    // Seven counts the program name, the folder and the five fonts. A wrong count exits with 2, a
    // failed run with 1.
    if (argc != 7)
    {
        std::cerr << "usage: zorv_designgen <output folder> <light> <roman> <bold> <italic> <bold italic>\n";
        return 2;
    }
    // Keeps JUCE set up until main returns, past all font and image work in run().
    juce::ScopedJuceInitialiser_GUI gui;
    juce::StringArray fontPaths;
    for (int i = 2; i < argc; ++i)
        fontPaths.add (argv[i]);

    juce::String error;
    // An absolute argument is used as it stands; a relative one is resolved against the working
    // directory.
    if (! run (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), fontPaths, error))
    {
        std::cerr << "zorv_designgen: " << error << "\n";
        return 1;
    }
    return 0;
}
