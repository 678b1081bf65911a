#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The one way files, state blocks and embedded texts are parsed as XML.

    The text is parsed by expat and built into the framework's element tree without recursion, so
    no input can exhaust the stack, expand entities or make the parser read past its end. Documents
    are refused, with a short reason, when they:
      - are not well-formed XML 1.0 (a control character other than tab, newline and carriage
        return cannot be written in XML 1.0, not even as a character reference);
      - hold a document type declaration (so no entity beyond the five predefined ones and
        character references is ever expanded);
      - nest elements deeper than maxDepth, put more than maxAttributesPerElement attributes on one
        element, or hold more than maxNodes elements, texts and attributes together;
      - are larger than maxTextBytes (text) or maxFileBytes (file).

    The tree is the one the framework's own reader gives for the files this program writes: text
    between elements that is only white space is dropped, other text becomes a text element (its
    character references and the predefined entities decoded, line ends as "\n"), text around
    comments and processing instructions is joined, and a CDATA section is a text element of its
    own. Anything after the root element's end is ignored. Attribute values are taken as the XML
    rules give them, so a raw tab or line break inside a value reads as a space (the framework's
    writer writes them as character references, which keep them). */
namespace SafeXml
{
/** The largest file the readers accept; preset and settings files are a few hundred kilobytes. */
constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

/** The largest text, in UTF-8 bytes, the readers accept: a file at maxFileBytes decoded from code
    page 1252 takes at most three times its size. */
constexpr juce::int64 maxTextBytes = 3 * maxFileBytes;

/** Elements nested deeper than this are refused; our files nest a handful of levels. */
constexpr int maxDepth = 256;

/** Elements, text elements and attributes together; the largest state block or beat holds a few
    tens of thousands. Bounds the tree at roughly a hundred bytes per node plus the text it holds. */
constexpr int maxNodes = 1000000;

/** Attributes on one element; ours carry at most a few dozen. Bounds the framework's look-up of an
    attribute by name, which walks the element's list. */
constexpr int maxAttributesPerElement = 256;

/** Parses text up to its first zero character. Null when the text is refused; then whyRefused, when
    given, receives the reason in a few words (it is cleared on success). */
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String* whyRefused = nullptr);

/** Reads and parses a file as the framework would (UTF-8, else code page 1252); null when the file
    is missing, a folder, larger than maxFileBytes, unreadable or refused by parse. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::String* whyRefused = nullptr);
} // namespace SafeXml
