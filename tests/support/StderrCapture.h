/*
 * Swaps the stream buffer of std::cerr for an in-memory one until destruction, so overlapping
 * captures must end in reverse order.
 */
#pragma once

// Collects what is written to std::cerr while it lives.

#include <juce_core/juce_core.h>

#include <iostream>
#include <sstream>

class StderrCapture
{
public:
    StderrCapture() : previous (std::cerr.rdbuf (buffer.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf (previous); }

    juce::String text() const { return buffer.str(); }

    juce::StringArray lines() const
    {
        juce::StringArray result;
        result.addLines (text());
        // Blank lines are dropped, whitespace-only ones included.
        result.removeEmptyStrings();
        return result;
    }

private:
    // Must stay declared before previous, whose initialiser already uses it.
    std::ostringstream buffer;
    std::streambuf* previous;

    JUCE_DECLARE_NON_COPYABLE (StderrCapture)
};
