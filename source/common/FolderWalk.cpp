/*
 * Lists folders one at a time from a queue, handing matching files to the caller and queueing
 * sub-folders behind those already waiting, which gives the breadth-first order. A set of folder
 * identities is filled when a folder is queued, not when it is listed, so a second path to it is
 * dropped early. One entry count runs across the whole walk.
 */
#include "common/FolderWalk.h"

#include "common/AtomicFile.h"

#include <deque>
#include <set>
#include <utility>
#include <vector>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    #include <sys/stat.h>
    #define ZORV_FOLDER_WALK_POSIX 1
#else
    #define ZORV_FOLDER_WALK_POSIX 0
#endif

namespace FolderWalk
{
namespace
{
/** What makes a folder the same folder, whatever path reached it. */
#if ZORV_FOLDER_WALK_POSIX
using FolderId = std::pair<dev_t, ino_t>;

bool identify (const juce::File& folder, FolderId& id)
{
    struct stat info = {};

    // stat follows links, so a link and its target give the same pair; a broken link fails here
    // and is skipped.
    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    id = { info.st_dev, info.st_ino };
    return true;
}
#else
using FolderId = juce::String;

bool identify (const juce::File& folder, FolderId& id)
{
    auto resolved = folder;

    // The cap ends a chain of links that leads back to itself.
    for (int i = 0; i < 40 && resolved.isSymbolicLink(); ++i)
        resolved = resolved.getLinkedTarget();

    id = resolved.getFullPathName();
    return true;
}
#endif

struct Pending
{
    juce::File folder;
    int depth = 0;
};
} // namespace

bool forEachFile (const juce::File& folder, const juce::String& wildcard,
                  const std::function<bool (const juce::File&)>& visit)
{
    FolderId rootId {};

    // A start that is missing or cannot be identified counts as a complete walk, since no limit
    // was hit.
    if (! folder.isDirectory() || ! identify (folder, rootId))
        return true;

    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
    const auto staleBefore = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (AtomicFile::staleTemporarySeconds);

    std::set<FolderId> entered { rootId };
    std::deque<Pending> pending { { folder, 0 } };
    int entries = 0;

    while (! pending.empty())
    {
        const auto current = pending.front();
        pending.pop_front();

        // Real sub-folders are queued before links, so a folder reachable both ways keeps its own path.
        std::vector<juce::File> folders, linkedFolders;

        for (const auto& entry : juce::RangedDirectoryIterator (current.folder, false, "*",
                                                                juce::File::findFilesAndDirectories))
        {
            // Exactly 10000 entries still pass; the next one ends the walk.
            if (++entries > maxEntries)
                return false;

            const auto file = entry.getFile();

            if (entry.isDirectory())
            {
                // A folder at depth 16 is still listed, but its sub-folders are not queued.
                if (current.depth < maxDepth)
                    (file.isSymbolicLink() ? linkedFolders : folders).push_back (file);

                continue;
            }

            const auto name = file.getFileName();

            if (AtomicFile::isTemporaryFileName (name))
            {
                // A recent temporary file may belong to a save still in progress, so it stays.
                if (entry.getModificationTime() < staleBefore)
                    file.deleteFile();

                continue;
            }

            // A stop requested by the visitor is not a limit, hence true.
            if (name.matchesWildcard (wildcard, ignoreCase) && ! visit (file))
                return true;
        }

        for (const auto* group : { &folders, &linkedFolders })
            for (const auto& sub : *group)
                if (FolderId id {}; identify (sub, id) && entered.insert (id).second)
                    pending.push_back ({ sub, current.depth + 1 });
    }

    return true;
}
} // namespace FolderWalk
