// The readers of the UI description and theme: value conversions, the two colour syntaxes, one
// element's keys with their limits, text fitting, the theme, and documents that must not parse.

#include "ui/DesignJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Gives back a void value when the text is refused, which DocumentsThatDoNotParse relies on; tests
// of good documents check the type of the result before using it.
juce::var json (const juce::String& text)
{
    return DesignJson::parseDocument (text);
}

// Goes from text to a finished description by way of json(). The check is an EXPECT because
// gtest's ASSERT macros return from the function without a value and so cannot be used in one that
// returns something. A broken text is therefore reported by its content, and the read still goes
// ahead.
DesignJson::ElementDescription element (const juce::String& text)
{
    const auto v = json (text);
    EXPECT_TRUE (DesignJson::isObject (v)) << text;
    return DesignJson::readElement (v);
}

// Colours are compared as eight hex digits so that a failure prints readable channels. toHexString
// drops leading zeros, so the padding puts them back: 0x000ffabc would otherwise read "ffabc" and
// hide its zero alpha.
juce::String hex (juce::Colour c)
{
    return juce::String::toHexString ((juce::int64) c.getARGB()).paddedLeft ('0', 8);
}
} // namespace

//==============================================================================
TEST (DesignJson, ValueConversions)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row checks both conversions of the same value, since they can disagree: -0.5 is 0 as an
    // int but true as a bool.
    const struct
    {
        juce::var value;
        // Fractions are cut toward zero, so -78.9 gives -78, and values outside the range stop at
        // its ends: 5000000000 gives the largest int instead of wrapping. Text is read up to the
        // first character that does not belong to the number, so "  -12px" gives -12, and text
        // without a number gives 0.
        int asInt;
        // Numbers are true unless they equal zero, which makes NaN true although its int is 0. For
        // text, a nonzero number, "true" and "yes" count as true, while "no" does not.
        bool asBool;
    } cases[] = {
        { 78.5, 78, true },
        { 30.94, 30, true },
        { -0.5, 0, true },
        { -78.9, -78, true },
        { 1.0e300, std::numeric_limits<int>::max(), true },
        { -1.0e300, std::numeric_limits<int>::min(), true },
        { nan, 0, true },
        { (juce::int64) 5000000000LL, std::numeric_limits<int>::max(), true },
        { 0, 0, false },
        { 0.0, 0, false },
        { juce::String ("78"), 78, true },
        { juce::String ("  -12px"), -12, true },
        { juce::String ("-2147483649"), std::numeric_limits<int>::min(), true },
        { juce::String ("true"), 0, true },
        { juce::String ("yes"), 0, true },
        { juce::String ("no"), 0, false },
        { true, 1, true },
        { false, 0, false },
        { juce::var(), 0, false },
        { juce::var (juce::Array<juce::var>()), 0, true }, // the framework's rule for objects
    };
    for (const auto& c : cases)
    {
        // The rows have no label, so the pointer difference supplies the row's index for the
        // failure message.
        SCOPED_TRACE ("case " + juce::String (&c - cases));
        EXPECT_EQ (DesignJson::readInt (c.value), c.asInt);
        EXPECT_EQ (DesignJson::readBool (c.value), c.asBool);
    }

    const float largest = std::numeric_limits<float>::max();
    // Values too large for a float end at the largest finite one, with their sign kept, and do not
    // become infinite. Text is again read as far as it makes a number: " -2.5e1x" is -2.5 times
    // 10, so -25.
    const std::pair<juce::var, float> floats[] = {
        { 0.25, 0.25f },
        { 7, 7.0f },
        { juce::String ("0.5"), 0.5f },
        { juce::String (" -2.5e1x"), -25.0f },
        { juce::String ("1e99999999999"), largest },
        { juce::String ("abc"), 0.0f },
        { 1.0e300, largest },
        { -1.0e300, -largest },
        { true, 1.0f },
        { juce::var(), 0.0f },
    };
    for (const auto& [value, expected] : floats)
        EXPECT_EQ (DesignJson::readFloat (value), expected) << value.toString();
    // NaN passes through here, unlike in readInt, which turns it into 0. It cannot be a row of the
    // table because NaN never compares equal, not even to itself.
    EXPECT_TRUE (std::isnan (DesignJson::readFloat (nan)));
}

TEST (DesignJson, ElementColours)
{
    const struct
    {
        const char* text;
        // Used when the text has six digits, and limited to 0..1 first: -3 acts as 0 and 7 as 1.
        float alpha;
        // Texts with fewer than six digits come out as if "ff" stood before them and the whole
        // were one number: "abc" gives 000ffabc, and "zz", which has no hex digits, gives
        // 000000ff. The empty text is different and gives full transparency.
        juce::uint32 argb;
    } cases[] = {
        { "", 1.0f, 0x00000000 },
        { "#ff3939", 1.0f, 0xffff3939 },
        { "#ffffff", 0.05f, 0x0dffffff }, // round (12.75)
        { "#ffffff", 0.5f, 0x80ffffff },  // 127.5 rounds to the even 128
        { "#ffffff", 0.0f, 0x00ffffff },
        { "#ffffff", -3.0f, 0x00ffffff },
        { "#ffffff", 7.0f, 0xffffffff },
        { "#80ff0000", 1.0f, 0x80ff0000 }, // eight digits keep their own alpha
        { "#80ff0000", 0.5f, 0x80ff0000 },
        { "##12 34-56", 1.0f, 0xff123456 },  // every leading "#" goes; other characters are skipped
        { "#abc", 1.0f, 0x000ffabc },        // three digits: alpha 0
        { "#123456789a", 1.0f, 0x3456789a }, // only the last eight digits count
        { "zz", 1.0f, 0x000000ff },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hex (DesignJson::parseHexColour (c.text, c.alpha)), hex (juce::Colour (c.argb))) << c.text << " at " << c.alpha;

    // A NaN alpha has to be caught before it is turned into a byte, because converting NaN to an
    // integer is undefined in C++. The result is fully transparent.
    EXPECT_EQ (DesignJson::parseHexColour ("#ffffff", std::numeric_limits<float>::quiet_NaN()).getAlpha(), 0);
}

TEST (DesignJson, ThemeColours)
{
    // This syntax is stricter than the one for elements: a lower-case "rgba(" with exactly four
    // parts, or "#" with six digits; the other forms listed give 0. Alpha is cut, not rounded:
    // 0.35 * 255 = 89.25 gives 0x59, and 0.5 gives 0x7f where parseHexColour gives 0x80. Channels
    // wrap to their low byte, so 256 becomes 0x00, -1 becomes 0xff and 300 becomes 0x2c. An alpha
    // of 2 makes 510, whose low byte is 0xfe.
    const std::pair<const char*, juce::uint32> cases[] = {
        { "rgba(0,122,255,0.35)", 0x59007aff },
        { "#d4d4d4", 0xffd4d4d4 },
        { "rgba( 10 , 20 , 30 , 1 )", 0xff0a141e },
        { "rgba(256,-1,300,0.5)", 0x7f00ff2c }, // low eight bits of each channel, alpha int (127.5)
        { "rgba(99999999999,0,0,2)", 0xfeff0000 },
        { "rgba(1,2,3)", 0 },
        { "rgba(1,2,3,4,5)", 0 },
        { "rgba(", 0 },
        { "rgba(1,2,3,1e400)", 0x00010203 },
        { "RGBA(1,2,3,1)", 0 },
        { "#80d4d4d4", 0 },
        { "d4d4d4", 0 },
        { "", 0 },
    };
    for (const auto& [text, argb] : cases)
        EXPECT_EQ (hex (DesignJson::parseThemeColour (text)), hex (juce::Colour (argb))) << text;
}

//==============================================================================
TEST (DesignJson, ElementKeysDefaultsAndLimits)
{
    // An empty object shows the defaults: opaque, one frame, white text, centred left.
    const auto plain = element (R"({})");
    EXPECT_EQ (plain.name, "");
    EXPECT_EQ (plain.opacity, 1.0f);
    EXPECT_EQ (plain.numFrames, 1);
    EXPECT_EQ (plain.textColour, juce::Colour (0xffffffff));
    EXPECT_EQ (plain.justification, juce::Justification::centredLeft);
    EXPECT_FALSE (plain.hasTextRect);

    const auto placed = element (R"({"name":"mem","x":79.5,"y":-0.5,"width":"46","height":8.9,"numFrames":6.7,"isHorizontal":1,
                                    "imgFile":"Knob.SVG","textContent":"412 MB","dynamicText":"true"})");
    // Positions go through the same conversion as readInt: 79.5 gives 79, -0.5 gives 0 and the
    // text "46" gives 46.
    EXPECT_EQ (juce::Rectangle<int> (placed.x, placed.y, placed.width, placed.height), juce::Rectangle<int> (79, 0, 46, 8));
    EXPECT_EQ (placed.numFrames, 6);
    EXPECT_TRUE (placed.isHorizontal);
    // The extension is recognised in capitals too.
    EXPECT_TRUE (placed.hasSvgArt());
    EXPECT_EQ (placed.textContent, "412 MB");
    EXPECT_TRUE (placed.dynamicText);

    // Whatever the description says, nothing leaves the limits.
    const auto wild = element (R"({"x":1e300,"y":-1e300,"width":-5,"height":1e12,"opacity":7,"numFrames":1e9,
                                  "text":{"fontSize":1e30,"letterSpacing":1e30,"x":-1e300,"y":1e300,"width":-1,"height":1e300},
                                  "visuals":{"strokeWeight":-4,"radius":1e300}})");
    EXPECT_EQ (wild.x, DesignJson::maxCoordinate);
    EXPECT_EQ (wild.y, -DesignJson::maxCoordinate);
    // Coordinates may be negative and are limited on both sides, but lengths stop at 0, so a
    // rectangle never gets a negative size.
    EXPECT_EQ (wild.width, 0);
    EXPECT_EQ (wild.height, DesignJson::maxLength);
    EXPECT_EQ (wild.opacity, 1.0f);
    EXPECT_EQ (wild.numFrames, DesignJson::maxFrames);
    EXPECT_EQ (wild.fontSize, DesignJson::maxFontSize);
    // The spacing is divided by the font size, and the quotient has its own limit of 1. Limiting
    // the font size alone would still leave a huge value here.
    EXPECT_EQ (wild.kerning, 1.0f);
    EXPECT_EQ (juce::Rectangle<int> (wild.textX, wild.textY, wild.textW, wild.textH),
               juce::Rectangle<int> (-DesignJson::maxCoordinate, DesignJson::maxCoordinate, 0, DesignJson::maxLength));
    EXPECT_EQ (wild.strokeWeight, 0.0f);
    EXPECT_EQ (wild.cornerRadius, DesignJson::maxStroke);

    // There is at least one frame, whatever the key says.
    EXPECT_EQ (element (R"({"numFrames":0})").numFrames, 1);
    EXPECT_EQ (element (R"({"numFrames":-3})").numFrames, 1);
    EXPECT_EQ (element (R"({"opacity":-1})").opacity, 0.0f);
    // A key that is present but holds no number reads as 0; the default of 1 applies only when the
    // key is absent.
    EXPECT_EQ (element (R"({"opacity":"half"})").opacity, 0.0f);
}

TEST (DesignJson, VisualsAndTextStyle)
{
    // Order of choice: "bg" wins over the first fill, and a colour in "text" wins over "color" in
    // "visuals", which sets the text colour and not the background. Fills must be objects with a
    // "color" key; a bare string is ignored.
    const struct
    {
        const char* json;
        juce::uint32 bg, stroke, text;
    } colours[] = {
        { R"({"visuals":{"bg":"#ffffff","bgOpacity":0.05}})", 0x0dffffff, 0, 0xffffffff },
        { R"({"visuals":{"fills":[{"color":"#102030"}],"strokes":[{"color":"#405060"}]}})", 0xff102030, 0xff405060, 0xffffffff },
        { R"({"visuals":{"bg":"#111111","fills":[{"color":"#102030"}]}})", 0xff111111, 0, 0xffffffff },
        { R"({"visuals":{"fills":["#102030"],"strokes":[]}})", 0, 0, 0xffffffff },
        { R"({"visuals":{"color":"#80123456"},"text":{"color":"#654321"}})", 0, 0, 0xff654321 },
        { R"({"visuals":{"color":"#80123456"}})", 0, 0, 0x80123456 },
    };
    for (const auto& c : colours)
    {
        const auto e = element (c.json);
        EXPECT_EQ (hex (e.bg), hex (juce::Colour (c.bg))) << c.json;
        EXPECT_EQ (hex (e.stroke), hex (juce::Colour (c.stroke))) << c.json;
        EXPECT_EQ (hex (e.textColour), hex (juce::Colour (c.text))) << c.json;
    }

    // Naming a horizontal alignment also moves the text to the top, so even LEFT differs from the
    // centred-left default. An unhandled word such as JUSTIFIED falls back to left. "text" wins
    // over "visuals" when both have the key.
    const std::pair<const char*, int> alignments[] = {
        { R"({"text":{"textAlignHorizontal":"CENTER"}})", juce::Justification::centredTop },
        { R"({"text":{"textAlignHorizontal":"RIGHT"}})", juce::Justification::topRight },
        { R"({"text":{"textAlignHorizontal":"JUSTIFIED"}})", juce::Justification::topLeft },
        { R"({"visuals":{"textAlignHorizontal":"RIGHT"},"text":{"textAlignHorizontal":"LEFT"}})", juce::Justification::topLeft },
        { R"({"text":{}})", juce::Justification::centredLeft },
    };
    for (const auto& [text, justification] : alignments)
        EXPECT_EQ (element (text).justification, justification) << text;

    // Letter spacing divides by the font size known when it is read.
    EXPECT_FLOAT_EQ (element (R"({"text":{"fontSize":10,"letterSpacing":1.5}})").kerning, 0.15f);
    // "visuals" is read before "text", so the font size is still unknown when this spacing
    // arrives, and it becomes 0 instead of 0.15.
    EXPECT_EQ (element (R"({"visuals":{"letterSpacing":1.5},"text":{"fontSize":10}})").kerning, 0.0f);
    EXPECT_EQ (element (R"({"text":{"letterSpacing":1.5}})").kerning, 0.0f);

    // The two objects are merged key by key: "text" replaces the weight, while family and size
    // stay as "visuals" set them.
    const auto font = element (R"({"visuals":{"fontFamily":"A","fontWeight":300,"fontSize":9},"text":{"fontWeight":"700"}})");
    EXPECT_EQ (font.fontFamily, "A");
    EXPECT_EQ (font.fontWeight, 700);
    EXPECT_EQ (font.fontSize, 9.0f);

    // The text rectangle needs all four keys, and only in "text".
    EXPECT_FALSE (element (R"({"text":{"x":1,"y":2,"width":3}})").hasTextRect);
    EXPECT_FALSE (element (R"({"visuals":{"x":1,"y":2,"width":3,"height":4}})").hasTextRect);
    const auto rect = element (R"({"text":{"x":6.5,"y":-0.5,"width":33,"height":6}})");
    EXPECT_TRUE (rect.hasTextRect);
    EXPECT_EQ (juce::Rectangle<int> (rect.textX, rect.textY, rect.textW, rect.textH), juce::Rectangle<int> (6, 0, 33, 6));
}

TEST (DesignJson, TextFitting)
{
    const struct
    {
        const char* json;
        // What fitText returns. In the first row the top goes from 13 to 11 while the text's y
        // goes from 0 to 2, so the text stays at 13 in the window, and the height becomes 13. In
        // the art row 4 + 12 + 3 = 19 exceeds the height of 10, so only the height changes.
        juce::Rectangle<int> bounds;
        int textY;
    } cases[] = {
        // A bare text moves up by its padding and grows until the padded text fits.
        { R"({"x":79.5,"y":13,"width":46,"height":8,"text":{"fontSize":9,"x":6.5,"y":-0.5,"width":33,"height":6}})", { 79, 11, 46, 13 }, 2 },
        // A background keeps the element where it is; 14 + 3 + 19 fits in 48.
        { R"({"y":10,"width":409,"height":48,"visuals":{"bg":"#ff3939"},"text":{"fontSize":14,"x":0,"y":19,"width":409,"height":10}})",
          { 0, 10, 409, 48 },
          19 },
        // Art keeps it in place too, but it still grows downwards.
        { R"({"imgFile":"a.png","width":20,"height":10,"text":{"fontSize":12,"x":0,"y":4,"width":20,"height":8}})", { 0, 0, 20, 19 }, 4 },
        // A stroke of weight 0 does not count as an outline.
        { R"({"width":20,"height":30,"visuals":{"strokes":[{"color":"#ffffff"}]},"text":{"fontSize":10,"x":0,"y":0,"width":20,"height":5}})",
          { 0, -2, 20, 32 },
          2 },
        // Without a font size, or without the whole rectangle, nothing is fitted.
        { R"({"width":20,"height":5,"text":{"x":0,"y":0,"width":20,"height":50}})", { 0, 0, 20, 5 }, 0 },
        { R"({"width":20,"height":5,"text":{"fontSize":10,"x":0,"y":0,"width":20}})", { 0, 0, 20, 5 }, 0 },
    };
    for (const auto& c : cases)
    {
        // A copy that can be changed, because fitText also rewrites textY in the element; textY
        // must be read after the call.
        auto e = element (c.json);
        EXPECT_EQ (DesignJson::fitText (e), c.bounds) << c.json;
        EXPECT_EQ (e.textY, c.textY) << c.json;
    }
}

//==============================================================================
TEST (DesignJson, Theme)
{
    // The raw string needs its own delimiter: the rgba value ends in a bracket followed by a
    // quote, which would close a plain R"( string early.
    const auto theme = DesignJson::readTheme (json (R"json({
        "menu": { "bg": "#d4d4d4", "text": "#1d1d1f", "border": "#c2c1c1", "hoverBg": "rgba(0,122,255,0.35)",
                  "selectedBg": "#007aff", "selectedText": "#ffffff", "itemHeight": 24, "headerHeight": 18,
                  "padding": 4, "leftPad": 18, "cornerRadius": 6, "shadowMargin": 16 },
        "fonts": { "menuSize": 12.7, "menuHeaderSize": 10 },
        "mapping": { "keyPillBrightness": 0.9 } })json"));
    ASSERT_TRUE (theme.hasMenu);
    EXPECT_EQ (hex (theme.menu.hoverBg), "59007aff");
    EXPECT_EQ (hex (theme.menu.text), "ff1d1d1f");
    EXPECT_EQ (theme.menu.itemHeight, 24);
    EXPECT_EQ (theme.menu.leftPad, 18);
    EXPECT_EQ (theme.menu.shadowMargin, 16);
    EXPECT_TRUE (theme.menu.hasFonts);
    EXPECT_EQ (theme.menu.fontSize, 12.0f); // an integer key, stored as a float
    EXPECT_EQ (theme.menu.headerFontSize, 10.0f);
    EXPECT_TRUE (theme.hasKeyPillBrightness);
    EXPECT_FLOAT_EQ (theme.keyPillBrightness, 0.9f);

    // A menu object without its keys: transparent colours and zero lengths, never the defaults.
    const auto sparse = DesignJson::readTheme (json (R"({"menu":{"itemHeight":-4,"padding":1e12},"fonts":7,"mapping":{}})"));
    EXPECT_TRUE (sparse.hasMenu);
    EXPECT_TRUE (sparse.menu.bg.isTransparent());
    // Negative lengths become 0, and oversized ones stop at the limit.
    EXPECT_EQ (sparse.menu.itemHeight, 0);
    EXPECT_EQ (sparse.menu.padding, DesignJson::maxThemeLength);
    EXPECT_EQ (sparse.menu.leftPad, 0);
    // "fonts" is a number here, not an object, so it counts as absent. An empty "mapping" likewise
    // leaves the brightness unset.
    EXPECT_FALSE (sparse.menu.hasFonts);
    EXPECT_FALSE (sparse.hasKeyPillBrightness);

    // An array does not count as a menu; only an object does.
    EXPECT_FALSE (DesignJson::readTheme (json (R"({"menu":[],"mapping":{"keyPillBrightness":"x"}})")).hasMenu);
    EXPECT_EQ (DesignJson::readTheme (json (R"({"mapping":{"keyPillBrightness":40}})")).keyPillBrightness, 1.0f);
}

//==============================================================================
TEST (DesignJson, DocumentsThatDoNotParse)
{
    // The outermost value must be an object or an array, so a lone number or string is refused.
    // The rest are trailing commas, missing separators, text after the end, unknown words or
    // escapes, and numbers cut short.
    const juce::String refused[] = {
        "",
        "42",
        "\"text\"",
        "{",
        "{\"a\":}",
        "{\"a\":1,}",
        "[1 2]",
        "{\"a\":1} x",
        "[tru]",
        "{\"a\":\"\\x\"}",
        "[\"open",
        "[-]",
        "[1.]",
        "[1e]",
    };
    for (const auto& text : refused)
        EXPECT_TRUE (json (text).isVoid()) << text;

    // Nesting is capped: the cap itself parses, one more level does not, and a very deep text ends.
    EXPECT_TRUE (json (juce::String::repeatedString ("[", DesignJson::maxNesting) + juce::String::repeatedString ("]", DesignJson::maxNesting)).isArray());
    // The brackets still balance, so depth alone is the reason for refusal.
    EXPECT_TRUE (json (juce::String::repeatedString ("[", DesignJson::maxNesting + 1) + juce::String::repeatedString ("]", DesignJson::maxNesting + 1)).isVoid());
    // This would be 400000 levels. Parsing must stop at the cap, since recursing that deep could
    // exhaust the stack.
    EXPECT_TRUE (json (juce::String::repeatedString ("{\"a\":[", 200000)).isVoid());
}

TEST (DesignJson, NumbersAndStrings)
{
    const auto v = json (R"([0, -7, 2147483647, 2147483648, -2147483648, 123456789012345678, 1234567890123456789012,
                            1e400, -1e400, 1e-400, 0.5, 30.94, -0.0])");
    ASSERT_TRUE (v.isArray());
    EXPECT_TRUE (v[0].isInt());
    EXPECT_EQ ((int) v[1], -7);
    EXPECT_TRUE (v[2].isInt());
    // One above the largest int moves to 64 bits rather than wrapping to a negative number.
    EXPECT_TRUE (v[3].isInt64());
    EXPECT_EQ ((juce::int64) v[4], -2147483648LL);
    EXPECT_EQ ((juce::int64) v[5], 123456789012345678LL);
    // With 22 digits the value is too large for 64 bits, so it is kept as a double, with a
    // double's precision.
    EXPECT_TRUE (v[6].isDouble());
    EXPECT_DOUBLE_EQ ((double) v[6], 1234567890123456789012.0);
    EXPECT_EQ ((double) v[7], std::numeric_limits<double>::max()); // every number stays finite
    EXPECT_EQ ((double) v[8], -std::numeric_limits<double>::max());
    // Too small for a double, so it becomes zero; the document is not refused.
    EXPECT_EQ ((double) v[9], 0.0);
    EXPECT_EQ ((double) v[11], 30.94);

    const auto s = json (R"({"a":"tab\there \"q\" \u00e9 \ud83d\ude00 \ud800 \u0000","":1,"a2":{"b":null}})");
    // Must stop the test on failure, because getDynamicObject() below is null for a value that is
    // not an object.
    ASSERT_TRUE (DesignJson::isObject (s));
    EXPECT_EQ (s["a"].toString(), juce::String::fromUTF8 ("tab\there \"q\" \xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd \xef\xbf\xbd"));
    EXPECT_EQ (s.getDynamicObject()->getProperties().size(), 2); // an empty key is not kept
    EXPECT_TRUE (s["a2"]["b"].isVoid());
}
