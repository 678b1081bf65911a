#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

/** The leading decimal number of a text, as the framework's String::getDoubleValue reads it (white
    space, a sign, digits with one decimal point, an exponent; "nan" and "inf"; no number gives 0;
    at most 18 significant digits count), but with no integer overflow however long the digit runs
    or the exponent: a number beyond the double range gives infinity, one below it zero. Those
    framework readers accumulate the exponent in an int, which overflows past nine digits. */
inline double parseLeadingDouble (const juce::String& text) noexcept
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    constexpr int maxSignificantDigits = 18;
    constexpr int exponentCap = 1000000; // far beyond any double; keeps every sum below in range

    auto p = text.getCharPointer().findEndOfWhitespace();

    // A sign, up to 18 digits, a point, "e", a sign, three exponent digits and the terminator.
    char buffer[32] = {};
    int length = 0;
    bool negative = false;

    if (*p == '-')
    {
        negative = true;
        buffer[length++] = '-';
        ++p;
    }
    else if (*p == '+')
    {
        ++p;
    }

    const auto isLetter = [] (juce::juce_wchar c, char lower) { return c == (juce::juce_wchar) lower || c == (juce::juce_wchar) (lower - 32); };

    if (isLetter (*p, 'n'))
        return isLetter (p[1], 'a') && isLetter (p[2], 'n') ? std::numeric_limits<double>::quiet_NaN() : 0.0;

    if (isLetter (*p, 'i'))
        return isLetter (p[1], 'n') && isLetter (p[2], 'f') ? (negative ? -infinity : infinity) : 0.0;

    int significantDigits = 0, extraExponent = 0;
    bool pointFound = false, leadingZeros = false;

    for (;; ++p)
    {
        const auto c = *p;

        if (c >= '0' && c <= '9')
        {
            if (pointFound)
            {
                if (significantDigits >= maxSignificantDigits)
                    continue;
            }
            else
            {
                if (significantDigits >= maxSignificantDigits)
                {
                    extraExponent = std::min (extraExponent + 1, exponentCap);
                    continue;
                }

                if (significantDigits == 0 && c == '0')
                {
                    leadingZeros = true;
                    continue;
                }
            }

            buffer[length++] = (char) c;
            ++significantDigits;
        }
        else if (c == '.' && ! pointFound)
        {
            buffer[length++] = '.';
            pointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && significantDigits == 0)
        return 0.0;

    int exponent = extraExponent;
    bool hasExponent = extraExponent > 0;

    if (*p == 'e' || *p == 'E')
    {
        hasExponent = true;
        bool negativeExponent = false;

        if (*++p == '-')
        {
            negativeExponent = true;
            ++p;
        }
        else if (*p == '+')
        {
            ++p;
        }

        int digits = 0;

        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            digits = std::min (digits * 10 + (int) (c - '0'), exponentCap);

        exponent += negativeExponent ? -digits : digits;
    }

    if (hasExponent)
    {
        if (exponent < std::numeric_limits<double>::min_exponent10 - 1)
            return negative ? -0.0 : 0.0;

        if (exponent > std::numeric_limits<double>::max_exponent10 + 1)
            return negative ? -infinity : infinity;

        std::snprintf (buffer + length, sizeof (buffer) - (size_t) length, "e%d", exponent);
    }

    // At most 18 digits and a three-digit exponent: the framework reads this text without overflow
    // and rounds it as it would have rounded the whole text.
    return juce::CharacterFunctions::getDoubleValue (juce::CharPointer_ASCII (buffer));
}

/** A text read as true or false the way the framework's var reads a string: true when its leading
    integer (white space, a sign, digits, as atoi reads it) is not zero, or when it is "true" or
    "yes" ignoring case and surrounding white space. Unlike atoi, a digit run too long for an int
    never wraps round to zero. */
inline bool parseFlag (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();

    if (*p == '-' || *p == '+')
        ++p;

    for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
        if (c != '0')
            return true;

    const auto trimmed = text.trim();
    return trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
}
} // namespace TextNumbers
