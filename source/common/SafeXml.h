#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** The one way files and blocks from outside are parsed as XML.

    JUCE 7.0.5's XmlDocument never returns when a processing instruction stands between text inside
    an element (for example "<a>x<?p?>y</a>"), so any "<?" after the start of the root element makes
    the text refuse to parse. Nothing this program writes contains one there. */
namespace SafeXml
{
/** The largest file the readers accept; preset and settings files are a few hundred kilobytes. */
constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

/** True when the text holds a processing instruction after the start of its first element. */
bool hasProcessingInstructionAfterProlog (const juce::String& text);

/** Parses text; null when it does not parse or would hang the parser. */
std::unique_ptr<juce::XmlElement> parse (const juce::String& text);

/** Reads and parses a file as the framework would (UTF-8, else code page 1252); null when the file
    is missing, a folder, larger than maxFileBytes, unreadable or not XML. */
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file);
} // namespace SafeXml
