/*
 * Turns JSON text, and the values parsed from it, into the descriptions of design elements and the
 * theme. Text goes through Parser, which yields a juce::var tree, or a void one when any part is
 * malformed. readElement and readTheme walk such a tree key by key, and nearly every value passes
 * through readInt, readFloat, readBool or a colour parser, which accept numbers given as text and
 * bring extreme ones into range. Visuals are applied before text, so that the text block wins
 * where both set a style. fitText comes last, on a finished element, and changes it.
 */
#include "ui/DesignJson.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace DesignJson
{
namespace
{
//==============================================================================
/** A JSON reader that builds the framework's values but cannot be made to recurse without bound or
    to overflow on a number, as JUCE 7's parser can (it recurses per nesting level and accumulates
    long integer and exponent digits in signed integers). */
class Parser
{
public:
    // Keeps a pointer into the text and no copy, so the string must outlive the parser.
    explicit Parser (const juce::String& text) : p (text.getCharPointer()) {}

    // Accepts a single object or array with nothing but white space around it. A bare number or
    // string, a broken value or trailing characters all give a void var, so a half-read tree never
    // reaches the caller.
    juce::var parseDocument()
    {
        skipWhitespace();
        juce::var result;
        const auto c = *p;
        if (c != '{' && c != '[')
            return {};
        if (! parseValue (result, 0))
            return {};
        skipWhitespace();
        return p.isEmpty() ? result : juce::var();
    }

private:
    juce::String::CharPointerType p;

    void skipWhitespace()
    {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
    }

    // Compares through a copy of p and moves p only on a full match. At the end of the text the
    // terminator differs from the next letter, so the loop stops there. What follows the word is
    // left to the caller: "truex" passes here, then fails for want of a comma or closing bracket.
    bool match (const char* word)
    {
        auto q = p;
        for (; *word != 0; ++word, ++q)
            if (*q != (juce::juce_wchar) (unsigned char) *word)
                return false;
        p = q;
        return true;
    }

    // Chooses the reader by the first character and leaves p just behind the value. depth counts
    // the containers already open: the outermost is read at 0 and its members at 1, so maxNesting
    // containers may lie inside one another and one more fails the whole document. On false, out
    // may hold a partial value, which the callers discard.
    bool parseValue (juce::var& out, int depth)
    {
        skipWhitespace();
        switch (*p)
        {
            case '{':
                return depth < maxNesting && parseObject (out, depth + 1);
            case '[':
                return depth < maxNesting && parseArray (out, depth + 1);
            case '"':
            {
                juce::String s;
                if (! parseString (s))
                    return false;
                out = s;
                return true;
            }
            case 't':
                out = true;
                return match ("true");
            case 'f':
                out = false;
                return match ("false");
            case 'n':
                out = juce::var();
                return match ("null");
            default:
                return parseNumber (out);
        }
    }

    bool parseObject (juce::var& out, int depth)
    {
        ++p; // '{'
        // The var takes shared ownership of the object at once, so an early return below leaks
        // nothing. The raw pointer is good for as long as out holds the object.
        auto* object = new juce::DynamicObject();
        out = juce::var (object);
        skipWhitespace();
        if (*p == '}')
        {
            ++p;
            return true;
        }
        for (;;)
        {
            // Reached again after each comma, so a trailing comma as in {"a":1,} fails here: a
            // quote must follow. When a key occurs twice, the later value replaces the earlier
            // one.
            skipWhitespace();
            if (*p != '"')
                return false;
            juce::String key;
            if (! parseString (key))
                return false;
            skipWhitespace();
            if (*p != ':')
                return false;
            ++p;
            juce::var value;
            if (! parseValue (value, depth))
                return false;
            // The framework's names cannot be empty; such a key is legal JSON and simply not kept.
            if (key.isNotEmpty())
                object->setProperty (juce::Identifier (key), std::move (value));
            skipWhitespace();
            if (*p == ',')
            {
                ++p;
                continue;
            }
            if (*p == '}')
            {
                ++p;
                return true;
            }
            return false;
        }
    }

    bool parseArray (juce::var& out, int depth)
    {
        ++p; // '['
        out = juce::var (juce::Array<juce::var>());
        // Fetched after the assignment because the var holds its own array; items must be added to
        // that one, not to the temporary it was made from.
        auto* array = out.getArray();
        skipWhitespace();
        if (*p == ']')
        {
            ++p;
            return true;
        }
        for (;;)
        {
            juce::var value;
            // Also rejects a trailing comma: in [1,] the closing bracket is taken for the start of
            // a number and fails.
            if (! parseValue (value, depth))
                return false;
            array->add (std::move (value));
            skipWhitespace();
            if (*p == ',')
            {
                ++p;
                continue;
            }
            if (*p == ']')
            {
                ++p;
                return true;
            }
            return false;
        }
    }

    static int hexDigit (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::getHexDigitValue (c);
    }

    // Reads exactly four hex digits, so 00e9 gives 0xe9. On failure p is left at the offending
    // character, possibly some digits in, so a caller that wants to carry on has to restore it.
    bool readHex4 (juce::uint32& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto d = hexDigit (*p);
            if (d < 0)
                return false;
            value = (value << 4) | (juce::uint32) d;
            ++p;
        }
        return true;
    }

    // Decodes a string from its opening quote to just past the closing one, gathering the
    // characters as UTF-8. out is assigned only once the closing quote has been found.
    bool parseString (juce::String& out)
    {
        ++p; // '"'
        juce::MemoryOutputStream buffer (64);
        for (;;)
        {
            // Tested before each advance, here and after a backslash, so that an unterminated
            // string fails instead of running past the end of the text.
            if (p.isEmpty())
                return false;
            auto c = p.getAndAdvance();
            if (c == '"')
                break;
            if (c == '\\')
            {
                if (p.isEmpty())
                    return false;
                c = p.getAndAdvance();
                switch (c)
                {
                    case '"':
                    case '\\':
                    case '/':
                        break;
                    case 'b':
                        c = '\b';
                        break;
                    case 'f':
                        c = '\f';
                        break;
                    case 'n':
                        c = '\n';
                        break;
                    case 'r':
                        c = '\r';
                        break;
                    case 't':
                        c = '\t';
                        break;
                    case 'u':
                    {
                        juce::uint32 unit = 0;
                        if (! readHex4 (unit))
                            return false;
                        if (unit >= 0xd800 && unit < 0xdc00 && *p == '\\' && p[1] == 'u')
                        {
                            // Joins a surrogate pair into one character: d83d followed by de00
                            // gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. If the second escape
                            // is no low surrogate, p goes back to its backslash so that it is read
                            // again as a character of its own, and the lone first half is replaced
                            // below.
                            auto save = p;
                            p += 2;
                            juce::uint32 low = 0;
                            if (readHex4 (low) && low >= 0xdc00 && low < 0xe000)
                                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                            else
                                p = save;
                        }
                        if (unit == 0 || (unit >= 0xd800 && unit < 0xe000))
                            unit = 0xfffd; // no NUL inside the framework's strings, no lone surrogates
                        c = (juce::juce_wchar) unit;
                        break;
                    }
                    default:
                        return false;
                }
            }
            buffer.appendUTF8Char (c);
        }
        out = buffer.toUTF8();
        return true;
    }

    // Whole numbers of up to 18 digits become an int or an int64; longer ones, and those with a
    // point or an exponent, become a double. The checks on the way make sure the token has a form
    // std::from_chars can read.
    bool parseNumber (juce::var& out)
    {
        // -?digits(.digits)?([eE][+-]?digits)?, collected as ASCII.
        std::string token;
        bool negative = false, isInteger = true;
        // These counts locate the first significant digit relative to the decimal point, which is
        // needed when the value does not fit a double. 120 has three significant integer digits;
        // 0.0012 has none, and two leading fraction zeros.
        int integerDigits = 0, significantIntegerDigits = 0, leadingFractionZeros = 0;
        bool fractionSignificant = false;
        long long exponent = 0;

        if (*p == '-')
        {
            negative = true;
            token += '-';
            ++p;
        }
        // parseValue sends every character it does not know here, so this is also where stray
        // letters, ".5", "+5" and a missing value are turned down.
        if (! juce::CharacterFunctions::isDigit (*p))
            return false;
        while (juce::CharacterFunctions::isDigit (*p))
        {
            const auto c = (char) *p;
            if (c != '0' || significantIntegerDigits > 0)
                ++significantIntegerDigits;
            ++integerDigits;
            token += c;
            ++p;
        }
        if (*p == '.')
        {
            isInteger = false;
            token += '.';
            ++p;
            if (! juce::CharacterFunctions::isDigit (*p))
                return false;
            while (juce::CharacterFunctions::isDigit (*p))
            {
                const auto c = (char) *p;
                if (c != '0')
                    fractionSignificant = true;
                else if (! fractionSignificant)
                    ++leadingFractionZeros;
                token += c;
                ++p;
            }
        }
        if (*p == 'e' || *p == 'E')
        {
            isInteger = false;
            token += 'e';
            ++p;
            bool negativeExponent = false;
            if (*p == '+' || *p == '-')
            {
                negativeExponent = *p == '-';
                if (negativeExponent)
                    token += '-';
                ++p;
            }
            if (! juce::CharacterFunctions::isDigit (*p))
                return false;
            while (juce::CharacterFunctions::isDigit (*p))
            {
                // The cap keeps the sum from overflowing however many digits follow. It is far
                // outside the range of a double, so the sign of the magnitude worked out below
                // stays right for any number of ordinary length.
                exponent = std::min (exponent * 10 + (long long) (*p - '0'), (long long) 1000000);
                token += (char) *p;
                ++p;
            }
            if (negativeExponent)
                exponent = -exponent;
        }

        // Eighteen digits are at most 999999999999999999, which fits a long long, so the
        // conversion cannot overflow and its result needs no check. Leading zeros count as digits
        // here.
        if (isInteger && integerDigits <= 18)
        {
            long long magnitude = 0;
            std::from_chars (token.data() + (negative ? 1 : 0), token.data() + token.size(), magnitude);
            const auto value = negative ? -magnitude : magnitude;
            // Tests the magnitude without its sign, so 2147483647 and -2147483647 are stored as
            // int, while -2147483648 becomes an int64. readInt takes either.
            if (magnitude < 0x80000000LL)
                out = (int) value;
            else
                out = (juce::int64) value;
            return true;
        }

        double value = 0.0;
        const auto result = std::from_chars (token.data(), token.data() + token.size(), value);
        if (result.ec == std::errc::result_out_of_range)
        {
            // Too large or too small for a double: which one, from the decimal magnitude.
            const long long magnitude = significantIntegerDigits > 0 ? significantIntegerDigits + exponent
                                                                     : exponent - leadingFractionZeros;
            // For 1e400 the magnitude is 1 + 400 = 401, so the value becomes the largest double.
            // For 0.001e-400 it is -400 - 2 = -402, so the value becomes 0.
            const bool anyDigit = significantIntegerDigits > 0 || fractionSignificant;
            // The largest double, not infinity: the framework cannot turn an infinite value into text.
            value = (anyDigit && magnitude > 0) ? std::numeric_limits<double>::max() : 0.0;
            if (negative)
                value = -value;
        }
        else if (result.ec != std::errc())
        {
            return false;
        }
        out = value;
        return true;
    }
};

//==============================================================================
/** The leading integer of a text (white space, an optional "-", digits), saturated to the int range. */
int leadingInt (const juce::String& text)
{
    // Stops at the first character that is no digit, so "12px" gives 12, and "px" or "+5" gives 0.
    auto s = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *s == '-';
    if (negative)
        ++s;
    long long v = 0;
    // Saturates one above the largest int, so that "-2147483648" still reaches the smallest int
    // once negated. The final limit brings a positive overflow back to 2147483647.
    while (juce::CharacterFunctions::isDigit (*s))
        v = std::min (v * 10 + (long long) (s.getAndAdvance() - '0'), (long long) std::numeric_limits<int>::max() + 1);
    v = negative ? -v : v;
    return (int) juce::jlimit ((long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max(), v);
}

/** The low 32 bits of a text's leading integer, as two's complement wraps it. */
juce::uint32 leadingIntLowBits (const juce::String& text)
{
    auto s = text.getCharPointer().findEndOfWhitespace();
    const bool negative = *s == '-';
    if (negative)
        ++s;
    // Unsigned arithmetic wraps by definition, so any number of digits is fine. Callers keep the
    // lowest byte: "300" gives 44 and "-1" gives 255.
    juce::uint32 v = 0;
    while (juce::CharacterFunctions::isDigit (*s))
        v = v * 10u + (juce::uint32) (s.getAndAdvance() - '0');
    return negative ? 0u - v : v;
}

/** The leading decimal number of a text (white space, sign, digits, point, exponent); 0 when none. */
double leadingDouble (const juce::String& text)
{
    // Collects a token for std::from_chars, which does not accept a leading plus; that sign is
    // therefore skipped and only a minus is kept.
    auto s = text.getCharPointer().findEndOfWhitespace();
    std::string token;
    if (*s == '-' || *s == '+')
    {
        if (*s == '-')
            token += '-';
        ++s;
    }
    bool digits = false;
    while (juce::CharacterFunctions::isDigit (*s))
    {
        token += (char) s.getAndAdvance();
        digits = true;
    }
    if (*s == '.')
    {
        token += '.';
        ++s;
        while (juce::CharacterFunctions::isDigit (*s))
        {
            token += (char) s.getAndAdvance();
            digits = true;
        }
    }
    if (! digits)
        return 0.0;
    if (*s == 'e' || *s == 'E')
    {
        // Reads ahead through a copy and adds the exponent only if it has a digit, so the "e" of
        // "12em" is taken as a unit and the result is 12.
        auto q = s + 1;
        std::string exponent = "e";
        if (*q == '-' || *q == '+')
        {
            if (*q == '-')
                exponent += '-';
            ++q;
        }
        int count = 0;
        while (juce::CharacterFunctions::isDigit (*q))
        {
            const auto c = (char) q.getAndAdvance();
            if (count < 6)
                exponent += c;
            ++count;
        }
        if (count > 0)
            token += exponent;
    }
    double value = 0.0;
    const auto result = std::from_chars (token.data(), token.data() + token.size(), value);
    if (result.ec == std::errc::result_out_of_range)
    {
        const auto e = token.find ('e');
        const bool shrinking = e != std::string::npos && token.find ('-', e) != std::string::npos;
        // Overflow gives infinity here, where parseNumber gives the largest double, and the
        // callers handle it: readFloat limits it to the largest float and parseThemeColour makes
        // the colour transparent.
        value = shrinking ? 0.0 : std::numeric_limits<double>::infinity();
        if (token[0] == '-')
            value = -value;
    }
    return value;
}

int clampInt (int v, int lo, int hi)
{
    return juce::jlimit (lo, hi, v);
}

/** A float kept within lo..hi; not-a-number becomes the fallback. */
float clampFloat (float v, float lo, float hi, float fallback)
{
    return std::isnan (v) ? fallback : juce::jlimit (lo, hi, v);
}

// True also for a key whose value is null. Such a key counts as given and reads as 0, false or
// empty text, so "opacity": null makes an element transparent instead of leaving the default.
bool has (const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        return o->hasProperty (key);
    return false;
}

// A missing key, or a value that is no object, gives a void var. That reads as 0 or empty text, so
// lookups can be chained without a test at each level.
juce::var get (const juce::var& object, const char* key)
{
    if (auto* o = object.getDynamicObject())
        return o->getProperty (key);
    return {};
}

/** The text style keys shared by "visuals" and "text", in their reading order. */
void applyTextStyle (ElementDescription& e, const juce::var& style, bool readRectangle)
{
    // Only keys that are present change the element. This lets a second call, for the text block,
    // override single styles and leave the others as the visuals set them.
    if (has (style, "color"))
        e.textColour = parseHexColour (get (style, "color").toString(), 1.0f);
    if (has (style, "fontSize"))
        e.fontSize = clampFloat (readFloat (get (style, "fontSize")), 0.0f, maxFontSize, 0.0f);
    if (has (style, "fontFamily"))
        e.fontFamily = get (style, "fontFamily").toString();
    if (has (style, "fontWeight"))
        e.fontWeight = readInt (get (style, "fontWeight"));
    if (has (style, "textAlignHorizontal"))
    {
        // The comparison is case-sensitive, and anything but CENTER or RIGHT aligns left. Text is
        // placed at the top in all three cases.
        const auto align = get (style, "textAlignHorizontal").toString();
        e.justification = align == "CENTER"  ? juce::Justification::centredTop
                          : align == "RIGHT" ? juce::Justification::topRight
                                             : juce::Justification::topLeft;
    }
    // Has to come after fontSize, because the spacing is stored as a fraction of it: 1.5 at size
    // 12 gives 0.125. A size of 0 skips the division, and a quotient too large for a float leaves
    // the kerning unchanged.
    if (has (style, "letterSpacing") && e.fontSize > 0.0f)
    {
        const auto kerning = readFloat (get (style, "letterSpacing")) / e.fontSize;
        if (std::isfinite (kerning))
            e.kerning = juce::jlimit (-1.0f, 1.0f, kerning);
    }
    // The rectangle counts only when all four keys are there; otherwise hasTextRect stays as it
    // was, and fitText leaves an element without one alone.
    if (readRectangle && has (style, "x") && has (style, "y") && has (style, "width") && has (style, "height"))
    {
        e.textX = clampInt (readInt (get (style, "x")), -maxCoordinate, maxCoordinate);
        e.textY = clampInt (readInt (get (style, "y")), -maxCoordinate, maxCoordinate);
        e.textW = clampInt (readInt (get (style, "width")), 0, maxLength);
        e.textH = clampInt (readInt (get (style, "height")), 0, maxLength);
        e.hasTextRect = true;
    }
}
} // namespace

//==============================================================================
juce::var parseDocument (const juce::String& text)
{
    return Parser (text).parseDocument();
}

bool isObject (const juce::var& value)
{
    // Arrays are no objects here, so has and get find no keys in them.
    return value.getDynamicObject() != nullptr;
}

int readInt (const juce::var& value)
{
    if (value.isString())
        return leadingInt (value.toString());
    if (value.isDouble())
    {
        // Limited before the cast, since converting a double outside the int range is undefined.
        // The fraction is cut off towards zero: 2.9 gives 2 and -2.9 gives -2.
        const auto d = (double) value;
        if (std::isnan (d))
            return 0;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
    }
    if (value.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                                   (juce::int64) value);
    // What is left is mostly int, bool and void, which the framework converts itself: true gives 1
    // and a missing value 0.
    return (int) value;
}

float readFloat (const juce::var& value)
{
    // Not-a-number is passed on so that callers can put in their own fallback, as clampFloat does.
    // Everything else comes back finite, since infinities are limited to the largest float.
    const double d = value.isString() ? leadingDouble (value.toString()) : (double) value;
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();
    const auto largest = (double) std::numeric_limits<float>::max();
    return (float) juce::jlimit (-largest, largest, d);
}

bool readBool (const juce::var& value)
{
    if (value.isString())
    {
        const auto s = value.toString();
        const auto word = s.trim();
        // Text is true when it starts with a number other than 0 or is one of the two words in any
        // case, so "1", " 2x" and "Yes" are true, while "on" and "0" are false.
        return leadingInt (s) != 0 || word.equalsIgnoreCase ("true") || word.equalsIgnoreCase ("yes");
    }
    return (bool) value;
}

//==============================================================================
juce::Colour parseHexColour (const juce::String& text, float alpha)
{
    if (text.isEmpty())
        return {};

    // Starts as an opaque alpha byte that the digits push upwards. Six digits leave it on top, so
    // "#112233" gives 0xff112233; eight push it out, so "80112233" brings its own alpha of 0x80.
    // Shorter forms are not expanded, and characters that are no hex digits are skipped.
    juce::uint32 argb = 0xff;
    for (auto c : text.trimCharactersAtStart ("#"))
    {
        const auto d = juce::CharacterFunctions::getHexDigitValue (c);
        if (d >= 0)
            argb = (argb << 4) | (juce::uint32) d;
    }
    const juce::Colour colour (argb);
    // An alpha of 1 or more keeps the alpha found in the text; a lower one replaces it, so 0.5
    // gives 128.
    if (alpha >= 1.0f)
        return colour;
    // Written as a negation so that not-a-number ends up here too and gives a transparent colour
    // instead of being rounded.
    if (! (alpha > 0.0f))
        return colour.withAlpha ((juce::uint8) 0);
    return colour.withAlpha ((juce::uint8) juce::roundToInt ((double) alpha * 255.0));
}

juce::Colour parseThemeColour (const juce::String& text)
{
    if (text.startsWith ("rgba("))
    {
        // Drops the prefix and the last character, taken to be the closing bracket without a
        // check.
        const auto inner = text.substring (5, text.length() - 1);
        juce::StringArray parts;
        int start = 0;
        for (;;)
        {
            const auto comma = inner.indexOfChar (start, ',');
            // Empty parts are kept and later read as 0, so "rgba(1,,2,1)" still has four parts,
            // with a green of 0.
            parts.add (inner.substring (start, comma < 0 ? inner.length() : comma).trim());
            if (comma < 0)
                break;
            start = comma + 1;
        }
        if (parts.size() != 4)
            return {};

        // The alpha is cut off, not rounded as in parseHexColour: 0.5 gives 127. Values above 1
        // wrap like the colour channels: 1.5 gives 382, whose low byte is 126.
        const auto alphaValue = std::trunc (leadingDouble (parts[3]) * 255.0);
        juce::uint8 alpha = 0;
        // Keeps the cast within the range of a 64-bit integer; anything beyond it, infinity
        // included, leaves the alpha at 0.
        if (std::isfinite (alphaValue) && std::abs (alphaValue) < 9.0e18)
            alpha = (juce::uint8) ((juce::int64) alphaValue & 0xff);
        return juce::Colour ((juce::uint8) (leadingIntLowBits (parts[0]) & 0xff), (juce::uint8) (leadingIntLowBits (parts[1]) & 0xff),
                             (juce::uint8) (leadingIntLowBits (parts[2]) & 0xff), alpha);
    }
    // The only other form accepted is "#" with six characters after it, always opaque. Everything
    // else, empty text included, gives a transparent colour.
    if (text.length() == 7 && text.startsWith ("#"))
    {
        juce::uint32 rgb = 0;
        for (auto c : text.substring (1))
        {
            const auto d = juce::CharacterFunctions::getHexDigitValue (c);
            if (d >= 0)
                rgb = (rgb << 4) | (juce::uint32) d;
        }
        return juce::Colour (0xff000000u | (rgb & 0xffffffu));
    }
    return {};
}

//==============================================================================
ElementDescription readElement (const juce::var& element)
{
    ElementDescription e;
    if (! isObject (element))
        return e;

    e.name = get (element, "name").toString();
    // Position and size are read without asking has, so a missing key gives 0. The optional keys
    // further down keep the struct's default when they are absent.
    e.x = clampInt (readInt (get (element, "x")), -maxCoordinate, maxCoordinate);
    e.y = clampInt (readInt (get (element, "y")), -maxCoordinate, maxCoordinate);
    e.width = clampInt (readInt (get (element, "width")), 0, maxLength);
    e.height = clampInt (readInt (get (element, "height")), 0, maxLength);
    if (has (element, "opacity"))
        e.opacity = clampFloat (readFloat (get (element, "opacity")), 0.0f, 1.0f, 1.0f);
    if (has (element, "numFrames"))
        e.numFrames = clampInt (readInt (get (element, "numFrames")), 1, maxFrames);
    if (has (element, "isHorizontal"))
        e.isHorizontal = readBool (get (element, "isHorizontal"));
    e.imgFile = get (element, "imgFile").toString();
    if (has (element, "textContent"))
        e.textContent = get (element, "textContent").toString();
    if (has (element, "dynamicText"))
        e.dynamicText = readBool (get (element, "dynamicText"));
    // The order matters: both blocks can set the same text styles, and the one applied last wins.
    applyVisuals (e, get (element, "visuals"));
    applyText (e, get (element, "text"));
    return e;
}

void applyVisuals (ElementDescription& e, const juce::var& visuals)
{
    if (! isObject (visuals))
        return;

    if (has (visuals, "bg"))
    {
        // A "bg" key settles the background even when its text is empty, which gives a transparent
        // one; "fills" is looked at only without it. Just the first fill is used, and bgOpacity
        // does not apply to it.
        const float bgOpacity = has (visuals, "bgOpacity") ? readFloat (get (visuals, "bgOpacity")) : 1.0f;
        e.bg = parseHexColour (get (visuals, "bg").toString(), bgOpacity);
    }
    else if (auto* fills = get (visuals, "fills").getArray(); fills != nullptr && ! fills->isEmpty() && isObject (fills->getReference (0)))
    {
        e.bg = parseHexColour (get (fills->getReference (0), "color").toString(), 1.0f);
    }
    // The pointer outlives the temporary var returned by get, because copies of a var share one
    // array and the visuals object still holds it.
    if (auto* strokes = get (visuals, "strokes").getArray(); strokes != nullptr && ! strokes->isEmpty() && isObject (strokes->getReference (0)))
        e.stroke = parseHexColour (get (strokes->getReference (0), "color").toString(), 1.0f);
    if (has (visuals, "strokeWeight"))
        e.strokeWeight = clampFloat (readFloat (get (visuals, "strokeWeight")), 0.0f, maxStroke, 0.0f);
    if (has (visuals, "radius"))
        e.cornerRadius = clampFloat (readFloat (get (visuals, "radius")), 0.0f, maxStroke, 0.0f);
    applyTextStyle (e, visuals, false);
}

void applyText (ElementDescription& e, const juce::var& text)
{
    if (isObject (text))
        applyTextStyle (e, text, true);
}

juce::Rectangle<int> fitText (ElementDescription& e)
{
    // Enlarges the element's box until its text fits. The result is returned, while e.y and
    // e.height stay as they were and e.textY may change to match the new top edge. Call it once
    // per element: a second call would shift textY again.
    juce::Rectangle<int> bounds (e.x, e.y, e.width, e.height);
    if (! (e.fontSize > 0.0f && e.hasTextRect))
        return bounds;

    // At font size 12 the padding is ceil(2.4) = 3, and a text height of 10 is raised to 12.
    const int pad = (int) std::ceil (0.2f * e.fontSize);
    const int m = std::max (e.textH, (int) std::ceil (e.fontSize));
    const bool drawsOnlyText = e.imgFile.isEmpty() && e.bg.getAlpha() == 0 && (e.stroke.getAlpha() == 0 || e.strokeWeight <= 0.0f);
    if (drawsOnlyText && pad > 0)
    {
        // The top edge moves up by the padding and textY moves down by as much, so the text keeps
        // its place. With y 50, height 14 and textY 2, the box becomes y 47, height 17, and textY
        // 5. An element with a picture, a fill or a visible stroke keeps its top edge.
        bounds = { bounds.getX(), bounds.getY() - pad, bounds.getWidth(), bounds.getHeight() + pad };
        e.textY += pad;
    }
    // Grows downwards only, and never shrinks: in the same example 12 + 3 + 5 = 20 exceeds 17, so
    // the height becomes 20.
    if (m + pad + e.textY > bounds.getHeight())
        bounds.setHeight (m + pad + e.textY);
    return bounds;
}

//==============================================================================
ThemeDescription readTheme (const juce::var& theme)
{
    ThemeDescription t;
    const auto menu = get (theme, "menu");
    if (isObject (menu))
    {
        // Set for any menu object, even an empty one; its missing colours are then transparent and
        // its missing lengths 0.
        t.hasMenu = true;
        auto colour = [&] (const char* key) { return parseThemeColour (get (menu, key).toString()); };
        auto length = [&] (const char* key) { return clampInt (readInt (get (menu, key)), 0, maxThemeLength); };
        t.menu.bg = colour ("bg");
        t.menu.text = colour ("text");
        t.menu.border = colour ("border");
        t.menu.hoverBg = colour ("hoverBg");
        t.menu.selectedBg = colour ("selectedBg");
        t.menu.selectedText = colour ("selectedText");
        t.menu.itemHeight = length ("itemHeight");
        t.menu.headerHeight = length ("headerHeight");
        t.menu.padding = length ("padding");
        t.menu.leftPad = length ("leftPad");
        t.menu.cornerRadius = length ("cornerRadius");
        t.menu.shadowMargin = length ("shadowMargin");

        // Fonts sit beside the menu in the theme but are read only when there is a menu. Sizes
        // pass through readInt, so 12.7 becomes 12.
        const auto fonts = get (theme, "fonts");
        if (isObject (fonts))
        {
            t.menu.hasFonts = true;
            t.menu.fontSize = (float) clampInt (readInt (get (fonts, "menuSize")), 0, maxThemeLength);
            t.menu.headerFontSize = (float) clampInt (readInt (get (fonts, "menuHeaderSize")), 0, maxThemeLength);
        }
    }

    const auto mapping = get (theme, "mapping");
    if (has (mapping, "keyPillBrightness"))
    {
        const auto brightness = readFloat (get (mapping, "keyPillBrightness"));
        // A value that is not a number leaves the flag unset, so a reader can tell it from a
        // brightness of 0.
        if (std::isfinite (brightness))
        {
            t.hasKeyPillBrightness = true;
            t.keyPillBrightness = juce::jlimit (0.0f, 1.0f, brightness);
        }
    }
    return t;
}
} // namespace DesignJson
