#pragma once

#include <juce_core/juce_core.h>

/** Preset names: a kit's, beat's or mapping's path relative to its folder, "/" as separator,
    extension cut. Lists sort in natural order. */
namespace PresetNames
{
/** -1, 0 or 1. Digit runs compare by length, then digit by digit (leading zeros count); other
    characters compare after lower-casing A..Z only; a used-up string is the smaller. */
int naturalCompare (const juce::String& a, const juce::String& b);

/** The order of the first-level folders in the kit and beat menus. A folder whose name, after
    leading white space, starts with a digit 0..9 comes before one that does not; two such folders
    go by the value of their leading digit run, however many digits it has (leading zeros add
    nothing: '01 Rock' and '1 Pop' are equivalent); two other folders compare their lower-case
    forms character by character. A strict weak order, so it may drive std::sort. */
bool folderBefore (const juce::String& a, const juce::String& b);

/** The preset name of a file inside a folder: its relative path with extensionLength characters
    cut from the end (all when it is not longer) and every backslash replaced by "/". */
juce::String presetNameFor (const juce::File& file, const juce::File& folder, int extensionLength);

/** False for names that could reach outside their folder: absolute paths (a leading "/" or "\",
    or a drive letter, a colon and a separator, as in "C:\x"), and any "." or ".." path segment.
    A leading "~" or a drive-like "C:" without a separator is part of a name here ("~Drums",
    "C:Kick"); childFile keeps such names inside the folder. Empty names are safe (they match
    nothing). */
bool isSafePresetName (const juce::String& name);

/** The file at a safe preset path (name and extension) inside the folder. The path is taken as
    relative even where the framework would read it as absolute or as another user's home
    ("~Drums", and "C:Kick" on Windows). */
juce::File childFile (const juce::File& folder, const juce::String& relativePath);

/** Every file under the folder (recursively, hidden ones included) whose name matches the wildcard,
    in the order of FolderWalk, within its limits (links followed, each folder once, stale temporaries
    removed). */
juce::Array<juce::File> findFilesRecursively (const juce::File& folder, const juce::String& wildcard);

/** The file for a preset name in a folder (extension with its dot, e.g. ".kit"): the direct path
    when it is a file, else the first file of that base name found by walking the folder
    (FolderWalk, so the shallowest one, within the walk's limits); an empty
    File when there is none or when the name is not safe. */
juce::File findPresetFile (const juce::File& folder, const juce::String& name, const juce::String& extension);

/** Position of a file's preset name in a list (exact comparison), or -1 when the file is empty,
    missing, a folder or not listed. */
int findIndexByFile (const juce::StringArray& list, const juce::File& file, const juce::File& folder,
                     int extensionLength);

/** Sorted preset names of every file matching the wildcard under the folder; the folder is created
    when it is missing (and the list is then empty). */
juce::StringArray listPresets (const juce::File& folder, const juce::String& wildcard, int extensionLength);
} // namespace PresetNames
