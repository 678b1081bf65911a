#pragma once

#include <juce_graphics/juce_graphics.h>

/** The readers of the window's two JSON documents, the UI description ("figma-elements.json") and the
    theme ("theme.json"): value conversions, the two colour syntaxes, one element's keys and the theme's
    keys. Pure functions; any thread.

    Nothing read here can take a value outside the limits below: every position, size, frame count,
    font size and text rectangle is clamped, and a document nested deeper than maxNesting does not
    parse at all. */
namespace DesignJson
{
//==============================================================================
/** Deepest nesting of arrays and objects a document may have; the embedded description needs 8. */
constexpr int maxNesting = 64;
/** Positions (x, y, and the text rectangle's) are kept within +-maxCoordinate design pixels. */
constexpr int maxCoordinate = 16384;
/** Widths and heights (element and text rectangle) are kept within 0..maxLength design pixels. */
constexpr int maxLength = 16384;
/** Frame counts are kept within 1..maxFrames; the largest the design uses is 129. */
constexpr int maxFrames = 1024;
/** Font sizes are kept within 0..maxFontSize. */
constexpr float maxFontSize = 512.0f;
/** Outline weights and corner radii are kept within 0..maxStroke. */
constexpr float maxStroke = 1024.0f;
/** The theme's lengths (row heights, paddings, radii, margins) and font sizes are kept within 0..maxThemeLength. */
constexpr int maxThemeLength = 256;

//==============================================================================
/** The document as the framework's JSON values (objects, arrays, strings, int, int64, double, bool,
    void for null); void when the text is not one standard JSON object or array, or is nested deeper
    than maxNesting. Integers of more than 18 digits become doubles; numbers beyond the double range
    become the largest double (with their sign) or 0, so every number is finite. Keys that are empty strings are left out (the framework cannot name them). */
juce::var parseDocument (const juce::String& text);

/** True for a JSON object; the framework's var::isObject() is true for arrays as well. */
bool isObject (const juce::var& value);

/** Integer keys: the number truncated toward zero (78.5 gives 78, -0.5 gives 0), kept within the int
    range (not-a-number gives 0); other types convert by the framework's rules. */
int readInt (const juce::var& value);

/** Float keys: the number in single precision, kept within the float range; not-a-number stays so
    (every caller clamps to its own range). */
float readFloat (const juce::var& value);

/** Boolean keys: true, false, or a number that is not 0; other types by the framework's rules. */
bool readBool (const juce::var& value);

//==============================================================================
/** The element colour syntax: "#rrggbb" or "#aarrggbb" (every hexadecimal digit after the leading
    "#"s counts, behind an implied "ff", the last eight win), with the alpha replaced by round(a x 255)
    when 0 < a < 1 and by 0 when a <= 0. Empty text gives transparent black. */
juce::Colour parseHexColour (const juce::String& text, float alpha);

/** The theme colour syntax: "rgba(r,g,b,a)" with exactly four parts (alpha = int(a x 255), each
    channel its low eight bits) or "#rrggbb"; anything else is transparent black. */
juce::Colour parseThemeColour (const juce::String& text);

//==============================================================================
/** One element of the UI description, without its children, as the design element takes it. The
    defaults are the design element's own. */
struct ElementDescription
{
    juce::String name;
    int x = 0, y = 0, width = 0, height = 0;
    float opacity = 1.0f;
    int numFrames = 1;
    bool isHorizontal = false;
    juce::String imgFile;
    juce::String textContent;
    bool dynamicText = false;

    juce::Colour bg, stroke;
    float strokeWeight = 0.0f, cornerRadius = 0.0f;
    juce::Colour textColour { 0xffffffff };
    float fontSize = 0.0f;
    juce::String fontFamily;
    int fontWeight = 400;
    int justification = juce::Justification::centredLeft;
    float kerning = 0.0f;

    bool hasTextRect = false;
    int textX = 0, textY = 0, textW = 0, textH = 0;

    /** SVG art: a file name ending in ".svg" in any letter case. */
    bool hasSvgArt() const { return imgFile.endsWithIgnoreCase (".svg"); }
};

/** Reads an element object's keys (not its children). A value that is not an object gives the defaults. */
ElementDescription readElement (const juce::var& element);

/** Applies a "visuals" object: background (bg with bgOpacity, else the first fill), first stroke,
    stroke weight, radius, text colour and the text style keys; does nothing for a non-object. */
void applyVisuals (ElementDescription& element, const juce::var& visuals);

/** Applies a "text" object: colour, font, alignment, letter spacing and, when all four are present,
    the text rectangle; does nothing for a non-object. */
void applyText (ElementDescription& element, const juce::var& text);

/** Text fitting: the component bounds of an element whose text rectangle and font are known. An
    element that draws nothing but its text grows upwards by ceil(0.2 x fontSize) (its text rectangle
    moves down as much), and any element grows downwards until the padded text fits. */
juce::Rectangle<int> fitText (ElementDescription& element);

//==============================================================================
/** The popup-menu look read from the theme's "menu" and "fonts" objects. Absent colour keys read as
    transparent black and absent numbers as 0. */
struct MenuThemeValues
{
    juce::Colour bg, text, border, hoverBg, selectedBg, selectedText;
    int itemHeight = 0, headerHeight = 0, padding = 0, leftPad = 0, cornerRadius = 0, shadowMargin = 0;
    bool hasFonts = false;
    float fontSize = 0.0f, headerFontSize = 0.0f;
};

struct ThemeDescription
{
    bool hasMenu = false; // "menu" is an object
    MenuThemeValues menu;
    bool hasKeyPillBrightness = false; // "mapping" is an object holding a finite keyPillBrightness
    float keyPillBrightness = 1.0f;    // kept within 0..1
};

ThemeDescription readTheme (const juce::var& theme);
} // namespace DesignJson
