#pragma once

#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

/** Makes one of the calls that finish an AtomicFile write fail, as the system would report it, while
    the object lives: the temporary's sync, its close (the descriptor is still closed, as the system
    does) or its rename into place (nothing is renamed). The other calls are the system's own. Counts
    the failures it made, so a test can see the write got that far. Puts back what was in force
    before. */
class ScopedAtomicFileFailure final : public AtomicFile::FinishingCalls
{
public:
    enum class Call
    {
        sync,
        close,
        rename
    };

    explicit ScopedAtomicFileFailure (Call failingCall, int errorNumber = EIO)
        : failing (failingCall), errorToReport (errorNumber)
    {
        previous = AtomicFile::setFinishingCallsForTests (this);
    }

    ~ScopedAtomicFileFailure() override { AtomicFile::setFinishingCallsForTests (previous); }

    int fsync (int fd) override { return failing == Call::sync ? fail() : ::fsync (fd); }

    int close (int fd) override
    {
        const int result = ::close (fd);
        return failing == Call::close ? fail() : result;
    }

    int renameat (int fromFolder, const char* from, int toFolder, const char* to) override
    {
        return failing == Call::rename ? fail() : ::renameat (fromFolder, from, toFolder, to);
    }

    int failures = 0;

    ScopedAtomicFileFailure (const ScopedAtomicFileFailure&) = delete;
    ScopedAtomicFileFailure& operator= (const ScopedAtomicFileFailure&) = delete;

private:
    int fail()
    {
        ++failures;
        errno = errorToReport;
        return -1;
    }

    Call failing;
    int errorToReport;
    AtomicFile::FinishingCalls* previous = nullptr;
};
