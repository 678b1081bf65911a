#pragma once

#include "common/AtomicFile.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

/** While alive, notes every AtomicFile write that reaches its rename into place (the name it
    replaces, as the write gives it) and passes every call on to the system unchanged. Message
    thread writes only: the log is not guarded. Puts back what was in force before. */
class ScopedAtomicFileLog final : public AtomicFile::FinishingCalls
{
public:
    ScopedAtomicFileLog() { previous = AtomicFile::setFinishingCallsForTests (this); }
    ~ScopedAtomicFileLog() override { AtomicFile::setFinishingCallsForTests (previous); }

    int fsync (int fd) override { return ::fsync (fd); }
    int close (int fd) override { return ::close (fd); }

    int renameat (int fromFolder, const char* from, int toFolder, const char* to) override
    {
        renamedTo.add (juce::String (juce::CharPointer_UTF8 (to)));
        return ::renameat (fromFolder, from, toFolder, to);
    }

    /** Writes so far whose target's file name is `fileName`. */
    int writesTo (const juce::String& fileName) const
    {
        int n = 0;

        for (const auto& name : renamedTo)
            if (name.fromLastOccurrenceOf ("/", false, false) == fileName)
                ++n;

        return n;
    }

    juce::StringArray renamedTo;

    ScopedAtomicFileLog (const ScopedAtomicFileLog&) = delete;
    ScopedAtomicFileLog& operator= (const ScopedAtomicFileLog&) = delete;

private:
    AtomicFile::FinishingCalls* previous = nullptr;
};
