#include "common/AtomicFile.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    #define ZORV_ATOMIC_FILE_POSIX 1
    #include <cerrno>
    #include <cstdio>
    #include <ctime>
    #include <dirent.h>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#else
    #define ZORV_ATOMIC_FILE_POSIX 0
#endif

namespace AtomicFile
{
namespace
{
const char* const temporaryMarker = ".zorv-";
const char* const temporaryExtension = ".tmp";
constexpr int temporaryHexDigits = 8;

// The temporary's name must stay within the usual 255-byte file-name limit.
constexpr int maxTemporaryBaseBytes = 200;

constexpr size_t copyChunkBytes = 1 << 20;

/** The part of a temporary's name before its random digits: the same for every save of one target. */
juce::String temporaryPrefixFor (juce::String targetName)
{
    while (targetName.getNumBytesAsUTF8() > (size_t) maxTemporaryBaseBytes)
        targetName = targetName.dropLastCharacters (1);

    return "." + targetName + temporaryMarker;
}

juce::String temporaryNameFor (const juce::String& targetName)
{
    // Unique across threads and processes: the counter and the clock feed the seed, O_EXCL catches the rest.
    static std::atomic<juce::uint32> counter { 0 };
    juce::Random random (juce::Time::getHighResolutionTicks() ^ ((juce::int64) counter++ << 32)
                         ^ (juce::int64) juce::Time::currentTimeMillis());

    return temporaryPrefixFor (targetName)
           + juce::String::toHexString ((juce::uint32) random.nextInt()).paddedLeft ('0', temporaryHexDigits)
           + temporaryExtension;
}

void setError (juce::String* error, const juce::String& what)
{
    if (error != nullptr)
        *error = what;
}

std::atomic<FinishingCalls*> finishingCalls { nullptr };

/** A name writePrivate may use: one entry of the folder, not a path. */
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\");
}
} // namespace

FinishingCalls* setFinishingCallsForTests (FinishingCalls* calls) { return finishingCalls.exchange (calls); }

bool isTemporaryFileName (const juce::String& fileName)
{
    const int tailLength = (int) std::strlen (temporaryMarker) + temporaryHexDigits + (int) std::strlen (temporaryExtension);

    if (! fileName.startsWithChar ('.') || fileName.length() <= tailLength + 1 || ! fileName.endsWith (temporaryExtension))
        return false;

    const auto tail = fileName.getLastCharacters (tailLength);
    const auto hex = tail.substring ((int) std::strlen (temporaryMarker), (int) std::strlen (temporaryMarker) + temporaryHexDigits);
    return tail.startsWith (temporaryMarker) && hex.containsOnly ("0123456789abcdef");
}

#if ZORV_ATOMIC_FILE_POSIX
namespace
{
juce::String describe (const juce::String& what, const std::string& path, int errorNumber)
{
    return what + " " + juce::String (juce::CharPointer_UTF8 (path.c_str())) + ": "
           + juce::String (std::generic_category().message (errorNumber));
}

// The finishing calls, through a test's override only while one is set.
int syncFile (int fd)
{
    auto* calls = finishingCalls.load();
    return calls != nullptr ? calls->fsync (fd) : ::fsync (fd);
}

int closeFile (int fd)
{
    auto* calls = finishingCalls.load();
    return calls != nullptr ? calls->close (fd) : ::close (fd);
}

int renameFile (int fromFolder, const char* from, int toFolder, const char* to)
{
    auto* calls = finishingCalls.load();
    return calls != nullptr ? calls->renameat (fromFolder, from, toFolder, to) : ::renameat (fromFolder, from, toFolder, to);
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');

    if (slash == std::string::npos)
        return ".";

    return slash == 0 ? std::string ("/") : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

/** The path a chain of symbolic links ends at, kept as raw text: the kernel resolves ".." after a
    linked folder differently from a textual clean-up, so the temporary and the rename both go
    through the same unresolved folder part. */
bool resolveLinks (std::string& path, juce::String* error)
{
    constexpr int maxLinks = 40; // as the kernel's own limit for one lookup

    for (int i = 0; i < maxLinks; ++i)
    {
        struct stat info = {};

        if (::lstat (path.c_str(), &info) != 0 || ! S_ISLNK (info.st_mode))
            return true;

        std::vector<char> buffer ((size_t) juce::jmax ((off_t) 256, info.st_size + 1));
        const auto length = ::readlink (path.c_str(), buffer.data(), buffer.size());

        if (length < 0 || (size_t) length >= buffer.size())
        {
            setError (error, describe ("Could not read the link", path, length < 0 ? errno : ENAMETOOLONG));
            return false;
        }

        const std::string linked (buffer.data(), (size_t) length);
        path = (! linked.empty() && linked[0] == '/') ? linked : folderOf (path) + "/" + linked;
    }

    setError (error, describe ("Could not follow the link", path, ELOOP));
    return false;
}

bool writeAll (int fd, const char* data, size_t size, const std::string& path, juce::String* error)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            setError (error, describe ("Could not write", path, written < 0 ? errno : EIO));
            return false;
        }

        data += written;
        size -= (size_t) written;
    }
    return true;
}

/** Removes the temporaries of this target that saves killed before their rename left behind
    (older than staleTemporarySeconds). Preset folders are also swept by FolderWalk, but the
    settings and samples folders are never listed. */
void removeStaleTemporariesOf (int folderFd, const std::string& targetName)
{
    const auto prefix = temporaryPrefixFor (juce::String (juce::CharPointer_UTF8 (targetName.c_str()))).toStdString();
    const auto staleBefore = std::time (nullptr) - staleTemporarySeconds;

    DIR* dir = ::fdopendir (folderFd); // owns the descriptor from here

    if (dir == nullptr)
    {
        ::close (folderFd);
        return;
    }

    while (const auto* entry = ::readdir (dir))
    {
        if (std::strncmp (entry->d_name, prefix.c_str(), prefix.size()) != 0
            || ! isTemporaryFileName (juce::String (juce::CharPointer_UTF8 (entry->d_name))))
            continue;

        struct stat info = {};

        if (::fstatat (::dirfd (dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG (info.st_mode)
            && info.st_mtime < staleBefore)
            ::unlinkat (::dirfd (dir), entry->d_name, 0);
    }

    ::closedir (dir);
}

/** The descriptor is closed on every path out of commit. */
struct Descriptor
{
    explicit Descriptor (int d) noexcept : fd (d) {}
    ~Descriptor() { reset(); }

    int release() noexcept
    {
        const int d = fd;
        fd = -1;
        return d;
    }
    void reset() noexcept
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    int fd;

    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

/** A name in a folder that a commit writes. The *at calls reach the folder through `at`: its
    descriptor, or AT_FDCWD with the folder's path put before each name. */
struct Place
{
    int at = AT_FDCWD;
    std::string folder;     // the folder's path
    std::string name;       // the target's name in it
    std::string path;       // the target's path, for messages
    bool isPrivate = false; // a checked folder of our own: no link in it is followed, new files are 0600

    std::string entry (const std::string& entryName) const { return at == AT_FDCWD ? folder + "/" + entryName : entryName; }
};

/** The shared part: a temporary beside the target, filled by `fill`, checked, synced, renamed over
    the target. `fill` writes through writeAll and reports its own errors; it is given the target's
    path for its messages. */
bool commitAt (const Place& place, juce::String* error, const std::function<bool (int fd, const std::string& targetPath)>& fill)
{
    const auto target = place.entry (place.name);
    struct stat existing = {};
    const bool exists = ::fstatat (place.at, target.c_str(), &existing, place.isPrivate ? AT_SYMLINK_NOFOLLOW : 0) == 0;

    if (exists && S_ISDIR (existing.st_mode))
    {
        setError (error, describe ("Could not write", place.path, EISDIR));
        return false;
    }

    std::string temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary = place.entry (temporaryNameFor (juce::String (juce::CharPointer_UTF8 (place.name.c_str()))).toStdString());
        fd = ::openat (place.at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       place.isPrivate ? 0600 : 0666);

        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }

    if (fd < 0)
    {
        setError (error, describe ("Could not create a file in", place.folder, errno));
        return false;
    }

    Descriptor descriptor (fd);

    const auto fail = [&] {
        descriptor.reset();
        ::unlinkat (place.at, temporary.c_str(), 0);
        return false;
    };

    if (! fill (fd, place.path))
        return fail();

    // Permissions are the old file's (best effort: a file we may not chmod still gets its bytes).
    // A private file keeps its own: the old entry may be anyone's link.
    if (exists && ! place.isPrivate)
        (void) ::fchmod (fd, existing.st_mode & 07777);

    while (syncFile (fd) != 0)
    {
        if (errno != EINTR)
        {
            setError (error, describe ("Could not write", place.path, errno));
            return fail();
        }
    }

    // close reports late write errors on some file systems (NFS quotas); it is not retried.
    if (closeFile (descriptor.release()) != 0)
    {
        setError (error, describe ("Could not write", place.path, errno));
        ::unlinkat (place.at, temporary.c_str(), 0);
        return false;
    }

    // The rename replaces the name itself, whatever it held: a link there is not written through.
    if (renameFile (place.at, temporary.c_str(), place.at, target.c_str()) != 0)
    {
        setError (error, describe ("Could not replace", place.path, errno));
        ::unlinkat (place.at, temporary.c_str(), 0);
        return false;
    }

    // The new name is in place now; syncing the folder makes it survive a power cut. A folder
    // that cannot be synced (some file systems refuse) does not undo the save.
    const int folderFd = place.at != AT_FDCWD ? ::fcntl (place.at, F_DUPFD_CLOEXEC, 0)
                                              : ::open (place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folderFd >= 0)
    {
        (void) ::fsync (folderFd);
        removeStaleTemporariesOf (folderFd, place.name);
    }

    return true;
}

/** A user file: a link at the target is followed to the file it names, which is written beside. */
bool commit (const juce::File& requested, juce::String* error,
             const std::function<bool (int fd, const std::string& targetPath)>& fill)
{
    std::string target = requested.getFullPathName().toStdString();

    if (target.empty())
    {
        setError (error, "No file to write");
        return false;
    }

    if (! resolveLinks (target, error))
        return false;

    Place place;
    place.folder = folderOf (target);
    place.name = nameOf (target);
    place.path = target;
    return commitAt (place, error, fill);
}

bool isPrivate (const struct stat& info) noexcept
{
    return S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}
} // namespace

bool write (const juce::File& target, const void* data, size_t size, juce::String* error)
{
    return commit (target, error, [&] (int fd, const std::string& path) { return writeAll (fd, static_cast<const char*> (data), size, path, error); });
}

bool writePrivate (const juce::File& folder, const juce::String& name, const void* data, size_t size, juce::String* error)
{
    const auto folderPath = folder.getFullPathName().toStdString();

    if (folderPath.empty() || ! isPlainFileName (name))
    {
        setError (error, "Could not write \"" + name + "\" in " + folder.getFullPathName() + ": not a file name");
        return false;
    }

    // Made when missing. Whatever already has the name, anyone's, is left as it is and checked.
    if (::mkdir (folderPath.c_str(), 0700) != 0 && errno != EEXIST)
    {
        setError (error, describe ("Could not make the folder", folderPath, errno));
        return false;
    }

    // The check is made on the open folder, and every name below is looked up in that folder, so
    // nothing can be swapped in between.
    Descriptor folderFd (::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info = {};

    if (folderFd.fd < 0 && errno != ELOOP && errno != ENOTDIR)
    {
        setError (error, describe ("Could not open the folder", folderPath, errno));
        return false;
    }

    if (folderFd.fd < 0 || ::fstat (folderFd.fd, &info) != 0 || ! isPrivate (info))
    {
        setError (error, "Could not write in " + folder.getFullPathName()
                             + ": not a folder of this user's own (a real folder, without access for others)");
        return false;
    }

    Place place;
    place.at = folderFd.fd;
    place.folder = folderPath;
    place.name = name.toStdString();
    place.path = folderPath + "/" + place.name;
    place.isPrivate = true;

    return commitAt (place, error, [&] (int fd, const std::string& path) {
        return writeAll (fd, static_cast<const char*> (data), size, path, error);
    });
}

bool isPrivateFolder (const juce::File& folder)
{
    struct stat info = {};
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && isPrivate (info);
}

juce::File privateFolderFor (const juce::String& runtimeFolder, const juce::File& temporaryFolder)
{
    if (runtimeFolder.startsWithChar ('/') && isPrivateFolder (juce::File (runtimeFolder)))
        return juce::File (runtimeFolder).getChildFile ("zorv");

    return temporaryFolder.getChildFile ("zorv-" + juce::String ((juce::uint64) geteuid()));
}

bool copy (const juce::File& source, const juce::File& target, juce::String* error)
{
    const auto sourcePath = source.getFullPathName().toStdString();
    Descriptor in (::open (sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info = {};

    if (in.fd < 0 || ::fstat (in.fd, &info) != 0)
    {
        setError (error, describe ("Could not read", sourcePath, errno));
        return false;
    }

    if (! S_ISREG (info.st_mode))
    {
        setError (error, describe ("Could not read", sourcePath, EISDIR));
        return false;
    }

    const auto expected = (juce::int64) info.st_size;

    return commit (target, error, [&] (int fd, const std::string& path) {
        std::vector<char> buffer (copyChunkBytes);
        juce::int64 total = 0;

        for (;;)
        {
            const auto got = ::read (in.fd, buffer.data(), buffer.size());

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
            {
                setError (error, describe ("Could not read", sourcePath, errno));
                return false;
            }

            if (got == 0)
                break;

            if (! writeAll (fd, buffer.data(), (size_t) got, path, error))
                return false;

            total += got;
        }

        struct stat written = {};

        if (total != expected || ::fstat (fd, &written) != 0 || (juce::int64) written.st_size != expected)
        {
            setError (error, "Could not copy " + source.getFullPathName() + ": wrote " + juce::String (total)
                                 + " of " + juce::String (expected) + " bytes");
            return false;
        }
        return true;
    });
}

#else
//==============================================================================
// Elsewhere, the framework's streams and its move. Its stream drops a short write in the final
// flush, so the temporary's size on disk is what decides.
namespace
{
bool commit (const juce::File& requested, juce::String* error, juce::int64 expectedSize,
             const std::function<bool (juce::FileOutputStream&)>& fill)
{
    auto target = requested;

    for (int i = 0; i < 40 && target.isSymbolicLink(); ++i)
        target = target.getLinkedTarget();

    if (target.isDirectory())
    {
        setError (error, "Could not write " + target.getFullPathName() + ": it is a folder");
        return false;
    }

    const auto temporary = target.getSiblingFile (temporaryNameFor (target.getFileName()));
    bool ok = false;

    {
        juce::FileOutputStream out (temporary);
        ok = out.openedOk() && fill (out);

        if (ok)
        {
            out.flush();
            ok = out.getStatus().wasOk();
        }
    }

    if (ok && temporary.getSize() == expectedSize && temporary.moveFileTo (target))
        return true;

    temporary.deleteFile();
    setError (error, "Could not write " + target.getFullPathName());
    return false;
}
} // namespace

bool write (const juce::File& target, const void* data, size_t size, juce::String* error)
{
    return commit (target, error, (juce::int64) size, [&] (juce::FileOutputStream& out) { return out.write (data, size); });
}

bool writePrivate (const juce::File& folder, const juce::String& name, const void* data, size_t size, juce::String* error)
{
    if (! isPlainFileName (name) || ! (folder.isDirectory() || folder.createDirectory()) || ! isPrivateFolder (folder))
    {
        setError (error, "Could not write \"" + name + "\" in " + folder.getFullPathName());
        return false;
    }

    const auto target = folder.getChildFile (name);

    if (target.isSymbolicLink() && ! target.deleteFile())
    {
        setError (error, "Could not replace " + target.getFullPathName());
        return false;
    }

    return write (target, data, size, error);
}

bool isPrivateFolder (const juce::File& folder) { return folder.isDirectory() && ! folder.isSymbolicLink(); }

juce::File privateFolderFor (const juce::String&, const juce::File& temporaryFolder)
{
    return temporaryFolder.getChildFile ("zorv");
}

bool copy (const juce::File& source, const juce::File& target, juce::String* error)
{
    juce::FileInputStream in (source);

    if (! in.openedOk())
    {
        setError (error, "Could not read " + source.getFullPathName());
        return false;
    }

    return commit (target, error, in.getTotalLength(), [&] (juce::FileOutputStream& out) {
        std::vector<char> buffer (copyChunkBytes);

        for (;;)
        {
            const auto got = in.read (buffer.data(), (int) buffer.size());

            if (got <= 0)
                return got == 0 && in.isExhausted();

            if (! out.write (buffer.data(), (size_t) got))
                return false;
        }
    });
}
#endif

juce::File privateFolder()
{
    return privateFolderFor (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}),
                             juce::File::getSpecialLocation (juce::File::tempDirectory));
}

bool writeText (const juce::File& target, const juce::String& text, juce::String* error)
{
    const auto utf8 = text.toUTF8();
    return write (target, utf8.getAddress(), text.getNumBytesAsUTF8(), error);
}

bool writeXml (const juce::File& target, const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format,
               juce::String* error)
{
    juce::MemoryOutputStream out;
    xml.writeTo (out, format);
    return write (target, out.getData(), out.getDataSize(), error);
}
} // namespace AtomicFile
