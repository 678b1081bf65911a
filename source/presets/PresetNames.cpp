#include "presets/PresetNames.h"

#include "common/FolderWalk.h"

#include <algorithm>

namespace PresetNames
{
namespace
{
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// tolower in the C locale: only A..Z change, so names sort the same whatever the user's locale.
juce::juce_wchar toLowerAscii (juce::juce_wchar c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? (juce::juce_wchar) (c + ('a' - 'A')) : c;
}

int sign (int v) noexcept { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The framework's relative path, without its stat of the folder for the usual case of a file the
// walk found below it (lists of a thousand presets spent most of their extra time there).
juce::String relativePath (const juce::File& file, const juce::File& folder)
{
    const auto& path = file.getFullPathName();
    const auto prefix = folder.getFullPathName() + juce::File::getSeparatorString();

    if (folder.getFullPathName().isNotEmpty() && path.length() > prefix.length() && path.startsWith (prefix))
        return path.substring (prefix.length());

    return file.getRelativePathFrom (folder);
}
} // namespace

int naturalCompare (const juce::String& a, const juce::String& b)
{
    auto pa = a.getCharPointer();
    auto pb = b.getCharPointer();

    while (! pa.isEmpty() && ! pb.isEmpty())
    {
        if (isDigit (*pa) && isDigit (*pb))
        {
            auto endA = pa;
            auto endB = pb;
            int lengthA = 0, lengthB = 0;

            while (isDigit (*endA))
            {
                ++endA;
                ++lengthA;
            }
            while (isDigit (*endB))
            {
                ++endB;
                ++lengthB;
            }

            // Leading zeros count: a longer run is the larger number, "007" after "10".
            if (lengthA != lengthB)
                return lengthA < lengthB ? -1 : 1;

            for (; pa != endA; ++pa, ++pb)
                if (*pa != *pb)
                    return sign ((int) *pa - (int) *pb);

            continue;
        }

        const auto ca = toLowerAscii (*pa);
        const auto cb = toLowerAscii (*pb);

        if (ca != cb)
            return ca < cb ? -1 : 1;

        ++pa;
        ++pb;
    }

    // The string used up first is the smaller; positions count characters, so compare what is left.
    const bool aLeft = ! pa.isEmpty();
    const bool bLeft = ! pb.isEmpty();
    return aLeft == bLeft ? 0 : (aLeft ? 1 : -1);
}

bool folderBefore (const juce::String& a, const juce::String& b)
{
    auto pa = a.getCharPointer().findEndOfWhitespace();
    auto pb = b.getCharPointer().findEndOfWhitespace();
    const bool digitLedA = isDigit (*pa);
    const bool digitLedB = isDigit (*pb);

    if (digitLedA != digitLedB)
        return digitLedA;

    if (digitLedA)
    {
        // Compared as digit strings, never read into an integer: no run is too long.
        while (*pa == '0')
            ++pa;
        while (*pb == '0')
            ++pb;

        auto endA = pa;
        auto endB = pb;

        while (isDigit (*endA))
            ++endA;
        while (isDigit (*endB))
            ++endB;

        const auto lengthA = endA.getAddress() - pa.getAddress();
        const auto lengthB = endB.getAddress() - pb.getAddress();

        if (lengthA != lengthB)
            return lengthA < lengthB;

        for (; pa != endA; ++pa, ++pb)
            if (*pa != *pb)
                return *pa < *pb;

        return false;
    }

    // The whole names, white space included.
    pa = a.getCharPointer();
    pb = b.getCharPointer();

    for (;; ++pa, ++pb)
    {
        const auto ca = juce::CharacterFunctions::toLowerCase (*pa);
        const auto cb = juce::CharacterFunctions::toLowerCase (*pb);

        if (ca != cb)
            return ca < cb;

        if (ca == 0)
            return false;
    }
}

juce::String presetNameFor (const juce::File& file, const juce::File& folder, int extensionLength)
{
    const auto relative = relativePath (file, folder);
    const auto length = relative.length();

    if (length <= extensionLength)
        return {};

    return relative.substring (0, length - juce::jmax (0, extensionLength)).replaceCharacter ('\\', '/');
}

bool isSafePresetName (const juce::String& name)
{
    if (name.isEmpty())
        return true;

    const auto isSeparator = [] (juce::juce_wchar c) { return c == '/' || c == '\\'; };
    const auto first = name[0];

    if (isSeparator (first))
        return false;

    // A drive letter with a separator ("C:\x") is an absolute path on Windows.
    if (juce::CharacterFunctions::isLetter (first) && name[1] == ':' && isSeparator (name[2]))
        return false;

    // Either separator counts: a name written on Windows may reach us and the reverse.
    juce::StringArray segments;
    segments.addTokens (name.replaceCharacter ('\\', '/'), "/", {});

    for (auto& segment : segments)
        if (segment == "." || segment == "..")
            return false;

    return true;
}

juce::File childFile (const juce::File& folder, const juce::String& relativePath)
{
    // The framework takes a path starting with "~" (or, on Windows, "X:") as absolute; behind
    // "./" it is a name in the folder.
    return folder.getChildFile ("./" + relativePath);
}

juce::Array<juce::File> findFilesRecursively (const juce::File& folder, const juce::String& wildcard)
{
    juce::Array<juce::File> files;

    FolderWalk::forEachFile (folder, wildcard, [&files] (const juce::File& file) {
        files.add (file);
        return true;
    });

    return files;
}

juce::File findPresetFile (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    if (! isSafePresetName (name) || folder.getFullPathName().isEmpty())
        return {};

    const auto direct = childFile (folder, name + extension);

    if (direct.existsAsFile())
        return direct;

    // The file may have moved to another sub-folder: look for its base name anywhere below.
    // A name ending in "/" keeps the whole name, so it matches no file.
    const auto base = name.endsWithChar ('/') ? name : name.fromLastOccurrenceOf ("/", false, false);

    juce::File found;

    FolderWalk::forEachFile (folder, "*" + extension, [&] (const juce::File& file) {
        if (file.getFileNameWithoutExtension() != base)
            return true;

        found = file;
        return false;
    });

    return found;
}

int findIndexByFile (const juce::StringArray& list, const juce::File& file, const juce::File& folder,
                     int extensionLength)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return -1;

    return list.indexOf (presetNameFor (file, folder, extensionLength));
}

juce::StringArray listPresets (const juce::File& folder, const juce::String& wildcard, int extensionLength)
{
    juce::StringArray names;

    if (! folder.isDirectory())
    {
        folder.createDirectory();
        return names;
    }

    for (const auto& file : findFilesRecursively (folder, wildcard))
        names.add (presetNameFor (file, folder, extensionLength));

    std::sort (names.begin(), names.end(),
               [] (const juce::String& a, const juce::String& b) { return naturalCompare (a, b) < 0; });

    return names;
}
} // namespace PresetNames
