#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

/** Numbers read from the text of our XML files. */
namespace TextNumbers
{
/** The leading decimal integer of a text, as the C library's atoi reads it (white space, a sign,
    digits; no digits give 0), but saturating at the int limits instead of overflowing. */
inline int parseLeadingInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    long long value = 0;

    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        value = std::min (value * 10 + (c - '0'), (long long) std::numeric_limits<int>::max() + 1);

    value = negative ? -value : value;
    return (int) juce::jlimit ((long long) std::numeric_limits<int>::min(),
                               (long long) std::numeric_limits<int>::max(), value);
}
} // namespace TextNumbers
