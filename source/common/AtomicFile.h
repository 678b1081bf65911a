#pragma once

#include <juce_core/juce_core.h>

/** The one way a user file is written: kits, beats, mappings, user settings, installed content and
    MIDI exports.

    The bytes go to a temporary file in the target's folder; every write, the sync and the close are
    checked; the temporary is then renamed over the target and the folder is synced. Until that
    rename the target is untouched, so on any failure (a full disk, a file-size limit, an I/O error,
    a folder that cannot be written) the temporary is removed, the old file stays byte-for-byte as it
    was and the call returns false with a one-line reason. JUCE's own writers are not used for this:
    a short write on a full disk passes their checks and leaves a cut file.

    A target that is a symbolic link is written through: the file the link names gets the new bytes
    (its temporary beside it) and the link stays a link. An existing target keeps its permissions.

    Temporary names are ".<target name>.zorv-<8 hex digits>.tmp": hidden, and matching no preset
    pattern, so no list shows them. Ones older than staleTemporarySeconds (left by a save that was
    killed) are removed by FolderWalk as it lists a folder, and by the next successful save of the
    same target (for folders no list walks, like the settings folder).

    Under a file-size limit (ulimit -f) the system ends a process that writes past it with SIGXFSZ
    unless the process ignores that signal (then the write fails and is reported); either way the
    old file stands, and a temporary left by a killed process goes as stale.

    Any thread; the caller makes sure one target is not written from two places at once (the last
    rename wins, nothing is mixed). */
namespace AtomicFile
{
/** Writes `size` bytes to `target`. The target's folder must exist. */
bool write (const juce::File& target, const void* data, size_t size, juce::String* error = nullptr);

/** Writes the text's UTF-8 bytes exactly as they are (no byte-order mark, line endings untouched). */
bool writeText (const juce::File& target, const juce::String& text, juce::String* error = nullptr);

/** Writes the element as XmlElement::writeTo (OutputStream&, format) renders it, so the bytes are
    those JUCE's own file writer would give for the same format. */
bool writeXml (const juce::File& target, const juce::XmlElement& xml,
               const juce::XmlElement::TextFormat& format = {}, juce::String* error = nullptr);

/** Streams `source` into `target` (for files too big to hold in memory, like a sample pack); fails
    when the source cannot be read whole or the written size differs from the source's. */
bool copy (const juce::File& source, const juce::File& target, juce::String* error = nullptr);

/** Writes `size` bytes as the file `name` in `folder`, a folder only this user may use: for files
    handed to other programs from a place other users can reach, like a bar dragged out of the
    window. The folder is made (mode 0700) when it is missing; then, before anything is written, it
    must be a real folder (not a link), owned by this user, with no access for group or others, or
    nothing is written and the call fails (a folder someone else made is never taken over or
    changed). Nothing in the folder is followed: the new file is made afresh (mode 0600) and renamed
    onto `name`, which replaces whatever the name held, a link included, without writing through
    it. `name` is a plain file name. The rest is as write(). */
bool writePrivate (const juce::File& folder, const juce::String& name, const void* data, size_t size,
                   juce::String* error = nullptr);

/** True when `folder` is a folder writePrivate accepts as it stands: a real folder (not a link),
    owned by this user, with no access for group or others. */
bool isPrivateFolder (const juce::File& folder);

/** This user's folder for writePrivate: "zorv" in the session's runtime folder (XDG_RUNTIME_DIR)
    when that is set, absolute and private itself, else "zorv-<user id>" in the system's temporary
    folder. Neither made nor checked here: writePrivate does both, on every write. */
juce::File privateFolder();

/** The choice privateFolder() makes, for a given runtime folder (the variable's text, empty when
    unset) and temporary folder. */
juce::File privateFolderFor (const juce::String& runtimeFolder, const juce::File& temporaryFolder);

/** True for names this writer gives its temporary files. */
bool isTemporaryFileName (const juce::String& fileName);

/** A temporary this old was left by a save that never finished (a crash, a kill); a save in progress
    writes its temporary within moments, so a younger one may still be in use by another process. */
constexpr int staleTemporarySeconds = 60;

/** Test support only: the calls that finish a write (the temporary's sync and close, and its rename
    into place) go to these instead of the system while they are set, so a test can make each of
    them fail. Null (always, outside tests): the system's own calls. The caller keeps the object
    alive while it is in force; returns the one in force before. POSIX systems only. */
struct FinishingCalls
{
    virtual ~FinishingCalls() = default;
    virtual int fsync (int fd) = 0;
    virtual int close (int fd) = 0;
    virtual int renameat (int fromFolder, const char* from, int toFolder, const char* to) = 0;
};

FinishingCalls* setFinishingCallsForTests (FinishingCalls* calls);
} // namespace AtomicFile
