#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The walk every preset list and look-up makes through a folder the user controls.

    Symbolic links are followed (a kits folder linked to another drive is a normal set-up), but each
    real folder is entered once, so a link back up the tree cannot loop and two links to one folder
    do not walk it twice. The walk is breadth first (a shallow file is met before a deep one) and
    bounded, so a link to a huge tree (a system folder) costs milliseconds, not seconds, on the
    message thread: it stops after maxEntries directory entries (files and folders, matching or not)
    and enters no folder more than maxDepth levels below the start.

    Temporary files of AtomicFile are never visited; ones older than
    AtomicFile::staleTemporarySeconds are removed as the walk meets them (a save that was killed). */
namespace FolderWalk
{
constexpr int maxEntries = 10000;
constexpr int maxDepth = 16;

/** Calls `visit` for every file (not folder) under `folder` whose name matches `wildcard` (the
    framework's wildcard rules and letter-case rule for file names; hidden files included) until
    `visit` returns false or a limit is reached. Returns false when a limit cut the walk short. */
bool forEachFile (const juce::File& folder, const juce::String& wildcard,
                  const std::function<bool (const juce::File&)>& visit);
} // namespace FolderWalk
