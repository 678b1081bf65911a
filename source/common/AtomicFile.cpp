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
} // namespace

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
void removeStaleTemporariesOf (const std::string& folder, const std::string& targetName)
{
    const auto prefix = temporaryPrefixFor (juce::String (juce::CharPointer_UTF8 (targetName.c_str()))).toStdString();
    const auto staleBefore = std::time (nullptr) - staleTemporarySeconds;

    DIR* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return;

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

/** The shared part: a temporary beside the (link-resolved) target, filled by `fill`, checked,
    synced, renamed over the target. `fill` writes through writeAll and reports its own errors; it
    is given the target's path for its messages. */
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

    struct stat existing = {};
    const bool exists = ::stat (target.c_str(), &existing) == 0;

    if (exists && S_ISDIR (existing.st_mode))
    {
        setError (error, describe ("Could not write", target, EISDIR));
        return false;
    }

    const auto folder = folderOf (target);
    std::string temporary;
    int fd = -1;

    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt)
    {
        temporary = folder + "/" + temporaryNameFor (juce::String (juce::CharPointer_UTF8 (nameOf (target).c_str()))).toStdString();
        fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0 && errno != EEXIST && errno != EINTR)
            break;
    }

    if (fd < 0)
    {
        setError (error, describe ("Could not create a file in", folder, errno));
        return false;
    }

    Descriptor descriptor (fd);

    const auto fail = [&] {
        descriptor.reset();
        ::unlink (temporary.c_str());
        return false;
    };

    if (! fill (fd, target))
        return fail();

    // Permissions are the old file's (best effort: a file we may not chmod still gets its bytes).
    if (exists)
        (void) ::fchmod (fd, existing.st_mode & 07777);

    while (::fsync (fd) != 0)
    {
        if (errno != EINTR)
        {
            setError (error, describe ("Could not write", target, errno));
            return fail();
        }
    }

    // close reports late write errors on some file systems (NFS quotas); it is not retried.
    if (::close (descriptor.release()) != 0)
    {
        setError (error, describe ("Could not write", target, errno));
        ::unlink (temporary.c_str());
        return false;
    }

    if (::rename (temporary.c_str(), target.c_str()) != 0)
    {
        setError (error, describe ("Could not replace", target, errno));
        ::unlink (temporary.c_str());
        return false;
    }

    // The new name is in place now; syncing the folder makes it survive a power cut. A folder
    // that cannot be synced (some file systems refuse) does not undo the save.
    if (const int folderFd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0)
    {
        (void) ::fsync (folderFd);
        ::close (folderFd);
    }

    removeStaleTemporariesOf (folder, nameOf (target));
    return true;
}
} // namespace

bool write (const juce::File& target, const void* data, size_t size, juce::String* error)
{
    return commit (target, error, [&] (int fd, const std::string& path) { return writeAll (fd, static_cast<const char*> (data), size, path, error); });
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
