// Installs the demo sample pack and the factory presets into the folders the instrument reads,
// the same folders the app itself derives from its presets root. Nothing the user already has is
// overwritten: an existing pack (or numbered parts) or samples_path.txt leaves the samples alone,
// and each preset file is copied only when no file of that name exists. A file that is empty or a
// cut copy of ours (a strict beginning of the file we would install: what a full disk or a killed
// run leaves) counts as missing and is installed again; a file with any other content is the user's.
//
// Every file is written through AtomicFile (temporary beside it, every write and the size checked,
// then renamed), so a failure never leaves a cut file behind. On the first failure the installer
// stops, prints one line saying why and exits with 1.
//
// The factory MIDI mappings are installed into "Mappings" marked as factory mappings, so the
// editor offers no save over them and no delete.
//
// The user manual (one HTML page) goes where the window's help entries open it. It is the
// program's own page, not the user's: it is replaced whenever it differs from the one given.
//
//   zorv_install <demo pack file> <factory presets folder> [--mappings <folder>] [--manual <html file>]
//                [--root <presets root>]

#include "common/AtomicFile.h"
#include "common/SafeXml.h"
#include "presets/HelpPages.h"
#include "presets/PresetPaths.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <iostream>

namespace
{
/** Why the run failed; main prints it and exits with 1. */
struct InstallError
{
    juce::String reason;
};

/** True when the file is empty, or shorter than `expected` and equal to its beginning. */
bool isCutCopyOf (const juce::File& existing, juce::InputStream& expected)
{
    const auto size = existing.getSize();

    if (size == 0)
        return true;

    if (size >= expected.getTotalLength())
        return false;

    juce::FileInputStream in (existing);

    if (! in.openedOk())
        return false;

    constexpr int chunk = 1 << 20;
    juce::HeapBlock<char> a (chunk), b (chunk);

    for (juce::int64 left = size; left > 0;)
    {
        const int n = (int) juce::jmin ((juce::int64) chunk, left);

        if (in.read (a, n) != n || expected.read (b, n) != n || std::memcmp (a, b, (size_t) n) != 0)
            return false;

        left -= n;
    }
    return true;
}

bool isCutCopyOf (const juce::File& existing, const juce::File& source)
{
    juce::FileInputStream expected (source);
    return expected.openedOk() && isCutCopyOf (existing, expected);
}

/** Whether to write `target`: it is missing, or it is a cut copy of what would go there. */
bool needsInstall (const juce::File& target, const std::function<bool (const juce::File&)>& isCut)
{
    return ! target.exists() || (target.existsAsFile() && isCut (target));
}

void createFolder (const juce::File& folder)
{
    if (const auto result = folder.createDirectory(); result.failed())
        throw InstallError { "Could not create " + folder.getFullPathName() + ": " + result.getErrorMessage() };
}

int copyMissingFiles (const juce::File& from, const juce::File& to)
{
    int copied = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (from, true, "*", juce::File::findFiles))
    {
        const auto source = entry.getFile();
        const auto target = to.getChildFile (source.getRelativePathFrom (from));

        if (! needsInstall (target, [&source] (const juce::File& f) { return isCutCopyOf (f, source); }))
            continue;

        createFolder (target.getParentDirectory());

        if (juce::String error; ! AtomicFile::copy (source, target, &error))
            throw InstallError { error };

        ++copied;
    }
    return copied;
}

int installFactoryMappings (const juce::File& from, const juce::File& to)
{
    int installed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (from, false, "*.mapping", juce::File::findFiles))
    {
        juce::String whyRefused;
        auto xml = SafeXml::parseFile (entry.getFile(), &whyRefused);
        if (xml == nullptr)
            std::cerr << "Skipped " << entry.getFile().getFullPathName() << ": " << whyRefused << "\n";
        if (xml == nullptr || ! xml->hasTagName ("MidiMapping"))
            continue;

        xml->setAttribute ("factory", 1);

        juce::MemoryOutputStream bytes;
        xml->writeTo (bytes, {});

        const auto target = to.getChildFile (entry.getFile().getFileName());
        const auto isCut = [&bytes] (const juce::File& f) {
            juce::MemoryInputStream expected (bytes.getData(), bytes.getDataSize(), false);
            return isCutCopyOf (f, expected);
        };

        if (! needsInstall (target, isCut))
            continue;

        createFolder (to);

        if (juce::String error; ! AtomicFile::write (target, bytes.getData(), bytes.getDataSize(), &error))
            throw InstallError { error };

        ++installed;
    }
    return installed;
}

/** The user's own samples: a pointer to a folder, numbered parts, or a pack that is not a cut copy
    of the demo pack. */
bool userHasSamples (const juce::File& root, const juce::File& demoPack)
{
    const auto pointer = root.getChildFile ("Settings").getChildFile ("samples_path.txt");
    if (pointer.existsAsFile() && juce::File::isAbsolutePath (pointer.loadFileAsString().trim())
        && juce::File (pointer.loadFileAsString().trim()).isDirectory())
        return true;

    const auto samples = root.getChildFile ("Samples");

    if (samples.getChildFile ("samples_0.kpak").existsAsFile())
        return true;

    const auto pack = samples.getChildFile ("samples.kpak");
    return pack.exists() && ! (pack.existsAsFile() && isCutCopyOf (pack, demoPack));
}

int install (const juce::StringArray& args)
{
    const juce::File pack (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    const juce::File presets (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));

    if (const int rootIndex = args.indexOf ("--root"); rootIndex >= 0 && rootIndex + 1 < args.size())
        PresetPaths::setRootOverrideForTests (juce::File::getCurrentWorkingDirectory().getChildFile (args[rootIndex + 1]));

    const auto root = PresetPaths::getPresetsRoot();
    std::cout << "Presets folder: " << root.getFullPathName() << "\n";

    if (userHasSamples (root, pack))
    {
        std::cout << "Samples: already in place, left as they are.\n";
    }
    else
    {
        if (! pack.existsAsFile())
            throw InstallError { "No demo pack at " + pack.getFullPathName() };

        const auto target = root.getChildFile ("Samples").getChildFile ("samples.kpak");
        createFolder (target.getParentDirectory());

        if (juce::String error; ! AtomicFile::copy (pack, target, &error))
            throw InstallError { "Could not install the demo sample pack: " + error };

        std::cout << "Samples: demo pack installed.\n";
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
    if (const int manualIndex = args.indexOf ("--manual"); manualIndex >= 0 && manualIndex + 1 < args.size())
    {
        const auto from = juce::File::getCurrentWorkingDirectory().getChildFile (args[manualIndex + 1]);
        const auto to = HelpPages::fileOf (HelpPages::addresses.manual);

        if (! from.existsAsFile())
            throw InstallError { "No user manual at " + from.getFullPathName() };

        if (to.existsAsFile() && to.hasIdenticalContentTo (from))
        {
            std::cout << "User manual: up to date.\n";
        }
        else
        {
            createFolder (to.getParentDirectory());

            if (juce::String error; ! AtomicFile::copy (from, to, &error))
                throw InstallError { "Could not install the user manual: " + error };

            std::cout << "User manual: installed at " << to.getFullPathName() << "\n";
        }
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.size() < 2)
    {
        std::cerr << "usage: zorv_install <demo pack file> <factory presets folder> [--mappings <folder>] [--manual <html file>] "
                     "[--root <presets root>]\n";
        return 2;
    }

    try
    {
        return install (args);
    }
    catch (const InstallError& e)
    {
        std::cout.flush();
        std::cerr << "zorv_install: " << e.reason.replaceCharacters ("\r\n", "  ") << "\n";
        return 1;
    }
}
