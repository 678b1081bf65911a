// Installs the demo sample pack and the factory presets into the folders the instrument reads,
// the same folders the app itself derives from its presets root. Nothing the user already has is
// overwritten: an existing pack (or numbered parts) or samples_path.txt leaves the samples alone,
// and each preset file is copied only when no file of that name exists.
//
// The factory MIDI mappings are installed into "Mappings" marked as factory mappings, so the
// editor offers no save over them and no delete.
//
//   zorv_install <demo pack file> <factory presets folder> [--mappings <folder>] [--root <presets root>]

#include "presets/PresetPaths.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
int copyMissingFiles (const juce::File& from, const juce::File& to)
{
    int copied = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (from, true, "*", juce::File::findFiles))
    {
        const auto source = entry.getFile();
        const auto target = to.getChildFile (source.getRelativePathFrom (from));

        if (target.exists())
            continue;

        // Through a temporary file, so an interrupted run never leaves a half-written preset that
        // later runs would take for the user's own.
        const auto temp = target.getSiblingFile (target.getFileName() + ".part");

        if (! target.getParentDirectory().createDirectory() || ! source.copyFileTo (temp) || ! temp.moveFileTo (target))
        {
            temp.deleteFile();
            std::cerr << "Could not copy " << source.getFullPathName() << " to " << target.getFullPathName() << "\n";
            continue;
        }
        ++copied;
    }
    return copied;
}

int installFactoryMappings (const juce::File& from, const juce::File& to)
{
    int installed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (from, false, "*.mapping", juce::File::findFiles))
    {
        const auto target = to.getChildFile (entry.getFile().getFileName());
        if (target.exists())
            continue;

        auto xml = juce::parseXML (entry.getFile());
        if (xml == nullptr || ! xml->hasTagName ("MidiMapping"))
            continue;

        xml->setAttribute ("factory", 1);

        if (to.createDirectory() && xml->writeTo (target))
            ++installed;
        else
            std::cerr << "Could not write " << target.getFullPathName() << "\n";
    }
    return installed;
}

bool userHasSamples (const juce::File& root)
{
    const auto pointer = root.getChildFile ("Settings").getChildFile ("samples_path.txt");
    if (pointer.existsAsFile() && juce::File::isAbsolutePath (pointer.loadFileAsString().trim())
        && juce::File (pointer.loadFileAsString().trim()).isDirectory())
        return true;

    const auto samples = root.getChildFile ("Samples");
    return samples.getChildFile ("samples.kpak").existsAsFile() || samples.getChildFile ("samples_0.kpak").existsAsFile();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.size() < 2)
    {
        std::cerr << "usage: zorv_install <demo pack file> <factory presets folder> [--mappings <folder>] [--root <presets root>]\n";
        return 2;
    }

    const juce::File pack (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    const juce::File presets (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (const int rootIndex = args.indexOf ("--root"); rootIndex >= 0 && rootIndex + 1 < args.size())
        PresetPaths::setRootOverrideForTests (juce::File::getCurrentWorkingDirectory().getChildFile (args[rootIndex + 1]));

    const auto root = PresetPaths::getPresetsRoot();
    std::cout << "Presets folder: " << root.getFullPathName() << "\n";

    if (userHasSamples (root))
    {
        std::cout << "Samples: already in place, left as they are.\n";
    }
    else if (pack.existsAsFile())
    {
        const auto target = root.getChildFile ("Samples").getChildFile ("samples.kpak");
        const auto temp = target.getSiblingFile ("samples.kpak.part");

        if (! target.getParentDirectory().createDirectory() || ! pack.copyFileTo (temp) || ! temp.moveFileTo (target))
        {
            temp.deleteFile();
            std::cerr << "Could not install the demo sample pack into " << target.getFullPathName() << "\n";
            return 1;
        }
        std::cout << "Samples: demo pack installed.\n";
    }
    else
    {
        std::cerr << "No demo pack at " << pack.getFullPathName() << "\n";
        return 1;
    }

    if (presets.isDirectory())
    {
        int copied = 0;
        for (const auto* folder : { "Kits", "Beats", "Mappings" })
            if (presets.getChildFile (folder).isDirectory())
                copied += copyMissingFiles (presets.getChildFile (folder), root.getChildFile (folder));

        std::cout << "Factory presets: " << copied << " file(s) installed.\n";
    }

    if (const int mappingsIndex = args.indexOf ("--mappings"); mappingsIndex >= 0 && mappingsIndex + 1 < args.size())
    {
        const auto from = juce::File::getCurrentWorkingDirectory().getChildFile (args[mappingsIndex + 1]);
        std::cout << "Factory mappings: " << installFactoryMappings (from, root.getChildFile ("Mappings"))
                  << " file(s) installed.\n";
    }
    return 0;
}
